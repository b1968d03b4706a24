// The "OBJT" object chunk. Each record is laid out in one piece (fields, points, event lists,
// entries, action records); every offset inside it is computed from the sizes before it is
// written.
#include "datafile/objt.h"

#include <algorithm>

namespace datafile {

namespace {

// Writes the object table in two passes that must agree byte for byte. The first pass adds up each
// record's size to fill the offset table, and the second writes the records in the same order.
// Within a record the same scheme repeats for lists, entries and actions, with running positions
// handed out before the data they point at exists. A field added to the writing side therefore
// needs the same change in the size functions.
constexpr uint32_t kActionRecordSize = 36;

// Sizes the part before the event lists. The base is 8 words (32 bytes); format 6 adds 9 words for
// 68, format 9 adds 3 more for 80, and each point takes 8 bytes. Before format 6 the points are
// not written, so they do not count.
uint32_t fields_size(uint8_t version, size_t points)
{
    if (version < 6) return 32;
    return (version >= 9 ? 80 : 68) + 8 * uint32_t(points);
}

// Gives at least 15 lists, and more when an event needs it: an event of type 20 makes 21, so that
// its type is a valid list index.
int32_t type_count(const ObjectRecordDefinition& o)
{
    int32_t count = 15;
    for (const ObjectEventDefinition& e : o.events) count = std::max(count, e.type + 1);
    return count;
}

// Keeps the definition order within a type. The pointers refer into o.events, so the object must
// outlive them unchanged.
std::vector<const ObjectEventDefinition*> events_of(const ObjectRecordDefinition& o, int32_t type)
{
    std::vector<const ObjectEventDefinition*> out;
    for (const ObjectEventDefinition& e : o.events)
        if (e.type == type) out.push_back(&e);
    return out;
}

// Sub-event and action count take 8 bytes, and the one action offset 4 more when there is code.
uint32_t entry_size(const ObjectEventDefinition& e) { return 8 + (e.code_index >= 0 ? 4 : 0); }

// At format 17 an object without points or events takes 80 + 4 + 60 for the fields and list table,
// plus 60 for 15 empty lists, which is 204. One event with code adds 4 + 12 + 36 and makes 256.
uint32_t record_size(uint8_t version, const ObjectRecordDefinition& o)
{
    const int32_t types = type_count(o);
    uint32_t size = fields_size(version, o.shape_points.size()) + 4 + 4 * uint32_t(types);
    for (int32_t t = 0; t < types; ++t) size += 4 + 4 * uint32_t(events_of(o, t).size());
    for (const ObjectEventDefinition& e : o.events)
        size += entry_size(e) + (e.code_index >= 0 ? kActionRecordSize : 0);
    return size;
}

void write_record(DataFileWriter& writer, ChunkBody& b, uint8_t version, const ObjectRecordDefinition& o)
{
    b.string(writer.intern(o.name));
    b.i32(o.sprite);
    b.u32(o.visible);
    b.u32(o.solid);
    b.i32(o.depth);
    b.u32(o.persistent);
    b.i32(o.parent);
    b.i32(o.mask);
    if (version >= 6) {
        b.u32(o.uses_physics);
        b.u32(o.sensor);
        b.i32(o.shape_kind);
        b.f32(o.density);
        b.f32(o.restitution);
        b.i32(o.collision_group);
        b.f32(o.linear_damping);
        b.f32(o.angular_damping);
        b.i32(int32_t(o.shape_points.size()));
        if (version >= 9) {
            b.f32(o.friction);
            b.u32(o.awake);
            b.u32(o.kinematic);
        }
        for (const auto& [x, y] : o.shape_points) {
            b.f32(x);
            b.f32(y);
        }
    }

    const int32_t types = type_count(o);
    std::vector<std::vector<const ObjectEventDefinition*>> lists;
    for (int32_t t = 0; t < types; ++t) lists.push_back(events_of(o, t));

    // Positions: the list table, the lists, the entries (list order), the action records.
    b.u32(uint32_t(types));
    // Read after the type count is written, so it is the start of the offset table; the lists
    // begin right behind that table.
    uint32_t at = b.size() + 4 * uint32_t(types);
    for (const auto& list : lists) {
        b.offset_to(Location{b.index(), at});
        at += 4 + 4 * uint32_t(list.size());
    }
    // The loop above has moved `at` past the last list, which is where the first entry goes.
    uint32_t entry_at = at;
    for (const auto& list : lists) {
        b.u32(uint32_t(list.size()));
        for (const ObjectEventDefinition* e : list) {
            b.offset_to(Location{b.index(), entry_at});
            entry_at += entry_size(*e);
        }
    }
    uint32_t action_at = entry_at;
    for (const auto& list : lists) {
        for (const ObjectEventDefinition* e : list) {
            b.i32(e->sub_event);
            if (e->code_index < 0) {
                b.u32(0);
                continue;
            }
            b.u32(1);
            b.offset_to(Location{b.index(), action_at});
            // Advances only for entries with code, as the others get no action record.
            action_at += kActionRecordSize;
        }
    }
    // Must visit the entries in the same order as the loop above, or the action offsets would lead
    // to another event's code.
    for (const auto& list : lists) {
        for (const ObjectEventDefinition* e : list) {
            if (e->code_index < 0) continue;
            b.zeros(32);
            b.i32(e->code_index);
        }
    }
}

}  // namespace

ChunkBody& write_objt(DataFileWriter& writer, const ObjtDefinition& def)
{
    ChunkBody& b = writer.add_chunk("OBJT");
    b.u32(uint32_t(def.objects.size()));
    // The first record follows the whole offset table; empty slots take a table word but no record
    // space.
    uint32_t record_at = b.size() + 4 * uint32_t(def.objects.size());
    for (const auto& object : def.objects) {
        if (!object) {
            b.u32(0);
            continue;
        }
        b.offset_to(Location{b.index(), record_at});
        record_at += record_size(def.format_version, *object);
    }
    for (const auto& object : def.objects)
        if (object) write_record(writer, b, def.format_version, *object);
    return b;
}

}  // namespace datafile
