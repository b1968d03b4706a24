/*
 * Runs HTTP requests on a limited pool of worker threads. HTTP_Get, HTTP_Post and HTTP_Request
 * create a context with its own copies of the input and start a worker, or leave the context in
 * waiting state 8, 9 or 10 when the pool is full. The worker's routine fills a platform request,
 * and run_transfer performs it while ContextReceiver stores status, headers and body in the
 * context. HTTP_StartQueuedRequests has to be called repeatedly: it joins ended workers, sets
 * their requests to state 7 and gives freed slots to waiting ones. The pool has no lock, so its
 * functions belong on one thread; workers touch just their ended flag, their context and g_cancel.
 */
#include "host/http_requests.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "data/http_headers.h"
#include "platform/http_client.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/threads.h"

namespace {

constexpr size_t kErrorTextSize = 512;
// An announced length is trusted for the first allocation only up to this size; a larger body
// grows the buffer as its bytes arrive.
constexpr int64_t kPreallocationCap = 16 * 1024 * 1024;
// Sizes and counts in the context are 32-bit, so a body has to stay below that limit.
constexpr int64_t kMaxBody = std::numeric_limits<int32_t>::max() - 1;

// The thread holds a plain pointer to its Worker, so the object must keep its address; the
// unique_ptr in the pool allows entries to move without moving the Worker.
struct Worker {
    std::thread thread;
    HTTP_REQ_CONTEXT_WIN32* context = nullptr;
    std::atomic<bool> ended{false};
};

// The first g_workerCount entries are in use, without gaps.
std::array<std::unique_ptr<Worker>, kHttpMaxWorkers> g_workers;
int32_t g_workerCount = 0;
std::atomic<bool> g_cancel{false};
bool g_logErrors = false;

// Grows the context's data buffer to `capacity` bytes (contents kept).
void grow_buffer(HTTP_REQ_CONTEXT_WIN32* c, int64_t capacity)
{
    // The buffer does not shrink, so a request for less than the present size is a no-op.
    if (capacity <= c->dataSize) return;
    c->data = static_cast<uint8_t*>(QX_REALLOC(c->data, size_t(capacity)));
    c->dataSize = int32_t(capacity);
}

// Reads the response into the context, on the worker thread.
class ContextReceiver : public platform::http::Receiver {
public:
    explicit ContextReceiver(HTTP_REQ_CONTEXT_WIN32* context) : c_(context) {}

    void Headers(int32_t status, const std::string& raw, int64_t length) override
    {
        c_->httpStatus = status;
        HTTP_ParseResponseHeaders(c_->headersMap, raw.c_str());
        c_->state = 3;
        // A negative length means that none was announced; Body then grows the buffer as needed.
        if (length < 0) return;
        c_->contentLength = length <= std::numeric_limits<int32_t>::max() ? int32_t(length) : -1;
        // An announced 1000 bytes reserve 1001, while 100 MiB reserve just the 16 MiB cap.
        grow_buffer(c_, std::min(length + 1, kPreallocationCap));
    }

    bool Body(const uint8_t* bytes, size_t count, std::string* why) override
    {
        const int64_t received = c_->downloaded.load();
        // Added up in 64 bits and checked first, so the 32-bit count stored below can't overflow.
        if (received + int64_t(count) > kMaxBody) {
            *why = "the response is larger than the 2 GiB a request can hold";
            return false;
        }
        if (int64_t(c_->dataSize) - received < int64_t(count)) {
            // Grows by half, or to the exact need if that is more. With 1000 bytes held and 900
            // received, a block of 300 gives 1500 and a block of 2000 gives 2900. The cap below
            // still leaves enough room, because the check above has passed.
            const int64_t grown = std::max(int64_t(c_->dataSize) * 3 / 2, received + int64_t(count));
            grow_buffer(c_, std::min(grown, kMaxBody));
        }
        std::memcpy(c_->data + received, bytes, count);
        // Stored after the copy, so the count doesn't run ahead of the bytes.
        c_->downloaded.store(int32_t(received + int64_t(count)));
        return true;
    }

private:
    HTTP_REQ_CONTEXT_WIN32* c_;
};

// Runs one transfer for the context and records its outcome: 0 after a response was read, -1
// after an error.
int32_t run_transfer(HTTP_REQ_CONTEXT_WIN32* c, platform::http::Request request)
{
    request.url = c->text != nullptr ? c->text : "";
    request.cancel = &g_cancel;
    // The body is sent from a copy: the response is read into the same data buffer.
    std::vector<uint8_t> body;
    if (c->bodyLength > 0 && c->data != nullptr) body.assign(c->data, c->data + c->bodyLength);
    // Keeps a true set by the caller, so a POST with an empty text still counts as having a body.
    request.has_body = request.has_body || !body.empty();
    request.body = body.data();
    request.body_size = body.size();
    ContextReceiver receiver(c);
    const platform::http::Result result = platform::http::Perform(request, receiver);
    if (result.ok) return 0;
    // This is how a failure gets out: the worker's lambda drops the return value, and the
    // completion routines look at the context's failed flag.
    c->SetError(result.step.c_str(), result.message.c_str());
    return -1;
}

// Starts the worker of a waiting request by its waiting state.
void start_waiting(HTTP_REQ_CONTEXT_WIN32* c)
{
    // Read before it is overwritten, as it is the sole record of which routine the request needs.
    // State 1 is set before the thread starts, or it could overwrite the state set by the worker.
    const int32_t waiting = c->state.load();
    c->state = 1;
    HttpThreadRoutine routine = waiting == 8    ? HTTP_PostThreadMain
                                : waiting == 10 ? HTTP_RequestThreadMain
                                                : HTTP_GetThreadMain;
    HTTP_StartWorkerThread(c, routine);
}

// Starts the request's worker, or puts it in its waiting state.
bool start(HTTP_REQ_CONTEXT_WIN32* c, HttpThreadRoutine routine, int32_t waitingState)
{
    // True also covers a thread that could not be created, because that request is already
    // finished as failed and must not wait.
    if (HTTP_StartWorkerThread(c, routine)) return true;
    c->state = waitingState;
    return false;
}

}  // namespace

HTTP_REQ_CONTEXT_WIN32::HTTP_REQ_CONTEXT_WIN32(const char* url, int32_t bufferSize, AsyncCompletion completion_,
                                               AsyncCleanup cleanup_, void* user_, const void* body, int32_t bodySize)
    : HTTP_REQ_CONTEXT(url, bufferSize, completion_, cleanup_, user_, false)
{
    if (body == nullptr) return;
    // A negative size means a zero-terminated text, as HTTP_Post passes it; otherwise the body may
    // contain zero bytes.
    const size_t length = bodySize < 0 ? std::strlen(static_cast<const char*>(body)) : size_t(bodySize);
    if (length > size_t(kMaxBody)) return;
    if (int64_t(length) > dataSize) {
        // Freed and allocated anew instead of resized, as the old contents are not needed.
        if (data != nullptr) QX_FREE(data);
        data = static_cast<uint8_t*>(QX_ALLOC(length, false));
        dataSize = int32_t(length);
    }
    if (length > 0) std::memcpy(data, body, length);
    bodyLength = int32_t(length);
}

HTTP_REQ_CONTEXT_WIN32::~HTTP_REQ_CONTEXT_WIN32() { std::free(errorText); }

void HTTP_REQ_CONTEXT_WIN32::SetError(const char* step, const char* message)
{
    // Allocated once and reused, so a later error replaces the earlier text; snprintf cuts a long
    // message to fit. The failed flag is set even when this allocation fails.
    if (errorText == nullptr) errorText = static_cast<char*>(std::calloc(kErrorTextSize, 1));
    if (errorText != nullptr) std::snprintf(errorText, kErrorTextSize, "%s: %s\n", step, message);
    failed = true;
}

HTTP_REQ_CONTEXT_FULL::HTTP_REQ_CONTEXT_FULL(const char* url, const char* method_, const char* headers_,
                                             AsyncCompletion completion_, AsyncCleanup cleanup_, void* user_,
                                             const void* body, int32_t bodySize)
    : HTTP_REQ_CONTEXT_WIN32(url, kHttpBufferSize, completion_, cleanup_, user_, body, bodySize),
      method(String_Duplicate(method_ != nullptr ? method_ : "GET")), headers(String_Duplicate(headers_))
{
}

HTTP_REQ_CONTEXT_FULL::~HTTP_REQ_CONTEXT_FULL()
{
    if (method != nullptr) QX_FREE(method);
    if (headers != nullptr) QX_FREE(headers);
}

bool HTTP_Get(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* user)
{
    auto* c = new HTTP_REQ_CONTEXT_WIN32(url, kHttpBufferSize, completion, cleanup, user, nullptr, 0);
    // The number must agree with start_waiting, which maps 8 to the POST routine, 10 to the
    // general one and the rest to GET.
    return start(c, HTTP_GetThreadMain, 9);
}

bool HTTP_Post(const char* url, const char* body, AsyncCompletion completion, AsyncCleanup cleanup, void* user)
{
    auto* c = new HTTP_REQ_CONTEXT_WIN32(url, kHttpBufferSize, completion, cleanup, user, body, -1);
    return start(c, HTTP_PostThreadMain, 8);
}

bool HTTP_Request(const char* url, const char* method, const char* headers, const void* body,
                  AsyncCompletion completion, AsyncCleanup cleanup, void* user, int32_t bodySize)
{
    auto* c = new HTTP_REQ_CONTEXT_FULL(url, method, headers, completion, cleanup, user, body, bodySize);
    return start(c, HTTP_RequestThreadMain, 10);
}

bool HTTP_StartWorkerThread(HTTP_REQ_CONTEXT_WIN32* context, HttpThreadRoutine routine)
{
    // False is returned for a full pool alone and leaves the context unchanged, so the caller can
    // mark it as waiting.
    if (g_workerCount >= kHttpMaxWorkers) return false;
    auto worker = std::make_unique<Worker>();
    worker->context = context;
    Worker* w = worker.get();
    try {
        worker->thread = std::thread([w, routine] {
            routine(w->context);
            // The release pairs with the acquire in HTTP_StartQueuedRequests: whoever sees the
            // flag also sees what the routine wrote to the context.
            w->ended.store(true, std::memory_order_release);
        });
    } catch (const std::system_error& error) {
        // The request still gets its event, as a failed one.
        context->SetError("Create Http Thread", error.what());
        if (g_logErrors) DebugConsole.Output("HttpError:%s\n", context->errorText);
        context->state = 7;
        return true;
    }
    // Entered after the thread exists, so a failed start takes no slot.
    g_workers[size_t(g_workerCount++)] = std::move(worker);
    return true;
}

void HTTP_StartQueuedRequests()
{
    for (int32_t i = 0; i < g_workerCount; ++i) {
        Worker* w = g_workers[size_t(i)].get();
        if (!w->ended.load(std::memory_order_acquire)) continue;
        // The flag is the last thing the thread sets, so this wait is short.
        w->thread.join();
        HTTP_REQ_CONTEXT_WIN32* c = w->context;
        if (c->errorText != nullptr && g_logErrors) DebugConsole.Output("HttpError:%s\n", c->errorText);
        // Set here after the join and not by the worker, so a request is not marked finished while
        // its thread can still touch the context.
        c->state = 7;
        // The last entry moves here; it is looked at in the next step.
        g_workers[size_t(i)] = std::move(g_workers[size_t(g_workerCount - 1)]);
        --g_workerCount;
        // Requests wait only when the pool is full, so a lower count means that there was no full
        // pool to wait for.
        if (g_workerCount < kHttpMaxWorkers - 1) continue;
        // The pool was full: the oldest waiting request (nearest the end of the queue, as new
        // requests go to its front) takes the freed slot.
        HTTP_REQ_CONTEXT_WIN32* oldest = nullptr;
        {
            // The lock covers the walk through the queue and is released before a thread is
            // started.
            NamedMutexGuard guard(AsyncQueue_Mutex());
            for (HTTP_REQ_CONTEXT* q = host::async_queue_head(); q != nullptr; q = q->next) {
                const int32_t state = q->state.load();
                if (q->active == 0 || state < 8 || state > 10) continue;
                // The loop goes on after a match, so the last one found wins.
                if (auto* waiting = dynamic_cast<HTTP_REQ_CONTEXT_WIN32*>(q)) oldest = waiting;
            }
        }
        // The count was lowered above, so a slot is free and the ignored result of the start can't
        // mean a full pool.
        if (oldest != nullptr) start_waiting(oldest);
    }
}

int32_t HTTP_GetThreadMain(HTTP_REQ_CONTEXT_WIN32* context)
{
    context->state = 5;
    platform::http::Request request;
    request.method = "GET";
    return run_transfer(context, request);
}

int32_t HTTP_PostThreadMain(HTTP_REQ_CONTEXT_WIN32* context)
{
    context->state = 5;
    platform::http::Request request;
    request.method = "POST";
    request.accept = "*/*";
    request.headers.push_back("Content-Type: application/x-www-form-urlencoded");
    // Set by hand because run_transfer would otherwise decide by the size of the body.
    request.has_body = true;
    return run_transfer(context, request);
}

int32_t HTTP_RequestThreadMain(HTTP_REQ_CONTEXT_WIN32* context)
{
    // The cast is unchecked: this routine may run only for contexts created by HTTP_Request, which
    // is why those wait under their own number, 10.
    auto* full = static_cast<HTTP_REQ_CONTEXT_FULL*>(context);
    platform::http::Request request;
    request.method = full->method != nullptr ? full->method : "GET";
    // Another method, such as PUT, keeps its present state until the response headers set 3.
    if (request.method == "GET") context->state = 5;
    else if (request.method == "POST") context->state = 6;
    if (request.method != "GET") request.accept = "*/*";
    request.headers = HTTP_SplitHeaderLines(full->headers);
    return run_transfer(context, request);
}

void HTTP_SetErrorLogging(bool on) { g_logErrors = on; }

int32_t HTTP_RunningWorkers() { return g_workerCount; }

void HTTP_StopWorkers()
{
    // Set before the joins so that running transfers can stop early. It is cleared after the last
    // join, since a transfer still running could otherwise miss it.
    g_cancel = true;
    for (int32_t i = 0; i < g_workerCount; ++i) {
        g_workers[size_t(i)]->thread.join();
        g_workers[size_t(i)].reset();
    }
    g_workerCount = 0;
    g_cancel = false;
    g_logErrors = false;
}
