// TBitmap, its bitmap block and BitmapLoader (see bitmap.h).
//
// Invariant: when a TBitmap has a block, its texels pointer lies inside it, and Lock only hands
// out rows that lie inside it too.
#include "render/bitmap.h"

#include <cstring>

#include "runtime/memory_manager.h"

namespace {

// The block size is kept and passed on as int32_t, so sizes are worked out in 64 bits and compared
// with this limit before they are narrowed.
constexpr int64_t kMaxBlockBytes = INT32_MAX;

// The top byte is widened to unsigned before its shift; as a promoted int, a value of 128 or more
// would be shifted into the sign bit.
uint32_t read_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void write_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void write_u16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Sub-byte types round up to whole bytes: width 10 gives (10 + 7) / 8 = 2 bytes for type 1, width
// 5 gives (5 + 1) / 2 = 3 for type 2. The 64-bit result lets callers see a row that is too long
// for int32_t.
int64_t row_bytes_of(int32_t type, int32_t width)
{
    const int64_t w = width > 0 ? width : 0;
    switch (type) {
    case 1: return (w + 7) / 8;
    case 2: return (w + 1) / 2;
    case 3: return w;
    case 4:
    case 5: return w * 2;
    case 6: return w * 3;
    default: return w * 4;
    }
}

// Inverse of the kBits table in write_header for types 1 to 7. 0 marks an unsupported depth, which
// read_block_header rejects.
int32_t type_of_bits(uint32_t bits)
{
    switch (bits) {
    case 1: return 1;
    case 4: return 2;
    case 8: return 3;
    case 15: return 4;
    case 16: return 5;
    case 24: return 6;
    case 32: return 7;
    default: return 0;
    }
}

// Writes the header fields from offset 8 to 31 of a block whose texels follow at offset 52.
void write_header(uint8_t* block, int32_t width, int32_t height, int32_t type)
{
    // Slot 0 serves types outside 1 to 7 and holds 32 bits, matching the four-byte default of
    // row_bytes_of.
    static constexpr uint32_t kBits[8] = {32, 1, 4, 8, 15, 16, 24, 32};
    write_u32(block + 8, kBitmapBlockHeaderSize);
    write_u32(block + 12, 40);
    write_u32(block + 16, uint32_t(width));
    write_u32(block + 20, uint32_t(height));
    write_u16(block + 24, 1);
    write_u16(block + 26, kBits[type >= 1 && type <= 7 ? type : 0]);
    write_u32(block + 28, 0);
}

// The header fields of a block, checked: the texels of that size and type lie inside it.
struct BlockHeader {
    int32_t offset, width, height, type;
};

bool read_block_header(const uint8_t* block, int32_t size, BlockHeader* out)
{
    if (!block || size < kBitmapBlockHeaderSize) return false;
    BlockHeader h;
    const uint32_t offset = read_u32(block + 8);
    h.width = int32_t(read_u32(block + 16));
    h.height = int32_t(read_u32(block + 20));
    h.type = type_of_bits(uint32_t(block[26] | block[27] << 8));
    // The offset is compared while still unsigned, so a value above INT32_MAX is refused here
    // instead of turning negative in the cast below.
    if (h.type == 0 || h.width < 0 || h.height < 0 || offset > uint32_t(size)) return false;
    h.offset = int32_t(offset);
    // A 2 x 2 block of 32-bit texels needs 8 x 2 = 16 bytes, so with offset 52 it passes from size
    // 68 upwards.
    if (row_bytes_of(h.type, h.width) * h.height > int64_t(size) - h.offset) return false;
    *out = h;
    return true;
}

}  // namespace

TBitmap::~TBitmap() { QX_FREE(block_); }

void TBitmap::recompute_row_bytes()
{
    const int64_t bytes = row_bytes_of(type_, width_);
    // A clamped row length still makes Lock fail for any height above 0, because adding the header
    // passes kMaxBlockBytes.
    row_bytes_ = bytes > kMaxBlockBytes ? INT32_MAX : int32_t(bytes);
    ++change_count_;
}

void TBitmap::SetWidth(int32_t width)
{
    width_ = width > 0 ? width : 0;
    recompute_row_bytes();
}

void TBitmap::SetHeight(int32_t height)
{
    height_ = height > 0 ? height : 0;
    // Row bytes don't depend on the height, so only the change count moves.
    ++change_count_;
}

void TBitmap::SetType(int32_t type)
{
    if (type < 1 || type > 7) return;
    type_ = type;
    recompute_row_bytes();
}

// Takes ownership of the new block after freeing the old one, so it must not be given the block
// already held. One public call can raise the change count more than once (a successful Attach
// adds 2): compare it for a difference, not for a step of one.
void TBitmap::set_block(uint8_t* block, int32_t size, int32_t texel_offset)
{
    QX_FREE(block_);
    block_ = block;
    block_size_ = block ? size : 0;
    texels_ = block ? block + texel_offset : nullptr;
    ++change_count_;
}

uint8_t* TBitmap::Lock(int32_t row, uint8_t** row_pointer, int32_t* row_bytes)
{
    if (row_pointer) *row_pointer = nullptr;
    if (row_bytes) *row_bytes = row_bytes_;
    const int64_t texel_bytes = int64_t(row_bytes_) * height_;
    // Does the block hold the texels of the current size and type?
    if (!block_ || texel_bytes > block_size_ - (texels_ - block_)) {
        if (texel_bytes + kBitmapBlockHeaderSize > kMaxBlockBytes) return nullptr;
        const auto size = int32_t(texel_bytes + kBitmapBlockHeaderSize);
        auto* block = static_cast<uint8_t*>(QX_ALLOC(size_t(size), true));
        if (!block) return nullptr;
        write_header(block, width_, height_, type_);
        set_block(block, size, kBitmapBlockHeaderSize);
    }
    if (row_pointer && row >= 0 && row < height_) *row_pointer = texels_ + int64_t(row) * row_bytes_;
    return texels_;
}

void TBitmap::Assign(const IBitmap& other)
{
    // Without this check the next line would free the very block that is to be copied.
    if (&other == this) return;
    set_block(nullptr, 0, 0);
    width_ = other.GetWidth();
    height_ = other.GetHeight();
    type_ = other.GetType();
    recompute_row_bytes();
    const auto* source = dynamic_cast<const TBitmap*>(&other);
    BlockHeader h;
    // From here on, a failure leaves the other's size and type without a block, and the next Lock
    // makes a fresh one.
    if (!source || !read_block_header(source->block_, source->block_size_, &h)) return;
    auto* copy = static_cast<uint8_t*>(QX_ALLOC(size_t(source->block_size_), false));
    if (!copy) return;
    std::memcpy(copy, source->block_, size_t(source->block_size_));
    // The copied header decides over the getters' values taken above, so size, type and texel
    // offset all describe the same block.
    width_ = h.width;
    height_ = h.height;
    type_ = h.type;
    recompute_row_bytes();
    set_block(copy, source->block_size_, h.offset);
}

void TBitmap::Free() { set_block(nullptr, 0, 0); }

bool TBitmap::Attach(uint8_t* block, int32_t size)
{
    BlockHeader h;
    if (!read_block_header(block, size, &h) || h.type != kBitmapType32) {
        QX_FREE(block);
        set_block(nullptr, 0, 0);
        width_ = height_ = 0;
        type_ = kBitmapType32;
        recompute_row_bytes();
        return false;
    }
    type_ = kBitmapType32;
    width_ = h.width;
    height_ = h.height;
    recompute_row_bytes();
    set_block(block, size, h.offset);
    return true;
}

std::unique_ptr<TBitmap> TBitmap_New() { return std::make_unique<TBitmap>(); }

BitmapLoader::~BitmapLoader() { QX_FREE(block_); }

std::unique_ptr<IBitmap> BitmapLoader::GetBitmap(int32_t index) const
{
    if (index < 0 || index >= count_) return nullptr;
    auto* copy = static_cast<uint8_t*>(QX_ALLOC(size_t(block_size_), false));
    if (!copy) return nullptr;
    std::memcpy(copy, block_, size_t(block_size_));
    auto bitmap = std::make_unique<TBitmap>();
    // The result isn't checked: a rejected copy has been freed by Attach, and the caller then gets
    // an empty 0 x 0 bitmap rather than null.
    bitmap->Attach(copy, block_size_);
    return bitmap;
}

std::unique_ptr<BitmapLoader> BitmapLoader_Create(const uint8_t* texels, int32_t width, int32_t height)
{
    if (width < 0 || height < 0) return nullptr;
    const int64_t texel_bytes = int64_t(width) * height * 4;
    if (texel_bytes + kBitmapBlockHeaderSize > kMaxBlockBytes || (!texels && texel_bytes > 0)) return nullptr;
    const auto size = int32_t(texel_bytes + kBitmapBlockHeaderSize);
    auto* block = static_cast<uint8_t*>(QX_ALLOC(size_t(size), true));
    if (!block) return nullptr;
    write_header(block, width, height, kBitmapType32);
    // An empty bitmap may come with null texels, which must not reach memcpy; its block is the
    // 52-byte header alone.
    if (texel_bytes > 0) std::memcpy(block + kBitmapBlockHeaderSize, texels, size_t(texel_bytes));
    return std::make_unique<BitmapLoader>(block, size);
}
