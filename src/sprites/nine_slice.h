// Nine-slice settings of a bitmap sprite and their drawing: four border widths cut a frame into
// corners, edges and a centre; drawn at another size the corners keep their pixel size, the edges
// stretch along one axis and the centre along both, or edges and centre are filled with tiles.
//
// Layout for a drawn size W x H (a negative size mirrors that axis) of a w x h sprite with borders
// L, T, R, B: horizontally, W < L gives a left column W wide and nothing else; L <= W < L + R a
// left column L and a right column W - L; otherwise L, a centre stretched by
// kx = (W - L - R) / (w - L - R), and R. Source column edges c0..c3 and destination edges X0..X3
// follow (rows likewise).
//
// The tiled draw builds its triangles once into a cache and reuses them until a border, a mode,
// the size, the frame or the sprite changes.
//
// The settings are also the script struct "NineSlice" (object kind 20) that game code reads and
// writes through the accessor members left, top, right, bottom, enabled and tilemode.
//
// Ownership: a collector object (runtime/object_base.h): born with `new`, freed only by the
// collector. A sprite holding one keeps it reachable through its collector proxy (sprite.h).
// Thread: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/object_base.h"

class CSprite;

constexpr int32_t OBJECT_KIND_NINE_SLICE = 20;

// Tile modes of the edges and the centre; the corners always stretch.
enum NineSliceTileMode : int32_t {
    kNineSliceStretch = 0,
    kNineSliceRepeat = 1,
    kNineSliceMirror = 2,    // every odd tile mirrored in that direction
    kNineSliceSingle = 3,    // the source slice once at its own size, cut at the slice's far edges
    kNineSliceHidden = 4,
};

// The source and destination edges of one axis.
struct NineSliceAxis {
    float c[4];      // source edges
    float d[4];      // destination edges (before mirroring)
    float factor;    // the centre's stretch
};

struct CNineSliceData : public QXObjectBase {
    // The defaults; registered with the collector and given the "NineSlice" prototype.
    CNineSliceData();
    ~CNineSliceData() override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, runtime::GCDeferralList* list) override;

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tile_modes[5] = {0, 0, 0, 0, 0};  // left, top, right, bottom edge, centre

    // Cache of the tiled draw.
    bool cache_stale = true;
    float cached_width = 0, cached_height = 0;
    int32_t cached_sprite = 0, cached_frame = 0;
    float origin_x = 0, origin_y = 0;
    std::vector<float> positions;  // x, y per vertex, three vertices a triangle
    std::vector<float> uvs;        // u, v per vertex

    // The layout of one axis: drawn size `drawn` (made positive) of a sprite side `size` with the
    // borders `near` and `far`.
    static NineSliceAxis Layout(float drawn, int32_t size, int32_t near, int32_t far);

    // Draws the frame as nine slices at (x, y) sized W x H, rotated by `angle` degrees; false when
    // there is nothing to draw (no bitmap frames, or a frame whose texture does not exist).
    bool Draw(float x, float y, float W, float H, float angle, uint32_t colour, float alpha, int32_t frame,
              const CSprite* sprite, bool ignore_origin);
    void BuildTiles(float W, float H, int32_t frame, const CSprite* sprite);
    bool DrawTiles(float x, float y, float angle, uint32_t colour, float alpha, const CSprite* sprite,
                   bool ignore_origin);

private:
    void append(float x, float y, float u, float v);
};

// The object of a script value when it is nine-slice data, else null.
CNineSliceData* NineSlice_FromValue(const RValue* value);
// Forgets the shared "NineSlice" prototype (the runtime's reset frees it).
void reset_nine_slice_script_state();
