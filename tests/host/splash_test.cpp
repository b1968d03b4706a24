// The splash: whether it is wanted, which image and where it sits.
#include "data_file_fixture.h"
#include "host/splash.h"

namespace data_file_test {
namespace {

TEST(SplashFit, KeepsTheImagesAspect)
{
    const struct {
        float w, h, iw, ih;
        host::SplashRect r;
    } cases[] = {
        {1000, 500, 100, 100, {250, 0, 750, 500}},   // wider window: side margins
        {500, 1000, 100, 100, {0, 250, 500, 750}},   // taller window: top and bottom margins
        {800, 600, 400, 300, {0, 0, 800, 600}},      // same aspect: the whole window
    };
    for (const auto& c : cases) {
        const host::SplashRect r = host::splash_fit(c.w, c.h, c.iw, c.ih);
        EXPECT_FLOAT_EQ(r.left, c.r.left);
        EXPECT_FLOAT_EQ(r.top, c.r.top);
        EXPECT_FLOAT_EQ(r.right, c.r.right);
        EXPECT_FLOAT_EQ(r.bottom, c.r.bottom);
    }
}

struct Seen {
    int frames = 0;
    host::SplashImage::Source source{};
    size_t file_size = 0;
    int releases = 0;
    bool freed = false;
};
Seen g_seen;

TEST_F(DataFileTest, SplashWantedAndItsImage)
{
    host::set_splash_drawer(
        [](const host::SplashImage& image, int32_t) {
            ++g_seen.frames;
            g_seen.source = image.source;
            g_seen.file_size = image.file_size;
            return true;
        },
        [](bool free_texture) {
            ++g_seen.releases;
            g_seen.freed = free_texture;
        });

    ASSERT_TRUE(load_and_scan(datafile::write_minimal_game()));
    EXPECT_FALSE(Splash_IsWanted());  // mode 0, no bit 16, no "splash.png"
    std::ofstream(root / "splash.png") << "png!";
    EXPECT_TRUE(Splash_IsWanted());
    g_seen = Seen{};
    Splash_DrawFrame(0);
    EXPECT_EQ(g_seen.source, host::SplashImage::Source::File);
    EXPECT_EQ(g_seen.file_size, 4u);
    Splash_DrawFrame(-1);
    EXPECT_TRUE(g_seen.freed);
    fs::remove(root / "splash.png");
    GameData_Free();

    const struct {
        uint32_t flags;
        host::SplashImage::Source source;
    } cases[] = {{0x200, host::SplashImage::Source::ExistingTexture},
                 {0x10000, host::SplashImage::Source::BuiltinImage}};
    for (const auto& c : cases) {
        datafile::MinimalGameDefinition def;
        def.header.option_flags = c.flags;
        ASSERT_TRUE(load_and_scan(datafile::write_minimal_game(def)));
        EXPECT_TRUE(Splash_IsWanted());
        g_seen = Seen{};
        Splash_DrawFrame(0);
        EXPECT_EQ(g_seen.source, c.source);
        Splash_DrawFrame(-1);
        EXPECT_FALSE(g_seen.freed);  // those textures stay
        GameData_Free();
    }

    host::set_splash_drawer(nullptr, nullptr);
    const int32_t before = host::splash_frames_drawn();
    Splash_DrawFrame(1);  // nothing to draw with: no frame, no wait
    EXPECT_EQ(host::splash_frames_drawn(), before);
    Splash_DrawFrame(-1);  // the splash ends: nothing read for it stays behind
}

}  // namespace
}  // namespace data_file_test
