// The runner's WebSocket client connection (ws:// and wss://), over POSIX sockets and OpenSSL.
//
// Each connection runs one I/O thread of its own: it resolves the host (IPv4 or IPv6), connects,
// for wss runs TLS with the certificate chain and the host name verified (SNI sent for names; the
// system's store, or the file named by SSL_CERT_FILE, is what is trusted; there is no switch to
// turn the checks off), sends the HTTP upgrade and requires status 101 with the right
// Sec-WebSocket-Accept. Then it frames outgoing messages (one frame each, FIN set, masked with a
// key from the system's random source), assembles incoming fragments into whole messages, answers
// pings with pongs and the server's close with a close, and refuses masked server frames (close
// 1002). A message announced longer than the cap is refused with close 1009. A connection that
// dies (reset, end of stream, protocol error) is marked closed just as one closed by the peer.
//
// Sending keeps one message in flight: Send hands a message to the I/O thread when nothing is
// being written, and otherwise queues it; a queued message starts from the next StartQueuedSend
// once the one before it has been written.
//
// Ownership: the connection owns its thread, handle and TLS state; the destructor stops the thread
// and joins it before anything is freed (a host name lookup in progress is waited out).
// Thread: every member on one owning thread; the I/O thread works behind them under a lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

struct WebSocketMessage {
    std::vector<uint8_t> bytes;
    bool text = false;
};

class WebSocketConnection {
public:
    struct Options {
        std::string host;
        uint16_t port = 80;
        std::string path = "/";  // sent as it is; must begin with "/"
        bool secure = false;
        size_t max_message = size_t(16) << 20;
    };
    enum { kConnecting = 0, kConnected = 1, kFailed = 2 };

    explicit WebSocketConnection(Options options);
    ~WebSocketConnection();
    WebSocketConnection(const WebSocketConnection&) = delete;
    WebSocketConnection& operator=(const WebSocketConnection&) = delete;

    // kConnecting, kConnected or kFailed.
    int32_t State();
    // Waits up to `timeout_ms` (negative: without limit; 0: only looks) for connected or failed.
    int32_t Wait(int32_t timeout_ms);
    // Why the connection failed ("Bad response (error code 404)" ...); "" while it has not.
    std::string Failure();

    // False when not connected, or closed; otherwise the message is written or queued.
    bool Send(const uint8_t* bytes, size_t size, bool text);
    // Hands the next queued message to the I/O thread when the one before it has been written.
    void StartQueuedSend();
    // The next whole message; false when none waits.
    bool Receive(WebSocketMessage* message);
    // The peer closed the connection, or it died.
    bool Closed();
    // The close code the client sent (1002 protocol error, 1009 too big, the echo of the peer's
    // code), 0 when it sent none.
    int32_t CloseCodeSent();

private:
    class Io;
    void Run();

    Options options_;
    std::mutex lock_;
    std::condition_variable changed_;
    int32_t state_ = kConnecting;
    std::string failure_;
    bool closed_ = false;
    int32_t close_code_sent_ = 0;
    std::deque<WebSocketMessage> inbox_;
    std::deque<WebSocketMessage> outbox_;  // front: the message being written when `sending_`
    bool sending_ = false;
    bool handed_ = false;                  // the front has been handed to the I/O thread
    bool stop_ = false;
    int wake_ = -1;                        // an eventfd that wakes the I/O thread
    std::thread thread_;
};

}  // namespace platform
