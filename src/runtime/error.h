// Script runtime errors: VM_ThrowError formats a message into at most 1024 bytes and raises it as
// a catchable QXVNLException, unless errors are suppressed, in which case it records that an error
// was seen and returns (callers then use their fallback value).
//
// Thread: main thread only (the state below is not locked).
#pragma once

#include <exception>
#include <string>

// The native exception that carries a script error up through the runner.
class QXVNLException : public std::exception {
public:
    explicit QXVNLException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }

private:
    std::string message_;
};

constexpr int VM_ERROR_TEXT_MAX = 1024;

// Raises a runtime error (printf-style). Returns only while errors are suppressed.
void VM_ThrowError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Raises a runtime error whose text is used as it is.
void VM_ThrowErrorText(const char* text);

// Suppression: while set, errors set the error-seen flag instead of raising.
extern bool g_VMErrorSuppress;
extern bool g_VMErrorSeen;

// Sets suppression for the lifetime of the guard and restores the previous state after.
class VMErrorSuppressGuard {
public:
    VMErrorSuppressGuard() : saved_(g_VMErrorSuppress) { g_VMErrorSuppress = true; }
    ~VMErrorSuppressGuard() { g_VMErrorSuppress = saved_; }
    VMErrorSuppressGuard(const VMErrorSuppressGuard&) = delete;
    VMErrorSuppressGuard& operator=(const VMErrorSuppressGuard&) = delete;

private:
    bool saved_;
};
