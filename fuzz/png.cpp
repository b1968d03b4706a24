// PNG: the size probe and the decode into the decode slot, with and without halving.
#include "render/png_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t width = 0;
    int32_t height = 0;
    PNG_ReadInfo(data, size, &width, &height);
    PNG_DecodeToRGBA(data, size, &width, &height, (size & 1) != 0);
    PNG_FreeDecoded();
    return 0;
}
