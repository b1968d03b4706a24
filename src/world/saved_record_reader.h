// RecordReader: reads the numbers and texts of a saved-game record (saved layers, saved cameras)
// from a buffer, and remembers the first failure: once an item cannot be read, every later read
// gives 0 (or null) and ok() stays false, so a caller checks once after a group of reads.
//
// Ownership: borrows the buffer for as long as it reads; text() returns a memory-manager copy the
// caller frees.
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "data/buffer.h"
#include "runtime/rvalue.h"

namespace world {

class RecordReader {
public:
    explicit RecordReader(IBuffer* buffer) : b_(buffer) {}

    bool ok() const { return ok_; }
    // Bytes left after the cursor.
    int64_t left() const { return int64_t(b_->size) - int64_t(b_->cursor); }
    // Fails the record unless `count` items of at least `bytes` each can still follow.
    bool room_for(int64_t count, int64_t bytes)
    {
        if (count < 0 || count > left() / bytes) ok_ = false;
        return ok_;
    }
    int32_t s32() { return int32_t(number(buffer_s32)); }
    uint32_t u32() { return uint32_t(int64_t(number(buffer_u32))); }
    float f32() { return float(number(buffer_f32)); }
    char* text()
    {
        if (!ok_) return nullptr;
        char* t = b_->ReadStringDup();
        if (t == nullptr) ok_ = false;
        return t;
    }

private:
    double number(int32_t type)
    {
        if (!ok_) return 0.0;
        RValue v = RValue_MakeReal(0);
        if (b_->Read(type, &v) != BUFFER_OK) {
            ok_ = false;
            return 0.0;
        }
        switch (RValue_Kind(v)) {
        case KIND_INT32: return double(v.i32);
        case KIND_INT64: return double(v.i64);
        default: return v.real;
        }
    }

    IBuffer* b_;
    bool ok_ = true;
};

}  // namespace world
