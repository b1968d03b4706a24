// The variable builtins of the "Misc.." family: variables read, written, tested, listed and
// removed by name, on the global object, on instances (by target) and on structs. The struct
// forms share the instance forms' routines.
//
// A name resolves to a builtin variable first, then to a user variable (setters create the
// name). The target of the instance and struct forms is the struct when the argument holds one,
// otherwise the instance target it names (self, other, all, an object index, an instance id), of
// which the first live instance is used.
#include <cstring>

#include "host/misc_builtins.h"
#include "host/run_helpers.h"
#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/hash_map.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "runtime/variable_access.h"
#include "runtime/variable_registry.h"
#include "world/instance.h"
#include "world/instance_target.h"

namespace host {

namespace {

// The object argument 0 names, or null when it names nothing live.
QXObjectBase* target_object(CInstance* self, CInstance* other, const RValue* a)
{
    if (RValue_Kind(a[0]) == KIND_OBJECT) return a[0].obj;
    InstanceIterator it;
    InstanceIterator_Init(&it, Arg_AsInt32(a, 0), self, other);
    for (QXObjectBase* object = InstanceIterator_Get(&it); object != nullptr; InstanceIterator_Next(&it),
                     object = InstanceIterator_Get(&it)) {
        if (!Object_IsInstance(object) || !static_cast<CInstance*>(object)->IsDestroyedOrDeactivated()) return object;
    }
    return nullptr;
}

// The variable id of a name: a builtin variable's, else a user variable's (created when `add`).
int32_t variable_id(const char* name, bool add)
{
    const int32_t builtin = BuiltinVar_Find(name);
    if (builtin >= 0) return builtin;
    return add ? Variable_FindOrAddId(name) : Variable_FindIdByName(name);
}

bool is_instance_builtin(int32_t id) { return id >= 0 && id < runtime::builtin_var_split(); }
bool is_global_builtin(int32_t id) { return id >= runtime::builtin_var_split() && id < runtime::kUserVariableIdBase; }

// Reads the variable into `out`; false (out left undefined) when there is none or it is unset.
bool read_variable(QXObjectBase* object, int32_t id, RValue* out)
{
    RValue value = RValue_MakeUnset();
    const bool read = Variable_ReadFromObject(object, id, runtime::kNoArrayIndex, &value, false, false);
    if (!read || RValue_Kind(value) == KIND_UNSET) {
        RValue_ReleaseToUndefined(&value);
        *out = RValue_MakeUndefined();
        return false;
    }
    *out = value;
    return true;
}

// The live own members of an object, in member-map order.
template <typename Fn>
void for_each_member(QXObjectBase* object, Fn&& fn)
{
    if (object == nullptr || object->members == nullptr) return;
    object->members->for_each([&fn](const MemberMap::Entry& entry) {
        if (entry.value != nullptr && RValue_Kind(*entry.value) != KIND_UNSET) fn(entry.key);
    });
}

// Writes argument 2 into the variable of argument 1 of the target. `before` receives a copy of
// the value held before the write (undefined when there was none) when not null.
void set_variable(CInstance* self, CInstance* other, RValue* a, RValue* before)
{
    const char* name = Arg_AsString(a, 1);
    if (std::strncmp(name, "@@", 2) == 0) {
        VM_ThrowError("illegal to use internal names (names that start with @@)");
        return;
    }
    QXObjectBase* object = target_object(self, other, a);
    if (object == nullptr) return;
    const int32_t id = variable_id(name, true);
    if (id < 0) return;
    if (before != nullptr) read_variable(object, id, before);
    // The object stays a collector root while the value is stored, as the write may allocate.
    GC_AddRoot(object);
    Variable_WriteToObject(object, id, runtime::kNoArrayIndex, &a[2]);
    GC_RemoveRoot(object);
}

}  // namespace

#define QX_VARIABLE(name)                                                                              \
    void F##name([[maybe_unused]] RValue& r, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
                 [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* a)

QX_VARIABLE(variable_global_exists)
{
    const int32_t id = variable_id(Arg_AsString(a, 0), false);
    RValue value = RValue_MakeUndefined();
    bool exists = false;
    if (id >= 0 && !is_instance_builtin(id) && runtime::g_GlobalObject != nullptr) {
        exists = is_global_builtin(id) ? BuiltinVar_Read(nullptr, id, runtime::kNoArrayIndex, &value) &&
                                             RValue_Kind(value) != KIND_UNSET
                                       : read_variable(runtime::g_GlobalObject, id, &value);
    }
    RValue_ReleaseToUndefined(&value);
    r = RValue_MakeBool(exists);
}

namespace {

// Reads the global variable `name` into `out` (left as it is when there is none); true when read.
bool read_global_variable(const char* name, RValue* out)
{
    const int32_t id = variable_id(name, false);
    if (id < 0 || is_instance_builtin(id) || runtime::g_GlobalObject == nullptr) return false;
    if (is_global_builtin(id)) {
        BuiltinVar_Read(nullptr, id, runtime::kNoArrayIndex, out);
        if (RValue_Kind(*out) == KIND_UNSET) *out = RValue_MakeUndefined();
        return true;
    }
    return read_variable(runtime::g_GlobalObject, id, out);
}

}  // namespace

bool global_variable_text(const char* name, std::string* text)
{
    RValue value = RValue_MakeUndefined();
    const bool found = read_global_variable(name, &value) && RValue_Kind(value) == KIND_STRING;
    if (found) *text = RValue_StringTextOrEmpty(&value);
    RValue_ReleaseToUndefined(&value);
    return found;
}

QX_VARIABLE(variable_global_get) { read_global_variable(Arg_AsString(a, 0), &r); }
QX_VARIABLE(variable_global_set)
{
    const int32_t id = variable_id(Arg_AsString(a, 0), true);
    if (id < 0 || is_instance_builtin(id) || runtime::g_GlobalObject == nullptr) return;
    if (is_global_builtin(id)) {
        BuiltinVar_Write(nullptr, id, runtime::kNoArrayIndex, &a[1]);
        return;
    }
    Variable_WriteToObject(runtime::g_GlobalObject, id, runtime::kNoArrayIndex, &a[1]);
}
QX_VARIABLE(variable_instance_exists)
{
    const char* name = Arg_AsString(a, 1);
    if (RValue_Kind(a[0]) == KIND_OBJECT) {
        r = RValue_MakeBool(Variable_InstanceExists(a[0].obj, name));
        return;
    }
    // Every matching live instance is asked.
    InstanceIterator it;
    InstanceIterator_Init(&it, Arg_AsInt32(a, 0), self, other);
    bool exists = false;
    for (QXObjectBase* object = InstanceIterator_Get(&it); object != nullptr && !exists; InstanceIterator_Next(&it),
                     object = InstanceIterator_Get(&it)) {
        if (Object_IsInstance(object) && static_cast<CInstance*>(object)->IsDestroyedOrDeactivated()) continue;
        exists = Variable_InstanceExists(object, name);
    }
    r = RValue_MakeBool(exists);
}
QX_VARIABLE(variable_instance_get)
{
    QXObjectBase* object = target_object(self, other, a);
    const int32_t id = variable_id(Arg_AsString(a, 1), false);
    if (object == nullptr || id < 0) return;
    read_variable(object, id, &r);
}
QX_VARIABLE(variable_instance_set)
{
    set_variable(self, other, a, nullptr);
}
QX_VARIABLE(variable_struct_set_pre)
{
    set_variable(self, other, a, nullptr);
    RValue_Copy(&r, &a[2]);
}
QX_VARIABLE(variable_struct_set_post)
{
    set_variable(self, other, a, &r);
}
QX_VARIABLE(variable_instance_get_names)
{
    RefDynamicArrayOfRValue* names = Array_New();
    r.kind = KIND_ARRAY;
    r.flags = 0;
    r.arr = names;
    QXObjectBase* object = target_object(self, other, a);
    int32_t count = 0;
    for_each_member(object, [&count](int32_t) { ++count; });
    if (!Array_SetLength(names, count)) return;
    int32_t i = 0;
    for_each_member(object, [&](int32_t id) {
        RValue_InitString(Array_GetElement(names, i++), Variable_GetName(id));
    });
}
QX_VARIABLE(variable_instance_names_count)
{
    QXObjectBase* object = target_object(self, other, a);
    int32_t count = object == nullptr ? -1 : 0;
    for_each_member(object, [&count](int32_t) { ++count; });
    r = RValue_MakeReal(count);
}
// A builtin variable's name is looked for under its builtin id, then under its user id.
QX_VARIABLE(variable_struct_remove)
{
    QXObjectBase* object = target_object(self, other, a);
    if (object == nullptr || object->members == nullptr) return;
    const char* name = Arg_AsString(a, 1);
    const int32_t ids[2] = {BuiltinVar_Find(name), Variable_FindIdByName(name)};
    for (int32_t id : ids) {
        if (id < 0) continue;
        RValue* cell = object->FindMemberCell(id);
        if (cell == nullptr) continue;
        RValue_ReleaseToUndefined(cell);
        object->members->Remove(id);
        object->ReturnMemberCell(cell);
        return;
    }
}

#undef QX_VARIABLE

}  // namespace host
