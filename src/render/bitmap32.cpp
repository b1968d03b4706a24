// CBitmap32 (see bitmap32.h).
//
// Texels are u32 words; on this little-endian target the fourth byte in memory (the alpha) is the
// top byte of the word and the three colour bytes are its low 24 bits.
#include "render/bitmap32.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "render/bitmap.h"
#include "runtime/memory_manager.h"

static_assert(std::endian::native == std::endian::little, "texel words assume little-endian memory");

namespace {

constexpr uint32_t kColourMask = 0x00FFFFFF;
constexpr int kSmoothStep = 32;

uint32_t alpha_of(uint32_t texel) { return texel >> 24; }

}  // namespace

CBitmap32::CBitmap32(CBitmap32&& other) noexcept { *this = std::move(other); }

CBitmap32& CBitmap32::operator=(CBitmap32&& other) noexcept
{
    if (this != &other) {
        reset();
        valid_ = std::exchange(other.valid_, false);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        byte_size_ = std::exchange(other.byte_size_, 0);
        texels_ = std::exchange(other.texels_, nullptr);
    }
    return *this;
}

CBitmap32::~CBitmap32() { reset(); }

void CBitmap32::reset()
{
    QX_FREE(texels_);
    texels_ = nullptr;
    valid_ = false;
    width_ = height_ = byte_size_ = 0;
}

bool CBitmap32::allocate(int32_t width, int32_t height)
{
    reset();
    if (width <= 0 || height <= 0 || int64_t(width) * height * 4 > INT32_MAX) return false;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    texels_ = static_cast<uint32_t*>(QX_ALLOC(bytes, false));
    if (!texels_) return false;
    valid_ = true;
    width_ = width;
    height_ = height;
    byte_size_ = int32_t(bytes);
    return true;
}

CBitmap32 CBitmap32::ConstructFilled(int32_t width, int32_t height, uint32_t colour)
{
    CBitmap32 bitmap;
    if (!bitmap.allocate(std::max(width, 1), std::max(height, 1))) return bitmap;
    // Colour 0xBBGGRR: the bytes in memory are B, G, R, then alpha 255.
    const uint32_t texel = (colour >> 16 & 0xFF) | (colour & 0xFF00) | (colour & 0xFF) << 16 | 0xFF000000u;
    std::fill_n(bitmap.texels_, size_t(bitmap.width_) * size_t(bitmap.height_), texel);
    return bitmap;
}

CBitmap32 CBitmap32::ConstructFromBitmap(IBitmap& source, bool remove_background, bool smooth_edges, bool keep_alpha)
{
    return keep_alpha ? ConstructFrom32BitBitmap(source, remove_background, smooth_edges)
                      : ConstructFromBitmapConverted(source, remove_background, smooth_edges);
}

CBitmap32 CBitmap32::ConstructFromBitmapConverted(IBitmap& source, bool remove_background, bool smooth_edges)
{
    const int32_t type = source.GetType();
    if (type == 6 || type == kBitmapType32) return ConstructFrom24Or32Bit(source, remove_background, smooth_edges);
    TBitmap converted;
    converted.Assign(source);
    return ConstructFrom24Or32Bit(converted, remove_background, smooth_edges);
}

CBitmap32 CBitmap32::ConstructFrom24Or32Bit(IBitmap& source, bool remove_background, bool smooth_edges)
{
    const int32_t type = source.GetType();
    if (type != 6 && type != kBitmapType32) return CBitmap32();
    return from_bitmap(source, type == 6 ? 3 : 4, false, remove_background, smooth_edges);
}

CBitmap32 CBitmap32::ConstructFrom32BitBitmap(IBitmap& source, bool remove_background, bool smooth_edges)
{
    if (source.GetType() != kBitmapType32) return CBitmap32();
    return from_bitmap(source, 4, true, remove_background, smooth_edges);
}

CBitmap32 CBitmap32::from_bitmap(IBitmap& source, int bytes, bool keep_alpha, bool remove_background,
                                 bool smooth_edges)
{
    CBitmap32 bitmap;
    if (!bitmap.allocate(source.GetWidth(), source.GetHeight())) return bitmap;
    for (int32_t y = 0; y < bitmap.height_; ++y) {
        uint8_t* row = nullptr;
        int32_t row_bytes = 0;
        // A source whose rows do not hold `width` texels cannot be read.
        if (!source.Lock(y, &row, &row_bytes) || !row || row_bytes < int64_t(bitmap.width_) * bytes)
            return CBitmap32();
        uint32_t* out = bitmap.texels_ + size_t(y) * size_t(bitmap.width_);
        for (int32_t x = 0; x < bitmap.width_; ++x, row += bytes) {
            const uint32_t alpha = keep_alpha ? row[3] : 255;
            out[x] = row[0] | row[1] << 8 | row[2] << 16 | alpha << 24;
        }
    }
    source.Unlock();
    if (remove_background) {
        bitmap.remove_background();
        if (smooth_edges) bitmap.smooth_edges();
    }
    return bitmap;
}

// Pass 1: texels of the key colour (the first texel of the last row) become transparent.
// Pass 2, in row order: a transparent texel takes the colour of its first opaque neighbour (left,
// right, previous row, next row) and stays transparent, so filtering does not darken the edges
// towards the removed colour.
void CBitmap32::remove_background()
{
    const size_t w = size_t(width_), h = size_t(height_);
    const uint32_t key = texels_[(h - 1) * w] & kColourMask;
    for (size_t i = 0; i < w * h; ++i)
        if ((texels_[i] & kColourMask) == key) texels_[i] &= kColourMask;

    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            uint32_t& t = texels_[y * w + x];
            if (alpha_of(t) != 0) continue;
            const uint32_t* neighbours[4] = {x > 0 ? &t - 1 : nullptr, x + 1 < w ? &t + 1 : nullptr,
                                             y > 0 ? &t - w : nullptr, y + 1 < h ? &t + w : nullptr};
            for (const uint32_t* n : neighbours) {
                if (n && alpha_of(*n) != 0) {
                    t = *n & kColourMask;
                    break;
                }
            }
        }
    }
}

// In row order, every transparent texel takes 32 of alpha from each texel of the 3 x 3 block
// around it that has at least 32; a texel thus brought to 0 counts as transparent when reached.
void CBitmap32::smooth_edges()
{
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            if (alpha_of(texels_[size_t(y) * size_t(width_) + size_t(x)]) != 0) continue;
            for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, height_ - 1); ++ny) {
                for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, width_ - 1); ++nx) {
                    uint32_t& n = texels_[size_t(ny) * size_t(width_) + size_t(nx)];
                    if (alpha_of(n) >= kSmoothStep) n -= uint32_t(kSmoothStep) << 24;
                }
            }
        }
    }
}

CBitmap32 CBitmap32::ConstructCopy(const CBitmap32& source)
{
    CBitmap32 bitmap;
    if (source.valid_ && bitmap.allocate(source.width_, source.height_))
        std::memcpy(bitmap.texels_, source.texels_, size_t(source.byte_size_));
    return bitmap;
}

CBitmap32 CBitmap32::ConstructSubRect(const CBitmap32& source, int32_t x, int32_t y, int32_t width, int32_t height)
{
    CBitmap32 bitmap;
    if (!source.valid_ || x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t(x) + width > source.width_ ||
        int64_t(y) + height > source.height_ || !bitmap.allocate(width, height))
        return bitmap;
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(bitmap.texels_ + size_t(row) * size_t(width),
                    source.texels_ + size_t(y + row) * size_t(source.width_) + size_t(x), size_t(width) * 4);
    return bitmap;
}

CBitmap32::Bounds CBitmap32::GetOpaqueBounds() const
{
    if (!valid_) return {0, 0, 0, 0};
    int32_t left = width_ - 1, top = height_ - 1, right = 0, bottom = 0;
    for (int32_t y = 0; y < height_; ++y) {
        const uint32_t* row = texels_ + size_t(y) * size_t(width_);
        for (int32_t x = 0; x < width_; ++x) {
            if (alpha_of(row[x]) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return {float(left), float(top), float(right), float(bottom)};
}

void CBitmap32::SetAlphaFromBitmap(const CBitmap32& other)
{
    if (!valid_ || !other.valid_) return;
    const int32_t w = std::min(width_, other.width_), h = std::min(height_, other.height_);
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* row = texels_ + size_t(y) * size_t(width_);
        const uint32_t* other_row = other.texels_ + size_t(y) * size_t(other.width_);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t o = other_row[x];
            const uint32_t level = ((o & 0xFF) + (o >> 8 & 0xFF) + (o >> 16 & 0xFF)) / 3;
            const uint32_t alpha = std::min(alpha_of(row[x]), level);
            row[x] = (row[x] & kColourMask) | alpha << 24;
        }
    }
}

void CBitmap32::Resize(int32_t new_width, int32_t new_height)
{
    if (!valid_ || new_width <= 0 || new_height <= 0 || (new_width == width_ && new_height == height_)) return;
    CBitmap32 resized;
    if (!resized.allocate(new_width, new_height)) return;
    for (int32_t y = 0; y < new_height; ++y) {
        const size_t sy = size_t(int64_t(y) * height_ / new_height);
        for (int32_t x = 0; x < new_width; ++x) {
            const size_t sx = size_t(int64_t(x) * width_ / new_width);
            resized.texels_[size_t(y) * size_t(new_width) + size_t(x)] = texels_[sy * size_t(width_) + sx];
        }
    }
    *this = std::move(resized);
}

std::unique_ptr<TBitmap> CBitmap32::ToTBitmap() const
{
    if (!valid_) return nullptr;
    auto bitmap = TBitmap_New();
    bitmap->SetWidth(width_);
    bitmap->SetHeight(height_);
    uint8_t* texels = bitmap->Lock(0, nullptr, nullptr);
    if (!texels) return nullptr;
    std::memcpy(texels, texels_, size_t(byte_size_));
    bitmap->Unlock();
    return bitmap;
}
