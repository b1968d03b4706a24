// The debug companion file: adopted from a block of the memory manager, walked, then freed.
#include <cstring>

#include "host/debug_file.h"
#include "runtime/memory_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* block = static_cast<uint8_t*>(QX_ALLOC(size + 1, false));
    if (size != 0) std::memcpy(block, data, size);
    if (host::adopt_debug_file(block, size)) {
        uint32_t count = 0;
        host::debug_scripts(&count);
        host::debug_instances(&count);
        for (int32_t i = 0; i < 4; ++i) Debug_GetCodeDebugInfo(i);
    }
    host::free_debug_file();
    return 0;
}
