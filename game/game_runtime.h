// What the game's routines use of the runner, in the shapes the routines need: values held for a
// scope, the game's variables by their table position (var::NAME) on self, on the global object
// and through instance targets, and builtins called by their table position (fn::NAME) with the
// index the runner resolved at load.
//
// Thread: main thread, inside the runner's event dispatch.
// Failure: a builtin that this build of the runner lacks raises the runtime error "builtin %s is
// not available"; everything else raises what the runner's operation raises.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "game_tables.h"
#include "runtime/rvalue.h"
#include "world/instance.h"

class CInstance;
class QXObjectBase;

namespace game {

// A value released when the scope ends.
class Value {
public:
    Value() : v_(RValue_MakeUndefined()) {}
    explicit Value(double real) : v_(RValue_MakeReal(real)) {}
    explicit Value(const char* text);
    // A bool value (kind bool, held as the real 0 or 1), as the game's true and false are.
    static Value boolean(bool b);
    Value(const Value& other);
    Value& operator=(const Value& other);
    ~Value();
    RValue* get() { return &v_; }
    const RValue* get() const { return &v_; }
    RValue& operator*() { return v_; }
    const RValue& operator*() const { return v_; }
    double real() const;

private:
    RValue v_;
};

// The ids the runner resolved for the game's variable and builtin names.
int32_t variable_id(int32_t var);
int32_t builtin_index(int32_t fn);

// A variable of an object (an instance or the global object): read copies the value (unset when
// the variable was never written) or, with an index, the array element (raising "trying to index
// variable that is not an array" or "index out of bounds request %d maximum size is %d"); write
// assigns it, an element write making the variable an array first. Builtin variables (x, room,
// view_wport[0], ...) go through their getters and setters, with an element index for the array
// ones.
constexpr int32_t kWhole = int32_t(0x80000000u);   // no element index
Value read(QXObjectBase* object, int32_t var, int32_t index = kWhole);
void write(QXObjectBase* object, int32_t var, const RValue& value, int32_t index = kWhole);
inline void write(QXObjectBase* object, int32_t var, double real, int32_t index = kWhole)
{
    write(object, var, *Value(real), index);
}
QXObjectBase* global();

// A variable of the instances a target names: an object index (its first live instance to read,
// every instance to write), an instance id, or a value holding either. Builtin variables (x, y)
// go through their getters and setters.
Value read_target(const Value& target, int32_t var, int32_t index = kWhole);
void write_target(const Value& target, int32_t var, const RValue& value, int32_t index = kWhole);
inline void write_target(const Value& target, int32_t var, double real, int32_t index = kWhole)
{
    write_target(target, var, *Value(real), index);
}

// builtin(fn)(self, other, arguments...): the result.
Value call(CInstance* self, CInstance* other, int32_t fn, std::initializer_list<Value> args);
// The same by the runner's builtin index (-1 raises "builtin NAME is not available").
Value call_builtin(CInstance* self, CInstance* other, int32_t index, const char* name, std::initializer_list<Value> args);

// instance_create_depth(x, y, depth, object): the new instance's id, after its Pre-Create and
// Create events have run.
Value create(CInstance* self, CInstance* other, double x, double y, double depth, int32_t object);

// Argument i of a script call (undefined beyond the count).
Value arg(int32_t argc, RValue** args, int32_t i);
// The start of every routine: self becomes the current array owner.
void set_owner(CInstance* self);

// The numeric comparison of game statements with the current epsilon: -1, 0, 1, or -2 (not
// comparable).
int32_t compare(const Value& a, const Value& b);

}  // namespace game
