// The builtins that only mean something on other platforms (console accounts and achievements,
// live tiles, push notifications, matchmaking and the like). Their names are registered here too,
// so that game code written for several platforms loads and runs; each is bound to a stub that
// answers a fixed value: -1, 0, the empty string, or 0 with a console line saying that the
// Windows 8 or UWP functionality is not supported.
//
// The Quillon family registers its stub groups at their places among its real members; the push
// names come with the "Shaders.." step, the win8 and uwp names right after the Quillon family.
// Thread: main thread (registration); the stubs touch nothing.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

void Builtin_StubMinusOne(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Builtin_StubZero(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Builtin_StubEmptyString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Builtin_StubWin8(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Builtin_StubUWP(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

namespace host {

// The Quillon family's stub groups, in the family's order: the achievement names, the clickable
// names, achievement_login_status, the winphone tile names, the two extension stubs and the
// console platforms' names.
void register_achievement_stubs();
void register_clickable_stubs();
void register_login_status_stub();
void register_winphone_stubs();
void register_extension_stubs();
void register_console_stubs();
// The six push names. (Nothing is printed: the start-up progress words stay on one line.)
void InitPushFunctions();
// The 33 win8 and 21 uwp names.
void InitWin8Functions();

}  // namespace host
