// qxSocket: one network endpoint of the runner (a socket made by game code, a client accepted by a
// server, a server's listening socket, or a WebSocket connection), with the socket layer under it
// (handles, addresses, connects, sends), the packet framing and the engine handshake.
//
// Wire formats (little-endian): NetPacketHeader {0xDEADC0DE, 12, payload length} before every
// framed packet; a debugger block {0xBE11C0DE, 44, whole length, ...}; the handshake blocks
// (greeting "VN:Kadmir-Connect\0", login answer of 16 bytes, acknowledgement of 12, refusal
// "VN:BYE").
//
// Limits that keep a peer from taking the process down: a packet, debugger block, WebSocket frame
// or message announced longer than net::max_packet_size() (16 MiB unless changed) closes the
// connection that announced it; bytes queued for sending are capped at kMaxQueuedBytes.
//
// Ownership: a socket owns its handles, blocks, parsed URL and WebSocket client. Stand-alone
// sockets and a server's clients belong to the socket table (socket_table.h); a listening socket
// belongs to its qxServer. Thread: main thread, under "SocketMutex" taken by the caller.
// Failure: logged on the debug console and reported by results and connection events; nothing
// here raises a script error.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/websocket_client.h"

class qxServer;
class IBuffer;

enum eSocketType : int32_t {
    eSocketType_tcp = 0,
    eSocketType_udp = 1,
    eSocketType_bluetooth = 2,
    eSocketType_ws = 6,
    eSocketType_wss = 7,
};

// A server client's state.
enum ClientState : int32_t {
    ClientState_None = 0,
    ClientState_WaitingLogin = 1,
    ClientState_Connected = 2,
    ClientState_Closed = 3,
    ClientState_WaitingUpgrade = 4,
};

constexpr uint32_t kPacketMagic = 0xDEADC0DE;
constexpr uint32_t kDebuggerMagic = 0xBE11C0DE;
constexpr int32_t kPacketHeaderSize = 12;
extern const uint8_t kHandshakeGreeting[18];  // "VN:Kadmir-Connect" and its NUL
constexpr uint32_t kClientWord1 = 0xCAFEBABE;
constexpr uint32_t kClientWord2 = 0xDEADB00B;
constexpr uint32_t kServerWord1 = 0xDEAFBEAD;
constexpr uint32_t kServerWord2 = 0xF00DBEEB;
constexpr int64_t kMaxQueuedBytes = 64ll << 20;

// Process-wide values of the networking.
extern bool g_network_started;
extern int32_t g_network_connect_timeout;  // milliseconds, 50000 at start
extern bool g_network_async_connect;
extern int32_t g_network_last_result;
extern bool g_network_debug;  // "-networkdebug": the RCV/WRI traffic dumps

namespace net {
// The largest packet, debugger block, WebSocket frame or message a peer may announce (bytes).
int32_t max_packet_size();
void set_max_packet_size(int32_t bytes);
}  // namespace net

// Starts the socket layer once (nothing to start here); always 0.
int32_t Socket_StartWinsock();
// Resolves a host text to an IPv4 address (network order): "localhost" (exact) is 127.0.0.1, a
// dotted-decimal text is taken as it is, anything else goes to the resolver, whose code goes to
// g_network_last_result. False when it cannot be resolved.
bool Socket_ResolveAddress(const char* host, uint32_t* address);
// The dotted-decimal text of a resolved host into `text` (16 bytes); false when unresolvable.
bool Socket_ResolveToText(const char* host, char* text);
// Logs the text of the last socket error (codes outside the table log nothing).
void Socket_LogError();

// Bytes kept between reads: an incomplete packet or frame.
struct PendingBytes {
    std::vector<uint8_t> block;
    int32_t count = 0;

    // Joins the kept bytes with [begin, end): afterwards begin/end cover the joined bytes (the
    // kept block) and nothing is held; with nothing held they are left alone.
    void Prepend(const uint8_t** begin, const uint8_t** end);
    // Keeps [bytes, bytes + count) for the next read.
    void Keep(const uint8_t* bytes, int32_t count);
    void Clear();
};

// What UnpackVNF and UnpackWebSocketFrame give.
enum class Unpacked { None, Packet, TooLarge };

class qxSocket {
public:
    explicit qxSocket(int32_t kind);
    // Over an accepted handle, with a 4096-byte receive buffer when `with_buffer`.
    qxSocket(int handle, int32_t kind, bool with_buffer);
    ~qxSocket();
    qxSocket(const qxSocket&) = delete;
    qxSocket& operator=(const qxSocket&) = delete;

    // ---- socket layer ----
    int32_t CreateHandle();
    int32_t OpenServerSocket();
    // Binds to `port` on every local address, or on `address` (IPv4, network order) when nonzero.
    int32_t Bind(uint16_t port, uint32_t address = 0);
    int32_t Listen(int32_t backlog);
    // The new handle (its peer in *text / *port), or -1.
    int Accept(char* text, int32_t* port);
    int32_t Connect(const char* host, int32_t port);
    int32_t PollConnect();
    int32_t BytesAvailable();
    int32_t Recv(uint8_t* bytes, int32_t size);
    // A datagram; sender text (16 bytes) and port out. -1 when none waits.
    int32_t RecvFrom(uint8_t* bytes, int32_t size, char* text, int32_t* port);
    // Sends all bytes or queues what the handle does not take now (flushed by FlushOutgoing):
    // the count, or -1 on a send error or a full queue.
    int32_t Send(const uint8_t* bytes, int32_t count);
    // Writes queued bytes; false when the connection failed.
    bool FlushOutgoing();
    bool HasQueuedBytes() const { return outgoing_.size() > outgoing_sent_; }
    int32_t SendTo(const char* host, int32_t port, const uint8_t* bytes, int32_t count);
    int32_t SendBroadcast(int32_t port, const uint8_t* bytes, int32_t count);
    int32_t SetTimeouts(int32_t read_ms, int32_t write_ms);
    int32_t SetAbortiveClose();
    int32_t ReadPeerAddress();
    void Close();

    // ---- socket object ----
    void AllocRecvBuffer(int32_t size);
    int32_t ConnectWrap(const char* host, int32_t port, bool handshake);
    void UpdateConnection();
    bool ProcessStream(qxServer* server);
    void ProcessUDP();
    void DeliverPacket(int32_t size, const uint8_t* bytes, int32_t message_type);
    int32_t SendPacket(const uint8_t* bytes, int32_t size);
    int32_t SendUDP(const char* host, int32_t port, const uint8_t* bytes, int32_t size, bool framed);
    int32_t SendWebSocket(const uint8_t* bytes, int32_t size, bool framed, bool text);
    void StartWebSocketClient();
    // True while a connection, WebSocket connection or handshake is under way.
    bool Busy() const { return connecting || ws_connecting || handshaking; }

    // ---- framing and handshake ----
    Unpacked UnpackVNF(const uint8_t** begin, const uint8_t** end, const uint8_t** packet, int32_t* length);
    int32_t ProcessVNFHandshakeData2();
    int32_t ReadHandshakeBlock(uint8_t* buffer, int32_t n);

    // ---- server-side WebSocket frames ----
    Unpacked UnpackWebSocketFrame(const uint8_t** begin, const uint8_t** end, const uint8_t** message,
                                  int32_t* length, bool* text);
    // Sends a close frame with the status code (1009: too large) to a WebSocket peer.
    void SendWebSocketClose(uint16_t code);

    // ---- fields ----
    int handle = -1;
    int broadcast_handle = -1;
    char address[64] = {};
    int32_t port = 0;
    int32_t other_port = 0;
    int32_t read_timeout = 120;
    int32_t write_timeout = 120;
    bool debugger = false;

    int32_t kind = 0;
    int32_t id = -1;
    int32_t state = ClientState_None;
    bool connecting = false;
    bool ws_connecting = false;
    bool handshake_wanted = false;
    bool handshaking = false;
    bool reliable = false;
    // Framed connections hold a trailing header prefix for the next read (connections made with
    // the handshake and clients of a non-raw server); raw ones deliver every byte as it comes.
    bool framed = false;
    // A server's client that must go once its server has finished with it: 1 dropped without an
    // event, 2 gone (the disconnect event when it was connected or waiting for the upgrade). The
    // state it had before is kept for that decision.
    int32_t close_action = 0;
    int32_t state_before_close = 0;
    int32_t handshake_step = 0;
    int64_t step_start = 0;
    int64_t connection_start = 0;

    std::vector<uint8_t> receive;   // receive buffer (its size is the capacity)
    std::vector<uint8_t> scratch;   // framed sends and server-side frames
    PendingBytes kept_packet;
    PendingBytes kept_frame;
    std::vector<uint8_t> assembly;  // fragments of a WebSocket message
    int32_t assembly_fill = 0;
    bool message_text = false;
    // The upgrade request gathered so far (a server's WebSocket client before the upgrade).
    std::vector<uint8_t> upgrade_request;
    WebSocketURL url;
    bool has_url = false;
    std::unique_ptr<WebSocketClient> ws_client;
    qxServer* server = nullptr;
    IBuffer* debugger_buffer = nullptr;

private:
    void init(int32_t kind);
    int32_t send_now(const uint8_t* bytes, int32_t count);
    int32_t handshake_wait(bool failed, int32_t step);

    std::vector<uint8_t> outgoing_;
    size_t outgoing_sent_ = 0;
};
