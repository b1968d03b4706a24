// HTTP requests: each request is a context on the asynchronous queue, run on a worker thread of
// its own through the platform HTTP client. At most 8 workers run; further requests wait (state 9
// for a GET, 8 for a form POST, 10 for a generic request) and start, oldest first, in the step in
// which a worker is reaped. The worker reads status, headers (into the context's header map) and
// body (into the data buffer); the step's reaping marks the context done (state 7) and the queue
// delivers it through its completion routine.
//
// States: 1 created or started, 5 request opened, 6 generic POST before opening, 3 headers read
// and body being read (progress events), 7 done, 8/9/10 waiting for a worker.
// Ownership: the queue owns the contexts. A worker owns its context from its start until it is
// reaped, and writes only that context.
// Thread: everything here runs on the main thread except the thread routines.
// Failure: a failed or short transfer leaves its error text and the failed flag in the context;
// "HttpError:%s\n" prints the text when the worker is reaped (once a builtin has asked for error
// logging). A request whose worker cannot start still completes, as failed.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/async_queue.h"

// A request context: a GET or form POST, with its body (if any) in the data buffer.
struct HTTP_REQ_CONTEXT_WIN32 : HTTP_REQ_CONTEXT {
    // The queue context with a data buffer of `bufferSize` bytes; the body (a text when
    // `bodySize` is -1, else that many bytes; null for none) is copied to the buffer's start,
    // which is replaced by a block of the body's length when the body is longer.
    HTTP_REQ_CONTEXT_WIN32(const char* url, int32_t bufferSize, AsyncCompletion completion, AsyncCleanup cleanup,
                           void* user, const void* body, int32_t bodySize);
    ~HTTP_REQ_CONTEXT_WIN32() override;

    int32_t bodyLength = 0;      // the request body's bytes at the start of the data buffer
    char* errorText = nullptr;   // 512 bytes of the C heap once an error was recorded
    // The transfer failed or ended short of its announced length (the bytes received so far are
    // kept).
    std::atomic<bool> failed{false};

    // Records "<step>: <message>\n" as the error text (cut to 512 bytes) and marks the failure.
    void SetError(const char* step, const char* message);
};

// A generic request: its method and header text (lines ended by CR LF) besides.
struct HTTP_REQ_CONTEXT_FULL : HTTP_REQ_CONTEXT_WIN32 {
    HTTP_REQ_CONTEXT_FULL(const char* url, const char* method, const char* headers, AsyncCompletion completion,
                          AsyncCleanup cleanup, void* user, const void* body, int32_t bodySize);
    ~HTTP_REQ_CONTEXT_FULL() override;

    char* method = nullptr;
    char* headers = nullptr;
};

// The data buffer's size for every request kind.
constexpr int32_t kHttpBufferSize = 0x20000;
// At most this many workers run at once.
constexpr int32_t kHttpMaxWorkers = 8;

// Start a request; false when it waits for a worker.
bool HTTP_Get(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* user);
bool HTTP_Post(const char* url, const char* body, AsyncCompletion completion, AsyncCleanup cleanup, void* user);
// `bodySize` -1: the body is a zero-terminated text; otherwise that many bytes; a null body sends
// none. `headers` is the header text (lines ended by CR LF), or null.
bool HTTP_Request(const char* url, const char* method, const char* headers, const void* body,
                  AsyncCompletion completion, AsyncCleanup cleanup, void* user, int32_t bodySize);

using HttpThreadRoutine = int32_t (*)(HTTP_REQ_CONTEXT_WIN32* context);
// Starts the routine on a new worker for the context; false when 8 workers run. A worker that
// cannot be created leaves the context failed and done (true).
bool HTTP_StartWorkerThread(HTTP_REQ_CONTEXT_WIN32* context, HttpThreadRoutine routine);
// Each step, before the queue is delivered: reaps ended workers (state 7, "HttpError:%s\n") and
// starts the oldest waiting request when a slot of a full pool frees.
void HTTP_StartQueuedRequests();
// The thread routines: 0 after a response was read, -1 after an error.
int32_t HTTP_GetThreadMain(HTTP_REQ_CONTEXT_WIN32* context);
int32_t HTTP_PostThreadMain(HTTP_REQ_CONTEXT_WIN32* context);
int32_t HTTP_RequestThreadMain(HTTP_REQ_CONTEXT_WIN32* context);

// Asks for "HttpError:%s\n" on the debug console for failed requests (the builtins set it).
void HTTP_SetErrorLogging(bool on);
// Number of running workers.
int32_t HTTP_RunningWorkers();
// Stops every running transfer and joins its worker (game end, restart, before the queue's
// contexts are freed); waiting requests stay as they are.
void HTTP_StopWorkers();
