/*
 * Sends packets that must arrive and sorts out the ones received. Rely_Send frames a payload,
 * sends it through Network_SendUDP and leaves the buffer in g_pending until an acknowledgement
 * frees it or a resend fails. Rely_ProcessIncoming checks a datagram, has Rely_RecordReceived
 * store its id in the sender's ring, and for an acknowledgement frees the packets it names.
 * Rely_Update has to run regularly, because it sends the acknowledgements that are due and repeats
 * old packets.
 */
#include "net/reliable_udp.h"

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include <zlib.h>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "net/net_log.h"
#include "net/qx_socket.h"
#include "net/wire.h"
#include "net/socket_table.h"
#include "platform/socket.h"
#include "runtime/clock.h"

namespace {

// Slots run from 0 to 254, so an index fits the uint8_t cursors. As first == next means that
// nothing waits, at most 254 ids can wait.
constexpr int32_t kRing = 255;
constexpr float kAckInterval = 1.0f;
constexpr float kResendInterval = 3.0f;

// One sender as seen from one local socket. Ids from first up to next still need an
// acknowledgement; the other slots keep older ids so that repeats are recognised.
struct ReliablePeer {
    std::string address;
    int32_t port = 0;
    int32_t socket = -1;
    uint32_t ids[kRing] = {};
    uint8_t first = 0;
    uint8_t next = 0;
    int64_t last_ack = 0;
};

struct ReliablePending {
    uint32_t id = 0;
    int32_t buffer = -1;
    std::string address;
    int32_t port = 0;
    int32_t socket = -1;
    int64_t send_time = 0;
};

std::list<ReliablePeer> g_peers;
// Stays ordered by send_time, because entries join at the back with the current time; Rely_Update
// relies on this and looks only at the front.
std::list<ReliablePending> g_pending;
uint32_t g_rely_sequence = 0;

uint32_t next_sequence()
{
    if (g_rely_sequence == 0) g_rely_sequence = platform::random_u32();
    if (g_rely_sequence == 0) g_rely_sequence = 1;
    // After id 0xFFFFFFFF the counter wraps to 0 and is moved on to 1; left at 0 it would be
    // seeded again by the next call.
    const uint32_t id = g_rely_sequence++;
    if (g_rely_sequence == 0) g_rely_sequence = 1;  // 0 marks an empty ring entry
    return id;
}



// The checksum of bytes 4 to the end: the CRC-32 register without its final inversion
// (Crc32_Compute's form), through zlib's table-sliced CRC, which this path needs for its rate.
uint32_t packet_crc(const uint8_t* bytes, int32_t length)
{
    return ~static_cast<uint32_t>(crc32(0L, bytes, static_cast<uInt>(length)));
}

float seconds_since(int64_t then) { return static_cast<float>(double(Clock_GetMicroseconds() - then) / 1e6); }

// A buffer_fast buffer holding {CRC, type, 0, 0, 0, id} and the payload, CRC filled in.
int32_t make_datagram(uint8_t type, uint32_t id, const uint8_t* payload, int32_t size)
{
    const int32_t buffer = BufferManager_CreateBuffer(size + 12, buffer_fast, 1);
    IBuffer* b = BufferManager_GetBuffer(buffer);
    if (b == nullptr) return -1;
    uint8_t* d = b->data;
    std::memset(d, 0, 12);
    d[4] = type;
    net::write_u32(d + 8, id);
    if (size > 0) std::memcpy(d + 12, payload, size_t(size));
    // Has to come last: it covers the type, the zero bytes, the id and the payload. A 5-byte
    // payload gives a 17-byte datagram with 13 bytes under the CRC.
    net::write_u32(d, packet_crc(d + 4, size + 8));
    b->used_size = size + 12;
    return buffer;
}

int32_t send_buffer(int32_t socket, const std::string& address, int32_t port, int32_t buffer, int32_t size)
{
    IBuffer* b = BufferManager_GetBuffer(buffer);
    if (b == nullptr) return -1;
    // Unframed, because the buffer already holds its header; framed would lead a reliable socket
    // back into Rely_Send.
    return Network_SendUDP(socket, address.c_str(), port, buffer, size < 0 ? b->used_size : size, false);
}

void add_pending(int32_t socket, const std::string& address, int32_t port, int32_t buffer, uint32_t id)
{
    ReliablePending p;
    p.id = id;
    p.buffer = buffer;
    p.address = address;
    p.port = port;
    p.socket = socket;
    p.send_time = Clock_GetMicroseconds();
    g_pending.push_back(std::move(p));
}

void send_acks(ReliablePeer& peer)
{
    // With first 250 and next 3 the difference is -247, and adding 255 gives 8 ids: slots 250 to
    // 254, then 0 to 2.
    int32_t waiting = int32_t(peer.next) - int32_t(peer.first);
    if (waiting < 0) waiting += kRing;
    if (waiting == 0) return;
    std::vector<uint8_t> ids(size_t(waiting) * 4);
    for (int32_t k = 0; k < waiting; ++k) net::write_u32(ids.data() + 4 * k, peer.ids[(peer.first + k) % kRing]);
    const uint32_t id = next_sequence();
    const int32_t buffer = make_datagram(2, id, ids.data(), static_cast<int32_t>(ids.size()));
    if (buffer >= 0) {
        send_buffer(peer.socket, peer.address, peer.port, buffer, -1);
        // The acknowledgement is itself resent until confirmed. It must be, since a repeated
        // packet is dropped without its id being queued again, so a lost acknowledgement would not
        // be replaced.
        add_pending(peer.socket, peer.address, peer.port, buffer, id);
    }
    peer.first = peer.next;
    peer.last_ack = Clock_GetMicroseconds();
}

// Frees the first waiting packet with that id that went to the sender of the acknowledgement.
void acknowledge(int32_t socket, const char* address, int32_t port, uint32_t id)
{
    for (auto it = g_pending.begin(); it != g_pending.end(); ++it) {
        if (it->id != id || it->socket != socket || it->port != port || it->address != address) continue;
        BufferManager_DeleteBuffer(it->buffer);
        g_pending.erase(it);
        return;
    }
}

}  // namespace

int32_t Rely_Send(int32_t socket, const char* host, int32_t port, const uint8_t* bytes, int32_t size)
{
    // Acknowledgements name the sender by its dotted-decimal address: keep the packet under that.
    char text[16] = {};
    const std::string address = Socket_ResolveToText(host, text) ? std::string(text) : std::string(host);
    const uint32_t id = next_sequence();
    const int32_t buffer = make_datagram(1, id, bytes, size);
    if (buffer < 0) return -1;
    const int32_t sent = send_buffer(socket, address, port, buffer, size + 12);
    // Queued whatever the send returned, so a packet whose first send failed gets another try
    // after the resend interval.
    add_pending(socket, address, port, buffer, id);
    // A 5-byte payload sent whole returns 17 - 12 = 5, while an empty one sends just the header
    // and gives -4.
    if (sent > 12) return sent - 12;
    return sent >= 0 ? -4 : sent;
}

int32_t Rely_ProcessIncoming(int32_t socket, const uint8_t* datagram, int32_t length, const char* address,
                             int32_t port)
{
    if (length < 8) {
        net::log("RELY: malformed packet from %s:%d (too short).  discarding!\n", address, port);
        return -1;
    }
    if (packet_crc(datagram + 4, length - 4) != net::read_u32(datagram)) {
        net::log("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
        return -1;
    }
    const uint8_t type = datagram[4];
    // Type 0 has no id: its payload follows the first 8 bytes, and nothing is recorded or
    // acknowledged.
    if (type == 0) return 8;
    if (type != 1 && type != 2) {
        net::log("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
        return -1;
    }
    if (length < 12) {
        net::log("RELY: malformed packet from %s:%d (too short).  discarding!\n", address, port);
        return -1;
    }
    if (!Rely_RecordReceived(socket, address, port, net::read_u32(datagram + 8))) return -1;
    if (type == 1) return 12;
    // A 20-byte datagram names two ids, at 12 and 16; a tail shorter than 4 bytes is ignored.
    for (int32_t at = 12; at + 4 <= length; at += 4) acknowledge(socket, address, port, net::read_u32(datagram + at));
    return -1;
}

bool Rely_RecordReceived(int32_t socket, const char* address, int32_t port, uint32_t id)
{
    ReliablePeer* peer = nullptr;
    for (ReliablePeer& p : g_peers)
        if (p.socket == socket && p.port == port && p.address == address) peer = &p;
    if (peer == nullptr) {
        if (int32_t(g_peers.size()) >= kMaxReliablePeers) {
            // The front is the record created first, however recently it was used. Its waiting ids
            // are acknowledged before they are lost with it.
            send_acks(g_peers.front());
            g_peers.pop_front();
        }
        g_peers.emplace_back();
        peer = &g_peers.back();
        peer->address = address;
        peer->port = port;
        peer->socket = socket;
        peer->last_ack = Clock_GetMicroseconds();
    } else {
        // Looks through the whole ring, acknowledged ids included, so a repeat is caught until the
        // 255th newer id overwrites it.
        for (uint32_t known : peer->ids) {
            if (known == id) {
                net::log("Already received packet %d from %s:%d\n", int32_t(id), address, port);
                return false;
            }
        }
    }
    peer->ids[peer->next] = id;
    peer->next = static_cast<uint8_t>((peer->next + 1) % kRing);
    int32_t waiting = int32_t(peer->next) - int32_t(peer->first);
    if (waiting < 0) waiting += kRing;
    if (waiting == kRing - 1) send_acks(*peer);
    return true;
}

void Rely_Update()
{
    for (ReliablePeer& peer : g_peers)
        if (seconds_since(peer.last_ack) > kAckInterval) send_acks(peer);
    while (!g_pending.empty() && seconds_since(g_pending.front().send_time) > kResendInterval) {
        ReliablePending p = std::move(g_pending.front());
        g_pending.pop_front();
        const int32_t rc = BufferManager_GetBuffer(p.buffer) != nullptr ? send_buffer(p.socket, p.address, p.port, p.buffer, -1) : -1;
        if (rc >= 0) {
            p.send_time = Clock_GetMicroseconds();
            g_pending.push_back(std::move(p));
            // At most one packet is resent per call; those whose send fails are dropped and the
            // loop goes on to the next.
            break;
        }
        BufferManager_DeleteBuffer(p.buffer);
    }
}

void Rely_ForgetSocket(int32_t socket)
{
    for (auto it = g_pending.begin(); it != g_pending.end();) {
        if (it->socket != socket) {
            ++it;
            continue;
        }
        BufferManager_DeleteBuffer(it->buffer);
        it = g_pending.erase(it);
    }
}

void Rely_Reset()
{
    for (ReliablePending& p : g_pending) BufferManager_DeleteBuffer(p.buffer);
    g_pending.clear();
    g_peers.clear();
    g_rely_sequence = 0;
}

namespace net {
int32_t reliable_peer_count() { return static_cast<int32_t>(g_peers.size()); }
int32_t reliable_pending_count() { return static_cast<int32_t>(g_pending.size()); }
}  // namespace net
