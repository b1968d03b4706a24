/*
 * Converts between ds_map entries and HTTP header text in both directions. For a request, each map
 * entry is turned into texts, checked by safe_line and collected as a line, while a usable
 * "Content-Length" narrows the caller's body length. For a response, the text is split into lines
 * and each "name: value" pair is added to the map. The ds lock is held for the whole walk when
 * building, but not around the splitting when parsing.
 */
#include "data/http_headers.h"

#include <cctype>
#include <cstring>
#include <limits>

#include "data/ds_map.h"
#include "data/ds_pools.h"
#include "runtime/conversions.h"
#include "runtime/threads.h"

namespace {

bool is_token_char(unsigned char c)
{
    if (std::isalnum(c)) return true;
    // strchr also finds the terminating zero of the list, so a zero byte has to be ruled out
    // first.
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool safe_line(const std::string& name, const std::string& value)
{
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!is_token_char(c)) return false;
    // The explicit length 3 keeps the zero byte in the search set; without it the set would end
    // after CR and LF.
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

int64_t HTTP_HeaderNumber(const char* text)
{
    if (text == nullptr) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Holding the value one above the int32 maximum keeps the next multiplication far from
        // int64 overflow, however many digits follow. It also lets "-2147483648" come out exactly,
        // while "2147483648" is cut to 2147483647 below.
        if (value > std::numeric_limits<int32_t>::max()) value = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return value;
}

HttpHeaderLines HTTP_BuildHeaderText(int32_t map, int32_t* contentLength)
{
    HttpHeaderLines result;
    DsMutex_Lock();
    // The destructor releases the lock on both returns, including the early one for an id without
    // a map.
    struct Unlock {
        ~Unlock() { DsMutex_Unlock(); }
    } unlock;
    const DsMap* entries = DsMap_FromIndex(map);
    if (entries == nullptr) return result;
    entries->ForEach([&](const DsMapNode& node) {
        const std::string name = Arg_AsString(&node.key, 0);
        const std::string value = Arg_AsString(&node.value, 0);
        if (!safe_line(name, value)) {
            // Later refused names are dropped from the lines too, but the first one stays as the
            // reported name.
            if (result.refused.empty()) result.refused = name;
            return;
        }
        if (RValue_Kind(node.key) == KIND_STRING && name == "Content-Length") {
            // With a length of 100, "40" lowers it to 40 and "200" leaves it; with -1 (unknown),
            // either number is taken.
            const int64_t number = HTTP_HeaderNumber(value.c_str());
            // A negative length would cut the body to nothing (or worse): it is ignored.
            if (number >= 0 && (*contentLength < 0 || number < *contentLength)) *contentLength = int32_t(number);
            // Taken before the push_back below, so the current size is the index this line is
            // about to get.
            result.contentLengthLine = int32_t(result.lines.size());
        }
        result.lines.push_back(name + ": " + value);
    });
    return result;
}

std::string HTTP_JoinHeaderLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::vector<std::string> HTTP_SplitHeaderLines(const char* text)
{
    std::vector<std::string> lines;
    if (text == nullptr) return lines;
    const char* p = text;
    while (*p != '\0') {
        // Stops at CR, LF or the terminator. The CR LF pair needs no case of its own: the empty
        // piece between the two characters is skipped.
        const char* end = p + std::strcspn(p, "\r\n");
        if (end > p) lines.emplace_back(p, end);
        p = *end != '\0' ? end + 1 : end;
    }
    return lines;
}

void HTTP_ParseResponseHeaders(int32_t map, const char* text)
{
    for (const std::string& line : HTTP_SplitHeaderLines(text)) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        // The split is at the first ": ", so "A: b: c" gives the name "A" and the value "b: c".
        DsMap_AddStringLocked(map, line.substr(0, colon).c_str(), line.substr(colon + 2).c_str());
    }
}
