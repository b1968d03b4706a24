// "Property" objects and accessor pairs, and the calls of their getters and setters.
#include "runtime/property.h"

#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/variable_registry.h"

namespace {

constexpr int32_t kTargetMember = 0;
constexpr int32_t kGetterMember = 1;
constexpr int32_t kSetterMember = 2;

void set_pointer_member(QXObjectBase* object, int32_t id, void* pointer)
{
    RValue* cell = object->GetMemberCell(id);
    if (cell == nullptr) return;
    if (RValue_OwnsRef(*cell)) RValue_Release(cell);
    *cell = RValue_MakePtr(pointer);
}

void* pointer_member(QXObjectBase* object, int32_t id)
{
    const RValue* cell = object->FindMemberCell(id);
    if (cell == nullptr || RValue_Kind(*cell) != KIND_PTR) return nullptr;
    return cell->ptr;
}

// The self of a getter or setter call: the property's target, else the object it was reached
// through; null (after the error) when there is neither.
QXObjectBase* property_self(QXObjectBase* property, QXObjectBase* self)
{
    auto* target = static_cast<QXObjectBase*>(pointer_member(property, kTargetMember));
    if (target != nullptr) return target;
    if (self == nullptr) VM_ThrowError("Dynamically bound property called with NULL self");
    return self;
}

// The getter or setter stored in `member`, and in *self the self it runs on (see property_self).
// Null, after the error, when the routine is missing (`missing` is the message) or there is no
// self.
ScriptRoutine bound_routine(QXObjectBase* property, int32_t member, const char* missing, QXObjectBase** self)
{
    auto routine = reinterpret_cast<ScriptRoutine>(pointer_member(property, member));
    if (routine == nullptr) {
        VM_ThrowErrorText(missing);
        return nullptr;
    }
    *self = property_self(property, *self);
    return *self != nullptr ? routine : nullptr;
}

// Releases the result a setter left in a scratch value, also when the setter raises.
struct ReleaseOnExit {
    RValue* value;
    ~ReleaseOnExit()
    {
        if (RValue_OwnsRef(*value)) RValue_Release(value);
    }
};

// The object model reads "Property" members through this seam.
void read_whole_property(QXObjectBase* self, QXObjectBase* property, RValue* result)
{
    *result = RValue_MakeUndefined();
    Property_Get(property, self, runtime::kNoArrayIndex, result);
}

bool holds_collectable(const RValue& value)
{
    const uint32_t kind = RValue_Kind(value);
    return (kind == KIND_ARRAY || kind == KIND_OBJECT || kind == KIND_ACCESSOR) && value.obj != nullptr;
}

void set_accessor_member(QXObjectBase* pair, int32_t id, CScriptRef* method)
{
    RValue* cell = pair->GetMemberCell(id);
    if (cell == nullptr) return;
    if (RValue_OwnsRef(*cell)) RValue_Release(cell);
    if (method == nullptr) {
        *cell = RValue_MakeUnset();
        return;
    }
    cell->kind = KIND_ACCESSOR;
    cell->flags = 0;
    cell->obj = method;
    GC_WriteBarrier(pair, method);
}

// The method value of an accessor pair's member, or null when the member is unset or holds none.
CScriptRef* accessor_method(QXObjectBase* pair, int32_t id)
{
    const RValue* cell = pair->FindMemberCell(id);
    if (cell == nullptr) return nullptr;
    const uint32_t kind = RValue_Kind(*cell);
    if ((kind != KIND_ACCESSOR && kind != KIND_OBJECT) || cell->obj == nullptr) return nullptr;
    if (cell->obj->objectKind != OBJECT_KIND_SCRIPT_REF) return nullptr;
    return static_cast<CScriptRef*>(cell->obj);
}

QXObjectBase* object_of_kind(const RValue* value, int32_t objectKind)
{
    if (RValue_Kind(*value) != KIND_OBJECT || value->obj == nullptr) return nullptr;
    return value->obj->objectKind == objectKind ? value->obj : nullptr;
}

}  // namespace

// ---- "Property" objects ----

QXObjectBase* Property_Create(QXObjectBase* target, ScriptRoutine getter, ScriptRoutine setter)
{
    runtime::set_property_reader(read_whole_property);
    QXObjectBase* property = Struct_Alloc(3, KIND_UNSET, OBJECT_KIND_PROPERTY, false);
    property->prototype = nullptr;
    property->flags |= OBJECT_FLAG_EXTENSIBLE;
    property->className = "Property";
    runtime::apply_standard_hooks(property);
    set_pointer_member(property, kTargetMember, target);
    set_pointer_member(property, kGetterMember, reinterpret_cast<void*>(getter));
    set_pointer_member(property, kSetterMember, reinterpret_cast<void*>(setter));
    return property;
}

bool runtime::g_propertyObjectsMade = false;

QXObjectBase* Property_FromValue(const RValue* value)
{
    return runtime::g_propertyObjectsMade ? object_of_kind(value, OBJECT_KIND_PROPERTY) : nullptr;
}

void Property_Get(QXObjectBase* property, QXObjectBase* self, int32_t index, RValue* result)
{
    ScriptRoutine getter = bound_routine(property, kGetterMember, "Unable to get property", &self);
    if (getter == nullptr) return;
    RValue indexArg = RValue_MakeInt64(int64_t(index));
    RValue* args[1] = {&indexArg};
    getter(runtime::as_instance(self), runtime::as_instance(self), result, 1, args);
    if (holds_collectable(*result)) GC_WriteBarrier(GC_TopContainer(), result->obj);
}

void Property_Set(QXObjectBase* property, QXObjectBase* self, int32_t index, RValue* value)
{
    ScriptRoutine setter = bound_routine(property, kSetterMember, "Unable to set property", &self);
    if (setter == nullptr) return;
    RValue indexArg = RValue_MakeInt64(int64_t(index));
    RValue* args[2] = {value, &indexArg};
    RValue scratch = RValue_MakeUndefined();
    const ReleaseOnExit guard{&scratch};
    setter(runtime::as_instance(self), runtime::as_instance(self), &scratch, 1, args);
}

// ---- accessor pairs ----

QXObjectBase* AccessorPair_Create(CScriptRef* getter, CScriptRef* setter)
{
    QXObjectBase* pair = Struct_Alloc(2, KIND_UNSET, OBJECT_KIND_ACCESSOR_PAIR, false);
    set_accessor_member(pair, 0, getter);
    set_accessor_member(pair, 1, setter);
    return pair;
}

QXObjectBase* AccessorPair_FromValue(const RValue* value) { return object_of_kind(value, OBJECT_KIND_ACCESSOR_PAIR); }

void Accessor_Get(QXObjectBase* object, RValue* result, const RValue* accessor)
{
    QXObjectBase* pair = AccessorPair_FromValue(accessor);
    CScriptRef* getter = pair != nullptr ? accessor_method(pair, 0) : nullptr;
    if (getter == nullptr) {
        *result = RValue_MakeUndefined();
        return;
    }
    runtime::call_method_value(object, object, result, getter, 0, nullptr, true);
}

void Accessor_Set(QXObjectBase* object, RValue* value, const RValue* accessor)
{
    QXObjectBase* pair = AccessorPair_FromValue(accessor);
    CScriptRef* setter = pair != nullptr ? accessor_method(pair, 1) : nullptr;
    if (setter == nullptr) return;
    RValue scratch = RValue_MakeUndefined();
    const ReleaseOnExit guard{&scratch};
    runtime::call_method_value(object, object, &scratch, setter, 1, value, true);
}
