// The shared sprite scene (scene.csv): per sprite its position, start angle and turn per frame
// (radians, clockwise on the screen), scale, colour and alpha. Read by the sprite benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

struct SceneSprite {
    float x, y, rot, speed, scale;
    uint32_t colour;  // 0xBBGGRR
    float alpha;
};

inline uint32_t scene_byte(float c) { return uint32_t(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); }

// The first `n` sprites of the scene file (fewer when it holds fewer).
inline std::vector<SceneSprite> read_scene(const std::string& path, size_t n)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    std::vector<SceneSprite> out;
    while (out.size() < n && std::getline(in, line)) {
        std::istringstream fields(line);
        float v[9];
        char comma;
        for (int i = 0; i < 9; ++i) fields >> v[i] >> comma;
        out.push_back({v[0], v[1], v[2], v[3], v[4],
                       scene_byte(v[5]) | scene_byte(v[6]) << 8 | scene_byte(v[7]) << 16, v[8]});
    }
    return out;
}

}  // namespace bench
