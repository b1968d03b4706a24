// IPv4 sockets over POSIX: the calls the runner's networking makes, each a thin wrapper over one
// system call. Handles are file descriptors (-1: none); every handle is made close-on-exec;
// accepted handles are non-blocking; every send passes MSG_NOSIGNAL, so a send to a reset peer
// fails with an error instead of ending the process.
//
// Errors: a failing call returns -1 (or false) and leaves the cause for last_error(), which gives
// it as the runner's socket error numbers (10004 interrupted ... 10061 refused; 0 for causes
// without a number). A connection still in progress and a read or write that would block are
// both kWouldBlock (10035).
//
// Thread: any thread; last_error() reads the calling thread's errno. Nothing is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int32_t kSocketWouldBlock = 10035;

// The runner's error number of the calling thread's last failed socket call.
int32_t socket_last_error();

// A new IPv4 stream (udp false) or datagram handle, close-on-exec; -1 on failure.
int socket_create(bool udp);
void socket_close(int fd);

// Options. Each returns 0 or -1.
int socket_set_nonblocking(int fd, bool on);
int socket_set_nodelay(int fd, bool on);
int socket_set_linger(int fd, bool on, int seconds);
int socket_set_timeouts(int fd, int32_t read_ms, int32_t write_ms, bool read_only);
int socket_set_reuseaddr(int fd);
int socket_set_broadcast(int fd);

// Binds to `port` on every local address (address 0) or on the given IPv4 address (network
// order); 0 or -1.
int socket_bind(int fd, uint32_t address, uint16_t port);
int socket_listen(int fd, int backlog);
// Accepts one connection, non-blocking and close-on-exec; -1 on failure (kWouldBlock when none
// waits). The peer's dotted-decimal text goes to `text` (at least 16 bytes) and its port to *port.
int socket_accept(int fd, char* text, int32_t* port);
// Starts a connection to an IPv4 address (network order); 0 connected, -1 failed (kWouldBlock:
// in progress on a non-blocking handle).
int socket_connect(int fd, uint32_t address, uint16_t port);

// Waits up to `timeout_ms` (0: not at all) for the handle to become writable (and readable when
// `read_too`); 1 ready, 0 timed out, -1 failed.
int socket_wait_writable(int fd, int32_t timeout_ms, bool read_too);
// The handle's pending error (SO_ERROR), -1 when it cannot be read.
int socket_pending_error(int fd);
// Bytes waiting to be read (FIONREAD); 0 when the call fails.
int32_t socket_bytes_available(int fd);

// One entry of socket_poll_readable: the handle in, the mark out.
struct SocketPoll {
    int fd = -1;
    bool readable = false;  // readable, hung up or in error: a read will not block
};
// Marks the readable handles without waiting; the number marked, or -1.
int socket_poll_readable(SocketPoll* entries, size_t count);

// recv/send on a connected handle: the byte count or -1. `dont_wait` makes this one call
// non-blocking. A zero-byte read means the peer has closed.
int64_t socket_recv(int fd, void* bytes, size_t size, bool dont_wait);
int64_t socket_send(int fd, const void* bytes, size_t size);
// A datagram with its sender's dotted-decimal text (at least 16 bytes) and port; never waits.
int64_t socket_recvfrom(int fd, void* bytes, size_t size, char* text, int32_t* port);
int64_t socket_sendto(int fd, uint32_t address, uint16_t port, const void* bytes, size_t size);

// The port a handle is bound to, or -1.
int32_t socket_local_port(int fd);
// The peer of a connected handle: its dotted-decimal text (at least 16 bytes) and port; false
// when there is none.
bool socket_peer(int fd, char* text, int32_t* port);

// A dotted-decimal text as an address (network order); false when it is not one.
bool socket_parse_dotted(const char* text, uint32_t* address);
// The first IPv4 address of a host name; 0 and the address, or the lookup's error code.
int socket_lookup(const char* host, uint32_t* address);
// The dotted-decimal text of an address (network order) into `text` (at least 16 bytes).
void socket_format_dotted(uint32_t address, char* text);

// 32 unpredictable bits from the system's random source.
uint32_t random_u32();

}  // namespace platform
