// Writer of the timeline chunk "TMLN": uint32 count, count uint32 offsets of timeline records (0
// for an index without a timeline), then the records.
//
// Record: name offset (0: no name), moment count m, m moments {uint32 step time, uint32 offset of
// the moment's event record (0: none)}. An event record has an object event's layout: int32
// sub-event (0), uint32 action count, that many action record offsets; an action record is 36
// bytes whose word at byte 32 is the code index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct TimelineMomentDefinition {
    int32_t time = 0;
    int32_t code_index = -1;   // -1: an action list without actions (no code)
    bool has_event = true;     // false: event offset 0
};

struct TimelineDefinition {
    std::optional<std::string> name;
    std::vector<TimelineMomentDefinition> moments;
};

// nullopt entries write offset 0.
ChunkBody& write_tmln(DataFileWriter& writer, const std::vector<std::optional<TimelineDefinition>>& timelines);

}  // namespace datafile
