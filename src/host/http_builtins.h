// The HTTP builtins of game code (http_get, http_get_file, http_post_string, http_request and
// the two cross-origin settings) and the completion routines that turn a finished request into
// its event 62 map: "id", "url", "result", "http_status", "response_headers", "status" (and for
// downloads into a buffer "contentLength" and "sizeDownloaded").
//
// Failure: a URL that does not begin with "http://" or "https://" (case-sensitive) gives -1 and
// starts nothing; so does a header line that would change the request's framing (with a message
// on the debug console). A request that failed or ended short reports "status" -1.
// Thread: main thread.
#pragma once

#include <cstdint>

struct HTTP_REQ_CONTEXT;

// Registers the six builtins in their order.
void HTTP_RegisterBuiltins();

// The completion routines (event 62).
int32_t HTTP_TextResult(HTTP_REQ_CONTEXT* context, void* user, int32_t* asyncLoad);
int32_t HTTP_FileResult(HTTP_REQ_CONTEXT* context, void* user, int32_t* asyncLoad);
int32_t HTTP_BufferResult(HTTP_REQ_CONTEXT* context, void* user, int32_t* asyncLoad);
