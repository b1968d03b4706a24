// The encoded texture blocks of the texture chunk (raw, PNG, QOIF and its bzip2 form): the
// header probes and the decode.
#include "render/encoded_texture.h"
#include "render/qoif_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    render::texture_encoding(data, size);
    render::RawTextureHeader raw;
    render::read_raw_header(data, size, &raw);
    int32_t width = 0;
    int32_t height = 0;
    Qoif_ReadSize(data, size, &width, &height);
    render::DecodedImage image = render::decode_encoded_texture(data, size, (size & 1) != 0);
    return 0;
}
