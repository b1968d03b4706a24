// What room drawing, views and tilemap drawing need of subsystems that are built elsewhere:
// sprites, backgrounds and tilesets (their frames are texture-page entries), particle systems,
// sequences, layer effects, the window (colour, mouse, view-to-window mapping, application
// surface rectangle) and the profiler. Every member may stay null; drawing then does the least the
// missing subsystem allows, as each member says. The owners install their members at start-up;
// tests install their own.
//
// Ownership: one static record; the function pointers and the records they fill are borrowed
// (page entries live in the game data file). Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

struct TexturePageEntry;
struct Layer;
struct SequenceElement;
struct CullRect;

namespace world {

// One frame of a sprite or the image of a background: its page entry and its origin.
struct ImageFrame {
    TexturePageEntry* entry = nullptr;
    float xorigin = 0.0f, yorigin = 0.0f;
};

// A tileset: a background whose image is a grid of cells (see tilemap_draw.h).
struct TilesetInfo {
    int32_t tileWidth = 0, tileHeight = 0;
    int32_t borderX = 0, borderY = 0;
    int32_t columns = 1;
    int32_t framesPerTile = 1;
    int32_t tileCount = 0;            // tiles the tileset holds (indices 0 .. tileCount - 1)
    const int32_t* frames = nullptr;  // tileCount x framesPerTile image cells (0: nothing drawn)
    int32_t textureId = -1;           // a plain texture, used when `entry` is null
    TexturePageEntry* entry = nullptr;
};

struct RoomDrawServices {
    // ---- sprites, backgrounds and tilesets ----
    // Frame `frame` (already wrapped to the frame count) of a sprite; false when the sprite does
    // not exist. Null: no sprite exists.
    bool (*sprite_frame)(int32_t sprite, int32_t frame, ImageFrame* out) = nullptr;
    // The frame count of a sprite (0 when it does not exist). Null: 1 for every sprite that
    // `sprite_frame` finds.
    int32_t (*sprite_frame_count)(int32_t sprite) = nullptr;
    // The image of a background (legacy room backgrounds and tiles); false when it does not exist.
    // Null: no background exists.
    bool (*background_image)(int32_t background, ImageFrame* out) = nullptr;
    // A tileset; false when it does not exist. Null: no tileset exists.
    bool (*tileset)(int32_t tileset, TilesetInfo* out) = nullptr;

    // ---- particles, sequences, effects, scripts ----
    // Greatest particle depth, and the next depth below one (-1e8 or less: no more). Null: none.
    double (*particle_max_depth)() = nullptr;
    double (*particle_next_depth_below)(double depth) = nullptr;
    void (*particle_draw_at_depth)(double depth) = nullptr;
    void (*particle_draw_element)(int32_t system) = nullptr;
    // Sequence element drawing. Null: sequences draw nothing.
    void (*sequence_draw)(const CullRect& rect, Layer* layer, SequenceElement* element) = nullptr;
    // True when the value is a layer effect instance; then calls its method `name` with the layer
    // id (nothing when the effect has no such method). Null: layers have no effects.
    bool (*is_effect_instance)(const RValue* value) = nullptr;
    void (*call_effect_method)(const RValue* effect, const char* name, int32_t layerId) = nullptr;
    // shader_set and shader_reset. Null: nothing.
    void (*shader_set)(int32_t shader) = nullptr;
    void (*shader_reset)() = nullptr;

    // ---- window, cursor and profiler ----
    // The window colour. Null: black.
    uint32_t (*window_colour)() = nullptr;
    // The view-to-window mapping of the window services. Null: nothing.
    void (*set_view_mapping)(int32_t view, double portX, double portY, double portWidth, double portHeight,
                             double viewX, double viewY, double viewWidth, double viewHeight, double angle,
                             int32_t surface, int32_t camera) = nullptr;
    void (*clear_view_mapping)(int32_t view) = nullptr;
    // The application surface's rectangle in the window. Null: the whole window.
    void (*app_surface_rect)(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) = nullptr;
    // The window's base size. Null: the display's size.
    void (*window_base_size)(int32_t* width, int32_t* height) = nullptr;
    // The cursor sprite (-1 none), its image index and the window mouse position of device 0.
    // Null: no cursor sprite.
    int32_t (*cursor_sprite)(float* imageIndex, float* mouseX, float* mouseY) = nullptr;
    // Keeps the aspect ratio when the application surface is drawn into the window. Null: off.
    bool (*keep_aspect)() = nullptr;
    // Profiler sections; null: nothing.
    void (*profile_begin)(const char* name) = nullptr;
    void (*profile_end)() = nullptr;
};

RoomDrawServices& room_draw_services();

// Draws frame trunc(index) (wrapped to the frame count) of a sprite through its page entry, with
// origin, scale, angle in degrees (anticlockwise), blend colour and alpha. Nothing for a sprite
// that does not exist.
void Sprite_DrawFrame(int32_t sprite, float index, float x, float y, float xscale, float yscale, float angle,
                      uint32_t blend, double alpha);
bool Sprite_Exists(int32_t sprite);

}  // namespace world
