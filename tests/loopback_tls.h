// What the tests' own servers share: a listening TCP socket on 127.0.0.1 with a port of the
// system's choice, a TLS server context over a PEM certificate and key, and a self-signed
// certificate for 127.0.0.1 (and no other name), made at test time with the openssl command.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace test_tls {

// A listening socket on 127.0.0.1; its port goes to *port.
inline int loopback_listener(int* port)
{
    // A client that drops the connection (one refusing our certificate) must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 32);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// A server context over the PEM files; null when `certificate` is empty (plain TCP).
inline SSL_CTX* server_context(const std::string& certificate, const std::string& key)
{
    if (certificate.empty()) return nullptr;
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(context, certificate.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM);
    return context;
}

// Runs the server side of the TLS handshake on an accepted connection when `context` is given;
// *tls: the session (null for plain TCP). False when the client refused our certificate.
inline bool accept_tls(SSL_CTX* context, int fd, SSL** tls)
{
    *tls = nullptr;
    if (context == nullptr) return true;
    *tls = SSL_new(context);
    SSL_set_fd(*tls, fd);
    if (SSL_accept(*tls) > 0) return true;
    SSL_free(*tls);
    *tls = nullptr;
    return false;
}

// cert.pem and key.pem in a fresh directory under /tmp; the directory is removed (and
// SSL_CERT_FILE unset) by Remove.
struct SelfSignedCertificate {
    std::string dir;
    bool Make()
    {
        char pattern[] = "/tmp/test_tls_XXXXXX";
        if (mkdtemp(pattern) == nullptr) return false;
        dir = pattern;
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                                    dir + "/key.pem -out " + dir + "/cert.pem 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }
    void Remove()
    {
        unsetenv("SSL_CERT_FILE");
        if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
    }
    std::string Certificate() const { return dir + "/cert.pem"; }
    std::string Key() const { return dir + "/key.pem"; }
};

}  // namespace test_tls
