// Vector blocks for the sprite tests, built word by word: solid rectangles placed by one frame's
// objects, with their depths and clip depths.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace vector_test {

constexpr float kTwips = 20.0f;  // per pixel
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Rect {
    float left, top, right, bottom;  // pixels
};

struct Shape {
    Shape(Rect r, uint32_t c, std::vector<uint32_t> t = {0, 1, 2, 0, 2, 3}) : rect(r), colour(c), triangles(t) {}
    Rect rect;
    uint32_t colour;                  // 0xAABBGGRR
    std::vector<uint32_t> triangles;
    uint32_t fill_style = 0;
    std::vector<uint32_t> aa_edges;   // index pairs; each corner's fringe offset points outwards
    uint32_t extra_vertices = 0;      // unused vertices after the four corners
    // A linear gradient fill in place of the solid colour: {ratio, colour} entries running from the
    // rectangle's left edge to its right edge.
    std::vector<std::pair<uint32_t, uint32_t>> ramp;
    // A clamped bitmap fill of the block's bitmap (one row of texels across the rectangle).
    bool bitmap_fill = false;
};

struct Object {
    uint32_t item, depth, clip_depth;
};

// A vector block (version 6) of rectangles, `frames` equal frames (64 x 64) placing the objects in
// order. With `bitmap` (one row of 0xAABBGGRR texels), item 0 is that bitmap (id 100, 32-bit pixels
// stored blue first, or `png`, the same row encoded, when given) and the shapes follow it.
inline std::vector<uint8_t> block_of(const std::vector<Shape>& shapes, const std::vector<Object>& objects,
                                     uint32_t version = 6, const std::vector<uint32_t>& bitmap = {},
                                     uint32_t frames = 1, const std::vector<uint8_t>& png = {})
{
    std::vector<uint32_t> w;
    auto f = [&w](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        w.push_back(bits);
    };
    auto identity = [&] {
        for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) f(v);
    };
    w.insert(w.end(), {0x80000000u, version, uint32_t(shapes.size() + (bitmap.empty() ? 0 : 1))});
    if (!bitmap.empty() && !png.empty()) {
        w.insert(w.end(), {2u, 100u, 3u, uint32_t(bitmap.size()), 1u, uint32_t(png.size()), 0u, 0u});
        const size_t at = w.size();
        w.resize(at + (png.size() + 3) / 4, 0u);
        std::memcpy(&w[at], png.data(), png.size());
    } else if (!bitmap.empty()) {
        w.insert(w.end(), {2u, 100u, 9u, uint32_t(bitmap.size()), 1u, uint32_t(bitmap.size() * 4), 0u, 0u});
        for (uint32_t t : bitmap) w.push_back((t & 0xFF00FF00u) | (t & 0xFFu) << 16 | (t >> 16 & 0xFFu));
    }
    for (size_t i = 0; i < shapes.size(); ++i) {
        const Shape& s = shapes[i];
        w.insert(w.end(), {1u, uint32_t(i + 1), 0, 0, 0, 0, 1u});  // shape, id, kept words, one sub-shape
        w.insert(w.end(), {1u, 0u, 1u});                            // one fill, no lines, one mesh
        if (s.bitmap_fill) {
            const float a = float(bitmap.size()) / ((s.rect.right - s.rect.left) * kTwips);
            w.insert(w.end(), {3u, 1u, 100u});
            for (float v : {a, 0.0f, -a * s.rect.left * kTwips, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f}) f(v);
        } else if (s.ramp.empty()) {
            w.insert(w.end(), {1u, s.colour});
        } else {
            // u = (a x + tx) / 32768 + 0.5 runs from 0 at the left edge to 1 at the right one.
            const float a = 32768.0f / ((s.rect.right - s.rect.left) * kTwips);
            w.insert(w.end(), {2u, 0u});
            for (float v : {a, 0.0f, -16384.0f - a * s.rect.left * kTwips, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}) f(v);
            w.push_back(uint32_t(s.ramp.size()));
            for (const auto& [ratio, colour] : s.ramp) w.insert(w.end(), {ratio, colour});
        }
        const uint32_t aa = s.aa_edges.empty() ? 0u : 4u;
        w.insert(w.end(), {0u, s.fill_style, kNone, 4u + s.extra_vertices, 0u, uint32_t(s.triangles.size() / 3), 0u,
                           0u, uint32_t(s.aa_edges.size() / 2), aa, 0u, 0u});
        for (float v : {s.rect.left, s.rect.top, s.rect.right, s.rect.top, s.rect.right, s.rect.bottom, s.rect.left,
                        s.rect.bottom})
            f(v * kTwips);
        for (uint32_t k = 0; k < s.extra_vertices * 2; ++k) f(0.0f);
        w.insert(w.end(), s.triangles.begin(), s.triangles.end());
        w.insert(w.end(), s.aa_edges.begin(), s.aa_edges.end());
        if (aa > 0)
            for (float v : {-1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f}) f(v);
    }
    w.insert(w.end(), {0u, frames});  // kept word, frame count
    for (float v : {0.0f, 64.0f, 0.0f, 64.0f}) f(v * kTwips);
    w.insert(w.end(), {0u, 0u, 0u});  // no masks
    for (uint32_t frame = 0; frame < frames; ++frame) {
        w.push_back(uint32_t(objects.size()));
        for (float v : {0.0f, 64.0f, 0.0f, 64.0f}) f(v * kTwips);
        for (const Object& o : objects) {
            w.insert(w.end(), {1u, o.item, o.depth, o.clip_depth, 256, 256, 256, 256, 0, 0, 0, 0});
            for (float v : {0.0f, 64.0f, 0.0f, 64.0f}) f(v * kTwips);
            identity();
        }
    }
    std::vector<uint8_t> bytes(w.size() * 4);
    std::memcpy(bytes.data(), w.data(), bytes.size());
    return bytes;
}

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;

// A clip square at depth 1 masking depths up to 3; a red band at depth 2, a green one at depth 3
// and a blue one at depth 4, all three across the whole width.
inline std::vector<uint8_t> clip_scene()
{
    return block_of({Shape({16, 16, 48, 48}, 0xFFFFFFFFu), Shape({0, 4, 64, 28}, kRed), Shape({0, 32, 64, 44}, kGreen),
                     Shape({0, 50, 64, 60}, kBlue)},
                    {{0, 1, 3}, {1, 2, 0}, {2, 3, 0}, {3, 4, 0}});
}

}  // namespace vector_test
