// Room drawing: the current room drawn once per frame. DrawRoom sets up the application surface
// and the window, raises the pre-draw pass (draw event sub-event 76), brings the views up to date,
// draws the room once per visible view (or once for the whole room) through DrawTheRoom, raises
// the post-draw pass (77), shows the application surface in the window, raises the GUI passes
// (74, 64, 75) and draws the cursor sprite. DrawTheRoom clears, raises draw begin (72), draws the
// layers from the back to the front (or, in a room without layers, backgrounds, instances, tiles
// and particle systems merged by depth) and raises draw end (73). Instances draw through their
// draw event (8, 0), or else their sprite frame.
//
// Sprites, backgrounds, tilesets, particle systems, sequences, effects and window services come
// through world/room_draw_services.h.
//
// Ownership: process-wide state (view_current, the drawn instance, the clear time, the forced
// depth). Rooms, layers and instances are borrowed.
// Thread: main thread, inside the frame lock.
// Failure: missing assets draw nothing; a script exception in a draw event is handled by
// PerformEvent_Safe and the pass goes on; a surface target stack left unbalanced by the post-draw
// pass raises "Unbalanced surface stack. You MUST use surface_reset_target() for each set." and
// skips the rest of the frame's drawing.
#pragma once

#include <cstdint>

#include "render/transforms.h"
#include "runtime/rvalue.h"

class CInstance;
struct Layer;
struct LayerElement;

// The frame's room drawing; the frame loop calls it once per frame when drawing is enabled.
void DrawRoom();
// Draws the room inside one view; rect is the visible area in room coordinates.
void DrawTheRoom(const CullRect& rect);
void Room_DrawLayers(const CullRect& rect);
void Room_PerformDrawEvent(const CullRect& rect, int32_t type, int32_t subEvent);
// Returns true when it cleared the current target (only with `clear`).
bool Room_PerformPreDrawEvent(const CullRect& rect, int32_t type, int32_t subEvent, bool clear);
void Layer_RunScript(int32_t layerId, const RValue* script, int32_t type, int32_t subEvent);
void Layer_CallEffectMethod(Layer* layer, const char* name, int32_t type, int32_t subEvent);
void Layer_SetShader(int32_t shader);
void Layer_ResetShader(int32_t shader);
void Layer_DrawBackground(const CullRect& rect, Layer* layer, LayerElement* element);
void Room_DrawInstancesTilesParticles(const CullRect& rect);
void Room_DrawInstancesParticles(const CullRect& rect);
// Draws one instance when (flags & mask) == 0x10: its draw event, or else its sprite frame.
void Instance_DrawDefault(CInstance* instance, uint32_t mask);

// view_current: the view being drawn (0 outside view drawing).
int32_t View_GetCurrent();
void View_SetCurrent(int32_t view);
// The instance whose draw event runs (null otherwise), for draw_self.
CInstance* Draw_GetDrawnInstance();
// Microseconds spent in clears and in restoring the application surface target.
int64_t Draw_GetClearTime();
// layer_force_draw_depth.
void Layer_SetForceDepth(bool on, float depth);
bool Layer_GetForceDepth(float* depth);
// application_surface_enable, application_surface_draw_enable and the requested size (which
// surface_resize of the application surface also sets, with a pending resize).
void AppSurface_SetEnabled(bool on);
bool AppSurface_IsEnabled();
bool AppSurface_IsInUse();
void AppSurface_SetDrawEnabled(bool on);
bool AppSurface_IsDrawEnabled();
void AppSurface_RequestSize(int32_t width, int32_t height, bool resize);
// True from the moment DrawRoom makes the application surface the target until it resets it;
// the reset that empties the surface stack then runs RoomDraw_RestoreTarget (the window's viewport
// and view area).
bool RoomDraw_IsDrawingIntoApplicationSurface();
void RoomDraw_RestoreTarget();
// Starting values (a new game; tests): enabled, drawn, size of the window.
void RoomDraw_Reset();
