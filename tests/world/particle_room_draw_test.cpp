// Particle systems drawn by the room: a system's layer element draws it in its layer's turn, and
// only while its automatic-draw flag is set.
#include "particles/particle_layers.h"
#include "particles/particle_systems.h"
#include "particles/particle_types.h"
#include "render/builtin_images.h"
#include "room_draw_fixture.h"
#include "world/particle_services.h"

namespace render_test {
namespace {

// Builds a 64 x 64 room with no instances, just an empty effects layer at depth 300 in front of a
// solid green background layer at depth 400. A pixel is therefore green unless a particle covers
// it.
class ParticleRoom : public RoomDrawTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first: it resets the render state and starts the graphics
        // that the calls below build on.
        RoomDrawTest::SetUp();
        BuiltinImages_SetTableMaker(render::builtin_image_table);
        world::set_layers_enabled(true);
        world::install_particle_services();
        datafile::ObjtDefinition objects;
        datafile::RoomDefinition room;
        room.width = room.height = kSize;
        datafile::LayerDefinition effects;
        effects.name = "Effects";
        effects.id = 1;
        effects.type = 2;
        effects.depth = 300;
        datafile::LayerDefinition background;
        background.name = "Colour";
        background.id = 2;
        background.type = 1;
        background.depth = 400;
        background.background.colour = 0xFF00C000;
        room.layers = {effects, background};
        datafile::TexturePageEntryDefinition entry;
        entry.width = entry.height = entry.crop_width = entry.crop_height = entry.full_width = entry.full_height = 1;
        // A failed load leaves SetUp at this line, so the room is never started on missing data.
        ASSERT_TRUE(load_game({entry}, {0xFFFFFFFF}, 1, 1, objects, room));
        ObjectLists_Build();
        Room_Start(0, true);
    }
};

TEST_F(ParticleRoom, TheLayerElementDrawsTheSystemOverTheLayersBehindIt)
{
    // The 1 is the id of the Effects layer, which ties the system to that layer's turn.
    const int32_t ps = ParticleSystem_Create(1, true);
    ASSERT_GE(ps, 0);
    const int32_t t = ParticleType_Create();
    ParticleType_SetShape(t, 2);
    ParticleType_SetSize(t, 0.25f, 0.25f, 0, 0);
    ParticleType_SetColour1(t, 0x0000FF);
    Particle_Create(ps, 32, 32, t, 1);
    DrawRoom();
    std::vector<uint32_t> pixels = screen();
    ASSERT_EQ(pixels.size(), size_t(kSize * kSize));
    EXPECT_EQ(pixels[32 * kSize + 32], 0xFF0000FFu) << "the 16 x 16 quad around (32, 32)";
    // Pixels are 0xAABBGGRR, so the particle is red. A 16-pixel quad centred on 32 covers 24 to
    // 39, which makes 24 the first pixel inside, and 23 and 40 the nearest ones outside.
    EXPECT_EQ(pixels[24 * kSize + 24], 0xFF0000FFu);
    EXPECT_EQ(pixels[23 * kSize + 23], 0xFF00C000u);
    EXPECT_EQ(pixels[40 * kSize + 40], 0xFF00C000u);

    // The system and its particle stay alive; only the flag changes between the two frames, so the
    // green centre is due to the flag alone.
    ParticleSystem_SetAutomaticDraw(ps, false);
    DrawRoom();
    pixels = screen();
    EXPECT_EQ(pixels[32 * kSize + 32], 0xFF00C000u) << "not drawn without automatic draw";
}

}  // namespace
}  // namespace render_test
