// The value buffer form: values read one after another from a buffer holding the bytes until a
// read reaches the end.
#include <cstring>

#include "data/buffer.h"
#include "data/rvalue_buffer.h"
#include "runtime/memory_manager.h"
#include "value_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    auto* block = static_cast<uint8_t*>(QX_ALLOC(size + 1, true));
    if (size != 0) std::memcpy(block, data, size);
    IBuffer* buffer = IBuffer::IBuffer_FromMemory(block, int32_t(size), buffer_grow, 1, true);
    for (int i = 0; i < 64 && buffer->cursor < int64_t(size); ++i) {
        const auto before = buffer->cursor;
        RValue value = RValue_MakeUndefined();
        RValue_ReadFromBuffer(&value, buffer);
        fuzz::free_value_tree(&value);
        if (buffer->cursor == before) break;
    }
    delete buffer;
    return 0;
}
