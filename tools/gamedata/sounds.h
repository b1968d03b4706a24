// The game's sounds, synthesised at build time: the dice landing (one pitch per face), chips, the
// throw, the button click, the count tick and the result jingles. Each is 16-bit mono PCM at
// 44,100 Hz; slots the game never plays hold a few milliseconds of silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gamedata {

struct SoundArt {
    std::string name;
    std::vector<int16_t> samples;   // mono, kSoundSampleRate a second
};

constexpr int32_t kSoundSampleRate = 44100;
constexpr int32_t kSoundCount = 26;

// The sound a die plays when it lands showing `face` (1 to 6).
int32_t landing_sound(int32_t face);

// Every sound, index i at position i.
std::vector<SoundArt> game_sounds();

}  // namespace gamedata
