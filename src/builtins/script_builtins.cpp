// The script call builtins.
#include "builtins/script_builtins.h"

#include <algorithm>
#include <vector>

#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/object_values.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"
#include "runtime/script.h"
#include "runtime/script_ref.h"

namespace builtins {

namespace {

constexpr const char* kNoScript = "Trying to execute non-existing script.";

// The builtin of a function number, or null when the number is a script number.
BuiltinRoutine builtin_of(int32_t id)
{
    if (id < 0 || id >= runtime::kScriptIdBase || id >= runtime::builtin_count()) return nullptr;
    BuiltinRoutine routine = nullptr;
    Builtin_GetEntry(id, nullptr, &routine, nullptr);
    return routine;
}

// Calls function `id` with `count` arguments; the result goes into `result`.
void call_function(RValue& result, CInstance* self, CInstance* other, int32_t id, int32_t count, RValue* args)
{
    if (BuiltinRoutine routine = builtin_of(id)) {
        routine(result, self, other, count, args);
        return;
    }
    if (!Script_Exists(id - runtime::kScriptIdBase)) VM_ThrowError("%s", kNoScript);
    RValue temporary = RValue_MakeUndefined();
    const int32_t saved = runtime::g_CurrentArguments.count;
    runtime::g_CurrentArguments.count = count;
    try {
        Script_RunByIndex(id - runtime::kScriptIdBase, self, other, count, &temporary, args);
    } catch (...) {
        runtime::g_CurrentArguments.count = saved;
        RValue_Release(&temporary);
        throw;
    }
    runtime::g_CurrentArguments.count = saved;
    RValue_Copy(&result, &temporary);
    RValue_Release(&temporary);
}

}  // namespace

void Fscript_exists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(Script_Exists(Arg_AsInt32(args, 0)) ? 1 : 0);
}

void Fscript_get_name(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (RValue_Kind(args[0]) == KIND_OBJECT && JS_IsCallable(&args[0])) {
        // A method value gives the name it carries; without one the result stays undefined.
        const CScriptRef* method = Method_FromValue(&args[0]);
        if (method != nullptr && method->name != nullptr && method->name[0] != '\0')
            RValue_AssignString(&result, method->name);
        return;
    }
    const int32_t id = Arg_AsInt32(args, 0);
    const char* name = "<unknown>";
    if (id < 0) {
        name = "<undefined>";
    } else if (id >= runtime::kScriptIdBase) {
        name = Script_GetName(id);
    } else if (id < runtime::builtin_count()) {
        BuiltinFunction* entry = nullptr;
        Builtin_GetEntry(id, &entry, nullptr, nullptr);
        if (entry != nullptr) name = entry->name;
    }
    RValue_AssignString(&result, name);
}

void Fscript_execute(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    // Without a function number there is nothing to call (also when errors are suppressed and the
    // raise returns: nothing past the arguments is read).
    if (argc < 1) {
        VM_ThrowError("%s", kNoScript);
        return;
    }
    call_function(result, self, other, Arg_AsInt32(args, 0), argc - 1, args + 1);
}

void Fscript_execute_ext(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    if (argc < 1) {
        VM_ThrowError("%s", kNoScript);
        return;
    }
    const bool is_array = argc >= 2 && RValue_Kind(args[1]) == KIND_ARRAY;
    RefDynamicArrayOfRValue* array = is_array ? args[1].arr : nullptr;
    int32_t n = array != nullptr ? Array_GetLength(array) : 0;
    int32_t offset = 0;
    if (argc >= 3) {
        offset = Arg_AsInt32(args, 2);
        if (offset < 0 || offset > n) {
            // While errors are suppressed the raise returns: no list is read outside the array.
            VM_ThrowError("array base offset %d is out of range 0..%d", offset, n);
            return;
        }
        n -= offset;
    }
    if (argc >= 4) n = std::min(n, Arg_AsInt32(args, 3));
    if (!is_array) VM_ThrowError("script_execute_ext : argument 2 is not an array");
    const int32_t id = Arg_AsInt32(args, 0);
    // A negative count passes no argument.
    n = std::max(n, 0);
    std::vector<RValue> copies(size_t(n), RValue_MakeUndefined());
    for (int32_t i = 0; i < n; ++i) RValue_Copy(&copies[size_t(i)], Array_GetElement(array, offset + i));
    try {
        call_function(result, self, other, id, n, copies.data());
    } catch (...) {
        for (RValue& copy : copies) RValue_Release(&copy);
        throw;
    }
    for (RValue& copy : copies) RValue_Release(&copy);
}

}  // namespace builtins
