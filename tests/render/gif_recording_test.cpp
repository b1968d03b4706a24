// GIF recordings of surfaces on a headless device, read back with giflib's decoder.
#include "render/gif_recording.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "pages_fixture.h"
#include "render/surfaces.h"
#include "render/texture_table.h"
#include "runtime/error.h"

namespace {

using render_test::PagesTest;

// Calls the GIF builtins directly with hand-built arguments and null instances, then checks their
// returned numbers, their raised texts and the bytes they save. A recording goes from open through
// added surfaces to a saved buffer, and saving gives up its slot. The saved bytes reach giflib
// through a small in-memory reader, so the buffer has to stay alive until the decoder is closed.
class GifRecording : public PagesTest {
protected:
    void TearDown() override
    {
        // Some tests leave recordings open. Cleared here, they cannot take slot 0, which a later
        // test expects from its first open.
        render::gif_reset();
        PagesTest::TearDown();
    }
    static double call(void (*routine)(RValue&, CInstance*, CInstance*, int32_t, RValue*), std::vector<double> args)
    {
        std::vector<RValue> raw;
        for (double d : args) raw.push_back(RValue_MakeReal(d));
        RValue result = RValue_MakeUndefined();
        routine(result, nullptr, nullptr, int32_t(raw.size()), raw.data());
        // The kind of the result is not checked, so this helper suits only routines that answer
        // with a number.
        return result.real;
    }
    // Gives the text of a raised QXVNLException, or an empty string when nothing is raised, so
    // comparing with a message also proves that the call failed.
    static std::string error_of(void (*routine)(RValue&, CInstance*, CInstance*, int32_t, RValue*),
                                std::vector<double> args)
    {
        try {
            call(routine, std::move(args));
        } catch (const QXVNLException& e) {
            return e.Message();
        }
        return "";
    }
    // A w x h surface of one colour (0xAABBGGRR).
    static int32_t solid_surface(int32_t w, int32_t h, uint32_t colour)
    {
        const int32_t s = Surface_Create(w, h, -1);
        std::vector<uint32_t> texels(size_t(w) * size_t(h), colour);
        // On a little-endian machine each word lies in memory as R, G, B, A bytes: 0xFF0000FF
        // becomes FF 00 00 FF, opaque red.
        Texture_WritePixels(reinterpret_cast<const uint8_t*>(texels.data()),
                            Texture_GetGPUTexture(Surface_GetTexture(s)), 0, 0, w, h);
        return s;
    }
};

// A read position over bytes it does not own; `at` never passes `size`.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// giflib's input callback: it returns the number of bytes delivered, and a count below `length`
// tells the decoder that the data has ended.
int read_memory(GifFileType* gif, GifByteType* out, int length)
{
    auto* r = static_cast<Reader*>(gif->UserData);
    const size_t n = std::min(size_t(length), r->size - r->at);
    std::memcpy(out, r->data + r->at, n);
    r->at += n;
    return int(n);
}

TEST_F(GifRecording, TwoSurfaceFramesComeBackWithLoopAndDelays)
{
    // The third argument is the background colour with red in the low byte, so 255 is pure red;
    // the decoded background index is checked against it below.
    const double gif = call(render::Fgif_open, {32, 32, 255});
    ASSERT_EQ(gif, 0);
    const int32_t red = solid_surface(32, 32, 0xFF0000FFu);
    const int32_t mixed = solid_surface(32, 32, 0xFF00FF00u);
    EXPECT_EQ(call(render::Fgif_add_surface, {gif, double(red), 5, 0, 0, 0}), 0);     // fixed palette
    EXPECT_EQ(call(render::Fgif_add_surface, {gif, double(mixed), 12, 16, 0}), 0);  // quantised, shifted
    // An unknown recording and an unknown surface answer -1 without raising, and neither adds a
    // frame: the decoder still finds two.
    EXPECT_EQ(call(render::Fgif_add_surface, {7, double(red), 5}), -1);
    EXPECT_EQ(call(render::Fgif_add_surface, {gif, 99, 5}), -1);
    const int32_t buffer = int32_t(call(render::Fgif_save_buffer, {gif}));
    ASSERT_GE(buffer, 0);
    EXPECT_EQ(call(render::Fgif_save_buffer, {gif}), -1) << "the slot is free again";

    IBuffer* b = BufferManager_GetBuffer(buffer);
    ASSERT_NE(b, nullptr);
    // Guards the six header bytes read next, which have no terminating zero.
    ASSERT_GT(b->used_size, 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data), 6), "GIF89a");
    Reader reader{b->data, size_t(b->used_size)};
    int error = 0;
    GifFileType* decoded = DGifOpen(&reader, read_memory, &error);
    ASSERT_NE(decoded, nullptr);
    // Slurping decodes the whole stream into SavedImages, so the checks below only look at memory.
    ASSERT_EQ(DGifSlurp(decoded), GIF_OK);
    EXPECT_EQ(decoded->SBackGroundColor, 224) << "pure red's fixed-palette index";
    ASSERT_EQ(decoded->ImageCount, 2);
    const int delays[] = {5, 12};
    for (int i = 0; i < 2; ++i) {
        GraphicsControlBlock control{};
        ASSERT_EQ(DGifSavedExtensionToGCB(decoded, i, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, delays[i]);
        bool loops = false;
        const SavedImage& image = decoded->SavedImages[i];
        // The application name and its data are separate, consecutive blocks, so the loop stops
        // one early to keep k + 1 valid. A first data byte of 1 marks the looping sub-block.
        for (int k = 0; k + 1 < image.ExtensionBlockCount; ++k) {
            const ExtensionBlock& e = image.ExtensionBlocks[k];
            if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11 &&
                std::memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0)
                loops = image.ExtensionBlocks[k + 1].Bytes[0] == 1;
        }
        EXPECT_TRUE(loops) << i;
    }
    // Frame 1: every pixel the fixed palette's red (224). Frame 2: green where the surface is,
    // black (outside the shifted surface) elsewhere.
    const SavedImage& first = decoded->SavedImages[0];
    EXPECT_EQ(first.RasterBits[0], 224);
    EXPECT_EQ(first.RasterBits[32 * 32 - 1], 224);
    const SavedImage& second = decoded->SavedImages[1];
    // The quantised frame must bring its own palette, since its raster indices are looked up
    // there.
    ASSERT_NE(second.ImageDesc.ColorMap, nullptr);
    const GifColorType inside = second.ImageDesc.ColorMap->Colors[second.RasterBits[0]];
    // With an x offset of 16, frame column 0 shows surface column 16, which is green, while column
    // 31 would need column 47 of a surface only 32 wide.
    const GifColorType outside = second.ImageDesc.ColorMap->Colors[second.RasterBits[31]];
    EXPECT_EQ(inside.Green, 255);
    EXPECT_EQ(inside.Red, 0);
    EXPECT_EQ(outside.Green, 0);
    DGifCloseFile(decoded, &error);
    BufferManager_DeleteBuffer(buffer);
}

TEST_F(GifRecording, SmallQuantisedFramesAndOpeningErrors)
{
    EXPECT_EQ(error_of(render::Fgif_open, {32}), "gif_open: must specify dimensions for gif");
    const double gif = call(render::Fgif_open, {20, 20});
    const int32_t s = solid_surface(20, 20, 0xFFFFFFFFu);
    // Quantising is the default, and 20 x 20 = 400 pixels is below the 503 it needs. A final
    // argument of 0 selects the fixed palette, which has no such minimum.
    EXPECT_EQ(error_of(render::Fgif_add_surface, {gif, double(s), 1}), "Gif too small");
    EXPECT_EQ(call(render::Fgif_add_surface, {gif, double(s), 1, 0, 0, 0}), 0);
    // Recording 0 is still open, so the next slot is handed out.
    EXPECT_EQ(call(render::Fgif_open, {8, 8}), 1);
    EXPECT_EQ(render::Gif_FixedIndex(255, 255, 255), 255);
}

// A recording opened with a negative side has no raster to allocate: adding a frame fails with
// the fixed palette, and quantised once the area passes the size check (a smaller one still
// raises "Gif too small"); the recording still finishes.
TEST_F(GifRecording, RecordingsWithNegativeSidesRefuseFrames)
{
    const int32_t s = solid_surface(32, 32, 0xFF0000FFu);
    for (const auto& size : {std::vector<double>{-1, 600}, {-1, -1000}, {600, -1}}) {
        const double gif = call(render::Fgif_open, size);
        ASSERT_GE(gif, 0);
        EXPECT_EQ(call(render::Fgif_add_surface, {gif, double(s), 1, 0, 0, 0}), -1);
        // Two negative sides multiply to a positive area: -1 x -1000 = 1000 passes the size check
        // and fails later with -1, while -1 x 600 = -600 raises.
        if (size[0] * size[1] >= 503) {
            EXPECT_EQ(call(render::Fgif_add_surface, {gif, double(s), 1, 0, 0, 2}), -1);
        } else {
            EXPECT_EQ(error_of(render::Fgif_add_surface, {gif, double(s), 1, 0, 0, 2}), "Gif too small");
        }
        const double buffer = call(render::Fgif_save_buffer, {gif});
        EXPECT_GE(buffer, 0);
        // Saving hands over a new buffer on each round, and the test deletes it.
        BufferManager_DeleteBuffer(int32_t(buffer));
    }
}

}  // namespace
