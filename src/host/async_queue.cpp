/*
 * Keeps a singly linked list of request contexts and turns finished ones into asynchronous events.
 * A post wraps a map, an optional buffer and an event number in a context marked complete.
 * AsyncQueue_ProcessEvents walks the list, polls active contexts, reports running transfers, and
 * unlinks, delivers and deletes completed ones. The completion callback supplies the map and the
 * event number, and Async_PerformEvent runs that event on the instances. While an event runs,
 * g_asyncLoad holds its map index for async_load to return. One named mutex guards the list;
 * AsyncQueue_Remove leaves the locking to its caller.
 */
#include "host/async_queue.h"

#include <atomic>
#include <cstring>

#include "data/ds_map.h"
#include "host/http_requests.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/threads.h"
#include "world/builtin_variables.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object_table.h"

namespace {

HTTP_REQ_CONTEXT* g_head = nullptr;
int32_t g_asyncLoad = -1;
std::atomic<int32_t> g_requestId{0};
host::AsyncServices g_services;

NamedMutex& http_mutex() { return AsyncQueue_Mutex(); }

// Holds "HttpMutex" then DsMutex; releases them in the reverse order, also on an exception.
class QueueLocks {
public:
    QueueLocks()
    {
        http_mutex().Lock();
        DsMutex_Lock();
    }
    ~QueueLocks()
    {
        DsMutex_Unlock();
        http_mutex().Unlock();
    }
    QueueLocks(const QueueLocks&) = delete;
    QueueLocks& operator=(const QueueLocks&) = delete;
};

void post(int32_t map, int32_t buffer, int32_t eventNumber)
{
    // The record's fields run map, event number, buffer, unlike this function's parameters.
    // AsyncPost_Cleanup releases it with QX_FREE, so it has to come from QX_ALLOC.
    auto* record = static_cast<AsyncPost*>(QX_ALLOC(sizeof(AsyncPost), false));
    *record = AsyncPost{map, eventNumber, buffer};
    auto* context = new HTTP_REQ_CONTEXT(nullptr, 0, AsyncPost_Complete, AsyncPost_Cleanup, record, true);
    context->state = 7;  // after the locks are released: a delivery in between leaves it for later
}

void unlink(HTTP_REQ_CONTEXT* context, HTTP_REQ_CONTEXT* previous)
{
    // `previous` must be the node directly before the context, or null when the context is the
    // head; a stale value would cut other nodes out of the list.
    if (previous != nullptr) previous->next = context->next;
    else g_head = context->next;
    context->next = nullptr;
}

// The HTTP progress event of a running transfer.
void deliver_progress(HTTP_REQ_CONTEXT* context)
{
    const DsMapPair pairs[] = {
        {"id", double(context->requestId), nullptr},
        {"status", 1.0, nullptr},
        {"url", 0.0, context->text != nullptr ? context->text : ""},
        {"contentLength", double(context->contentLength), nullptr},
        {"sizeDownloaded", double(context->downloaded), nullptr},
    };
    // The count has to match the number of entries in `pairs`.
    const int32_t map = DsMap_CreateFromPairs(5, pairs);
    g_asyncLoad = map;
    // The clean-up sits in a destructor so that a script exception thrown by the event still
    // destroys the map and resets g_asyncLoad.
    struct Done {
        int32_t map;
        ~Done()
        {
            DsMap_DestroyByIndex(map);
            g_asyncLoad = -1;
        }
    } done{map};
    Async_PerformEvent(62);
}

// A complete context, already unlinked: its event, its map, its cleanup, then the context itself,
// whatever the event throws.
void deliver_complete(HTTP_REQ_CONTEXT* context)
{
    struct Finish {
        HTTP_REQ_CONTEXT* context;
        ~Finish()
        {
            if (g_asyncLoad >= 0) DsMap_DestroyByIndex(g_asyncLoad);
            g_asyncLoad = -1;
            // The callback reads the context, so it has to run before the delete.
            if (context->cleanup != nullptr) context->cleanup(context);
            delete context;
        }
    } finish{context};
    // Cleared first, so that a completion that stores no map leaves -1 for the destructor above.
    // That destructor also runs on the early return below.
    g_asyncLoad = -1;
    if (context->completion == nullptr) return;
    const int32_t number = context->completion(context, context->user, &g_asyncLoad);
    // A number below 60, such as the -1 AsyncPost_Complete returns without a record, means that no
    // event runs.
    if (number >= 60) Async_PerformEvent(number);
}

}  // namespace

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* text_, int32_t dataSize_, AsyncCompletion completion_,
                                   AsyncCleanup cleanup_, void* user_, bool append)
{
    QueueLocks locks;
    dataSize = dataSize_ > 0 ? dataSize_ : 0;
    if (dataSize > 0) {
        data = static_cast<uint8_t*>(QX_ALLOC(size_t(dataSize), false));
        std::memset(data, 0xFF, size_t(dataSize));
    }
    if (append && g_head != nullptr) {
        // Walking to the tail keeps appended contexts in posting order, which is also the order in
        // which the queue is scanned for delivery.
        HTTP_REQ_CONTEXT* last = g_head;
        while (last->next != nullptr) last = last->next;
        last->next = this;
    } else {
        next = g_head;
        g_head = this;
    }
    completion = completion_;
    cleanup = cleanup_;
    user = user_;
    text = String_Duplicate(text_);
    requestId = AsyncQueue_NextRequestId();
    headersMap = DsMap_Create();
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    // AsyncQueue_ProcessEvents deletes contexts while its thread already holds this mutex, so the
    // mutex must allow nested locking by its owner.
    NamedMutexGuard guard(http_mutex());
    if (data != nullptr) QX_FREE(data);
    if (text != nullptr) QX_FREE(text);
    data = nullptr;
    text = nullptr;
    if (headersMap != -1) DsMap_DestroyByIndex(headersMap);
    headersMap = -1;
}

// fetch_add returns the value before the increment, so the first id is 0 and concurrent callers
// get different ids.
int32_t AsyncQueue_NextRequestId() { return g_requestId.fetch_add(1); }
int32_t AsyncQueue_PeekRequestId() { return g_requestId.load(); }
int32_t* AsyncQueue_RequestIdWord()
{
    // Stops the build if the atomic needs extra storage or a lock, since callers see it as a plain
    // 32-bit word.
    static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free);
    return reinterpret_cast<int32_t*>(&g_requestId);
}

NamedMutex& AsyncQueue_Mutex()
{
    static NamedMutex mutex("HttpMutex");
    return mutex;
}

void AsyncQueue_Remove(HTTP_REQ_CONTEXT* context)
{
    HTTP_REQ_CONTEXT* previous = nullptr;
    for (HTTP_REQ_CONTEXT* c = g_head; c != nullptr; previous = c, c = c->next) {
        if (c != context) continue;
        // `previous` trails `c` by one node. The return after the delete matters, because the
        // loop's step would read the freed context.
        unlink(c, previous);
        delete c;
        return;
    }
}

void AsyncQueue_PostMap(int32_t map, int32_t eventNumber) { post(map, -1, eventNumber); }

void AsyncQueue_PostMapAndBuffer(int32_t map, int32_t buffer, int32_t eventNumber) { post(map, buffer, eventNumber); }

int32_t AsyncPost_Complete(HTTP_REQ_CONTEXT*, void* user, int32_t* asyncLoad)
{
    const auto* record = static_cast<const AsyncPost*>(user);
    if (record == nullptr) return -1;
    *asyncLoad = record->map;
    return record->eventNumber;
}

void AsyncPost_Cleanup(HTTP_REQ_CONTEXT* context)
{
    auto* record = static_cast<AsyncPost*>(context->user);
    if (record == nullptr) return;
    DsMap_DestroyByIndex(record->map);
    if (record->buffer >= 0 && g_services.delete_buffer != nullptr) g_services.delete_buffer(record->buffer);
    QX_FREE(record);
    // A second call for the same context then finds no record and does nothing.
    context->user = nullptr;
}

void AsyncQueue_ProcessEvents()
{
    if (g_services.start_queued_requests != nullptr) g_services.start_queued_requests();
    QueueLocks locks;
    HTTP_REQ_CONTEXT* previous = nullptr;
    for (HTTP_REQ_CONTEXT* c = g_head; c != nullptr;) {
        // An inactive context is neither polled nor delivered, even in state 7, but it still
        // becomes `previous` for the next unlink.
        if (c->active == 0) {
            previous = c;
            c = c->next;
            continue;
        }
        // Polling comes before the state tests, so a poll that completes the context gets it
        // delivered in this same pass.
        if (c->poll != nullptr) c->poll(c);
        if (c->state == 3 && c->completion != nullptr) {
            deliver_progress(c);
        } else if (c->state == 7) {
            // With A in state 1 and B and C in state 7, B is unlinked behind A and delivered; the
            // scan then restarts, polls A again and reaches C.
            unlink(c, previous);
            deliver_complete(c);
            // The event may have posted or removed contexts: start again from the head.
            previous = nullptr;
            c = g_head;
            continue;
        }
        previous = c;
        c = c->next;
    }
}

void Async_PerformEvent(int32_t eventNumber)
{
    if (eventNumber < 60 || eventNumber > 75 || eventNumber == 65) return;
    if (g_services.room_sequences_event != nullptr) g_services.room_sequences_event(eventNumber);
    // Instances stamped later than `pass` are skipped. With the counter at 10, `pass` is 10 and
    // the counter becomes 11, so an instance stamped 11 during the event does not receive it.
    const int64_t pass = EventPassCounter;
    EventPassCounter = pass + 1;
    const int32_t count = ObjectLists_Count(EVENT_OTHER, eventNumber);
    const int32_t* objects = ObjectLists_Objects(EVENT_OTHER, eventNumber);
    for (int32_t k = 0; k < count; ++k) {
        ObjectDefinition* object = Object_FindByIndex(objects[k]);
        if (object == nullptr) continue;
        for (InstanceListNode* node = object->instances.first; node != nullptr;) {
            // Read before the event runs, because the event's code may change the list this node
            // is in.
            InstanceListNode* next = node->next;
            CInstance* i = node->instance;
            if (i != nullptr && i->eventStamp <= pass && !i->IsDestroyedOrDeactivated())
                PerformEvent_Unchecked(i, i, i->object_index, EVENT_OTHER, eventNumber);
            node = next;
        }
    }
}

namespace host {

int32_t async_load() { return g_asyncLoad; }
HTTP_REQ_CONTEXT* async_queue_head() { return g_head; }
void async_queue_connect_services()
{
    world::builtin_var_services().async_load = async_load;
    g_services.start_queued_requests = HTTP_StartQueuedRequests;
}
AsyncServices& async_services() { return g_services; }

void async_queue_free_all()
{
    // Running transfers write into their contexts: they stop before the contexts go.
    HTTP_StopWorkers();
    NamedMutexGuard guard(http_mutex());
    while (g_head != nullptr) {
        HTTP_REQ_CONTEXT* c = g_head;
        // The head moves on before the callback and the delete, so g_head does not point at a
        // freed context. No completion is called here, so no events run.
        g_head = c->next;
        if (c->cleanup != nullptr) c->cleanup(c);
        delete c;
    }
    g_asyncLoad = -1;
}

}  // namespace host
