// The game-flow members of the game family: instance creation, copy, change and destruction,
// the position forms of change and destroy, room changes, game end and restart. They read their
// arguments and run the world's game-flow commands (world/game_flow.h).
#include <vector>

#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "world/event_dispatch.h"
#include "world/game_flow.h"
#include "world/instance.h"
#include "world/instance_builtins.h"
#include "world/instance_target.h"
#include "world/room.h"
#include "world/room_lifecycle.h"
#include "world/room_save.h"
#include "world/room_table.h"

namespace {

// The "no instance" value that instance_create_layer returns on failure; instance_create_depth and
// instance_copy return -1 instead.
constexpr double kNoone = -4.0;

// A double holds every 32-bit id exactly, so the id survives the conversion to a script number.
void put_id(RValue& result, const CInstance* instance, double none)
{
    result = RValue_MakeReal(instance != nullptr ? double(instance->id) : none);
}

// The live instances of the room's instance list whose shape contains the point (precise test),
// gathered before anything acts on them: the events that run may change the list.
std::vector<CInstance*> at_position(float x, float y)
{
    std::vector<CInstance*> found;
    if (CurrentRoom == nullptr) return found;
    // Walks only the active list of the current room. The flag test is still needed, because a
    // destroyed instance stays linked until the room purges it.
    for (CInstance* i = CurrentRoom->active.head; i != nullptr; i = i->roomNext)
        if (!i->IsDestroyedOrDeactivated() && i->Collision_Point(x, y, true)) found.push_back(i);
    return found;
}

// instance_destroy without the events of destruction: only Clean Up, then the destroyed mark.
void destroy_quietly(CInstance* instance)
{
    PerformEvent_Safe(instance, instance, EVENT_CLEANUP, 0);
    instance->instanceFlags |= INSTANCE_DESTROYED;
    ++world::destroy_bookkeeping().destroyedCount;
}

// Shared by both forms of instance_destroy. The target is resolved by the iterator with self and
// other at hand, so one call can cover a single instance or many.
void destroy_target(CInstance* self, CInstance* other, int32_t target, bool performEvents)
{
    InstanceIterator it;
    InstanceIterator_Init(&it, target, self, other);
    while (QXObjectBase* object = InstanceIterator_Get(&it)) {
        InstanceIterator_Next(&it);  // step past it first: destruction may change its lists
        if (!Object_IsInstance(object)) {
            if (performEvents) Instance_Destroy(object);  // refused with "not an instance"
            continue;
        }
        auto* instance = static_cast<CInstance*>(object);
        // Events of an instance handled earlier in this loop may have destroyed or deactivated
        // this one, so its state is tested again just before it is acted on.
        if (instance->IsDestroyedOrDeactivated()) continue;
        if (performEvents) Instance_Destroy(instance);
        else destroy_quietly(instance);
    }
}

}  // namespace

// ---- creation ----

void Finstance_create_depth(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The failure value is stored first, so result is already valid if converting an argument or
    // creating the instance raises a script exception.
    result = RValue_MakeReal(-1.0);
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    const int32_t depth = Arg_AsInt32(args, 2);
    // The object is the fourth argument, after x, y and depth. The null says that no sequence owns
    // the instance.
    put_id(result, Instance_CreateDepth(Arg_AsInt32(args, 3), x, y, depth, nullptr), -1.0);
}

void Finstance_create_layer(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(kNoone);
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    const int32_t object = Arg_AsInt32(args, 3);
    // The type of the third argument picks the lookup: the string "Enemies" is searched as a layer
    // name, the number 3 as a layer id. The failures differ too: a missing name raises an error, a
    // missing id only prints a line, and both leave -4 when execution goes on.
    CInstance* made = RValue_Kind(args[2]) == KIND_STRING
                          ? Instance_CreateLayerByName(object, x, y, Arg_AsString(args, 2), nullptr)
                          : Instance_CreateLayer(object, x, y, Arg_AsInt32(args, 2), nullptr);
    put_id(result, made, kNoone);
}

// Builds a second instance of self's object in the current room, with its own id and self's state.
// Returns null without a room or when self is not an instance.
CInstance* Instance_Copy(CInstance* self, bool performEvents)
{
    if (CurrentRoom == nullptr || !Object_IsInstance(self)) return nullptr;
    // Incremented before use, so with LastInstanceId at 100005 the copy becomes 100006 and the
    // counter then names the newest instance.
    const int32_t id = ++LastInstanceId;
    auto* copy = new CInstance(self->x, self->y, id, self->object_index, true);
    copy->CopyFrom(*self, true);
    // Set again after CopyFrom, so that the copy keeps its own id whatever was taken over from
    // self.
    copy->id = id;
    // The copy is on no layer, in no index and on no deactivated list yet, and not created.
    copy->instanceFlags &= ~(INSTANCE_ON_LAYER | INSTANCE_IN_TREE | INSTANCE_IN_DEACTIVATED_LIST | INSTANCE_CREATED);
    // Added to the room before the events, so code in Pre-Create and Create can already find the
    // copy there.
    Room_AddInstance(CurrentRoom, copy);
    if (performEvents) {
        PerformEvent_Safe(copy, copy, EVENT_PRECREATE, 0);
        PerformEvent_Safe(copy, copy, EVENT_CREATE, 0);
        copy->instanceFlags |= INSTANCE_CREATED;
    }
    return copy;
}

void Finstance_copy(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    put_id(result, Instance_Copy(self, Arg_AsBool(args, 0)), -1.0);
}

// ---- change and destruction ----

void Finstance_change(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // Object and instance checks are left to Instance_Change, which raises the errors; no result
    // is written.
    Instance_Change(self, Arg_AsInt32(args, 0), Arg_AsBool(args, 1));
}

void Finstance_destroy(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    // Without arguments the target is -1, the calling instance, and the events run. A call with
    // only a target also runs them; only an explicit false as second argument leaves Destroy out.
    const int32_t target = argc >= 1 ? Arg_AsInt32(args, 0) : -1;
    const bool performEvents = argc >= 2 ? Arg_AsBool(args, 1) : true;
    destroy_target(self, other, target, performEvents);
}

// The same defaults and path as Finstance_destroy, but the arguments arrive as an array of
// pointers, so each is converted through its own RValue. The two argument layouts must not be
// mixed up.
void Instance_DestroyDirect(CInstance* self, CInstance* other, int32_t argc, RValue** args)
{
    const int32_t target = argc >= 1 ? RValue_ToInt32(args[0]) : -1;
    const bool performEvents = argc >= 2 ? RValue_ToBool(args[1]) : true;
    destroy_target(self, other, target, performEvents);
}

void Fposition_change(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    const int32_t object = Arg_AsInt32(args, 2);
    const bool performEvents = Arg_AsBool(args, 3);
    // The list is complete before the first change, so an instance that a Create event places at
    // the same point is not changed in turn.
    for (CInstance* i : at_position(x, y)) Instance_Change(i, object, performEvents);
}

void Fposition_destroy(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // If the events of one instance destroy another in the list through Instance_Destroy, its turn
    // here ends at the being-destroyed test and its events do not run twice.
    for (CInstance* i : at_position(Arg_AsFloat(args, 0), Arg_AsFloat(args, 1))) Instance_Destroy(i);
}

// ---- rooms and the game ----

void Froom_goto(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { Room_Goto(Arg_AsInt32(args, 0)); }
void Froom_goto_previous(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Room_GotoPrevious(); }
void Froom_goto_next(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Room_GotoNext(); }
void Froom_restart(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Room_Restart(); }
void Fgame_restart(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Game_Restart(); }
// This and the next function serve callers that have no result or argument array to pass; the
// effect is that of the builtin.
void Game_RestartDirect() { Game_Restart(); }
void Room_GotoNextDirect() { Room_GotoNext(); }

// ---- saved games (the host does the work) ----

void Fgame_save(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Without a save_file service the call does nothing, and the argument is not even converted.
    if (auto save = world::saved_game_services().save_file) save(Arg_AsString(args, 0));
}
void Fgame_load(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (auto load = world::saved_game_services().load_file) load(Arg_AsString(args, 0));
}
void Fgame_save_buffer(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    auto save = world::saved_game_services().save_buffer;
    // The null test comes first, so a missing service gives 0 without being called; otherwise the
    // result is 1 or 0 after what the service reports.
    result = RValue_MakeReal(save != nullptr && save(Arg_AsInt32(args, 0)) ? 1.0 : 0.0);
}
void Fgame_load_buffer(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    auto load = world::saved_game_services().load_buffer;
    result = RValue_MakeReal(load != nullptr && load(Arg_AsInt32(args, 0)) ? 1.0 : 0.0);
}

void Fgame_end(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Stored before the test below, so game_end(3) called from a game-end script still changes the
    // exit code, although it prints nothing and does not start the list again.
    if (argc >= 1) runtime::set_exit_code(Arg_AsInt32(args, 0));
    if (world::game_end_running()) return;
    // Printed before the game-end list runs, so the line appears even if one of its scripts raises
    // an exception. With an exit code of 2 it reads ###game_end###2.
    OutputConsole_Printf("###game_end###%d\n", runtime::exit_code());
    Game_End();
}
