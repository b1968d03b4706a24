// IBuffer reads over outside bytes: the first byte picks the kind and alignment, the next bytes
// are a script of reads, seeks, peeks, decodes and value reads; the rest is the buffer's content.
#include <cstring>
#include <string>

#include "data/buffer.h"
#include "data/rvalue_buffer.h"
#include "runtime/memory_manager.h"
#include "value_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9 || size > 1 << 20) return 0;
    const int32_t kind = data[0] % 5;
    const int32_t alignment = 1 << (data[0] >> 5);
    const uint8_t* script = data + 1;
    const uint8_t* content = data + 9;
    const size_t length = size - 9;
    auto* block = static_cast<uint8_t*>(QX_ALLOC(length + 1, true));
    if (length != 0) std::memcpy(block, content, length);
    IBuffer* buffer = IBuffer::IBuffer_FromMemory(block, int32_t(length), kind, alignment, true);
    for (int i = 0; i < 8; ++i) {
        const uint8_t op = script[i];
        const int32_t type = 1 + (op >> 3) % 13;
        RValue value = RValue_MakeUndefined();
        switch (op & 7) {
        case 0:
        case 1: buffer->Read(type, &value); break;
        case 2:
            // Base 3 is not a seek base: it goes to the last positions of the int32 range instead.
            if (op >> 6 == 3) buffer->Seek(0, INT32_MAX - (op >> 3 & 7));
            else buffer->Seek(op >> 6, int32_t(op) - 128);
            break;
        case 3: buffer->Peek(int32_t(op) * 3 - 64, type, &value); break;
        case 4:
            if (op & 8) {
                RValue_ReadFromBuffer(&value, buffer);
            } else {
                QX_FREE(buffer->ReadStringDup());
            }
            break;
        case 5: {
            const std::string text(reinterpret_cast<const char*>(content), length);
            buffer->Base64Decode(text.c_str(), op >> 4, -1);
            break;
        }
        case 6: {
            int32_t out = 0;
            QX_FREE(buffer->Decompress(&out));
            break;
        }
        default: {
            uint8_t bytes[64];
            buffer->ReadBlock(bytes, 1 + (op >> 6), op >> 3 & 7);
            break;
        }
        }
        fuzz::free_value_tree(&value);
    }
    delete buffer;
    return 0;
}
