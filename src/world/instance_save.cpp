// The saved-game record of an instance: fixed fields, alarms, the path and timeline state, the
// layer and the member variables, written with the typed writes of IBuffer. No address is ever
// written: attachments are rebuilt by their owners after a load, and member values go through
// the value buffer form, which writes pointer values as 0.
#include "data/buffer.h"
#include "data/rvalue_buffer.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/room_save.h"
#include "world/saved_record_reader.h"

namespace {

void put(IBuffer* buffer, int32_t type, double value)
{
    const RValue v = RValue_MakeReal(value);
    buffer->Write(type, &v);
}
void put_s32(IBuffer* b, int32_t v) { put(b, buffer_s32, v); }
void put_u32(IBuffer* b, uint32_t v) { put(b, buffer_u32, v); }
void put_f32(IBuffer* b, float v) { put(b, buffer_f32, v); }

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Whether the fixed part of a value in the buffer form (its kind word and the payload that kind
// always has) lies before `end`.
bool value_fits(IBuffer* buffer, int32_t end)
{
    const int32_t left = end - buffer->cursor;
    if (left < 4) return false;
    RValue kind = RValue_MakeUndefined();
    buffer->Peek(buffer->cursor, buffer_u32, &kind);
    switch (uint32_t(RValue_Kind(kind) == KIND_INT32 ? kind.i32 : int64_t(kind.real))) {
    case KIND_REAL:
    case KIND_BOOL:
    case KIND_PTR:
    case KIND_INT64: return left >= 12;
    case KIND_INT32:
    case KIND_ARRAY: return left >= 8;
    case KIND_STRING: return left >= 5;
    default: return true;
    }
}

}  // namespace

void CInstance::Serialise(IBuffer* buffer)
{
    // The record carries the current box: a stale one is recomputed (and its index entry moved).
    if ((instanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(true);
    put_s32(buffer, id);
    put_u32(buffer, instanceFlags);
    put_s32(buffer, object_index);
    put_s32(buffer, sprite_index);
    for (float v : {image_index, image_speed, image_xscale, image_yscale, image_angle, image_alpha}) put_f32(buffer, v);
    put_u32(buffer, image_blend);
    put_s32(buffer, mask_index);
    put_f32(buffer, depth);
    for (float v : {x, y, xstart, ystart, xprevious, yprevious}) put_f32(buffer, v);
    for (float v : {direction, speed, friction, gravity_direction, gravity, hspeed, vspeed}) put_f32(buffer, v);
    for (float v : {bbox_left, bbox_right, bbox_top, bbox_bottom}) put_f32(buffer, v);
    put_s32(buffer, (instanceFlags & INSTANCE_PERSISTENT) != 0 ? 1 : 0);
    for (int32_t a : alarm) put_s32(buffer, a);

    put_s32(buffer, pathState != nullptr ? 1 : 0);
    if (pathState != nullptr) {
        const PathTimelineState& p = *pathState;
        put_s32(buffer, p.pathIndex);
        for (float v : {p.pathPosition, p.pathPositionPrevious, p.pathSpeed, p.pathScale, p.pathOrientation})
            put_f32(buffer, v);
        put_s32(buffer, p.pathEndAction);
        put_f32(buffer, p.pathXStart);
        put_f32(buffer, p.pathYStart);
        put_s32(buffer, p.timelineIndex);
        for (float v : {p.timelinePositionPrevious, p.timelinePosition, p.timelineSpeed}) put_f32(buffer, v);
    }
    put_s32(buffer, layer);

    put_s32(buffer, members != nullptr ? members->count() : 0);
    if (members == nullptr) return;
    members->for_each([this, buffer](const MemberMap::Entry& e) {
        put_s32(buffer, e.key);
        const RValue* value = slots != nullptr && e.key >= 0 && e.key < slotCapacity ? &slots[e.key] : e.value;
        RValue_WriteToBuffer(value, buffer);
    });
}

bool CInstance::Deserialise(IBuffer* buffer, bool addToObjectLists)
{
    world::RecordReader r(buffer);
    id = r.s32();
    const uint32_t loaded = r.u32();
    instanceFlags = (loaded & ~INSTANCE_ON_LAYER) | (instanceFlags & INSTANCE_ON_LAYER);
    SetObjectIndex(r.s32(), addToObjectLists && (loaded & INSTANCE_DEACTIVATED) == 0);
    skeletonFrameCount = -1.0f;

    sprite_index = r.s32();
    for (float* f : {&image_index, &image_speed, &image_xscale, &image_yscale, &image_angle, &image_alpha})
        *f = r.f32();
    image_blend = r.u32();
    mask_index = r.s32();
    depth = r.f32();
    for (float* f : {&x, &y, &xstart, &ystart, &xprevious, &yprevious}) *f = r.f32();
    for (float* f : {&direction, &speed, &friction, &gravity_direction, &gravity, &hspeed, &vspeed}) *f = r.f32();
    for (float* f : {&bbox_left, &bbox_right, &bbox_top, &bbox_bottom}) *f = r.f32();
    if (r.s32() != 0) instanceFlags |= INSTANCE_PERSISTENT;
    else instanceFlags &= ~INSTANCE_PERSISTENT;
    for (int32_t& a : alarm) a = r.s32();

    if (r.s32() != 0) {
        PathTimelineState& p = *EnsurePathState();
        p.pathIndex = r.s32();
        p.pathPosition = clamp01(r.f32());
        p.pathPositionPrevious = clamp01(r.f32());
        p.pathSpeed = r.f32();
        p.pathScale = r.f32();
        p.pathOrientation = r.f32();
        p.pathEndAction = r.s32();
        p.pathXStart = r.f32();
        p.pathYStart = r.f32();
        p.timelineIndex = r.s32();
        p.timelinePositionPrevious = r.f32();
        p.timelinePosition = r.f32();
        p.timelineSpeed = r.f32();
    }
    layer = r.s32();

    // The count comes from outside input: each member takes at least its id and a kind word, so
    // a count beyond the bytes left is a record cut short; only what is there is read (a wrap
    // buffer would otherwise read round and round).
    int32_t count = r.s32();
    if (!r.ok()) return false;
    bool whole = true;
    const int32_t end = buffer->used_size > 0 ? buffer->used_size : buffer->size;
    const int32_t room = (end - buffer->cursor) / 8;
    if (count > room) {
        count = room;
        whole = false;
    }
    for (int32_t i = 0; i < count; ++i) {
        RValue id = RValue_MakeUndefined();
        if (buffer->Read(buffer_s32, &id) != 0 || !value_fits(buffer, end)) return false;  // past the end
        const int32_t variable = RValue_Kind(id) == KIND_INT32 ? id.i32 : int32_t(id.real);
        RValue* cell = SlotCell(variable);
        if (cell == nullptr) {
            RValue skipped = RValue_MakeUndefined();
            RValue_ReadFromBuffer(&skipped, buffer);
            if (RValue_OwnsRef(skipped)) RValue_Release(&skipped);
            continue;
        }
        if (RValue_OwnsRef(*cell)) RValue_Release(cell);
        RValue_ReadFromBuffer(cell, buffer);
    }
    return whole;
}

bool Instance_CheckRecord(IBuffer* buffer)
{
    if (buffer == nullptr) return false;
    world::RecordReader r(buffer);
    // id, flags, object, sprite, six image values, blend, mask, depth, six positions, seven motion
    // values, the box, persistent, the alarms.
    for (int32_t i = 0; i < 31 + INSTANCE_ALARM_COUNT; ++i) r.s32();
    if (r.s32() != 0)
        for (int32_t i = 0; i < 13; ++i) r.s32();
    r.s32();  // layer
    const int32_t count = r.s32();
    if (!r.ok() || !r.room_for(count, 8)) return false;
    for (int32_t i = 0; i < count; ++i)
        if (r.s32(), !r.ok() || !RValue_CheckInBuffer(buffer)) return false;
    return r.ok();
}
