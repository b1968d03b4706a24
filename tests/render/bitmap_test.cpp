#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "render/bitmap.h"
#include "render/bitmap32.h"
#include "runtime/memory_manager.h"

namespace {

using Texels = std::vector<uint32_t>;

// Texel words: bytes in memory c0, c1, c2, then alpha.
constexpr uint32_t texel(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t a) { return c0 | c1 << 8 | c2 << 16 | a << 24; }
constexpr uint32_t kMagenta = texel(255, 0, 255, 255);

CBitmap32 make_bitmap(const Texels& texels, int32_t width, int32_t height, bool remove = false, bool smooth = false)
{
    auto loader = BitmapLoader_Create(reinterpret_cast<const uint8_t*>(texels.data()), width, height);
    EXPECT_NE(loader, nullptr);
    auto bitmap = loader->GetBitmap(0);
    return CBitmap32::ConstructFromBitmap(*bitmap, remove, smooth, true);
}

Texels texels_of(const CBitmap32& b)
{
    const auto data = b.GetData();
    return data.texels ? Texels(data.texels, data.texels + data.byte_size / 4) : Texels();
}

TEST(Bitmap32, FilledStoresBlueGreenRedAndOpaqueAlpha)
{
    const CBitmap32 b = CBitmap32::ConstructFilled(0, 5, 0x0000FF);
    ASSERT_TRUE(b.IsValid());
    EXPECT_EQ(b.GetWidth(), 1);
    EXPECT_EQ(b.GetHeight(), 5);
    uint8_t bytes[4];
    std::memcpy(bytes, b.GetData().texels, 4);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_FALSE(CBitmap32::ConstructFilled(70000, 70000, 0).IsValid());  // past 2^31 - 1 bytes
}

TEST(Bitmap32, BackgroundRemovalClearsTheKeyAndBorrowsNeighbourColours)
{
    const uint32_t red = texel(200, 10, 10, 255), blue = texel(10, 10, 200, 255);
    // 3 x 3, last row starts with magenta.
    const Texels source = {red,      kMagenta, blue,
                           kMagenta, kMagenta, kMagenta,
                           kMagenta, blue,     kMagenta};
    const Texels out = texels_of(make_bitmap(source, 3, 3, true));
    const uint32_t colour = 0x00FFFFFF;
    for (int i : {1, 3, 4, 5, 6, 8}) EXPECT_EQ(out[size_t(i)] >> 24, 0u) << i;
    EXPECT_EQ(out[1], red & colour);    // left neighbour first
    EXPECT_EQ(out[3], red & colour);    // no opaque left or right: the previous row
    EXPECT_EQ(out[4], blue & colour);   // the next row (row above is transparent magenta)
    EXPECT_EQ(out[5], blue & colour);   // previous row
    EXPECT_EQ(out[6], blue & colour);   // right
    EXPECT_EQ(out[0], red);             // opaque texels unchanged
}

TEST(Bitmap32, SmoothingTakes32PerTransparentNeighbour)
{
    const uint32_t grey = texel(90, 90, 90, 255);
    // Smoothing a fully opaque image changes nothing (its key colour is the whole image here, so
    // the smoothing runs without background removal: the switch alone does nothing).
    EXPECT_EQ(texels_of(make_bitmap(Texels(6, grey), 3, 2, false, true)), Texels(6, grey));

    // Magenta in the middle and at the key (first texel of the last row): both become
    // transparent, and every texel around each loses 32, so texels 3 and 7, beside both, lose 64.
    Texels source(9, grey);
    source[4] = kMagenta;
    source[6] = kMagenta;
    const Texels out = texels_of(make_bitmap(source, 3, 3, true, true));
    const uint32_t expected_alpha[9] = {223, 223, 223, 191, 0, 223, 0, 191, 223};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(out[i] >> 24, expected_alpha[i]) << i;
}

TEST(Bitmap32, SubRectResizeAlphaAndBounds)
{
    Texels source(16);
    for (uint32_t i = 0; i < 16; ++i) source[i] = texel(i, i * 2, i * 3, 255);
    CBitmap32 b = make_bitmap(source, 4, 4);

    const CBitmap32 sub = CBitmap32::ConstructSubRect(b, 1, 2, 3, 2);
    EXPECT_EQ(texels_of(sub), (Texels{source[9], source[10], source[11], source[13], source[14], source[15]}));
    for (auto [x, y, w, h] : {std::array{2, 0, 3, 1}, {0, 3, 1, 2}, {-1, 0, 1, 1}, {0, 0, 0, 1}})
        EXPECT_FALSE(CBitmap32::ConstructSubRect(b, x, y, w, h).IsValid()) << x << y << w << h;

    CBitmap32 copy = CBitmap32::ConstructCopy(b);
    copy.Resize(2, 2);  // keeps texels (0,0), (2,0), (0,2), (2,2)
    EXPECT_EQ(texels_of(copy), (Texels{source[0], source[2], source[8], source[10]}));
    copy.Resize(0, 5);  // not a size: nothing
    EXPECT_EQ(copy.GetWidth(), 2);

    // Alpha from another image's mean of its three colour bytes, never raised.
    CBitmap32 mask = CBitmap32::ConstructFilled(2, 1, 0x303030);  // mean 48
    copy.SetAlphaFromBitmap(mask);
    const Texels masked = texels_of(copy);
    EXPECT_EQ(masked[0] >> 24, 48u);
    EXPECT_EQ(masked[1] >> 24, 48u);
    EXPECT_EQ(masked[2] >> 24, 255u);  // outside the overlap
    EXPECT_EQ(masked[0] & 0xFFFFFF, source[0] & 0xFFFFFF);

    // Bounds of the visible texels.
    Texels sparse(5 * 4, 0);
    sparse[1 * 5 + 3] = texel(1, 1, 1, 1);
    sparse[2 * 5 + 1] = texel(1, 1, 1, 9);
    auto bounds = make_bitmap(sparse, 5, 4).GetOpaqueBounds();
    EXPECT_EQ((std::array{bounds.left, bounds.top, bounds.right, bounds.bottom}), (std::array{1.f, 1.f, 3.f, 2.f}));
    bounds = make_bitmap(Texels(5 * 4, 0), 5, 4).GetOpaqueBounds();
    EXPECT_EQ((std::array{bounds.left, bounds.top, bounds.right, bounds.bottom}), (std::array{4.f, 3.f, 0.f, 0.f}));
    bounds = CBitmap32().GetOpaqueBounds();
    EXPECT_EQ(bounds.left + bounds.top + bounds.right + bounds.bottom, 0.f);
}

TEST(Bitmap32, ConvertedPathsDropAlphaAndRefuseOtherTypes)
{
    const Texels source = {texel(1, 2, 3, 4), texel(5, 6, 7, 8)};
    auto loader = BitmapLoader_Create(reinterpret_cast<const uint8_t*>(source.data()), 2, 1);
    auto bitmap = loader->GetBitmap(0);
    EXPECT_EQ(texels_of(CBitmap32::ConstructFromBitmap(*bitmap, false, false, false)),
              (Texels{texel(1, 2, 3, 255), texel(5, 6, 7, 255)}));

    // A 24-bit bitmap: three bytes a texel.
    TBitmap rgb;
    rgb.SetType(6);
    rgb.SetWidth(2);
    rgb.SetHeight(1);
    uint8_t* row = nullptr;
    int32_t row_bytes = 0;
    ASSERT_NE(rgb.Lock(0, &row, &row_bytes), nullptr);
    EXPECT_EQ(row_bytes, 6);
    std::memcpy(row, "\x0a\x0b\x0c\x0d\x0e\x0f", 6);
    EXPECT_EQ(texels_of(CBitmap32::ConstructFromBitmapConverted(rgb, false, false)),
              (Texels{texel(10, 11, 12, 255), texel(13, 14, 15, 255)}));
    EXPECT_FALSE(CBitmap32::ConstructFrom32BitBitmap(rgb, false, false).IsValid());

    TBitmap grey;  // 8-bit: no converter survives it
    grey.SetType(3);
    grey.SetWidth(4);
    grey.SetHeight(2);
    EXPECT_FALSE(CBitmap32::ConstructFromBitmapConverted(grey, false, false).IsValid());
}

TEST(TBitmap, LockMakesABlockThatFollowsTheSize)
{
    auto b = TBitmap_New();
    EXPECT_EQ(b->GetType(), 7);
    EXPECT_EQ(b->change_count(), -1);
    b->SetWidth(3);
    b->SetHeight(2);
    uint8_t* row = nullptr;
    int32_t row_bytes = 0;
    uint8_t* base = b->Lock(1, &row, &row_bytes);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(row_bytes, 12);
    EXPECT_EQ(row, base + 12);
    EXPECT_EQ(base - b->block(), 52);
    EXPECT_EQ(b->block_size(), 52 + 24);
    b->Lock(2, &row, &row_bytes);
    EXPECT_EQ(row, nullptr);  // past the last row

    // Grown after the block was made: the next Lock makes a block that holds the new size.
    b->SetHeight(50);
    ASSERT_NE(b->Lock(49, &row, &row_bytes), nullptr);
    EXPECT_GE(b->block_size(), 52 + 12 * 50);
    std::memset(row, 0xAB, size_t(row_bytes));

    // Rows of 1- and 4-bit bitmaps hold every texel.
    b->SetType(1);
    b->SetWidth(9);
    EXPECT_EQ(b->row_bytes(), 2);
    b->SetType(2);
    EXPECT_EQ(b->row_bytes(), 5);
}

TEST(TBitmap, AttachAssignAndLoaderCopies)
{
    const Texels source = {texel(1, 2, 3, 4), texel(5, 6, 7, 8), texel(9, 10, 11, 12)};
    auto loader = BitmapLoader_Create(reinterpret_cast<const uint8_t*>(source.data()), 3, 1);
    ASSERT_NE(loader, nullptr);
    EXPECT_FALSE(loader->Query());
    EXPECT_EQ(loader->GetCount(), 1);
    EXPECT_EQ(loader->GetBitmap(1), nullptr);
    EXPECT_EQ(loader->GetBitmap(-1), nullptr);
    auto a = loader->GetBitmap(0);
    auto b = loader->GetBitmap(0);
    auto* ta = static_cast<TBitmap*>(a.get());
    EXPECT_NE(ta->block(), static_cast<TBitmap*>(b.get())->block());  // each owns a copy
    EXPECT_EQ(a->GetWidth(), 3);
    EXPECT_EQ(a->GetHeight(), 1);

    TBitmap assigned;
    assigned.Assign(*a);
    EXPECT_EQ(assigned.GetWidth(), 3);
    EXPECT_EQ(std::memcmp(assigned.Lock(0, nullptr, nullptr), source.data(), 12), 0);

    // A header that claims more texels than the block holds is refused and freed.
    auto* block = static_cast<uint8_t*>(QX_ALLOC(size_t(ta->block_size()), false));
    std::memcpy(block, ta->block(), size_t(ta->block_size()));
    block[20] = 9;  // height 9
    TBitmap attached;
    EXPECT_FALSE(attached.Attach(block, ta->block_size()));
    EXPECT_EQ(attached.GetWidth(), 0);
    EXPECT_EQ(attached.block(), nullptr);

    // Round trip through a CBitmap32.
    auto back = CBitmap32::ConstructFromBitmap(*a, false, false, true).ToTBitmap();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back->Lock(0, nullptr, nullptr), source.data(), 12), 0);
    EXPECT_EQ(CBitmap32().ToTBitmap(), nullptr);
    EXPECT_EQ(BitmapLoader_Create(nullptr, -1, 2), nullptr);
}

}  // namespace
