// The "Misc.." builtin family: events, alarms, the collector, the game speed and debugging, with
// the family's registration table. The variable builtins are in host/variable_builtins.cpp.
#include "host/misc_builtins.h"

#include <cstring>
#include <string>

#include "builtins/date_builtins.h"
#include "data/game_header.h"
#include "debug/debug_link.h"
#include "host/async_queue.h"
#include "host/code_error_dialog.h"
#include "host/debug_file.h"
#include "host/command_line.h"
#include "host/external_calls.h"
#include "host/frame_loop.h"
#include "host/options.h"
#include "host/run_helpers.h"
#include "host/window_builtins.h"
#include "particles/particle_systems.h"
#include "particles/particle_types.h"
#include "render/gif_recording.h"
#include "sequences/timeline.h"
#include "render/render_hooks.h"
#include "render/script_arrays.h"
#include "runtime/builtin_table.h"
#include "runtime/call_frame.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "runtime/object_base.h"
#include "runtime/object_builtins.h"
#include "runtime/ref_string.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/object_definition.h"
#include "world/object_table.h"
#include "world/path.h"
#include "world/room.h"
#include "world/room_table.h"

// ---- direct entry points -------------------------------------------------------------------------

void Event_PerformInherited(CInstance* self, CInstance* other)
{
    // The climb starts from the object index in the current event context, not from self's own
    // object. With C derived from B and B from A, starting from self inside B's event would pick B
    // again and never reach A.
    const runtime::ErrorEventContext& context = runtime::error_event_context();
    ObjectDefinition* object = Object_FindByIndex(context.objectIndex);
    // No object for the context, no parent, or a parent index that names no object: the call ends
    // quietly, since inheriting nothing is not an error here.
    if (object == nullptr || object->parentIndex < 0 || Object_FindByIndex(object->parentIndex) == nullptr) return;
    // Same self, other, event type and number as the running event; only the object whose event is
    // performed changes.
    PerformEvent(self, other, object->parentIndex, context.eventType, context.eventNumber);
}

// Writes a value to the output console as one line and, when debugger events are logged, to the
// debug log as well. A string is taken as it is; any other kind goes through text_form.
void Debug_ShowMessage(const RValue& value)
{
    // Text of up to 1024 characters goes out in one call; longer text is cut into pieces of 1023,
    // so the two limits differ by one.
    constexpr size_t kWhole = 1024, kPiece = 1023;
    const std::string text =
        RValue_Kind(value) == KIND_STRING ? std::string(Arg_AsString(&value, 0)) : runtime::text_form(value);
    if (text.size() <= kWhole) {
        OutputConsole.Output("%s\n", text.c_str());
    } else {
        // Counts the pieces before the last one. The minus one keeps the last piece from being
        // empty: 2046 characters give 2045 / 1023 = 1 full piece and a last piece of 1023, while
        // 3000 give 2 and a last piece of 954.
        const size_t pieces = (text.size() - 1) / kPiece;
        for (size_t i = 0; i < pieces; ++i) OutputConsole.Output("%s", text.substr(i * kPiece, kPiece).c_str());
        // Only the last piece carries the newline, so the pieces join into one line on the
        // console.
        OutputConsole.Output("%s\n", text.substr(pieces * kPiece).c_str());
    }
    // The log gets the whole text in one call, not the console's pieces. It is passed as an
    // argument of "%s", so a percent sign in a script's message is not read as a format.
    if (host::debugger_events_logged()) debug::Debug_LogEvent(1, "%s", text.c_str());
}

namespace host {

namespace {

void put_real(RValue& r, double value) { r = RValue_MakeReal(value); }

// Events run on an instance; called on anything else they do nothing.
CInstance* instance_or_null(CInstance* self) { return Object_IsInstance(self) ? self : nullptr; }

// Gives each builtin the signature the registration rows expect: r takes the result, a holds argc
// arguments. The parameters are marked maybe_unused because most bodies need only some of them. A
// body that does not write r leaves the caller's value there.
#define QX_MISC(name)                                                                              \
    void F##name([[maybe_unused]] RValue& r, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
                 [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* a)

// ---- events ----

QX_MISC(event_inherited)
{
    if (instance_or_null(self) != nullptr) Event_PerformInherited(self, other);
}
QX_MISC(event_perform)
{
    const int32_t type = Arg_AsInt32(a, 0), number = Arg_AsInt32(a, 1);
    // A self that is not an instance is passed on as null, so the object's memory is never treated
    // as a CInstance.
    PerformEvent_Safe(instance_or_null(self), other, type, number);
}
QX_MISC(event_perform_async)
{
    const int32_t number = Arg_AsInt32(a, 0), map = Arg_AsInt32(a, 1);
    // Scripts give the event number first and the map second; the queue takes them the other way
    // round. No instance is needed, as self is not used.
    AsyncQueue_PostMap(map, number);
}
QX_MISC(event_user)
{
    // User events sit from number 10 up within the "other" events, so event_user(3) performs
    // number 13.
    PerformEvent_Safe(instance_or_null(self), other, EVENT_OTHER, 10 + Arg_AsInt32(a, 0));
}
QX_MISC(event_perform_object)
{
    const int32_t object = Arg_AsInt32(a, 0), type = Arg_AsInt32(a, 1), number = Arg_AsInt32(a, 2);
    // The object comes from the script, not from self, so an instance can run the event of an
    // object it is not derived from. This call is the plain PerformEvent, hence the explicit test
    // of self.
    if (instance_or_null(self) != nullptr) PerformEvent(self, other, object, type, number);
}

// ---- alarms ----

QX_MISC(alarm_get)
{
    const int32_t index = Arg_AsInt32(a, 0);
    // The sign is tested before the cast, which would turn -1 into 4294967295. A negative index or
    // a self that is not an instance reads as -1.
    put_real(r, instance_or_null(self) != nullptr && index >= 0 ? self->GetAlarm(uint32_t(index)) : -1);
}
QX_MISC(alarm_set)
{
    const int32_t index = Arg_AsInt32(a, 0), value = Arg_AsInt32(a, 1);
    // The same tests as in alarm_get; when they fail, the call changes nothing and raises no
    // error.
    if (instance_or_null(self) != nullptr && index >= 0) self->SetAlarm(uint32_t(index), value);
}

// ---- debug ----

// A value of the options file's section named like the extension; "<none>" for a missing key.
QX_MISC(extension_get_string)
{
    // Set before any test, so that r already holds a string on the two error paths.
    RValue_AssignString(&r, "");
    if (argc != 2) {
        VM_ThrowError("extension_get_string() - should be passed two parameters");
        return;
    }
    const std::string extension = Arg_AsString(a, 0);
    const std::string option = Arg_AsString(a, 1);
    const char* value = nullptr;
    // A false return and a null value mean different things: false raises the error about the
    // extension, while true with a null value is a missing key and gives the placeholder text
    // below.
    if (!host::options_ini_lookup(extension.c_str(), option.c_str(), &value)) {
        VM_ThrowError("extension_get_string() - Extension not found, extension name not listed with options");
        return;
    }
    RValue_AssignString(&r, value != nullptr ? value : "<none>");
}

QX_MISC(show_debug_message)
{
    Debug_ShowMessage(a[0]);
}
// Bit 0x2 of the debug flags shows the debug overlay.
QX_MISC(show_debug_overlay)
{
    int32_t& flags = command_line().debug_flags;
    // Only this one bit changes: flags of 0x5 become 0x7 when switched on and 0x5 again when
    // switched off.
    flags = Arg_AsBool(a, 0) ? (flags | 0x2) : (flags & ~0x2);
}

// Callback for MemoryManager_ReportUsage: user is the result struct of debug_event, and each
// reported figure becomes a field named by its key. The cast drops any fraction, so 12.7 is stored
// as 12.
void add_total_used(void* user, const char* key, double value, const char*)
{
    Struct_AddInt64(static_cast<QXObjectBase*>(user), key, static_cast<int64_t>(value), 0);
}

// The counts of the resource tables this runner has; tables of subsystems not built count 0.
void report_resource_counts(QXObjectBase* result)
{
    // Of the figures below, only those of the data structures and the buffers also become struct
    // fields; the others are written to the console alone.
    DebugConsole.Output("Resource Counts\n");
    // Runs in parallel with the console labels that follow: entry i of both must name the same
    // structure, and the loop's bound of 7 must change with their length. Entry 0 prints "DS
    // Lists: 0" and adds the fields "listCount" and "listMaxIndex".
    static const char* const kDataStructures[] = {"list", "map", "queue", "grid", "priority", "stack", "mpGrid"};
    static const char* const kDataStructureLines[] = {"DS Lists", "DS Maps", "DS Queues", "DS Grids",
                                                      "DS Priority", "DS Stacks", "MP Grids"};
    for (int i = 0; i < 7; ++i) {
        DebugConsole.Output("%s: %d\n", kDataStructureLines[i], 0);
        Struct_AddReal(result, (std::string(kDataStructures[i]) + "Count").c_str(), 0, 0);
        Struct_AddReal(result, (std::string(kDataStructures[i]) + "MaxIndex").c_str(), 0, 0);
    }
    // Without a current room the line is left out instead of showing 0.
    if (CurrentRoom != nullptr) DebugConsole.Output("Instances: %d\n", CurrentRoom->active.count);
    DebugConsole.Output("Sprites: %d\n", 0);
    DebugConsole.Output("Surfaces: %d\n", 0);
    DebugConsole.Output("Paths: %d\n", Path_CountExisting());
    DebugConsole.Output("Buffers: %d\n", 0);
    Struct_AddReal(result, "bufferCount", 0, 0);
    Struct_AddReal(result, "bufferMaxIndex", 0, 0);
    DebugConsole.Output("Fonts: %d\n", 0);
    DebugConsole.Output("Rooms: %d\n", Room_CountExisting());
    DebugConsole.Output("Timelines: %d\n", TimeLine_CountLive());
    DebugConsole.Output("Audio Emitters: %d\n", 0);
    DebugConsole.Output("Particle Systems: %d\n", ParticleSystem_CountLive());
    DebugConsole.Output("Particle Types: %d\n", ParticleType_CountLive());
    DebugConsole.Output("Particle Emitters: %d\n", ParticleEmitter_CountLive());
}

// Each command is matched on its first n characters, in this order; the first match acts.
QX_MISC(debug_event)
{
    const char* text = Arg_AsString(a, 0);
    // The struct is made before the command is matched, so every command, even an unknown one,
    // returns a struct. Only DumpMemory and ResourceCounts put fields in it.
    Struct_NewObject(&r);
    QXObjectBase* result = r.obj;
    MemoryManager_LogEvent("%s", text);
    // The terminator is not compared, so trailing text is accepted: "ResourceCounts now" still
    // matches. Each n must be long enough to tell a command from its neighbours: "VMTraceOn" and
    // "VMTraceOff" first differ at their ninth character, so 9 is the least that works for the
    // first.
    auto is = [text](const char* command, size_t n) { return std::strncmp(text, command, n) == 0; };
    CommandLineOptions& options = command_line();
    if (is("DumpMemory", 6)) {
        // The length of 6 means that any text starting with "DumpMe" lands here.
        MemoryManager_ReportUsage(add_total_used, result);
    } else if (is("VMTraceOn", 9)) {
        options.vm_trace = true;
    } else if (is("VMTraceOff", 10)) {
        options.vm_trace = false;
    } else if (is("VMBadRefsIgnore", 15) || is("VMBadRefsCrash", 14)) {
        // The interpreter always raises on a bad reference; nothing to switch.
    } else if (is("MultithreadGCOn", 15)) {
        runtime::gc_switches.workerRequested = true;
    } else if (is("MultithreadGCOff", 15)) {
        // 15 characters are one short of the full name, but "MultithreadGCOf" already differs from
        // "MultithreadGCOn" in its last character.
        runtime::gc_switches.workerRequested = false;
    } else if (is("OutputDebugOn", 13)) {
        options.output_debug_string = true;
    } else if (is("OutputDebugOff", 14)) {
        options.output_debug_string = false;
    } else if (is("BreakOnError", 12)) {
        set_break_on_error(true);
    } else if (is("ResourceCounts", 14)) {
        report_resource_counts(result);
    }
    // Logged after the command has acted, and for unknown commands too.
    if (debugger_events_logged()) debug::Debug_LogEvent(1, "%s", text);
}

// ---- collector ----

QX_MISC(gc_collect) { GC_RequestCollection(); }
// Changes only the switch; no collection is started or asked for here.
QX_MISC(gc_enable) { runtime::gc_switches.enabled = Arg_AsBool(a, 0); }
QX_MISC(gc_is_enabled) { put_real(r, runtime::gc_switches.enabled ? 1 : 0); }
QX_MISC(gc_target_frame_time)
{
    const int64_t microseconds = Arg_AsInt64(a, 0);
    // A negative budget is stored as 0, so the getter never returns a negative value set from
    // here.
    runtime::gc_switches.timeBudgetUs = microseconds < 0 ? 0 : microseconds;
}
QX_MISC(gc_get_target_frame_time)
{
    r = RValue_MakeInt64(runtime::gc_switches.timeBudgetUs);
}
// Builds a struct from two sources: the figures kept for the generation collected last, and a
// fresh count of the objects now in the registry. The two need not describe the same moment.
QX_MISC(gc_get_stats)
{
    Struct_NewObject(&r);
    QXObjectBase* stats = r.obj;
    const int32_t generation = runtime::gc_last_collected_generation();
    runtime::GCGenerationStats figures{};
    // The range is tested before the generation is used to fetch figures. When it is out of range
    // or the statistics are not valid, the first three fields read 0, while generation_collected
    // still shows the raw number.
    const bool valid = generation >= 0 && generation < GC_GENERATION_COUNT && runtime::gc_statistics_valid();
    if (valid) runtime::gc_generation_stats(generation, &figures);
    Struct_AddReal(stats, "objects_touched", valid ? figures.markedCount : 0, 0);
    Struct_AddReal(stats, "objects_collected", valid ? figures.freedCount : 0, 0);
    Struct_AddReal(stats, "traversal_time", valid ? double(figures.timeUs) : 0, 0);
    Struct_AddReal(stats, "collection_time", 0, 0);
    Struct_AddReal(stats, "gc_frame", runtime::gc_frame(), 0);
    Struct_AddReal(stats, "generation_collected", generation, 0);
    Struct_AddReal(stats, "num_generations", GC_GENERATION_COUNT, 0);
    // Objects per generation, counted over the registry.
    double counts[GC_GENERATION_COUNT] = {};
    const int32_t capacity = GCRegistry_Capacity();
    // Visits every slot up to the registry's capacity, not just the used ones, so the cost grows
    // with capacity. Empty slots and objects with a generation outside the table are skipped,
    // which also keeps the index into counts in bounds.
    for (int32_t slot = 0; slot < capacity; ++slot) {
        const QXObjectBase* object = GCRegistry_Get(slot);
        if (object != nullptr && object->generation >= 0 && object->generation < GC_GENERATION_COUNT) {
            counts[object->generation] += 1;
        }
    }
    RValue array = RValue_MakeUndefined();
    render::set_real_array(array, counts, GC_GENERATION_COUNT);
    Struct_AddValue(stats, "num_objects_in_generation", &array, 0);
    // The array was only needed to fill the field, so the local reference is given up here.
    RValue_ReleaseToUndefined(&array);
}

// ---- game speed ----

QX_MISC(game_set_speed)
{
    // The clock keeps frames per second. Type 0 passes the value through; type 1 takes
    // microseconds per frame, so 20000 becomes 1000000 / 20000 = 50. With any other type a
    // positive value changes nothing.
    const double value = Arg_AsReal(a, 0);
    const int32_t type = Arg_AsInt32(a, 1);
    if (value < 0) {
        VM_ThrowError("game_set_speed() - game time can't run backwards");
        return;
    }
    // Zero is handled before the type is looked at: it sets a speed of 0 for every type and keeps
    // the division below from dividing by zero.
    if (value == 0) {
        GameClock::SetSpeed(0.0);
    } else if (type == 0) {
        GameClock::SetSpeed(value);
    } else if (type == 1) {
        GameClock::SetSpeed(1000000.0 / value);
    }
}
QX_MISC(game_get_speed)
{
    const int32_t type = Arg_AsInt32(a, 0);
    const double speed = g_GameClock.speed;
    // Without this test a speed of 0 would be a divisor below; it reads as 0 whatever the type.
    if (speed <= 0.0) {
        put_real(r, 0);
        return;
    }
    // Every type other than 0 gives microseconds per frame, unlike the setter, which acts only on
    // 0 and 1. A speed of 50 reads as 50 or as 20000.
    put_real(r, type == 0 ? speed : 1000000.0 / speed);
}

#undef QX_MISC

// Each row holds the script's name for the builtin, the function and the declared argument count.
// A new builtin needs a row in one of these tables, or scripts cannot call it by name.
const runtime::BuiltinRow kEventRows[] = {
    {"event_inherited", Fevent_inherited, 0},
    {"event_perform", Fevent_perform, 2},
    {"event_perform_async", Fevent_perform_async, 2},
    {"event_user", Fevent_user, 1},
    {"event_perform_object", Fevent_perform_object, 3},
};
// Registered unless the header's flag bit 0x1000 is set.
const runtime::BuiltinRow kExternalRows[] = {
    {"external_define", Fexternal_define, -1},
    {"external_call", Fexternal_call, -1},
    {"external_free", Fexternal_free, 1},
};
const runtime::BuiltinRow kDebugRows[] = {
    {"window_handle", Fwindow_handle, 0},
    {"window_device", Fwindow_device, 0},
    {"show_debug_message", Fshow_debug_message, 1},
    {"show_debug_overlay", Fshow_debug_overlay, 1},
    {"debug_event", Fdebug_event, 1},
    {"debug_get_callstack", Fdebug_get_callstack, 0},
};
// Major version 2 and up.
const runtime::BuiltinRow kGifRows[] = {
    {"gif_add_surface", render::Fgif_add_surface, 3},
    {"gif_save", render::Fgif_save, 2},
    {"gif_save_buffer", render::Fgif_save_buffer, 1},
    {"gif_open", render::Fgif_open, -1},
};
// Most variable_struct_ names share the function of their variable_instance_ twin, so a change to
// one of those functions reaches both names. Only set_pre, set_post and remove have functions of
// their own.
const runtime::BuiltinRow kVariableRows[] = {
    {"alarm_set", Falarm_set, 2},
    {"alarm_get", Falarm_get, 1},
    {"variable_global_exists", Fvariable_global_exists, 1},
    {"variable_global_get", Fvariable_global_get, 1},
    {"variable_global_set", Fvariable_global_set, 2},
    {"variable_instance_exists", Fvariable_instance_exists, 2},
    {"variable_instance_get", Fvariable_instance_get, 2},
    {"variable_instance_set", Fvariable_instance_set, 3},
    {"variable_instance_get_names", Fvariable_instance_get_names, 1},
    {"variable_instance_names_count", Fvariable_instance_names_count, 1},
    {"variable_struct_exists", Fvariable_instance_exists, 2},
    {"variable_struct_get", Fvariable_instance_get, 2},
    {"variable_struct_set", Fvariable_instance_set, 3},
    {"variable_struct_set_pre", Fvariable_struct_set_pre, 3},
    {"variable_struct_set_post", Fvariable_struct_set_post, 3},
    {"variable_struct_get_names", Fvariable_instance_get_names, 1},
    {"variable_struct_names_count", Fvariable_instance_names_count, 1},
    {"variable_struct_remove", Fvariable_struct_remove, 2},
};
// Major version 2 and up.
const runtime::BuiltinRow kCollectorRows[] = {
    {"gc_collect", Fgc_collect, 0},
    {"gc_enable", Fgc_enable, 1},
    {"gc_is_enabled", Fgc_is_enabled, 0},
    {"gc_get_stats", Fgc_get_stats, 0},
    {"gc_target_frame_time", Fgc_target_frame_time, 1},
    {"gc_get_target_frame_time", Fgc_get_target_frame_time, 1},
};
// The clipboard, the date builtins and the game speed.
const runtime::BuiltinRow kClipboardDateSpeedRows[] = {
    {"clipboard_has_text", Fclipboard_has_text, 0},
    {"clipboard_set_text", Fclipboard_set_text, 1},
    {"clipboard_get_text", Fclipboard_get_text, 0},
    {"date_current_datetime", builtins::Fdate_current_datetime, 0},
    {"date_create_datetime", builtins::Fdate_create_datetime, 6},
    {"date_valid_datetime", builtins::Fdate_valid_datetime, 6},
    {"date_inc_year", builtins::Fdate_inc_year, 2},
    {"date_inc_month", builtins::Fdate_inc_month, 2},
    {"date_inc_week", builtins::Fdate_inc_week, 2},
    {"date_inc_day", builtins::Fdate_inc_day, 2},
    {"date_inc_hour", builtins::Fdate_inc_hour, 2},
    {"date_inc_minute", builtins::Fdate_inc_minute, 2},
    {"date_inc_second", builtins::Fdate_inc_second, 2},
    {"date_get_year", builtins::Fdate_get_year, 1},
    {"date_get_month", builtins::Fdate_get_month, 1},
    {"date_get_week", builtins::Fdate_get_week, 1},
    {"date_get_day", builtins::Fdate_get_day, 1},
    {"date_get_hour", builtins::Fdate_get_hour, 1},
    {"date_get_minute", builtins::Fdate_get_minute, 1},
    {"date_get_second", builtins::Fdate_get_second, 1},
    {"date_get_weekday", builtins::Fdate_get_weekday, 1},
    {"date_get_day_of_year", builtins::Fdate_get_day_of_year, 1},
    {"date_get_hour_of_year", builtins::Fdate_get_hour_of_year, 1},
    {"date_get_minute_of_year", builtins::Fdate_get_minute_of_year, 1},
    {"date_get_second_of_year", builtins::Fdate_get_second_of_year, 1},
    {"date_year_span", builtins::Fdate_year_span, 2},
    {"date_month_span", builtins::Fdate_month_span, 2},
    {"date_week_span", builtins::Fdate_week_span, 2},
    {"date_day_span", builtins::Fdate_day_span, 2},
    {"date_hour_span", builtins::Fdate_hour_span, 2},
    {"date_minute_span", builtins::Fdate_minute_span, 2},
    {"date_second_span", builtins::Fdate_second_span, 2},
    {"date_compare_datetime", builtins::Fdate_compare_datetime, 2},
    {"date_compare_date", builtins::Fdate_compare_date, 2},
    {"date_compare_time", builtins::Fdate_compare_time, 2},
    {"date_date_of", builtins::Fdate_date_of, 1},
    {"date_time_of", builtins::Fdate_time_of, 1},
    {"date_datetime_string", builtins::Fdate_datetime_string, 1},
    {"date_date_string", builtins::Fdate_date_string, 1},
    {"date_time_string", builtins::Fdate_time_string, 1},
    {"date_days_in_month", builtins::Fdate_days_in_month, 1},
    {"date_days_in_year", builtins::Fdate_days_in_year, 1},
    {"date_leap_year", builtins::Fdate_leap_year, 1},
    {"date_is_today", builtins::Fdate_is_today, 1},
    {"date_set_timezone", builtins::Fdate_set_timezone, 1},
    {"date_get_timezone", builtins::Fdate_get_timezone, 0},
    {"game_set_speed", Fgame_set_speed, 2},
    {"game_get_speed", Fgame_get_speed, 2},
    {"extension_get_string", Fextension_get_string, 2},
};

}  // namespace

// Registers the tables above in a fixed order, leaving out those that the game data does not call
// for. The game header and the legacy flag are read once, here, so both must be set before this
// runs; a later change to them adds or removes nothing.
void register_misc_family()
{
    const data::GameHeader& header = data::game_header();
    const bool major = !g_RenderHooks.legacy_game_data;
    runtime::register_builtin_rows(kEventRows);
    if ((header.option_flags & 0x1000u) == 0) runtime::register_builtin_rows(kExternalRows);
    runtime::register_builtin_rows(kDebugRows);
    if (major) runtime::register_builtin_rows(kGifRows);
    runtime::register_builtin_rows(kVariableRows);
    if (major) runtime::register_builtin_rows(kCollectorRows);
    runtime::register_builtin_rows(kClipboardDateSpeedRows);
}

}  // namespace host
