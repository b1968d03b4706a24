// Reading and checking the vector block of a vector sprite, and the textures it makes.
#include "sprites/vector_sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/gif_decode.h"
#include "render/jpeg_decode.h"
#include "render/matrix.h"
#include "render/png_decode.h"
#include "render/texture_table.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"
#include "runtime/memory_stream.h"

namespace {

// Longest side in pixels allowed for a mask or a raw bitmap, and the largest magnitude of a sprite
// bound. At the limit a 32-bit image takes 16384 * 16384 * 4 = 2^30 bytes, which keeps the size
// arithmetic below far from overflow.
constexpr int32_t kLargestSide = 16384;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// A little-endian reader that never passes the block's end: the first fault is kept and every
// later read gives 0.
struct Reader {
    const uint8_t* base;
    size_t size;
    size_t at = 0;
    const char* fault = nullptr;

    // Keeps the first reason only. Later reads after a fault run on zeros and may fail other
    // checks, and those messages would hide the real cause.
    void fail(const char* why)
    {
        if (fault == nullptr) fault = why;
    }
    // Every advance of `at` is preceded by this test, so `at` never passes `size` and the
    // subtraction cannot wrap. A fault makes it false even for n = 0, which is how one failure
    // stops all later reads.
    bool has(uint64_t n)
    {
        if (fault != nullptr) return false;
        if (n > uint64_t(size - at)) {
            fail("the data is cut short");
            return false;
        }
        return true;
    }
    // Room for `count` records of `width` bytes each.
    bool room(uint32_t count, uint32_t width) { return has(uint64_t(count) * width); }
    uint32_t u32()
    {
        if (!has(4)) return 0;
        uint32_t v;
        // Copied rather than read through a cast pointer, because `base + at` need not be aligned
        // for a uint32_t.
        std::memcpy(&v, base + at, 4);
        at += 4;
        return v;
    }
    float f32()
    {
        const uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    const uint8_t* bytes(uint64_t n)
    {
        if (!has(n)) return nullptr;
        const uint8_t* p = base + at;
        at += size_t(n);
        return p;
    }
    // Moves past n bytes and their padding to a multiple of 4: 5 bytes advance by 8, 8 bytes by 8.
    // The padding has to be present too, or the block is faulted.
    void skip_padded(uint64_t n)
    {
        const uint64_t padded = (n + 3) & ~uint64_t(3);
        if (has(padded)) at += size_t(padded);
    }
};

// Nine stored numbers of which the first six are a, c, tx, b, d, ty:
// u = a x + c y + tx, v = b x + d y + ty (row vectors: rows 0, 1 and 3 of the matrix).
void read_matrix(Reader& r, float* m)
{
    float n[9];
    // All nine numbers are consumed although the last three are not used; stopping at six would
    // leave the reader 12 bytes short for whatever follows.
    for (float& f : n) f = r.f32();
    Matrix_Identity(m);
    m[0] = n[0];
    m[4] = n[1];
    m[12] = n[2];
    m[1] = n[3];
    m[5] = n[4];
    m[13] = n[5];
}

// Reads `pairs` x, y pairs, so the vector ends up with twice that many floats. When the room test
// fails the vector stays empty and the fault is left for the caller to notice.
void read_floats(Reader& r, uint32_t pairs, std::vector<float>& out)
{
    if (!r.room(pairs, 8)) return;
    out.resize(size_t(pairs) * 2);
    for (float& f : out) f = r.f32();
}

// Each index is stored in 4 bytes but kept in 16 bits: the upper half is dropped, so a stored
// 65541 becomes 5. The range checks in read_mesh therefore see the narrowed value, the one that is
// kept.
void read_indices(Reader& r, uint32_t count, uint32_t per, std::vector<uint16_t>& out)
{
    if (!r.room(count, 4 * per)) return;
    out.resize(size_t(count) * per);
    for (uint16_t& i : out) i = uint16_t(r.u32() & 0xFFFFu);
}

bool all_below(const std::vector<uint16_t>& indices, size_t limit)
{
    return std::all_of(indices.begin(), indices.end(), [limit](uint16_t i) { return i < limit; });
}

// A style index: kNone is none, anything else must name one of `count` styles.
int32_t style_index(Reader& r, uint32_t stored, size_t count)
{
    if (stored == kNone) return -1;
    if (stored >= count) {
        r.fail("a mesh names a style past its sub-shape's styles");
        return -1;
    }
    return int32_t(stored);
}

// Reads the eight fixed counts first, then the version's extra ones, then the arrays in stored
// order. The owner's fills and lines must already be read, since the style indices are checked
// against their sizes.
void read_mesh(Reader& r, int32_t version, const VectorSubShape& owner, VectorMesh& mesh)
{
    r.u32();  // not used for drawing
    mesh.fill_style = style_index(r, r.u32(), owner.fills.size());
    mesh.line_style = style_index(r, r.u32(), owner.lines.size());
    const uint32_t fill_vertices = r.u32(), pairs = r.u32(), fill_triangles = r.u32();
    const uint32_t line_vertices = r.u32(), line_triangles = r.u32();
    // Versions below 5 have no fill fringe counts and versions below 6 no line fringe counts.
    // Taking them as 0 makes the later array reads consume nothing, so one reading sequence serves
    // every version.
    const uint32_t fill_edges = version >= 5 ? r.u32() : 0, fill_offsets = version >= 5 ? r.u32() : 0;
    const uint32_t line_edges = version >= 6 ? r.u32() : 0, line_offsets = version >= 6 ? r.u32() : 0;
    read_floats(r, fill_vertices, mesh.fill_vertices);
    // This array of 8-byte records is not kept, but it lies between the fill vertices and the fill
    // triangles and has to be stepped over.
    if (r.room(pairs, 8)) r.at += size_t(pairs) * 8;
    read_indices(r, fill_triangles, 3, mesh.fill_triangles);
    read_floats(r, line_vertices, mesh.line_vertices);
    read_indices(r, line_triangles, 3, mesh.line_triangles);
    read_indices(r, fill_edges, 2, mesh.fill_aa_edges);
    read_floats(r, fill_offsets, mesh.fill_aa_offsets);
    read_indices(r, line_edges, 2, mesh.line_aa_edges);
    read_floats(r, line_offsets, mesh.line_aa_offsets);
    // After a fault some arrays may be empty or filled with zeros, so the index checks would say
    // nothing useful.
    if (r.fault != nullptr) return;
    if (!all_below(mesh.fill_triangles, fill_vertices) || !all_below(mesh.line_triangles, line_vertices))
        r.fail("a triangle index is past its vertices");
    // A fringe point is its vertex moved by that vertex's offset: both must exist.
    else if (!all_below(mesh.fill_aa_edges, std::min(fill_vertices, fill_offsets)) ||
             !all_below(mesh.line_aa_edges, std::min(line_vertices, line_offsets)))
        r.fail("a fringe edge is past its vertices");
}

// `type` is assigned only at the end, so a style whose reading stops early stays type 0. For an
// unknown type just the type number is consumed and the next style is read directly after it.
void read_fill(Reader& r, int32_t version, VectorFillStyle& fill)
{
    Matrix_Identity(fill.matrix);
    const uint32_t type = r.u32();
    if (type == kVectorFillSolid) {
        fill.colour = r.u32();
    } else if (type == kVectorFillGradient) {
        fill.gradient.kind = int32_t(r.u32());
        if (version >= 8) fill.entry = int32_t(r.u32());
        read_matrix(r, fill.matrix);
        const uint32_t ramp = r.u32();
        if (!r.room(ramp, 8)) return;
        fill.gradient.ramp.resize(ramp);
        for (VectorRampEntry& e : fill.gradient.ramp) {
            e.ratio = int32_t(r.u32());
            e.colour = r.u32();
        }
    } else if (type == kVectorFillBitmap) {
        fill.bitmap_kind = int32_t(r.u32());
        fill.bitmap_id = int32_t(r.u32());
        read_matrix(r, fill.matrix);
    } else {
        return;  // an unknown type stays an empty style
    }
    fill.type = int32_t(type);
}

// The image bytes of a bitmap item, decoded once the whole block has passed its checks.
struct PendingBitmap {
    size_t item;
    uint32_t type;
    const uint8_t* image;
    uint32_t image_length;
    const uint8_t* alpha;
    uint32_t alpha_length;
    const uint8_t* table;
    uint32_t table_length;
};

void read_item(Reader& r, int32_t version, std::vector<VectorItem>& items, std::vector<PendingBitmap>& pending)
{
    VectorItem& item = items.emplace_back();
    item.type = int32_t(r.u32());
    item.id = int32_t(r.u32());
    if (item.type == kVectorItemShape) {
        for (int i = 0; i < 4; ++i) r.u32();  // kept by the format, not drawn
        const uint32_t count = r.u32();
        // 12 bytes is the smallest sub-shape: its three counts with nothing behind them. The tests
        // for fills and lines (4) and meshes (32, eight counts) follow the same idea.
        if (!r.room(count, 12)) return;
        item.sub_shapes.resize(count);
        for (VectorSubShape& sub : item.sub_shapes) {
            const uint32_t fills = r.u32(), lines = r.u32(), meshes = r.u32();
            if (!r.room(fills, 4)) return;
            sub.fills.resize(fills);
            for (VectorFillStyle& fill : sub.fills) {
                read_fill(r, version, fill);
                if (fill.type != kVectorFillBitmap) continue;
                // The first item read before this shape that carries the id.
                for (size_t k = 0; k + 1 < items.size(); ++k)
                    if (items[k].id == fill.bitmap_id) {
                        fill.bitmap_item = int32_t(k);
                        break;
                    }
            }
            if (!r.room(lines, 4)) return;
            sub.lines.resize(lines);
            for (uint32_t& colour : sub.lines) colour = r.u32();
            if (!r.room(meshes, 32)) return;
            sub.meshes.resize(meshes);
            for (VectorMesh& mesh : sub.meshes) {
                read_mesh(r, version, sub, mesh);
                // Leaves at the first bad mesh instead of running through the remaining ones on
                // zeros.
                if (r.fault != nullptr) return;
            }
        }
    } else if (item.type == kVectorItemBitmap) {
        const uint32_t type = r.u32();
        item.width = int32_t(r.u32());
        item.height = int32_t(r.u32());
        // From version 8 on the image is named by a texture-page entry and no image bytes follow,
        // so nothing is queued for decoding and `texture` stays -1.
        if (version >= 8) {
            item.entry = int32_t(r.u32());
            return;
        }
        // The three lengths are read inside the braces, which C++ evaluates from left to right:
        // image, alpha, table. Turning this into a call with parentheses would leave the order of
        // the reads open.
        PendingBitmap p{items.size() - 1, type, nullptr, r.u32(), nullptr, r.u32(), nullptr, r.u32()};
        const uint64_t total = uint64_t(p.image_length) + p.alpha_length + p.table_length;
        if (!r.has(total)) return;
        p.image = r.base + r.at;
        p.alpha = p.image + p.image_length;
        p.table = p.alpha + p.alpha_length;
        // The image, alpha and table bytes lie back to back without padding between them; only
        // their sum is padded to 4.
        r.skip_padded(total);
        pending.push_back(p);
    }
}

void read_frame(Reader& r, size_t items, VectorFrame& frame)
{
    const uint32_t objects = r.u32();
    for (float& b : frame.bounds) b = r.f32() * kTwipScale;
    // An object takes exactly 100 bytes: 4 numbers, 4 multipliers, 4 addends, 4 bounds and 9
    // matrix numbers, each of 4 bytes.
    if (!r.room(objects, 100)) return;
    frame.objects.resize(objects);
    for (VectorObject& o : frame.objects) {
        o.kind = int32_t(r.u32());
        o.item = int32_t(r.u32());
        o.depth = int32_t(r.u32());
        o.clip_depth = int32_t(r.u32());
        for (int32_t& m : o.multiply) m = int32_t(r.u32());
        for (int32_t& d : o.add) d = int32_t(r.u32());
        for (float& b : o.bounds) b = r.f32() * kTwipScale;
        read_matrix(r, o.matrix);
        // Objects of kind 0 may carry any item number, since they draw nothing. For the others a
        // stored value above the int32 range turns negative and is caught by the first comparison.
        if (o.kind != 0 && (o.item < 0 || size_t(o.item) >= items)) r.fail("an object names an item past the items");
    }
}

// Pixels from a palette (one index byte a pixel, rows padded to 4 bytes) or 32-bit image, both
// stored blue first.
std::vector<uint8_t> unpack_pixels(const PendingBitmap& p, int32_t w, int32_t h)
{
    std::vector<uint8_t> rgba;
    const size_t pixels = size_t(w) * size_t(h);
    if (p.type == 5 || p.type == 8) {
        const size_t stride = (size_t(w) + 3) & ~size_t(3);
        if (stride * size_t(h) > p.image_length) return rgba;
        rgba.assign(pixels * 4, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t index = p.image[size_t(y) * stride + size_t(x)];
                if (index * 4 + 4 > p.table_length) continue;  // past the table: transparent
                const uint8_t* c = p.table + index * 4;
                uint8_t* out = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
                out[0] = c[2], out[1] = c[1], out[2] = c[0], out[3] = c[3];
            }
    } else {
        if (pixels * 4 > p.image_length) return rgba;
        rgba.assign(p.image, p.image + pixels * 4);
        for (size_t i = 0; i < pixels; ++i) std::swap(rgba[i * 4], rgba[i * 4 + 2]);
    }
    return rgba;
}

// Decodes one image by its type and makes its texture (none when it cannot be decoded).
void load_bitmap(VectorItem& item, const PendingBitmap& p, const uint8_t* tables, uint32_t tables_length)
{
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    uint8_t* decoded = nullptr;
    if (p.type <= 2) {
        std::vector<uint8_t> joined;
        const uint8_t* jpeg = p.image;
        size_t length = p.image_length;
        if (p.type == 0) {
            // Type 0 images are stored without their JPEG tables, so the block's shared tables are
            // put in front to form one stream for the decoder.
            joined.assign(tables, tables + tables_length);
            joined.insert(joined.end(), p.image, p.image + p.image_length);
            jpeg = joined.data();
            length = joined.size();
        }
        decoded = JPEG_DecodeToRGBA(jpeg, length, &w, &h);
    } else if (p.type == 3) {
        const uint8_t* png = PNG_DecodeToRGBA(p.image, p.image_length, &w, &h, false);
        // The pixels are copied before PNG_FreeDecoded, as `png` must not be read after that call.
        if (png != nullptr) rgba.assign(png, png + size_t(w) * size_t(h) * 4);
        PNG_FreeDecoded();
    } else if (p.type == 4) {
        decoded = ReadGIF(p.image, p.image_length, &w, &h);
    } else if (p.type <= 9 && item.width > 0 && item.height > 0 && item.width <= kLargestSide &&
               item.height <= kLargestSide) {
        w = item.width;
        h = item.height;
        rgba = unpack_pixels(p, w, h);
    }
    if (decoded != nullptr) {
        rgba.assign(decoded, decoded + size_t(w) * size_t(h) * 4);
        QX_FREE(decoded);
    }
    if (rgba.empty()) return;
    if (p.type == 2 && p.alpha_length >= 4) {
        // A zlib plane of one alpha byte per pixel, after its compressed length.
        MemoryStream source(0);
        source.SetExternal(p.alpha, p.alpha_length);
        MemoryStream* alpha = ZDecompressStream(&source);
        if (alpha != nullptr) {
            // Limited to the shorter of picture and plane: pixels past the end of a short plane
            // keep the alpha the decoder gave them.
            const size_t n = std::min(size_t(w) * size_t(h), size_t(alpha->GetCapacity()));
            for (size_t i = 0; i < n; ++i) rgba[i * 4 + 3] = alpha->data[i];
            delete alpha;
        }
    }
    item.texture = Texture_CreateFromPixels(w, h, rgba.data(), uint32_t(rgba.size()));
    item.width = w;
    item.height = h;
}

// Each byte is one run: the top bit is the value, the low seven bits the length less one. 0x83
// gives four 1s and 0x05 six 0s. A run past the last pixel is cut, and pixels that no run reaches
// stay 0.
std::vector<uint8_t> decode_mask(const uint8_t* runs, uint32_t length, size_t pixels)
{
    std::vector<uint8_t> mask(pixels, 0);
    size_t at = 0;
    for (uint32_t i = 0; i < length && at < pixels; ++i) {
        const size_t run = std::min(size_t(runs[i] & 0x7F) + 1, pixels - at);
        std::fill_n(mask.begin() + ptrdiff_t(at), run, uint8_t(runs[i] >> 7));
        at += run;
    }
    return mask;
}

}  // namespace

// Frees just the textures made for this data. The `entry` numbers refer to texture pages that it
// did not create, so they are left alone.
VectorData::~VectorData()
{
    for (VectorItem& item : items) {
        if (item.texture >= 0) Texture_Free(item.texture);
        for (VectorSubShape& sub : item.sub_shapes)
            for (VectorFillStyle& fill : sub.fills)
                if (fill.ramp_texture >= 0) Texture_Free(fill.ramp_texture);
    }
}

// Reads in block order: JPEG tables, items, sprite bounds, frames, masks. Textures are made only
// after the last check, so a rejected block has none to release. `block` has to stay in place
// until the function returns, because the queued images point into it.
std::unique_ptr<VectorData> VectorData_Read(const uint8_t* block, size_t size, bool decode_masks, const char** fault)
{
    auto data = std::make_unique<VectorData>();
    Reader r{block, block != nullptr ? size : 0};
    const uint32_t first = r.u32();
    uint32_t tables_length = first;
    // A set top bit means a version number follows, and the other 31 bits are the length:
    // 0x80000010 is 16 bytes of tables after the version. With the bit clear the version stays at
    // its default of 4.
    if (first & 0x80000000u) {
        data->version = int32_t(r.u32());
        tables_length = first & 0x7FFFFFFFu;
    }
    // Asking for 0 bytes gives the current position without moving, so the start of the tables is
    // known before they are skipped.
    const uint8_t* tables = r.bytes(0);
    if (r.has(tables_length)) r.skip_padded(tables_length);

    std::vector<PendingBitmap> pending;
    const uint32_t items = r.u32();
    if (r.room(items, 8)) {
        data->items.reserve(items);
        for (uint32_t i = 0; i < items && r.fault == nullptr; ++i) read_item(r, data->version, data->items, pending);
    }

    r.u32();  // kept by the format, not used
    const uint32_t frames = r.u32();
    for (float& b : data->bounds) {
        b = r.f32() * kTwipScale;
        // The bounds become the sprite's whole-pixel size and box: a number, and no larger than a
        // mask side may be.
        if (!(std::fabs(b) <= float(kLargestSide))) r.fail("a bound is out of range");
    }
    const uint32_t masks = r.u32();
    data->mask_width = int32_t(r.u32());
    data->mask_height = int32_t(r.u32());
    if (r.room(frames, 20)) {
        data->frames.resize(frames);
        for (VectorFrame& frame : data->frames) {
            read_frame(r, data->items.size(), frame);
            if (r.fault != nullptr) break;
        }
    }
    // The size matters only when there are masks; without any, the pixel count computed below is
    // never used.
    if (masks > 0 && (data->mask_width <= 0 || data->mask_height <= 0 || data->mask_width > kLargestSide ||
                      data->mask_height > kLargestSide))
        r.fail("the mask size is out of range");
    if (r.room(masks, 4)) {
        data->mask_count = int32_t(masks);
        const size_t pixels = size_t(data->mask_width) * size_t(data->mask_height);
        for (uint32_t k = 0; k < masks && r.fault == nullptr; ++k) {
            const uint32_t length = r.u32();
            const uint8_t* runs = r.bytes(length);
            if (runs == nullptr) break;
            // bytes() has already moved past the runs without their padding. Stepping back lets
            // skip_padded cover both: for 5 bytes, back 5 and then on 8.
            r.at -= length;
            r.skip_padded(length);
            if (decode_masks) data->masks.push_back(decode_mask(runs, length, pixels));
        }
    }
    if (r.fault != nullptr) {
        if (fault != nullptr)
            *fault = r.fault;
        else
            DebugConsole_Printf("Vector sprite data is damaged (%s): the sprite is loaded without it\n", r.fault);
        return nullptr;
    }

    // Checked: now the textures.
    for (const PendingBitmap& p : pending) load_bitmap(data->items[p.item], p, tables, tables_length);
    for (VectorItem& item : data->items)
        for (VectorSubShape& sub : item.sub_shapes)
            for (VectorFillStyle& fill : sub.fills)
                if (fill.type == kVectorFillGradient) fill.ramp_texture = VectorGradient_CreateRampTexture(fill.gradient);
    return data;
}
