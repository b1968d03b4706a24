// Writer of the path chunk "PATH": uint32 count, count uint32 offsets of path records (0 for an
// index without a path), then the records. A record: name offset, int32 kind (1 smooth), int32
// closed (0 or 1), int32 precision, int32 point count n, then n points {f32 x, f32 y, f32 speed}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct PathPointDefinition {
    float x = 0.0f;
    float y = 0.0f;
    float speed = 100.0f;
};

struct PathDefinition {
    std::string name;
    int32_t kind = 0;
    bool closed = true;
    int32_t precision = 4;
    std::vector<PathPointDefinition> points;
};

// Appends a "PATH" chunk; nullopt entries are empty slots.
ChunkBody& write_path(DataFileWriter& writer, const std::vector<std::optional<PathDefinition>>& paths);

}  // namespace datafile
