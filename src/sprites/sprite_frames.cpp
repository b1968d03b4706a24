// Frames of sprites made at run time: image files cut into strips, copies of other sprites, and the
// textures and owned page entries made from the editable frames so that drawing treats them like
// data-file frames.
#include <algorithm>
#include <cstring>

#include "data/save_area.h"
#include "render/bitmap.h"
#include "render/gif_decode.h"
#include "render/jpeg_decode.h"
#include "render/png_decode.h"
#include "render/surfaces.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "sprites/nine_slice.h"
#include "sprites/sprite.h"
#include "sprites/vector_sprite.h"

namespace {

// Decodes PNG, GIF or JPEG by the first bytes; a memory-manager block of RGBA texels or null.
uint8_t* decode_image(const uint8_t* data, int32_t size, int32_t* w, int32_t* h)
{
    // The format is chosen by signature and not by file extension. Each size test comes first so
    // that a very short file is not read past its end.
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return JPEG_DecodeToRGBA(data, size_t(size), w, h);
    if (size >= 4 && std::memcmp(data, "GIF8", 4) == 0) return ReadGIF(data, size_t(size), w, h);
    if (size >= 4 && data[0] == 0x89 && std::memcmp(data + 1, "PNG", 3) == 0) {
        // The PNG decoder's result serves only as a success flag; the pixels are collected by the
        // call below and belong to the caller.
        if (PNG_DecodeToRGBA(data, size_t(size), w, h, false) == nullptr) return nullptr;
        return render::png_take_decoded();
    }
    return nullptr;
}

// The whole file from the save area when it is there, else from the bundle; null when in neither.
char* read_sprite_file(const char* path, int32_t* size)
{
    if (File_ExistsInSaveArea(path)) return File_ReadAllFromSaveArea(path, size);
    if (File_ExistsInBundle(path)) return File_ReadAllFromBundle(path, size);
    return nullptr;
}

}  // namespace

bool CSprite::LoadVectorFile(const char* path, int32_t x_origin, int32_t y_origin)
{
    int32_t size = 0;
    char* file = read_sprite_file(path, &size);
    if (file == nullptr) return false;
    const char* fault = nullptr;
    std::unique_ptr<VectorData> data =
        VectorData_Read(reinterpret_cast<const uint8_t*>(file), size_t(size), true, &fault);
    // The file block is freed before the result is checked, so both outcomes release it. The
    // parsed data must therefore not point into the block.
    QX_FREE(file);
    if (data == nullptr) {
        DebugConsole_Printf("Vector sprite file %s is damaged (%s): it is not loaded\n", path, fault);
        return false;
    }
    // The sprite is first changed here, so a missing or damaged file leaves it as it was.
    UseVectorData(std::move(data), x_origin, y_origin, false);
    kind = kSpriteVector;
    return true;
}

bool CSprite::LoadFromFile(const char* path, int32_t frames, bool precise_masks, bool remove_background,
                           bool smooth_edges, int32_t x_origin, int32_t y_origin, bool direct_copy)
{
    int32_t size = 0;
    char* block = read_sprite_file(path, &size);
    if (block == nullptr) return false;
    int32_t w = 0, h = 0;
    // The encoded file is released as soon as it is decoded, and a failed read or decode returns
    // before the sprite is touched. The decoded block stays alive until LoadFromPixels has copied
    // its frames out of it.
    uint8_t* rgba = decode_image(reinterpret_cast<const uint8_t*>(block), size, &w, &h);
    QX_FREE(block);
    if (rgba == nullptr) return false;
    const bool loaded = LoadFromPixels(rgba, w, h, frames, precise_masks, remove_background, smooth_edges, x_origin,
                                       y_origin, direct_copy);
    QX_FREE(rgba);
    return loaded;
}

bool CSprite::LoadFromPixels(const uint8_t* rgba, int32_t w, int32_t h, int32_t frames, bool precise_masks,
                             bool remove_background, bool smooth_edges, int32_t x_origin, int32_t y_origin,
                             bool direct_copy)
{
    std::unique_ptr<BitmapLoader> loader = BitmapLoader_Create(rgba, w, h);
    const std::unique_ptr<IBitmap> image = loader != nullptr ? loader->GetBitmap(0) : nullptr;
    Clear();
    transparent = remove_background;
    smooth = smooth_edges;
    if (image == nullptr) {
        DebugConsole_Printf("CSprite::LoadStrip :: Unable to load sprite data\n");
    } else {
        // A frame count below 1 is treated as 1, which also keeps the division below valid.
        if (frames < 1) frames = 1;
        // Frames lie side by side and get equal whole widths, so a remainder on the right is
        // dropped: 100 pixels in 3 frames gives 33 each, starting at 0, 33 and 66.
        width = image->GetWidth() / frames;
        height = image->GetHeight();
        // A direct copy leaves the pixels without background removal or smoothing, though both
        // settings are still recorded on the sprite above.
        const CBitmap32 whole = direct_copy ? CBitmap32::ConstructFromBitmap(*image, false, false, true)
                                            : CBitmap32::ConstructFromBitmap(*image, remove_background, smooth_edges, false);
        for (int32_t i = 0; i < frames; ++i)
            bitmaps.push_back(CBitmap32::ConstructSubRect(whole, i * width, 0, width, height));
        frame_count = frames;
    }
    precise = precise_masks;
    xorigin = x_origin;
    yorigin = y_origin;
    // Must be set before RefreshFrames, which computes the bounding box; preload likewise, as it
    // is read when the textures are made.
    bbox_mode = kBBoxAutomatic;
    preload = true;
    RefreshFrames();
    return true;
}

// Rebuilds everything derived from the editable frames, and has to run after any change to their
// number or size. Textures come first because the page entries store their ids.
void CSprite::RefreshFrames()
{
    CreateTexturesFromBitmaps();
    CreateTexturePageEntries();
    ComputeBoundingBox();
    BuildPreciseMasks();
}

// Reads each frame back from its texture page into an editable bitmap. The frames gather in a
// local list and replace the sprite's own only at the end, so a failure at any frame leaves the
// existing bitmaps alone.
bool CSprite::CreateBitmapsFromTextures()
{
    if (kind != kSpriteBitmap || !has_entries) return false;
    std::vector<CBitmap32> frames;
    for (int32_t j = 0; j < frame_count; ++j) {
        const TexturePageEntry* e = size_t(j) < entries.size() ? entries[size_t(j)] : nullptr;
        if (e == nullptr || e->width <= 0 || e->height <= 0 || !Texture_Exists(e->texture_id)) return false;
        uint8_t* pixels = Texture_ReadPixelsForward(Texture_GetGPUTexture(e->texture_id), e->x, e->y, e->width,
                                                    e->height);
        if (pixels == nullptr) return false;
        // A frame stored scaled down on its page is read back at the stored scale.
        int32_t f = int32_t(float(e->crop_width) / float(e->width));
        // The factor is a whole number of at least 1: a crop width of 128 stored 64 wide gives 2,
        // and 128 stored 96 wide gives 1.
        if (f < 1) f = 1;
        // The full size and the trim are divided by the same factor, so the frame keeps its
        // proportions at the stored scale. With a factor of 2, a full width of 200 and a trim of
        // 20 become 100 and 10.
        const int32_t w = std::max(1, e->full_width / f), h = std::max(1, e->full_height / f);
        CBitmap32 frame = CBitmap32::ConstructFilled(w, h, 0);
        uint32_t* texels = frame.GetData().texels;
        // Every texel starts as zero, alpha included, so the trimmed border around the copied
        // pixels stays transparent.
        std::memset(texels, 0, size_t(w) * size_t(h) * 4);
        const int32_t left = e->trim_x / f, top = e->trim_y / f;
        // A trim before the frame's top-left edge (a damaged entry) drops what lies outside it.
        for (int32_t y = std::max(0, -top); y < e->height && top + y < h; ++y)
            for (int32_t x = std::max(0, -left); x < e->width && left + x < w; ++x)
                std::memcpy(&texels[size_t(top + y) * size_t(w) + size_t(left + x)],
                            pixels + (size_t(y) * size_t(e->width) + size_t(x)) * 4, 4);
        QX_FREE(pixels);
        frames.push_back(std::move(frame));
    }
    bitmaps = std::move(frames);
    return true;
}

void CSprite::CreateTexturesFromBitmaps()
{
    FreeTextures();
    // Entries that are not owned belong to a data-file sprite, which draws from shared pages and
    // needs no textures of its own.
    if (has_entries && !owns_entries) return;
    // The list keeps one slot per bitmap, with -1 for an invalid one, so that a texture id and its
    // frame share the same index.
    texture_ids.assign(bitmaps.size(), -1);
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        texture_ids[i] = bitmaps[i].IsValid() ? Texture_CreateFromBitmap(bitmaps[i]) : -1;
        if (preload && texture_ids[i] >= 0) Texture_Preload(texture_ids[i]);
    }
}

void CSprite::CreateTexturePageEntries()
{
    // The same guard as in CreateTexturesFromBitmaps: shared entries must not be replaced by ones
    // made here.
    if (has_entries && !owns_entries) return;
    own_entries.assign(bitmaps.size(), TexturePageEntry{});
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        TexturePageEntry& e = own_entries[i];
        const int16_t w = int16_t(bitmaps[i].GetWidth()), h = int16_t(bitmaps[i].GetHeight());
        // Each frame has a texture to itself, so its entry covers the whole of it, with no trim
        // and equal stored, cropped and full sizes.
        e.x = 0;
        e.y = 0;
        e.width = w;
        e.height = h;
        e.trim_x = 0;
        e.trim_y = 0;
        e.crop_width = w;
        e.crop_height = h;
        e.full_width = w;
        e.full_height = h;
        e.texture_id = int16_t(i < texture_ids.size() ? texture_ids[i] : -1);
    }
    // The entries point into own_entries, so they are filled only once that vector has its final
    // size. Anything that resizes own_entries later must set these pointers again.
    entries.resize(own_entries.size());
    for (size_t i = 0; i < own_entries.size(); ++i) entries[i] = &own_entries[i];
    // With no bitmaps both flags end up false, and drawing then takes the texture id path.
    has_entries = !own_entries.empty();
    owns_entries = has_entries;
}

void CSprite::Assign(const CSprite& source)
{
    if (source.kind != kSpriteBitmap) return;
    // The source has to be another sprite, because this one is emptied before the source's fields
    // are read.
    Clear();
    width = source.width;
    height = source.height;
    // The box and its mode are copied, not computed again, so a box set by hand survives.
    bbox = source.bbox;
    transparent = source.transparent;
    smooth = source.smooth;
    preload = source.preload;
    bbox_mode = source.bbox_mode;
    precise = source.precise;
    xorigin = source.xorigin;
    yorigin = source.yorigin;
    frame_count = source.frame_count;
    cull_radius = source.cull_radius;
    if (source.has_entries && !source.owns_entries) {
        // A data-file sprite: the copy draws the same page entries without owning them, and
        // shares the record's packed masks.
        entries = source.entries;
        has_entries = true;
        packed_masks = source.packed_masks;
        packed_mask_count = source.packed_mask_count;
    }
    // Editable frames are copied in depth, so later edits to one sprite do not show in the other.
    for (const CBitmap32& frame : source.bitmaps) bitmaps.push_back(CBitmap32::ConstructCopy(frame));
    CreateTexturesFromBitmaps();
    // Owned entries cannot be shared, since they point into the source's storage and name its
    // textures. The copy makes its own from the textures created just above.
    if (!source.has_entries || source.owns_entries) CreateTexturePageEntries();
    BuildPreciseMasks();
    if (source.NineSlice() != nullptr) {
        // The nine-slice settings get a new object of their own, so changing or freeing the
        // source's settings does not affect the copy.
        auto* copy = new CNineSliceData();
        const CNineSliceData& n = *source.NineSlice();
        copy->left = n.left;
        copy->top = n.top;
        copy->right = n.right;
        copy->bottom = n.bottom;
        copy->enabled = n.enabled;
        std::memcpy(copy->tile_modes, n.tile_modes, sizeof n.tile_modes);
        SetNineSliceData(copy);
    }
}

void CSprite::Merge(const CSprite& source)
{
    if (frame_count == 0) {
        width = source.width;
        height = source.height;
    }
    // Merging works on editable bitmaps, so both sprites must have them. A sprite that only draws
    // shared page entries has to be duplicated first.
    if (bitmaps.empty()) {
        VM_ThrowError("sprite_merge() requires the destination sprite to have been duplicated");
        return;
    }
    if (source.bitmaps.empty()) {
        VM_ThrowError("sprite_merge() requires the source sprite to have been duplicated");
        return;
    }
    // Copied first: the source may be this sprite.
    std::vector<CBitmap32> added;
    for (int32_t i = 0; i < source.frame_count && size_t(i) < source.bitmaps.size(); ++i) {
        CBitmap32 copy = CBitmap32::ConstructCopy(source.bitmaps[size_t(i)]);
        // Added frames are resized to this sprite's size, as all its frames share one width and
        // height.
        copy.Resize(width, height);
        added.push_back(std::move(copy));
    }
    for (CBitmap32& frame : added) bitmaps.push_back(std::move(frame));
    // Merging a sprite of 4 frames with itself gives 8: four copies are appended, then the count
    // is doubled.
    frame_count += source.frame_count;
    RefreshFrames();
}

void CSprite::SetAlphaFromSprite(const CSprite& source)
{
    if (source.frame_count <= 0 || source.bitmaps.empty()) return;
    // Shared page entries cannot be edited in place, so each sprite must own its entries or have
    // none.
    if (has_entries && !owns_entries) {
        VM_ThrowError("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
        return;
    }
    if (source.has_entries && !source.owns_entries) {
        VM_ThrowError("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
        return;
    }
    const size_t count = source.bitmaps.size();
    // Copied first: the source may be this sprite.
    std::vector<CBitmap32> from;
    for (const CBitmap32& frame : source.bitmaps) from.push_back(CBitmap32::ConstructCopy(frame));
    // Source frames repeat when there are fewer of them: 5 frames taking alpha from 2 use source
    // frames 0, 1, 0, 1, 0. The count is above zero because an empty source has already returned.
    for (size_t i = 0; i < bitmaps.size(); ++i) bitmaps[i].SetAlphaFromBitmap(from[i % count]);
    // Textures and entries are rebuilt here, but the bounding box and collision masks are not,
    // unlike in RefreshFrames.
    CreateTexturesFromBitmaps();
    CreateTexturePageEntries();
}

const CBitmap32* CSprite::GetEditableFrame(int32_t frame) const
{
    // Returns null for a sprite of another kind, an index out of range or an invalid bitmap. The
    // pointer leads into the bitmaps vector, so it must not be kept across a call that changes the
    // frames.
    if (kind != kSpriteBitmap || frame < 0 || frame >= frame_count || size_t(frame) >= bitmaps.size()) return nullptr;
    return bitmaps[size_t(frame)].IsValid() ? &bitmaps[size_t(frame)] : nullptr;
}

namespace {

CBitmap32 frame_from_image(IBitmap& image, bool remove_background, bool smooth_edges, bool direct_copy)
{
    return direct_copy ? CBitmap32::ConstructFrom32BitBitmap(image, remove_background, smooth_edges)
                       : CBitmap32::ConstructFromBitmapConverted(image, remove_background, smooth_edges);
}

}  // namespace

void CSprite::CreateFromBitmap(IBitmap& image, bool precise_masks, bool remove_background, bool smooth_edges,
                               bool preload_textures, int32_t x_origin, int32_t y_origin, bool direct_copy)
{
    // The name is saved across Clear and put back, so a sprite rebuilt from a new image keeps it.
    const char* kept_name = name;
    Clear();
    name = kept_name;
    width = image.GetWidth();
    height = image.GetHeight();
    frame_count = 1;
    transparent = remove_background;
    smooth = smooth_edges;
    preload = preload_textures;
    precise = precise_masks;
    xorigin = x_origin;
    yorigin = y_origin;
    bbox_mode = kBBoxAutomatic;
    // The frame is added after the settings above, since RefreshFrames reads preload, the box mode
    // and the like when it builds the derived data.
    bitmaps.push_back(frame_from_image(image, remove_background, smooth_edges, direct_copy));
    RefreshFrames();
}

void CSprite::AddFrameFromBitmap(IBitmap& image, bool remove_background, bool smooth_edges, bool direct_copy)
{
    // The first frame sets the sprite's size, and later frames are resized to it.
    if (frame_count == 0) {
        width = image.GetWidth();
        height = image.GetHeight();
    }
    ++frame_count;
    CBitmap32 frame = frame_from_image(image, remove_background, smooth_edges, direct_copy);
    frame.Resize(width, height);
    // Makes the list exactly one shorter than the frame count, padding with empty bitmaps where
    // frames had none, so that the new bitmap lands at the last frame's index.
    bitmaps.resize(size_t(frame_count - 1));
    bitmaps.push_back(std::move(frame));
    // The entries are made again for every frame.
    entries.clear();
    own_entries.clear();
    // Both flags must be cleared before RefreshFrames. If the sprite had shared entries, the
    // texture and entry steps would otherwise return early and the new frame would get neither.
    has_entries = false;
    owns_entries = false;
    RefreshFrames();
}
