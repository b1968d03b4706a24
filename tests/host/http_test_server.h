// A small HTTP/1.1 server on 127.0.0.1 for the request tests: each connection is served on a
// thread of its own by the test's handler, after the request (head and Content-Length body) has
// been read and recorded. The handler writes the whole response itself; the connection is closed
// after it returns. Given a certificate and key (PEM files), the server speaks TLS.
#pragma once

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_tls.h"

namespace host_test {

struct HttpTestRequest {
    std::string method;
    std::string path;
    std::string head;  // the request line and header lines, as received
    std::string body;
    // The value of a header (the first of that name; names compared as written), or "".
    std::string Header(const std::string& name) const
    {
        const std::string key = "\r\n" + name + ": ";
        const size_t at = head.find(key);
        if (at == std::string::npos) return "";
        const size_t start = at + key.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

inline bool send_all(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

// One accepted connection, plain or TLS.
class HttpTestConnection {
public:
    HttpTestConnection(int fd, SSL* tls) : fd_(fd), tls_(tls) {}
    bool Send(const std::string& bytes)
    {
        if (tls_ == nullptr) return send_all(fd_, bytes);
        size_t sent = 0;
        while (sent < bytes.size()) {
            const int n = SSL_write(tls_, bytes.data() + sent, int(bytes.size() - sent));
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }
    ssize_t Receive(char* bytes, size_t capacity)
    {
        if (tls_ == nullptr) return ::recv(fd_, bytes, capacity, 0);
        return SSL_read(tls_, bytes, int(capacity));
    }

private:
    int fd_;
    SSL* tls_;
};

class HttpTestServer {
public:
    using Handler = std::function<void(HttpTestConnection& connection, const HttpTestRequest& request)>;

    // `certificate` and `key`: PEM files; empty for plain HTTP.
    explicit HttpTestServer(Handler handler, const std::string& certificate = "", const std::string& key = "")
        : handler_(std::move(handler))
    {
        tls_ = test_tls::server_context(certificate, key);
        listener_ = test_tls::loopback_listener(&port_);
        accepter_ = std::thread([this] { accept_loop(); });
    }
    ~HttpTestServer()
    {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        accepter_.join();
        for (std::thread& t : connections_) t.join();
        if (tls_ != nullptr) SSL_CTX_free(tls_);
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const
    {
        return std::string(tls_ != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<HttpTestRequest> Requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void accept_loop()
    {
        while (!stopping_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }
    void serve(int fd)
    {
        SSL* tls = nullptr;
        if (!test_tls::accept_tls(tls_, fd, &tls)) {
            ::close(fd);
            return;
        }
        HttpTestConnection connection(fd, tls);
        serve_request(fd, connection);
        if (tls != nullptr) {
            SSL_shutdown(tls);
            SSL_free(tls);
        }
        ::close(fd);
    }
    void serve_request(int, HttpTestConnection& connection)
    {
        std::string data;
        char chunk[4096];
        size_t end = std::string::npos;
        while ((end = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = connection.Receive(chunk, sizeof chunk);
            if (n <= 0) return;
            data.append(chunk, size_t(n));
        }
        HttpTestRequest request;
        request.head = data.substr(0, end + 2);
        request.method = data.substr(0, data.find(' '));
        const size_t pathStart = data.find(' ') + 1;
        request.path = data.substr(pathStart, data.find(' ', pathStart) - pathStart);
        const std::string length = request.Header("Content-Length");
        const size_t want = length.empty() ? 0 : size_t(std::strtoul(length.c_str(), nullptr, 10));
        request.body = data.substr(end + 4);
        while (request.body.size() < want) {
            const ssize_t n = connection.Receive(chunk, sizeof chunk);
            if (n <= 0) break;
            request.body.append(chunk, size_t(n));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        handler_(connection, request);
    }

    Handler handler_;
    SSL_CTX* tls_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread accepter_;
    std::vector<std::thread> connections_;  // touched by the accepting thread, joined at the end
    std::mutex mutex_;
    std::vector<HttpTestRequest> requests_;
};

// "HTTP/1.1 200 OK" with the body and its length, then the connection closes.
inline std::string http_response(const std::string& body, const std::string& extraHeaders = "")
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders +
           "Connection: close\r\n\r\n" + body;
}

}  // namespace host_test
