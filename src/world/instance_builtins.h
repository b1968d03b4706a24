// The instance and game members of the game family of builtins that stand on the world alone:
// finding and counting instances, instance_id_get, activation and deactivation (all, by object,
// by region), room_next and room_previous, the transition stubs, sleep and the scheduler
// resolution; the direct entry points of compiled code for instance_exists and instance_number;
// and Game_RegisterBuiltins, the registration of the whole family in its fixed order.
//
// The game-flow members (world/game_flow_builtins.cpp) create, copy, change and destroy instances,
// change rooms and end or restart the game through the frame loop's game-flow commands
// (world/game_flow.h). Rows whose member is not built (motion, paths, motion planning, game save
// and load) are skipped at registration (later rows move up).
//
// Arguments are read by position (obj and n as int, coordinates as float, flags as bool); obj is
// an instance target (-1 self, -2 other, -3 all, an object index with its descendants, or an
// instance id). Results are reals; noone is -4.
// Thread: main thread only, inside game code. Failure: the game-flow members raise the errors of
// the game-flow commands; a member without a current room does nothing and gives 0, -1 or noone.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

class CInstance;
struct InstanceArray;

// Registers the game family ("Game.." of the builtin families) in its fixed order.
void Game_RegisterBuiltins();

// instance_number of a target other than self and other: live instances of -3, of an id, or of an
// object with its descendants (not changing object this step), plus those changed into exactly
// that object this step and those of exactly that object activated this step. 0 without a room.
int32_t Instance_Count(int32_t target);
// Compiled code's direct forms of instance_exists and instance_number.
bool Instance_ExistsDirect(CInstance* self, CInstance* other, int32_t target);
int32_t Instance_CountDirect(CInstance* self, CInstance* other, int32_t target);
// instance_activate_object's walk.
void Instance_ActivateTarget(CInstance* self, CInstance* other, int32_t target);

// The instances of the running room that are live (neither destroyed nor deactivated), followed,
// while activation changes are pending, by those of the deactivated list that are active again;
// and the deactivated, not destroyed ones (of the instance list while changes are pending, then of
// the deactivated list). Rebuilt on every call, since instances join the room without marking
// either array stale; the arrays are reused (owned here, borrowed by the caller until the next
// call). Empty without a room.
const InstanceArray& Instance_ListActive();
const InstanceArray& Instance_ListDeactivated();

namespace world {
// The microseconds that sleep(milliseconds) asks the clock to wait: the product in 64 bits, so
// that long times never wrap into negative ones (the clock caps every wait at 3 seconds).
int64_t sleep_microseconds(int32_t milliseconds);
}  // namespace world

void Finstance_find(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_exists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_number(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_id_get(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_deactivate_all(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_deactivate_object(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_deactivate_region(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_activate_all(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_activate_object(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_activate_region(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Froom_next(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Froom_previous(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Ftransition_define(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Ftransition_exists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fsleep(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fscheduler_resolution_set(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fscheduler_resolution_get(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// ---- game flow (world/game_flow_builtins.cpp) ----
// instance_copy: a copy of self with a new id, on no layer until the room places it, not created;
// with events, Pre-Create and Create run and it is marked created. Null without a current room or
// for a self that is not an instance.
CInstance* Instance_Copy(CInstance* self, bool performEvents);
// Compiled code's direct forms of instance_destroy, game_restart and room_goto_next.
void Instance_DestroyDirect(CInstance* self, CInstance* other, int32_t argc, RValue** args);
void Game_RestartDirect();
void Room_GotoNextDirect();

void Finstance_create_depth(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_create_layer(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_copy(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_change(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_destroy(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fposition_change(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fposition_destroy(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Froom_goto(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Froom_goto_previous(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Froom_goto_next(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Froom_restart(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fgame_end(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fgame_restart(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fgame_load(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fgame_save(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fgame_save_buffer(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fgame_load_buffer(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
