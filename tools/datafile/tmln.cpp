// The "TMLN" timeline chunk. Each record is laid out in one piece (name, moments, event records,
// action records); every offset inside it is computed from the sizes before it is written.
#include "datafile/tmln.h"

namespace datafile {

namespace {

constexpr uint32_t kActionRecordSize = 36;

uint32_t event_size(const TimelineMomentDefinition& m) { return m.code_index < 0 ? 8 : 12; }

uint32_t record_size(const TimelineDefinition& t)
{
    uint32_t size = 8 + 8 * uint32_t(t.moments.size());
    for (const TimelineMomentDefinition& m : t.moments) {
        if (!m.has_event) continue;
        size += event_size(m);
        if (m.code_index >= 0) size += kActionRecordSize;
    }
    return size;
}

void write_record(DataFileWriter& writer, ChunkBody& b, const TimelineDefinition& t)
{
    b.string(t.name ? writer.intern(*t.name) : StringRef{});
    b.u32(uint32_t(t.moments.size()));
    // Positions: the moments, then the event records, then the action records.
    uint32_t event_at = b.size() + 8 * uint32_t(t.moments.size());
    for (const TimelineMomentDefinition& m : t.moments) {
        b.i32(m.time);
        if (!m.has_event) {
            b.u32(0);
            continue;
        }
        b.offset_to(Location{b.index(), event_at});
        event_at += event_size(m);
    }
    uint32_t action_at = event_at;
    for (const TimelineMomentDefinition& m : t.moments) {
        if (!m.has_event) continue;
        b.i32(0);
        if (m.code_index < 0) {
            b.u32(0);
            continue;
        }
        b.u32(1);
        b.offset_to(Location{b.index(), action_at});
        action_at += kActionRecordSize;
    }
    for (const TimelineMomentDefinition& m : t.moments) {
        if (!m.has_event || m.code_index < 0) continue;
        b.zeros(32);
        b.i32(m.code_index);
    }
}

}  // namespace

ChunkBody& write_tmln(DataFileWriter& writer, const std::vector<std::optional<TimelineDefinition>>& timelines)
{
    ChunkBody& b = writer.add_chunk("TMLN");
    b.u32(uint32_t(timelines.size()));
    uint32_t record_at = b.size() + 4 * uint32_t(timelines.size());
    for (const auto& t : timelines) {
        if (!t) {
            b.u32(0);
            continue;
        }
        b.offset_to(Location{b.index(), record_at});
        record_at += record_size(*t);
    }
    for (const auto& t : timelines)
        if (t) write_record(writer, b, *t);
    return b;
}

}  // namespace datafile
