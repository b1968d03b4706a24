// GIF decoding of the first image (see gif_decode.h).
//
// giflib reads the whole file (every image and extension) from memory through
// GIF_ReadFromMemory; DGifSlurp already de-interlaces the raster and checks that each image's
// raster is complete, so only the placement on the screen and the colour map are checked here.
#include "render/gif_decode.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "runtime/console.h"
#include "runtime/memory_manager.h"

namespace {

struct MemoryReader {
    const uint8_t* data;
    size_t length;
    size_t position;
};

// Gives the requested bytes and advances, or nothing when they would pass the end of the data
// (giflib then reports a read error).
int GIF_ReadFromMemory(GifFileType* gif, GifByteType* destination, int count)
{
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    if (count < 0 || size_t(count) > reader->length - reader->position) return 0;
    std::memcpy(destination, reader->data + reader->position, size_t(count));
    reader->position += size_t(count);
    return count;
}

// The transparent index of the image's graphics-control blocks (the last that sets one), or -1.
int transparent_index(const SavedImage& image)
{
    int index = -1;
    for (int i = 0; i < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = image.ExtensionBlocks[i];
        if (block.Function == GRAPHICS_EXT_FUNC_CODE && block.ByteCount == 4 && (block.Bytes[0] & 1))
            index = block.Bytes[3];
    }
    return index;
}

// Writes the first image's texels onto the screen block (already all zero).
void paint_image(const GifFileType* gif, uint8_t* texels)
{
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map = gif->SColorMap ? gif->SColorMap : image.ImageDesc.ColorMap;
    if (!map || !image.RasterBits) return;
    const int transparent = transparent_index(image);
    const GifImageDesc& desc = image.ImageDesc;
    // The part of the image that lies on the screen.
    const int x0 = std::max(desc.Left, 0), x1 = std::min(desc.Left + desc.Width, gif->SWidth);
    const int y0 = std::max(desc.Top, 0), y1 = std::min(desc.Top + desc.Height, gif->SHeight);
    for (int y = y0; y < y1; ++y) {
        const GifByteType* indices = image.RasterBits + size_t(y - desc.Top) * size_t(desc.Width);
        uint8_t* out = texels + (size_t(y) * size_t(gif->SWidth) + size_t(x0)) * 4;
        for (int x = x0; x < x1; ++x, out += 4) {
            const int index = indices[x - desc.Left];
            if (index < map->ColorCount) {
                const GifColorType& colour = map->Colors[index];
                out[0] = colour.Red;
                out[1] = colour.Green;
                out[2] = colour.Blue;
            } else {
                out[0] = out[1] = out[2] = 0;
            }
            out[3] = index == transparent ? 0 : 255;
        }
    }
}

// An LZW code is at least 2 bits and stands for at most 4096 indices.
constexpr uint64_t kMaxLzwIndicesPerByte = 4096 * 8 / 2;

// Walks the blocks of the file before giflib reads them: true when each image's side product
// fits in what its LZW data can hold. giflib sizes an image's raster by its descriptor alone, so
// a few damaged bytes would otherwise ask for gigabytes. A walk that runs off the data stops
// early; giflib then reports the damage itself.
bool images_fit_their_data(const uint8_t* data, size_t length)
{
    size_t at = 13;
    if (length < at) return true;
    const auto skip_colour_map = [&](uint8_t flags) {
        if (flags & 0x80) at += 3 * (size_t(2) << (flags & 7));
    };
    // The sub-blocks from `at`; the count of their data bytes, or SIZE_MAX when they run off.
    const auto sub_blocks = [&]() -> size_t {
        size_t bytes = 0;
        while (at < length) {
            const size_t n = data[at++];
            if (n == 0) return bytes;
            at += n;
            bytes += n;
        }
        return SIZE_MAX;
    };
    skip_colour_map(data[10]);
    while (at < length) {
        const uint8_t kind = data[at++];
        if (kind == 0x21) {
            ++at;  // the label
            if (sub_blocks() == SIZE_MAX) return true;
        } else if (kind == 0x2C) {
            if (length - at < 9) return true;
            const uint64_t w = uint64_t(data[at + 4] | data[at + 5] << 8);
            const uint64_t h = uint64_t(data[at + 6] | data[at + 7] << 8);
            const uint8_t flags = data[at + 8];
            at += 9;
            skip_colour_map(flags);
            ++at;  // the LZW minimum code size
            const size_t bytes = sub_blocks();
            if (bytes == SIZE_MAX) return w * h <= uint64_t(length) * kMaxLzwIndicesPerByte;
            if (w * h > uint64_t(bytes) * kMaxLzwIndicesPerByte) return false;
        } else {
            return true;  // the trailer, or damage giflib reports
        }
    }
    return true;
}

uint8_t* decode(GifFileType* gif, int32_t* width, int32_t* height)
{
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) return nullptr;
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || uint64_t(gif->SWidth) * uint64_t(gif->SHeight) * 4 > INT32_MAX)
        return nullptr;
    auto* texels = static_cast<uint8_t*>(QX_ALLOC(size_t(gif->SWidth) * size_t(gif->SHeight) * 4, true));
    if (!texels) return nullptr;
    paint_image(gif, texels);
    *width = gif->SWidth;
    *height = gif->SHeight;
    return texels;
}

}  // namespace

uint8_t* ReadGIF(const void* data, size_t length, int32_t* width, int32_t* height)
{
    MemoryReader reader{static_cast<const uint8_t*>(data), data ? length : 0, 0};
    int error = 0;
    uint8_t* texels = nullptr;
    GifFileType* gif = images_fit_their_data(reader.data, reader.length) ? DGifOpen(&reader, GIF_ReadFromMemory, &error) : nullptr;
    if (gif != nullptr) {
        texels = decode(gif, width, height);
        DGifCloseFile(gif, &error);
    }
    if (!texels) DebugConsole_Printf("ReadGIF :: a GIF error occured\n");
    return texels;
}
