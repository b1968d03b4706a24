// The saved-game record of an instance: fixed fields, alarms, the path and timeline state, the
// layer and the member variables, written with the typed writes of IBuffer. No address is ever
// written: attachments are rebuilt by their owners after a load, and member values go through
// the value buffer form, which writes pointer values as 0.
#include "data/buffer.h"
#include "data/rvalue_buffer.h"
#include "world/instance.h"
#include "world/instance_lists.h"

namespace {

void put(IBuffer* buffer, int32_t type, double value)
{
    const RValue v = RValue_MakeReal(value);
    buffer->Write(type, &v);
}
void put_s32(IBuffer* b, int32_t v) { put(b, buffer_s32, v); }
void put_u32(IBuffer* b, uint32_t v) { put(b, buffer_u32, v); }
void put_f32(IBuffer* b, float v) { put(b, buffer_f32, v); }

// One item read back as a double; 0 when it lies past the end of the buffer.
double get(IBuffer* buffer, int32_t type)
{
    RValue v = RValue_MakeUndefined();
    if (buffer->Read(type, &v) != 0) return 0.0;
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        return v.real;
    case KIND_INT32:
        return v.i32;
    case KIND_INT64:
        return double(v.i64);
    default:
        if (RValue_OwnsRef(v)) RValue_Release(&v);
        return 0.0;
    }
}
int32_t get_s32(IBuffer* b) { return int32_t(get(b, buffer_s32)); }
uint32_t get_u32(IBuffer* b) { return uint32_t(int64_t(get(b, buffer_u32))); }
float get_f32(IBuffer* b) { return float(get(b, buffer_f32)); }
float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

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

void CInstance::Deserialise(IBuffer* buffer, bool addToObjectLists)
{
    id = get_s32(buffer);
    const uint32_t loaded = get_u32(buffer);
    instanceFlags = (loaded & ~INSTANCE_ON_LAYER) | (instanceFlags & INSTANCE_ON_LAYER);
    SetObjectIndex(get_s32(buffer), addToObjectLists && (loaded & INSTANCE_DEACTIVATED) == 0);
    skeletonFrameCount = -1.0f;

    sprite_index = get_s32(buffer);
    for (float* f : {&image_index, &image_speed, &image_xscale, &image_yscale, &image_angle, &image_alpha})
        *f = get_f32(buffer);
    image_blend = get_u32(buffer);
    mask_index = get_s32(buffer);
    depth = get_f32(buffer);
    for (float* f : {&x, &y, &xstart, &ystart, &xprevious, &yprevious}) *f = get_f32(buffer);
    for (float* f : {&direction, &speed, &friction, &gravity_direction, &gravity, &hspeed, &vspeed}) *f = get_f32(buffer);
    for (float* f : {&bbox_left, &bbox_right, &bbox_top, &bbox_bottom}) *f = get_f32(buffer);
    if (get_s32(buffer) != 0) instanceFlags |= INSTANCE_PERSISTENT;
    else instanceFlags &= ~INSTANCE_PERSISTENT;
    for (int32_t& a : alarm) a = get_s32(buffer);

    if (get_s32(buffer) != 0) {
        PathTimelineState& p = *EnsurePathState();
        p.pathIndex = get_s32(buffer);
        p.pathPosition = clamp01(get_f32(buffer));
        p.pathPositionPrevious = clamp01(get_f32(buffer));
        p.pathSpeed = get_f32(buffer);
        p.pathScale = get_f32(buffer);
        p.pathOrientation = get_f32(buffer);
        p.pathEndAction = get_s32(buffer);
        p.pathXStart = get_f32(buffer);
        p.pathYStart = get_f32(buffer);
        p.timelineIndex = get_s32(buffer);
        p.timelinePositionPrevious = get_f32(buffer);
        p.timelinePosition = get_f32(buffer);
        p.timelineSpeed = get_f32(buffer);
    }
    layer = get_s32(buffer);

    // The count comes from outside input: each member takes at least its id and a kind word, so
    // the count is capped by the bytes left (a wrap buffer would otherwise read round and round).
    int32_t count = get_s32(buffer);
    const int32_t end = buffer->used_size > 0 ? buffer->used_size : buffer->size;
    const int32_t room = (end - buffer->cursor) / 8;
    if (count > room) count = room;
    for (int32_t i = 0; i < count; ++i) {
        RValue id = RValue_MakeUndefined();
        if (buffer->Read(buffer_s32, &id) != 0) break;  // past the end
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
}
