// Variable access by id on objects, on instance targets and on the instances that ids name.
#include "runtime/variable_access.h"

#include <cstring>
#include <type_traits>

#include "runtime/array.h"
#include "runtime/container_scope.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/instance_world.h"
#include "runtime/property.h"
#include "runtime/script.h"
#include "runtime/script_ref.h"
#include "runtime/variable_registry.h"

namespace {

using runtime::instance_is_live;
using runtime::instance_world;

// The world's walks take a plain function pointer and a context pointer. This function turns the
// context back into the callable it came from. The context is the address of the caller's
// callable, so it is good only for the length of the walk.
template <typename Fn>
bool visit_thunk(QXObjectBase* instance, void* context)
{
    return (*static_cast<Fn*>(context))(instance);
}

// The walks of the world, with a callable that returns false to stop.
template <typename Fn>
void each_active(Fn&& fn)
{
    // Fn deduces to a reference type when a named lambda is passed, as first_instance_of_object
    // does. The reference is removed because the thunk casts to Fn*, and a pointer to a reference
    // does not exist.
    instance_world().visit_active(&visit_thunk<std::remove_reference_t<Fn>>, &fn);
}
template <typename Fn>
void each_of_object(int32_t objectIndex, Fn&& fn)
{
    instance_world().visit_object_instances(objectIndex, &visit_thunk<std::remove_reference_t<Fn>>, &fn);
}
template <typename Fn>
void each_changed(Fn&& fn)
{
    instance_world().visit_changed_object(&visit_thunk<std::remove_reference_t<Fn>>, &fn);
}
template <typename Fn>
void each_newly_deactivated(Fn&& fn)
{
    instance_world().visit_newly_deactivated(&visit_thunk<std::remove_reference_t<Fn>>, &fn);
}

// The sign and size of a target choose its meaning: 0 up to kFirstInstanceId - 1 is an object
// index, kFirstInstanceId and above an instance id, and negative numbers are special targets.
bool is_object_index(int32_t target) { return target >= 0 && target < runtime::kFirstInstanceId; }

// The instance with id `target`, or null when there is none or it is destroyed.
QXObjectBase* undestroyed_instance(int32_t target)
{
    QXObjectBase* instance = instance_world().find_instance(target);
    // Only the destroyed bit is tested here, whereas the walks below ask instance_is_live.
    if (instance == nullptr || (instance_world().instance_state(instance) & runtime::kInstanceDestroyed)) return nullptr;
    return instance;
}

// The first live instance of an object index: its instance list, then the changed-object array,
// then the newly deactivated array (those two only for instances of exactly that object index).
QXObjectBase* first_instance_of_object(int32_t objectIndex)
{
    QXObjectBase* found = nullptr;
    auto take = [&](QXObjectBase* instance) {
        // Returning true goes on with the walk, so an instance that is not live is passed over and
        // the first live one ends it.
        if (!instance_is_live(instance)) return true;
        found = instance;
        return false;
    };
    auto takeExact = [&](QXObjectBase* instance) {
        if (instance_world().instance_object_index(instance) != objectIndex) return true;
        return take(instance);
    };
    each_of_object(objectIndex, take);
    // Each further walk runs only when the earlier ones found nothing, so the order of the three
    // decides which instance stands for the object.
    if (found == nullptr) each_changed(takeExact);
    if (found == nullptr) each_newly_deactivated(takeExact);
    return found;
}

const char* object_name_or(int32_t objectIndex, const char* fallback)
{
    const char* name = instance_world().object_name(objectIndex);
    return name != nullptr ? name : fallback;
}

bool is_instance(const QXObjectBase* object) { return object->objectKind == OBJECT_KIND_INSTANCE; }

// Both bounds apply: the id may equal kBuiltinVarIdLimit but must lie below builtin_var_split().
// On an object that is not an instance the same id is an ordinary variable.
bool is_instance_builtin(const QXObjectBase* object, int32_t id)
{
    return is_instance(object) && id >= 0 && id <= runtime::kBuiltinVarIdLimit && id < runtime::builtin_var_split();
}

// A cell that exists and is not unset.
RValue* set_cell(QXObjectBase* object, int32_t id)
{
    RValue* cell = runtime::own_cell(object, id);
    // An unset cell counts as missing, so a read goes on to the prototype instead of stopping at
    // it.
    return cell != nullptr && RValue_Kind(*cell) != KIND_UNSET ? cell : nullptr;
}

// `out` must hold an initialised value on entry, because a reference it owns is released before it
// is overwritten.
void reset_out(RValue* out)
{
    if (RValue_OwnsRef(*out)) RValue_Release(out);
    *out = RValue_MakeUnset();
}

// The raising reads choose their message by these two flags, so a flag left over from an earlier
// read would report the wrong cause.
void clear_error_state()
{
    runtime::g_VariableIndexError.set = false;
    runtime::g_InstanceNotFound = false;
}

// The object's own set cell, else its prototype's.
RValue* set_cell_or_inherited(QXObjectBase* object, int32_t id)
{
    RValue* cell = set_cell(object, id);
    // The search goes one level up only; the prototype's own prototype is not asked.
    if (cell == nullptr && object->prototype != nullptr) cell = set_cell(object->prototype, id);
    return cell;
}

// Reads an instance's own cell, else its prototype's (the read of target -3).
bool read_own_or_prototype(QXObjectBase* instance, int32_t id, int32_t index, RValue* out, bool wantReference,
                           bool grow)
{
    RValue* cell = set_cell_or_inherited(instance, id);
    if (cell == nullptr) return false;
    // The scope object lives until the function returns, so it spans the whole indexed access.
    runtime::ContainerScope container(instance);
    return RValue_GetIndexed(out, cell, instance, index, wantReference, grow);
}

// Writes an instance's own cell (created when missing), with no builtin setter and no prototype
// accessor.
void write_own(QXObjectBase* instance, int32_t id, int32_t index, RValue* value)
{
    runtime::ContainerScope container(instance);
    RValue* cell = runtime::own_cell_created(instance, id);
    if (cell != nullptr) RValue_SetIndexed(cell, value, instance, index);
}

}  // namespace

// ---- cells of an object ----

namespace runtime {

// Ids inside the slot table are answered directly, everything else by member lookup. With
// slotCount 8, id 7 gives &slots[7] and id 8 goes to FindMemberCell. A slot is returned even while
// it is unset, so a non-null result does not mean the variable has a value; set_cell makes that
// test.
RValue* own_cell(QXObjectBase* object, int32_t id)
{
    if (object->slots != nullptr && id >= 0 && id < object->slotCount) return &object->slots[id];
    return object->FindMemberCell(id);
}

// Differs from own_cell only in the member call. A slot may come back unset, ready to be stored
// into.
RValue* own_cell_created(QXObjectBase* object, int32_t id)
{
    if (object->slots != nullptr && id >= 0 && id < object->slotCount) return &object->slots[id];
    return object->GetMemberCell(id);
}

}  // namespace runtime

// ---- objects ----

bool Variable_ReadFromObject(QXObjectBase* object, int32_t id, int32_t index, RValue* out, bool wantReference,
                             bool grow)
{
    // Done before any lookup, so a variable that is not found leaves `out` unset. If `out` held a
    // reference to `object`, that reference is gone from here on, and the caller must keep the
    // object alive in another way.
    reset_out(out);
    // Builtin ids of an instance never reach the cells, and wantReference and grow play no part in
    // their read.
    if (is_instance_builtin(object, id)) return BuiltinVar_Read(runtime::as_instance(object), id, index, out);

    runtime::ContainerScope container(object);
    RValue* cell = set_cell_or_inherited(object, id);
    if (cell == nullptr) {
        const runtime::ScriptServices& services = runtime::script_services();
        // The hook may be absent and may return null; both mean that there is no third place to
        // look. The object's own cell and its prototype's come first and hide a static of the same
        // id.
        QXObjectBase* statics = services.running_static_struct ? services.running_static_struct() : nullptr;
        if (statics != nullptr) cell = set_cell(statics, id);
    }
    if (cell == nullptr) {
        // A plain read of a missing variable fails here. A read for a reference creates the
        // variable instead, as a new array on the object itself, not on its prototype, so that the
        // caller has something to refer to.
        if (!wantReference) return false;
        cell = runtime::own_cell_created(object, id);
        if (cell == nullptr) return false;
        runtime::store_new_array(cell, object);
    }
    return RValue_GetIndexed(out, cell, object, index, wantReference, grow);
}

bool Variable_WriteToObject(QXObjectBase* object, int32_t id, int32_t index, RValue* value)
{
    if (is_instance_builtin(object, id)) {
        const BuiltinVariable* entry = runtime::builtin_var_entry(id);
        // An id without a table entry and an entry that is not settable are refused with the same
        // script error.
        if (entry != nullptr && entry->settable) return BuiltinVar_Write(runtime::as_instance(object), id, index, value);
        VM_ThrowError("unable to set built in variable %s\n", BuiltinVar_GetName(id));
        return false;
    }

    runtime::ContainerScope container(object);
    RValue* cell = set_cell(object, id);
    // An inherited cell is written through only when it holds a property, and `object` is passed
    // along as the one being written. A plain inherited value stays as it is: with x = 5 on the
    // prototype, writing 7 creates an own x = 7 and the prototype keeps 5.
    if (cell == nullptr && object->prototype != nullptr) {
        RValue* inherited = set_cell(object->prototype, id);
        if (inherited != nullptr && Property_FromValue(inherited) != nullptr) {
            RValue_SetIndexed(inherited, value, object, index);
            return true;
        }
    }
    if (cell == nullptr) cell = runtime::own_cell_created(object, id);
    if (cell != nullptr) RValue_SetIndexed(cell, value, object, index);
    return true;
}

// ---- ids ----

bool Variable_ReadFromId(int32_t target, int32_t id, int32_t index, RValue* out, bool wantReference, bool grow)
{
    clear_error_state();
    bool done = false;
    if (target == runtime::kTargetAll) {
        each_active([&](QXObjectBase* instance) {
            if (!instance_is_live(instance)) return true;
            // Each instance is read into a value of its own, so a failed read on a later instance
            // does not wipe out the result of an earlier one.
            RValue read = RValue_MakeUnset();
            if (read_own_or_prototype(instance, id, index, &read, wantReference, grow)) {
                reset_out(out);
                *out = read;  // the last instance read wins; `read` hands over what it owns
                done = true;
            } else if (RValue_OwnsRef(read)) {
                // A failed read may still have left a reference in `read`, which nobody else would
                // release.
                RValue_Release(&read);
            }
            return true;
        });
    } else if (target == runtime::kTargetGlobal) {
        // Without a global object `done` stays false and the read ends in the general error below.
        done = runtime::g_GlobalObject != nullptr &&
               Variable_ReadFromObject(runtime::g_GlobalObject, id, index, out, wantReference, grow);
    } else if (target == runtime::kTargetNoone) {
        // Reading from this target succeeds with undefined and raises nothing.
        reset_out(out);
        *out = RValue_MakeUndefined();
        return true;
    } else if (target >= runtime::kFirstInstanceId) {
        QXObjectBase* instance = undestroyed_instance(target);
        if (instance != nullptr) {
            done = Variable_ReadFromObject(instance, id, index, out, wantReference, grow);
        } else {
            runtime::g_InstanceNotFound = true;
        }
    } else if (target >= 0) {
        // An object index reads one instance, the first live one, while kTargetAll above visits
        // them all.
        QXObjectBase* instance = first_instance_of_object(target);
        if (instance != nullptr) {
            done = Variable_ReadFromObject(instance, id, index, out, wantReference, grow);
        } else {
            runtime::g_InstanceNotFound = true;
        }
    }
    // Negative targets without a branch above also get here with `done` false and raise below.
    if (done) return true;

    // The index error is tested first. With index 5 and length 3 recorded, target 2, id 42 and
    // index 5, the text is "Variable Index [5] out of range [3] - 2.42(42,5)".
    if (runtime::g_VariableIndexError.set) {
        VM_ThrowError("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", runtime::g_VariableIndexError.index,
                      runtime::g_VariableIndexError.length, target, id, id, index);
    } else if (runtime::g_InstanceNotFound) {
        // The target may also be an instance id here, since both branches set the flag; the
        // message calls it an object index either way.
        VM_ThrowError("Unable to find any instance for object index '%d' name '%s'", target,
                      object_name_or(target, "<undefined>"));
    } else {
        int32_t shown = target;
        // Only the number shown in the message changes: for -1 it is the id of the current self,
        // or -1 when there is none.
        if (target == -1) {
            QXObjectBase* self = instance_world().current_self();
            shown = self != nullptr ? instance_world().instance_id(self) : -1;
        }
        VM_ThrowError("Variable Get %d (%d, %d)", shown, id, index);
    }
    return false;
}

// Writing is quiet where reading raises: a target that names no usable instance still returns
// true. False is returned only for negative targets other than kTargetAll.
bool Variable_WriteToId(int32_t target, int32_t id, int32_t index, RValue* value)
{
    if (target == runtime::kTargetAll) {
        each_active([&](QXObjectBase* instance) {
            if (instance_is_live(instance)) write_own(instance, id, index, value);
            return true;
        });
        return true;
    }
    if (target >= runtime::kFirstInstanceId) {
        if (QXObjectBase* instance = undestroyed_instance(target)) write_own(instance, id, index, value);
        return true;
    }
    if (target >= 0) {
        // Every live instance gets the value, not just the first. The newly deactivated array,
        // which first_instance_of_object falls back to, is not walked for writes.
        each_of_object(target, [&](QXObjectBase* instance) {
            if (instance_is_live(instance)) write_own(instance, id, index, value);
            return true;
        });
        each_changed([&](QXObjectBase* instance) {
            // The changed-object array is not sorted by object, so each entry's index is compared
            // with the target.
            if (instance_world().instance_object_index(instance) == target && instance_is_live(instance)) {
                write_own(instance, id, index, value);
            }
            return true;
        });
        return true;
    }
    return false;
}

bool Variable_ReadFromInstanceTarget(int32_t target, int32_t id, int32_t index, RValue* out, bool wantReference,
                                     bool grow)
{
    // Only this flag is cleared; g_VariableIndexError keeps what it held before the call.
    runtime::g_InstanceNotFound = false;
    QXObjectBase* instance = nullptr;
    if (target == runtime::kTargetAll) {
        // Takes the first live instance and stops, unlike Variable_ReadFromId, where the last one
        // read wins.
        each_active([&](QXObjectBase* candidate) {
            if (!instance_is_live(candidate)) return true;
            instance = candidate;
            return false;
        });
    } else if (target >= runtime::kFirstInstanceId) {
        instance = undestroyed_instance(target);
    } else if (is_object_index(target)) {
        instance = first_instance_of_object(target);
    }
    // Finding no instance is reported through the flag and the result, without a script error.
    // Negative targets other than kTargetAll end here too.
    if (instance == nullptr) {
        runtime::g_InstanceNotFound = true;
        return false;
    }
    return Variable_ReadFromObject(instance, id, index, out, wantReference, grow);
}

CInstance* Code_FindInstanceOfObject(int32_t target)
{
    QXObjectBase* instance = nullptr;
    if (is_object_index(target)) {
        instance = first_instance_of_object(target);
    } else {
        // Every number that is not an object index is looked up as an instance id, negative ones
        // included, and the destroyed bit is not tested.
        instance = instance_world().find_instance(target);
    }
    if (instance == nullptr) {
        VM_ThrowError("Unable to find any instance for object index '%d' name '%s'", target,
                      object_name_or(target, "<undefined>"));
    }
    return runtime::as_instance(instance);
}

// ---- targets ----

bool Variable_ReadFromTarget(const RValue* target, int32_t id, int32_t index, RValue* out, bool wantReference,
                             bool grow)
{
    // A null object value takes the number path together with all other kinds.
    if (RValue_Kind(*target) != KIND_OBJECT || target->obj == nullptr) {
        return Variable_ReadFromId(RValue_ToInt32(target), id, index, out, wantReference, grow);
    }
    QXObjectBase* object = target->obj;
    // Variable_ReadFromObject does not clear the flags itself, so they are cleared here before the
    // message below depends on them. The number path clears them in Variable_ReadFromId.
    clear_error_state();
    if (Variable_ReadFromObject(object, id, index, out, wantReference, grow)) return true;
    if (runtime::g_VariableIndexError.set) {
        // Only instances have an id to show; other objects appear as -1.
        const int32_t shown = is_instance(object) ? instance_world().instance_id(object) : -1;
        VM_ThrowError("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", runtime::g_VariableIndexError.index,
                      runtime::g_VariableIndexError.length, shown, id, id, index);
    } else {
        // Addresses keep their full width in messages.
        VM_ThrowError("Unable to get variable %s from object %016llX\n", Variable_GetName(id),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
    }
    return false;
}

bool Variable_WriteToTarget(const RValue* target, int32_t id, int32_t index, RValue* value)
{
    // How an instance is named matters. Given as an object, it is written through builtin setters
    // and inherited properties; given as a number, through write_own, which uses neither.
    if (RValue_Kind(*target) == KIND_OBJECT && target->obj != nullptr) {
        return Variable_WriteToObject(target->obj, id, index, value);
    }
    return Variable_WriteToId(RValue_ToInt32(target), id, index, value);
}

bool Variable_ReadBuiltinFromTarget(const RValue* target, int32_t id, int32_t index, RValue* out)
{
    switch (RValue_Kind(*target)) {
    case KIND_OBJECT:
        // The last two arguments ask for no reference and no growth, so a missing variable is not
        // created by this read.
        return target->obj != nullptr && Variable_ReadFromObject(target->obj, id, index, out, false, false);
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: {
        const int32_t number = RValue_ToInt32(target);
        if (number == runtime::kTargetGlobal) {
            return runtime::g_GlobalObject != nullptr &&
                   Variable_ReadFromObject(runtime::g_GlobalObject, id, index, out, false, false);
        }
        // A number that names no instance gives false and sets g_InstanceNotFound, where
        // Variable_ReadFromId would raise.
        return Variable_ReadFromInstanceTarget(number, id, index, out, false, false);
    }
    default:
        return false;
    }
}

bool Variable_WriteBuiltinToId(int32_t target, int32_t id, int32_t index, RValue* value)
{
    bool written = false;
    auto write = [&](QXObjectBase* instance) {
        if (!instance_is_live(instance)) return true;
        // The result of the single write is not looked at: `written` records that a live instance
        // was found.
        Variable_WriteToObject(instance, id, index, value);
        written = true;
        return true;
    };
    if (target == runtime::kTargetAll) {
        each_active(write);
        if (!written) VM_ThrowError("Unable to find any instance for object index '%d'", target);
        return written;
    }
    if (target >= runtime::kFirstInstanceId) {
        QXObjectBase* instance = instance_world().find_instance(target);
        if (instance == nullptr) {
            VM_ThrowError("Unable to find any instance for object index '%d'", target);
            return false;
        }
        // A destroyed instance is refused without an error, while an id that finds nothing raises
        // one.
        if (instance_world().instance_state(instance) & runtime::kInstanceDestroyed) return false;
        return Variable_WriteToObject(instance, id, index, value);
    }
    if (target >= 0) {
        each_of_object(target, write);
        each_changed([&](QXObjectBase* instance) {
            // Returning true skips an instance of another object and goes on with the walk.
            if (instance_world().instance_object_index(instance) != target) return true;
            return write(instance);
        });
        if (!written) {
            VM_ThrowError("Unable to find any instance for object index '%d' name '%s'", target,
                          object_name_or(target, "(null)"));
        }
        return written;
    }
    return false;
}

// Unlike Variable_WriteToTarget, this refuses a null object and every kind that is neither an
// object nor a number or bool, instead of converting it.
bool Variable_WriteBuiltinToTarget(const RValue* target, int32_t id, int32_t index, RValue* value)
{
    switch (RValue_Kind(*target)) {
    case KIND_OBJECT:
        return target->obj != nullptr && Variable_WriteToObject(target->obj, id, index, value);
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
        return Variable_WriteBuiltinToId(RValue_ToInt32(target), id, index, value);
    default:
        return false;
    }
}

const char* Variable_TargetClassName(const RValue* target)
{
    QXObjectBase* object = nullptr;
    if (RValue_Kind(*target) == KIND_OBJECT) {
        object = target->obj;
    } else {
        const int32_t number = RValue_ToInt32(target);
        if (number == runtime::kTargetGlobal) {
            object = runtime::g_GlobalObject;
        } else if (is_object_index(number)) {
            object = first_instance_of_object(number);
        } else if (number >= runtime::kFirstInstanceId) {
            // The destroyed bit is not tested, so an instance that is still found keeps its class
            // name here.
            object = instance_world().find_instance(number);
        }
    }
    if (object == nullptr) {
        // Set on a miss but not cleared on success, so the flag says nothing about this call
        // unless the caller cleared it before.
        runtime::g_InstanceNotFound = true;
        return "<unknown_object>";
    }
    switch (object->objectKind) {
    case OBJECT_KIND_INSTANCE:
        return object_name_or(instance_world().instance_object_index(object), "<unknown_object>");
    case OBJECT_KIND_ACCESSOR_PAIR:
        return "accessor";
    case OBJECT_KIND_SCRIPT_REF:
        return "function";
    default:
        break;
    }
    const char* name = object->className;
    // A struct with no class name and one with the placeholder name are both shown as "struct";
    // any other name goes through strip_script_prefix.
    if (name == nullptr || std::strcmp(name, "___struct___") == 0) return "struct";
    return runtime::strip_script_prefix(name);
}
