// The records in which the debugger link describes the game: values, instance records, struct
// members, arrays, the paused-state and running-state dumps. Objects and arrays are named by the
// registry's handles (debug_handles.h), never by address.
#include <cstring>
#include <utility>
#include <vector>

#include "data/ds_core.h"
#include "data/ds_pools.h"
#include "debug/debug_handles.h"
#include "debug/debug_internal.h"
#include "debug/debug_link.h"
#include "runtime/array.h"
#include "runtime/code.h"
#include "runtime/instance_world.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "runtime/variable_registry.h"
#include "runtime/vm.h"
#include "runtime/hash_map.h"
#include "render/draw_state.h"
#include "render/gpu_state.h"
#include "render/surfaces.h"
#include "render/texture_table.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"
#include "world/instance.h"

namespace debug {

namespace {

// The objectKind value of room instances. It must be tested before an object is treated as a
// CInstance.
constexpr int32_t kInstanceObjectKind = 1;
// The order here is the order on the wire. kPhysicsFlag runs parallel to it, so a change to one
// array needs the same change in the other and in the loop of write_instance.
constexpr const char* kPhysicsFields[18] = {
    "phy_active",           "phy_fixed_rotation", "phy_angular_velocity", "phy_linear_velocity_x",
    "phy_linear_velocity_y", "phy_speed_x",       "phy_speed_y",          "phy_position_x",
    "phy_position_y",       "phy_rotation",       "phy_bullet",           "phy_com_x",
    "phy_com_y",            "phy_dynamic",        "phy_kinematic",        "phy_inertia",
    "phy_mass",             "phy_sleeping"};
// Which of them go out as u32 truth values (the rest as f32).
constexpr bool kPhysicsFlag[18] = {true, true, false, false, false, false, false, false, false,
                                    false, true, false, false, true, true, false, false, true};

// Reads a built-in variable by name and turns it into a number. An unknown name, a refused read
// and a value that isn't numeric all give 0, so callers can't tell these from a real 0.
double builtin_number(CInstance* instance, const char* name)
{
    const int32_t id = BuiltinVar_Find(name);
    RValue v = RValue_MakeUnset();
    if (id < 0 || !BuiltinVar_Read(instance, id, 0, &v)) return 0.0;
    const uint32_t kind = RValue_Kind(v);
    // Booleans keep their value in the real field, so both kinds share this line.
    if (kind == KIND_REAL || kind == KIND_BOOL) return v.real;
    if (kind == KIND_INT32) return v.i32;
    if (kind == KIND_INT64) return double(v.i64);
    return 0.0;
}

// Tells write_struct which links of the prototype chain to pass over. It also reports true for an
// object without members, which lets the caller use the members pointer without a test of its own.
bool skipped_prototype(const QXObjectBase* o)
{
    if (o->members == nullptr) return true;
    if (o->className != nullptr &&
        (std::strcmp(o->className, "[[Instance]]") == 0 || std::strcmp(o->className, "[[Method]]") == 0))
        return true;
    return false;
}

}  // namespace

// Writes the kind word and then a payload whose length depends on it: 8 bytes for numbers,
// booleans, arrays, pointers and 64-bit integers, 4 for 32-bit integers, 12 for objects, a text
// for strings. A reader has to know each kind to find the next value.
void write_value(WireWriter& w, const RValue& v)
{
    w.u32(v.kind);
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL: w.f64(v.real); break;
    case KIND_STRING: w.text(RValue_StringText(&v)); break;
    case KIND_ARRAY: w.u64(array_handle(v.arr)); break;
    case KIND_PTR: w.u64(0); break;  // raw pointers are never named on the wire
    case KIND_OBJECT:
        w.u64(object_handle(v.obj));
        // The object kind follows the handle, so the debugger can tell instances from other
        // objects without asking again. A null object sends 0 here.
        w.s32(v.obj != nullptr ? v.obj->objectKind : 0);
        break;
    case KIND_INT32: w.s32(v.i32); break;
    case KIND_INT64: w.u64(uint64_t(v.i64)); break;
    // Undefined, unset and the remaining kinds consist of the kind word alone.
    default: break;
    }
}

// Names self or other. An instance is one word, its id. Anything else is 0xFFFFFFFF followed by a
// value in the form of write_value; for null that value is the unset kind word alone, so the
// reader needs a single rule for both.
void write_instance_reference(WireWriter& w, QXObjectBase* object)
{
    if (object != nullptr && object->objectKind == kInstanceObjectKind) {
        w.u32(uint32_t(runtime::instance_world().instance_id(object)));
        return;
    }
    w.u32(0xFFFFFFFFu);
    if (object == nullptr) {
        w.u32(KIND_UNSET);
        return;
    }
    write_value(w, RValue_MakeObject(object));
}

// Used for local variables: a count, then variable id and value for each. When the list is
// switched off or there are no members, the 0 already written stays as the count, so the field is
// present either way.
void write_member_list(WireWriter& w, QXObjectBase* object, bool flag)
{
    const int32_t at = w.size();
    w.u32(0);
    if (!flag || object == nullptr || object->members == nullptr) return;
    uint32_t n = 0;
    object->members->for_each([&](MemberMap::Entry& entry) {
        w.s32(entry.key);
        // A null cell is sent as unset instead of being skipped, unlike in write_struct and
        // write_instance.
        write_value(w, entry.value != nullptr ? *entry.value : RValue_MakeUnset());
        ++n;
    });
    w.patch_u32(at, n);
}

// Sends the members of a struct by name, its own first and then those of each prototype up the
// chain. Nothing removes duplicates: a name present on two levels goes out twice, the nearer one
// first. A null object gives a count of 0.
void write_struct(WireWriter& w, QXObjectBase* object)
{
    const int32_t at = w.size();
    w.u32(0);
    uint32_t n = 0;
    for (QXObjectBase* o = object; o != nullptr; o = o->prototype) {
        // Skips only this link; the walk still goes on to the prototypes behind it.
        if (skipped_prototype(o)) continue;
        o->members->for_each([&](MemberMap::Entry& entry) {
            if (entry.value == nullptr || RValue_Kind(*entry.value) == KIND_UNSET) return;
            w.text(Variable_GetName(entry.key));
            // Accessor members are not run from the link (a getter is game code); their cell is
            // sent as it is.
            write_value(w, *entry.value);
            ++n;
        });
    }
    w.patch_u32(at, n);
}

// Writes one instance as a long record read by position. Parts the instance lacks, such as path
// state, sprite or physics body, are filled with defaults instead of being left out, so each field
// stays in its place. Only the sequence value and the member list at the end vary in length. The
// instance must not be null.
void write_instance(WireWriter& w, CInstance* in)
{
    // The bounding box is brought up to date before its four edges are written further down.
    if (in->object != nullptr || in->sprite_index >= 0) in->Compute_BoundingBox(false);
    w.u32(uint32_t(in->id));
    w.u32(uint32_t(in->object_index));
    for (float f : {in->x, in->y, in->direction, in->friction, in->gravity, in->gravity_direction, in->hspeed,
                    in->vspeed, in->speed, in->xprevious, in->yprevious})
        w.f32(f);
    w.u32(uint32_t(in->sprite_index));
    w.f32(in->image_alpha);
    w.f32(in->image_angle);
    w.u32(in->image_blend);
    w.f32(in->GetImageIndex());
    w.u32(uint32_t(int32_t(in->GetImageNumber())));
    w.f32(in->image_speed);
    w.f32(in->image_xscale);
    w.f32(in->image_yscale);
    for (uint32_t a = 0; a < 12; ++a) w.u32(uint32_t(in->GetAlarm(a)));
    // Path and timeline fields share this one state, which may be null. The pointer is used again
    // for the timeline fields near the end of the record.
    const PathTimelineState* p = in->pathState;
    w.u32(p != nullptr ? uint32_t(p->pathIndex) : 0xFFFFFFFFu);
    w.f32(p != nullptr ? p->pathPosition : 0.0f);
    w.f32(p != nullptr ? p->pathPositionPrevious : 0.0f);
    w.u32(p != nullptr ? uint32_t(p->pathEndAction) : 0u);
    w.f32(p != nullptr ? p->pathScale : 0.0f);
    w.f32(p != nullptr ? p->pathSpeed : 0.0f);
    w.f32(p != nullptr ? p->pathOrientation : 0.0f);
    w.f32(in->xstart);
    w.f32(in->ystart);
    // Persistent, visible and solid are read through the built-in variables and reduced to 0 or 1.
    w.u32(builtin_number(in, "persistent") != 0.0 ? 1 : 0);
    w.f32(in->depth);
    w.u32(builtin_number(in, "visible") != 0.0 ? 1 : 0);
    w.s32(in->mask_index);
    w.u32(builtin_number(in, "solid") != 0.0 ? 1 : 0);
    w.f32(in->bbox_top);
    w.f32(in->bbox_bottom);
    w.f32(in->bbox_left);
    w.f32(in->bbox_right);
    // Size and origin go out scaled, with their sign: a sprite 32 wide at image_xscale -2 sends
    // -64. Without a sprite all four are 0.
    const CSprite* sprite = Sprite_Get(in->sprite_index);
    w.f32(sprite != nullptr ? float(sprite->width) * in->image_xscale : 0.0f);
    w.f32(sprite != nullptr ? float(sprite->height) * in->image_yscale : 0.0f);
    w.f32(sprite != nullptr ? float(sprite->xorigin) * in->image_xscale : 0.0f);
    w.f32(sprite != nullptr ? float(sprite->yorigin) * in->image_yscale : 0.0f);
    // Always 18 words, four bytes each whether flag or number. Without a physics body the
    // variables aren't read at all and zeros are sent.
    for (int k = 0; k < 18; ++k) {
        const double v = in->physicsBody != nullptr ? builtin_number(in, kPhysicsFields[k]) : 0.0;
        if (kPhysicsFlag[k]) w.u32(v != 0.0 ? 1 : 0);
        else w.f32(float(v));
    }
    w.u32(p != nullptr ? uint32_t(p->timelineIndex) : 0xFFFFFFFFu);
    w.u32(builtin_number(in, "timeline_running") != 0.0 ? 1 : 0);
    // Without path state the speed and position are -1, not 0, matching the index 0xFFFFFFFF sent
    // for the timeline.
    w.f32(p != nullptr ? p->timelineSpeed : -1.0f);
    w.f32(p != nullptr ? p->timelinePosition : -1.0f);
    w.u32(builtin_number(in, "timeline_loop") != 0.0 ? 1 : 0);
    // The one field whose presence depends on the format. Both ends must agree on it, because
    // everything after it moves by four bytes.
    if (Debug_NewerFormat()) w.f32(float(in->layer));
    // An instance without a sequence sends an undefined value, which is the kind word alone.
    write_value(w, in->sequenceInstance != nullptr ? RValue_MakeObject(in->sequenceInstance) : RValue_MakeUndefined());
    const int32_t at = w.size();
    w.u32(0);
    uint32_t n = 0;
    if (in->members != nullptr) {
        in->members->for_each([&](MemberMap::Entry& entry) {
            if (entry.value == nullptr || RValue_Kind(*entry.value) == KIND_UNSET) return;
            // Members go out by variable id here, not by name as in write_struct; the debugger can
            // look ids up in the names sent with the catalogue.
            w.s32(entry.key);
            write_value(w, *entry.value);
            ++n;
        });
    }
    w.patch_u32(at, n);
}

// Answers a batch of {array handle, s32} entries with the complete contents of each array. A
// handle the registry doesn't resolve is answered as an array of length 0.
void reply_arrays(WireReader& r, WireWriter& w)
{
    const uint32_t n = r.count(12);
    w.u32(n);
    for (uint32_t i = 0; i < n && !r.failed(); ++i) {
        const uint64_t handle = r.u64();
        // The word has to be consumed even so, or the next handle would be read four bytes too
        // early.
        r.s32();  // read, not used
        if (r.failed()) return;
        RefDynamicArrayOfRValue* array = array_from_handle(handle);
        const int32_t length = array != nullptr ? Array_GetLength(array) : 0;
        w.u64(handle);
        // Length, 0 and length again: the array goes out whole, from its first element to its
        // last.
        w.u32(uint32_t(length));
        w.u32(0);
        w.u32(uint32_t(length));
        for (int32_t k = 0; k < length; ++k) write_value(w, *Array_GetElement(array, k));
    }
}

// Returns the id of the first active instance whose collision test accepts the point, or -1 when
// none does. Where instances overlap, the order of the active list decides, not the depth.
int32_t instance_at(float x, float y)
{
    // The visitor takes a plain function and a user pointer, so the lambda can't capture; the
    // point and the result travel through this struct.
    struct Ctx {
        float x, y;
        int32_t id;
    } ctx{x, y, -1};
    runtime::instance_world().visit_active(
        [](QXObjectBase* o, void* c) {
            auto* p = static_cast<Ctx*>(c);
            // Returning true moves on to the next instance, and false, further down, ends the walk
            // at the first hit.
            if ((runtime::instance_world().instance_state(o) & (runtime::kInstanceDestroyed | runtime::kInstanceDeactivated)) != 0)
                return true;
            if (!static_cast<CInstance*>(o)->Collision_Point(p->x, p->y, true)) return true;
            p->id = runtime::instance_world().instance_id(o);
            return false;
        },
        &ctx);
    return ctx.id;
}

// The order here is lists, stacks, maps, queues, priority queues, grids. It differs from the kind
// numbers of reply_data_structures, where 1 is a map and 2 a stack.
void write_ds_counts(WireWriter& w)
{
    w.u32(uint32_t(DS_Lists().count));
    w.u32(uint32_t(DS_Stacks().count));
    w.u32(uint32_t(DS_Maps().count));
    w.u32(uint32_t(DS_Queues().count));
    w.u32(uint32_t(DS_Priorities().count));
    w.u32(uint32_t(DS_Grids().count));
}

namespace {

// Sends id and object index for each instance visited. Unlike instance_at, it doesn't filter out
// destroyed or deactivated instances.
void write_instance_list(WireWriter& w, bool flag)
{
    const int32_t at = w.size();
    w.u32(0);
    if (!flag) return;
    struct Ctx {
        WireWriter* w;
        uint32_t n;
    } ctx{&w, 0};
    runtime::instance_world().visit_active(
        [](QXObjectBase* o, void* c) {
            auto* x = static_cast<Ctx*>(c);
            x->w->u32(uint32_t(runtime::instance_world().instance_id(o)));
            x->w->u32(uint32_t(runtime::instance_world().instance_object_index(o)));
            ++x->n;
            return true;
        },
        &ctx);
    w.patch_u32(at, ctx.n);
}

// The global variables (members of the global object with ids from 100000): slot and value;
// null objects, methods and the collector's containers and proxies are left out.
void write_globals(WireWriter& w, bool flag)
{
    const int32_t at = w.size();
    w.u32(0);
    if (!flag || runtime::g_GlobalObject == nullptr || runtime::g_GlobalObject->members == nullptr) return;
    uint32_t n = 0;
    runtime::g_GlobalObject->members->for_each([&](MemberMap::Entry& entry) {
        const RValue* v = entry.value;
        // Ids below 100000 are passed over; the subtraction further down relies on that to give a
        // slot of 0 or more.
        if (entry.key < 100000 || v == nullptr || RValue_Kind(*v) == KIND_UNSET) return;
        if (RValue_Kind(*v) == KIND_OBJECT && (v->obj == nullptr || v->obj->objectKind == 3 || v->obj->objectKind == 7))
            return;
        // The slot, not the id: variable 100012 goes out as 12, whereas the catalogue lists names
        // under the full id.
        w.s32(entry.key - 100000);
        write_value(w, *v);
        ++n;
    });
    w.patch_u32(at, n);
}

}  // namespace

// Dumps the halted game. The flag bits choose the parts: 1 instance list, 2 graphics state, 4
// textures and surfaces, 8 globals, 16 locals, 32 the full self instance, 64 arguments and call
// stack. A part switched off still leaves a marker, a zero count or 0xFFFFFFFF, so the reader can
// find the next one. The dump also has a side effect: it takes the captured output and the pending
// error.
void write_paused_state(WireWriter& w, int32_t flags)
{
    VMExecFrame* frame = VM_CurrentFrame();
    if (frame != nullptr) {
        w.u64(code_base_handle(frame->code));
        w.u32(uint32_t(frame->currentOffset));
        write_instance_reference(w, reinterpret_cast<QXObjectBase*>(frame->self));
        write_instance_reference(w, reinterpret_cast<QXObjectBase*>(frame->other));
        write_member_list(w, frame->locals, (flags & 16) != 0);
        QXObjectBase* self = reinterpret_cast<QXObjectBase*>(frame->self);
        // The leading 1 or 0 tells whether an instance record follows. It is 0 too when self is a
        // struct or null, since only a real instance may be read as one.
        if ((flags & 32) != 0 && self != nullptr && self->objectKind == kInstanceObjectKind) {
            w.u32(1);
            write_instance(w, frame->self);
        } else {
            w.u32(0);
        }
        if ((flags & 64) != 0) {
            w.u32(uint32_t(frame->argc));
            for (int32_t k = 0; k < frame->argc; ++k) write_value(w, frame->arguments()[k]);
            const int32_t at = w.size();
            w.u32(0);
            uint32_t n = 0;
            // Walks from the running frame outwards. The running frame itself has already been
            // described above, so only its saved calls are listed, while each outer frame adds
            // itself and then its saved calls. The count n covers both sorts, and they share one
            // layout.
            for (VMExecFrame* f = frame; f != nullptr; f = f->outer) {
                if (f != frame) {
                    w.u64(code_base_handle(f->code));
                    w.u32(uint32_t(f->currentOffset));
                    write_instance_reference(w, reinterpret_cast<QXObjectBase*>(f->self));
                    write_instance_reference(w, reinterpret_cast<QXObjectBase*>(f->other));
                    w.u32(uint32_t(f->argc));
                    for (int32_t k = 0; k < f->argc; ++k) write_value(w, f->arguments()[k]);
                    // Locals in stack entries go out whenever the stack does; flag 16 governs just
                    // those of the running frame.
                    write_member_list(w, f->locals, true);
                    ++n;
                }
                // The calls saved inside this frame, innermost first (at most 100), up to the
                // outermost record, which has no code.
                const VMCallRecord* rec = f->callRecord > 0 ? f->record() : nullptr;
                for (int32_t k = 0; rec != nullptr && k < 100; ++k) {
                    // A wrong marker means the position doesn't hold a call record, so the chain
                    // ends there instead of reading on.
                    if (rec->marker != vm::kCallRecordMarker || rec->code == nullptr) break;
                    w.u64(code_base_handle(rec->code));
                    w.u32(uint32_t(rec->pc));
                    write_instance_reference(w, reinterpret_cast<QXObjectBase*>(rec->self));
                    write_instance_reference(w, reinterpret_cast<QXObjectBase*>(rec->other));
                    w.u32(uint32_t(rec->argc));
                    // Arguments and the link to the next record are kept as positions within the
                    // frame, not as pointers, so both are resolved through f->at.
                    const auto* args = reinterpret_cast<const RValue*>(f->at(rec->args));
                    for (int32_t a = 0; a < rec->argc; ++a) write_value(w, args[a]);
                    write_member_list(w, rec->locals, true);
                    ++n;
                    rec = rec->callRecord >= 0 ? reinterpret_cast<const VMCallRecord*>(f->at(rec->callRecord)) : nullptr;
                }
            }
            w.patch_u32(at, n);
        } else {
            // Stands where the argument count would be. Neither arguments nor a stack count follow
            // it.
            w.u32(0xFFFFFFFFu);
        }
    } else {
        // With no code running, this all-ones handle replaces the whole frame part, and the dump
        // goes straight on to the globals.
        w.u64(0xFFFFFFFFFFFFFFFFull);
    }
    write_globals(w, (flags & 8) != 0);
    w.text(take_output().c_str());
    write_ds_counts(w);
    write_instance_list(w, (flags & 1) != 0);
    write_graphics_state(w, (flags & 2) != 0);
    write_textures_and_surfaces(w, (flags & 4) != 0);
    // The error text is taken as it is sent, so the next dump doesn't repeat it.
    w.text(take_pending_error().c_str());
}

void write_graphics_state(WireWriter& w, bool flag)
{
    if (!flag) {
        w.u32(0);
        return;
    }
    // 38 words: the requested render states 1 to 35, the draw colour (alpha byte on top), the
    // draw alpha (0 to 255) and a spare 0.
    w.u32(38);
    for (int32_t state = 1; state <= 35; ++state) w.u32(uint32_t(GPUState_GetRenderState(state)));
    // Only the low 24 bits of the colour are kept, which leaves room for the alpha. Colour
    // 0x0000FF with alpha 128 gives 0x800000FF.
    w.u32((Draw_GetColour() & 0x00FFFFFFu) | (Draw_GetAlphaByte() & 0xFFu) << 24);
    w.u32(Draw_GetAlphaByte() & 0xFFu);
    w.u32(0);
}

// Writes both counts first and then the two lists, which is why the ids are gathered in vectors
// before anything goes out. When switched off, two zeros keep the place of the two counts.
void write_textures_and_surfaces(WireWriter& w, bool flag)
{
    if (!flag) {
        w.u32(0);
        w.u32(0);
        return;
    }
    std::vector<int32_t> textures;
    // Free slots in the texture table are skipped, so the ids sent may have gaps.
    for (int32_t id = 0; id < Texture_GetTableSize(); ++id)
        if (Texture_Exists(id)) textures.push_back(id);
    std::vector<std::pair<int32_t, int32_t>> surfaces;
    Surface_Visit(
        [](const Surface& surface, void* user) {
            static_cast<std::vector<std::pair<int32_t, int32_t>>*>(user)->emplace_back(surface.id, surface.texture_id);
        },
        &surfaces);
    w.u32(uint32_t(textures.size()));
    w.u32(uint32_t(surfaces.size()));
    for (int32_t id : textures) w.s32(id);
    // Each surface is paired with its texture id, so the debugger can match it to the list before
    // it.
    for (const auto& [surface, texture] : surfaces) {
        w.s32(surface);
        w.s32(texture);
    }
}

// The smaller dump for a game that isn't halted. Flag bits 8 and 1 mean the same as in
// write_paused_state, but the data-structure counts come directly after the globals. The captured
// output and pending error are left untouched, so they remain for the next paused dump.
void write_running_state(WireWriter& w, int32_t flags)
{
    write_globals(w, (flags & 8) != 0);
    write_ds_counts(w);
    write_instance_list(w, (flags & 1) != 0);
}

}  // namespace debug
