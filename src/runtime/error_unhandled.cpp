// Reporting errors to the user (Error_ShowUnhandled), the last handler of an uncaught exception
// and the game's own handler (exception_unhandled_handler), with the runtime-error state that
// they keep: last error text, error-occurred flag, abort under way, exit code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/code_calls.h"
#include "runtime/compiled_code.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/error_internal.h"
#include "runtime/game_options.h"
#include "runtime/gc.h"
#include "runtime/object_base.h"
#include "runtime/object_values.h"
#include "runtime/ref_string.h"
#include "runtime/script.h"
#include "runtime/script_ref.h"

namespace {

// A string value once an error was reported (one reference, held here); undefined before.
RValue g_last_error = RValue_MakeUndefined();
bool g_error_occurred = false;
bool g_abort_under_way = false;
int32_t g_exit_code = 0;
RValue g_handler = RValue_MakeUndefined();
runtime::ErrorHostServices g_host;

constexpr int kReportRuleLength = 92;

// The report of a thrown value that no handler took.
std::string unhandled_report(const RValue& thrown)
{
    TErrStreamConsole report;
    const RValue* longMessage = runtime::error_detail::exception_member(thrown, "longMessage");
    if (longMessage != nullptr) {
        const std::string rule(kReportRuleLength, '#');
        const char* text = RValue_StringTextOrEmpty(longMessage);
        const size_t length = std::strlen(text);
        // The rule after the message starts a line of its own.
        report.Output("%s\n%s%s%s\n", rule.c_str(), text, length > 0 && text[length - 1] != '\n' ? "\n" : "",
                      rule.c_str());
        const RValue* stack = runtime::error_detail::exception_member(thrown, "stacktrace");
        if (stack != nullptr && RValue_Kind(*stack) == KIND_ARRAY && stack->arr != nullptr) {
            for (int32_t i = 0; i < stack->arr->length; ++i) {
                report.Output("%s\n", RValue_StringTextOrEmpty(Array_GetElement(stack->arr, i)));
            }
        }
    } else {
        report.Output("%s\n", runtime::error_detail::thrown_text(thrown).c_str());
    }
    return report.GetText() != nullptr ? report.GetText() : "";
}

// Runs the game's handler with the thrown value; the exit code it gives.
int32_t run_game_handler(const RValue& handler, const RValue& thrown)
{
    CInstance* global = runtime::as_instance(runtime::g_GlobalObject);
    RValue result = RValue_MakeReal(1.0);
    RValue argument = RValue_MakeUndefined();
    RValue_Copy(&argument, &thrown);
    RValue* arguments[1] = {&argument};
    Method_CallValue(global, global, &result, 1, &handler, arguments);
    RValue_Release(&argument);
    g_VMErrorSuppress = true;
    const int32_t code = RValue_ToInt32(&result);
    RValue_Release(&result);
    return code;
}

[[noreturn]] void end_process(int32_t code)
{
    g_exit_code = code;
    std::fflush(nullptr);
    // At once: worker threads may still run, so no static destructors and no atexit handlers.
    std::_Exit(code);
}

}  // namespace

void Error_ShowUnhandled(const char* text, bool abort)
{
    if (g_abort_under_way) return;
    const char* shown = text != nullptr ? text : "";
    if (runtime::options().errors_always_fatal) abort = true;
    if (g_host.show_dialog != nullptr && runtime::options().error_dialog) {
        if (abort) {
            g_host.show_dialog(shown, false);
        } else if (g_host.show_dialog(shown, true)) {
            abort = true;
        }
    }
    if (g_host.clear_input != nullptr) g_host.clear_input();
    RValue_AssignString(&g_last_error, shown);
    if (!g_VMErrorSuppress) OutputConsole_Printf("ERROR!!! :: %s\n", shown);
    g_error_occurred = true;
    if (abort) {
        g_abort_under_way = true;
        if (g_host.quit_game != nullptr) g_host.quit_game();
    }
}

void VM_HandleUnhandledException(const QXVNLException& exception)
{
    const RValue& thrown = exception.GetValue();
    if (Method_FromValue(&g_handler) != nullptr) {
        try {
            end_process(run_game_handler(g_handler, thrown));
        } catch (const QXVNLException& raised) {
            // The handler itself failed: that error is reported as if no handler were set.
            g_VMErrorSuppress = false;
            Error_ShowUnhandled(unhandled_report(raised.GetValue()).c_str(), true);
            end_process(1);
        }
    }
    Error_ShowUnhandled(unhandled_report(thrown).c_str(), true);
    end_process(1);
}

void Fexception_unhandled_handler(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue handler = RValue_MakeUndefined();
    const RValue given = argc > 0 ? args[0] : RValue_MakeUndefined();
    if (RValue_KindIsNumber(RValue_Kind(given))) {
        const int32_t index = RValue_ToInt32(&given);
        if (!Method_ForFunctionIndex(&handler, index, nullptr)) {
            VM_ThrowError("attempting to call invalid function with script index %d", index);
            return;
        }
    } else if (RValue_Kind(given) != KIND_UNDEFINED) {
        if (!JS_IsCallable(&given)) {
            VM_ThrowError("argument needs to be callable");
            return;
        }
        RValue_Copy(&handler, &given);
    }

    if (RValue_Kind(g_handler) == KIND_OBJECT && g_handler.obj != nullptr) GC_RemoveRoot(g_handler.obj);
    if (RValue_Kind(handler) == KIND_OBJECT && handler.obj != nullptr) GC_AddRoot(handler.obj);
    RValue_Release(&result);
    result = g_handler;  // the previous handler's reference moves into the result
    g_handler = handler;
}

namespace runtime {

void set_error_host_services(const ErrorHostServices& services) { g_host = services; }

const char* error_last() { return RValue_StringTextOrEmpty(&g_last_error); }
void set_error_last(const char* text) { RValue_AssignString(&g_last_error, text != nullptr ? text : ""); }
bool error_occurred() { return g_error_occurred; }
void set_error_occurred(bool occurred) { g_error_occurred = occurred; }
bool error_abort_under_way() { return g_abort_under_way; }
const RValue& unhandled_exception_handler() { return g_handler; }

int32_t exit_code() { return g_exit_code; }
void set_exit_code(int32_t code) { g_exit_code = code; }

void reset_error_state()
{
    if (RValue_Kind(g_handler) == KIND_OBJECT && g_handler.obj != nullptr) GC_RemoveRoot(g_handler.obj);
    RValue_Release(&g_handler);
    g_handler = RValue_MakeUndefined();
    error_detail::reset_pending();
    RValue_Release(&g_last_error);
    g_last_error = RValue_MakeUndefined();
    g_error_occurred = false;
    g_abort_under_way = false;
    g_VMErrorSuppress = false;
    g_VMErrorSeen = false;
    g_exit_code = 0;
}

}  // namespace runtime
