// What the runner asks of the operating system about the machine and the user: the locale's
// language and territory, the kernel version, whether a network interface is up, a per-game hash
// of the machine id, the screen's DPI, and the start of a program with one argument (the URL
// launcher).
//
// Thread: any; the DPI query needs the video subsystem (main thread). Failure: every query has a
// fallback (empty text, -1, false, 96).
#pragma once

#include <cstdint>
#include <string>

namespace platform::os {

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty; "" when none is.
std::string locale_name();
// "cs_CZ.UTF-8" (also "cs_CZ@euro", "cs"): the language "cs" (lower-case) and the territory "CZ"
// (upper-case; "" when absent). "C" and "POSIX" have neither.
std::string locale_language(const std::string& locale);
std::string locale_territory(const std::string& locale);

// The kernel release as major << 16 | minor ("6.1.0-18-amd64" gives 393217); -1 when unreadable.
int64_t kernel_version();
// The same for a release text; -1 when it does not begin with "major.minor".
int64_t kernel_version_of(const char* release);
// True when an interface other than loopback is up and running with an IPv4 or IPv6 address.
bool network_connected();

// HMAC-SHA-256 keyed with the machine id read from `machine_id_path` over `message`, as 64
// lower-case hex digits; "" when the file cannot be read or is empty. An application-specific
// identifier: the machine id itself never leaves this function.
std::string machine_hash(const std::string& message, const char* machine_id_path = "/etc/machine-id");

// The screen's logical DPI, horizontal and vertical, from the video subsystem's first display;
// 96 when it cannot be asked (no video subsystem, headless drivers, a failed query).
double screen_dpi_x();
double screen_dpi_y();

// Starts `program` (looked up on PATH) with `argument` as its one argument: no shell, so nothing in
// the argument is interpreted. The child is reaped in the background. False when it cannot start.
bool spawn_detached(const char* program, const std::string& argument);

// True when a debugger traces this process ("TracerPid" of /proc/self/status is not 0).
bool debugger_attached();
// True when the status text names a tracer (the text of /proc/<pid>/status).
bool status_names_tracer(const std::string& status);

}  // namespace platform::os
