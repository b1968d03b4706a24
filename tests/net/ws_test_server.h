// A WebSocket server of the tests on 127.0.0.1, plain or TLS (a PEM certificate and key): each
// connection is served on a thread of its own by the test's script, which reads and writes frames
// through WsPeer. Upgrade() answers the client's upgrade request as a real server does (or with a
// response the script gives); Echo() is the usual script: every data message comes back as it
// came (unmasked), a ping is answered, a close is answered and ends the connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_tls.h"

namespace net_test {

struct WsFrame {
    bool fin = false;
    int opcode = -1;  // -1: the connection ended first
    bool masked = false;
    uint32_t key = 0;
    std::string payload;  // unmasked
};

inline std::string ws_accept_for(const std::string& key)
{
    const std::string keyed = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(keyed.data()), keyed.size(), digest);
    char text[64];
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text), digest, SHA_DIGEST_LENGTH);
    return text;
}

// One unmasked server frame; `length` overrides the announced length (for refused sizes).
inline std::string ws_frame(int opcode, const std::string& payload, bool fin = true, uint64_t length = ~0ull)
{
    if (length == ~0ull) length = payload.size();
    std::string f;
    f += char((fin ? 0x80 : 0) | opcode);
    if (length <= 125) {
        f += char(length);
    } else if (length <= 0xFFFF) {
        f += char(126);
        f += char(length >> 8);
        f += char(length & 0xFF);
    } else {
        f += char(127);
        for (int shift = 56; shift >= 0; shift -= 8) f += char((length >> shift) & 0xFF);
    }
    return f + payload;
}

class WsPeer {
public:
    WsPeer(int fd, SSL* tls) : fd_(fd), tls_(tls) {}
    bool Send(const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const long n = tls_ != nullptr ? SSL_write(tls_, bytes.data() + sent, int(bytes.size() - sent))
                                           : ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }
    // Exactly `n` bytes; false when the connection ended first.
    bool Read(size_t n, std::string* out)
    {
        while (buffered_.size() < n) {
            char chunk[4096];
            const long got = tls_ != nullptr ? SSL_read(tls_, chunk, int(sizeof chunk)) : ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0) return false;
            buffered_.append(chunk, size_t(got));
        }
        *out = buffered_.substr(0, n);
        buffered_.erase(0, n);
        return true;
    }
    // The request head up to its blank line.
    std::string ReadHead()
    {
        std::string head, c;
        while (head.find("\r\n\r\n") == std::string::npos && Read(1, &c)) head += c;
        return head;
    }
    // Reads the upgrade request and answers it: with `response` when given, else with 101 and the
    // right accept value. The request head is kept in `request`.
    void Upgrade(const std::string& response = "")
    {
        request = ReadHead();
        const std::string name = "Sec-WebSocket-Key: ";
        const size_t at = request.find(name);
        const std::string key =
            at == std::string::npos ? "" : request.substr(at + name.size(), request.find("\r\n", at) - at - name.size());
        Send(!response.empty() ? response
                               : "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: " + ws_accept_for(key) + "\r\n\r\n");
    }
    WsFrame ReadFrame()
    {
        WsFrame f;
        std::string h;
        if (!Read(2, &h)) return f;
        f.fin = (h[0] & 0x80) != 0;
        f.opcode = h[0] & 0x0F;
        f.masked = (h[1] & 0x80) != 0;
        uint64_t length = uint8_t(h[1]) & 0x7F;
        std::string more;
        if (length == 126 && Read(2, &more)) length = (uint64_t(uint8_t(more[0])) << 8) | uint8_t(more[1]);
        else if (length == 127 && Read(8, &more)) {
            length = 0;
            for (char c : more) length = (length << 8) | uint8_t(c);
        }
        std::string key(4, '\0');
        if (f.masked && !Read(4, &key)) return WsFrame{};
        std::memcpy(&f.key, key.data(), 4);
        if (!Read(size_t(length), &f.payload)) return WsFrame{};
        if (f.masked)
            for (size_t k = 0; k < f.payload.size(); ++k) f.payload[k] = char(f.payload[k] ^ key[k & 3]);
        return f;
    }
    void Echo()
    {
        for (;;) {
            const WsFrame f = ReadFrame();
            if (f.opcode < 0) return;
            if (f.opcode == 9) Send(ws_frame(10, f.payload));
            else if (f.opcode == 8) {
                Send(ws_frame(8, f.payload));
                return;
            } else if (f.opcode != 10) Send(ws_frame(f.opcode, f.payload, f.fin));
        }
    }
    // Ends the stream without a close frame.
    void Hangup() { ::shutdown(fd_, SHUT_RDWR); }
    std::string request;

private:
    int fd_;
    SSL* tls_;
    std::string buffered_;
};

class WsTestServer {
public:
    using Script = std::function<void(WsPeer&)>;
    explicit WsTestServer(Script script, const std::string& certificate = "", const std::string& key = "")
        : script_(std::move(script))
    {
        tls_ = test_tls::server_context(certificate, key);
        listener_ = test_tls::loopback_listener(&port_);
        accepter_ = std::thread([this] {
            for (;;) {
                const int fd = ::accept(listener_, nullptr, nullptr);
                if (fd < 0) return;
                std::lock_guard<std::mutex> hold(lock_);
                fds_.push_back(fd);
                peers_.emplace_back([this, fd] { Serve(fd); });
            }
        });
    }
    ~WsTestServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        accepter_.join();
        {
            std::lock_guard<std::mutex> hold(lock_);
            for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);  // ends scripts still reading
        }
        for (std::thread& t : peers_) t.join();
        for (int fd : fds_) ::close(fd);
        if (tls_ != nullptr) SSL_CTX_free(tls_);
    }
    int Port() const { return port_; }
    // Connections whose script has returned.
    int Finished() const { return finished_; }

private:
    void Serve(int fd)
    {
        SSL* tls = nullptr;
        if (!test_tls::accept_tls(tls_, fd, &tls)) {
            ++finished_;
            return;
        }
        WsPeer peer(fd, tls);
        script_(peer);
        if (tls != nullptr) SSL_free(tls);
        ::shutdown(fd, SHUT_RDWR);
        ++finished_;
    }

    Script script_;
    SSL_CTX* tls_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::thread accepter_;
    std::mutex lock_;
    std::vector<int> fds_;
    std::vector<std::thread> peers_;
    std::atomic<int> finished_{0};
};

}  // namespace net_test
