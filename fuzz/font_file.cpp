// A font file as font_add reads it: the face, its glyph records and kerning, the glyph cache, and
// a text measured (which renders its glyphs into the cache).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/texture_table.h"
#include "sprites/font.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_data = data;
    g_size = size;
    Font_Reset();
    font_file_services().read_bundle = [](const char*, std::vector<uint8_t>* bytes) {
        bytes->assign(g_data, g_data + g_size);
        return true;
    };
    Font_SetTexturePageSize(128);
    const int32_t index = Font_AddFromFile("fuzzed.ttf", 11.0f, false, false, 32, 255);
    if (CFontVN* font = Font_Get(index)) {
        const std::vector<uint32_t> text = Utf32_FromUtf8("The quick brown fox, AV Wa 0123456789 \xE2\x82\xAC");
        font->TextWidth(text.data(), 1.0f);
    }
    Font_Shutdown();
    Texture_FreeAll();   // the cache texture's entry in the texture table
    return 0;
}
