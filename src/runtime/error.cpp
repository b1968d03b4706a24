// Raising runtime errors: the native exception, VM_ThrowError, the report with its context
// (Error_Raise) and the exception struct. Reporting to the user and the unhandled path are in
// error_unhandled.cpp, the try/catch machinery in error_throw.cpp.
#include "runtime/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/error_internal.h"
#include "runtime/event_names.h"
#include "runtime/gc.h"
#include "runtime/instance_world.h"
#include "runtime/memory_manager.h"
#include "runtime/object_base.h"
#include "runtime/object_values.h"
#include "runtime/ref_string.h"
#include "runtime/script_call_frame.h"
#include "runtime/script_ref.h"

// Turns an error text into a script-visible exception struct and throws it natively as
// QXVNLException. The two VM_ThrowError entry points cut the text to a fixed buffer and pass it to
// Error_Raise, which adds the event context, the interpreter position and the call chain's stack
// texts, has VM_CreateExceptionObject pack them into a struct, and throws. Live native exceptions
// form a global list that the collector's root marker walks, so their values survive unwinding.
// The event context and name seams are shared globals that reports read at the moment of raising,
// so they must be filled before an error occurs.
bool g_VMErrorSuppress = false;
// Set by a raise that suppression swallowed, so a caller can tell a fallback value from a real
// result.
bool g_VMErrorSeen = false;

namespace {

// Every live QXVNLException, so that the collector keeps what they hold: a thrown struct is
// referenced from nowhere else while it unwinds and while a handler looks at it.
QXVNLException* g_live = nullptr;
bool g_marker_registered = false;

// Bounds the whole report, terminator included; every write into it goes through snprintf, so a
// longer report is cut, not overrun.
constexpr size_t kReportBufferSize = 32 * 1024;
constexpr const char kUndefinedName[] = "<undefined>";
// Member flags of the prototype's "toString": configurable and writable, not enumerable.
constexpr uint32_t kToStringFlags = RVALUE_FLAG_CONFIGURABLE | RVALUE_FLAG_WRITABLE;

runtime::ErrorEventContext g_context;
runtime::ErrorReportNames g_names;

const char* or_undefined(const char* name) { return name != nullptr ? name : kUndefinedName; }

// An installed seam wins even when it answers null, which then reads as "<undefined>";
// Event_GetDescription is asked only when no seam is installed.
const char* event_name(int32_t type, int32_t number)
{
    return or_undefined(g_names.event_name != nullptr ? g_names.event_name(type, number)
                                                      : Event_GetDescription(type, number));
}
const char* room_name(int32_t room)
{
    return or_undefined(g_names.room_name != nullptr ? g_names.room_name(room) : nullptr);
}
const char* timeline_name(int32_t timeline)
{
    return or_undefined(g_names.timeline_name != nullptr ? g_names.timeline_name(timeline) : nullptr);
}

// With no self the result is left exactly as the caller passed it in.
void own_members_to_string(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    if (self != nullptr) Struct_OwnMembersToString(runtime::as_object(self), &result);
}

// The prototype each exception struct gets: extensible, no prototype of its own, the own-property
// hook only and a "toString" that lists the struct's own members.
QXObjectBase* new_exception_prototype()
{
    QXObjectBase* prototype = Struct_Alloc(runtime::default_struct_slot_count(), KIND_UNSET, OBJECT_KIND_STRUCT, false);
    prototype->prototype = nullptr;
    prototype->flags = OBJECT_FLAG_EXTENSIBLE;
    prototype->className = "[[QXVNLException]]";
    prototype->getOwnProperty = runtime::standard_property_hooks.getOwnProperty;
    Struct_AddObject(prototype, "toString", Function_CreateNative(&own_members_to_string, 0, false), kToStringFlags);
    return prototype;
}

// The action number of the report: event action + 1, or for interpreted code of an object event
// ("vnl_Object..." names) the number its name ends with.
int32_t action_number(const runtime::RunningCodeInfo* code)
{
    // Without interpreted code, or with a name of another form, the 0-based event action is used:
    // eventAction 0 is reported as 1.
    if (code == nullptr || code->name == nullptr || std::strncmp(code->name, "vnl_Object", 10) != 0) {
        return g_context.eventAction + 1;
    }
    const char* end = code->name + std::strlen(code->name);
    // Walks back over the trailing digits: a name ending in "_12" gives 12. A name with no digits
    // at its end leaves digits at the terminator, and atoi of the empty text gives 0.
    const char* digits = end;
    while (digits > code->name && digits[-1] >= '0' && digits[-1] <= '9') --digits;
    return std::atoi(digits);
}

// The context text of `message` by event type, into `buffer`.
void format_context(char* buffer, size_t size, const char* message, int32_t action)
{
    // The three special types are tested first, and any other value is treated as an object event.
    // For a timeline, objectIndex holds the timeline's index and eventNumber the time step, so the
    // same fields mean different things per branch.
    const int32_t type = g_context.eventType;
    if (type == runtime::kEventTypeRoomCreation) {
        std::snprintf(buffer, size, "FATAL ERROR in Room Creation Code for room %s\n\n\n%s\n",
                      room_name(runtime::instance_world().current_room_index()), message);
    } else if (type == runtime::kEventTypeShaderCompile) {
        std::snprintf(buffer, size, "%s%s\n\n\n%s\n",
                      g_context.fragmentShader ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                               : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                      or_undefined(g_context.shaderName), message);
    } else if (type == runtime::kEventTypeTimeline) {
        std::snprintf(buffer, size, "ERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", action,
                      g_context.eventNumber, timeline_name(g_context.objectIndex), message);
    } else {
        std::snprintf(buffer, size, "ERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", action,
                      event_name(type, g_context.eventNumber),
                      or_undefined(runtime::instance_world().object_name(g_context.objectIndex)), message);
    }
}

// One stack text per frame of the call chain, innermost first, as memory-manager texts in a
// memory-manager block; *count receives the number of texts.
char** collect_stack_texts(int32_t* count)
{
    *count = 0;
    // The chain is walked twice, once to size the block and once to fill it, so nothing that
    // changes the chain may run between the two loops.
    for (ScriptCallFrame* frame = runtime::call_chain(); frame != nullptr; frame = frame->next) ++*count;
    if (*count == 0) return nullptr;
    auto** texts = static_cast<char**>(QX_ALLOC(sizeof(char*) * size_t(*count), true));
    if (texts == nullptr) {
        *count = 0;
        return nullptr;
    }
    int32_t i = 0;
    for (ScriptCallFrame* frame = runtime::call_chain(); frame != nullptr; frame = frame->next, ++i) {
        const char* name = frame->name != nullptr ? frame->name : "";
        // The 32 spare bytes cover " (line ", up to ten digits, ")" and the terminator, 19 bytes
        // in all.
        const size_t size = std::strlen(name) + 32;
        texts[i] = static_cast<char*>(QX_ALLOC(size, false));
        // A text that cannot be allocated leaves a null entry and keeps its slot, so later frames
        // stay at their position; VM_CreateExceptionObject turns the null into an empty text.
        if (texts[i] == nullptr) continue;
        // Frame lines are 0-based; reports show them 1-based, as debug_get_callstack does.
        if (frame->line < 0) {
            std::snprintf(texts[i], size, "%s", name);
        } else {
            std::snprintf(texts[i], size, "%s (line %d)", name, frame->line + 1);
        }
    }
    return texts;
}

}  // namespace

// ---- the native exception ----

QXVNLException::QXVNLException(const RValue& value) : value_(RValue_MakeUndefined())
{
    RValue_Copy(&value_, &value);
    link();
}

// The list links are not copied: the new object starts with null links and enters the list through
// its own link(). Throwing and catching by value may copy, so each copy needs its own entry and
// its own reference.
QXVNLException::QXVNLException(const QXVNLException& other)
    : std::exception(other), value_(RValue_MakeUndefined()), message_(other.message_), has_message_(other.has_message_)
{
    RValue_Copy(&value_, &other.value_);
    link();
}

// The object keeps its place in the live list; only the value and the cached message change, and
// the marker reads the new value on its next walk.
QXVNLException& QXVNLException::operator=(const QXVNLException& other)
{
    RValue_Copy(&value_, &other.value_);
    message_ = other.message_;
    has_message_ = other.has_message_;
    return *this;
}

QXVNLException::~QXVNLException()
{
    // Leaves the list before the value is released, so the root marker can't reach a value whose
    // reference is already given up.
    unlink();
    RValue_Release(&value_);
}

// Pushes at the head. The marker is registered here, on the first exception made, so no start-up
// call is needed.
void QXVNLException::link()
{
    runtime::error_detail::ensure_root_marker();
    next_ = g_live;
    if (g_live != nullptr) g_live->prev_ = this;
    g_live = this;
}

void QXVNLException::unlink()
{
    if (prev_ != nullptr) prev_->next_ = next_;
    if (next_ != nullptr) next_->prev_ = prev_;
    // Only the head has no predecessor to patch, so the global must move on to the next entry.
    if (g_live == this) g_live = next_;
    prev_ = next_ = nullptr;
}

void QXVNLException::mark_live(void*)
{
    for (QXVNLException* e = g_live; e != nullptr; e = e->next_) runtime::error_detail::add_root(e->value_);
    runtime::error_detail::mark_pending_roots();
}

// Works the text out on the first call and caches it, because converting a thrown value can run
// script code through its toString. Later changes to the struct's "message" member therefore don't
// show here.
const std::string& QXVNLException::Message() const
{
    if (has_message_) return message_;
    const RValue* member = runtime::error_detail::exception_member(value_, "message");
    if (member != nullptr) {
        message_ = RValue_StringTextOrEmpty(member);
    } else {
        message_ = runtime::error_detail::thrown_text(value_);
    }
    has_message_ = true;
    return message_;
}

const char* QXVNLException::what() const noexcept
{
    // Building the message can allocate or run conversions that throw, and an exception leaving a
    // noexcept function would end the process. The returned pointer belongs to the cached message
    // and dies with this object.
    try {
        return Message().c_str();
    } catch (...) {
        return "QXVNLException";
    }
}

// ---- raising ----

void VM_ThrowErrorText(const char* text)
{
    if (g_VMErrorSuppress) {
        g_VMErrorSeen = true;
        return;
    }
    char buffer[VM_ERROR_TEXT_MAX];
    // The text goes through "%s" so that percent signs in it are not read as format directives.
    std::snprintf(buffer, sizeof buffer, "%s", text != nullptr ? text : "");
    Error_Raise(buffer, true, false);
}

void VM_ThrowError(const char* format, ...)
{
    if (g_VMErrorSuppress) {
        g_VMErrorSeen = true;
        return;
    }
    char buffer[VM_ERROR_TEXT_MAX];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    // Must come before Error_Raise, which leaves by throwing and would skip anything after it.
    va_end(args);
    Error_Raise(buffer, true, false);
}

// The abort flag matters only on the report-only path, where it is handed to Error_ShowUnhandled;
// the throwing path ignores it.
void Error_Raise(const char* text, bool abort, bool reportOnly)
{
    const char* message = text != nullptr ? text : "";
    runtime::RunningCodeInfo code;
    const bool interpreted = runtime::error_detail::running_code(&code);

    // The context text and the long message are built in one buffer: the long message of
    // interpreted code appends the code's position to the context text.
    char* report = static_cast<char*>(QX_ALLOC(kReportBufferSize, true));
    if (report == nullptr) throw std::bad_alloc();
    format_context(report, kReportBufferSize, message, action_number(interpreted ? &code : nullptr));
    if (interpreted) {
        // The position is appended at the terminator with only the remaining space as limit. If
        // the context text already filled the buffer, 1 byte remains and just the terminator is
        // rewritten.
        const size_t used = std::strlen(report);
        const char* name = code.name != nullptr ? code.name : "";
        if (code.hasDebugInfo) {
            std::snprintf(report + used, kReportBufferSize - used, "\n at %s (line %d) - %s\n", name, code.line,
                          code.sourceLine != nullptr ? code.sourceLine : "");
        } else {
            std::snprintf(report + used, kReportBufferSize - used, "\nat %s\n", name);
        }
    }

    if (reportOnly) {
        if (!runtime::error_abort_under_way()) Error_ShowUnhandled(report, abort);
        QX_FREE(report);
        return;
    }

    int32_t count = 0;
    char** stack = collect_stack_texts(&count);
    // The innermost compiled frame names the script; the interpreted code's name is used only when
    // that frame is absent or nameless, and "unknown" when neither exists.
    const char* script = "unknown";
    if (runtime::call_chain() != nullptr && runtime::call_chain()->name != nullptr) {
        script = runtime::call_chain()->name;
    } else if (interpreted && code.name != nullptr) {
        script = code.name;
    }
    RValue exception;
    VM_CreateExceptionObject(&exception, message, report, script, interpreted && code.hasDebugInfo ? code.line : 0,
                             stack, count);
    // Freed after the struct has been built from it and before the throw, which would skip a later
    // free.
    QX_FREE(report);
    throw QXVNLException(exception);
}

// Takes over the stack texts, so the caller must not touch them afterwards.
void VM_CreateExceptionObject(RValue* result, const char* message, const char* longMessage, const char* scriptName,
                              int32_t line, char** stackTexts, int32_t count)
{
    Struct_NewObject(result);
    QXObjectBase* object = result->obj;
    // This exact name is what exception_member compares against; with another name, Message()
    // would fall back to the ToString text.
    object->className = "QXVNLException";
    object->prototype = new_exception_prototype();
    GC_WriteBarrier(object, object->prototype);

    Struct_AddString(object, "message", message, 0);
    Struct_AddString(object, "longMessage", longMessage, 0);
    Struct_AddString(object, "script", scriptName, 0);
    Struct_AddReal(object, "line", double(line), 0);

    RValue stack = RValue_MakeUndefined();
    stack.kind = KIND_ARRAY;
    stack.arr = Array_New();
    // A count of 0 still gives an empty "stacktrace" array, so handlers can read the member
    // without checking for it.
    Array_SetLength(stack.arr, count);
    for (int32_t i = 0; i < count; ++i) {
        RValue* element = Array_GetElement(stack.arr, i);
        RValue_InitString(element, stackTexts[i] != nullptr ? stackTexts[i] : "");
        element->flags = 0;
        QX_FREE(stackTexts[i]);
    }
    if (stackTexts != nullptr) QX_FREE(stackTexts);
    Struct_AddValue(object, "stacktrace", &stack, 0);
    RValue_Release(&stack);
}

// ---- context and seams ----

namespace runtime {

ErrorEventContext& error_event_context() { return g_context; }
void set_error_report_names(const ErrorReportNames& names) { g_names = names; }

const ErrorReportNames& error_report_names() { return g_names; }

namespace error_detail {

// Answers null for any value that isn't an exception struct, including a struct of another class,
// so callers fall back to the general text.
const RValue* exception_member(const RValue& value, const char* name)
{
    if (RValue_Kind(value) != KIND_OBJECT || value.obj == nullptr) return nullptr;
    if (value.obj->className == nullptr || std::strcmp(value.obj->className, "QXVNLException") != 0) return nullptr;
    return value.obj->FindMemberByName(name);
}

std::string thrown_text(const RValue& value)
{
    RValue text = RValue_MakeUndefined();
    std::string out;
    try {
        JS_ToString(&text, &value);
        out = RValue_StringTextOrEmpty(&text);
    } catch (const QXVNLException&) {
        // A failing toString must not replace the error being described, so the kind name stands
        // in. Other native exceptions pass through to the caller.
        out = RValue_KindName(&value);
    }
    RValue_Release(&text);
    return out;
}

void ensure_root_marker()
{
    // Registers once only, however many exceptions are made.
    if (g_marker_registered) return;
    GC_RegisterRootMarker(&QXVNLException::mark_live, nullptr);
    g_marker_registered = true;
}

void add_root(const RValue& value)
{
    const uint32_t kind = RValue_Kind(value);
    // Only arrays, objects and accessors are handed to the collector here; other kinds add no
    // root.
    if (kind == KIND_ARRAY) {
        GC_AddCollectionRoot(value.arr);
    } else if (kind == KIND_OBJECT || kind == KIND_ACCESSOR) {
        GC_AddCollectionRoot(value.obj);
    }
}

}  // namespace error_detail

}  // namespace runtime
