// Surface records: the id map, creation, resizing and freeing, the application surface, and
// drawing a surface through its texture.
#include "render/surfaces.h"

#include <vector>

#include "render/batcher.h"
#include "render/matrix.h"
#include "render/surfaces_internal.h"
#include "render/texture_stages.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "runtime/error.h"

namespace {

// Chained buckets keyed by id & mask; new records go to the end of their bucket.
constexpr uint32_t kBucketCount = 64;
Surface* g_buckets[kBucketCount] = {};
int32_t g_next_id = 0;
int32_t g_application_surface = kNoApplicationSurface;
// Kept apart from the record, so the application surface can report a size even while it has no
// record.
int32_t g_application_width = 0;
int32_t g_application_height = 0;
bool g_depth_buffers = true;

// The unsigned cast keeps negative ids in range: 70 goes to bucket 6 and -1 to bucket 63. A
// reference is returned so that callers can replace the chain's head.
Surface*& Bucket(int32_t id) { return g_buckets[static_cast<uint32_t>(id) & (kBucketCount - 1)]; }

void Insert(Surface* surface) {
    // Walking the address of the link, not the record, treats an empty bucket and the end of a
    // chain alike.
    Surface** link = &Bucket(surface->id);
    while (*link) link = &(*link)->next;
    surface->next = nullptr;
    *link = surface;
}

void RemoveAndDelete(Surface* surface) {
    // The link that points at the record is rewritten in place, so removing the head needs no
    // special case.
    for (Surface** link = &Bucket(surface->id); *link; link = &(*link)->next) {
        if (*link == surface) {
            *link = surface->next;
            break;
        }
    }
    delete surface;
}

bool IsApplicationSurface(int32_t id) { return id == g_application_surface; }

// A new render target for the record; on failure the record is removed and deleted.
bool MakeTexture(Surface* surface, int32_t width, int32_t height) {
    const int32_t texture = Texture_CreateRenderTarget(width, height, true, 0, 4);
    if (texture < 0) {
        // The cached size falls back to 1 x 1, so code asking for the application surface's size
        // still gets a positive number.
        if (IsApplicationSurface(surface->id)) g_application_width = g_application_height = 1;
        // The caller's pointer is dead after this; on false it must not touch the record again.
        RemoveAndDelete(surface);
        return false;
    }
    surface->texture_id = texture;
    surface->width = width;
    surface->height = height;
    // The cached size must follow the record, since the size queries for this id read only the
    // cache.
    if (IsApplicationSurface(surface->id)) {
        g_application_width = width;
        g_application_height = height;
    }
    return true;
}

// Deletes records only. Their textures are not freed here, so callers have to deal with those
// first or leave them to the texture table.
void DeleteRecords() {
    for (Surface*& head : g_buckets) {
        while (head) {
            Surface* next = head->next;
            delete head;
            head = next;
        }
    }
    g_application_surface = kNoApplicationSurface;
}

template <typename Fn>
void ForEachSurface(Fn fn) {
    for (Surface* head : g_buckets) {
        for (Surface* s = head; s;) {
            // Read before the call because fn may delete the current record; deleting the saved
            // next one would break the walk.
            Surface* next = s->next;  // fn may delete s
            fn(s);
            s = next;
        }
    }
}

}  // namespace

void Surface_SetDepthBuffers(bool on) { g_depth_buffers = on; }
bool Surface_GetDepthBuffers() { return g_depth_buffers; }

void Surface_SetApplicationSurface(int32_t id) {
    g_application_surface = id;
    // An id without a record is still remembered, but the cached size then stays as it was.
    if (Surface* s = Surface_Find(id)) {
        g_application_width = s->width;
        g_application_height = s->height;
    }
}
int32_t Surface_GetApplicationSurface() { return g_application_surface; }

Surface* Surface_Find(int32_t id) {
    for (Surface* s = Bucket(id); s; s = s->next) {
        if (s->id == id) return s;
    }
    return nullptr;
}

bool Surface_Exists(int32_t id) { return Surface_Find(id) != nullptr; }

void Surface_Visit(void (*fn)(const Surface& surface, void* user), void* user) {
    ForEachSurface([&](Surface* s) { fn(*s, user); });
}

int32_t Surface_GetWidth(int32_t id) {
    // Answered without a lookup, so after a failed re-creation the result is 1, not -1.
    if (IsApplicationSurface(id)) return g_application_width;
    Surface* s = Surface_Find(id);
    return s ? s->width : -1;
}

int32_t Surface_GetHeight(int32_t id) {
    if (IsApplicationSurface(id)) return g_application_height;
    Surface* s = Surface_Find(id);
    return s ? s->height : -1;
}

int32_t Surface_GetTexture(int32_t id) {
    Surface* s = Surface_Find(id);
    return s ? s->texture_id : -1;
}

int32_t Surface_Create(int32_t width, int32_t height, int32_t id) {
    Surface* surface = nullptr;
    if (id < 0) {
        // The counter moves past the id even if the texture then fails, so the failed id is not
        // handed out again until Surface_DeleteAll.
        id = g_next_id;
        while (Surface_Find(id)) ++id;
        g_next_id = id + 1;
        surface = new Surface();
        surface->id = id;
        // The record enters the map before it has a texture, because MakeTexture removes it from
        // there on failure.
        Insert(surface);
    } else {
        surface = Surface_Find(id);
        if (!surface) return -1;
        // Re-creating a surface that still has a texture would lose that texture.
        if (surface->texture_id >= 0) Surface_FreeTexture(id);
    }
    // On failure the record is already deleted, whether it was new or existing, and only the id
    // may be used here.
    return MakeTexture(surface, width, height) ? id : -1;
}

void Surface_Free(int32_t id, bool force) {
    if (IsApplicationSurface(id) && !force) return;
    // Queued quads may still draw from this texture, so they go out before it is freed.
    VertexBuilder_Flush();
    // A missing id gives null and nothing happens; otherwise the texture goes first and then the
    // record.
    if (Surface* s = Surface_FreeTexture(id)) RemoveAndDelete(s);
}

Surface* Surface_FreeTexture(int32_t id) {
    Surface* s = Surface_Find(id);
    if (!s) return nullptr;
    // The reset has to come before the texture is freed, or a freed texture would remain the
    // render target. It pops one entry only; older entries may still hold the id.
    if (render::surfaces::is_current_target(id)) Surface_ResetTarget();
    Texture_Free(s->texture_id);
    // Marks the record as having no texture, which Surface_Create checks before it frees one.
    s->texture_id = -1;
    return s;
}

bool Surface_Resize(int32_t id, int32_t width, int32_t height) {
    // Tested before anything is freed, so a refused resize leaves the surface as it was. It also
    // means the reset inside Surface_FreeTexture is not reached from here.
    if (render::surfaces::is_on_stack_or_target(id)) {
        VM_ThrowError(
            "Surface in use via surface_set_target(). It can not be resized until it has been removed from the "
            "surface stack.");
        return false;
    }
    VertexBuilder_Flush();
    // The old texture is dropped before the new one is made: the id survives, the old pixels are
    // not carried over.
    Surface* s = Surface_FreeTexture(id);
    if (!s) return false;
    s->width = s->height = 0;
    if (IsApplicationSurface(id)) g_application_width = g_application_height = 1;
    return MakeTexture(s, width, height);
}

void Surface_FreeAll() {
    // Display reset, device loss and shut-down are not script calls: a reset of an unbalanced
    // stack must not raise from here.
    VMErrorSuppressGuard quiet;
    // Targets are reset and textures released while the records still exist, since
    // Surface_ResetTarget and the texture calls work from their ids. The records go in one sweep
    // afterwards.
    ForEachSurface([](Surface* s) {
        if (render::surfaces::is_current_target(s->id)) Surface_ResetTarget();
        // The surface may still be saved deeper in the stack; it goes anyway.
        if (GPUTexture* texture = Texture_GetGPUTexture(s->texture_id)) GPUTarget_RemoveTexture(texture);
        Texture_Free(s->texture_id);
        s->texture_id = -1;
    });
    // The id counter is left alone, so surfaces made after a display reset do not take the ids of
    // lost ones.
    DeleteRecords();
}

void Surface_DeleteAll() {
    DeleteRecords();
    // Restarting at 0 cannot clash, as no records are left.
    g_next_id = 0;
}

// ---- Drawing through the texture ---------------------------------------------------------------

bool Surface_DrawSimple(int32_t id, float x, float y) {
    Surface* s = Surface_Find(id);
    return s && Texture_DrawSimple(s->texture_id, x, y);
}

bool Surface_DrawTransformed(int32_t id, float x, float y, float xscale, float yscale, float degrees, uint32_t colour,
                             double alpha) {
    Surface* s = Surface_Find(id);
    // The callers' angle is in degrees and the texture functions take radians. The two zeros put
    // the origin at the surface's top left corner.
    return s && Texture_DrawTransformed(s->texture_id, 0, 0, x, y, xscale, yscale, degrees * kDegreesToRadians, colour,
                                        alpha);
}

bool Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float degrees, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         double alpha) {
    Surface* s = Surface_Find(id);
    return s && Texture_DrawGeneral(s->texture_id, left, top, width, height, x, y, xscale, yscale,
                                    degrees * kDegreesToRadians, c1, c2, c3, c4, alpha);
}

bool Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, double alpha) {
    Surface* s = Surface_Find(id);
    if (!s) return false;
    // The size is a divisor in the next step, so a surface without one is refused.
    if (s->width <= 0 || s->height <= 0) return false;
    // The target size becomes a scale: a surface 100 wide drawn 250 wide gets 2.5.
    return Texture_DrawTransformed(s->texture_id, 0, 0, x, y, width / s->width, height / s->height, 0, colour, alpha);
}

bool Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool horizontal, bool vertical,
                       float left, float top, float width, float height, uint32_t colour, double alpha) {
    Surface* s = Surface_Find(id);
    return s && Texture_DrawTiled(s->texture_id, 0, 0, x, y, xscale, yscale, horizontal, vertical, left, top, width,
                                  height, colour, alpha);
}

bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, double alpha) {
    Surface* s = Surface_Find(id);
    // Unlike the other draw functions here, which just return false, this one raises a script
    // error for a missing surface.
    if (!s) {
        VM_ThrowError("Trying to use non-existing surface.");
        return false;
    }
    return Texture_DrawPart(s->texture_id, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

