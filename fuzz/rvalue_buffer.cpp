// The value buffer form: values read one after another from a buffer holding the bytes, first a
// growing one and then a wrapping one.
#include <cstring>

#include "data/buffer.h"
#include "data/rvalue_buffer.h"
#include "runtime/memory_manager.h"
#include "value_tree.h"

namespace {

// Reads values until a read reaches the end, makes no progress, or 64 values were read (a wrap
// buffer has no end: its reads go round).
void read_values(const uint8_t* data, size_t size, int32_t kind, int32_t alignment)
{
    auto* block = static_cast<uint8_t*>(QX_ALLOC(size + 1, true));
    if (size != 0) std::memcpy(block, data, size);
    IBuffer* buffer = IBuffer::IBuffer_FromMemory(block, int32_t(size), kind, alignment, true);
    for (int i = 0; i < 64 && buffer->cursor < int64_t(size); ++i) {
        const auto before = buffer->cursor;
        RValue value = RValue_MakeUndefined();
        RValue_ReadFromBuffer(&value, buffer);
        fuzz::free_value_tree(&value);
        if (buffer->cursor == before) break;
    }
    delete buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    read_values(data, size, buffer_grow, 1);
    // The same bytes in a wrap buffer, whose counts must stop at one lap of the bytes.
    read_values(data, size, buffer_wrap, 1 << (size % 4));
    return 0;
}
