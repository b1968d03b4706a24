// GIF: the first image decoded onto its screen.
#include "render/gif_decode.h"
#include "runtime/memory_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* texels = ReadGIF(data, size, &width, &height);
    QX_FREE(texels);
    return 0;
}
