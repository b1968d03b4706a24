// The header texts of HTTP requests and responses: the lines that http_request sends, read from
// a ds_map of header names and values, and the response headers put into the request's ds_map.
//
// Thread: HTTP_BuildHeaderText on the main thread, HTTP_ParseResponseHeaders on a request's
// worker thread; both hold "DsMutex" while they touch a map.
// Failure: a map id that is not live gives no lines; a line that could change the request's
// framing (a name that is not a token, a value holding CR or LF) is refused by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HttpHeaderLines {
    // "Name: value" lines in the map's iteration order, without line ends.
    std::vector<std::string> lines;
    // The index in `lines` of the "Content-Length" line, -1 when the map has none: the caller
    // writes it with the number of body bytes it sends.
    int32_t contentLengthLine = -1;
    // The name of the first refused line; empty when none was refused (and then `lines` is whole).
    std::string refused;
};

// The map's entries as header lines (keys and values as texts, by the argument rules). The
// content length (-1 when the body's length is not yet known) becomes the number of a
// "Content-Length" entry when that number is smaller or the length unknown; a negative number is
// ignored. The number is the value's leading decimal integer (blanks skipped, optional sign, 0
// without digits).
HttpHeaderLines HTTP_BuildHeaderText(int32_t map, int32_t* contentLength);

// The lines of a header text, split at CR and LF, empty lines left out; none for a null text.
std::vector<std::string> HTTP_SplitHeaderLines(const char* text);

// The header lines joined as one text, each line followed by CR LF.
std::string HTTP_JoinHeaderLines(const std::vector<std::string>& lines);

// Adds every line of the text that holds ": " to the map: the name before the first ": ", the
// value after it, as strings (a repeated name keeps its first value). Lines end at CR or LF;
// empty lines and a null text add nothing.
void HTTP_ParseResponseHeaders(int32_t map, const char* text);

// The leading decimal integer of a header value: blanks skipped, an optional sign, the digits up
// to the first other character (0 when there are none), held at the int32 range.
int64_t HTTP_HeaderNumber(const char* text);
