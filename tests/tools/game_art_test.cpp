// The game's art and sounds as the generator makes them: dice show their pips, tinted art is light,
// the sprites the code draws have the frames and origins it relies on, and every die face lands
// with a sound of its own pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "gamedata/art.h"
#include "gamedata/sounds.h"

namespace {

using gamedata::SpriteArt;

// Drawn once on first use and shared by the tests after that; the reference stays good for the
// whole run.
const std::vector<SpriteArt>& sprites()
{
    static const std::vector<SpriteArt> all = gamedata::game_sprites(gamedata::default_bold_font_path());
    return all;
}

// The dark, opaque blobs of a frame (4-connected): the pips of a die.
int dark_blobs(const SpriteArt& s, size_t frame)
{
    const std::vector<uint8_t>& p = s.frames.at(frame).rgba;
    const auto dark = [&](int x, int y) {
        // Four bytes a pixel, row by row. The index is unchecked, so callers must pass a point
        // inside the frame.
        const uint8_t* q = &p[(size_t(y) * size_t(s.width) + size_t(x)) * 4];
        // Nearly opaque and on average below 80 a channel: 70, 70, 70 adds up to 210 and counts,
        // 90, 90, 90 gives 270 and does not. An outline this dark would count as a blob too, so
        // the blank face's 0 also covers the outline.
        return q[3] > 200 && q[0] + q[1] + q[2] < 240;
    };
    std::vector<bool> seen(size_t(s.width) * size_t(s.height), false);
    int blobs = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            // A dark pixel no earlier fill has reached starts a new blob, and the fill below marks
            // the rest of it so that it counts once.
            if (seen[size_t(y * s.width + x)] || !dark(x, y)) continue;
            ++blobs;
            std::vector<std::pair<int, int>> todo = {{x, y}};
            // Pixels are marked when they are queued, not when they are taken out, so none is
            // queued twice.
            seen[size_t(y * s.width + x)] = true;
            while (!todo.empty()) {
                const auto [cx, cy] = todo.back();
                todo.pop_back();
                // Diagonal neighbours are left out, so pips that touch only at a corner stay two
                // blobs.
                for (const auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = cx + dx, ny = cy + dy;
                    // This must come before the lookups below, which would otherwise read outside
                    // the frame or wrap into the next row.
                    if (nx < 0 || ny < 0 || nx >= s.width || ny >= s.height) continue;
                    if (seen[size_t(ny * s.width + nx)] || !dark(nx, ny)) continue;
                    seen[size_t(ny * s.width + nx)] = true;
                    todo.emplace_back(nx, ny);
                }
            }
        }
    return blobs;
}

TEST(GameArt, EachDieFaceShowsItsPipsAndFrameZeroIsBlank)
{
    const SpriteArt& faces = sprites().at(gamedata::kSpriteDieFaces);
    ASSERT_EQ(faces.frames.size(), 7u);
    for (size_t face = 0; face <= 6; ++face) EXPECT_EQ(dark_blobs(faces, face), int(face)) << "face " << face;
}

TEST(GameArt, ArtThatTheGameTintsIsMostlyLight)
{
    // A tint multiplies the art's colour: dark art would hide the seat colours. Outlines and pips
    // may be dark; most of the art must be light.
    for (int32_t index : {gamedata::kSpriteDieFaces, gamedata::kSpritePointer, gamedata::kSpriteHand,
                          gamedata::kSpriteChip, gamedata::kSpriteLogo}) {
        const SpriteArt& s = sprites().at(size_t(index));
        int light = 0, opaque = 0;
        for (const gamedata::Frame& f : s.frames)
            for (size_t i = 0; i < f.rgba.size(); i += 4) {
                // Pixels less than half opaque count neither way, so a large transparent margin
                // cannot sway the share.
                if (f.rgba[i + 3] < 128) continue;
                ++opaque;
                if (f.rgba[i] + f.rgba[i + 1] + f.rgba[i + 2] > 3 * 200) ++light;
            }
        // Stops here when nothing is opaque, since the share below divides by this count.
        ASSERT_GT(opaque, 0) << s.name;
        EXPECT_GT(double(light) / opaque, 0.5) << s.name;
    }
}

TEST(GameArt, SpritesTheCodeDrawsHaveTheFramesSizesAndOriginsItPlacesThemBy)
{
    struct Expect {
        int32_t index;
        size_t frames;
        int32_t width, height, origin_x, origin_y;
    };
    const Expect table[] = {
        {gamedata::kSpriteSetupArrows, 2, 10, 10, 0, 0}, {gamedata::kSpriteTumblingDie, 3, 20, 20, 10, 10},
        {gamedata::kSpriteDieFaces, 7, 20, 20, 10, 10},  {gamedata::kSpritePointerMask, 1, 2, 2, 0, 0},
        {gamedata::kSpriteKeyPlate, 1, 12, 12, 4, 1},    {gamedata::kSpriteHand, 2, 64, 40, 10, 20},
        {gamedata::kSpriteCoin, 2, 24, 24, 12, 12},      {gamedata::kSpriteChip, 1, 14, 8, 7, 4},
        {gamedata::kSpriteLogo, 1, 166, 44, 0, 0},
    };
    // The table leaves some sprites out, so the total is checked on its own.
    ASSERT_EQ(sprites().size(), size_t(gamedata::kSpriteCount));
    for (const Expect& e : table) {
        const SpriteArt& s = sprites().at(size_t(e.index));
        EXPECT_EQ(s.frames.size(), e.frames) << s.name;
        EXPECT_EQ(s.width, e.width) << s.name;
        EXPECT_EQ(s.height, e.height) << s.name;
        EXPECT_EQ(s.origin_x, e.origin_x) << s.name;
        EXPECT_EQ(s.origin_y, e.origin_y) << s.name;
        // Every frame must fill the sprite's full size: a 20 by 20 die face takes 1600 bytes.
        for (const gamedata::Frame& f : s.frames) EXPECT_EQ(f.rgba.size(), size_t(e.width * e.height * 4)) << s.name;
    }
}

TEST(GameArt, AMissingFontIsAClearError)
{
    // Calls the generator directly, since sprites() keeps its first result and always uses the
    // default font.
    EXPECT_THROW(gamedata::game_sprites("/no/such/font.ttf"), std::runtime_error);
}

// The power of `hz` in the samples (Goertzel).
double power_at(const std::vector<int16_t>& samples, double hz)
{
    // The angle the wanted tone advances by in one sample.
    const double w = 2.0 * 3.14159265358979323846 * hz / gamedata::kSoundSampleRate;
    double s1 = 0.0, s2 = 0.0;
    for (int16_t x : samples) {
        // A resonator tuned to that angle: a tone at hz builds up in s1 and s2 while others
        // largely cancel out. Only the last two values are kept.
        const double s0 = x + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The power comes out without the phase, so it does not matter where in its cycle the tone
    // starts. It grows with length and loudness, so compare results only within one sound.
    return s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
}

TEST(GameSounds, EveryDieFaceLandsWithItsOwnPitch)
{
    const std::vector<gamedata::SoundArt> sounds = gamedata::game_sounds();
    ASSERT_EQ(sounds.size(), size_t(gamedata::kSoundCount));
    // The faces map to the sound numbers the game plays.
    const int32_t by_face[] = {9, 1, 11, 12, 24, 22};
    for (int32_t face = 1; face <= 6; ++face) EXPECT_EQ(gamedata::landing_sound(face), by_face[face - 1]);
    // Each landing is loudest at its own face's pitch among the six.
    for (int32_t face = 1; face <= 6; ++face) {
        const std::vector<int16_t> samples = sounds.at(size_t(gamedata::landing_sound(face))).samples;
        ASSERT_FALSE(samples.empty());
        int32_t loudest = 0;
        // Below any real power, so the first pitch tried is taken as the best so far.
        double best = -1.0;
        for (int32_t other = 1; other <= 6; ++other) {
            // Each face is two semitones above the one before: face 1 at 520 Hz, face 4 at about
            // 735, face 6 at about 927.
            const double p = power_at(samples, 520.0 * std::pow(2.0, (other - 1) * 2.0 / 12.0));
            if (p > best) {
                best = p;
                loudest = other;
            }
        }
        EXPECT_EQ(loudest, face);
    }
}

TEST(GameSounds, EverySoundTheGamePlaysIsHeardAndTheRestAreSilent)
{
    const std::vector<gamedata::SoundArt> sounds = gamedata::game_sounds();
    const std::vector<int32_t> played = {1, 2, 4, 5, 6, 7, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23, 24, 25};
    // Sounds outside the list must still hold samples, but every one of them zero.
    for (int32_t i = 0; i < gamedata::kSoundCount; ++i) {
        const std::vector<int16_t> samples = sounds.at(size_t(i)).samples;
        ASSERT_FALSE(samples.empty()) << i;
        int32_t peak = 0;
        for (int16_t s : samples) peak = std::max(peak, std::abs(int32_t(s)));
        const bool heard = std::find(played.begin(), played.end(), i) != played.end();
        if (heard) EXPECT_GT(peak, 3000) << sounds[size_t(i)].name;
        else EXPECT_EQ(peak, 0) << sounds[size_t(i)].name;
        // No peak may pass seven tenths of full scale: 32767 * 7 / 10 is 22936 in whole numbers,
        // and 1 more allows for rounding.
        EXPECT_LE(peak, 32767 * 7 / 10 + 1) << sounds[size_t(i)].name;
    }
}

}  // namespace
