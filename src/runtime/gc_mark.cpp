// Marking: greying objects onto the grey list and the mark operation of QXObjectBase.
//
// Colours: an object is white until marked in the current epoch (markFrame == epoch, bit set in
// the mark bitset), grey while it waits on the grey list (flag 0x10), black once its Mark has
// run. Unforced greying skips objects older than the generation being collected (mark limit):
// they are not collected, and what they refer to in younger generations is found through the
// remembered sets instead.
#include <cstring>

#include "runtime/array.h"
#include "runtime/gc.h"
#include "runtime/gc_internal.h"
#include "runtime/memory_manager.h"

using runtime::gc_detail::state;

namespace runtime::gc_detail {

void grey_push(QXObjectBase* object, bool force)
{
    if (state.greyCount == state.greyCapacity && state.greyScan > 0) {
        // The worked entries at the front make room: the list keeps only the waiting ones, so it
        // grows with the grey front rather than with every object a collection has marked.
        const int32_t waiting = state.greyCount - state.greyScan;
        std::memmove(state.grey, state.grey + state.greyScan, sizeof(GreyEntry) * static_cast<size_t>(waiting));
        state.greyCount = waiting;
        state.greyScan = 0;
    }
    if (!grow_list(&state.grey, &state.greyCapacity, state.greyCount + 1)) return;
    object->flags |= OBJECT_FLAG_GREY;
    if (in_nursery(object)) state.nurseryGreyed = true;
    state.grey[state.greyCount++] = GreyEntry{object, 0, static_cast<uint8_t>(force ? 1 : 0)};
}

}  // namespace runtime::gc_detail

void GC_MarkObject(QXObjectBase* object, bool force)
{
    if (object == nullptr) return;
    if (state.nurseryMarking) {
        runtime::gc_detail::nursery_grey(object);
        return;
    }
    if ((object->flags & OBJECT_FLAG_GREY) != 0 || object->markFrame >= state.epoch) return;
    if (!force && object->generation > state.markLimit) return;
    runtime::gc_detail::grey_push(object, force);
}

void GC_MarkValue(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case KIND_ARRAY:
        GC_MarkObject(value->arr, false);
        break;
    case KIND_OBJECT:
    case KIND_ACCESSOR:
        GC_MarkObject(value->obj, false);
        break;
    default:
        break;
    }
}

bool QXObjectBase::Mark(uint32_t* bitset, int32_t capacity)
{
    // The nursery's marking keeps its marks apart (gc_nursery.cpp): it only greys what the
    // object refers to, and the overrides grey their own references the same way.
    if (!state.nurseryMarking) {
        const bool forced = state.forceFlag;
        state.forceFlag = false;
        if (!forced && generation > state.markLimit) return false;
        if (markFrame >= state.epoch) return false;
        markFrame = state.epoch;
        ++state.markedCount;
        flags &= ~OBJECT_FLAG_DISPOSED;  // a reachable object's dispose callback may run again later
        if (registrySlot >= 0 && registrySlot < capacity) bitset[registrySlot >> 5] |= 1u << (registrySlot & 31);
    }

    // The prototype is mostly an old one (the global "Object" prototype) that an unforced grey
    // skips, or one greyed or marked already: those are told here without the call.
    if (QXObjectBase* proto = prototype) {
        if (state.nurseryMarking ||
            ((proto->flags & OBJECT_FLAG_GREY) == 0 && proto->markFrame < state.epoch && proto->generation <= state.markLimit)) {
            GC_MarkObject(proto, false);
        }
    }
    if (const MemberMap* map = members) {
        // Most members hold numbers: only cells that refer to something are handed on. The entry
        // array and its size are read once (greying never changes a member map), in entry order
        // as the map's walk gives them.
        const MemberMap::Entry* entries = map->entries();
        const int32_t size = entries != nullptr ? map->capacity() : 0;
        auto visit = [entries](int32_t i) {
            if (entries[i].hash == 0) return;
            const RValue* cell = entries[i].value;
            const uint32_t kind = RValue_Kind(*cell);
            if (kind == KIND_ARRAY || kind == KIND_OBJECT || kind == KIND_ACCESSOR) GC_MarkValue(cell);
        };
        if (size == 8) {
            // The first size (most structs): a walk of known length, unrolled.
#pragma GCC unroll 8
            for (int32_t i = 0; i < 8; ++i) visit(i);
        } else {
            for (int32_t i = 0; i < size; ++i) visit(i);
        }
    }
    if (slots != nullptr) {
        for (int32_t i = 0; i < slotCapacity; ++i) GC_MarkValue(&slots[i]);
    }
    for (int32_t i = 0; i < weakRefCount; ++i) GC_MarkObject(weakRefs[i], false);
    return true;
}

void QXObjectBase::MarkSelf(uint32_t* bitset, int32_t capacity)
{
    markFrame = state.epoch;
    if (registrySlot >= 0 && registrySlot < capacity) bitset[registrySlot >> 5] |= 1u << (registrySlot & 31);
}

void QXObjectBase::MarkChildren(uint32_t* bitset, int32_t capacity)
{
    auto mark_cell = [bitset, capacity](const RValue* cell) {
        const uint32_t kind = RValue_Kind(*cell);
        if ((kind == KIND_OBJECT || kind == KIND_ACCESSOR) && cell->obj != nullptr) cell->obj->MarkSelf(bitset, capacity);
    };
    if (prototype != nullptr) prototype->MarkSelf(bitset, capacity);
    if (members != nullptr) members->for_each([&mark_cell](const MemberMap::Entry& entry) { mark_cell(entry.value); });
    if (slots != nullptr) {
        for (int32_t i = 0; i < slotCapacity; ++i) mark_cell(&slots[i]);
    }
}
