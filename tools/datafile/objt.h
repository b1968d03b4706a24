// Writer of the object chunk "OBJT": uint32 count, count uint32 offsets of object records (0 for
// an index without an object), then the records.
//
// Record: name offset, sprite, visible, solid, depth, persistent, parent index, mask (8 words);
// format 6 on: uses physics, sensor, shape kind, density, restitution, collision group, linear
// damping, angular damping, shape point count n; format 9 on: friction, awake, kinematic; then
// (format 6 on) n points {f32 x, f32 y}. The event lists follow: uint32 T, T offsets of lists;
// list t (event type t): uint32 m, m offsets of event entries; entry: int32 sub-event, uint32
// action count, that many action record offsets. An action record is 36 bytes whose word at byte
// 32 is the code index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct ObjectEventDefinition {
    int32_t type = 0;
    int32_t sub_event = 0;
    int32_t code_index = -1;   // -1: an action list without actions (no code)
};

struct ObjectRecordDefinition {
    std::string name;
    int32_t sprite = -1;
    bool visible = true;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    bool uses_physics = false;
    bool sensor = false;
    int32_t shape_kind = 0;
    float density = 0.5f;
    float restitution = 0.1f;
    int32_t collision_group = 0;
    float linear_damping = 0.1f;
    float angular_damping = 0.1f;
    std::vector<std::pair<float, float>> shape_points;
    float friction = 0.2f;
    bool awake = true;
    bool kinematic = false;
    std::vector<ObjectEventDefinition> events;
};

struct ObjtDefinition {
    uint8_t format_version = 17;   // must match the header chunk's format version
    std::vector<std::optional<ObjectRecordDefinition>> objects;  // nullopt: offset 0
};

ChunkBody& write_objt(DataFileWriter& writer, const ObjtDefinition& def);

}  // namespace datafile
