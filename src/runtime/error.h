// Script exceptions and runtime errors.
//
// A runtime error raised by game code or by a builtin (VM_ThrowError) becomes an exception
// struct that game code can catch: class "QXVNLException" with the members "message",
// "longMessage" (the report with its context: object event, timeline moment, room creation code
// or shader compilation), "script", "line" and "stacktrace" (one text per running compiled
// routine, read from the call chain of runtime/script_call_frame.h). It travels up through the
// runner inside the native exception QXVNLException. An exception that nobody catches reaches
// VM_HandleUnhandledException, which runs the game's own handler when one is set, else reports
// the error, and then ends the process.
//
// While errors are suppressed (g_VMErrorSuppress) nothing is raised: the error-seen flag is set
// and the caller goes on with its fallback value.
//
// The context of a report comes from a small event-context record that event dispatch fills,
// and the names in it from seams that their owners install (event, room and timeline names; the
// object name comes from the installed world). Stack texts show the frame's 0-based line + 1,
// as debug_get_callstack does. The interpreter plugs in through
// InterpreterErrorServices; until it does, no interpreted code is ever running, so try records
// do not exist and every throw goes straight to the native exception.
//
// Ownership: a QXVNLException owns one reference to its value; the object it holds is kept alive
// by the collector for as long as any QXVNLException holds it. The pending exception and the
// game's handler are runtime globals (the handler is kept alive through the keep-alive container).
// Thread: main thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "runtime/rvalue.h"

class CInstance;

// The native exception that carries a thrown script value up through the runner.
class QXVNLException : public std::exception {
public:
    // Holds a copy of `value` (a reference is taken).
    explicit QXVNLException(const RValue& value);
    QXVNLException(const QXVNLException& other);
    QXVNLException& operator=(const QXVNLException& other);
    ~QXVNLException() override;

    // The thrown value: usually an exception struct, but any value thrown by game code.
    const RValue& GetValue() const { return value_; }
    // The error text: the "message" member of an exception struct, else the value's ToString
    // text (JS_ToString; a conversion that itself raises gives the kind name).
    const std::string& Message() const;
    const char* what() const noexcept override;

    // The collector's root marker (registered on first use): adds the arrays and objects that
    // live exceptions and the pending exception hold to the collection's roots.
    static void mark_live(void* user);

private:
    void link();
    void unlink();

    RValue value_;
    mutable std::string message_;
    mutable bool has_message_ = false;
    QXVNLException* prev_ = nullptr;  // list of live exceptions, whose values are collector roots
    QXVNLException* next_ = nullptr;
};

constexpr int VM_ERROR_TEXT_MAX = 1024;  // bytes of a raised text with its terminator

// ---- raising ----

// Formats the text printf-style into at most 1023 bytes and raises it (Error_Raise with abort
// on, not report-only). While errors are suppressed: sets the error-seen flag and returns.
void VM_ThrowError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// VM_ThrowError with the text as it stands (cut at 1023 bytes).
void VM_ThrowErrorText(const char* text);
// Builds the report of `text` with its context. Not report-only: throws the exception struct as
// QXVNLException (never returns). Report-only: unless an abort is under way, reports the long
// message as Error_ShowUnhandled does and returns. Null text counts as the empty text.
void Error_Raise(const char* text, bool abort, bool reportOnly);
// Makes `result` (overwritten, not released) an exception struct with these members. The stack
// texts are memory-manager blocks (QX_ALLOC); they are copied into the "stacktrace" array and
// freed, together with the `stackTexts` block itself (null when count is 0).
void VM_CreateExceptionObject(RValue* result, const char* message, const char* longMessage, const char* scriptName,
                              int32_t line, char** stackTexts, int32_t count);

// ---- reporting and the end of the process ----

// Shows an error to the user: nothing while an abort is under way; abort is forced by the
// "errors always fatal" option; the error dialog (host/error_dialog.h) unless headless or turned
// off ("-noerrors"), where the user may choose Abort when `abort` is off; input state cleared;
// the text becomes the last error text; "ERROR!!! :: <text>\n" goes to the output console
// unless errors are suppressed; error_occurred is set. With abort: an abort is under way from
// now on and the game is asked to quit.
void Error_ShowUnhandled(const char* text, bool abort);
// The last handler of an uncaught exception. With a callable game handler: calls it with the
// global object as self and other and the thrown value as its one argument (result starting as
// the real 1.0), suppresses errors, and the exit code is the result as int32 (a handler that
// itself raises is reported and gives exit code 1). Without one: reports the error (a line of
// 92 '#', the long message, the '#' line again on a line of its own, the stack texts one per
// line; any other value its ToString text) through Error_ShowUnhandled with abort, exit code 1. Then ends the process with
// the exit code at once (output streams are flushed; no destructors run).
[[noreturn]] void VM_HandleUnhandledException(const QXVNLException& exception);

// ---- builtins (registered with the runner-internal builtins) ----

// exception_unhandled_handler(handler): sets the game's handler and returns the previous one. A
// number is a builtin position or a script id (a method value is made for it; an index that
// names nothing raises "attempting to call invalid function with script index %d"); undefined
// clears the handler; any other value must be callable ("argument needs to be callable").
void Fexception_unhandled_handler(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// "@@try_hook@@"(catch target, finally target) and "@@try_unhook@@": push and pop a try record of
// the running interpreted code (nothing without the interpreter).
void F_TryHook(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TryUnhook(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// "@@throw@@"(value): the value becomes the pending exception, in flight, and is dispatched.
void F_Throw(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// "@@finish_catch@@": the pending exception is no longer in flight (its value stays).
void F_FinishCatch(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// "@@finish_finally@@": dispatches the pending exception again while it is in flight, and returns
// a copy of the pending value.
void F_FinishFinally(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// Dispatches the pending exception: into an interpreted handler when the interpreter finds a try
// record; else an exception struct is thrown as QXVNLException, and any other value raises
// "Unable to find a handler for exception %s\n" (with "%s\n" and the value's "callstack" member
// appended when it is a struct with that member set).
void VM_DispatchThrow();
// "@@throw@@" for a value caught from a QXVNLException inside the interpreter.
void VM_RethrowValue(const RValue* value);

// ---- the runtime-error state ----

// Suppression: while set, errors set the error-seen flag instead of raising.
extern bool g_VMErrorSuppress;
extern bool g_VMErrorSeen;

// Sets suppression for the lifetime of the guard and restores the previous state after.
class VMErrorSuppressGuard {
public:
    VMErrorSuppressGuard() : saved_(g_VMErrorSuppress) { g_VMErrorSuppress = true; }
    ~VMErrorSuppressGuard() { g_VMErrorSuppress = saved_; }
    VMErrorSuppressGuard(const VMErrorSuppressGuard&) = delete;
    VMErrorSuppressGuard& operator=(const VMErrorSuppressGuard&) = delete;

private:
    bool saved_;
};

namespace runtime {

// Event types with a report format of their own (any other type is an object event).
constexpr int32_t kEventTypeRoomCreation = -2;
constexpr int32_t kEventTypeShaderCompile = -1;
constexpr int32_t kEventTypeTimeline = 100000;

// What Error_Raise reads about the running code. Event dispatch, the room code runner, the
// timeline runner and the shader compiler fill it; the values stay until they are changed. The
// room that room creation code reports is the installed world's current room.
struct ErrorEventContext {
    int32_t eventType = 0;              // see the constants above
    int32_t eventNumber = 0;            // sub-event; the moment's time step for a timeline
    int32_t eventAction = 0;            // index of the running action (reported as index + 1)
    int32_t objectIndex = -1;           // object (or timeline) index of the running code
    const char* shaderName = nullptr;   // shader context (borrowed; valid while it is set)
    bool fragmentShader = false;
};
ErrorEventContext& error_event_context();

// Names that reports quote, supplied by their owners. A missing routine, or a null name, reads
// "<undefined>". The object name comes from the installed world (runtime/instance_world.h).
struct ErrorReportNames {
    const char* (*event_name)(int32_t eventType, int32_t eventNumber) = nullptr;
    const char* (*room_name)(int32_t roomIndex) = nullptr;
    const char* (*timeline_name)(int32_t timelineIndex) = nullptr;
};
void set_error_report_names(const ErrorReportNames& names);
const ErrorReportNames& error_report_names();

// What a report does to the rest of the runner; each may stay null (nothing happens).
struct ErrorHostServices {
    void (*clear_input)() = nullptr;  // keyboard and mouse state cleared
    void (*quit_game)() = nullptr;    // an abort: quit at once (kPendingRoomQuit, quit message)
    // The "Code Error" dialog, asked while the options allow it: shows the text and returns true
    // when the user chose to abort. Null: no dialog (headless runs).
    bool (*show_dialog)(const char* text, bool may_continue) = nullptr;
};
void set_error_host_services(const ErrorHostServices& services);

// The interpreted code that is running, as a report quotes it.
struct RunningCodeInfo {
    const char* name = nullptr;         // the code's name
    bool hasDebugInfo = false;          // line and source text below are valid
    int32_t line = 0;
    const char* sourceLine = nullptr;   // text of that line
};
// What the interpreter offers the error machinery; every member may stay null.
struct InterpreterErrorServices {
    // True, with `out` filled, while interpreted code runs.
    bool (*running_code)(RunningCodeInfo* out) = nullptr;
    // Try records on the current interpreter frame.
    void (*push_try)(int32_t catchTarget, int32_t finallyTarget) = nullptr;
    void (*pop_try)() = nullptr;
    // Looks for a try record from the current frame outwards: true when execution will resume in
    // a handler; false after the frames were restored and the interpreter's exception flag cleared.
    bool (*dispatch_throw)() = nullptr;
};
void set_interpreter_error_services(const InterpreterErrorServices& services);

// The pending exception of the try/catch machinery and whether it is in flight.
const RValue& pending_exception();
bool pending_exception_in_flight();

// The last error text ("" before the first report) and the error-occurred flag, which the
// builtin variables error_last and error_occurred read and write.
const char* error_last();
void set_error_last(const char* text);
bool error_occurred();
void set_error_occurred(bool occurred);
// True once a report has started an abort; later reports show nothing.
bool error_abort_under_way();
// The game's unhandled-exception handler (undefined when none).
const RValue& unhandled_exception_handler();

// The process exit code (0 at start): game_end and the unhandled-exception path set it.
int32_t exit_code();
void set_exit_code(int32_t code);

// Puts the runtime-error state back as at start: no pending exception, no handler (its root is
// removed), no last error, no abort, suppression off, exit code 0. The seams and the event
// context are left alone. For a game restart and tests; call it before the collector's objects
// are freed.
void reset_error_state();

}  // namespace runtime
