// zlib streams: a counted stream inflated from a memory stream, the whole bytes inflated, and a
// buffer's inflate.
#include <cstring>

#include "data/buffer.h"
#include "runtime/memory_manager.h"
#include "runtime/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    MemoryStream source;
    source.SetExternal(data, int64_t(size));
    delete ZDecompressStream(&source);

    MemoryStream input;
    input.SetExternal(data, int64_t(size));
    MemoryStream output;
    ZDecompress(&input, &output);

    auto* block = static_cast<uint8_t*>(QX_ALLOC(size + 1, true));
    if (size != 0) std::memcpy(block, data, size);
    IBuffer* buffer = IBuffer::IBuffer_FromMemory(block, int32_t(size), buffer_fixed, 1, true);
    int32_t length = 0;
    QX_FREE(buffer->Decompress(&length));
    delete buffer;
    return 0;
}
