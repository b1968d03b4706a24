// The memory stream: the hex text form loaded, then counted strings and numbers read from it
// until the stream ends.
#include <string>

#include "runtime/memory_manager.h"
#include "runtime/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    MemoryStream stream;
    stream.LoadHex(text.c_str());
    for (int i = 0; i < 16; ++i) {
        switch (i % 4) {
        case 0: {
            char* read = nullptr;
            stream.ReadString(&read);
            QX_FREE(read);
            break;
        }
        case 1: stream.ReadUInt32(); break;
        case 2: stream.ReadDouble(); break;
        default: stream.ReadUInt64(); break;
        }
    }
    char* hex = nullptr;
    stream.ToHex(&hex);
    QX_FREE(hex);
    return 0;
}
