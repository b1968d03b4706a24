// The asynchronous event queue: results that arrive outside the step (transfers, dialogs, audio,
// saving and loading, gamepads, input playback) are queued as request contexts together with a
// ds_map and an event number; during the next step AsyncQueue_ProcessEvents delivers them in
// order, exposing the map through async_load while the "other" event of that number (60 to 64,
// 66 to 75) runs on every instance that has it, then destroys the map.
//
// Ownership: the queue owns its contexts; a context owns its data buffer, text, headers map and
// (for posted events) its AsyncPost record, whose map and buffer are destroyed after delivery.
// Thread: posting (the constructor, AsyncQueue_PostMap*) from any thread; delivery on the main
// thread inside the step. Locks are always taken "HttpMutex" first, then DsMutex.
// Failure: a script exception in an asynchronous event leaves the delivery (both locks are
// released on the way out); the context being delivered was already unlinked and is freed.
#pragma once

#include <atomic>
#include <cstdint>

class NamedMutex;

struct HTTP_REQ_CONTEXT;
using AsyncCompletion = int32_t (*)(HTTP_REQ_CONTEXT* context, void* user, int32_t* asyncLoad);
using AsyncCleanup = void (*)(HTTP_REQ_CONTEXT* context);
using AsyncPoll = void (*)(HTTP_REQ_CONTEXT* context);

struct HTTP_REQ_CONTEXT {
    // Builds the context (state 1, a new request id, an empty headers map) and links it into the
    // queue: after the last one when `append` is set, else at the head.
    HTTP_REQ_CONTEXT(const char* text, int32_t dataSize, AsyncCompletion completion, AsyncCleanup cleanup, void* user,
                     bool append);
    // Frees the data buffer, the text and the headers map; does not unlink.
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    HTTP_REQ_CONTEXT* next = nullptr;
    uint8_t* data = nullptr;
    void* user = nullptr;
    char* text = nullptr;
    AsyncCompletion completion = nullptr;
    AsyncCleanup cleanup = nullptr;
    AsyncPoll poll = nullptr;
    uint8_t active = 1;
    // The state and the two progress counts are written by a transfer's worker thread and read
    // by the main thread without a lock.
    std::atomic<int32_t> state{1};  // 1 created, 3 transfer in progress, 7 complete
    int32_t requestId = 0;
    int32_t httpStatus = 200;
    int32_t headersMap = -1;
    uint32_t serviceWord = 0;
    int32_t dataSize = 0;
    std::atomic<int32_t> downloaded{0};
    std::atomic<int32_t> contentLength{-1};
};

// The record of a posted event.
struct AsyncPost {
    int32_t map;
    int32_t eventNumber;
    int32_t buffer;  // -1 none
};

// Unlinks the context when it is queued and deletes it; a context not in the queue is left alone.
// Takes no lock: the caller holds "HttpMutex".
void AsyncQueue_Remove(HTTP_REQ_CONTEXT* context);
void AsyncQueue_PostMap(int32_t map, int32_t eventNumber);
void AsyncQueue_PostMapAndBuffer(int32_t map, int32_t buffer, int32_t eventNumber);
void AsyncQueue_ProcessEvents();
// Other/eventNumber on the room's sequences and on every instance that has it (60-64, 66-75).
void Async_PerformEvent(int32_t eventNumber);
int32_t AsyncPost_Complete(HTTP_REQ_CONTEXT* context, void* user, int32_t* asyncLoad);
void AsyncPost_Cleanup(HTTP_REQ_CONTEXT* context);
// The request id counter shared by every request kind: returns the next id.
int32_t AsyncQueue_NextRequestId();
// The id the next request will take (the counter, unchanged).
int32_t AsyncQueue_PeekRequestId();
// The counter's own word, for extension libraries that take request ids themselves.
int32_t* AsyncQueue_RequestIdWord();
// "HttpMutex": held while the queue is walked or changed.
NamedMutex& AsyncQueue_Mutex();

namespace host {

// The map index being delivered, -1 outside deliveries (the builtin variable async_load).
int32_t async_load();
// The head of the queue (tests and the transfer service; read under "HttpMutex").
HTTP_REQ_CONTEXT* async_queue_head();
// Deletes every queued context (shut-down).
void async_queue_free_all();
// Lets the builtin variable async_load read the map being delivered, and has each delivery reap
// and start HTTP requests first.
void async_queue_connect_services();

struct AsyncServices {
    // Reaps finished transfers and starts queued ones, before each delivery.
    void (*start_queued_requests)() = nullptr;
    // Runs Other/eventNumber for the current room's sequences.
    void (*room_sequences_event)(int32_t eventNumber) = nullptr;
    // Deletes a buffer by index.
    void (*delete_buffer)(int32_t buffer) = nullptr;
};
AsyncServices& async_services();

}  // namespace host
