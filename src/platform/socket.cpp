/*
 * Wraps IPv4 sockets, name lookup and a random number in plain functions. Addresses stay in
 * network byte order throughout, while ports are in host order for callers and converted at the
 * system calls. Failures mostly come back as -1 with the cause in errno, so socket_last_error must
 * be called before anything else changes it. A non-blocking connection goes through
 * socket_set_nonblocking, socket_connect and socket_wait_writable, and then socket_pending_error
 * tells whether it succeeded.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

sockaddr_in make_address(uint32_t address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    return a;
}

void describe(const sockaddr_in& a, char* text, int32_t* port)
{
    socket_format_dotted(a.sin_addr.s_addr, text);
    *port = ntohs(a.sin_port);
}

int set_int_option(int fd, int level, int name, int value)
{
    return setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : -1;
}

}  // namespace

// Translates errno into Winsock numbering, so ECONNREFUSED becomes 10061. An unlisted error gives
// 0, so 0 does not prove success.
int32_t socket_last_error()
{
    switch (errno) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    // An expired receive or send timeout also arrives as EAGAIN, so it reads as would-block.
    case EAGAIN: return kSocketWouldBlock;
    case EINPROGRESS: return kSocketWouldBlock;  // a non-blocking connect under way
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EADDRINUSE: return 10048;
    case ECONNRESET: return 10054;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    default: return 0;
    }
}

int socket_create(bool udp)
{
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs started with exec.
    return udp ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)
               : socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

void socket_close(int fd)
{
    // Negative values are ignored, so the result of a failed socket_create can be passed in.
    if (fd >= 0) close(fd);
}

int socket_set_nonblocking(int fd, bool on)
{
    // The current flags are read first so that only O_NONBLOCK changes.
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return -1;
    return fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0 ? 0 : -1;
}

int socket_set_nodelay(int fd, bool on) { return set_int_option(fd, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

// Switched on with 0 seconds, closing a TCP connection discards unsent data and resets it.
int socket_set_linger(int fd, bool on, int seconds)
{
    linger l{};
    l.l_onoff = on ? 1 : 0;
    l.l_linger = seconds;
    return setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : -1;
}

int socket_set_timeouts(int fd, int32_t read_ms, int32_t write_ms, bool read_only)
{
    auto tv = [](int32_t ms) {
        timeval t{};
        // Zero or negative leaves a zero timeval, which means no timeout. 1500 ms becomes 1 s and
        // 500000 us.
        if (ms > 0) {
            t.tv_sec = ms / 1000;
            t.tv_usec = (ms % 1000) * 1000;
        }
        return t;
    };
    timeval r = tv(read_ms);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) != 0) return -1;
    // The send timeout keeps its earlier value.
    if (read_only) return 0;
    timeval w = tv(write_ms);
    return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w) == 0 ? 0 : -1;
}

// Affects the bind itself, so set it before socket_bind.
int socket_set_reuseaddr(int fd) { return set_int_option(fd, SOL_SOCKET, SO_REUSEADDR, 1); }
int socket_set_broadcast(int fd) { return set_int_option(fd, SOL_SOCKET, SO_BROADCAST, 1); }

int socket_bind(int fd, uint32_t address, uint16_t port)
{
    const sockaddr_in a = make_address(address, port);
    return bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : -1;
}

int socket_listen(int fd, int backlog) { return listen(fd, backlog) == 0 ? 0 : -1; }

int socket_accept(int fd, char* text, int32_t* port)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    // On Linux the client does not inherit the listener's non-blocking mode, so it is requested
    // here. The text and port are written only on success.
    const int client = accept4(fd, reinterpret_cast<sockaddr*>(&a), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client >= 0) describe(a, text, port);
    return client;
}

// On a non-blocking socket, -1 with kSocketWouldBlock means the connection is still under way.
int socket_connect(int fd, uint32_t address, uint16_t port)
{
    const sockaddr_in a = make_address(address, port);
    return connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : -1;
}

int socket_wait_writable(int fd, int32_t timeout_ms, bool read_too)
{
    pollfd p{fd, static_cast<short>(POLLOUT | (read_too ? POLLIN : 0)), 0};
    // A negative timeout becomes 0, because poll would otherwise wait without limit.
    const int n = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    // A result of 1 also covers errors and hang-ups, so it does not prove that a connection
    // succeeded.
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

// Returns a raw errno value, not the numbering of socket_last_error, and reading it clears it. 0
// means no error; -1 means the query failed.
int socket_pending_error(int fd)
{
    int value = 0;
    socklen_t length = sizeof value;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &length) == 0 ? value : -1;
}

int32_t socket_bytes_available(int fd)
{
    int n = 0;
    // A failed query and an empty queue both give 0.
    return ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? n : 0;
}

int socket_poll_readable(SocketPoll* entries, size_t count)
{
    std::vector<pollfd> fds(count);
    for (size_t k = 0; k < count; ++k) fds[k] = pollfd{entries[k].fd, POLLIN, 0};
    // The zero timeout makes this a snapshot that does not wait.
    const int n = poll(fds.data(), fds.size(), 0);
    // Hang-ups and errors count as readable so that the next receive reports them. If poll fails,
    // every entry is marked unreadable.
    for (size_t k = 0; k < count; ++k)
        entries[k].readable = n > 0 && (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return n;
}

// On a TCP socket, 0 for a non-zero size means the peer has finished sending.
int64_t socket_recv(int fd, void* bytes, size_t size, bool dont_wait)
{
    return recv(fd, bytes, size, dont_wait ? MSG_DONTWAIT : 0);
}

// MSG_NOSIGNAL turns a broken connection into an error return instead of SIGPIPE. Fewer bytes than
// asked may be sent.
int64_t socket_send(int fd, const void* bytes, size_t size) { return send(fd, bytes, size, MSG_NOSIGNAL); }

int64_t socket_recvfrom(int fd, void* bytes, size_t size, char* text, int32_t* port)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    // Does not wait, whatever the socket's mode. A datagram longer than size is cut off and the
    // rest is lost.
    const int64_t n = recvfrom(fd, bytes, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), &length);
    if (n >= 0) describe(a, text, port);
    return n;
}

int64_t socket_sendto(int fd, uint32_t address, uint16_t port, const void* bytes, size_t size)
{
    const sockaddr_in a = make_address(address, port);
    return sendto(fd, bytes, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

// After binding to port 0, this gives the port the system picked.
int32_t socket_local_port(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return -1;
    return ntohs(a.sin_port);
}

bool socket_peer(int fd, char* text, int32_t* port)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return false;
    describe(a, text, port);
    return true;
}

bool socket_parse_dotted(const char* text, uint32_t* address)
{
    in_addr a{};
    // inet_pton wants all four decimal parts, so "10.1" is refused and the output stays untouched.
    if (inet_pton(AF_INET, text, &a) != 1) return false;
    *address = a.s_addr;
    return true;
}

// May block while resolving. Returns 0 or a getaddrinfo code, which socket_last_error does not
// translate.
int socket_lookup(const char* host, uint32_t* address)
{
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host, nullptr, nullptr, &list);
    if (rc != 0) return rc;
    // Stays in place when the host has no IPv4 address among its results.
    int result = EAI_NONAME;
    for (addrinfo* e = list; e != nullptr; e = e->ai_next) {
        if (e->ai_family != AF_INET) continue;
        *address = reinterpret_cast<const sockaddr_in*>(e->ai_addr)->sin_addr.s_addr;
        result = 0;
        break;
    }
    freeaddrinfo(list);
    return result;
}

void socket_format_dotted(uint32_t address, char* text)
{
    in_addr a{};
    a.s_addr = address;
    if (inet_ntop(AF_INET, &a, text, 16) == nullptr) text[0] = '\0';
}

uint32_t random_u32()
{
    uint32_t value = 0;
    // If getrandom fails or comes up short, processor time stands in, so the caller gets a value
    // without any error signal.
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) value = static_cast<uint32_t>(clock());
    return value;
}

}  // namespace platform
