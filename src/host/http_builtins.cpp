/*
 * Starts HTTP requests for game code and turns finished ones into result maps. Each request
 * builtin checks the URL with request_url, peeks the id that the next request will get, starts the
 * request with a completion routine and returns that id. When the request is done, its completion
 * routine builds a ds_map from the context, hands it out through asyncLoad and returns the event
 * number 62. Extra data for a routine travels in the user pointer, which is released by a matching
 * cleanup routine. A download into a buffer also holds a reference on it from Fhttp_request until
 * HTTP_BufferResult.
 */
#include "host/http_builtins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "data/http_headers.h"
#include "data/save_area.h"
#include "host/http_requests.h"
#include "runtime/builtin_table.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"

#define QX_HTTP(name)                                                                              \
    void F##name([[maybe_unused]] RValue& r, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
                 [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* a)

namespace {

// The target of a download into a buffer.
struct BufferTarget {
    // The id is kept instead of a pointer, so the buffer is looked up again at completion and may
    // by then be missing.
    int32_t buffer;
};

bool failed(const HTTP_REQ_CONTEXT* context)
{
    // The failed flag belongs to the derived context; a context of another type counts as not
    // failed.
    const auto* request = dynamic_cast<const HTTP_REQ_CONTEXT_WIN32*>(context);
    return request != nullptr && request->failed.load();
}

// -1 when no byte arrived or the transfer failed, else 0.
double body_status(const HTTP_REQ_CONTEXT* context)
{
    // The HTTP status plays no part: a 404 whose page arrived without a transfer error gives 0,
    // and the script has to read http_status.
    return context->downloaded.load() <= 0 || failed(context) ? -1.0 : 0.0;
}

const char* url_of(const HTTP_REQ_CONTEXT* context) { return context->text != nullptr ? context->text : ""; }

// The prelude of the four request builtins: error logging on, result -1, and the URL when it
// begins with "http://" or "https://" (null otherwise).
const char* request_url(RValue& r, RValue* a)
{
    HTTP_SetErrorLogging(true);
    r = RValue_MakeReal(-1);
    // Another kind of value is refused, not converted to text. The -1 is already in the result, so
    // callers simply return on null.
    if (RValue_Kind(a[0]) != KIND_STRING) return nullptr;
    const char* url = RValue_StringText(&a[0]);
    if (url == nullptr) return nullptr;
    if (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0) return nullptr;
    return url;
}

void cleanup_file(HTTP_REQ_CONTEXT* context)
{
    // Pairs with the strdup in Fhttp_get_file, so it must be free and not delete.
    std::free(context->user);
    context->user = nullptr;
}

void cleanup_buffer(HTTP_REQ_CONTEXT* context)
{
    // Pairs with the new in Fhttp_request. The cast back to the real type is needed because user
    // is a void pointer.
    delete static_cast<BufferTarget*>(context->user);
    context->user = nullptr;
}

QX_HTTP(http_get)
{
    const char* url = request_url(r, a);
    if (url == nullptr) return;
    // Must be read before the request is created, since it tells the id of the next one. The
    // result of HTTP_Get is not needed: false means that the request waits for a worker, and the
    // id holds either way.
    const int32_t id = AsyncQueue_PeekRequestId();
    HTTP_Get(url, HTTP_TextResult, nullptr, nullptr);
    r = RValue_MakeReal(id);
}

QX_HTTP(http_get_file)
{
    const char* url = request_url(r, a);
    if (url == nullptr) return;
    char path[data::kFilePathCapacity] = {};
    File_ResolveSavePath(path, Arg_AsString(a, 1));
    if (path[0] == '\0') return;  // refused by the save area (reported there)
    // The directory is made now because HTTP_FileResult just opens the path for writing.
    File_EnsureParentDirectory(path);
    const int32_t id = AsyncQueue_PeekRequestId();
    // The path array ends with this call while the request lives on, so the request gets a heap
    // copy, which cleanup_file frees.
    HTTP_Get(url, HTTP_FileResult, cleanup_file, strdup(path));
    r = RValue_MakeReal(id);
}

QX_HTTP(http_post_string)
{
    const char* url = request_url(r, a);
    if (url == nullptr) return;
    const std::string body = Arg_AsString(a, 1);
    const int32_t id = AsyncQueue_PeekRequestId();
    // The body is measured as a C string, so it ends at its first zero byte. The context copies
    // it, which lets the local string go when this returns.
    HTTP_Post(url, body.c_str(), HTTP_TextResult, nullptr, nullptr);
    r = RValue_MakeReal(id);
}

QX_HTTP(http_request)
{
    const char* url = request_url(r, a);
    if (url == nullptr) return;
    const std::string method = Arg_AsString(a, 1);
    int32_t contentLength = -1;
    std::string text;
    bool isText = false;
    IBuffer* buffer = nullptr;
    int32_t bufferId = -1;
    bool download = false;
    // The type of the fourth argument picks the body: a string is sent as text, and anything else
    // is read as a buffer id.
    if (RValue_Kind(a[3]) == KIND_STRING && RValue_StringText(&a[3]) != nullptr) {
        text = RValue_StringText(&a[3]);
        isText = true;
    } else {
        bufferId = Arg_AsInt32(a, 3);
        buffer = BufferManager_GetBuffer(bufferId);
        // A buffer with content is uploaded, and an empty one becomes the download target. An id
        // without a buffer does neither: the request goes out without a body and its answer comes
        // as text.
        if (buffer != nullptr && buffer->used_size != 0) contentLength = buffer->used_size;
        else if (buffer != nullptr) download = true;
    }
    // The length is passed by address, so the header map can change it; the body size below uses
    // the value after this call.
    HttpHeaderLines headers = HTTP_BuildHeaderText(Arg_AsInt32(a, 2), &contentLength);
    // Checked before the id is peeked and the buffer's count is raised, so there is nothing to
    // undo on return.
    if (!headers.refused.empty()) {
        DebugConsole.Output("http_request: the header \"%s\" is not a valid header line, nothing was sent\n",
                            headers.refused.c_str());
        return;
    }
    // The body: a text whole, a buffer's first `contentLength` used bytes, or none.
    const void* body = nullptr;
    int32_t bodySize = 0;
    if (isText) {
        body = text.c_str();
        bodySize = int32_t(text.size());
    } else if (buffer != nullptr && !download) {
        body = buffer->data;
        // The smaller of the two: with 40 used bytes, a length of 100 sends 40 and a length of 10
        // sends 10.
        bodySize = contentLength < buffer->used_size ? contentLength : buffer->used_size;
    }
    // The length line always tells the bytes that are sent, so the server reads the body whole
    // and nothing past it.
    if (headers.contentLengthLine >= 0)
        headers.lines[size_t(headers.contentLengthLine)] = "Content-Length: " + std::to_string(bodySize);
    const std::string headerText = HTTP_JoinHeaderLines(headers.lines);
    const int32_t id = AsyncQueue_PeekRequestId();
    if (download) {
        // Held for the time of the transfer; HTTP_BufferResult takes it back.
        ++buffer->ref_count;
        HTTP_Request(url, method.c_str(), headerText.c_str(), nullptr, HTTP_BufferResult, cleanup_buffer,
                     new BufferTarget{bufferId}, 0);
    } else {
        // Without a body the size must be 0, because the context's constructor measures a negative
        // size with strlen.
        HTTP_Request(url, method.c_str(), headerText.c_str(), body, HTTP_TextResult, nullptr, nullptr,
                     body != nullptr ? bodySize : 0);
    }
    r = RValue_MakeReal(id);
}

// The setter below does nothing, so this answer does not depend on what was set.
QX_HTTP(http_get_request_crossorigin) { RValue_InitString(&r, ""); }
QX_HTTP(http_set_request_crossorigin) {}

}  // namespace

int32_t HTTP_TextResult(HTTP_REQ_CONTEXT* c, void*, int32_t* asyncLoad)
{
    // Bounds the search for the zero byte below, as the received data need not contain one.
    const int32_t received = c->downloaded.load();
    // The body as a text: a zero byte ends it.
    const std::string result(reinterpret_cast<const char*>(c->data),
                             c->data != nullptr ? strnlen(reinterpret_cast<const char*>(c->data), size_t(received)) : 0);
    // A pair carries either a number with a null text, or a text with the number 0.
    const DsMapPair pairs[] = {
        {"id", double(c->requestId), nullptr},
        {"url", 0.0, url_of(c)},
        {"result", 0.0, result.c_str()},
        {"http_status", double(c->httpStatus), nullptr},
        {"response_headers", double(c->headersMap), nullptr},
        {"status", body_status(c), nullptr},
    };
    *asyncLoad = DsMap_CreateFromPairs(6, pairs);
    return 62;
}

int32_t HTTP_FileResult(HTTP_REQ_CONTEXT* c, void* user, int32_t* asyncLoad)
{
    const char* path = static_cast<const char*>(user);
    bool written = false;
    // A failed transfer writes no file: a partial download must not pass for the whole one.
    if (path != nullptr && c->downloaded.load() > 0 && !failed(c)) {
        // The file is opened after the transfer succeeded, so a failed download leaves an existing
        // file untouched.
        if (std::FILE* file = std::fopen(path, "wb"); file != nullptr) {
            const size_t count = size_t(c->downloaded.load());
            written = std::fwrite(c->data, 1, count, file) == count;
            // fclose stands first so that it runs even after a short write. Its result counts
            // because buffered bytes may reach the disk only then.
            written = std::fclose(file) == 0 && written;
        }
    }
    // "result" names the path even when nothing was written; "status" tells the two cases apart.
    const DsMapPair pairs[] = {
        {"id", double(c->requestId), nullptr},
        {"url", 0.0, url_of(c)},
        {"result", 0.0, path != nullptr ? path : ""},
        {"http_status", double(c->httpStatus), nullptr},
        {"response_headers", double(c->headersMap), nullptr},
        {"status", written ? 0.0 : -1.0, nullptr},
    };
    *asyncLoad = DsMap_CreateFromPairs(6, pairs);
    return 62;
}

int32_t HTTP_BufferResult(HTTP_REQ_CONTEXT* c, void* user, int32_t* asyncLoad)
{
    const auto* target = static_cast<const BufferTarget*>(user);
    IBuffer* buffer = target != nullptr ? BufferManager_GetBuffer(target->buffer) : nullptr;
    const int32_t received = c->downloaded.load();
    double position = -1;
    if (buffer != nullptr) {
        if (received > 0) {
            // Written at the buffer's cursor, which then moves to the returned end; a negative
            // return leaves it in place. Bytes of a failed transfer are copied too, with "status"
            // -1.
            const int32_t end = Buffer_CopyMemoryIn(buffer, c->data, received, 0, received, buffer->cursor, true,
                                                    false, false);
            if (end >= 0) buffer->cursor = end;
        }
        // "result" is the cursor after the copy, or -1 when the buffer no longer exists.
        position = buffer->cursor;
        // Gives back the reference taken in Fhttp_request. A count below zero is reported and set
        // to 0.
        if (--buffer->ref_count < 0) {
            DebugConsole.Output("Decrementing buffer ref count to less than zero\n");
            buffer->ref_count = 0;
        }
    }
    const DsMapPair pairs[] = {
        {"id", double(c->requestId), nullptr},
        {"url", 0.0, url_of(c)},
        {"result", position, nullptr},
        {"http_status", double(c->httpStatus), nullptr},
        {"response_headers", double(c->headersMap), nullptr},
        {"contentLength", double(received), nullptr},
        {"sizeDownloaded", double(received), nullptr},
        {"status", body_status(c), nullptr},
    };
    *asyncLoad = DsMap_CreateFromPairs(8, pairs);
    return 62;
}

void HTTP_RegisterBuiltins()
{
    // The number in each row matches the arguments its routine reads: http_request uses a[0] to
    // a[3], hence 4.
    static const runtime::BuiltinRow kRows[] = {
        {"http_get", Fhttp_get, 1},
        {"http_get_file", Fhttp_get_file, 2},
        {"http_post_string", Fhttp_post_string, 2},
        {"http_request", Fhttp_request, 4},
        {"http_get_request_crossorigin", Fhttp_get_request_crossorigin, 0},
        {"http_set_request_crossorigin", Fhttp_set_request_crossorigin, 1},
    };
    runtime::register_builtin_rows(kRows);
}
