// The buffer form of a value, as saved games and game_save_buffer write it.
#pragma once

#include "data/buffer.h"
#include "runtime/rvalue.h"

// Buffer form of a value: the kind word as u32, then by kind: real and bool an f64; string its
// text as a buffer string; array an s32 count and each element in this form; ptr a u64 that is
// always 0 (addresses never leave the process); int32 an s32; int64 a u64; other kinds nothing.
// An array met again inside itself is written as an empty array, and arrays nested deeper than
// RVALUE_BUFFER_MAX_NESTING as well.
constexpr int RVALUE_BUFFER_MAX_NESTING = 1024;
void RValue_WriteToBuffer(const RValue* value, IBuffer* buffer);
// Reads one value in that form into `out`, overwriting its kind word and payload without
// releasing them (flags are kept). Strings and arrays read are new and owned by `out`; a ptr
// comes back null; kinds without payload (objects included) come back with a zero payload.
// Malformed input never fails: what cannot be read comes back zero or empty. One read makes no
// more values (each takes at least a 4-byte kind word), nested ones included, than
// buffer_items_left(buffer, 4) when it starts, also in a wrap buffer: array counts are cut to fit.
void RValue_ReadFromBuffer(RValue* out, IBuffer* buffer);
// Walks one value in that form from the cursor without making anything; false when it does not
// fit in the bytes left (an item past the end, an array count beyond them, nesting deeper than
// RVALUE_BUFFER_MAX_NESTING). Used to check a saved game before any of it is applied.
bool RValue_CheckInBuffer(IBuffer* buffer);

namespace data {
// How many items of `itemBytes` bytes can still lie between the cursor and the end: the bound
// for a count read from the buffer before anything is sized by it. A wrap buffer goes round
// without end but holds no more than one lap of what was written: its size counts.
int64_t buffer_items_left(const IBuffer* buffer, int32_t itemBytes);
}  // namespace data
