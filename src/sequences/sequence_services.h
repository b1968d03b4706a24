// What sequence playback needs of the rooms, their sequence elements, the instances that instance
// tracks drive, the game clock and the audio voices and emitters, all of which live outside this
// folder. The world installs the room, element and instance members (world::install_sequence_services),
// the host the game clock and audio members. Every member may stay null: then no room is current,
// elements are not found, instances are neither made nor moved, the game clock runs at 60 and no
// voice plays.
//
// Ownership: static records of borrowed function pointers. Thread: main thread only.
#pragma once

#include <cstdint>

class CSequenceInstance;

namespace sequences {

// A sequence element as the room pass reads it (a copy; the element stays the world's).
struct ElementView {
    int32_t instanceId = -1;  // the sequence instance's id
    int32_t layerId = -1;
    float x = 0.0f, y = 0.0f;
    float xscale = 1.0f, yscale = 1.0f, angle = 0.0f;
    float layerX = 0.0f, layerY = 0.0f;  // the layer's offset
    uint32_t blend = 0xFFFFFFFFu;         // 0x..BBGGRR in the low 24 bits
    float alpha = 1.0f;
    uint32_t forceMask = 0;  // non-zero forces evaluation; 0x4000 position, 0x100 angle, 0x8000 scale
};

// The changes an instance track makes to one instance: only the members whose bit is in `set`.
struct InstanceUpdate {
    static constexpr uint32_t kPosition = 0x1, kAngle = 0x2, kScale = 0x4, kColour = 0x8, kImageSpeed = 0x10,
                              kImageIndex = 0x20;
    uint32_t set = 0;
    float x = 0.0f, y = 0.0f, angle = 0.0f, xscale = 1.0f, yscale = 1.0f;
    uint32_t blend = 0xFFFFFF;  // 0x00BBGGRR
    float alpha = 1.0f;
    bool simpleDraw = false;  // with kColour: drawn without transform or blend
    float imageSpeed = 1.0f, imageIndex = 0.0f;
};

struct WorldServices {
    // ---- the current room ----
    // The ids of the current room's sequence elements, in order (false without a room).
    bool (*room_sequence_elements)(const int32_t** ids, int32_t* count) = nullptr;
    // Looks a sequence element of the current room up (false when it is not there).
    bool (*find_element)(int32_t elementId, ElementView* out) = nullptr;
    void (*clear_force_mask)(int32_t elementId) = nullptr;

    // ---- instances ----
    bool (*instance_exists)(int32_t id) = nullptr;
    // An instance of `object` at (0, 0) on the layer (by depth 0 when the layer id is -1), made by
    // `creator`; its id, or -1.
    int32_t (*instance_create)(int32_t object, int32_t layerId, CSequenceInstance* creator) = nullptr;
    void (*instance_destroy)(int32_t id) = nullptr;
    // Sets the in-sequence flag and the link to `link`; a null link clears both.
    void (*instance_link)(int32_t id, CSequenceInstance* link) = nullptr;
    void (*instance_set_visible)(int32_t id, bool visible) = nullptr;
    // The instance's sprite index (-1 none).
    int32_t (*instance_sprite)(int32_t id) = nullptr;
    void (*instance_apply)(int32_t id, const InstanceUpdate& update) = nullptr;

    // ---- the builtin variables ----
    // The map ids that async_load and event_data read (-1 outside their events).
    int32_t (*async_load)() = nullptr;
    int32_t (*event_data)() = nullptr;

    // ---- the game clock ----
    // Frames per second of the game clock (the fixed speed when set, else measured).
    double (*fps)() = nullptr;
};

struct AudioServices {
    // A voice of `sound` on the emitter (-1: none), or -1.
    int32_t (*play)(int32_t emitter, int32_t sound, bool loop, int32_t priority) = nullptr;
    void (*stop)(int32_t voice) = nullptr;
    void (*set_track_position)(int32_t voice, float seconds) = nullptr;
    bool (*is_paused)(int32_t voice) = nullptr;
    void (*pause)(int32_t voice) = nullptr;
    void (*resume)(int32_t voice) = nullptr;
    // A new emitter's id, or -1.
    int32_t (*emitter_create)() = nullptr;
    void (*emitter_free)(int32_t emitter) = nullptr;
    void (*emitter_set_gain)(int32_t emitter, float gain) = nullptr;
    void (*emitter_set_pitch)(int32_t emitter, float pitch) = nullptr;
    void (*emitter_set_position)(int32_t emitter, float x, float y, float z) = nullptr;
};

WorldServices& world_services();
AudioServices& audio_services();

// The game clock's frames per second (60 without the service).
float game_fps();

}  // namespace sequences
