// The runner's HTTP client: one synchronous transfer per call, made on the calling thread (the
// request workers of the host call it, one worker per request). It runs over libcurl with the
// certificate and host-name checks always on; the file named by SSL_CERT_FILE, when set, is the
// trusted certificate store (tests trust their own server's certificate that way).
//
// Addresses: "http://" and "https://" only; spaces and other characters that may not stand in an
// address are escaped; an http address on port 443 is sent as https. A user name and password in
// the address are sent only in answer to the server's challenge.
// Ownership: the request's texts and body are the caller's and must outlive the call.
// Thread: any thread; several transfers may run at once on different threads.
// Failure: the result names the step that failed and the library's message.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::http {

struct Request {
    std::string url;
    std::string method = "GET";
    // Whole header lines without their line ends ("Name: value").
    std::vector<std::string> headers;
    // Sent as the accept type when not empty.
    std::string accept;
    // The body: sent when `has_body` (a POST or another method with a body), `body_size` bytes.
    bool has_body = false;
    const uint8_t* body = nullptr;
    size_t body_size = 0;
    // When given and set, the transfer stops at its next progress check (shut-down).
    const std::atomic<bool>* cancel = nullptr;
};

// What a transfer reports while it runs, on the calling thread.
class Receiver {
public:
    virtual ~Receiver() = default;
    // Once, when the final response's status line and headers are in (before its first body
    // bytes): the status code, the raw header block (status line first, lines ended by CR LF) and
    // the announced body length (-1 when the response announces none or a negative one).
    virtual void Headers(int32_t status, const std::string& raw, int64_t contentLength) = 0;
    // Body bytes as they arrive; false stops the transfer (a read error named by `why`).
    virtual bool Body(const uint8_t* bytes, size_t count, std::string* why) = 0;
};

struct Result {
    bool ok = false;
    // On failure: the step ("InternetConnect", "HttpSendRequest", "InternetReadFile") and the
    // library's message. A transfer that was cancelled fails too.
    std::string step;
    std::string message;
};

// Runs the transfer to its end. Headers is called before Body, also for a response without a
// body; a transfer that fails before a response arrives calls neither.
Result Perform(const Request& request, Receiver& receiver);

}  // namespace platform::http
