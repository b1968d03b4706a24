// The change lists, the room's intrusive instance lists and the record of the current room.
//
// Room list invariant: an instance is on at most one room list at a time; roomNext / roomPrev
// are null at the ends. The active list is in ascending sort depth when built by InsertByDepth.
#include "world/instance_lists.h"

#include <cstring>

#include "data/game_header.h"
#include "runtime/game_generation.h"
#include "runtime/memory_manager.h"
#include "world/instance.h"
#include "world/object_definition.h"

InstanceArray ActivationChangeList;
InstanceArray DepthChangeList;
InstanceArray ObjectChangeList;
bool DeactivatedListStale = false;
bool ActiveListStale = false;

namespace {

world::RunningRoomView g_runningRoom;
int8_t g_layersOverride = -1;  // -1 follows the data header, else 0 / 1

}  // namespace

Room*& CurrentRoom = g_runningRoom.room;
int32_t& CurrentRoomIndex = g_runningRoom.index;

// ---- InstanceArray ----

void InstanceArray::Free()
{
    if (items != nullptr) QX_FREE(items);
    items = nullptr;
    capacity = count = 0;
}

int32_t InstanceArray::Find(const CInstance* instance) const
{
    for (int32_t i = 0; i < count; ++i)
        if (items[i] == instance) return i;
    return -1;
}

void InstanceArray::Remove(const CInstance* instance)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (items[i] != instance) items[kept++] = items[i];
    count = kept;
}

int32_t InstanceArray_AddUnique(InstanceArray* array, CInstance* instance)
{
    const int32_t found = array->Find(instance);
    if (found >= 0) return found;
    if (array->count == array->capacity) {
        const int32_t capacity = array->capacity == 0 ? 8 : array->capacity * 2;
        void* block = QX_ALLOC(sizeof(CInstance*) * size_t(capacity), false);
        if (array->items != nullptr) {
            std::memcpy(block, array->items, sizeof(CInstance*) * size_t(array->count));
            QX_FREE(array->items);
        }
        array->items = static_cast<CInstance**>(block);
        array->capacity = capacity;
    }
    array->items[array->count] = instance;
    return array->count++;
}

// ---- RoomInstanceList ----

void RoomInstanceList::Append(CInstance* instance)
{
    instance->roomNext = nullptr;
    instance->roomPrev = tail;
    if (tail != nullptr) tail->roomNext = instance;
    else head = instance;
    tail = instance;
    ++count;
}

void RoomInstanceList::Unlink(CInstance* instance)
{
    if (instance->roomPrev != nullptr) instance->roomPrev->roomNext = instance->roomNext;
    else head = instance->roomNext;
    if (instance->roomNext != nullptr) instance->roomNext->roomPrev = instance->roomPrev;
    else tail = instance->roomPrev;
    instance->roomNext = instance->roomPrev = nullptr;
    --count;
}

bool RoomInstanceList::Contains(const CInstance* instance) const
{
    for (CInstance* i = head; i != nullptr; i = i->roomNext)
        if (i == instance) return true;
    return false;
}

void RoomInstanceList::InsertByDepth(CInstance* instance)
{
    CInstance* after = tail;
    while (after != nullptr && after->sortDepth > instance->depth) after = after->roomPrev;
    instance->sortDepth = instance->depth;
    if (after == nullptr) {
        instance->roomPrev = nullptr;
        instance->roomNext = head;
        if (head != nullptr) head->roomPrev = instance;
        else tail = instance;
        head = instance;
    } else {
        instance->roomPrev = after;
        instance->roomNext = after->roomNext;
        if (after->roomNext != nullptr) after->roomNext->roomPrev = instance;
        else tail = instance;
        after->roomNext = instance;
    }
    ++count;
}

// ---- running room ----

namespace world {

RunningRoomView& running_room() { return g_runningRoom; }

bool layers_enabled() { return g_layersOverride >= 0 ? g_layersOverride != 0 : runtime::second_generation(); }
void set_layers_enabled(bool on) { g_layersOverride = on ? 1 : 0; }

}  // namespace world

void Run_RemoveFromInstanceLists(CInstance* instance)
{
    world::RunningRoomView& room = g_runningRoom;
    const bool linked = instance->roomNext != nullptr || instance->roomPrev != nullptr;
    if (room.active != nullptr && (linked || room.active->head == instance) && room.active->Contains(instance))
        room.active->Unlink(instance);
    else if (room.deactivated != nullptr && (linked || room.deactivated->head == instance) &&
             room.deactivated->Contains(instance))
        room.deactivated->Unlink(instance);
    ActivationChangeList.Remove(instance);
    DepthChangeList.Remove(instance);
    ObjectChangeList.Remove(instance);
}
