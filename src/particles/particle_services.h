// What particle systems and the built-in effects need of the rooms, their layers and the game
// clock, which live above this folder. The world installs the room and layer members, the host the
// clock members. Every member may stay null: then no layers are in use, no room is current, the
// game clock runs at 60 and the measured rate is 60.
//
// Ownership: one static record of borrowed function pointers. Thread: main thread only.
#pragma once

#include <cstdint>

namespace particles {

// The layer that holds a layer element.
struct ElementLayer {
    int32_t layerId = -1;
    int32_t depth = 0;
    bool dynamic = false;
    const char* name = nullptr;  // null or empty: no name; borrowed, valid until the layer changes
};

struct RoomServices {
    // Whether the game's rooms have layers (fixed once the game data is read).
    bool (*layers_in_use)() = nullptr;

    // ---- the current room ----
    // False when no room is current; else its width, height and speed.
    bool (*current_room)(int32_t* width, int32_t* height, int32_t* speed) = nullptr;
    // A new particle-system element naming `system`, added at `depth` to the current room on a
    // dynamic layer (made when missing); its id, or -1 when no room is current.
    int32_t (*add_element_at_depth)(int32_t system, int32_t depth) = nullptr;
    // A new element naming `system` added to the current room's layer of that id; its id, or -1
    // (the element deleted again) when the layer is not found or the add fails.
    int32_t (*add_element_to_layer)(int32_t system, int32_t layerId) = nullptr;
    // Deletes the element from the current room (nothing when it is not there).
    void (*delete_element)(int32_t elementId) = nullptr;
    // Looks the element up in the current room: false when it is not there.
    bool (*find_element)(int32_t elementId, ElementLayer* out) = nullptr;
    // The current room's layer of that name (letter case ignored), or a new one of that name at
    // `depth`; its id, -1 without a current room.
    int32_t (*layer_named)(const char* name, int32_t depth) = nullptr;

    // ---- the room that layer builtins act on ----
    // Whether that room exists and holds the layer: then its depth and whether the room is the
    // current one.
    bool (*target_layer)(int32_t layerId, int32_t* depth, bool* inCurrentRoom) = nullptr;
    // The id of that room's layer of that name (letter case ignored), -1 when none.
    int32_t (*target_layer_by_name)(const char* name) = nullptr;

    // ---- the game clock ----
    // Frames per second of the game clock, and the frames begun in the last whole second.
    double (*game_clock_fps)() = nullptr;
    int32_t (*measured_fps)() = nullptr;
};

RoomServices& room_services();

// layers_in_use() of the installed services (false when not installed).
bool layers_in_use();

}  // namespace particles
