/*
 * Answers questions about the machine and the user from the environment, system calls, small
 * system files and SDL, and starts outside programs. Nothing is cached, so each call asks again.
 * Reading is kept apart from parsing: kernel_version hands uname's text to kernel_version_of, and
 * debugger_attached hands the status text to status_names_tracer. The locale parsers likewise take
 * their text as an argument and share locale_base.
 */
#include "platform/os.h"

#include <SDL.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

extern char** environ;

namespace platform::os {
namespace {

// The part before the codeset ('.') and the modifier ('@').
std::string locale_base(const std::string& locale)
{
    // Without either mark the position is npos and substr keeps the whole text: "cs_CZ.UTF-8"
    // gives "cs_CZ", while "cs" stays "cs".
    const size_t cut = locale.find_first_of(".@");
    return locale.substr(0, cut);
}

double dpi(bool horizontal)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return 96.0;
    const char* driver = SDL_GetCurrentVideoDriver();
    // These drivers have no physical screen behind them, so the display is not asked.
    if (driver == nullptr || std::string(driver) == "offscreen" || std::string(driver) == "dummy") return 96.0;
    float h = 0.0f;
    float v = 0.0f;
    if (SDL_GetDisplayDPI(0, nullptr, &h, &v) != 0) return 96.0;
    const float value = horizontal ? h : v;
    // A zero or negative figure is replaced as well, so the result is above 0.
    return value > 0.0f ? double(value) : 96.0;
}

}  // namespace

std::string locale_name()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "";
}

std::string locale_language(const std::string& locale)
{
    const std::string base = locale_base(locale);
    // Compared after the codeset is cut off, so "C.UTF-8" counts as "C" too.
    if (base == "C" || base == "POSIX") return "";
    std::string language = base.substr(0, base.find('_'));
    // tolower is undefined for negative values, which a plain char above 127 can be; hence the
    // cast.
    for (char& c : language) c = char(std::tolower(static_cast<unsigned char>(c)));
    return language;
}

std::string locale_territory(const std::string& locale)
{
    const std::string base = locale_base(locale);
    const size_t underscore = base.find('_');
    if (underscore == std::string::npos) return "";
    std::string territory = base.substr(underscore + 1);
    for (char& c : territory) c = char(std::toupper(static_cast<unsigned char>(c)));
    return territory;
}

int64_t kernel_version()
{
    utsname name{};
    if (::uname(&name) != 0) return -1;
    return kernel_version_of(name.release);
}

int64_t kernel_version_of(const char* release)
{
    unsigned major = 0;
    unsigned minor = 0;
    if (release == nullptr || std::sscanf(release, "%u.%u", &major, &minor) != 2) return -1;
    // The mask keeps a minor above 65535 out of the major's bits. "5.15" gives 5 * 65536 + 15 =
    // 327695.
    return int64_t(major) << 16 | int64_t(minor & 0xFFFF);
}

bool network_connected()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool up = false;
    for (const ifaddrs* a = list; a != nullptr && !up; a = a->ifa_next) {
        // An interface without an address is listed with a null pointer here, which must be
        // skipped before its family is read.
        if (a->ifa_addr == nullptr) continue;
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const unsigned flags = a->ifa_flags;
        up = (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0 && (flags & IFF_LOOPBACK) == 0;
    }
    ::freeifaddrs(list);
    return up;
}

std::string machine_hash(const std::string& message, const char* machine_id_path)
{
    std::ifstream in(machine_id_path, std::ios::binary);
    if (!in) return "";
    // Line ends and spaces at the end are stripped, so the key is the same with or without a final
    // newline. A file holding nothing else counts as empty.
    std::string key((std::istreambuf_iterator<char>(in)), {});
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' ')) key.pop_back();
    if (key.empty()) return "";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const unsigned char* ok = HMAC(EVP_sha256(), key.data(), int(key.size()),
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
    if (ok == nullptr) return "";
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int k = 0; k < length; ++k) {
        // High half first: the byte 0xA7 becomes "a7", and the 32 bytes of SHA-256 give 64 digits.
        hex.push_back(kHex[digest[k] >> 4]);
        hex.push_back(kHex[digest[k] & 15]);
    }
    return hex;
}

double screen_dpi_x() { return dpi(true); }
double screen_dpi_y() { return dpi(false); }

bool spawn_detached(const char* program, const std::string& argument)
{
    // argv needs writable text, so both strings are copied; the copies last until the spawn call
    // has returned.
    std::string program_text = program;
    std::string argument_text = argument;
    char* argv[] = {program_text.data(), argument_text.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
    // An ended child stays a zombie until someone waits for it. The detached thread does so
    // without holding up the caller, owns its copy of pid, and waits again when a signal
    // interrupts it.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool status_names_tracer(const std::string& status)
{
    const size_t at = status.find("TracerPid:");
    if (at == std::string::npos) return false;
    // 10 is the length of "TracerPid:". strtol skips the blanks after it, so "TracerPid:\t0" gives
    // false and "TracerPid:\t812" true.
    return std::strtol(status.c_str() + at + 10, nullptr, 10) != 0;
}

bool debugger_attached()
{
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) return false;
    std::string status;
    // Files under /proc report no useful size, so the text is read in chunks until a read returns
    // nothing.
    char chunk[512];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) status.append(chunk, n);
    std::fclose(file);
    return status_names_tracer(status);
}

}  // namespace platform::os
