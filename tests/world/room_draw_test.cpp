// Room drawing of one frame: a room of layers read from a data file, with a tiled background layer
// behind a sprite instance and an instance that logs every draw event pass. The frame is compared
// byte for byte with its golden image.
//
// To re-make the golden image after a deliberate change, run with QX_WRITE_GOLDEN=1, look at
// tests/render/golden/room_frame.png, and commit it.
#include "render/transforms.h"
#include "room_draw_fixture.h"

namespace render_test {
namespace {

const std::filesystem::path kGolden = std::filesystem::path(__FILE__).parent_path() / "golden" / "room_frame.png";

std::vector<int32_t>& passes()
{
    static std::vector<int32_t> log;
    return log;
}
// The cull rectangle each pass ran with.
std::vector<CullRect>& pass_culls()
{
    static std::vector<CullRect> log;
    return log;
}
template <int32_t Sub>
void log_pass(CInstance*, CInstance*)
{
    passes().push_back(Sub);
    pass_culls().push_back(Graphics_GetCullRect());
}

class RoomFrame : public RoomDrawTest {
protected:
    void SetUp() override
    {
        RoomDrawTest::SetUp();
        passes().clear();
        pass_culls().clear();
        world::set_layers_enabled(true);
        datafile::ObjtDefinition objects;
        datafile::ObjectRecordDefinition sprite, logger;
        sprite.name = "oSprite";
        sprite.sprite = 0;
        logger.name = "oLogger";
        objects.objects = {sprite, logger};

        datafile::RoomDefinition room;
        room.width = room.height = kSize;
        room.colour = 0x404040;
        room.flags = 4;  // the display buffer is kept: the room's colour is the only clear
        datafile::RoomInstanceDefinition a, b;
        a.id = 100001;
        a.object = 0;
        a.x = 32;
        a.y = 44;
        b.id = 100002;
        b.object = 1;
        room.instances = {a, b};
        datafile::LayerDefinition instances, background;
        instances.name = "Instances";
        instances.id = 1;
        instances.type = 2;
        instances.depth = 0;
        instances.instances = {100001, 100002};
        background.name = "Background";
        background.id = 2;
        background.type = 1;
        background.depth = 100;
        background.y = 40;
        background.background.sprite = 1;
        background.background.htiled = 1;
        room.layers = {instances, background};
        ASSERT_TRUE(load_game({page(0, 16), page(16, 8)}, texture_texels(), 24, 16, objects, room));

        ObjectDefinition* log = Object_FindByIndex(1);
        ASSERT_NE(log, nullptr);
        add_event(log, EVENT_DRAW, 76, log_pass<76>);
        add_event(log, EVENT_DRAW, 72, log_pass<72>);
        add_event(log, EVENT_DRAW, 0, log_pass<0>);
        add_event(log, EVENT_DRAW, 73, log_pass<73>);
        add_event(log, EVENT_DRAW, 77, log_pass<77>);
        add_event(log, EVENT_DRAW, 74, log_pass<74>);
        add_event(log, EVENT_DRAW, 64, log_pass<64>);
        add_event(log, EVENT_DRAW, 75, log_pass<75>);
        Object_LinkParentsAndEvents();
        ObjectLists_Build();
        Room_Start(0, true);
        ASSERT_NE(CurrentRoom, nullptr);
    }
};

TEST_F(RoomFrame, BackgroundLayerAndSpriteInstanceMatchGoldenWithPassOrderAndOneClear)
{
    const int64_t clears = Frame_GetClearCount();
    DrawRoom();
    // 76 | 72 0 73 | 77 | 74 64 75: pre-draw, the one view, post-draw, the GUI passes.
    EXPECT_EQ(passes(), (std::vector<int32_t>{76, 72, 0, 73, 77, 74, 64, 75}));
    EXPECT_EQ(Frame_GetClearCount() - clears, 1);
    EXPECT_TRUE(AppSurface_IsInUse());
    EXPECT_EQ(Surface_GetStackDepth(), 0);
    EXPECT_EQ(View_GetCurrent(), 0);

    const std::vector<uint32_t> pixels = screen();
    ASSERT_EQ(pixels.size(), size_t(kSize * kSize));
    if (std::getenv("QX_WRITE_GOLDEN") != nullptr) {
        ASSERT_TRUE(write_png(kGolden, pixels, kSize, kSize));
        GTEST_SKIP() << "golden image written to " << kGolden;
    }
    const std::vector<uint32_t> golden = read_png(kGolden);
    ASSERT_EQ(golden.size(), pixels.size()) << "cannot read " << kGolden;
    for (size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_EQ(pixels[i], golden[i]) << "first difference at (" << i % kSize << ", " << i / kSize << ")";
    }

    // A second frame draws the same picture with one clear again.
    passes().clear();
    const int64_t again = Frame_GetClearCount();
    DrawRoom();
    EXPECT_EQ(Frame_GetClearCount() - again, 1);
    EXPECT_EQ(passes().size(), 8u);
    EXPECT_EQ(screen(), pixels);
}

// Room, window and GUI are all 64 x 64 here: every pass culls against that area grown by 0.999 once,
// frame after frame.
TEST_F(RoomFrame, EveryPassCullsAgainstItsAreaGrownOnce)
{
    for (int frame = 0; frame < 2; ++frame) {
        pass_culls().clear();
        DrawRoom();
        ASSERT_EQ(pass_culls().size(), 8u);
        for (size_t i = 0; i < pass_culls().size(); ++i) {
            const CullRect& c = pass_culls()[i];
            EXPECT_FLOAT_EQ(c.left, -0.999f) << "pass " << passes()[i];
            EXPECT_FLOAT_EQ(c.top, -0.999f) << "pass " << passes()[i];
            EXPECT_FLOAT_EQ(c.right, kSize + 0.999f) << "pass " << passes()[i];
            EXPECT_FLOAT_EQ(c.bottom, kSize + 0.999f) << "pass " << passes()[i];
        }
        passes().clear();
    }
}

}  // namespace
}  // namespace render_test
