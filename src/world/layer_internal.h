// Helpers shared by the layer, room and camera files of the world (not for other subsystems).
//
// Texts: a text the world owns is a memory-manager copy; a text that lies inside the loaded game
// data is borrowed and never freed.
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/ref_string.h"  // String_Duplicate: the world's own copies of texts

class CCode;
class CInstance;
struct Layer;
struct LayerElement;
struct Room;

namespace world {

// Takes the next element id (the counter is read, then incremented).
int32_t take_element_id();
// A new run-time layer id: max(loaded counter, run-time counter) + 1, stored as the run-time one.
int32_t take_layer_id();
// Raises the loaded-layer-id counter to `id` when it is higher.
void note_loaded_layer_id(int32_t id);
// Raises the run-time layer-id counter to `id` when it is higher: a layer restored from a saved
// game keeps its id, which a layer made later must not take again.
void note_restored_layer_id(int32_t id);

// Frees a text (or a cell array) unless it is null or lies inside the loaded game data.
void free_owned_text(const void* text);

// Whether the collector frees unreachable objects (built in and enabled).
bool collector_frees_objects();
// An instance of the internal object, in no list, kept alive as a collector root until released.
CInstance* make_scratch_instance();
// Takes the root away; deletes the instance at once when the collector would not free it.
void release_scratch_instance(CInstance* instance);

// Instance_Destroy of game flow (room services' destroy_instance when installed, else the world's
// own form): unless already being destroyed, the destroy and clean-up events run, the instance is
// marked destroyed and the instance listings are told to rebuild.
void destroy_instance(CInstance* instance);

// Unlinks an element from its layer's list (the element keeps its id and maps entries).
void unlink_element(Layer* layer, LayerElement* element);

// A walk over a layer's elements takes the next element before game code runs for the current one
// (draw events, sequence events), and that code may delete or move either: a deleted record goes
// back to its pool, reset, and may be taken again. The element to go on with after `e` (id `id`):
// `next` (id `nextId`, taken before) while it is still on the layer, else the element now after
// `e` while `e` is still there, else none.
LayerElement* element_after(Room* room, const Layer* layer, LayerElement* e, int32_t id, LayerElement* next,
                            int32_t nextId);
// The same for a walk over a room's layers towards the back (`towardsBack`, through next) or the
// front (through prev): `neighbour` while it is still in the room, else the layer now beside
// `layer` while that is still there, else none.
Layer* layer_after(Room* room, Layer* layer, int32_t id, Layer* neighbour, int32_t neighbourId, bool towardsBack);

// ---- the room table, for the ROOM chunk reader ----
// Sets the number of slots (new ones empty).
void set_room_slot_count(int32_t count);
// Stores a room and its name in a slot, freeing what the slot held.
void set_room_slot(int32_t index, Room* room, char* name);
// Keeps a room creation code until the table is freed.
void keep_room_code(CCode* code);

}  // namespace world
