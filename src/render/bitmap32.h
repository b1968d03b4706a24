// CBitmap32: the editable 32-bit image through which loaded image files and surface read-backs
// pass on their way to textures, with the edits the sprite loaders need (background removal,
// edge smoothing, sub-rectangles, alpha from another image, nearest-neighbour resizing, bounds of
// the visible texels).
//
// A texel is a u32 whose bytes in memory are the colour bytes of the source in their order and,
// in the top byte (the fourth byte in memory), the alpha; alpha 0 is fully transparent. A bitmap
// filled from a colour 0xBBGGRR stores the bytes B, G, R, 255.
//
// A bitmap that cannot be made from its source is invalid: 0 x 0, no texels; every edit of an
// invalid bitmap does nothing. Texel blocks come from the memory manager; sizes are limited to
// 2^31 - 1 bytes (a larger request gives an invalid bitmap).
//
// Ownership: a CBitmap32 owns its texels; it is movable, and copied only through ConstructCopy.
// Thread: main thread only (no shared state, no locking).
#pragma once

#include <cstdint>
#include <memory>

class IBitmap;
class TBitmap;

class CBitmap32 {
public:
    struct Data {
        int32_t byte_size;  // width x height x 4
        uint32_t* texels;   // owned by the bitmap; null when invalid
    };
    struct Bounds {
        float left, top, right, bottom;
    };

    CBitmap32() = default;  // invalid
    CBitmap32(const CBitmap32&) = delete;
    CBitmap32& operator=(const CBitmap32&) = delete;
    CBitmap32(CBitmap32&& other) noexcept;
    CBitmap32& operator=(CBitmap32&& other) noexcept;
    virtual ~CBitmap32();

    // A bitmap of max(width, 1) x max(height, 1) texels, each the colour with alpha 255.
    static CBitmap32 ConstructFilled(int32_t width, int32_t height, uint32_t colour);
    // keep_alpha: ConstructFrom32BitBitmap, otherwise ConstructFromBitmapConverted.
    static CBitmap32 ConstructFromBitmap(IBitmap& source, bool remove_background, bool smooth_edges, bool keep_alpha);
    // Types 6 and 7 through ConstructFrom24Or32Bit; other types are first assigned to a temporary
    // TBitmap and converted from it (which only a 24- or 32-bit bitmap survives).
    static CBitmap32 ConstructFromBitmapConverted(IBitmap& source, bool remove_background, bool smooth_edges);
    // Invalid unless the type is 6 or 7: each texel takes the first three bytes of the source
    // texel and alpha 255; then, with remove_background, the background passes and, with
    // smooth_edges too, the smoothing pass.
    static CBitmap32 ConstructFrom24Or32Bit(IBitmap& source, bool remove_background, bool smooth_edges);
    // Invalid unless the type is 7: texels copied with their alpha; then the same passes.
    static CBitmap32 ConstructFrom32BitBitmap(IBitmap& source, bool remove_background, bool smooth_edges);
    static CBitmap32 ConstructCopy(const CBitmap32& source);
    // The rectangle's texels; invalid when the source is invalid, a coordinate is negative, a side
    // is not positive, or the rectangle passes the source's right or bottom edge.
    static CBitmap32 ConstructSubRect(const CBitmap32& source, int32_t x, int32_t y, int32_t width, int32_t height);

    bool IsValid() const { return valid_; }
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    Data GetData() const { return {byte_size_, texels_}; }

    // Left, top, right, bottom of the texels whose alpha is not 0; all 0 for an invalid bitmap;
    // (width - 1, height - 1, 0, 0) when no texel is visible.
    Bounds GetOpaqueBounds() const;
    // Over the overlapping area: alpha = min(own alpha, (sum of the other texel's three colour
    // bytes) / 3 rounded down); colours unchanged. Nothing when either bitmap is invalid.
    void SetAlphaFromBitmap(const CBitmap32& other);
    // Nearest-neighbour resampling: texel (x, y) takes source texel (x x width / new width,
    // y x height / new height). Nothing when invalid, when the size is unchanged or not positive.
    void Resize(int32_t new_width, int32_t new_height);
    // A new 32-bit TBitmap of the same size with the texels copied byte for byte; null when
    // invalid.
    std::unique_ptr<TBitmap> ToTBitmap() const;

private:
    // Makes this a valid bitmap of the given size with uncleared texels; false (left invalid)
    // when the size is not positive, too large, or cannot be allocated.
    bool allocate(int32_t width, int32_t height);
    void reset();
    // Reads a 24- or 32-bit source; `bytes` is 3 or 4, `keep_alpha` takes the fourth byte.
    static CBitmap32 from_bitmap(IBitmap& source, int bytes, bool keep_alpha, bool remove_background,
                                 bool smooth_edges);
    void remove_background();
    void smooth_edges();

    bool valid_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t byte_size_ = 0;
    uint32_t* texels_ = nullptr;
};
