// Writer of the room chunk "ROOM": uint32 room count, then that many offsets of room records (0
// for an empty slot). A room record is 96 bytes: name, caption, width, height, speed, persistent,
// colour, show colour, creation code, flags (the room format in bits 16-31), offsets of the
// background, view, instance and tile lists, the physics flag, four unused words, gravity x and y,
// pixels to metres, the offset of the layer list and the offset of the sequence list. Each list
// is a uint32 count and that many offsets of records (the sequence list holds indices instead).
// The records and lists of a room follow the offset table in the chunk.
//
// Layer records: name, id, type, depth, x, y, hspeed, vspeed, visible, effects enabled, effect
// type name, property count and 12-byte properties {type, name, value}, then the type's data
// (1 background: ten words; 2 instances: count and ids; 3 assets: offsets of a tile list, a
// sprite-element list and a sequence-element list; 4 tiles: tileset, width, height, cells; 5 and
// 6: nothing).
//
// A field that the definition leaves at its default writes what a fresh room of the editor would
// hold (640 x 480, speed 30, 8 invisible backgrounds and views).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct RoomBackgroundDefinition {
    int32_t visible = 0, foreground = 0, index = -1, x = 0, y = 0, htiled = 1, vtiled = 1, hspeed = 0, vspeed = 0,
            stretch = 0;
};

struct RoomViewDefinition {
    int32_t enabled = 0, x = 0, y = 0, width = 640, height = 480;
    int32_t port_x = 0, port_y = 0, port_width = 640, port_height = 480;
    int32_t border_x = 32, border_y = 32, speed_x = -1, speed_y = -1;
    int32_t object = -1;  // object to follow, -1 none
};

// An instance placed in the room (48 bytes in the file).
struct RoomInstanceDefinition {
    int32_t x = 0, y = 0;
    int32_t object = 0;
    int32_t id = 100001;
    int32_t creation_code = -1;    // code index, -1 none
    float xscale = 1.0f, yscale = 1.0f, image_speed = 1.0f;
    int32_t image_index = 0;
    uint32_t colour = 0xFFFFFFFF;  // blend in the low 24 bits, alpha x 255 on top
    float angle = 0.0f;
    int32_t pre_create_code = -1;
};

// A legacy tile (48 bytes in the file).
struct RoomTileDefinition {
    int32_t x = 0, y = 0, background = 0, left = 0, top = 0, width = 16, height = 16, depth = 0, id = 10000001;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
};

struct EffectPropertyDefinition {
    int32_t type = 0;  // 0 number, 1 colour, 2 texture
    std::string name;
    std::string value;
};

struct SpriteElementDefinition {
    std::string name;
    int32_t sprite = 0, x = 0, y = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float image_speed = 1.0f;
    int32_t speed_type = 0;
    float image_index = 0.0f, angle = 0.0f;
};

struct SequenceElementDefinition {
    std::string name;
    int32_t sequence = 0, x = 0, y = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float speed = 1.0f;
    int32_t speed_type = 0;
    float head_position = 0.0f, angle = 0.0f;
};

struct BackgroundLayerData {
    int32_t visible = 1, foreground = 0, sprite = -1, htiled = 0, vtiled = 0, stretch = 0;
    uint32_t colour = 0xFFFFFFFF;
    float image_index = 0.0f, image_speed = 1.0f;
    int32_t speed_type = 0;
};

struct LayerDefinition {
    std::string name;
    int32_t id = 0;
    int32_t type = 2;  // 1 background, 2 instances, 3 assets, 4 tiles, 5 no data, 6 effect
    int32_t depth = 0;
    float x = 0.0f, y = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
    int32_t visible = 1;
    int32_t effects_enabled = 1;
    std::string effect_type;  // empty: no effect (offset 0)
    std::vector<EffectPropertyDefinition> properties;
    BackgroundLayerData background;                  // type 1
    std::vector<int32_t> instances;                  // type 2: instance ids
    std::vector<RoomTileDefinition> tiles;           // type 3
    std::vector<SpriteElementDefinition> sprites;    // type 3
    std::vector<SequenceElementDefinition> sequence_elements;  // type 3
    int32_t tileset = -1, tiles_wide = 0, tiles_high = 0;  // type 4
    std::vector<uint32_t> cells;                     // type 4: tiles_wide x tiles_high words
};

struct RoomDefinition {
    std::string name = "room0";
    std::string caption;                 // empty: offset 0
    int32_t width = 640, height = 480, speed = 30;
    int32_t persistent = 0;
    int32_t colour = 0;
    int32_t show_colour = 1;
    int32_t creation_code = -1;
    uint16_t flags = 0;                  // bit 0 views enabled, bit 1 clear view background, bit 2 keep buffer
    int16_t room_format = 2;             // 2 or more: the layer list is read; 3 or more: sequences
    std::vector<RoomBackgroundDefinition> backgrounds = std::vector<RoomBackgroundDefinition>(8);
    std::vector<RoomViewDefinition> views = std::vector<RoomViewDefinition>(8);
    std::vector<RoomInstanceDefinition> instances;
    std::vector<RoomTileDefinition> tiles;
    int32_t physics = 0;
    float gravity_x = 0.0f, gravity_y = 10.0f, pixels_to_metres = 0.1f;
    std::vector<LayerDefinition> layers;
    std::vector<int32_t> sequences;      // room format 3 or more
};

// Appends a "ROOM" chunk; an empty optional makes an empty slot (offset 0).
ChunkBody& write_room(DataFileWriter& writer, const std::vector<std::optional<RoomDefinition>>& rooms);

}  // namespace datafile
