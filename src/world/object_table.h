// The object table: every ObjectDefinition of the game by index, read from the OBJT chunk of the
// game data file, with the internal object appended after the file's objects, and the objects
// that game code adds or deletes while it runs.
//
// The table maps index -> definition in 512 buckets (index AND 511), each bucket a list in order
// of insertion; walking "in table order" means buckets 0 to 511, each from first to last.
//
// Loading (Object_Load, the chunk reader of OBJT): one definition per non-zero record offset,
// then parents are linked, events inherited (each object receives every event of its ancestors
// that it lacks) and collision events spread to descendants of the other object, and the
// internal object "__QXInternalObject__<count>" is appended.
//
// Ownership: the table owns the definitions and the EventCode records made from the file (and
// their code); Object_FreeAll frees everything. Record pointers stay valid until the object is
// deleted (Object_Delete) or the table is freed; names returned stay valid as long as the object.
// Thread: main thread only.
// Failure: a malformed chunk (a count or offset that leaves the file) is reported through the
// host's bad-chunk report and the objects read so far stay; a zero offset leaves a hole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/object_definition.h"

// Index of the internal object (the instances that run room creation code belong to it).
extern int32_t InternalObjectIndex;

// A new empty table (512 buckets), object count 0; before the OBJT chunk. Frees a previous one.
void Object_InitTable();
// Chunk reader of OBJT (registered in the host's chunk table): body, body size, file base. The
// record layout depends on the data file's format version (data/game_header.h). Starts from an
// empty table, so a second load replaces the first. False when the chunk is damaged.
bool Object_Load(uint8_t* body, uint32_t size, uint8_t* fileBase);
// True once a record's sprite word had bit 31 set with bits 28-30 clear (the debug overlay shows it).
bool Object_SpriteMarkerSeen();
// Game preparation: prints "Preparing %d objects:\n" with the object count; true.
bool Object_Prepare();
// A new empty object at the next index, named "__QXInternalObject__" + index; returns the index.
int32_t Object_Add();
// Removes the object of `index` and frees it; true, also when no such object exists. Instances of
// the object are detached first (they keep their object_index but no longer point at it), so no
// instance uses the freed definition.
bool Object_Delete(int32_t index);
// Frees the whole table, its definitions and their event records; InternalObjectIndex and the
// object count become 0. Object_ShutdownHook does nothing.
void Object_FreeAll();
void Object_ShutdownHook();
// Empties both instance lists of every object (before a saved game is loaded).
void Object_ClearAllInstanceLists();

// The record of `index` (bucket index AND 511, first node with that index), or null.
ObjectDefinition* Object_FindByIndex(int32_t index);
bool Object_Exists(int32_t index);
// Whether the table still holds this record (compares pointers only; never reads the record).
bool Object_IsLive(const ObjectDefinition* record);
// The object's name; "<undefined>" when there is no object or it has no name.
const char* Object_GetName(int32_t index);
// Index of the first object in table order whose name equals `text` byte for byte; -1 when none
// (also for a null text).
int32_t Object_FindByName(const char* text);
// Number of object slots including the internal object.
int32_t Object_Count();

// Calls fn(record) for every object in table order; fn must not add or delete objects.
template <typename Fn>
void Object_ForEach(Fn&& fn);

// Parent linking, inheritance and collision spreading over the whole table (end of Object_Load;
// also usable after building a table by hand).
void Object_LinkParentsAndEvents();

// Adds a definition made by the caller to the table (tests and tools build tables this way);
// the table takes ownership. Replaces nothing: an index already present is refused (false) and
// the record is not taken. The object count becomes at least index + 1.
bool Object_Insert(ObjectDefinition* object);
// Makes an EventCode owned by the table (freed by Object_FreeAll) with `code` (taken over, may be
// null) and the object's index as owner, and inserts it into the object's events under (type, sub).
EventCode* Object_AddEvent(ObjectDefinition* object, int32_t type, int32_t subEvent, CCode* code);

namespace world {
// The table's buckets for Object_ForEach.
struct ObjectTableNode {
    ObjectTableNode* prev;
    ObjectTableNode* next;
    int32_t index;
    ObjectDefinition* record;
};
constexpr int32_t kObjectBuckets = 512;
ObjectTableNode* object_bucket_head(int32_t bucket);
}  // namespace world

template <typename Fn>
void Object_ForEach(Fn&& fn)
{
    for (int32_t b = 0; b < world::kObjectBuckets; ++b)
        for (world::ObjectTableNode* n = world::object_bucket_head(b); n != nullptr; n = n->next) fn(n->record);
}
