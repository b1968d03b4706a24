/*
 * Writes one WebSocket frame into the caller's buffer: sizes the header, checks the capacity, then
 * lays down header, payload and, if asked, the mask.
 */
#include "net/websocket_frame.h"

#include <cstring>

#include "runtime/clock.h"

bool WebSocket_WriteFrame(uint8_t* destination, uint32_t* size, const uint8_t* payload, uint32_t length, bool masked,
                          bool text)
{
    uint32_t header = length <= 125 ? 2 : (length <= 65535 ? 4 : 10);
    if (masked) header += 4;
    // Summed in 64 bits, since a length near 4 GB plus the header would wrap in 32.
    const uint64_t needed = uint64_t(header) + length;
    if (uint64_t(*size) < needed) {
        *size = static_cast<uint32_t>(needed);
        return false;
    }
    destination[0] = text ? 0x81 : 0x82;
    const uint8_t maskBit = masked ? 0x80 : 0x00;
    if (length <= 125) {
        destination[1] = static_cast<uint8_t>(maskBit | length);
    } else if (length <= 65535) {
        destination[1] = maskBit | 126;
        destination[2] = static_cast<uint8_t>(length >> 8);
        destination[3] = static_cast<uint8_t>(length);
    } else {
        destination[1] = maskBit | 127;
        destination[2] = destination[3] = destination[4] = destination[5] = 0;  // lengths are 32-bit
        // High byte first: 70,000 is 0x00011170, so bytes 6 to 9 become 00 01 11 70.
        for (int k = 0; k < 4; ++k) destination[6 + k] = static_cast<uint8_t>(length >> (24 - 8 * k));
    }
    uint8_t* body = destination + header;
    // memmove allows the payload to overlap the body, but not the header bytes already written
    // above.
    if (length > 0) std::memmove(body, payload, length);
    if (masked) {
        const uint32_t key = static_cast<uint32_t>(Clock_GetMicroseconds());
        uint8_t keyBytes[4];
        for (int k = 0; k < 4; ++k) keyBytes[k] = static_cast<uint8_t>(key >> (8 * k));
        std::memcpy(body - 4, keyBytes, 4);
        for (uint32_t i = 0; i < length; ++i) body[i] ^= keyBytes[i % 4];
    }
    *size = static_cast<uint32_t>(needed);
    return true;
}
