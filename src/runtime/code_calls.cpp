// Calling values, reading variables by instance kind and finding instances for compiled code.
#include "runtime/code_calls.h"

#include "runtime/builtin_table.h"
#include "runtime/container_scope.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/instance_world.h"
#include "runtime/memory_manager.h"
#include "runtime/script.h"
#include "runtime/script_ref.h"
#include "runtime/variable_access.h"

namespace {

// Stores the bound object in a method that Method_NewEmpty has just made. With a null self nothing
// is bound, and call_method then runs the method on its caller's self.
void bind_self(CScriptRef* method, CInstance* self)
{
    if (self == nullptr) return;
    method->boundSelf = RValue_MakeObject(runtime::as_object(self));
    // The collector has to be told of each object reference stored into an object it manages, so
    // the barrier follows the store.
    GC_WriteBarrier(method, method->boundSelf.obj);
}


// Runs a method whose arguments are pointers: a compiled routine takes them as they are; the other
// kinds take them as one block of values.
void call_method(CScriptRef* method, CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    // The direct path is only for methods with a routine and no script. When a method has both,
    // the script decides and the call goes through Method_Call.
    if (method->compiledRoutine != nullptr && method->script == nullptr) {
        // A bound object takes precedence over the caller's self; `other` is passed on unchanged
        // either way.
        QXObjectBase* target = RValue_Kind(method->boundSelf) == KIND_OBJECT ? method->boundSelf.obj
                                                                              : runtime::as_object(self);
        // The scope is a local of this branch, so it lasts for the whole run of the routine and
        // ends on return or on an exception.
        runtime::ContainerScope container(target);
        method->compiledRoutine(runtime::as_instance(target), other, result, argc, argc > 0 ? args : nullptr);
        return;
    }
    RValue* block = nullptr;
    if (argc > 0) {
        block = static_cast<RValue*>(QX_ALLOC(sizeof(RValue) * size_t(argc), false));
        if (block == nullptr) return;  // reported by the memory manager
    }
    // A script keeps what it is given, so it gets copies with their references; a builtin borrows.
    const bool copies = method->script != nullptr;
    for (int32_t i = 0; i < argc; ++i) {
        if (copies) {
            // The slot becomes a valid undefined value before RValue_Copy writes to it, because
            // the block comes straight from the allocator.
            block[i] = RValue_MakeUndefined();
            RValue_Copy(&block[i], args[i]);
        } else {
            block[i] = *args[i];
        }
    }
    // Cleanup sits in a destructor so that the block and the copied references are also given back
    // when Method_Call leaves by a script exception. Borrowed values are not released, since no
    // reference was taken for them.
    struct Release {
        RValue* block;
        int32_t count;
        bool copies;
        ~Release()
        {
            for (int32_t i = 0; copies && i < count; ++i) RValue_Release(&block[i]);
            QX_FREE(block);
        }
    } release{block, argc, copies};
    Method_Call(runtime::as_object(self), runtime::as_object(other), result, method, argc, block);
}

// Function indices with this bit name no builtin and no script.
constexpr int32_t kNotAFunctionBit = 0x1000000;

// The script of a method value: its own, or the script whose compiled routine is its routine.
CScript* script_of_method(const CScriptRef* method)
{
    if (method->script != nullptr) return method->script;
    if (method->compiledRoutine == nullptr) return nullptr;
    // Methods that make_script_method builds for a script without a code object carry only the
    // routine, so the script is found again through it.
    return Script_FindByRoutine(compiled_routine(method->compiledRoutine));
}

// The script's static struct, made when it has none: the code object's when that exists, else a
// new "[[Method]]" struct named after the script; kept in both places.
QXObjectBase* static_struct_of(CScript* script)
{
    if (script->staticStruct == nullptr) {
        QXObjectBase* made = script->code != nullptr ? script->code->staticStruct : nullptr;
        if (made == nullptr) {
            made = Struct_NewMethodPrototype();
            made->className = script->name;
        }
        script->staticStruct = made;
    }
    // Runs even when the script already had its struct, so script and code object end up sharing
    // one. If the script holds A and the code holds none, the code gets A.
    if (script->code != nullptr) script->code->staticStruct = script->staticStruct;
    return script->staticStruct;
}

// A new method value for `script` in `result`, bound to `bound` when it is not null.
void make_script_method(RValue* result, CScript* script, QXObjectBase* bound)
{
    QXObjectBase* prototype = runtime::ensure_script_function_prototype();
    Method_NewEmpty(result);
    auto* method = static_cast<CScriptRef*>(result->obj);
    method->className = "method";
    method->prototype = prototype;
    GC_WriteBarrier(method, prototype);
    method->name = script->name;
    method->staticStruct = static_struct_of(script);
    GC_WriteBarrier(method, method->staticStruct);
    // Bit 31 of the code index marks a constructor: 0x80000005 sets the flag, 5 does not.
    if (uint32_t(script->codeIndex) & 0x80000000u) method->flags |= OBJECT_FLAG_CONSTRUCTOR;
    if (bound != nullptr) {
        method->boundSelf = RValue_MakeObject(bound);
        GC_WriteBarrier(method, bound);
    }
    // A script with a code object is referred to directly, which later makes call_method copy the
    // arguments; otherwise the method holds the bare compiled routine.
    if (script->code != nullptr) {
        method->script = script;
    } else if (script->compiledEntry != nullptr) {
        method->compiledRoutine = as_script_routine(script->compiledEntry->routine);
    }
}

}  // namespace

void Method_ForFunction(RValue* result, const RValue* function, QXObjectBase* bound)
{
    CScript* script = nullptr;
    if (RValue_Kind(*function) == KIND_OBJECT) {
        // Only the script is taken from the given method. Its own bound self is not carried over;
        // the new method gets `bound` alone.
        const CScriptRef* method = Method_FromValue(function);
        if (method == nullptr) return;
        script = script_of_method(method);
    } else if (RValue_KindIsNumber(RValue_Kind(*function))) {
        const int32_t index = RValue_ToInt32(function);
        if (index == -1) return;
        // The low 24 bits are tested before the flag bit, so 0x1000003 still names builtin 3 when
        // there are more than three builtins.
        if ((index & 0xFFFFFF) < runtime::builtin_count()) {
            BuiltinRoutine routine = nullptr;
            int32_t count = 0;
            Builtin_GetEntry(index & 0xFFFFFF, nullptr, &routine, &count);
            *result = RValue_MakeObject(Function_CreateNative(routine, count, false));
            return;
        }
        if (index & kNotAFunctionBit) return;
        // For example, 100007 gives the script at position 7, while a smaller number that is no
        // builtin is looked up as a code index.
        script = index < runtime::kScriptIdBase ? Script_FindByCodeIndex(index)
                                                : Script_Get(index - runtime::kScriptIdBase);
    }
    if (script != nullptr) make_script_method(result, script, bound);
}

bool Method_ForFunctionIndex(RValue* out, int32_t index, CInstance* self)
{
    // The whole index is compared here, without the 24-bit mask that Method_ForFunction applies,
    // so an index with higher bits set is never taken for a builtin.
    if (index >= 0 && index < runtime::builtin_count()) {
        BuiltinRoutine routine = nullptr;
        Builtin_GetEntry(index, nullptr, &routine, nullptr);
        Method_NewEmpty(out);
        auto* method = static_cast<CScriptRef*>(out->obj);
        method->builtinRoutine = routine;
        bind_self(method, self);
        return true;
    }
    // Script_Exists takes the full id, Script_Get the position: 100007 is checked as 100007 and
    // fetched as 7.
    if (index < runtime::kScriptIdBase || !Script_Exists(index)) return false;
    CScript* script = Script_Get(index - runtime::kScriptIdBase);
    if (script->compiledEntry != nullptr && script->compiledEntry->routine != nullptr) {
        Method_CreateForRoutine(out, as_script_routine(script->compiledEntry->routine), runtime::as_object(self));
    } else {
        Method_NewEmpty(out);
        auto* method = static_cast<CScriptRef*>(out->obj);
        method->script = script;
        method->name = script->name;
        bind_self(method, self);
    }
    return true;
}

RValue* Method_CallValue(CInstance* self, CInstance* other, RValue* result, int32_t argc, const RValue* function,
                         RValue** args)
{
    if (argc < 0) argc = 0;
    RValue made = RValue_MakeUndefined();
    if (RValue_KindIsNumber(RValue_Kind(*function))) {
        const int32_t index = RValue_ToInt32(function);
        if (Method_ForFunctionIndex(&made, index, self)) {
            // From here on a numeric function is handled exactly like a method value passed in by
            // the caller.
            function = &made;
        } else {
            VM_ThrowError("attempting to call invalid function with script index %d", index);
        }
    }
    CScriptRef* method = Method_FromValue(function);
    if (method == nullptr) {
        VM_ThrowError("argument is not a method, unable to call");
        return result;
    }
    // The old result is released only once a method has been found, so a rejected function leaves
    // it as it was.
    RValue_ReleaseToUndefined(result);
    call_method(method, self, other, result, argc, args);
    return result;
}

bool Variable_ReadFromKind(int32_t kind, int32_t id, int32_t index, RValue* out)
{
    // Both flags are cleared first because they select the message below; one left over from an
    // earlier read would report the wrong cause.
    runtime::g_VariableIndexError.set = false;
    runtime::g_InstanceNotFound = false;
    // Only -3, object indices and instance ids name instances here; any other kind reads nothing.
    const bool instanceKind = kind == runtime::kTargetAll || kind >= 0;
    if (instanceKind && Variable_ReadFromInstanceTarget(kind, id, index, out, false, false)) return true;
    runtime::InstanceWorld& world = runtime::instance_world();
    if (runtime::g_VariableIndexError.set) {
        VM_ThrowError("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", runtime::g_VariableIndexError.index,
                      runtime::g_VariableIndexError.length, kind, id, id, index);
    } else if (runtime::g_InstanceNotFound) {
        const char* name = world.object_name(kind);
        VM_ThrowError("Unable to find any instance for object index '%d' name '%s'", kind,
                      name != nullptr ? name : "<undefined>");
    } else {
        int32_t shown = kind;
        // Kind -1 never reaches the read above and always ends here. The message shows the current
        // self's instance id, or -1 when there is no self.
        if (kind == -1) {
            QXObjectBase* self = world.current_self();
            shown = self != nullptr ? world.instance_id(self) : -1;
        }
        VM_ThrowError("Variable Get %d (%d, %d)", shown, id, index);
    }
    // Reached after a raised error only while errors are suppressed.
    return false;
}

int32_t RValue_GetKind(const RValue* value) { return int32_t(RValue_Kind(*value)); }
