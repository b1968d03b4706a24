/*
 * Runs a client WebSocket connection on its own thread, over plain TCP or TLS. The constructor
 * starts the thread, where Io connects, performs the TLS handshake if wanted, sends the HTTP
 * upgrade request, checks the answer and then exchanges frames until the connection ends. Callers
 * and the thread share the queues and flags under lock_, and an eventfd wakes the thread from its
 * poll when a message is ready or the destructor wants it to stop. Messages go out one at a time:
 * Send starts the first, and those queued behind it wait for StartQueuedSend.
 */
#include "platform/websocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/socket.h"

namespace platform {
namespace {

const char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Limits how much is buffered while looking for the blank line that ends the response head.
constexpr size_t kMaxResponseHead = 16384;
// How long a close frame of ours may take to go out before the connection is dropped anyway.
constexpr int kCloseFlushMs = 1000;

// Values with bit 3 set are control frames, which Decode tests for with 0x08.
enum Opcode : uint8_t { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

std::string base64(const uint8_t* bytes, size_t count)
{
    // The extra byte takes the terminating zero that EVP_EncodeBlock writes; the resize below
    // removes it. 16 bytes become 24 characters, and a 20-byte digest becomes 28.
    std::string text(4 * ((count + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, int(count));
    text.resize(size_t(n));
    return text;
}

void random_bytes(uint8_t* bytes, size_t count)
{
    if (RAND_bytes(bytes, int(count)) == 1) return;
    // The fallback fills four bytes at a time, and the last copy is cut to what is left when count
    // is not a multiple of four.
    for (size_t k = 0; k < count; k += 4) {
        const uint32_t word = random_u32();
        std::memcpy(bytes + k, &word, count - k < 4 ? count - k : 4);
    }
}

std::string lower(std::string text)
{
    // tolower is undefined for negative values, which a plain char can hold.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One masked client frame.
std::vector<uint8_t> client_frame(uint8_t opcode, const uint8_t* payload, size_t length)
{
    std::vector<uint8_t> frame;
    // The largest header is 14 bytes: 2 fixed, 8 of extended length and 4 of masking key.
    frame.reserve(length + 14);
    // The 0x80 bit marks the final frame: each message goes out as a single frame, never in
    // fragments.
    frame.push_back(uint8_t(0x80 | opcode));
    // The length takes the shortest of three forms, high byte first: 125 fits in the second byte,
    // while 300 is written as the marker 126 followed by 01 2C.
    if (length <= 125) {
        frame.push_back(uint8_t(0x80 | length));
    } else if (length <= 0xFFFF) {
        frame.push_back(0x80 | 126);
        frame.push_back(uint8_t(length >> 8));
        frame.push_back(uint8_t(length));
    } else {
        frame.push_back(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(uint8_t(uint64_t(length) >> shift));
    }
    // The protocol requires client frames to be masked, with a new key for each frame. The four
    // key bytes repeat over the payload.
    uint8_t key[4];
    random_bytes(key, 4);
    frame.insert(frame.end(), key, key + 4);
    for (size_t k = 0; k < length; ++k) frame.push_back(uint8_t(payload[k] ^ key[k & 3]));
    return frame;
}

std::vector<uint8_t> close_frame(int32_t code)
{
    // The code goes high byte first: 1000 becomes 03 E8.
    const uint8_t payload[2] = {uint8_t(code >> 8), uint8_t(code)};
    return client_frame(kClose, payload, 2);
}

bool is_ip_literal(const std::string& host)
{
    in6_addr any;
    return inet_pton(AF_INET, host.c_str(), &any) == 1 || inet_pton(AF_INET6, host.c_str(), &any) == 1;
}

// A text that may stand in the request line or the Host header: printable, no spaces.
bool request_safe(const std::string& text)
{
    // This refuses carriage return and line feed in particular, which would let a host or path add
    // header lines of its own. Bytes from 0x80 up pass, and so does an empty text.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

// The I/O thread's side: the handle, TLS, the bytes in and out, and the frame decoder.
class WebSocketConnection::Io {
public:
    explicit Io(WebSocketConnection& owner) : c_(owner) {}
    ~Io()
    {
        // The TLS object works on the handle, so it is freed before the handle is closed.
        if (tls_ != nullptr) SSL_free(tls_);
        if (tls_context_ != nullptr) SSL_CTX_free(tls_context_);
        if (fd_ >= 0) socket_close(fd_);
    }

    void Run()
    {
        std::string why;
        if (!Open(&why)) {
            std::lock_guard<std::mutex> hold(c_.lock_);
            // When the destructor has asked for the stop, a failure that follows from it is not
            // reported.
            if (c_.stop_) return;
            c_.state_ = kFailed;
            c_.failure_ = why;
            c_.changed_.notify_all();
            return;
        }
        {
            std::lock_guard<std::mutex> hold(c_.lock_);
            c_.state_ = kConnected;
            c_.changed_.notify_all();
        }
        Serve();
        std::lock_guard<std::mutex> hold(c_.lock_);
        // state_ stays kConnected after the end; closed_ is what tells callers. Messages already
        // in the inbox can still be received.
        c_.closed_ = true;
        c_.close_code_sent_ = close_code_sent_;
    }

private:
    enum Result { kDone, kWouldBlock, kEnd };

    // Waits for the handle (reading, and writing when `write`) or the wake signal; false when the
    // connection is to stop or the time (ms, negative: none) ran out.
    bool WaitFor(bool write, int timeout_ms = -1)
    {
        pollfd entries[2] = {{fd_, short(POLLIN | (write ? POLLOUT : 0)), 0}, {c_.wake_, POLLIN, 0}};
        const int n = ::poll(entries, 2, timeout_ms);
        // An interrupted poll is not a failure. It falls through and returns true, so true does
        // not prove that the handle is ready.
        if (n < 0 && errno != EINTR) return false;
        if (entries[1].revents != 0) {
            uint64_t drained;
            // Reading resets the eventfd's counter. Left unread it would stay readable, and each
            // later poll would return at once.
            while (::read(c_.wake_, &drained, sizeof drained) > 0) {
            }
        }
        return n != 0 && !Stopping();
    }
    bool Stopping()
    {
        std::lock_guard<std::mutex> hold(c_.lock_);
        return c_.stop_;
    }

    // Reads what is there into `in_`; kEnd when the stream ended or failed.
    Result ReadSome()
    {
        uint8_t chunk[16384];
        // Reading goes on until the handle has nothing more, so one call may append many chunks to
        // in_.
        for (;;) {
            int64_t n;
            if (tls_ != nullptr) {
                n = SSL_read(tls_, chunk, int(sizeof chunk));
                if (n <= 0) {
                    const int e = SSL_get_error(tls_, int(n));
                    if (e == SSL_ERROR_WANT_READ) return kWouldBlock;
                    if (e == SSL_ERROR_WANT_WRITE) {
                        // TLS may have to write before it can read on. The flag makes the next
                        // wait watch for writability too.
                        read_wants_write_ = true;
                        return kWouldBlock;
                    }
                    return kEnd;
                }
                read_wants_write_ = false;
            } else {
                n = socket_recv(fd_, chunk, sizeof chunk, true);
                if (n == 0) return kEnd;
                // An interruption counts as would-block, so the caller simply tries again on its
                // next round.
                if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : kEnd;
            }
            in_.insert(in_.end(), chunk, chunk + n);
        }
    }

    // Writes as much of `out_` as the handle takes.
    Result WriteSome()
    {
        // out_done_ keeps the place between calls, so a partly written frame resumes where it
        // stopped.
        while (out_done_ < out_.size()) {
            const size_t left = out_.size() - out_done_;
            int64_t n;
            if (tls_ != nullptr) {
                // SSL_write takes an int, so a single call is capped at 1 GiB.
                n = SSL_write(tls_, out_.data() + out_done_, int(left > (1u << 30) ? (1u << 30) : left));
                if (n <= 0) {
                    const int e = SSL_get_error(tls_, int(n));
                    return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? kWouldBlock : kEnd;
                }
            } else {
                n = socket_send(fd_, out_.data() + out_done_, left);
                if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : kEnd;
            }
            out_done_ += size_t(n);
        }
        // An empty out_ is the sign Refill waits for before it loads the next frame.
        out_.clear();
        out_done_ = 0;
        return kDone;
    }

    bool WriteAll(const std::string& bytes)
    {
        out_.assign(bytes.begin(), bytes.end());
        out_done_ = 0;
        for (;;) {
            const Result r = WriteSome();
            if (r == kDone) return true;
            if (r == kEnd || !WaitFor(true)) return false;
        }
    }

    bool Connect(std::string* why)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int looked = ::getaddrinfo(c_.options_.host.c_str(), std::to_string(c_.options_.port).c_str(), &hints,
                                         &found);
        // The lookup's codes are negative on glibc; the message shows them without the sign, so -2
        // reads as 2.
        if (looked != 0) {
            *why = "Error opening WebSocket connection (error code " + std::to_string(looked < 0 ? -looked : looked) +
                   ")";
            return false;
        }
        int error = ECONNREFUSED;
        // Addresses are tried in the order the lookup gave them until one connects. If none does,
        // the message carries the error of the last attempt.
        for (addrinfo* a = found; a != nullptr && fd_ < 0; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                error = errno;
                continue;
            }
            // fd_ is set before connecting because WaitFor polls it.
            fd_ = fd;
            if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
                if (errno != EINPROGRESS) {
                    error = errno;
                } else if (!WaitFor(true)) {
                    error = ETIMEDOUT;
                } else {
                    // A handle becomes writable when the attempt is over, whether it worked or
                    // not; the pending error tells which.
                    error = socket_pending_error(fd);
                }
            } else {
                error = 0;
            }
            if (error != 0) {
                socket_close(fd);
                // Clearing fd_ lets the loop go on to the next address and keeps the destructor
                // from closing the handle again.
                fd_ = -1;
                if (Stopping()) break;
            }
        }
        ::freeaddrinfo(found);
        if (fd_ < 0) {
            *why = "Error opening WebSocket connection (error code " + std::to_string(error) + ")";
            return false;
        }
        socket_set_nodelay(fd_, true);
        return true;
    }

    bool StartTls(std::string* why)
    {
        const std::string& host = c_.options_.host;
        tls_context_ = SSL_CTX_new(TLS_client_method());
        if (tls_context_ == nullptr) {
            *why = "Error opening WebSocket connection (error code " + std::to_string(ERR_get_error()) + ")";
            return false;
        }
        SSL_CTX_set_min_proto_version(tls_context_, TLS1_2_VERSION);
        // The system's store; SSL_CERT_FILE and SSL_CERT_DIR, when set, name it instead.
        SSL_CTX_set_default_verify_paths(tls_context_);
        SSL_CTX_set_verify(tls_context_, SSL_VERIFY_PEER, nullptr);
        // Partial writes let out_done_ advance in steps. Without the second mode OpenSSL insists
        // that a retried write use the same buffer address.
        SSL_CTX_set_mode(tls_context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        tls_ = SSL_new(tls_context_);
        if (tls_ == nullptr || SSL_set_fd(tls_, fd_) != 1) {
            *why = "Error opening WebSocket connection (error code " + std::to_string(ERR_get_error()) + ")";
            return false;
        }
        X509_VERIFY_PARAM* param = SSL_get0_param(tls_);
        // An address is checked against the certificate's IP entries, and no server name is sent,
        // as that TLS extension carries only host names. For a name, both the extension and the
        // name check are set up.
        if (is_ip_literal(host)) {
            X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
        } else {
            SSL_set_tlsext_host_name(tls_, host.c_str());
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
        }
        // The handle does not block, so the handshake is called again after each wait for the
        // direction it asked for.
        for (;;) {
            const int r = SSL_connect(tls_);
            if (r == 1) return true;
            const int e = SSL_get_error(tls_, r);
            if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && WaitFor(e == SSL_ERROR_WANT_WRITE)) continue;
            const long verified = SSL_get_verify_result(tls_);
            // A failed certificate check is reported in preference to OpenSSL's error queue, since
            // it names the cause.
            const unsigned long code = verified != X509_V_OK ? static_cast<unsigned long>(verified) : ERR_get_error();
            *why = "Error opening WebSocket connection (error code " + std::to_string(code) + ")";
            if (verified != X509_V_OK) *why += std::string(": ") + X509_verify_cert_error_string(verified);
            return false;
        }
    }

    bool Upgrade(std::string* why)
    {
        const Options& o = c_.options_;
        uint8_t nonce[16];
        random_bytes(nonce, sizeof nonce);
        const std::string key = base64(nonce, sizeof nonce);
        std::string host = o.host;
        // A colon in the host means an IPv6 address, which needs brackets to keep it apart from
        // the port.
        if (host.find(':') != std::string::npos) host = "[" + host + "]";
        // The scheme's default port is left out; any other is added, so port 8080 gives
        // "host:8080".
        if (o.port != (o.secure ? 443 : 80)) host += ":" + std::to_string(o.port);
        const std::string request = "GET " + o.path + " HTTP/1.1\r\nHost: " + host +
                                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                                    "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: Van Trel\r\n\r\n";
        if (!WriteAll(request)) {
            *why = "WebSocket connection failed";
            return false;
        }
        size_t blank = std::string::npos;
        for (;;) {
            const Result r = ReadSome();
            // The whole buffer is searched after each read, so a blank line split over two reads
            // is found. The search comes before the test of r, so a complete head is accepted even
            // if the stream ended right behind it.
            const std::string seen(in_.begin(), in_.end());
            blank = seen.find("\r\n\r\n");
            if (blank != std::string::npos) break;
            if (in_.size() > kMaxResponseHead) {
                *why = "Bad response (error code 0)";
                return false;
            }
            if (r == kEnd || !WaitFor(read_wants_write_)) {
                *why = "Bad response (error code 0)";
                return false;
            }
        }
        const std::string head(in_.begin(), in_.begin() + std::ptrdiff_t(blank));
        in_.erase(in_.begin(), in_.begin() + std::ptrdiff_t(blank + 4));  // frames may follow at once
        const size_t lineEnd = head.find("\r\n");
        const std::string status = head.substr(0, lineEnd);
        int code = 0;
        // "HTTP/1.1 101 Switching Protocols" gives 101. A line of another shape leaves 0, which is
        // refused below.
        if (status.compare(0, 5, "HTTP/") == 0 && status.find(' ') != std::string::npos)
            code = std::atoi(status.c_str() + status.find(' ') + 1);
        if (code != 101) {
            *why = "Bad response (error code " + std::to_string(code) + ")";
            return false;
        }
        uint8_t digest[SHA_DIGEST_LENGTH];
        // The server proves that it understood the request by returning the base64 of the SHA-1 of
        // our key followed by the fixed GUID.
        const std::string keyed = key + kAcceptGuid;
        SHA1(reinterpret_cast<const unsigned char*>(keyed.data()), keyed.size(), digest);
        const std::string expected = base64(digest, sizeof digest);
        bool upgrade = false, connection = false, accepted = false;
        size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (at < head.size()) {
            size_t end = head.find("\r\n", at);
            // The last header line has no line break, because head was cut just before the blank
            // line.
            if (end == std::string::npos) end = head.size();
            const std::string line = head.substr(at, end - at);
            at = end + 2;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string name = lower(trim(line.substr(0, colon)));
            const std::string value = trim(line.substr(colon + 1));
            // Upgrade and Connection values are compared without regard to case, and Connection
            // may be a list such as "keep-alive, Upgrade". The accept value must match exactly, as
            // case matters in base64.
            if (name == "upgrade") upgrade = lower(value) == "websocket";
            else if (name == "connection") connection = lower(value).find("upgrade") != std::string::npos;
            else if (name == "sec-websocket-accept") accepted = value == expected;
        }
        if (!upgrade || !connection || !accepted) {
            *why = "WebSocket upgrade failed (error code 0)";
            return false;
        }
        return true;
    }

    bool Open(std::string* why)
    {
        const Options& o = c_.options_;
        // Reading path[0] is valid for an empty path too: it gives a zero character, so the path
        // is refused.
        if (o.host.empty() || !request_safe(o.host) || !request_safe(o.path) || o.path[0] != '/') {
            *why = "Error opening WebSocket connection (error code 22)";
            return false;
        }
        if (!Connect(why)) return false;
        if (o.secure && !StartTls(why)) return false;
        return Upgrade(why);
    }

    // Queues a frame of ours behind whatever is being written; control frames go before the next
    // data message.
    void QueueControl(std::vector<uint8_t> frame) { control_.push_back(std::move(frame)); }

    void Close(int32_t code)
    {
        // The first reason wins: once closing has begun, later calls change neither the code nor
        // the queue.
        if (closing_) return;
        closing_ = true;
        close_code_sent_ = code;
        QueueControl(close_frame(code));
    }

    // The next frame to write, when `out_` is empty: control frames first, then the message handed over.
    void Refill()
    {
        // A frame under way must go out whole, because bytes of another one in its middle would
        // break the stream.
        if (!out_.empty()) return;
        // The message stays at the front of the outbox until its last byte is written. Only then
        // is sending_ cleared, which allows StartQueuedSend to release the next one.
        if (writing_data_) {
            writing_data_ = false;  // the message before has gone out whole
            std::lock_guard<std::mutex> hold(c_.lock_);
            c_.sending_ = false;
            c_.handed_ = false;
            if (!c_.outbox_.empty()) c_.outbox_.pop_front();
        }
        if (!control_.empty()) {
            out_ = std::move(control_.front());
            control_.pop_front();
            out_done_ = 0;
            return;
        }
        // Once closing has begun no further message is started; control frames queued earlier
        // still went first.
        if (closing_) return;
        std::lock_guard<std::mutex> hold(c_.lock_);
        // sending_ is the permission to send the front message, and handed_ records that it has
        // already been turned into a frame. The lock covers the copying because m refers into the
        // outbox.
        if (c_.sending_ && !c_.handed_ && !c_.outbox_.empty()) {
            const WebSocketMessage& m = c_.outbox_.front();
            out_ = client_frame(m.text ? kText : kBinary, m.bytes.data(), m.bytes.size());
            out_done_ = 0;
            c_.handed_ = true;
            writing_data_ = true;
        }
    }

    // Decodes every whole frame in `in_`; a protocol fault or the peer's close starts our close.
    void Decode()
    {
        size_t at = 0;
        while (!closing_) {
            const size_t have = in_.size() - at;
            // Leaving the loop on an incomplete frame leaves at on its first byte, so it is
            // decoded again from the start when more has arrived.
            if (have < 2) break;
            const uint8_t* p = in_.data() + at;
            const bool fin = (p[0] & 0x80) != 0;
            const uint8_t opcode = p[0] & 0x0F;
            if ((p[0] & 0x70) != 0 || (p[1] & 0x80) != 0) {  // reserved bits, or a masked server frame
                Close(1002);
                break;
            }
            uint64_t length = p[1] & 0x7F;
            size_t head = 2;
            if (length == 126) {
                if (have < 4) break;
                length = (uint64_t(p[2]) << 8) | p[3];
                head = 4;
            } else if (length == 127) {
                if (have < 10) break;
                length = 0;
                for (int k = 2; k < 10; ++k) length = (length << 8) | p[k];
                head = 10;
            }
            const bool control = (opcode & 0x08) != 0;
            // A control frame must be unfragmented, carry at most 125 bytes and have a known
            // opcode. A data frame must be a continuation exactly when a message is still being
            // assembled.
            if (control ? (!fin || length > 125 || (opcode != kClose && opcode != kPing && opcode != kPong))
                        : (opcode > kBinary || (opcode == kContinuation) != assembling_)) {
                Close(1002);
                break;
            }
            // The limit covers the whole message and is tested before the payload has arrived.
            // Subtracting avoids an overflow with huge lengths: with a limit of 1000 and 600 bytes
            // held, a frame of 500 exceeds the 400 left.
            if (!control && length > c_.options_.max_message - message_.size()) {
                Close(1009);
                break;
            }
            if (have - head < length) break;
            const uint8_t* payload = p + head;
            at += head + size_t(length);
            if (opcode == kPing) {
                // A pong returns the ping's payload unchanged.
                QueueControl(client_frame(kPong, payload, size_t(length)));
            } else if (opcode == kClose) {
                // The peer's own code is sent back, or 1000 when its close frame carried none.
                Close(length >= 2 ? (int32_t(payload[0]) << 8) | payload[1] : 1000);
            } else if (!control) {
                // Only the first frame of a message tells text from binary; continuations keep
                // that choice.
                if (opcode != kContinuation) message_text_ = opcode == kText;
                message_.insert(message_.end(), payload, payload + length);
                assembling_ = !fin;
                if (fin) {
                    WebSocketMessage m;
                    // The swap also leaves message_ empty for the next message.
                    m.bytes.swap(message_);
                    m.text = message_text_;
                    std::lock_guard<std::mutex> hold(c_.lock_);
                    c_.inbox_.push_back(std::move(m));
                }
            }
        }
        in_.erase(in_.begin(), in_.begin() + std::ptrdiff_t(at));
    }

    void Serve()
    {
        Decode();  // frames that came with the response
        std::chrono::steady_clock::time_point closeBy{};
        for (;;) {
            for (;;) {  // write what the handle takes
                Refill();
                if (out_.empty()) break;
                const Result w = WriteSome();
                if (w == kEnd) return;
                if (w == kWouldBlock) break;
            }
            if (closing_ && out_.empty()) return;  // our close has gone out
            // Once closing has begun nothing more is read: the loop only flushes our frames and
            // does not wait for the peer's close.
            if (!closing_) {
                const Result r = ReadSome();
                Decode();  // what came before the end of the stream is still delivered
                if (r == kEnd) return;
                if (closing_ || !control_.empty()) continue;  // answer at once
                // Bytes already decrypted wait inside TLS without making the handle readable.
                if (tls_ != nullptr && SSL_pending(tls_) > 0) continue;
            }
            int timeout = -1;
            if (closing_) {
                // The limit starts at the first wait after closing began and is not extended by
                // later rounds.
                if (closeBy == std::chrono::steady_clock::time_point{})
                    closeBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseFlushMs);
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(closeBy - std::chrono::steady_clock::now());
                if (left.count() <= 0) return;
                timeout = int(left.count());
            }
            // Writability is asked for only when it is needed. An idle handle is nearly always
            // writable, so the poll would otherwise return at once, over and over.
            if (!WaitFor(!out_.empty() || read_wants_write_, timeout)) return;
        }
    }

    WebSocketConnection& c_;
    int fd_ = -1;
    SSL_CTX* tls_context_ = nullptr;
    SSL* tls_ = nullptr;
    bool read_wants_write_ = false;
    std::vector<uint8_t> in_;
    std::vector<uint8_t> out_;
    size_t out_done_ = 0;
    std::deque<std::vector<uint8_t>> control_;
    bool writing_data_ = false;
    bool closing_ = false;
    int32_t close_code_sent_ = 0;
    // The payload gathered so far of a message that arrives in several frames.
    std::vector<uint8_t> message_;
    bool message_text_ = false;
    bool assembling_ = false;
};

WebSocketConnection::WebSocketConnection(Options options) : options_(std::move(options))
{
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Without the eventfd the thread could not be woken to stop, so none is started and the
    // connection counts as failed.
    if (wake_ < 0) {
        state_ = kFailed;
        failure_ = "Error opening WebSocket connection (error code " + std::to_string(errno) + ")";
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

WebSocketConnection::~WebSocketConnection()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The order matters: the flag is set first, then the wake makes the thread look at it, and
        // wake_ is closed only after the join because the thread polls it. Messages not yet sent
        // are dropped.
        stop_ = true;
    }
    if (wake_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (wake_ >= 0) ::close(wake_);
}

void WebSocketConnection::Run()
{
    // Io lives on this thread's stack, so the TLS objects and the handle are released here as the
    // thread ends.
    Io io(*this);
    io.Run();
}

int32_t WebSocketConnection::State()
{
    std::lock_guard<std::mutex> hold(lock_);
    return state_;
}

int32_t WebSocketConnection::Wait(int32_t timeout_ms)
{
    std::unique_lock<std::mutex> hold(lock_);
    const auto settled = [this] { return state_ != kConnecting; };
    // A negative time waits without limit and 0 does not wait at all. When the time runs out the
    // result is still kConnecting.
    if (timeout_ms < 0) changed_.wait(hold, settled);
    else if (timeout_ms > 0) changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms), settled);
    return state_;
}

std::string WebSocketConnection::Failure()
{
    std::lock_guard<std::mutex> hold(lock_);
    return failure_;
}

bool WebSocketConnection::Send(const uint8_t* bytes, size_t size, bool text)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (state_ != kConnected || closed_) return false;
        outbox_.push_back(WebSocketMessage{std::vector<uint8_t>(bytes, bytes + size), text});
        // True means queued, not sent. A message starts at once only if the outbox was empty;
        // after A and B, A goes out and B stays until StartQueuedSend, which keeps the order.
        if (sending_ || outbox_.size() > 1) return true;  // it starts from a later StartQueuedSend
        sending_ = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    return true;
}

void WebSocketConnection::StartQueuedSend()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        // While a message is still going out this does nothing, so the caller has to call again
        // later for the next one.
        if (state_ != kConnected || closed_ || sending_ || outbox_.empty()) return;
        sending_ = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

bool WebSocketConnection::Receive(WebSocketMessage* message)
{
    std::lock_guard<std::mutex> hold(lock_);
    // False only means that nothing is waiting now; Closed() tells whether the connection has
    // ended.
    if (inbox_.empty()) return false;
    *message = std::move(inbox_.front());
    inbox_.pop_front();
    return true;
}

bool WebSocketConnection::Closed()
{
    std::lock_guard<std::mutex> hold(lock_);
    return closed_;
}

int32_t WebSocketConnection::CloseCodeSent()
{
    std::lock_guard<std::mutex> hold(lock_);
    // Run() stores this as the thread finishes serving, so it is meaningful once Closed() is true.
    return close_code_sent_;
}

}  // namespace platform
