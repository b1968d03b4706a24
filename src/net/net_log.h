// The networking's log: every message of the sockets, the server, WebSocket and reliable UDP goes
// to the debug console through net::log, and also to a tap string while one is set (tests read
// the messages there instead of scraping standard output).
//
// Thread: the main thread (and whoever holds "SocketMutex"). Failure: none.
#pragma once

#include <cstdint>
#include <string>

namespace net {

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The bytes as the traffic dump writes them: one line per 16 bytes, "%08x :: ", " %02x" per byte,
// a tab, " %c" per byte (letters and digits as they are, every other byte as '.').
void log_hex_dump(const uint8_t* bytes, int32_t count);
// Where log() also appends its text; null: nowhere.
void set_log_tap(std::string* tap);

}  // namespace net
