// WebSocket_WriteFrame: one whole RFC 6455 data frame (FIN set, opcode 1 text or 2 binary) in a
// caller's buffer, header and payload, unmasked or masked with a clock-derived key. The runner's
// server side sends every message through it, always unmasked.
//
// Thread: pure apart from the clock read for a masked frame. Failure: a buffer that is too small
// is reported through the result (see below), never as an error.
#pragma once

#include <cstdint>

// `size` in: the capacity of `destination`; out: the bytes the frame needs (false, nothing
// written) or has taken (true). The header is 2, 4 or 10 bytes, plus 4 when masked.
bool WebSocket_WriteFrame(uint8_t* destination, uint32_t* size, const uint8_t* payload, uint32_t length, bool masked,
                          bool text);
