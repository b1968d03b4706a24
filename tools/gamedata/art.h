// The game's sprite art, drawn by code at build time: dice, shadows, the throwing hand, chips, the
// coin, the peg board's pieces, buttons, keys, pointers and the logo. Each sprite is a list of
// frames of one size with an origin; slots the game never draws hold a small empty placeholder.
//
// Art that the game tints (dice faces, pointers, the hand, chips, the logo) is white or light, so
// that the tint shows; everything else carries its own colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gamedata {

// Pixels are RGBA, 8 bits a channel, rows top first, not premultiplied.
struct Frame {
    std::vector<uint8_t> rgba;
};

struct SpriteArt {
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    int32_t origin_x = 0;
    int32_t origin_y = 0;
    std::vector<Frame> frames;
};

// Sprite numbers that the game's code and data use.
constexpr int32_t kSpriteSetupArrows = 0;
constexpr int32_t kSpriteStartPlate = 1;
constexpr int32_t kSpriteRestartPlate = 2;
constexpr int32_t kSpriteDieShadow = 3;
constexpr int32_t kSpritePeg = 4;
constexpr int32_t kSpriteWall = 5;
constexpr int32_t kSpriteBall = 6;
constexpr int32_t kSpriteTumblingDie = 7;
constexpr int32_t kSpritePointerMask = 8;
constexpr int32_t kSpriteToggle = 9;
constexpr int32_t kSpriteLogo = 10;
constexpr int32_t kSpriteTitleShadow = 11;
constexpr int32_t kSpriteKeyPlate = 14;
constexpr int32_t kSpriteChipBase = 15;
constexpr int32_t kSpriteDieFaces = 27;
constexpr int32_t kSpritePointer = 28;
constexpr int32_t kSpriteHand = 32;
constexpr int32_t kSpriteCoin = 33;
constexpr int32_t kSpriteChip = 37;
constexpr int32_t kSpriteCount = 38;

// Every sprite, index i at position i. `font_path` is the bold face the logo is set in (rendered
// through FreeType); throws std::runtime_error when it cannot be read.
std::vector<SpriteArt> game_sprites(const std::string& font_path);

// The bold face of the system's DejaVu fonts.
std::string default_bold_font_path();

}  // namespace gamedata
