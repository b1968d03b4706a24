// Shared prototypes: the "[[Object]]" struct of plain "Object" structs (also the global "Object"
// prototype), the global "Function" and "ReferenceError" prototypes, and the prototypes that
// engine objects share (QXObjectBase_InitPrototype), each with a native "toString".
#include <string>

#include "runtime/gc.h"
#include "runtime/object_base.h"
#include "runtime/object_builtins.h"
#include "runtime/property.h"
#include "runtime/ref_string.h"
#include "runtime/script_ref.h"
#include "runtime/variable_registry.h"

namespace {

// Member flags of the "toString" members: configurable and writable, not enumerable.
constexpr uint32_t kToStringFlags = RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE;

// Native routines receive their self as a CInstance pointer; for these it is the struct itself.
QXObjectBase* self_object(CInstance* self) { return reinterpret_cast<QXObjectBase*>(self); }

void own_members_to_string(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    if (self != nullptr) Struct_OwnMembersToString(self_object(self), &result);
}

void chain_to_string(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    if (self != nullptr) Struct_ChainToString(self_object(self), &result);
}

// A new shared prototype: no prototype of its own, extensible, the own-property hook only, and
// member "toString" running `routine`.
QXObjectBase* new_prototype(const char* className, BuiltinRoutine routine)
{
    QXObjectBase* prototype = Struct_Alloc(runtime::default_struct_slot_count(), KIND_UNSET, OBJECT_KIND_STRUCT, false);
    prototype->prototype = nullptr;
    prototype->flags |= OBJECT_FLAG_EXTENSIBLE;
    prototype->className = className;
    prototype->getOwnProperty = runtime::standard_property_hooks.getOwnProperty;
    Struct_AddObject(prototype, "toString", Function_CreateNative(routine, 0, false), kToStringFlags);
    return prototype;
}

// The member cell of an accessor row: by builtin-variable index when the name is a builtin
// variable, else by variable id (made when new).
RValue* accessor_cell(QXObjectBase* prototype, const char* name)
{
    const int32_t builtin = BuiltinVar_Find(name);
    return prototype->GetMemberCell(builtin >= 0 ? builtin : Variable_FindOrAddId(name));
}

// The text of an own string member of `object`, or "".
std::string member_text(QXObjectBase* object, const char* name)
{
    const RValue* cell = object->FindMemberByName(name);
    return cell != nullptr && RValue_Kind(*cell) == KIND_STRING ? RValue_StringTextOrEmpty(cell) : std::string();
}

// The "toString" of Error objects: their "name", ": " and their "message" (either alone when the
// other is empty).
void error_to_string(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    if (self == nullptr) return;
    const std::string name = member_text(self_object(self), "name");
    const std::string message = member_text(self_object(self), "message");
    std::string text = name;
    if (!name.empty() && !message.empty()) text += ": ";
    text += message;
    RValue_AssignString(&result, text.c_str());
}

// The shared "[[Object]]" struct of plain "Object" structs, made on first use and kept alive.
QXObjectBase* shared_object_prototype()
{
    if (runtime::g_ObjectPrototype == nullptr) {
        runtime::g_ObjectPrototype = new_prototype("[[Object]]", &own_members_to_string);
        GC_AddRoot(runtime::g_ObjectPrototype);
    }
    return runtime::g_ObjectPrototype;
}

}  // namespace

namespace runtime {

void make_global_prototypes()
{
    static bool building = false;
    if (building || g_ObjectContainer == nullptr) return;
    if (g_GlobalObjectPrototype != nullptr && g_FunctionPrototype != nullptr && g_ReferenceErrorPrototype != nullptr) {
        return;
    }
    building = true;
    struct Done {
        ~Done() { building = false; }
    } done;
    if (g_FunctionPrototype == nullptr) g_FunctionPrototype = Struct_NewFunctionPrototype();
    if (g_GlobalObjectPrototype == nullptr) g_GlobalObjectPrototype = shared_object_prototype();
    if (g_ReferenceErrorPrototype == nullptr) {
        QXObjectBase* prototype = new_prototype("[[ReferenceError]]", &error_to_string);
        prototype->prototype = g_GlobalObjectPrototype;
        GC_WriteBarrier(prototype, g_GlobalObjectPrototype);
        GC_AddRoot(prototype);
        g_ReferenceErrorPrototype = prototype;
    }
}

}  // namespace runtime

void Struct_InitAsObject(RValue* value)
{
    QXObjectBase* object = value->obj;
    if (object == nullptr) return;
    object->flags |= OBJECT_FLAG_EXTENSIBLE;
    object->className = "Object";
    runtime::apply_standard_hooks(object);
    object->prototype = shared_object_prototype();
    GC_WriteBarrier(object, object->prototype);
}

void QXObjectBase_InitPrototype(QXObjectBase* object, QXObjectBase** sharedPrototype, const char* className,
                                const char* prototypeClassName, const ObjectAccessor* accessors, int32_t count)
{
    object->flags |= OBJECT_FLAG_EXTENSIBLE;
    object->className = className;
    runtime::apply_standard_hooks(object);
    if (*sharedPrototype == nullptr) {
        QXObjectBase* prototype = new_prototype(prototypeClassName, &chain_to_string);
        for (int32_t i = 0; i < count; ++i) {
            RValue* cell = accessor_cell(prototype, accessors[i].name);
            if (cell == nullptr) continue;
            RValue_Release(cell);
            *cell = RValue_MakeObject(Property_Create(nullptr, accessors[i].getter, accessors[i].setter));
            GC_WriteBarrier(prototype, cell->obj);
        }
        if (runtime::g_ObjectContainer != nullptr) {
            runtime::g_ObjectContainer->Insert(prototype);
            GC_WriteBarrier(runtime::g_ObjectContainer, prototype);
        }
        *sharedPrototype = prototype;
    }
    object->prototype = *sharedPrototype;
    GC_WriteBarrier(object, object->prototype);
}
