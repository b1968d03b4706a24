// What rooms, layers and cameras need of subsystems that are built elsewhere: backgrounds and
// sprites, sequences, particle systems, layer effects, the physics world, input and the screen,
// and the frame loop's active-list update. Every member may stay null; the room code then does the
// least the missing subsystem allows (no physics world is made, no sequence instance is created,
// particle systems stay where they are, the frame loop's update is skipped). The owners install
// their members at start-up; tests install fakes.
//
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;
struct Room;
struct SequenceElement;

namespace world {

struct RoomServices {
    // ---- sprites and backgrounds (frame counts come from world::instance_services()) ----
    // Width and height of a background (false when it does not exist).
    bool (*background_size)(int32_t background, int32_t* width, int32_t* height) = nullptr;
    // Frames per microsecond scale of a tileset: its frame time in microseconds and frame count
    // (false when it does not exist).
    bool (*tileset_timing)(int32_t tileset, double* frameTimeUs, int32_t* frameCount) = nullptr;
    // A sprite element's sequence playback (advances head position and image index, queues
    // messages); false when the sprite does not play a sequence.
    bool (*advance_sprite_sequence)(int32_t sprite, float* headPos, float* headDir, float* imageIndex,
                                    float imageSpeed, double fps, int32_t elementId) = nullptr;

    // ---- sequences ----
    // Creates a sequence instance for the element (sequence, head position, speed scale); its id,
    // or -1 when none can be made. Its create event is left to start_sequence_instance.
    int32_t (*create_sequence_instance)(Room* room, SequenceElement* element) = nullptr;
    // Runs the create event of the sequence instance of that id (its element holds it by then).
    void (*start_sequence_instance)(int32_t instanceId) = nullptr;
    // Clean-up event, then destroys the sequence instance of that id.
    void (*destroy_sequence_instance)(int32_t instanceId) = nullptr;
    // Whether a sequence index names a sequence (the room's sequence list).
    bool (*sequence_exists)(int32_t sequence) = nullptr;

    // ---- particles and effects ----
    void (*particles_enter_room)() = nullptr;
    void (*particles_leave_room)() = nullptr;
    // Clears the effects of effect_create_below and effect_create_above.
    void (*effects_clear)() = nullptr;
    // Calls a method ("room_start", "room_end") on every layer effect.
    void (*layer_effects_call)(const char* method) = nullptr;
    // True when the value is a layer effect instance.
    bool (*is_effect_instance)(const RValue* value) = nullptr;

    // ---- physics ----
    void* (*physics_world_create)(float pixelsToMetres, int32_t updatesPerSecond) = nullptr;
    void* (*physics_world_copy)(void* world) = nullptr;
    void (*physics_world_set_gravity)(void* world, float x, float y) = nullptr;
    void (*physics_world_destroy)(void* world) = nullptr;

    // ---- input, screen and the frame loop ----
    // Clears all keyboard and mouse state (the first room).
    void (*input_clear)() = nullptr;
    // Resets the part of the input state that a room end resets.
    void (*input_room_end)() = nullptr;
    // Puts the GUI display settings (display_set_gui_size, display_set_gui_maximise) back to their
    // start values (a new game data load).
    void (*gui_display_reset)() = nullptr;
    // Sizes the screen from the current room's view ports.
    void (*screen_from_ports)(Room* room) = nullptr;
    // Instance_Destroy of game flow; null: the world's own form (destroy and clean-up events).
    void (*destroy_instance)(CInstance* instance) = nullptr;
    // The frame loop's UpdateActiveLists: applies the change lists after an event pass.
    void (*update_active_lists)() = nullptr;
};

RoomServices& room_services();

}  // namespace world
