// The method and weak-reference builtins of the "Math.." family.
#include "builtins/method_builtins.h"

#include "runtime/array.h"
#include "runtime/code_calls.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/instance_world.h"
#include "runtime/object_builtins.h"
#include "runtime/object_values.h"
#include "runtime/script.h"
#include "runtime/script_ref.h"
#include "runtime/weak_ref.h"

namespace builtins {

namespace {

// The instance target that method() treats as "no self" when it names no instance.
constexpr int32_t kUnboundTarget = -16;

// The kind is checked first, so JS_IsCallable sees object values alone.
bool is_callable(const RValue& value) { return RValue_Kind(value) == KIND_OBJECT && JS_IsCallable(&value); }

}  // namespace

void Fmethod(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    // Missing arguments are read as undefined, so nothing past the argument block is touched.
    const RValue target = argc > 0 ? args[0] : RValue_MakeUndefined();
    const RValue function = argc > 1 ? args[1] : RValue_MakeUndefined();

    // Null stands for an unbound method. An undefined target skips both branches below and keeps
    // it.
    QXObjectBase* bound = nullptr;
    if (RValue_Kind(target) == KIND_OBJECT) {
        bound = target.obj;
    } else if (RValue_Kind(target) != KIND_UNDEFINED) {
        const int32_t id = RValue_ToInt32(&target);
        bound = Instance_FirstOfTarget(id, runtime::as_object(self), runtime::as_object(other));
        // The unbound target is still looked up first: if it does resolve to an instance, the
        // method binds to that instance, and just a failed lookup is excused.
        if (bound == nullptr && id != kUnboundTarget) {
            VM_ThrowError("Unable to find instance for id %d", id);
            return;
        }
    }

    Method_ForFunction(&result, &function, bound);
}

void Fmethod_get_index(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1 || !is_callable(args[0])) return;
    result = RValue_MakeReal(Script_IndexFromMethod(&args[0]));
}

void Fmethod_get_self(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1 || !is_callable(args[0])) return;
    const CScriptRef* method = Method_FromValue(&args[0]);
    if (method == nullptr || RValue_Kind(method->boundSelf) != KIND_OBJECT || method->boundSelf.obj == nullptr) return;
    QXObjectBase* bound = method->boundSelf.obj;
    // An instance is reported by its id number, while a struct is handed back as a reference
    // through RValue_Copy.
    if (bound->objectKind == OBJECT_KIND_INSTANCE) {
        result = RValue_MakeReal(runtime::instance_world().instance_id(bound));
    } else {
        RValue_Copy(&result, &method->boundSelf);
    }
}

void Fweak_ref_create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 1) {
        VM_ThrowError("incorrect number of arguments to weak_ref_create");
        return;
    }
    // The null test matters as well as the kind, since the object pointer is passed on as the
    // target.
    if (RValue_Kind(args[0]) != KIND_OBJECT || args[0].obj == nullptr) {
        VM_ThrowError("invalid argument passed to weak_ref_create");
        return;
    }
    result = RValue_MakeObject(WeakRef_Create(args[0].obj));
}

void Fweak_ref_alive(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 1) {
        VM_ThrowError("incorrect number of arguments to weak_ref_alive");
        return;
    }
    // Any other value leaves the result as it came in, which lets a script tell "not a weak
    // reference" from "dead".
    if (const CWeakRef* weakRef = WeakRef_FromValue(&args[0])) result = RValue_MakeBool(weakRef->Target() != nullptr);
}

void Fweak_ref_any_alive(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1 || argc > 3) {
        VM_ThrowError("incorrect number of arguments to weak_ref_any_alive");
        return;
    }
    if (RValue_Kind(args[0]) != KIND_ARRAY) {
        VM_ThrowError("first argument to weak_ref_any_alive is not an array");
        return;
    }
    const RefDynamicArrayOfRValue* array = args[0].arr;
    if (array == nullptr) {
        VM_ThrowError("array passed to weak_ref_any_alive is invalid");
        return;
    }
    // Held in 64 bits so that index + length cannot overflow for any two 32-bit arguments.
    const int64_t total = array->length;
    const int64_t index = argc > 1 ? Arg_AsInt32(args, 1) : 0;
    const int64_t length = argc > 2 ? Arg_AsInt32(args, 2) : total;
    const int64_t start = index > 0 ? index : 0;
    int64_t n = 0;
    // Cuts the range to the array. With 5 elements, index 3 and length 4 run past the end, so n =
    // 5 - 3 = 2. A negative index uses up part of the length: index -1 with length 3 starts at 0
    // with n = 2.
    if (start < total) n = index + length < total ? length + (index < 0 ? index : 0) : total - start;
    if (n < 1) return;
    bool foreign = false;
    bool alive = false;
    // Does not stop at the first live reference, because a later element that is not a weak
    // reference must still void the answer.
    for (int64_t i = start; i < start + n && i < total; ++i) {
        const CWeakRef* weakRef = WeakRef_FromValue(&array->elements[i]);
        if (weakRef == nullptr) {
            foreign = true;
        } else if (weakRef->Target() != nullptr) {
            alive = true;
        }
    }
    if (!foreign) result = RValue_MakeBool(alive);
}

}  // namespace builtins

int32_t Script_IndexFromMethod(const RValue* value)
{
    const CScriptRef* method = Method_FromValue(value);
    if (method == nullptr) return -1;
    if (method->script != nullptr || method->compiledRoutine != nullptr) {
        // Searches from the last position down, so when several scripts match, the highest
        // position is returned.
        for (int32_t p = Script_Count() - 1; p >= 0; --p) {
            const CScript* script = Script_Get(p);
            if (script == nullptr) continue;
            // A script matches either by identity, provided it has code, or by sharing the
            // method's compiled routine. The null tests keep two absent routines from counting as
            // equal.
            const bool sameScript = script->code != nullptr && script == method->script;
            const bool sameRoutine = method->compiledRoutine != nullptr && script->compiledEntry != nullptr &&
                                     script->compiledEntry->routine == compiled_routine(method->compiledRoutine);
            if (sameScript || sameRoutine) return runtime::kScriptIdBase + p;
        }
        // A method that carries a script or compiled routine ends here and is not looked up among
        // the builtins.
        return -1;
    }
    if (method->builtinRoutine != nullptr) {
        for (int32_t i = runtime::builtin_count() - 1; i >= 0; --i) {
            BuiltinRoutine routine = nullptr;
            Builtin_GetEntry(i, nullptr, &routine, nullptr);
            // Returned without the script base, so a builtin position stays distinct from a script
            // id such as base + 5.
            if (routine == method->builtinRoutine) return i;
        }
    }
    return -1;
}
