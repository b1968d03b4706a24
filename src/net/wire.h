// Little-endian words on the wire and the packet header, shared by the socket, the server and
// reliable UDP. Thread: pure.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace net {

inline uint32_t read_u32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

inline void write_u32(uint8_t* at, uint32_t v)
{
    for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Writes {0xDEADC0DE, 12, size} and the payload into `out` (grown when short); the frame's size.
inline int32_t write_framed(std::vector<uint8_t>& out, const uint8_t* payload, int32_t size)
{
    const size_t total = size_t(size) + 12;
    if (out.size() < total) out.resize(total);
    write_u32(out.data(), 0xDEADC0DE);
    write_u32(out.data() + 4, 12);
    write_u32(out.data() + 8, uint32_t(size));
    if (size > 0) std::memcpy(out.data() + 12, payload, size_t(size));
    return static_cast<int32_t>(total);
}

}  // namespace net
