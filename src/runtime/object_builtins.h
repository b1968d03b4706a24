// The runner-internal builtins of compiled and interpreted code: object construction ("new",
// constructors, struct and array literals), this/other/global, typeof, instanceof, delete, the
// try/catch entries and the test-harness printing and failing, registered under names wrapped in
// "@@" (and a few plain ones) by Code_RegisterInternalFunctions; and the Error objects that the
// object runtime raises.
//
// Every routine is a BuiltinRoutine (result, self, other, argc, args): arguments are borrowed,
// the result is written into `result` (which holds nothing on entry).
// Ownership: objects made here belong to the collector.
// Thread: main thread only.
// Failure: the errors below are script errors raised through VM_ThrowError; a ReferenceError is
// an Error object thrown as the game's own exceptions are ("@@throw@@").
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/builtin_table.h"
#include "runtime/object_base.h"
#include "runtime/rvalue.h"

// Registers, in this order: "@@NewVNLObject@@", "@@NewVNLArray@@", "@@This@@", "@@Global@@",
// "@@try_hook@@", "@@try_unhook@@", "@@throw@@", "@@finish_catch@@", "@@finish_finally@@",
// "$PRINT", "$FAIL", "$ERROR", "ERROR", "testFailed", "@@typeof@@", "@@new@@", "@@delete@@",
// "exception_unhandled_handler", "@@instanceof@@", "@@Null@@", "@@NullObject@@", "@@Other@@",
// "@@GetInstance@@", "@@GlobalScope@@", "@@NewObject@@", "@@NewProperty@@", "@@CopyStatic@@".
void Code_RegisterInternalFunctions();

// What the interpreter needs to build a struct literal without calling "@@NewObject@@": whether a
// builtin's routine is that one; the id a member name gets there (made when new, through the
// cache of name ids); and the struct it makes of `count` members with these ids and values, in
// this order (the values copied, each member open), into `result` (overwritten).
struct StructLiteralShape;
bool Builtin_IsStructLiteral(BuiltinRoutine routine);
int32_t Struct_LiteralMemberId(const RValue& name);
// With a shape (below) made of the same ids, the members take its places at once instead of being
// looked up and added one by one; the struct is the same.
void Struct_NewLiteral(RValue* result, int32_t count, const int32_t* ids, const RValue* values,
                       const StructLiteralShape* shape = nullptr);

// The member map that a struct literal of these ids builds, made once for a literal built often,
// and the entry each member takes in it. Only for distinct ids: a repeated one gets null.
struct StructLiteralShape {
    MemberMap map;                 // the members' keys in their places (values null)
    std::vector<int32_t> entryOf;  // per member: its entry in `map`
};
std::unique_ptr<StructLiteralShape> Struct_MakeLiteralShape(int32_t count, const int32_t* ids);

// `result` (overwritten) becomes a new Error object: an "Object" struct with the standard hooks
// whose prototype is `prototype` (the global "Object" prototype when null), class "Error", with
// "message" (the text of args[0], empty without arguments), "name" and "callstack" members, and
// member 0 a struct whose "constructor" is the Error object.
void JS_MakeError(const char* name, QXObjectBase* prototype, RValue* result, int32_t argc, RValue* args);
// Makes a "ReferenceError" Error object with `text` as its message and throws it. Returns only
// while errors are suppressed.
void JS_ThrowReferenceError(const char* text);

// The first instance that an instance target names, or null: -1 self, -2 other, -3 the first
// live active instance, -4 none, -5 the global object, 100000 and above the instance with that id
// unless it is destroyed, another number the first live instance of that object index (its
// instance list, then the changed-object and newly deactivated arrays).
QXObjectBase* Instance_FirstOfTarget(int32_t target, QXObjectBase* self, QXObjectBase* other);

namespace runtime {
// Empties the cache of member-name ids that "@@NewObject@@" keeps (its entries are also dropped
// whenever the variable registry gives names other ids).
void forget_member_ids();
}  // namespace runtime
