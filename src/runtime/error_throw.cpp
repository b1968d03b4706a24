// The try/catch machinery: the pending exception, "@@throw@@" and its companions, and the
// dispatch that hands a thrown value to an interpreted handler or, when none exists, to the
// runner's native exception. Compiled code catches QXVNLException natively; without the
// interpreter every dispatch ends in the native exception.
#include <cstring>
#include <string>

#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/error_internal.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"

namespace {

// Keeps one thrown value and a flag that tells whether it still awaits a catch. F_Throw and
// VM_RethrowValue store the value first and dispatch it second, because VM_DispatchThrow takes no
// argument and reads the stored one. F_FinishCatch clears the flag; F_FinishFinally dispatches the
// same value again if the flag is still set. The interpreter takes part through the installed
// service table, where a null entry skips that step.
RValue g_pending = RValue_MakeUndefined();
bool g_in_flight = false;
runtime::InterpreterErrorServices g_interpreter;

void set_pending(const RValue* value)
{
    // Comes before the store, so that a collection running while the value is pending finds it
    // among the roots.
    runtime::error_detail::ensure_root_marker();
    RValue_Copy(&g_pending, value);
    g_in_flight = true;
}

bool is_exception_struct(const RValue& value)
{
    return RValue_Kind(value) == KIND_OBJECT && value.obj != nullptr && value.obj->className != nullptr &&
           std::strcmp(value.obj->className, "QXVNLException") == 0;
}

// A set "callstack" member of a thrown struct, or null.
const RValue* callstack_member(const RValue& value)
{
    if (RValue_Kind(value) != KIND_OBJECT || value.obj == nullptr) return nullptr;
    const RValue* member = value.obj->FindMemberByName("callstack");
    if (member == nullptr || RValue_Kind(*member) == KIND_UNSET) return nullptr;
    return member;
}

}  // namespace

void VM_DispatchThrow()
{
    // True means the interpreter took the throw, and control returns normally to the caller. A
    // null service or false falls through to the native exception.
    if (g_interpreter.dispatch_throw != nullptr && g_interpreter.dispatch_throw()) return;
    // An exception struct travels whole, so a native catch gets its members; other values are
    // turned into error text below.
    if (is_exception_struct(g_pending)) throw QXVNLException(g_pending);
    const std::string text = runtime::error_detail::thrown_text(g_pending);
    const RValue* callstack = callstack_member(g_pending);
    if (callstack != nullptr) {
        const std::string stack = runtime::error_detail::thrown_text(*callstack);
        VM_ThrowError("Unable to find a handler for exception %s\n%s\n", text.c_str(), stack.c_str());
    } else {
        VM_ThrowError("Unable to find a handler for exception %s\n", text.c_str());
    }
}

void VM_RethrowValue(const RValue* value)
{
    set_pending(value);
    VM_DispatchThrow();
}

void F_TryHook(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (g_interpreter.push_try == nullptr || argc < 2) return;
    g_interpreter.push_try(RValue_ToInt32(&args[0]), RValue_ToInt32(&args[1]));
}

void F_TryUnhook(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    if (g_interpreter.pop_try != nullptr) g_interpreter.pop_try();
}

void F_Throw(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const RValue undefined = RValue_MakeUndefined();
    VM_RethrowValue(argc > 0 ? &args[0] : &undefined);
}

// Clears the flag alone: the value stays in g_pending until the next throw or reset_pending.
void F_FinishCatch(RValue&, CInstance*, CInstance*, int32_t, RValue*) { g_in_flight = false; }

void F_FinishFinally(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Nothing left to pass on, so the code after the finally block continues and result stays
    // untouched.
    if (!g_in_flight) return;
    VM_DispatchThrow();
    RValue_Copy(&result, &g_pending);
}

namespace runtime {

void set_interpreter_error_services(const InterpreterErrorServices& services) { g_interpreter = services; }

const RValue& pending_exception() { return g_pending; }
bool pending_exception_in_flight() { return g_in_flight; }

namespace error_detail {

bool running_code(RunningCodeInfo* out)
{
    return g_interpreter.running_code != nullptr && g_interpreter.running_code(out);
}

void mark_pending_roots() { add_root(g_pending); }

void reset_pending()
{
    RValue_Release(&g_pending);
    // Leaves a valid value behind, since the next set_pending copies over it.
    g_pending = RValue_MakeUndefined();
    g_in_flight = false;
}

}  // namespace error_detail

}  // namespace runtime
