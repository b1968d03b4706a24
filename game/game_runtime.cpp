// What the game's routines use of the runner.
#include "game_runtime.h"

#include <vector>

#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/compare.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/object_base.h"
#include "runtime/operators.h"
#include "runtime/ref_string.h"
#include "runtime/variable_access.h"
#include "runtime/variable_registry.h"
#include "world/instance.h"

namespace game {

// v_ is already a valid undefined value when the runner's string initialiser receives it, and the
// destructor releases whatever v_ holds at the end.
Value::Value(const char* text) : v_(RValue_MakeUndefined()) { RValue_InitString(&v_, text); }
Value::Value(const Value& other) : v_(RValue_MakeUndefined()) { RValue_CopyConstruct(&v_, &other.v_); }
Value& Value::operator=(const Value& other)
{
    RValue_Assign(&v_, &other.v_);
    return *this;
}
Value::~Value() { RValue_Release(&v_); }
Value Value::boolean(bool b)
{
    Value v;
    v.v_ = RValue_MakeBool(b);
    return v;
}
double Value::real() const { return RValue_ToReal(&v_); }

QXObjectBase* global() { return runtime::g_GlobalObject; }

Value read(QXObjectBase* object, int32_t var, int32_t index)
{
    Value out;
    // The table position chooses the path below, while the lookups take the id the runner
    // resolved; the two numbers are not interchangeable.
    const int32_t id = variable_id(var);
    // Position 217 is the last game name and 218 the first builtin. The cast hands the getter null
    // when the object is not a CInstance.
    if (var >= kGameVariableCount) {
        // A builtin variable: its getter, for the instance.
        BuiltinVar_Read(dynamic_cast<CInstance*>(object), id, index, out.get());
        return out;
    }
    // This path calls through object, so it must not be null here.
    RValue_Assign(out.get(), object->GetMemberForRead(id));
    // The marker for no index is the lowest int32_t and not -1, so a computed index of -1 still
    // reaches the bounds check and raises there.
    if (index == kWhole) return out;
    // Element `index`: the value must be an array that reaches it.
    if (RValue_Kind(*out) != KIND_ARRAY || out.get()->arr == nullptr) {
        VM_ThrowError("trying to index variable that is not an array");
        return Value();
    }
    const int32_t length = Array_GetLength(out.get()->arr);
    // With a length of 3, indices 0 to 2 pass, while 3 and -1 raise.
    if (index < 0 || index >= length) {
        VM_ThrowError("index out of bounds request %d maximum size is %d", index, length);
        return Value();
    }
    // The element gets a value of its own because out must keep holding the array while the
    // element is copied from it.
    Value element;
    RValue_Assign(element.get(), Array_GetElement(out.get()->arr, index));
    return element;
}

void write(QXObjectBase* object, int32_t var, const RValue& value, int32_t index)
{
    const int32_t id = variable_id(var);
    if (var >= kGameVariableCount) {
        // The setter takes a mutable value and the caller's is const, so it works on a copy that
        // is released here afterwards.
        RValue copy = RValue_MakeUndefined();
        RValue_CopyConstruct(&copy, &value);
        BuiltinVar_Write(dynamic_cast<CInstance*>(object), id, index, &copy);
        RValue_Release(&copy);
        return;
    }
    // Through the runtime's store, which runs the collector's write barrier for the object: a
    // new value stored in an older object (the global object above all) must be seen by the
    // collections that do not mark the older object again.
    RValue copy = RValue_MakeUndefined();
    RValue_CopyConstruct(&copy, &value);
    Variable_WriteToObject(object, id, index, &copy);
    RValue_Release(&copy);
}

Value read_target(const Value& target, int32_t var, int32_t index)
{
    Value out;
    const int32_t id = variable_id(var);
    if (var >= kGameVariableCount) Variable_ReadBuiltinFromTarget(target.get(), id, index, out.get());
    else Variable_ReadFromTarget(target.get(), id, index, out.get(), false, false);
    return out;
}

void write_target(const Value& target, int32_t var, const RValue& value, int32_t index)
{
    const int32_t id = variable_id(var);
    RValue copy = RValue_MakeUndefined();
    RValue_CopyConstruct(&copy, &value);
    if (var >= kGameVariableCount) Variable_WriteBuiltinToTarget(target.get(), id, index, &copy);
    else Variable_WriteToTarget(target.get(), id, index, &copy);
    RValue_Release(&copy);
}

Value call(CInstance* self, CInstance* other, int32_t fn, std::initializer_list<Value> args)
{
    // fn selects both the resolved index and the name for the error message. It is not
    // range-checked, so it must be 0 to 59.
    return call_builtin(self, other, builtin_index(fn), kBuiltinNames[fn], args);
}

Value call_builtin(CInstance* self, CInstance* other, int32_t index, const char* name, std::initializer_list<Value> args)
{
    Value result;
    if (index < 0) {
        VM_ThrowError("builtin %s is not available", name);
        return result;
    }
    // The builtin reads the values in place (copied without references): the arguments stay the
    // caller's.
    std::vector<RValue*> pointers;
    pointers.reserve(args.size());
    // The list's elements are const but the runner's argument array is not, hence the cast. The
    // pointers hold for this call only, since they point into the caller's list.
    for (const Value& a : args) pointers.push_back(const_cast<RValue*>(a.get()));
    Builtin_CallByIndex(self, other, *result, int32_t(pointers.size()), index, pointers.data());
    return result;
}

Value create(CInstance* self, CInstance* other, double x, double y, double depth, int32_t object)
{
    return call(self, other, fn::instance_create_depth, {Value(x), Value(y), Value(depth), Value(double(object))});
}

Value arg(int32_t argc, RValue** args, int32_t i)
{
    Value v;
    // A missing or null argument leaves v undefined. There is no lower bound test, so i must be
    // zero or more.
    if (i < argc && args != nullptr && args[i] != nullptr) RValue_Assign(v.get(), args[i]);
    return v;
}

void set_owner(CInstance* self) { g_CurrentOwner = int64_t(reinterpret_cast<intptr_t>(self)); }

// Test for exactly -1 when asking for less-than: a plain "below zero" would also accept -2, the
// result for values that cannot be compared.
int32_t compare(const Value& a, const Value& b) { return RValue_Compare(a.get(), b.get(), MathEpsilon, true); }

}  // namespace game
