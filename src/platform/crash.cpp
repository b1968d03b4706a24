// The crash report. Everything that runs inside the handler is async-signal-safe: write(2),
// open(2), mkdir(2), read(2), _exit(2), and glibc's backtrace functions, whose one unsafe step
// (loading the unwinder on first use) is done at install time.
#include "platform/crash.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackSize = 128 * 1024;
constexpr int kMaxFrames = 128;

alignas(16) char g_alt_stack[kAltStackSize];
std::atomic<const char*> g_directory{nullptr};  // replaced texts are kept (a handler may read them)

// The replaced texts, listed so that they stay reachable rather than lost; the list itself is never
// destroyed, so that they stay reachable through the process's exit too.
std::vector<const char*>& replaced_directories()
{
    static auto* texts = new std::vector<const char*>();
    return *texts;
}

std::atomic<bool> g_full{false};
std::atomic<CrashStackWriter> g_stack_writer{nullptr};
std::atomic<bool> g_reporting{false};

// ---- async-signal-safe text helpers ----

void put(int fd, const char* text)
{
    size_t length = strlen(text);
    while (length > 0) {
        const ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

void put_hex(int fd, uint64_t value, int digits)
{
    char text[17];
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789abcdef"[value & 0xF];
    text[digits] = '\0';
    put(fd, text);
}

// The decimal text of `value`, written at the end of `text`; its first character.
const char* decimal(char (&text)[24], int64_t value)
{
    int i = 23;
    text[i] = '\0';
    const bool negative = value < 0;
    uint64_t v = negative ? uint64_t(-(value + 1)) + 1 : uint64_t(value);
    do {
        text[--i] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) text[--i] = '-';
    return text + i;
}

void put_decimal(int fd, int64_t value)
{
    char text[24];
    put(fd, decimal(text, value));
}

// Appends `text` to `out` (capacity `size`, kept terminated).
void append(char* out, size_t size, const char* text)
{
    size_t at = strlen(out);
    while (*text != '\0' && at + 1 < size) out[at++] = *text++;
    out[at] = '\0';
}

// The report's id: the kernel's random UUID, else "crash-" and the process id.
void make_id(char* out, size_t size)
{
    out[0] = '\0';
    const int fd = open("/proc/sys/kernel/random/uuid", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[40] = {};
        const ssize_t n = read(fd, text, 36);
        close(fd);
        if (n == 36) {
            append(out, size, text);
            return;
        }
    }
    char text[24];
    append(out, size, "crash-");
    append(out, size, decimal(text, getpid()));
}

void copy_file(int to, const char* path)
{
    const int from = open(path, O_RDONLY | O_CLOEXEC);
    if (from < 0) return;
    char buffer[4096];
    for (ssize_t n; (n = read(from, buffer, sizeof buffer)) > 0;) {
        if (write(to, buffer, size_t(n)) != n) break;
    }
    close(from);
}

// "<directory>/<id>.dmp" into `out` (capacity `size`, cut short when it does not fit), without a
// second separator when the folder already ends with one.
void report_path(char* out, size_t size, const char* directory, const char* id)
{
    out[0] = '\0';
    append(out, size, directory);
    const size_t length = strlen(out);
    if (length > 0 && out[length - 1] != '/' && out[length - 1] != '\\') append(out, size, "/");
    append(out, size, id);
    append(out, size, ".dmp");
}

// Creates the folder and every missing folder above it (existing ones are fine), one mkdir per
// level, so that a report still finds its folder when the user's data folder is not made yet.
void make_directories(const char* directory)
{
    char path[4096];
    path[0] = '\0';
    append(path, sizeof path, directory);
    for (char* p = path + 1; *p != '\0'; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        mkdir(path, 0777);
        *p = '/';
    }
    mkdir(path, 0777);
}

void write_report_file(int signal, const void* address, const char* id)
{
    const char* directory = g_directory.load();
    if (directory == nullptr || directory[0] == '\0') return;
    char path[4096];
    report_path(path, sizeof path, directory, id);

    make_directories(directory);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        put(1, "CreateFile ");
        put(1, path);
        put(1, " failed. Error: ");
        put_decimal(1, error);
        put(1, " \n");
        return;
    }
    put(fd, "Signal ");
    put_decimal(fd, signal);
    put(fd, " (");
    const char* name = sigabbrev_np(signal);
    put(fd, name != nullptr ? name : "?");
    put(fd, ") at address 0x");
    put_hex(fd, uint64_t(uintptr_t(address)), 16);
    put(fd, "\n\nScript call stack:\n");
    if (CrashStackWriter writer = g_stack_writer.load()) writer(fd);
    put(fd, "\nBacktrace:\n");
    void* frames[kMaxFrames];
    const int n = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, n, fd);
    if (g_full.load()) {
        put(fd, "\nMemory map:\n");
        copy_file(fd, "/proc/self/maps");
    }
    close(fd);
    put(1, "Minidump created.\n");
    put(1, "Minidump filepath is ");
    put(1, path);
    put(1, ".\n");
}

void on_crash(int signal, siginfo_t* info, void*)
{
    if (g_reporting.exchange(true)) {
        for (;;) pause();  // another thread is reporting and will end the process
    }
    put(1, "\n");
    put(1, "Exception detected during headless!\n");
    put(1, "VNL stack frame is!\n");
    if (CrashStackWriter writer = g_stack_writer.load()) writer(1);

    char id[64];
    make_id(id, sizeof id);
    put(1, "CreateMiniDump called...\n");
    put(1, "minidump - ");
    put(1, id);
    put(1, "\n");
    const void* address = info != nullptr ? info->si_addr : nullptr;
    write_report_file(signal, address, id);

    put(1, "Exception happened code=");
    put_hex(1, uint32_t(signal), 8);
    put(1, " address=0x");
    put_hex(1, uint64_t(uintptr_t(address)), 16);
    put(1, "\n");
    _exit(1);
}

}  // namespace

bool install_crash_handlers()
{
    void* warm_up[2];
    backtrace(warm_up, 2);  // loads the unwinder now, outside any handler

    stack_t stack{};
    stack.ss_sp = g_alt_stack;
    stack.ss_size = sizeof g_alt_stack;
    if (sigaltstack(&stack, nullptr) != 0) return false;

    struct sigaction action{};
    action.sa_sigaction = on_crash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    bool ok = true;
    for (int signal : kSignals) ok = sigaction(signal, &action, nullptr) == 0 && ok;
    return ok;
}

void set_crash_report_directory(const std::string& directory)
{
    char* copy = new char[directory.size() + 1];
    memcpy(copy, directory.c_str(), directory.size() + 1);
    const char* replaced = g_directory.exchange(copy);
    if (replaced != nullptr) replaced_directories().push_back(replaced);
}

void set_crash_report_full(bool full) { g_full.store(full); }

void set_crash_stack_writer(CrashStackWriter writer) { g_stack_writer.store(writer); }

std::string crash_report_path(const std::string& directory, const std::string& id)
{
    std::string path(directory.size() + id.size() + 6, '\0');
    report_path(path.data(), path.size(), directory.c_str(), id.c_str());
    path.resize(strlen(path.c_str()));
    return path;
}

}  // namespace platform
