/*
 * Draws one frame of the current room. DrawRoom prepares the application surface, raises the
 * pre-draw pass, draws the room once or once per visible view through DrawTheRoom, then returns to
 * the window for the post-draw pass, the application surface, the GUI passes and the cursor.
 * DrawTheRoom clears and paints either the room's layers or, in a room without layers, its
 * depth-ordered instances, tiles and particles. Settings that outlive a call sit in one shared
 * state record, and optional host features are reached through room_draw_services(), whose entries
 * are tested for null before use. Game code can run in the middle of the walks, so they read ids
 * and neighbours beforehand.
 */
#include "world/room_draw.h"

#include <algorithm>
#include <chrono>

#include "render/batcher.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/frame.h"
#include "render/gpu_state.h"
#include "render/matrix_store.h"
#include "render/surfaces.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/script.h"
#include "runtime/script_ref.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"
#include "world/camera.h"
#include "world/collision.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/layer.h"
#include "world/layer_internal.h"
#include "world/object_definition.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_draw_services.h"
#include "world/room_lifecycle.h"
#include "world/tilemap_draw.h"
#include "world/views.h"

namespace {

// State kept between frames. The requested size is what game code asked for, with -1 meaning
// nothing asked yet; appWidth and appHeight are the size the current frame draws at. appEnabled is
// the wish, while appInUse is the outcome worked out at the start of DrawRoom.
struct RoomDrawState {
    int32_t viewCurrent = 0;
    CInstance* drawn = nullptr;
    int64_t clearTime = 0;
    bool forceDepth = false;
    float forcedDepth = 0.0f;
    bool appEnabled = true, appInUse = false, appInUseLastFrame = false, appDraw = true;
    int32_t appRequestedWidth = -1, appRequestedHeight = -1;
    bool appResizePending = false;
    bool drawingIntoApp = false;
    int32_t appWidth = 0, appHeight = 0;
};

RoomDrawState& st()
{
    // Built on first use, so callers do not depend on the order in which other files' statics are
    // initialised.
    static RoomDrawState s;
    return s;
}

int64_t now_us()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed, so differences between two
    // readings are valid durations.
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

uint32_t window_colour()
{
    auto* f = world::room_draw_services().window_colour;
    return f != nullptr ? f() : 0;
}

void profile_begin(const char* name)
{
    if (world::room_draw_services().profile_begin != nullptr) world::room_draw_services().profile_begin(name);
}
void profile_end()
{
    if (world::room_draw_services().profile_end != nullptr) world::room_draw_services().profile_end();
}

bool is_effect(const Layer* layer)
{
    auto* f = world::room_draw_services().is_effect_instance;
    // The layer's own flag is not enough: without the host callback, or when it rejects the
    // instance, the layer is treated as having no effect.
    return layer->fxActive && f != nullptr && f(&layer->effect);
}

// A forced depth replaces the depth of every layer drawn or visited, but the order in which layers
// are walked does not change.
float layer_depth(const Layer* layer) { return st().forceDepth ? st().forcedDepth : float(layer->depth); }

// Within the mask, the visible bit must be set and each other bit must be clear. A wider mask is
// therefore a stricter test: adding a bit excludes the instances that carry it.
bool live(const CInstance* instance, uint32_t mask) { return (instance->instanceFlags & mask) == INSTANCE_VISIBLE; }

bool has_event(const CInstance* instance, int32_t type, int32_t sub)
{
    return instance->object != nullptr && Object_HasEvent(instance->object, type, sub);
}

// The cull test of legacy tiles, against the tile's own rectangle.
bool tile_in_view(const CullRect& rect, float x, float y, float w, float h)
{
    // A negative scale gives a negative width or height, so the edges are ordered with min and
    // max. A tile at x 100 with width -32 spans 68 to 100. Touching the edge of the view counts as
    // visible.
    const float x2 = x + w, y2 = y + h;
    return rect.right >= std::min(x, x2) && rect.bottom >= std::min(y, y2) && std::max(x, x2) >= rect.left &&
           std::max(y, y2) >= rect.top;
}

void draw_image_part(int32_t background, bool isSprite, int32_t left, int32_t top, int32_t width, int32_t height,
                     float x, float y, float xscale, float yscale, uint32_t blend, double alpha)
{
    world::ImageFrame frame;
    world::RoomDrawServices& s = world::room_draw_services();
    // Sprites and backgrounds have separate lookups, and a sprite's tile image is taken from frame
    // 0. A missing service counts as an image that was not found, and nothing is drawn.
    const bool found = isSprite ? (s.sprite_frame != nullptr && s.sprite_frame(background, 0, &frame))
                                : (s.background_image != nullptr && s.background_image(background, &frame));
    if (!found || frame.entry == nullptr) return;
    TexturePageEntry_DrawPart(frame.entry, float(left), float(top), float(width), float(height), x, y, xscale, yscale,
                              0.0f, blend, alpha);
}

void draw_old_tile(const CullRect& rect, const OldTile& t, float dx, float dy, bool isSprite)
{
    if (!t.visible) return;
    if (!tile_in_view(rect, t.x, t.y, float(t.width) * t.xscale, float(t.height) * t.yscale)) return;
    // The offsets dx and dy carry the layer position; tiles of a room without layers pass zero for
    // both.
    draw_image_part(t.background, isSprite, t.left, t.top, t.width, t.height, t.x + dx, t.y + dy, t.xscale, t.yscale,
                    uint32_t(t.blend), t.alpha);
}

void draw_legacy_backgrounds(const Room& room, const CullRect& rect, bool foreground)
{
    auto* image = world::room_draw_services().background_image;
    // Called twice per room, once for each value of `foreground`, so a visible background is drawn
    // in exactly one of the two calls, behind or in front of the room's contents.
    for (const RoomBackground& b : room.backgrounds) {
        world::ImageFrame frame;
        if (!b.visible || b.foreground != foreground || image == nullptr || !image(b.index, &frame) ||
            frame.entry == nullptr) {
            continue;
        }
        // The cull rectangle is handed over as left, top, width and height rather than as four
        // edges.
        TexturePageEntry_DrawTiled(frame.entry, 0.0f, 0.0f, b.x, b.y, b.xscale, b.yscale, b.htiled, b.vtiled,
                                   rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                   uint32_t(b.blend), b.alpha);
    }
}

// The event and object that error reports name while layer code runs (the layer's id as the
// object), put back as they were when the scope ends.
class LayerEventContext {
public:
    LayerEventContext(int32_t type, int32_t subEvent, int32_t layerId)
        : context_(runtime::error_event_context()), saved_(context_)
    {
        context_.eventType = type;
        context_.eventNumber = subEvent;
        context_.objectIndex = layerId;
    }
    ~LayerEventContext()
    {
        // Just the three fields set by the constructor are put back; changes made to other fields
        // of the context during the scope are kept.
        context_.eventType = saved_.eventType;
        context_.eventNumber = saved_.eventNumber;
        context_.objectIndex = saved_.objectIndex;
    }
    LayerEventContext(const LayerEventContext&) = delete;
    LayerEventContext& operator=(const LayerEventContext&) = delete;

private:
    // The reference must stay declared before the copy: members are initialised in declaration
    // order, and saved_ is copied through context_.
    runtime::ErrorEventContext& context_;
    const runtime::ErrorEventContext saved_;
};

// Runs `body` between the opening steps of a layer (the effect's "layer_begin", the layer's shader,
// its begin script) and the closing ones in reverse order.
template <typename Body>
void in_layer(Layer* layer, int32_t type, int32_t sub, Body&& body)
{
    if (is_effect(layer)) Layer_CallEffectMethod(layer, "layer_begin", type, sub);
    // Copied before any script runs, because the body may reset the layer's record and these two
    // values are needed afterwards to detect that and undo the shader.
    const int32_t id = layer->id, shader = layer->shader;
    Layer_SetShader(shader);
    Layer_RunScript(id, &layer->scriptBegin, type, sub);
    body();
    // Game code run for the layer may have deleted it (its record is back in the pool, reset): then
    // only the shader it set is reset.
    if (Room_FindLayerById(CurrentRoom, id) != layer) {
        Layer_ResetShader(shader);
        return;
    }
    Layer_RunScript(layer->id, &layer->scriptEnd, type, sub);
    Layer_ResetShader(layer->shader);
    if (is_effect(layer)) Layer_CallEffectMethod(layer, "layer_end", type, sub);
}

// Raises the event on a live instance that has it; the first one raised clears the target first
// when `clear`.
void raise_event(CInstance* instance, int32_t type, int32_t sub, bool clear, bool* cleared)
{
    if (!live(instance, 0x13) || !has_event(instance, type, sub)) return;
    // Clearing waits until an event is really about to run. When no instance qualifies, the flag
    // stays false and DrawRoom does the clear itself.
    if (clear && !*cleared) {
        Draw_Clear(window_colour());
        *cleared = true;
    }
    PerformEvent_Safe(instance, instance, type, sub);
}

// The per-layer steps of an event pass; with `only` set, that instance is the one element visited.
void pass_layer(Room* room, Layer* layer, int32_t type, int32_t sub, bool pre, bool clear, bool* cleared,
                CInstance* only)
{
    in_layer(layer, type, sub, [&] {
        // The pre-draw pass leaves the draw depth as it was; the other passes set it for each
        // layer.
        if (!pre) Draw_SetDepth(layer_depth(layer));
        if (only != nullptr) {
            raise_event(only, type, sub, clear, cleared);
            return;
        }
        for (LayerElement* e = layer->first; e != nullptr && e->kind == LAYER_ELEMENT_INSTANCE;) {
            LayerElement* next = e->next;
            // Both ids are read before the event, since game code may remove this element or the
            // next one. element_after gets them along with the pointers to pick the element to
            // continue with.
            const int32_t id = e->id, nextId = next != nullptr ? next->id : -1;
            CInstance* instance = static_cast<InstanceElement*>(e)->instance;
            if (instance != nullptr) {
                if (instance->instanceFlags & INSTANCE_DEACTIVATED) break;
                raise_event(instance, type, sub, clear, cleared);
            }
            e = world::element_after(room, layer, e, id, next, nextId);
        }
    });
}

bool event_pass(const CullRect& rect, int32_t type, int32_t sub, bool pre, bool clear)
{
    Graphics_StoreCullRect(rect);
    Graphics_InvalidateViewBounds();
    Room* room = CurrentRoom;
    bool cleared = false;
    if (room == nullptr) return false;
    if (room->layerCount == 0) {
        // Without layers, the active list is walked from its tail. The neighbour is read first
        // because the event may unlink the instance.
        for (CInstance* i = room->active.tail; i != nullptr;) {
            CInstance* prev = i->roomPrev;
            raise_event(i, type, sub, clear, &cleared);
            i = prev;
        }
        return cleared;
    }
    // Shortcut used until the instance that runs layer scripts exists. After that every visible
    // layer has to be visited, since its begin and end scripts belong to the pass even when no
    // instance handles the event.
    if (LayerScriptInstance == nullptr) {
        const int32_t count = ObjectLists_Count(type, sub);
        const int32_t* objects = ObjectLists_Objects(type, sub);
        int32_t alive = 0;
        CInstance* single = nullptr;
        bool singleAlone = false;
        for (int32_t k = 0; k < count; ++k) {
            ObjectDefinition* object = Object_FindByIndex(objects[k]);
            InstanceListNode* first = object != nullptr ? object->instances.first : nullptr;
            if (first == nullptr || first->instance == nullptr ||
                (first->instance->instanceFlags & INSTANCE_DESTROYED)) {
                continue;
            }
            // Counts objects, not instances. With two objects registered for the event and one of
            // them populated, count is 2 and alive is 1, so the full layer walk is used.
            ++alive;
            single = first->instance;
            singleAlone = first->next == nullptr;
        }
        if (alive == 0) return false;
        // One registered object with one instance needs just that instance's layer. The layer
        // steps still run around the event, and a hidden or missing layer means nothing is raised.
        if (count == 1 && alive == 1 && singleAlone) {
            Layer* layer = Room_FindLayerById(room, single->layer);
            if (layer == nullptr || !layer->visible) return false;
            pass_layer(room, layer, type, sub, pre, clear, &cleared, single);
            return cleared;
        }
    }
    for (Layer* layer = room->lastLayer; layer != nullptr;) {
        Layer* prev = layer->prev;
        // The ids are taken before the layer's code runs, because that code may delete this layer
        // or the previous one. layer_after gets them to choose where the walk goes on.
        const int32_t id = layer->id, prevId = prev != nullptr ? prev->id : -1;
        if (layer->visible) pass_layer(room, layer, type, sub, pre, clear, &cleared, nullptr);
        layer = world::layer_after(room, layer, id, prev, prevId, false);
    }
    return cleared;
}

void draw_layer_element(const CullRect& rect, Layer* layer, LayerElement* e, bool* stop)
{
    switch (e->kind) {
    case LAYER_ELEMENT_BACKGROUND: Layer_DrawBackground(rect, layer, e); break;
    case LAYER_ELEMENT_INSTANCE: {
        CInstance* instance = static_cast<InstanceElement*>(e)->instance;
        if (instance == nullptr) break;
        // A deactivated instance ends the drawing of the whole layer, not just its own turn,
        // through the stop flag that Room_DrawLayers tests.
        if (instance->instanceFlags & INSTANCE_DEACTIVATED) {
            *stop = true;
            break;
        }
        // The mask adds bit 0x10000 to the 0x13 used elsewhere, so an instance carrying that bit
        // is not drawn by the layer walk.
        Instance_DrawDefault(instance, 0x10013);
        break;
    }
    case LAYER_ELEMENT_OLD_TILES: {
        auto* tiles = static_cast<OldTilesElement*>(e);
        for (TileBlock* b = tiles->firstBlock; b != nullptr; b = b->next) {
            // Just the first `used` entries of a block are read. The image index is looked up
            // among sprites here, whereas tiles of a room without layers use backgrounds.
            for (int32_t i = 0; i < b->used; ++i) draw_old_tile(rect, b->tiles[i], layer->x, layer->y, true);
        }
        break;
    }
    case LAYER_ELEMENT_SPRITE: {
        auto* s = static_cast<SpriteElement*>(e);
        // The blend is cut to its low 24 bits, since the opacity is passed separately as alpha.
        world::Sprite_DrawFrame(s->sprite, s->imageIndex, s->x + layer->x, s->y + layer->y, s->xscale, s->yscale,
                                 s->angle, s->blend & 0xFFFFFF, s->alpha);
        break;
    }
    case LAYER_ELEMENT_TILEMAP: Tilemap_Draw(rect, layer, static_cast<TilemapElement*>(e), 0.0f, 0.0f, 0.0f); break;
    case LAYER_ELEMENT_PARTICLE_SYSTEM:
        if (world::room_draw_services().particle_draw_element != nullptr) {
            world::room_draw_services().particle_draw_element(static_cast<ParticleSystemElement*>(e)->systemId);
        }
        break;
    case LAYER_ELEMENT_TILE: {
        auto* t = static_cast<TileElement*>(e);
        if (!t->visible || !world::Sprite_Exists(t->sprite)) break;
        if (!tile_in_view(rect, t->x, t->y, float(t->width) * t->xscale, float(t->height) * t->yscale)) break;
        draw_image_part(t->sprite, true, t->left, t->top, t->width, t->height, t->x + layer->x, t->y + layer->y,
                        t->xscale, t->yscale, t->blend & 0xFFFFFF, t->alpha);
        break;
    }
    case LAYER_ELEMENT_SEQUENCE:
        if (world::room_draw_services().sequence_draw != nullptr) {
            world::room_draw_services().sequence_draw(rect, layer, static_cast<SequenceElement*>(e));
        }
        break;
    default: break;
    }
}

void clear_timed(uint32_t colour, int32_t flags)
{
    const int64_t start = now_us();
    Graphics_Clear(colour, 1.0f, 0, flags);
    // Adds up over calls, in microseconds; RoomDraw_Reset sets it back to zero.
    st().clearTime += now_us() - start;
}

// Steps 2 to 4 of DrawRoom: the application surface, the window as the view and the pre-draw pass.
// Returns whether the window must still be cleared after the application surface pass.
void prepare_application_surface()
{
    RoomDrawState& s = st();
    const int32_t ww = Display_GetWidth(), wh = Display_GetHeight();
    // Until a size is requested, the surface takes the display size of the first frame that gets
    // here, and that size then counts as the request.
    if (s.appRequestedWidth < 0) {
        s.appRequestedWidth = ww;
        s.appRequestedHeight = wh;
    }
    if (s.appEnabled) {
        // A new request is adopted directly only when the surface was not in use in the previous
        // frame. While it is in use, its size changes through the pending resize below, so the
        // recorded size and the surface stay in step.
        if (!s.appInUseLastFrame) {
            s.appWidth = s.appRequestedWidth;
            s.appHeight = s.appRequestedHeight;
        }
        if (!Surface_Exists(Surface_GetApplicationSurface())) {
            Surface_SetApplicationSurface(Surface_Create(s.appWidth, s.appHeight, -1));
        }
        // The flag is dropped before the resize, so one request leads to one resize. It stays
        // pending while the surface is disabled.
        if (s.appResizePending) {
            s.appResizePending = false;
            Surface_Resize(Surface_GetApplicationSurface(), s.appRequestedWidth, s.appRequestedHeight);
            s.appWidth = s.appRequestedWidth;
            s.appHeight = s.appRequestedHeight;
        }
    } else {
        // With the surface disabled, drawing goes to the window, so the working size follows the
        // display and an existing surface is released.
        s.appWidth = ww;
        s.appHeight = wh;
        if (Surface_Exists(Surface_GetApplicationSurface())) Surface_Free(Surface_GetApplicationSurface(), true);
        Surface_SetApplicationSurface(kNoApplicationSurface);
    }
    // Creation may fail, so existence is tested again; the rest of the frame relies on appInUse
    // and not on appEnabled.
    s.appInUse = s.appEnabled && Surface_Exists(Surface_GetApplicationSurface());
    s.appInUseLastFrame = s.appInUse;
}

void whole_view(float width, float height)
{
    if (world::layers_enabled()) {
        Camera_SetupDefaultView(0.0f, 0.0f, width, height, 0.0f);
    } else {
        View_SetArea(0.0f, 0.0f, width, height, 0.0f);
    }
}

void draw_views(Room* room)
{
    RoomDrawState& s = st();
    if (room->clearViewBackground) Draw_Clear(window_colour());
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        // Set before the visibility test, so hidden views advance the index too.
        s.viewCurrent = i;
        RoomView& view = room->views[i];
        if (!view.visible) continue;
        // Kept so that whatever the view's code does to the port scale is undone before the next
        // view is placed.
        const float scaleX = Views_GetPortScaleX(), scaleY = Views_GetPortScaleY();
        int32_t px, py, pw, ph;
        GPUTexture* viewSurfaceTexture = nullptr;
        if (view.surfaceId != -1 && Surface_Exists(view.surfaceId)) {
            // Queued vertices must reach the old target before the surface becomes the new one.
            VertexBuilder_Flush();
            if (world::layers_enabled()) CameraManager_SetActiveCamera(view.cameraId);
            Surface_SetTarget(0, view.surfaceId);
            viewSurfaceTexture = Texture_GetGPUTexture(Surface_GetTexture(view.surfaceId));
            px = 0;
            py = 0;
            // A view with its own surface fills that surface entirely: neither the port position
            // nor the port scale applies.
            pw = Surface_GetWidth(view.surfaceId);
            ph = Surface_GetHeight(view.surfaceId);
        } else {
            // Fractions are dropped towards zero: a port x of 101 at scale 0.5 gives 50.5, and the
            // viewport starts at 50.
            px = int32_t(float(view.portX) * scaleX);
            py = int32_t(float(view.portY) * scaleY);
            pw = int32_t(float(view.portWidth) * scaleX);
            ph = int32_t(float(view.portHeight) * scaleY);
        }
        Graphics_SetViewport(px, py, pw, ph);
        if (world::layers_enabled()) {
            Camera* camera = CameraManager_SetActiveCamera(view.cameraId);
            if (camera != nullptr) {
                const int32_t id = camera->id;
                Camera_RunBeginScript(camera);
                // The script may have destroyed the camera; a destroyed camera is not applied.
                Camera_Apply(CameraManager_FindCamera(id));
            }
        } else {
            View_SetArea(view.x, view.y, view.width, view.height, view.angle);
        }
        DrawTheRoom(Graphics_GetCullRect());
        if (world::layers_enabled()) {
            // Looked up again by id rather than reusing the earlier pointer, because drawing the
            // room runs game code that may have destroyed the camera.
            if (Camera* camera = CameraManager_SetActiveCamera(view.cameraId)) Camera_RunEndScript(camera);
            CameraManager_SetActiveCamera(-1);
        }
        if (viewSurfaceTexture != nullptr) Surface_ResetTarget();
        Views_SetPortScale(scaleX, scaleY);
    }
    VertexBuilder_Flush();
}

}  // namespace

// ---- state ---------------------------------------------------------------------------------------

int32_t View_GetCurrent() { return st().viewCurrent; }
void View_SetCurrent(int32_t view) { st().viewCurrent = view; }
CInstance* Draw_GetDrawnInstance() { return st().drawn; }
// A running total in microseconds, not the time of the latest frame alone.
int64_t Draw_GetClearTime() { return st().clearTime; }
void Layer_SetForceDepth(bool on, float depth)
{
    st().forceDepth = on;
    st().forcedDepth = depth;
}
bool Layer_GetForceDepth(float* depth)
{
    // The stored depth is written out even when forcing is off; the return value tells whether it
    // is in effect.
    if (depth != nullptr) *depth = st().forcedDepth;
    return st().forceDepth;
}
// Takes effect at the next DrawRoom, which creates or frees the surface. Until then
// AppSurface_IsInUse keeps its earlier answer.
void AppSurface_SetEnabled(bool on) { st().appEnabled = on; }
bool AppSurface_IsEnabled() { return st().appEnabled; }
bool AppSurface_IsInUse() { return st().appInUse; }
void AppSurface_SetDrawEnabled(bool on) { st().appDraw = on; }
bool AppSurface_IsDrawEnabled() { return st().appDraw; }
void AppSurface_RequestSize(int32_t width, int32_t height, bool resize)
{
    st().appRequestedWidth = width;
    st().appRequestedHeight = height;
    // With `resize` false the new size is merely remembered, and is adopted once a frame starts
    // without the surface having been in use. Passing false also cancels a resize still pending
    // from an earlier request.
    st().appResizePending = resize;
}
bool RoomDraw_IsDrawingIntoApplicationSurface() { return st().drawingIntoApp; }
void RoomDraw_RestoreTarget()
{
    Graphics_SetViewport(0, 0, Display_GetWidth(), Display_GetHeight());
    View_SetArea(0.0f, 0.0f, float(Display_GetWidth()), float(Display_GetHeight()), 0.0f);
}
// Puts back the defaults but does not free the application surface, which is held elsewhere.
void RoomDraw_Reset() { st() = RoomDrawState{}; }

// ---- DrawRoom ------------------------------------------------------------------------------------

void DrawRoom()
{
    RoomDrawState& s = st();
    Room* room = CurrentRoom;
    if (room == nullptr) return;
    profile_begin("DrawRoom");
    prepare_application_surface();
    const int32_t ww = Display_GetWidth(), wh = Display_GetHeight();
    Graphics_SetViewport(0, 0, ww, wh);
    whole_view(float(ww), float(wh));

    Views_SetPortScale(1.0f, 1.0f);
    // The passes take the cull rectangle the view set-up made; they store it without growing it.
    const CullRect window = Graphics_GetCullRect();
    // Clearing is tied to the first pre-draw event: if one runs, the window was cleared just
    // before it, and what the event drew must not be wiped by a second clear below.
    const bool cleared = Room_PerformPreDrawEvent(window, EVENT_DRAW, 76, room->clearDisplayBuffer);
    bool clearLater = false;
    if (room->clearDisplayBuffer && !cleared) {
        if (s.appInUse) {
            // While the application surface is in use, the window's clear is put off until the
            // target has been reset, right before the post-draw pass.
            clearLater = true;
        } else {
            Draw_Clear(window_colour());
        }
    }
    if (s.appInUse) {
        Surface_SetTarget(0, Surface_GetApplicationSurface());
        s.drawingIntoApp = true;
    }
    Views_Update();
    // The merge in Room_DrawInstancesTilesParticles goes through the tiles by index and needs them
    // ordered from the greatest depth down.
    if (room->layerCount == 0) Room_SortTilesByDepth(room);

    if (room->viewsEnabled) {
        draw_views(room);
    } else {
        s.viewCurrent = 0;
        // What the earlier passes queued is drawn before the viewport changes to the size of the
        // surface.
        VertexBuilder_Flush();
        Graphics_SetViewport(0, 0, s.appWidth, s.appHeight);
        whole_view(float(room->width), float(room->height));
        DrawTheRoom(Graphics_GetCullRect());
    }
    if (s.appInUse) {
        const int64_t start = now_us();
        Surface_ResetTarget();
        s.drawingIntoApp = false;
        s.clearTime += now_us() - start;
    }
    Graphics_SetViewport(0, 0, ww, wh);
    View_SetArea(0.0f, 0.0f, float(ww), float(wh), 0.0f);

    const float savedX = Views_GetPortScaleX(), savedY = Views_GetPortScaleY();
    // The post-draw pass works in window pixels, so the scale is set to 1 for it and the room's
    // scale is put back afterwards.
    Views_SetPortScale(1.0f, 1.0f);
    if (clearLater) Draw_Clear(window_colour());
    const CullRect post = Graphics_GetCullRect();
    Room_PerformDrawEvent(post, EVENT_DRAW, 77);
    // By now each surface set as a target must have been reset; anything left on the stack would
    // receive the drawing meant for the window.
    if (Surface_GetStackDepth() != 0) {
        // The section is closed before the error, which may leave this function.
        profile_end();
        VM_ThrowError("Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
        return;
    }
    Views_SetPortScale(savedX, savedY);
    if (world::layers_enabled()) Draw_SetDepth(0.0f);
    if (s.appInUse && s.appDraw) {
        auto keep = world::room_draw_services().keep_aspect;
        AppSurface_DrawToWindow(Surface_GetApplicationSurface(), 0.0f, 0.0f, float(ww), float(wh),
                                keep != nullptr && keep(), false, true);
    }
    // The three GUI passes run between these two calls in the order 74, 64, 75 and share one cull
    // rectangle, taken after the GUI view is applied.
    Gui_SetPassActive(true);
    Gui_ApplyView();
    const CullRect gui = Graphics_GetCullRect();
    Room_PerformDrawEvent(gui, EVENT_DRAW, 74);
    Room_PerformDrawEvent(gui, EVENT_DRAW, 64);
    Room_PerformDrawEvent(gui, EVENT_DRAW, 75);
    Gui_SetPassActive(false);

    auto* cursor = world::room_draw_services().cursor_sprite;
    float image = 0.0f, mx = 0.0f, my = 0.0f;
    const int32_t sprite = cursor != nullptr ? cursor(&image, &mx, &my) : -1;
    if (world::Sprite_Exists(sprite)) {
        // Moves the window's centre to the origin. In a 1280 by 720 window the translation is -640
        // and -360, so a cursor at (640, 360) lands on (0, 0).
        float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -float(ww) / 2.0f, -float(wh) / 2.0f, 16000.0f, 1};
        Matrix_SetAndInvalidate(0, view);
        // The frame number is cut to a whole one: 2.7 draws frame 2.
        world::Sprite_DrawFrame(sprite, float(int32_t(image)), mx, my, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0);
    }
    // draw_views leaves the index at the last view, so it goes back to 0 for code that runs
    // between frames.
    s.viewCurrent = 0;
    profile_end();
}

void DrawTheRoom(const CullRect& rect)
{
    profile_begin("DrawTheRoom");
    Graphics_StoreCullRect(rect);
    Graphics_InvalidateViewBounds();
    Room* room = CurrentRoom;
    if (room == nullptr) {
        profile_end();
        return;
    }
    int32_t flags = room->clearDisplayBuffer ? 2 : 0;
    uint32_t colour = 0;
    if (room->showColour) {
        flags |= 1;
        // The top byte of the room colour is replaced by full opacity: 0x00336699 becomes
        // 0xFF336699.
        colour = (uint32_t(room->colour) & 0xFFFFFF) | 0xFF000000u;
    }
    // Bits 2 and 4 go into every clear made here, while bit 1 asks for the colour. showColour
    // alone gives 7; clearDisplayBuffer alone gives 6, which leaves the colour bit unset.
    if (flags != 0) clear_timed(colour, flags | 6);
    Room_PerformDrawEvent(rect, EVENT_DRAW, 72);
    if (room->layerCount > 0) {
        Room_DrawLayers(rect);
    } else {
        // Legacy backgrounds sit at 12000 and foregrounds at -12000. The merge caps the depth it
        // sets at 11000 so that contents with a larger depth still stay in front of the
        // backgrounds.
        Draw_SetDepth(12000.0f);
        draw_legacy_backgrounds(*room, rect, false);
        auto* maxDepth = world::room_draw_services().particle_max_depth;
        // -1e9 means there are no particles to draw, whether the service is missing or it reports
        // so.
        const double particles = maxDepth != nullptr ? maxDepth() : -1e9;
        // With no tiles, a simpler walk will do. A room without active instances takes the full
        // merge instead, which also copes with empty lists.
        if (room->tileCount == 0 && room->active.count > 0) {
            if (particles > -1e9) {
                Room_DrawInstancesParticles(rect);
            } else {
                for (CInstance* i = room->active.tail; i != nullptr;) {
                    CInstance* prev = i->roomPrev;
                    Instance_DrawDefault(i, 0x13);
                    i = prev;
                }
            }
        } else {
            Room_DrawInstancesTilesParticles(rect);
        }
        Draw_SetDepth(-12000.0f);
        draw_legacy_backgrounds(*room, rect, true);
        Draw_SetDepth(-13000.0f);
    }
    Room_PerformDrawEvent(rect, EVENT_DRAW, 73);
    profile_end();
}

void Instance_DrawDefault(CInstance* instance, uint32_t mask)
{
    if (instance == nullptr || !live(instance, mask)) return;
    // An object's own draw event replaces the default drawing completely; the sprite is not drawn
    // in addition.
    if (has_event(instance, EVENT_DRAW, 0)) {
        // The previous value is restored, not cleared, because a draw event may itself cause
        // another instance to be drawn.
        CInstance* saved = st().drawn;
        st().drawn = instance;
        PerformEvent_Safe(instance, instance, EVENT_DRAW, 0);
        st().drawn = saved;
        return;
    }
    if (CSprite* sprite = ::Sprite_Get(instance->sprite_index)) {
        SpriteInstanceFields fields;
        fields.image_index = instance->GetImageIndex();
        fields.x = instance->x;
        fields.y = instance->y;
        fields.xscale = instance->image_xscale;
        fields.yscale = instance->image_yscale;
        fields.angle = instance->image_angle;
        fields.blend = instance->image_blend;
        fields.alpha = instance->image_alpha;
        CInstance* saved = SkeletonCurrentInstance;
        // Names the instance for the duration of the sprite draw, then puts the earlier one back
        // so nested draws do not lose it.
        SkeletonCurrentInstance = instance;
        SpriteDraw_Instance(sprite, fields);
        SkeletonCurrentInstance = saved;
        return;
    }
    // Reached when Sprite_Get finds no sprite. This path passes the image_index field directly
    // instead of calling GetImageIndex.
    world::Sprite_DrawFrame(instance->sprite_index, instance->image_index, instance->x, instance->y,
                             instance->image_xscale, instance->image_yscale, instance->image_angle,
                             instance->image_blend, instance->image_alpha);
}

void Room_DrawLayers(const CullRect& rect)
{
    Room* room = CurrentRoom;
    if (room == nullptr) return;
    // Starts at the last layer and follows prev, so layers nearer the head of the list are painted
    // later, over the earlier ones.
    for (Layer* layer = room->lastLayer; layer != nullptr;) {
        Layer* prev = layer->prev;
        const int32_t id = layer->id, prevId = prev != nullptr ? prev->id : -1;
        if (layer->visible) {
            Draw_SetDepth(layer_depth(layer));
            in_layer(layer, EVENT_DRAW, 0, [&] {
                bool stop = false;
                for (LayerElement* e = layer->first; e != nullptr && !stop;) {
                    LayerElement* next = e->next;
                    const int32_t elementId = e->id, nextId = next != nullptr ? next->id : -1;
                    draw_layer_element(rect, layer, e, &stop);
                    e = world::element_after(room, layer, e, elementId, next, nextId);
                }
            });
        }
        layer = world::layer_after(room, layer, id, prev, prevId, false);
    }
    VertexBuilder_Flush();
}

void Room_PerformDrawEvent(const CullRect& rect, int32_t type, int32_t subEvent)
{
    // Sets the depth for each layer and does not clear; the pre-draw variant below does the
    // reverse, clearing on request, and reports whether it did.
    event_pass(rect, type, subEvent, false, false);
}

bool Room_PerformPreDrawEvent(const CullRect& rect, int32_t type, int32_t subEvent, bool clear)
{
    return event_pass(rect, type, subEvent, true, clear);
}

void Layer_RunScript(int32_t layerId, const RValue* script, int32_t type, int32_t subEvent)
{
    if (script == nullptr) return;
    const uint32_t kind = RValue_Kind(*script);
    if (kind == KIND_UNDEFINED || kind == KIND_UNSET) return;
    // A numeric -1 means no script is set. Objects are tested first, so a method value is not
    // converted to a number.
    if (kind != KIND_OBJECT && RValue_ToInt32(script) == -1) return;
    const LayerEventContext context(type, subEvent, layerId);
    RValue result = RValue_MakeUndefined();
    if (kind == KIND_OBJECT) {
        Method_TryCall(world::camera_script_instance(), &result, script, 0, nullptr);
    } else {
        // Creating the instance has a lasting effect: from then on event_pass stops using its
        // single-instance shortcut.
        world::ensure_layer_script_instance();
        CInstance* self = LayerScriptInstance;
        if (self != nullptr) {
            // The shared instance is placed on the layer just for this call, so the script runs as
            // if it belonged there, and is taken off again before the next layer uses it. The id
            // is used, not a pointer, since the script may delete the layer.
            self->instanceFlags |= INSTANCE_ON_LAYER;
            self->layer = layerId;
            Script_RunByIndex(RValue_ToInt32(script), self, self, 0, &result, nullptr);
            self->layer = -1;
            self->instanceFlags &= ~INSTANCE_ON_LAYER;
        }
    }
    // The script's return value is not used, but whatever it holds must be released.
    RValue_Release(&result);
}

void Layer_CallEffectMethod(Layer* layer, const char* name, int32_t type, int32_t subEvent)
{
    auto* call = world::room_draw_services().call_effect_method;
    if (layer == nullptr || call == nullptr) return;
    const LayerEventContext context(type, subEvent, layer->id);
    call(&layer->effect, name, layer->id);
}

void Layer_SetShader(int32_t shader)
{
    // -1 means no shader. Layer_ResetShader makes the same test, so a layer without a shader does
    // not disturb one that game code set.
    if (shader != -1 && world::room_draw_services().shader_set != nullptr) world::room_draw_services().shader_set(shader);
}

void Layer_ResetShader(int32_t shader)
{
    if (shader != -1 && world::room_draw_services().shader_reset != nullptr) world::room_draw_services().shader_reset();
}

void Layer_DrawBackground(const CullRect& rect, Layer* layer, LayerElement* element)
{
    const LayerBackground* b = static_cast<BackgroundElement*>(element)->background;
    if (b == nullptr || !b->visible) return;
    world::ImageFrame frame;
    world::RoomDrawServices& s = world::room_draw_services();
    const int32_t count = s.sprite_frame_count != nullptr ? s.sprite_frame_count(b->sprite) : 1;
    // Wraps in both directions. With 4 frames, index 9 gives 1, and -1 gives (-1 + 4) % 4 = 3,
    // where a plain remainder would stay negative. A count of zero picks frame 0 and avoids
    // dividing by it.
    const int32_t index = count > 0 ? ((int32_t(b->imageIndex) % count) + count) % count : 0;
    if (s.sprite_frame != nullptr && s.sprite_frame(b->sprite, index, &frame) && frame.entry != nullptr) {
        float xscale = b->xscale, yscale = b->yscale;
        // Stretching replaces the background's own scale: an image 256 wide in a room 1024 wide
        // gets 4. The size checks prevent a division by zero.
        if (b->stretch && CurrentRoom != nullptr && frame.entry->full_width > 0 && frame.entry->full_height > 0) {
            xscale = float(CurrentRoom->width) / float(frame.entry->full_width);
            yscale = float(CurrentRoom->height) / float(frame.entry->full_height);
        }
        // Tiled backgrounds are placed by their top-left corner: the origin is 0 for this draw.
        TexturePageEntry_DrawTiled(frame.entry, 0.0f, 0.0f, layer->x, layer->y, xscale, yscale, b->htiled, b->vtiled,
                                   rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                   b->blend & 0xFFFFFF, b->alpha);
        return;
    }
    // A solid colour over the whole viewport.
    const render::ClipSpaceMatrices matrices;
    GPUState_Push();
    GPUState_SetRenderState(RS_CULLMODE, 0);
    const uint32_t colour = Colour_WithAlpha(b->blend, b->alpha);
    // The corners are in strip order in clip space, so the quad covers the viewport whatever the
    // camera shows. Texture coordinates follow from them: -1 maps to 0 and 1 maps to 1.
    const float xs[4] = {-1, -1, 1, 1}, ys[4] = {-1, 1, -1, 1};
    GPUTexture* white = Frame_GetWhiteTexture();
    if (white != nullptr) {
        auto* v = static_cast<Vertex24*>(VertexBuilder_Alloc(kPrimTriangleStrip, white, kVertexFormatTextured, 4));
        if (v != nullptr) {
            for (int32_t i = 0; i < 4; ++i) v[i] = {(xs[i] + 1) / 2, (ys[i] + 1) / 2, colour, xs[i], ys[i], 1.0f};
        }
    } else {
        // Without the white texture the quad is built from untextured vertices, whose layout
        // differs: position first, then colour.
        auto* v = static_cast<Vertex16*>(VertexBuilder_Alloc(kPrimTriangleStrip, nullptr, kVertexFormatColour, 4));
        if (v != nullptr) {
            for (int32_t i = 0; i < 4; ++i) v[i] = {xs[i], ys[i], 1.0f, colour};
        }
    }
    // The quad has to be drawn while the clip-space matrices and the culling setting still hold,
    // so the flush comes before both are undone.
    VertexBuilder_Flush();
    matrices.restore();
    GPUState_Pop();
}

// Merges three sequences, each going from the greatest depth down: instances from the tail of the
// active list, tiles by index, and particle depths supplied by the host. Each turn draws the front
// entry with the greatest depth. With a tile at 150, particles at 100 and an instance at 50, they
// are drawn in that order.
void Room_DrawInstancesTilesParticles(const CullRect& rect)
{
    Room* room = CurrentRoom;
    if (room == nullptr) return;
    world::RoomDrawServices& s = world::room_draw_services();
    double particle = s.particle_max_depth != nullptr ? s.particle_max_depth() : -1e9;
    auto next_live = [](CInstance* i) {
        while (i != nullptr && !live(i, 0x13)) i = i->roomPrev;
        return i;
    };
    CInstance* instance = next_live(room->active.tail);
    int32_t tile = 0;
    auto next_tile = [&](int32_t t) {
        while (t < room->tileCount && !room->tiles[t].visible) ++t;
        return t;
    };
    tile = next_tile(tile);
    for (;;) {
        const bool haveParticle = particle > -1e8;
        const bool haveTile = tile < room->tileCount;
        if (!haveParticle && instance == nullptr && !haveTile) break;
        // Ties are settled by the comparison used: particles must be strictly deeper than an
        // instance but may equal a tile. When all three share a depth, the instance is drawn
        // first, then the particles, then the tile on top.
        if (haveParticle && (instance == nullptr || particle > instance->depth) &&
            (!haveTile || particle >= room->tiles[tile].depth)) {
            Draw_SetDepth(float(std::min(particle, 11000.0)));
            if (s.particle_draw_at_depth != nullptr) s.particle_draw_at_depth(particle);
            // The host must answer with a lower depth each time, ending below -1e8, or the loop
            // would not finish.
            particle = s.particle_next_depth_below != nullptr ? s.particle_next_depth_below(particle) : -1e9;
        } else if (instance != nullptr && (!haveTile || !(room->tiles[tile].depth > instance->depth))) {
            // Only the depth value given to the renderer is capped; the order still follows the
            // real depth. An instance at 15000 is drawn at 11000.
            Draw_SetDepth(std::min(instance->depth, 11000.0f));
            CInstance* prev = instance->roomPrev;
            Instance_DrawDefault(instance, 0x13);
            instance = next_live(prev);
        } else {
            // A tile is certain to remain here: without one, either the particles or the instance
            // would have been chosen above.
            const OldTile& t = room->tiles[tile];
            Draw_SetDepth(std::min(t.depth, 11000.0f));
            draw_old_tile(rect, t, 0.0f, 0.0f, false);
            tile = next_tile(tile + 1);
        }
    }
    VertexBuilder_Flush();
}

// The merge for rooms without tiles. The cull rectangle is unnamed because only tiles were tested
// against it.
void Room_DrawInstancesParticles(const CullRect&)
{
    Room* room = CurrentRoom;
    if (room == nullptr) return;
    world::RoomDrawServices& s = world::room_draw_services();
    double particle = s.particle_max_depth != nullptr ? s.particle_max_depth() : -1e9;
    auto draw_particles_above = [&](const CInstance* instance) {
        // Draws the particle depths strictly greater than the instance's, so equal ones come after
        // it. A null instance means draw everything that is left, which the call after the loop
        // uses.
        while (particle > -1e8 && (instance == nullptr || particle > instance->depth)) {
            if (s.particle_draw_at_depth != nullptr) s.particle_draw_at_depth(particle);
            particle = s.particle_next_depth_below != nullptr ? s.particle_next_depth_below(particle) : -1e9;
        }
    };
    for (CInstance* i = room->active.tail; i != nullptr;) {
        CInstance* prev = i->roomPrev;
        if (live(i, 0x13)) {
            draw_particles_above(i);
            Instance_DrawDefault(i, 0x13);
        }
        i = prev;
    }
    draw_particles_above(nullptr);
    VertexBuilder_Flush();
}
