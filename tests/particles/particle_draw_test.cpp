// Drawing particles headless into a surface: where the quad of a built-in shape lands, the draw
// order, additive blending, sprite frames, and the depth queries of rooms without layers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "particles/particle_layers.h"
#include "particles/particle_systems.h"
#include "particles/particle_types.h"
#include "particles/particles_state.h"
#include "chunk_loading.h"
#include "data/data_state.h"
#include "datafile/embi.h"
#include "datafile/gen8.h"
#include "datafile/texture_encode.h"
#include "datafile/tpag.h"
#include "datafile/txtr.h"
#include "datafile/writer.h"
#include "render/builtin_images.h"
#include "render/render_state.h"
#include "render/texture_chunks.h"
#include "render/texture_groups.h"
#include "render/gpu_state.h"
#include "render/pages_fixture.h"
#include "runtime/random.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"
#include "sprites/sprites_state.h"

namespace {

using render_test::Box;

// Side of the square target. A pixel's index is y * kSurface + x, and the expected boxes below all
// fit into 0 to 199.
constexpr int32_t kSurface = 200;
// Pixels read back hold red in the lowest byte, then green, blue and alpha. kYellow is what red
// and green add up to.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kYellow = 0xFF00FFFFu;

// Gives each test an empty particle table, one surface to draw into and one system to draw. A test
// adds types and particles, then compares pixels.
class ParticleDrawing : public render_test::PagesTest {
protected:
    void SetUp() override
    {
        // Particles and sprites are emptied before the base fixture sets up, in the same top-down
        // order that TearDown uses.
        particles::reset_state();
        sprites::reset_state();
        PagesTest::SetUp();
        BuiltinImages_SetTableMaker(render::builtin_image_table);
        // A fixed seed makes the random draws of particle creation repeat from run to run.
        Random_SetSeed(3);
        surface_ = Surface_Create(kSurface, kSurface, -1);
        // A fatal failure here leaves SetUp early and skips the test body, so no test draws into a
        // surface that was not made.
        ASSERT_GE(surface_, 0);
        system_ = ParticleSystem_Create(-1, true);
    }
    void TearDown() override
    {
        particles::reset_state();
        sprites::reset_state();
        PagesTest::TearDown();
    }

    // A type of the square shape (opaque over its whole 64 x 64) in one colour.
    static int32_t square(uint32_t colour, bool additive = false)
    {
        // Every call makes a new type, so two calls give two independent ids. The colour has red
        // in its low byte and no alpha byte: 0x0000FF comes back from an opaque draw as kRed.
        const int32_t t = ParticleType_Create();
        ParticleType_SetShape(t, 2);
        ParticleType_SetColour1(t, colour);
        ParticleType_SetBlend(t, additive);
        return t;
    }

    // Each call has to start from a clear surface: the depth test expects 0 at a pixel that an
    // earlier draw made white.
    std::vector<uint32_t> draw() const
    {
        return DrawInto(surface_, [&] { ParticleSystem_Draw(system_); });
    }
    // There is no bounds check. An x of 200 would read the first pixel of the next row, so both
    // coordinates must stay in 0 to 199.
    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[size_t(y * kSurface + x)]; }

    int32_t surface_ = -1;
    int32_t system_ = -1;
};

TEST_F(ParticleDrawing, TheShapeQuadSpansThirtyTwoTimesTheScaleAroundThePosition)
{
    // The box holds the first and last covered pixels, both included. At scale 1 around 100 that
    // is 100 - 32 = 68 to 100 + 32 - 1 = 131; an xscale of 2 doubles the reach to 36 and 163, and
    // a quarter turn moves that reach to the other axis.
    struct Case {
        float x, y, size, xscale, yscale, orientation, systemX, systemY;
        Box box;
    } cases[] = {
        {100, 100, 1, 1, 1, 0, 0, 0, {68, 68, 131, 131}},
        {100.7f, 100.9f, 1, 1, 1, 0, 0, 0, {68, 68, 131, 131}},  // the centre truncated to whole pixels
        {100, 100, 0.5f, 1, 1, 0, 0, 0, {84, 84, 115, 115}},
        {90, 120, 1, 1, 1, 0, 10, -20, {68, 68, 131, 131}},     // the system's offset added
        {100, 100, 1, 2, 1, 0, 0, 0, {36, 68, 163, 131}},
        {100, 100, 1, 2, 1, 90, 0, 0, {68, 36, 131, 163}},      // turned a quarter
    };
    for (const Case& c : cases) {
        // The rows share one system, so the square of the row before has to go or it would widen
        // the covered box.
        ParticleSystem_ClearParticles(system_);
        ParticleSystem_SetPosition(system_, c.systemX, c.systemY);
        const int32_t t = square(0xFFFFFF);
        // Equal minimum and maximum leave nothing to chance, so size and angle are exactly those
        // of the row.
        ParticleType_SetSize(t, c.size, c.size, 0, 0);
        ParticleType_SetScale(t, c.xscale, c.yscale);
        ParticleType_SetOrientation(t, c.orientation, c.orientation, 0, 0, false);
        Particle_Create(system_, c.x, c.y, t, 1);
        const auto pixels = draw();
        EXPECT_EQ(Covered(pixels, kSurface), c.box) << c.x << "," << c.y << " size " << c.size << " angle "
                                                    << c.orientation;
        // Two pixels inside the corner the square must be fully opaque white, which also catches a
        // quad with the right bounds but faded edges.
        EXPECT_EQ(at(pixels, c.box.left + 2, c.box.top + 2), 0xFFFFFFFFu);
    }
}

TEST_F(ParticleDrawing, ThePixelShapeCoversOnlyTheCentre)
{
    // The type is left at its defaults, which is what selects the pixel shape.
    const int32_t t = ParticleType_Create();
    Particle_Create(system_, 100, 100, t, 1);
    const auto pixels = draw();
    const Box box = Covered(pixels, kSurface);
    // The bounds allow a quad of up to 8 pixels around 100: 100 - 4 = 96 to 100 + 4 - 1 = 103.
    EXPECT_GE(box.left, 96);
    EXPECT_LE(box.right, 103);
    EXPECT_NE(at(pixels, 100, 100), 0u);
}

TEST_F(ParticleDrawing, OldToNewDrawsTheNewestLastAndNewToOldTheOldestLast)
{
    // Both squares are opaque and cover the same pixels, so the centre shows whichever was drawn
    // last.
    Particle_Create(system_, 100, 100, square(0x0000FF), 1);
    Particle_Create(system_, 100, 100, square(0x00FF00), 1);
    EXPECT_EQ(at(draw(), 100, 100), kGreen);
    // Only the order of drawing is turned round; the same two particles are drawn again.
    ParticleSystem_SetDrawOrder(system_, false);
    EXPECT_EQ(at(draw(), 100, 100), kRed);
}

TEST_F(ParticleDrawing, AdditiveTypesSwitchTheBlendAndTheDrawEndsWithNormalBlending)
{
    Particle_Create(system_, 100, 100, square(0x0000FF), 1);
    Particle_Create(system_, 100, 100, square(0x00FF00, true), 1);
    // Red is drawn first with normal blending and green is added to it: FF in the red byte and FF
    // in the green byte, with blue still 0.
    EXPECT_EQ(at(draw(), 100, 100), kYellow) << "green added onto red";
    // The last particle drawn was additive, so this value can only be back if the draw itself
    // restores the blend at its end.
    EXPECT_EQ(GPUState_GetRenderState(RS_DESTBLEND), 6) << "normal blending after the draw";

    // Additive, then a normal particle, then one skipped (its type destroyed): still normal after.
    ParticleSystem_ClearParticles(system_);
    // The type must still exist when its particle is created and is destroyed only afterwards,
    // which leaves a particle pointing at a missing type.
    const int32_t gone = square(0xFFFFFF);
    Particle_Create(system_, 100, 100, square(0x0000FF, true), 1);
    Particle_Create(system_, 100, 100, square(0x00FF00), 1);
    Particle_Create(system_, 100, 100, gone, 1);
    ParticleType_Destroy(gone);
    // The opaque green covers the red below it. Had the white particle been drawn after all, the
    // centre would be white.
    EXPECT_EQ(at(draw(), 100, 100), kGreen);
    EXPECT_EQ(GPUState_GetRenderState(RS_DESTBLEND), 6);
}

TEST_F(ParticleDrawing, SpriteParticlesPickTheirFrameByAgeStretchOrOffset)
{
    // Four frames of 8 x 8, frame i in colour i; origin in the middle.
    const uint32_t colours[4] = {kRed, kGreen, 0xFFFF0000u, 0xFFFFFFFFu};
    std::vector<uint32_t> texels(4 * 8 * 8);
    // The frames lie side by side in one strip, so x / 8 picks the frame: column 17 belongs to
    // frame 2.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) texels[size_t(y * 32 + x)] = colours[x / 8];
    auto* sprite = new CSprite();
    sprite->LoadFromPixels(reinterpret_cast<const uint8_t*>(texels.data()), 32, 8, 4, false, false, false, 4, 4, true);
    const int32_t index = sprites::add_sprite(sprite, "spr_frames");

    // With animation alone the frame is the age, 2 updates giving frame 2. Without it the first
    // frame stays. Stretched, the four frames are spread over the life: 5 of 10 steps give 5 * 4 /
    // 10 = 2.
    struct Case {
        bool animate, stretch;
        int32_t updates;
        uint32_t colour;
    } cases[] = {{true, false, 2, colours[2]}, {false, false, 2, colours[0]}, {true, true, 5, colours[2]}};
    for (const Case& c : cases) {
        ParticleSystem_ClearParticles(system_);
        const int32_t t = ParticleType_Create();
        // A life of 10 keeps the particle alive through the 5 updates of the last row and sets the
        // span the frames are stretched over.
        ParticleType_SetLife(t, 10, 10);
        ParticleType_SetSprite(t, index, c.animate, c.stretch, false);
        Particle_Create(system_, 50, 50, t, 1);
        for (int32_t k = 0; k < c.updates; ++k) ParticleSystem_Update(system_);
        const auto pixels = draw();
        EXPECT_EQ(at(pixels, 50, 50), c.colour) << c.animate << c.stretch;
        // The origin (4, 4) lands on the position: 50 - 4 = 46 to 50 + 4 - 1 = 53.
        EXPECT_EQ(Covered(pixels, kSurface), (Box{46, 46, 53, 53}));
    }

    // A sprite that does not exist falls back to the shape.
    const int32_t t = square(0xFFFFFF);
    // Set after the shape, because setting a shape clears the sprite. The shape stays stored in
    // the type and is there to fall back on.
    ParticleType_SetSprite(t, index + 5, true, false, false);
    ParticleSystem_ClearParticles(system_);
    Particle_Create(system_, 100, 100, t, 1);
    EXPECT_EQ(Covered(draw(), kSurface), (Box{68, 68, 131, 131}));
}

TEST_F(ParticleDrawing, DepthQueriesAndDrawingAtADepth)
{
    const int32_t a = system_, b = ParticleSystem_Create(-1, true), c = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(a, 10);
    // Above 10, so it is the greatest depth, yet close enough to 10 to be drawn together with it.
    ParticleSystem_SetDepth(b, 10.005f);
    ParticleSystem_SetDepth(c, -3);
    EXPECT_FLOAT_EQ(ParticleSystem_GetMaxDepth(), 10.005f);
    EXPECT_FLOAT_EQ(ParticleSystem_GetNextDepthBelow(10), -3);
    // Nothing lies below -3, and -1e9 is the answer that says so.
    EXPECT_FLOAT_EQ(ParticleSystem_GetNextDepthBelow(-3), -1e9f);
    ParticleSystem_SetAutomaticDraw(b, false);
    EXPECT_FLOAT_EQ(ParticleSystem_GetMaxDepth(), 10) << "only automatically drawn systems count";
    // Switched back on before the drawing part, where b has to appear.
    ParticleSystem_SetAutomaticDraw(b, true);

    // The three centres lie outside each other's squares, so one pixel for each system tells
    // whether it was drawn.
    Particle_Create(a, 40, 40, square(0xFFFFFF), 1);
    Particle_Create(b, 160, 160, square(0xFFFFFF), 1);
    Particle_Create(c, 100, 100, square(0xFFFFFF), 1);
    const auto pixels = DrawInto(surface_, [] { ParticleSystem_DrawAtDepth(10); });
    EXPECT_NE(at(pixels, 40, 40), 0u);
    EXPECT_NE(at(pixels, 160, 160), 0u) << "within 0.01 of the depth";
    EXPECT_EQ(at(pixels, 100, 100), 0u);
    EXPECT_EQ(at(DrawInto(surface_, [&] { ParticleSystem_DrawIfAutomatic(c); }), 100, 100), 0xFFFFFFFFu);
    ParticleSystem_SetAutomaticDraw(c, false);
    EXPECT_EQ(at(DrawInto(surface_, [&] { ParticleSystem_DrawIfAutomatic(c); }), 100, 100), 0u);
    EXPECT_EQ(at(DrawInto(surface_, [&] { ParticleSystem_Draw(c); }), 100, 100), 0xFFFFFFFFu)
        << "part_system_drawit draws whatever the flag";
}

TEST_F(ParticleDrawing, AlphaAndColourGoIntoTheVertexColour)
{
    const int32_t t = square(0x00FF00);
    ParticleType_SetAlpha1(t, 0.5f);
    Particle_Create(system_, 100, 100, t, 1);
    const uint32_t pixel = at(draw(), 100, 100);
    EXPECT_EQ(pixel & 0xFFu, 0u) << std::hex << pixel;
    EXPECT_EQ((pixel >> 16) & 0xFFu, 0u) << std::hex << pixel;
    // 255 * 0.5 = 127.5, with room for rounding in the blend.
    EXPECT_NEAR(double((pixel >> 8) & 0xFFu), 127.5, 2) << "green at half alpha over transparent black";

    // An alpha that is no number draws nothing visible.
    ParticleSystem_ClearParticles(system_);
    ParticleType_SetAlpha1(t, std::nanf(""));
    Particle_Create(system_, 100, 100, t, 1);
    EXPECT_EQ(at(draw(), 100, 100), 0u);
}

// The embedded image named after a shape (a name that contains it) replaces the built-in shape:
// drawn from its page entry around its point (32, 32).
TEST_F(ParticleDrawing, AnEmbeddedImageWithTheShapesNameReplacesTheShape)
{
    // The chunks are written in this order because write_tpag fills in the locations of the page
    // entries, and write_embi needs them to point an image at its entry.
    datafile::DataFileWriter w;
    datafile::write_gen8(w, datafile::Gen8Definition{});
    datafile::TexturePageEntryDefinition page;
    page.width = page.crop_width = page.full_width = 64;
    page.height = page.crop_height = page.full_height = 64;
    std::vector<datafile::Location> entries;
    datafile::write_tpag(w, {page}, &entries);
    // The first name merely contains the shape's name. The second matches a shape but has no page
    // entry, which the last part of the test relies on.
    datafile::write_embi(w, {{"my_pt_shape_square_red", entries[0]}, {"pt_shape_disk", {-1, 0}}});
    std::vector<uint32_t> texels(64 * 64, kRed);
    datafile::write_txtr(w, {{0, 0, datafile::encode_raw_texture(reinterpret_cast<const uint8_t*>(texels.data()), 64,
                                                                 64, 0)}});
    std::vector<uint8_t> file = w.finish();
    // The hooks hold plain pointers into the local vector, so it must neither move nor go away
    // while they are in use.
    g_RenderHooks.game_data_begin = file.data();
    g_RenderHooks.game_data_end = file.data() + file.size();
    ASSERT_TRUE(test_chunks::load(file, {{"GEN8", test_chunks::load_header},
                                         {"EMBI", EmbeddedImage_ReadChunk},
                                         {"TPAG", TexturePage_LoadChunk},
                                         {"TXTR", Texture_LoadChunk}}));
    // Matches image names to shapes, so it has to run after the chunks are loaded.
    Particle_FindShapeImages();

    Particle_Create(system_, 100, 100, square(0xFFFFFF), 1);
    auto pixels = draw();
    // The image is as large as the built-in square, so the box is the same and only the colour
    // tells them apart.
    EXPECT_EQ(Covered(pixels, kSurface), (Box{68, 68, 131, 131}));
    EXPECT_EQ(at(pixels, 100, 100), kRed) << "the embedded image, not the white square";

    // A shape whose image has no page entry keeps its built-in texture.
    ParticleSystem_ClearParticles(system_);
    const int32_t disk = square(0xFFFFFF);
    ParticleType_SetShape(disk, 1);
    Particle_Create(system_, 100, 100, disk, 1);
    pixels = draw();
    EXPECT_EQ(at(pixels, 100, 100), 0xFFFFFFFFu);
    // This pixel is inside the 64 x 64 quad but about 44 from the centre, beyond a radius of 32.
    EXPECT_EQ(at(pixels, 69, 69), 0u) << "the disk's corner is clear";

    // Torn down here rather than left to TearDown, while the file's bytes are still alive. The
    // system goes with the particle state, so its id is dropped too.
    particles::reset_state();
    system_ = -1;
    render::reset_state();
    data::reset_state();
}

}  // namespace
