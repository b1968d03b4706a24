// The socket object: connecting (with or without waiting, with or without the handshake), reading
// and delivering packets, and the framed and raw sends.
#include "net/qx_socket.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "net/net_log.h"
#include "net/qx_server.h"
#include "net/reliable_udp.h"
#include "net/socket_table.h"
#include "net/websocket_frame.h"
#include "net/wire.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "runtime/clock.h"

namespace {



// Elapsed microseconds are cut to whole milliseconds and must exceed the limit: with a limit of
// 50000, a wait of 50000 ms still goes on and one of 50001 ms has timed out.
bool timed_out(int64_t start)
{
    return (Clock_GetMicroseconds() - start) / 1000 > g_network_connect_timeout;
}

}  // namespace

// Shared by both constructors. It also clears the process-wide last result, so making a socket
// wipes the code an earlier operation left there.
void qxSocket::init(int32_t socketKind)
{
    kind = socketKind;
    read_timeout = write_timeout = 120;
    std::memset(address, 0, sizeof address);
    port = other_port = 0;
    g_network_last_result = 0;
}

qxSocket::qxSocket(int32_t socketKind) { init(socketKind); }

// Without a buffer, ProcessStream reads nothing from the handle: it returns early while `receive`
// is empty.
qxSocket::qxSocket(int systemHandle, int32_t socketKind, bool with_buffer)
{
    init(socketKind);
    handle = systemHandle;
    if (with_buffer) AllocRecvBuffer(4096);
}

qxSocket::~qxSocket()
{
    ws_client.reset();
    Close();
    if (broadcast_handle >= 0) platform::socket_close(broadcast_handle);
    delete debugger_buffer;
}

// The size must not be negative, since the cast would turn it into a huge length. Bytes already in
// the buffer are lost.
void qxSocket::AllocRecvBuffer(int32_t size) { receive.assign(static_cast<size_t>(size), 0); }

// Needs `id` and `url` set beforehand. An earlier client is replaced, and `ws_connecting` is what
// makes UpdateConnection poll the new one.
void qxSocket::StartWebSocketClient()
{
    ws_client.reset(WebSocketClient_Create(id, url));
    ws_connecting = true;
}

// With asynchronous connects, 0 means only that the attempt has begun; UpdateConnection carries it
// on and posts the outcome. Otherwise the call blocks until the connection and the wanted
// handshake are done, serving the servers meanwhile, so a server in this same process can answer.
// Failures are negative.
int32_t qxSocket::ConnectWrap(const char* host, int32_t targetPort, bool handshake)
{
    // A server's client belongs to its server, which reads it and frees it when its peer goes,
    // also while a connection below waits and serves the servers: it never connects itself.
    if (server != nullptr) {
        net::log("Socket(%d): a server's client cannot connect\n", id);
        return -1;
    }
    const bool websocket = kind == eSocketType_ws || kind == eSocketType_wss;
    if (websocket) {
        WebSocketURL parsed;
        if (!parsed.parse(host, kind == eSocketType_wss ? 1 : 0)) {
            net::log("Unable to parse WebSocket URL '%s'\n", host);
            return -1;
        }
        // Copied only after a successful parse, so a bad address leaves the former `url` as it
        // was.
        url = parsed;
        has_url = true;
        if (kind == eSocketType_wss && url.scheme == 0) {
            net::log("Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n", host);
            url.scheme = 1;
            // Port 80 moves along with the scheme, while another port such as 8080 is kept.
            if (url.port == 80) url.port = 443;
        }
        // Comes last, so that a port given by the caller wins over both the one in the URL and the
        // 443 set above; 0 keeps the URL's.
        if (targetPort != 0) url.port = static_cast<uint16_t>(targetPort);
    }
    handshake_wanted = handshake;
    framed = handshake;
    // Must be set before connecting starts: the waiting loop below and UpdateConnection both
    // measure their time-out from it.
    connection_start = Clock_GetMicroseconds();
    if (websocket) {
        StartWebSocketClient();
    } else {
        const int32_t rc = Connect(host, targetPort);
        if (rc != 0) {
            net::log("Socket ConnectWrap failed error:%d\n", rc);
            // A positive code becomes -1, so callers can test for failure by sign.
            return rc > 0 ? -1 : rc;
        }
    }
    if (g_network_async_connect) {
        net::log("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n", handshake ? 1 : 0, id);
        return 0;
    }
    if (websocket) {
        net::log("Socket(%d): Waiting for synchronous connection to %s to complete...\n", id, url.host.c_str());
        int32_t outcome = 0;
        // An outcome of 0 means still connecting, 1 connected. Running out of time leaves it at 0,
        // which the test for 1 below treats as a failure too. The client pointer is tested on each
        // pass because serving the servers runs other code in between.
        while (ws_client != nullptr && outcome == 0 && !timed_out(connection_start)) {
            outcome = ws_client->WaitForConnection(50);
            Network_ProcessServers();
        }
        ws_connecting = false;
        if (outcome != 1) {
            ws_client.reset();
            return -1;
        }
    }
    if (handshake) {
        handshake_step = 0;
        int32_t result = 1;
        // Ends by itself: each handshake step has its own time-out and then gives 0. The short
        // sleep keeps the wait from using a whole processor core.
        while (result == 1) {
            result = ProcessVNFHandshakeData2();
            if (result == 1) {
                Network_ProcessServers();
                platform::sleep_microseconds(200);
            }
        }
        if (result == 0) {
            ws_client.reset();
            ws_connecting = false;
            Close();
            return -1;
        }
    }
    net::log("Socket(%d): Synchronous connection completed\n", handle);
    return 0;
}

// Moves an asynchronous connection through up to three phases: `connecting`, `ws_connecting`,
// `handshaking`. The flags say which one is active, and a finished phase sets the flag of the
// next. As the blocks stand in that order, one call can pass through several. The result event is
// posted once, at the failure or at the end of the last phase wanted.
void qxSocket::UpdateConnection()
{
    if (connecting) {
        const int32_t polled = PollConnect();
        // 0 means the connect is still pending, a negative value that it failed, and a positive
        // one that it is made.
        if (polled == 0) {
            if (!timed_out(connection_start)) return;
            net::log("Socket(%d): Socket connection timed out (start=%" PRId64 ", now=%" PRId64 ")\n", id,
                     connection_start, Clock_GetMicroseconds());
            connecting = false;
            Close();
            Network_PostConnectResultEvent(this, false);
            return;
        }
        connecting = false;
        if (polled < 0) {
            Close();
            Network_PostConnectResultEvent(this, false);
            return;
        }
        if (kind == eSocketType_ws || kind == eSocketType_wss) {
            StartWebSocketClient();
        } else if (handshake_wanted) {
            // Step 0 makes the handshake start its own clock, so time spent connecting does not
            // count against it.
            handshake_step = 0;
            handshaking = true;
        } else {
            Network_PostConnectResultEvent(this, true);
        }
    }
    if (ws_connecting) {
        // A client that is not there counts as failed (2), so the phase ends with an event instead
        // of waiting for ever.
        const int32_t polled = ws_client != nullptr ? ws_client->PollConnection() : 2;
        if (polled == 0 && timed_out(connection_start)) {
            net::log("Socket(%d): WebSocket connection timed out (start=%" PRId64 ", now=%" PRId64 ")\n", id,
                     connection_start, Clock_GetMicroseconds());
            ws_client.reset();
            ws_connecting = false;
            Network_PostConnectResultEvent(this, false);
        } else if (polled == 1) {
            ws_connecting = false;
            if (handshake_wanted) {
                handshake_step = 0;
                handshaking = true;
            } else {
                Network_PostConnectResultEvent(this, true);
            }
        } else if (polled == 2) {
            ws_client.reset();
            ws_connecting = false;
            Network_PostConnectResultEvent(this, false);
        }
    }
    // Also runs in the call that has just set the flag; that first pass only starts the step's
    // clock and leaves the handshake in progress.
    if (handshaking) {
        const int32_t result = ProcessVNFHandshakeData2();
        if (result == 0) {
            ws_client.reset();
            ws_connecting = false;
            Close();
            handshaking = false;
            Network_PostConnectResultEvent(this, false);
        } else if (result == 2) {
            Network_PostConnectResultEvent(this, true);
            handshaking = false;
        }
    }
}

// Takes one of three routes: messages of an outgoing WebSocket client, WebSocket frames read by a
// server, or a plain byte stream. Packets go to `owner` when a server is reading, else to
// DeliverPacket. The message type is 2 for text, 1 for binary and -1 where there is no such
// distinction. True means that something was read, even if no packet was complete.
bool qxSocket::ProcessStream(qxServer* owner)
{
    if ((kind == eSocketType_ws || kind == eSocketType_wss) && server == nullptr) {
        bool any = false;
        const uint8_t* message = nullptr;
        int32_t size = 0;
        bool text = false;
        while (ws_client != nullptr && ws_client->Receive(&message, &size, &text)) {
            any = true;
            const uint8_t* begin = message;
            const uint8_t* end = message + size;
            const uint8_t* packet = nullptr;
            int32_t length = 0;
            // A message is whole: nothing of it is kept for the next one.
            const bool wasFramed = framed;
            // With `framed` off, UnpackVNF holds back no trailing header prefix, so a short
            // message comes out now instead of waiting for bytes that belong to another message.
            framed = false;
            const Unpacked u = UnpackVNF(&begin, &end, &packet, &length);
            framed = wasFramed;
            kept_packet.Clear();
            if (u != Unpacked::Packet) {
                net::log("Got a WebSocket message, but UnpackVNF() didn't like it, dropping!\n");
                continue;
            }
            if (owner != nullptr) owner->ProcessData(this, packet, length, text ? 2 : 1);
            else DeliverPacket(length, packet, text ? 2 : 1);
        }
        return any;
    }
    const int32_t first = BytesAvailable();
    if (first <= 0 || receive.empty()) return false;
    size_t filled = 0;
    for (;;) {
        const int32_t waiting = BytesAvailable();
        if (waiting <= 0) break;
        const size_t room = receive.size() - filled;
        // Grows by what is lacking plus 16384 spare bytes. With a 4096-byte buffer and 5000 bytes
        // waiting, the new size is 4096 + 904 + 16384 = 21384.
        if (size_t(waiting) > room) receive.resize(receive.size() + (size_t(waiting) - room) + 16384);
        const size_t want = std::min(size_t(first), receive.size() - filled);
        const int32_t n = Recv(receive.data() + filled, static_cast<int32_t>(want));
        if (n <= 0) break;
        filled += size_t(n);
        // A read that yields the full amount seen at the start ends the loop; bytes that came in
        // meanwhile wait for the next call. After a shorter read the loop goes on until nothing
        // waits.
        if (n == first) break;
    }
    if (filled == 0) return false;
    const uint8_t* begin = receive.data();
    const uint8_t* end = begin + filled;
    const uint8_t* packet = nullptr;
    int32_t length = 0;
    if (owner != nullptr && kind == eSocketType_ws) {
        const uint8_t* message = nullptr;
        bool text = false;
        for (;;) {
            const Unpacked f = UnpackWebSocketFrame(&begin, &end, &message, &length, &text);
            if (f == Unpacked::TooLarge) {
                // The close frame has to go out before Disconnect, which ends this client; nothing
                // of the socket is used afterwards.
                SendWebSocketClose(1009);
                owner->Disconnect(this);
                return true;
            }
            if (f != Unpacked::Packet) break;
            if (state == ClientState_WaitingUpgrade) {
                // Before the upgrade there are no packets to unpack, so the bytes go to the server
                // as they are, past UnpackVNF.
                owner->ProcessData(this, message, length, -1);
                if (state == ClientState_Closed) return true;  // dropped
                continue;
            }
            const uint8_t* mb = message;
            const uint8_t* me = message + length;
            // A message is whole: a packet never continues into the next message.
            const bool wasFramed = framed;
            framed = false;
            // One message may hold several packets. The loop leaves by `break` even for a closed
            // client, so that `framed` is restored before the function returns.
            for (;;) {
                const Unpacked u = UnpackVNF(&mb, &me, &packet, &length);
                if (u != Unpacked::Packet) break;
                owner->ProcessData(this, packet, length, text ? 2 : 1);
                if (state == ClientState_Closed) break;
            }
            framed = wasFramed;
            kept_packet.Clear();
            if (state == ClientState_Closed) return true;
        }
        return true;
    }
    // One read may carry several packets; they are handled in order until UnpackVNF has no
    // complete one left.
    for (;;) {
        const Unpacked u = UnpackVNF(&begin, &end, &packet, &length);
        if (u == Unpacked::TooLarge) {
            net::log("Socket(%d): packet larger than %d bytes announced, closing the connection\n", id,
                     net::max_packet_size());
            if (owner != nullptr) {
                owner->Disconnect(this);
            } else {
                Close();
            }
            return true;
        }
        if (u != Unpacked::Packet) break;
        if (owner != nullptr) {
            owner->ProcessData(this, packet, length, -1);
            if (state == ClientState_Closed) return true;  // dropped while handling the packet
        } else {
            DeliverPacket(length, packet, -1);
        }
    }
    return true;
}

void qxSocket::ProcessUDP()
{
    // 65536 bytes hold the largest possible UDP datagram, so none is cut short.
    if (receive.empty()) receive.resize(65536);
    char sender[16] = {};
    for (;;) {
        // Datagrams are read until none waits (a zero-length datagram is read and delivered as
        // such instead of stopping the loop). Kinds 4 and 5 read a TCP handle this way, where a
        // read of 0 is the peer's close: nothing more waits.
        const int32_t n = RecvFrom(receive.data(), static_cast<int32_t>(receive.size()), sender, &port);
        if (n < 0 || (n == 0 && kind != eSocketType_udp)) break;
        // `address` and `port` are overwritten for each datagram and name its sender while it is
        // delivered.
        std::snprintf(address, sizeof address, "%s", sender);
        if (reliable) {
            // The result is the offset of the payload: for 40 bytes and an offset of 12, the 28
            // bytes from there on are delivered. A negative result means there is nothing to hand
            // on.
            const int32_t start = Rely_ProcessIncoming(id, receive.data(), n, address, port);
            if (start >= 0) DeliverPacket(n - start, receive.data() + start, -1);
        } else {
            DeliverPacket(n, receive.data(), -1);
        }
    }
}

// Turns received bytes into a game buffer and posts the data event for it. A null pointer means
// the bytes are in `receive`. A leading packet header is stripped if present; data without one, or
// shorter than 12 bytes, is delivered whole.
void qxSocket::DeliverPacket(int32_t size, const uint8_t* bytes, int32_t message_type)
{
    if (bytes == nullptr) bytes = receive.data();
    if (size < 0) size = 0;
    if (g_network_debug) {
        net::log("RCV : ");
        net::log_hex_dump(bytes, size);
    }
    // The payload goes straight from the bytes read into the game's buffer: one copy a packet.
    const uint8_t* payload = bytes;
    int32_t payloadSize = size;
    if (size >= kPacketHeaderSize && net::read_u32(payload) == kPacketMagic && net::read_u32(payload + 4) == 12) {
        // The announced length is trusted only as far as the bytes present reach.
        const uint32_t announced = net::read_u32(payload + 8);
        const uint32_t present = uint32_t(size - kPacketHeaderSize);
        // For 20 bytes with an announced length of 100, only 8 follow the header, so 8 are copied.
        // Comparing unsigned keeps a huge announced length from turning negative.
        payloadSize = static_cast<int32_t>(announced < present ? announced : present);
        payload += kPacketHeaderSize;
    }
    // An empty payload gets a buffer too, so the event has one to name.
    const int32_t buffer = BufferManager_CreateBuffer(payloadSize, buffer_fixed, 1);
    IBuffer* b = BufferManager_GetBuffer(buffer);
    if (b == nullptr) return;
    if (payloadSize > 0) std::memcpy(b->data, payload, size_t(payloadSize));
    // Set by hand, as the copy above writes straight into the block and the buffer does not notice
    // it.
    b->used_size = payloadSize;
    Network_PostDataEvent(this, buffer, payloadSize, message_type);
}

// The result is what Send gives for the whole frame, so on success it includes the header and is
// larger than `size`.
int32_t qxSocket::SendPacket(const uint8_t* bytes, int32_t size)
{
    if (g_network_debug) {
        net::log("WRI : ");
        net::log_hex_dump(bytes, size);
    }
    // The frame is built first: building it may move the scratch block.
    const int32_t count = net::write_framed(scratch, bytes, size);
    return Send(scratch.data(), count);
}

int32_t qxSocket::SendUDP(const char* host, int32_t targetPort, const uint8_t* bytes, int32_t size, bool isFramed)
{
    const uint8_t* datagram = bytes;
    int32_t count = size;
    if (isFramed) {
        count = net::write_framed(scratch, bytes, size);
        datagram = scratch.data();
    }
    const int32_t rc = SendTo(host, targetPort, datagram, count);
    // On success this is the datagram's length, header included when framed, not the payload size.
    return rc < 0 ? rc : count;
}

int32_t qxSocket::SendWebSocket(const uint8_t* bytes, int32_t size, bool isFramed, bool text)
{
    if (server == nullptr && ws_client == nullptr) return -1;
    // A block of its own, because `scratch` receives the WebSocket frame built from it; sharing
    // one block would overwrite the source while it is being read.
    std::vector<uint8_t> block;
    const uint8_t* message = bytes;
    int32_t count = size;
    if (isFramed) {
        count = net::write_framed(block, bytes, size);
        message = block.data();
    }
    bool ok = false;
    if (server != nullptr) {
        uint32_t frameSize = static_cast<uint32_t>(scratch.size());
        // Tried with the present size of `scratch` first. When that is too small, `frameSize`
        // comes back as the size to grow to, and the frame is written again.
        if (!WebSocket_WriteFrame(scratch.data(), &frameSize, message, uint32_t(count), false, text)) {
            scratch.resize(frameSize);
            WebSocket_WriteFrame(scratch.data(), &frameSize, message, uint32_t(count), false, text);
        }
        ok = Send(scratch.data(), static_cast<int32_t>(frameSize)) == static_cast<int32_t>(frameSize);
    } else {
        ok = ws_client->Send(message, uint32_t(count), text);
    }
    // Unlike SendPacket, success gives the payload size alone, without packet header or frame
    // bytes.
    return ok ? size : -1;
}

// Gives 2 when the whole block was read, 1 when it has not come yet and 0 when it is wrong or the
// read failed.
int32_t qxSocket::ReadHandshakeBlock(uint8_t* buffer, int32_t n)
{
    if (kind == eSocketType_ws || kind == eSocketType_wss) {
        const uint8_t* message = nullptr;
        int32_t size = 0;
        bool text = false;
        if (ws_client == nullptr || !ws_client->Receive(&message, &size, &text)) return 1;
        // A message must be exactly one block: 16 bytes where 18 are expected fail at once.
        if (size != n) return 0;
        std::memcpy(buffer, message, size_t(n));
        return 2;
    }
    // Nothing is taken from the stream until all `n` bytes are there, so a partial block need not
    // be stored between calls, and bytes after it stay for the next step.
    if (BytesAvailable() < n) return 1;
    return Recv(buffer, n) == n ? 2 : 0;
}

// A handshake step whose block did not come whole: failed (0) on a wrong block or past the
// step's time-out, else still in progress (1).
int32_t qxSocket::handshake_wait(bool failed, int32_t step)
{
    if (failed) {
        net::log("Socket(%d): Handshake step %d failed (format mismatch).\n", id, step);
        return 0;
    }
    if (timed_out(step_start)) {
        net::log("Socket(%d): Handshake step %d timed out (start=%" PRId64 ", now=%" PRId64 ").\n", id, step, step_start,
                 Clock_GetMicroseconds());
        return 0;
    }
    return 1;
}

// Called repeatedly while it gives 1 (in progress); 2 is success and 0 failure. The steps run 0,
// 1, 3: start the clock, answer the greeting, check the acknowledgement. The log calls step 3
// "step 2".
int32_t qxSocket::ProcessVNFHandshakeData2()
{
    switch (handshake_step) {
    case 0:
        step_start = Clock_GetMicroseconds();
        net::log("Starting VNF handshake for socket(%d) at t=%" PRId64 "\n", id, step_start);
        handshake_step = 1;
        return 1;
    case 1: {
        uint8_t block[18];
        const int32_t r = ReadHandshakeBlock(block, 18);
        if (r == 2 && std::memcmp(block, kHandshakeGreeting, 18) == 0) {
            uint8_t answer[16] = {};
            net::write_u32(answer, kClientWord1);
            net::write_u32(answer + 4, kClientWord2);
            // The third word is the block's own length; the last four bytes stay zero.
            net::write_u32(answer + 8, 16);
            if (kind == eSocketType_ws || kind == eSocketType_wss) {
                // Sent unframed, since handshake blocks carry no packet header.
                if (server != nullptr) SendWebSocket(answer, 16, false, false);
                else if (ws_client != nullptr) ws_client->Send(answer, 16, false);
            } else {
                Send(answer, 16);
            }
            net::log("Socket(%d): Handshake step 1 completed.\n", id);
            // The clock starts afresh, so the acknowledgement gets a full time-out of its own.
            step_start = Clock_GetMicroseconds();
            handshake_step = 3;
            return 1;
        }
        // A complete block reaches this line only if it differs from the greeting, so everything
        // but "not yet" (1) counts as failed.
        return handshake_wait(r != 1, 1);
    }
    case 3: {
        uint8_t block[12];
        const int32_t r = ReadHandshakeBlock(block, 12);
        if (r == 2) {
            const uint32_t w1 = net::read_u32(block), w2 = net::read_u32(block + 4), w3 = net::read_u32(block + 8);
            if (w1 == kServerWord1 && w2 == kServerWord2 && w3 == 12) {
                net::log("ProcessVNFHandshakeData2 returning true %d\n", id);
                net::log("Socket(%d): Handshake completed.\n", id);
                return 2;
            }
            net::log("ProcessVNFHandshakeData2 failed SIG1 %d SIG2 %d Size %d\n", int32_t(w1), int32_t(w2), int32_t(w3));
            net::log("Socket(%d): Handshake step 2 failed (format mismatch).\n", id);
            return 0;
        }
        // A complete block has been decided above, so only 0 or 1 arrives here.
        return handshake_wait(r == 0, 2);
    }
    default: return 1;
    }
}
