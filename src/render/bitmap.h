// The engine's general bitmap (`IBitmap`, `TBitmap`) with its BMP-like bitmap block, and
// `BitmapLoader`, which hands out bitmaps made from one block of texels. Loaded image files
// (decoded by png_decode.h, gif_decode.h, jpeg_decode.h) become a BitmapLoader, its TBitmap, then
// a CBitmap32 (bitmap32.h) on their way to a texture.
//
// Bitmap block, little-endian (the headers of a BMP file without its two signature bytes):
//   0   u32  not set here          4   u32  not set here
//   8   u32  offset of the texels from the start of the block (52 for blocks made here)
//   12  u32  information header size: 40
//   16  i32  width                 20  i32  height (rows are stored top to bottom)
//   24  u16  planes: 1             26  u16  bits per texel: 1, 4, 8, 15, 16, 24 or 32
//   28  u32  compression: 0        32  20 bytes not set here
//   52  texels, row bytes x height, rows not padded
// Bitmap types by bits per texel, and row bytes: 1 (1 bit, width / 8 rounded up), 2 (4 bits,
// width / 2 rounded up), 3 (8 bits, width), 4 (15 bits) and 5 (16 bits, width x 2), 6 (24 bits,
// width x 3), 7 (32 bits, width x 4; the type of every new TBitmap).
//
// Ownership: a TBitmap owns its block (a memory-manager allocation) and frees it when destroyed,
// on Free, before Assign, and when Lock must make a larger one. A BitmapLoader owns its block;
// every bitmap it hands out owns a copy. Thread: main thread only (no locking).
#pragma once

#include <cstdint>
#include <memory>

constexpr int32_t kBitmapBlockHeaderSize = 52;
constexpr int32_t kBitmapType32 = 7;

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void SetType(int32_t type) = 0;
    virtual int32_t GetType() const = 0;
    // The texel base; `row_pointer` gets the given row (null outside 0 .. height - 1) and
    // `row_bytes` the row length. Null when the bitmap has no usable texels.
    virtual uint8_t* Lock(int32_t row, uint8_t** row_pointer, int32_t* row_bytes) = 0;
    virtual void Unlock() = 0;
    virtual void Assign(const IBitmap& other) = 0;
    virtual void Free() = 0;
    virtual uint32_t GetReserved() const = 0;
    virtual bool Attach(uint8_t* block, int32_t size) = 0;
};

class TBitmap final : public IBitmap {
public:
    TBitmap() = default;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    ~TBitmap() override;

    // The setters recompute the row bytes and raise the change count; an existing block is kept
    // (Lock replaces it when it no longer holds the texels of the new size). Negative sides
    // count as 0.
    void SetWidth(int32_t width) override;
    int32_t GetWidth() const override { return width_; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() const override { return height_; }
    // Types 1 to 7; any other value is ignored.
    void SetType(int32_t type) override;
    int32_t GetType() const override { return type_; }
    // Makes the block when there is none, or when it is too small for row bytes x height
    // (the old texels are then lost): texels zero-filled at offset 52, texel area row bytes x
    // height, and the header filled in (size, type) so that the block describes itself to
    // Assign. Null when that size passes 2^31 - 1 bytes or cannot be allocated.
    uint8_t* Lock(int32_t row, uint8_t** row_pointer, int32_t* row_bytes) override;
    void Unlock() override {}
    // Frees the own block, takes the other's width, height and type, and, when the other is a
    // TBitmap with a block, a copy of that block: width and height from its header, the type
    // from its bits per texel, texels at its texel offset. A copied block whose header does not
    // describe texels inside it is dropped (no block).
    void Assign(const IBitmap& other) override;
    void Free() override;
    uint32_t GetReserved() const override { return reserved_; }
    // Takes `block` (a memory-manager allocation of `size` bytes) as its own: type 7, width and
    // height from the header, texels at the header's offset. Always takes ownership; when the
    // header does not describe 32-bit texels inside the block, the block is freed, the bitmap is
    // left empty (0 x 0, no block) and the result is false.
    bool Attach(uint8_t* block, int32_t size) override;

    const uint8_t* block() const { return block_; }
    int32_t block_size() const { return block_size_; }
    int32_t row_bytes() const { return row_bytes_; }
    int32_t change_count() const { return change_count_; }

private:
    void set_block(uint8_t* block, int32_t size, int32_t texel_offset);
    void recompute_row_bytes();

    uint8_t* block_ = nullptr;
    uint32_t reserved_ = 0;
    uint8_t* texels_ = nullptr;
    int32_t block_size_ = 0;
    int32_t type_ = kBitmapType32;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t row_bytes_ = 0;
    int32_t change_count_ = -1;
};

// An empty TBitmap: type 7, 0 x 0, no block.
std::unique_ptr<TBitmap> TBitmap_New();

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual bool Query() const = 0;
    virtual int32_t GetCount() const = 0;
    virtual std::unique_ptr<IBitmap> GetBitmap(int32_t index) const = 0;
};

class BitmapLoader final : public IBitmapLoader {
public:
    BitmapLoader(uint8_t* block, int32_t size) : block_(block), block_size_(size), count_(1) {}
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;
    ~BitmapLoader() override;

    bool Query() const override { return false; }
    int32_t GetCount() const override { return count_; }
    // A new TBitmap attached to a copy of the block; null for an index outside 0 .. count - 1.
    std::unique_ptr<IBitmap> GetBitmap(int32_t index) const override;

private:
    uint8_t* block_;
    int32_t block_size_;
    int32_t count_;
    int32_t one_ = 1;
};

// A loader of one 32-bit bitmap whose block holds the 52-byte header and a copy of width x height
// x 4 texel bytes. Null for a negative side, texels that would pass 2^31 - 1 bytes, null texels
// with a non-empty size, or a failed allocation.
std::unique_ptr<BitmapLoader> BitmapLoader_Create(const uint8_t* texels, int32_t width, int32_t height);
