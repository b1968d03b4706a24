// Packet framing: cutting received bytes into packets, with the bytes of an incomplete packet
// kept between reads.
#include <cstring>

#include "net/qx_socket.h"
#include "net/wire.h"

namespace {


// True when the 1 to 11 bytes are the start of a packet header or a debugger block (the two
// words that identify it, as far as they go).
bool begins_header(const uint8_t* bytes, int32_t count)
{
    static const uint8_t packet[8] = {0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0};
    static const uint8_t debug[8] = {0xDE, 0xC0, 0x11, 0xBE, 44, 0, 0, 0};
    const size_t n = count < 8 ? size_t(count) : 8;
    return std::memcmp(bytes, packet, n) == 0 || std::memcmp(bytes, debug, n) == 0;
}

}  // namespace

void PendingBytes::Prepend(const uint8_t** begin, const uint8_t** end)
{
    if (count == 0) return;
    block.resize(size_t(count));
    block.insert(block.end(), *begin, *end);
    count = 0;
    *begin = block.data();
    *end = block.data() + block.size();
}

void PendingBytes::Keep(const uint8_t* bytes, int32_t n)
{
    if (bytes == block.data()) {
        count = n;
        return;
    }
    const bool inside = !block.empty() && bytes >= block.data() && bytes < block.data() + block.size();
    if (inside) {
        std::memmove(block.data(), bytes, size_t(n));
    } else {
        if (block.size() < size_t(n)) block.resize(size_t(n));
        std::memcpy(block.data(), bytes, size_t(n));
    }
    count = n;
}

void PendingBytes::Clear()
{
    block.clear();
    block.shrink_to_fit();
    count = 0;
}

Unpacked qxSocket::UnpackVNF(const uint8_t** begin, const uint8_t** end, const uint8_t** packet, int32_t* length)
{
    kept_packet.Prepend(begin, end);
    const int64_t left = *end - *begin;
    if (left <= 0) return Unpacked::None;
    int64_t need = left;
    if (left >= kPacketHeaderSize) {
        const uint32_t w0 = net::read_u32(*begin), w1 = net::read_u32(*begin + 4), w2 = net::read_u32(*begin + 8);
        const int64_t cap = net::max_packet_size();
        if (w0 == kPacketMagic && w1 == 12) {
            if (int64_t(w2) > cap) return Unpacked::TooLarge;
            need = kPacketHeaderSize + int64_t(w2);
        } else if (w0 == kDebuggerMagic && w1 == 44) {
            // The block's length counts its header; one shorter than that cannot be cut.
            if (int64_t(w2) > cap || w2 < uint32_t(kPacketHeaderSize)) return Unpacked::TooLarge;
            need = int64_t(w2);
        }
    } else if (framed && begins_header(*begin, static_cast<int32_t>(left))) {
        need = kPacketHeaderSize;  // a header split across reads: wait for the rest of it
    }
    if (left < need) {
        kept_packet.Keep(*begin, static_cast<int32_t>(left));
        *begin = *end;
        return Unpacked::None;
    }
    *packet = *begin;
    *length = static_cast<int32_t>(need);
    *begin += need;
    return Unpacked::Packet;
}
