// The socket layer of qxSocket: the operations that act directly on system handles, address
// resolution and the error texts.
#include <cstdio>
#include <cstring>

#include "net/net_log.h"
#include "net/qx_socket.h"
#include "platform/socket.h"
#include "runtime/clock.h"

bool g_network_started = false;
int32_t g_network_connect_timeout = 50000;
bool g_network_async_connect = false;
int32_t g_network_last_result = 0;
bool g_network_debug = false;

const uint8_t kHandshakeGreeting[18] = {'V', 'N', ':', 'K', 'a', 'd', 'm', 'i', 'r',
                                        '-', 'C', 'o', 'n', 'n', 'e', 'c', 't', 0};

namespace net {
namespace {
int32_t g_max_packet_size = 16 << 20;
}
int32_t max_packet_size() { return g_max_packet_size; }
void set_max_packet_size(int32_t bytes) { g_max_packet_size = bytes; }
}  // namespace net

namespace {

struct ErrorText {
    int32_t code;
    const char* text;
};
// Winsock error numbers with their log lines. The texts carry their own newline, and a code not
// listed here logs nothing.
const ErrorText kErrorTexts[] = {
    {10004, "Error (WSAEINTR): interrupted system call\n"},
    {10009, "Error (WSAEBADF): bad file number\n"},
    {10013, "Error (WSAEACCES): permission denied\n"},
    {10014, "Error (WSAEFAULT): bad address\n"},
    {10022, "Error (WSAEINVAL): invalid argument\n"},
    {10024, "Error (WSAEMFILE): too many open files\n"},
    {10035, "Error (WSAEWOULDBLOCK): operation would block\n"},
    {10036, "Error (WSAEINPROGRESS): operation now in progress\n"},
    {10037, "Error (WSAEALREADY): operation already in progress\n"},
    {10038, "Error (WSAENOTSOCK): socket operation on non-socket\n"},
    {10039, "Error (WSAEDESTADDRREQ): destination address required\n"},
    {10040, "Error (WSAEMSGSIZE): message too long\n"},
    {10041, "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"},
    {10042, "Error (WSAENOPROTOOPT): bad protocol option\n"},
    {10043, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
    {10045, "Error (WSAEOPNOTSUPP): operation not supported on socket\n"},
    {10060, "Error (WSAETIMEDOUT): Connection timed out.\n"},
    {10061, "Error (WSAECONNREFUSED): Connection refused.\n"},
    {10108, "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"},
};

constexpr uint32_t kBroadcastAddress = 0xFFFFFFFFu;
constexpr int32_t kSocketAlreadyConnected = 10056;

}  // namespace

int32_t Socket_StartWinsock() { return 0; }

// Replaces "localhost" by its loopback address, then tries to parse dotted text, and leaves other
// names to a lookup. Only that last step touches g_network_last_result, so after a dotted address
// it still holds the previous outcome.
bool Socket_ResolveAddress(const char* host, uint32_t* address)
{
    if (host == nullptr) return false;
    if (std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
    if (platform::socket_parse_dotted(host, address)) return true;
    g_network_last_result = platform::socket_lookup(host, address);
    return g_network_last_result == 0;
}

bool Socket_ResolveToText(const char* host, char* text)
{
    uint32_t address = 0;
    if (!Socket_ResolveAddress(host, &address)) return false;
    platform::socket_format_dotted(address, text);
    return true;
}

void Socket_LogError()
{
    const int32_t code = platform::socket_last_error();
    for (const ErrorText& e : kErrorTexts)
        if (e.code == code) net::log("%s", e.text);
}

int32_t qxSocket::CreateHandle()
{
    if (handle < 0) handle = platform::socket_create(kind == eSocketType_udp);
    return handle >= 0 ? 0 : -1;
}

// Readies a handle for listening or for datagrams. A stream option that cannot be set ends it with
// -1 and leaves the handle open for Close, while failing to go non-blocking is just logged.
int32_t qxSocket::OpenServerSocket()
{
    bool stream = false;
    if (kind == eSocketType_tcp || kind == eSocketType_ws || kind == eSocketType_wss) stream = true;
    else if (kind != eSocketType_udp) return -1;
    if (handle < 0) {
        handle = platform::socket_create(!stream);
        if (handle < 0) {
            net::log("Error: Can't create socket\n");
            return -1;
        }
    }
    if (stream) {
        if (platform::socket_set_nodelay(handle, true) != 0) {
            net::log("Error (0x%8x): Could not set socket option\n", platform::socket_last_error());
            return -1;
        }
        // Linger time 0 is switched on just for debugger sockets: closing then resets the
        // connection instead of finishing it in the background.
        if (platform::socket_set_linger(handle, debugger, 0) != 0) {
            net::log("Error (0x%08x): Could not set socket option\n", platform::socket_last_error());
            return -1;
        }
    }
    if (platform::socket_set_nonblocking(handle, true) != 0) net::log("Error: Can't put socket into ASYNC mode\n");
    // Applies the stored timeouts, which SetTimeouts may have been given before there was a handle
    // to set them on.
    return SetTimeouts(read_timeout, write_timeout);
}

int32_t qxSocket::Bind(uint16_t bindPort, uint32_t address)
{
    if (platform::socket_bind(handle, address, bindPort) == 0) return 0;
    net::log("Error (0x%8x): Can't bind port\n", platform::socket_last_error());
    net::log("Setting SO_REUSEADDR and retrying...");
    // SO_REUSEADDR has to be set before the bind it is to affect. Its own result is not checked,
    // as the second bind shows whether it helped.
    platform::socket_set_reuseaddr(handle);
    if (platform::socket_bind(handle, address, bindPort) == 0) return 0;
    net::log("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", platform::socket_last_error());
    return -1;
}

int32_t qxSocket::Listen(int32_t backlog)
{
    const int32_t rc = platform::socket_listen(handle, backlog);
    if (rc != 0) net::log("Error: Can't listen to socket\n");
    return rc;
}

int qxSocket::Accept(char* text, int32_t* peerPort)
{
    const int client = platform::socket_accept(handle, text, peerPort);
    if (client < 0) Socket_LogError();
    return client;
}

// Returns 0 when connected or, in asynchronous mode, when the attempt is merely under way.
// Failures after a handle exists go through Close, which keeps address and port, so a result event
// can still name the target.
int32_t qxSocket::Connect(const char* host, int32_t targetPort)
{
    uint32_t target = 0;
    if (!Socket_ResolveAddress(host, &target)) return -1;
    platform::socket_format_dotted(target, address);
    port = targetPort;
    if (handle < 0) handle = platform::socket_create(false);
    if (handle < 0) return -1;
    platform::socket_set_nodelay(handle, true);
    if (platform::socket_set_linger(handle, true, 0) != 0)
        net::log("Error (0x%08x): Could not set socket option\n", platform::socket_last_error());
    // Non-blocking lets the connect call return at once, so that the wait further down can be
    // limited by g_network_connect_timeout.
    if (platform::socket_set_nonblocking(handle, true) != 0) net::log("ioctlsocket failed with error: %ld\n", -1L);
    // A stream handle that is still connected (its peer may have closed) cannot connect again:
    // "already connected" fails like any other connect error. The system does not always say so
    // itself (after a connection completed without waiting, a second connect reports success).
    char peer[16];
    int32_t peerPort = 0;
    if (kind != eSocketType_udp && platform::socket_peer(handle, peer, &peerPort)) {
        g_network_last_result = -1;
        net::log("Error (0x%8x): Could not set socket option\n", kSocketAlreadyConnected);
        Close();
        return -1;
    }
    const int rc = platform::socket_connect(handle, target, static_cast<uint16_t>(targetPort));
    g_network_last_result = rc;
    if (rc < 0) {
        // Read before logging or closing can change it. Would-block is the normal answer of a
        // non-blocking connect still in progress, so it is counted as 0 and not as a failure.
        const int32_t error = platform::socket_last_error();
        if (error != platform::kSocketWouldBlock) {
            net::log("Error (0x%8x): Could not set socket option\n", error);
            Close();
            return -1;
        }
        g_network_last_result = 0;
    }
    if (g_network_async_connect) {
        // The handle stays non-blocking on this path, and PollConnect tells later how the attempt
        // ended.
        connecting = true;
        connection_start = Clock_GetMicroseconds();
        return 0;
    }
    if (platform::socket_wait_writable(handle, g_network_connect_timeout, true) == 1) {
        // A finished wait does not prove success, since a refused connection also ends it; the
        // pending error tells the two apart.
        if (platform::socket_pending_error(handle) == 0) {
            platform::socket_set_nonblocking(handle, false);
            return 0;
        }
        net::log("Socket error connecting\n");
    } else {
        net::log("Socket timeout connecting\n");
    }
    Close();
    g_network_last_result = -1;
    return -1;
}

// Returns 1 when connected, 0 while still waiting and -1 on failure or without a handle. The zero
// timeout makes it a check that does not wait.
int32_t qxSocket::PollConnect()
{
    if (handle < 0) return -1;
    if (platform::socket_wait_writable(handle, 0, false) != 1) return 0;
    return platform::socket_pending_error(handle) == 0 ? 1 : -1;
}

int32_t qxSocket::BytesAvailable() { return handle >= 0 ? platform::socket_bytes_available(handle) : 0; }

int32_t qxSocket::Recv(uint8_t* bytes, int32_t size)
{
    return static_cast<int32_t>(platform::socket_recv(handle, bytes, static_cast<size_t>(size), true));
}

int32_t qxSocket::RecvFrom(uint8_t* bytes, int32_t size, char* text, int32_t* senderPort)
{
    return static_cast<int32_t>(platform::socket_recvfrom(handle, bytes, static_cast<size_t>(size), text, senderPort));
}

// Returns how much the handle took, which can be less than count: if it takes 600 of 1000 bytes
// and would then block, the result is 600. Any other error gives -1, even after earlier bytes were
// taken.
int32_t qxSocket::send_now(const uint8_t* bytes, int32_t count)
{
    int32_t done = 0;
    while (done < count) {
        const int64_t n = platform::socket_send(handle, bytes + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (platform::socket_last_error() == platform::kSocketWouldBlock) break;
            return -1;
        }
        done += static_cast<int32_t>(n);
    }
    return done;
}

// For streams the result counts bytes accepted, whether sent now or queued, so a full count does
// not mean that all have left.
int32_t qxSocket::Send(const uint8_t* bytes, int32_t count)
{
    if (handle < 0 || count < 0) return -1;
    if (count == 0) return 0;
    // Datagrams bypass the queue, because the rest of a datagram cannot be sent later as part of
    // the same one.
    if (kind == eSocketType_udp) return static_cast<int32_t>(platform::socket_send(handle, bytes, size_t(count)));
    // Older bytes go first to keep the stream in order. A flush can succeed and still leave some
    // waiting, so the queue is tested again before sending directly.
    if (HasQueuedBytes() && !FlushOutgoing()) return -1;
    int32_t done = 0;
    if (!HasQueuedBytes()) {
        done = send_now(bytes, count);
        if (done < 0) {
            Socket_LogError();
            return -1;
        }
        if (done == count) return count;
    }
    // The handle took only part: the rest waits for the next flush, in order.
    const int64_t queued = static_cast<int64_t>(outgoing_.size() - outgoing_sent_);
    // The limit applies to unsent bytes: 1000 in outgoing_ with outgoing_sent_ at 300 count as
    // 700. If the handle took 600 of 1000 new bytes and the other 400 do not fit, none of the 400
    // is queued and the result is 600.
    if (queued + (count - done) > kMaxQueuedBytes) {
        net::log("Socket(%d): send queue full, dropping %d bytes\n", id, count - done);
        return done > 0 ? done : -1;
    }
    if (outgoing_sent_ > 0 && outgoing_sent_ == outgoing_.size()) {
        outgoing_.clear();
        outgoing_sent_ = 0;
    }
    outgoing_.insert(outgoing_.end(), bytes + done, bytes + count);
    return count;
}

// True means no error, not an empty queue. False means that bytes wait without a handle or that
// sending failed, which also discards the queue; Network_Process then closes the socket.
bool qxSocket::FlushOutgoing()
{
    if (!HasQueuedBytes()) return true;
    if (handle < 0) return false;
    const int32_t left = static_cast<int32_t>(outgoing_.size() - outgoing_sent_);
    const int32_t n = send_now(outgoing_.data() + outgoing_sent_, left);
    if (n < 0) {
        outgoing_.clear();
        outgoing_sent_ = 0;
        return false;
    }
    outgoing_sent_ += static_cast<size_t>(n);
    if (outgoing_sent_ == outgoing_.size()) {
        outgoing_.clear();
        outgoing_sent_ = 0;
    }
    return true;
}

// Gives 0 when the whole datagram was taken, -1 for a host that cannot be resolved, -2 for a send
// error and -3 when fewer bytes went out than asked.
int32_t qxSocket::SendTo(const char* host, int32_t targetPort, const uint8_t* bytes, int32_t count)
{
    uint32_t target = 0;
    if (!Socket_ResolveAddress(host, &target)) return -1;
    const int64_t n = platform::socket_sendto(handle, target, static_cast<uint16_t>(targetPort), bytes, size_t(count));
    if (n < 0) {
        Socket_LogError();
        return -2;
    }
    return n < count ? -3 : 0;
}

int32_t qxSocket::SendBroadcast(int32_t targetPort, const uint8_t* bytes, int32_t count)
{
    // Broadcasts use a datagram handle of their own, because handle may be a stream and the system
    // demands the broadcast option. It is made on first use and kept; Close does not touch it.
    if (broadcast_handle < 0) {
        broadcast_handle = platform::socket_create(true);
        if (broadcast_handle < 0) return -1;
        platform::socket_set_broadcast(broadcast_handle);
    }
    const int64_t n =
        platform::socket_sendto(broadcast_handle, kBroadcastAddress, static_cast<uint16_t>(targetPort), bytes, size_t(count));
    if (n < 0) {
        Socket_LogError();
        return -2;
    }
    return n < count ? -3 : 0;
}

int32_t qxSocket::SetTimeouts(int32_t read_ms, int32_t write_ms)
{
    // Stored before the handle is checked, so the values survive a -1 for a missing handle and
    // OpenServerSocket can apply them.
    read_timeout = read_ms;
    write_timeout = write_ms;
    if (handle < 0) return -1;
    if (platform::socket_set_timeouts(handle, read_ms, write_ms, true) != 0) return -1;
    return platform::socket_set_timeouts(handle, read_ms, write_ms, false);
}

int32_t qxSocket::SetAbortiveClose()
{
    if (platform::socket_set_linger(handle, true, 0) == 0) return 0;
    net::log("Error (0x%08x): Could not set socket option\n", platform::socket_last_error());
    return -1;
}

// When the system gives no peer, address and other_port keep their earlier values and the old port
// is returned.
int32_t qxSocket::ReadPeerAddress()
{
    char text[16] = {};
    int32_t peerPort = 0;
    if (platform::socket_peer(handle, text, &peerPort)) {
        std::snprintf(address, sizeof address, "%s", text);
        other_port = peerPort;
    }
    return other_port;
}

void qxSocket::Close()
{
    if (handle >= 0) platform::socket_close(handle);
    // With -1 a second Close skips the system call, and CreateHandle or Connect can make a new
    // handle.
    handle = -1;
    outgoing_.clear();
    outgoing_sent_ = 0;
    // Part of a packet held from this connection is not the start of the next one's stream.
    kept_packet.Clear();
}
