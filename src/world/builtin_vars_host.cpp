// The global builtin variables of the host's state: score, lives and health with their events, the
// game's identity and directories, input, captions, frame rates, dates, the event being performed,
// the error state, the application surface and the platform variables. GameGlobals lives here.
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include "data/file_services.h"
#include "data/game_header.h"
#include "data/save_area.h"
#include "platform/executable_path.h"
#include "platform/utf8.h"
#include "render/surfaces.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "world/builtin_variables.h"
#include "world/builtin_vars_internal.h"
#include "world/event_dispatch.h"

// A single shared object: the room variables also use it, for transitionKind and viewCurrent. Its
// three caption pointers hold counted references, so they must be released before they are
// overwritten.
GameGlobals g_GameGlobals;

namespace {

// Sub-event numbers, performed under EVENT_OTHER by the setters of lives and health.
constexpr int32_t kEventNoMoreLives = 6;
constexpr int32_t kEventNoMoreHealth = 9;

// Each service is a function pointer that the host may leave null, so every use below tests it or
// goes through call_or.
world::BuiltinVarServices& svc() { return world::builtin_var_services(); }

using world::var_put;

// Null text becomes an empty string, so callers can pass on a pointer without checking it.
bool put_text(RValue* out, const char* text)
{
    RValue_InitString(out, text != nullptr ? text : "");
    return true;
}

// Being a local static, the string is constructed on first use and does not depend on
// initialization order between source files. Empty means that no directory has been set yet.
std::string& working_directory_text()
{
    static std::string text;
    return text;
}

// A directory as game code sees it: with a trailing separator. The empty directory stays empty
// (a lone separator would name the file system's root).
bool put_directory(RValue* out, std::string dir)
{
    // Either kind of slash counts as an ending, so "/home/a" becomes "/home/a/" while a path
    // already ending in a backslash is left alone.
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return put_text(out, dir.c_str());
}

// Takes the pointer by reference in order to clear it, so the same reference cannot be released a
// second time through it.
void release_caption(RefString*& caption)
{
    RefString_Release(caption);
    caption = nullptr;
}

// Hands over the string record itself instead of building a new string from its characters. A
// caption that was never set reads as empty text.
bool get_caption(RefString* caption, RValue* out)
{
    if (caption == nullptr) return put_text(out, "");
    RValue_AssignStringRecord(out, caption);
    return true;
}

// A string value's record replaces the caption (shared); other values leave it as it is.
bool set_caption(RefString*& caption, RValue* value)
{
    if (RValue_Kind(*value) != KIND_STRING) return true;
    RefString* record = value->str;
    // The new reference is taken before the old one is dropped because both may be the same
    // record. Assigning a caption to itself with a count of 1 goes to 2 and back to 1; in the
    // other order it would reach 0 first and the record would be gone.
    if (record != nullptr) ++record->refCount;
    RefString_Release(caption);
    caption = record;
    return true;
}

// The event fires only on the step from positive to below 1: going from 3 to 0 performs it, going
// from 0 to -1 does not.
bool set_lives(CInstance*, int32_t, RValue* value)
{
    const int32_t old = g_GameGlobals.lives;
    // Stored before the event is performed, so event code that reads lives sees the new value. If
    // that code assigns lives again, the nested call compares against this value.
    g_GameGlobals.lives = world::var_rounded(value);
    if (old > 0 && g_GameGlobals.lives < 1) PerformEvent_AllInstances(EVENT_OTHER, kEventNoMoreLives);
    return true;
}

// Works like set_lives, but health is kept as an unrounded double, so the limit is exactly zero:
// 0.4 is still healthy, and the event comes when the value reaches 0 or less.
bool set_health(CInstance*, int32_t, RValue* value)
{
    const double old = g_GameGlobals.health;
    g_GameGlobals.health = world::var_as_number(value);
    if (old > 0.0 && g_GameGlobals.health <= 0.0) PerformEvent_AllInstances(EVENT_OTHER, kEventNoMoreHealth);
    return true;
}

// The last character as UTF-8 text.
bool get_last_char(CInstance*, int32_t, RValue* out)
{
    // The code is 0 if the host supplies no function for it.
    const uint32_t c = svc().last_char != nullptr ? uint32_t(svc().last_char()) : 0;
    // A code point takes at most four bytes in UTF-8. The fifth, zeroed by the initializer, keeps
    // the text terminated.
    char text[5] = {};
    platform::utf8_encode(text, c);
    return put_text(out, text);
}

// Calendar fields of now: 0 year (+1900), 1 month (1..12), 2 day, 3 weekday, 4 hour, 5 minute,
// 6 second.
int32_t date_field(int which)
{
    // Filled completely by one of the two branches on each call, so every date variable takes the
    // time afresh and two reads in a script can fall on either side of a second or of midnight.
    int32_t f[7];
    // The service must deliver its fields in the std::tm convention, with years counted from 1900
    // and months from 0, because the corrections below apply to both sources.
    if (svc().date_now != nullptr) {
        svc().date_now(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        // Converts to local time in the caller's own struct instead of the static buffer that
        // localtime shares.
        localtime_r(&now, &tm);
        f[0] = tm.tm_year;
        f[1] = tm.tm_mon;
        f[2] = tm.tm_mday;
        f[3] = tm.tm_wday;
        f[4] = tm.tm_hour;
        f[5] = tm.tm_min;
        f[6] = tm.tm_sec;
    }
    // A year field of 124 reads as 2024 and a month field of 0 as 1. The other fields need no
    // correction, so the weekday from the system clock is 0 for Sunday.
    if (which == 0) return f[0] + 1900;
    if (which == 1) return f[1] + 1;
    return f[which];
}

// Calls a host function or gives the fallback if there is none. T is deduced from both arguments,
// so they must agree: a function returning float needs 0.0f, as a plain 0 would not compile.
template <typename T>
T call_or(T (*fn)(), T fallback)
{
    return fn != nullptr ? fn() : fallback;
}

// The expression runs on each read, so a service installed after registration is still picked up.
#define GET(expr) [](CInstance*, int32_t index, RValue* out) -> bool { (void)index; return var_put(out, (expr)); }
#define SET(stmt) [](CInstance*, int32_t index, RValue* value) -> bool { (void)index; (void)value; stmt; return true; }

// Registered between the two tables of the room variables. Only lives and health need named
// setters, since a change there can perform an event; score is simply stored.
const world::GlobalVariableEntry kGameState[] = {
    {"score", GET(g_GameGlobals.score), SET(g_GameGlobals.score = world::var_rounded(value))},
    {"lives", GET(g_GameGlobals.lives), set_lives},
    {"health", GET(g_GameGlobals.health), set_health},
    {"game_id", GET(data::game_header().game_id), nullptr},
    {"game_display_name", [](CInstance*, int32_t, RValue* out) { return put_text(out, data::game_header().display_name); },
     nullptr},
    {"game_project_name", [](CInstance*, int32_t, RValue* out) { return put_text(out, data::game_header().game_name); },
     nullptr},
    {"game_save_id", [](CInstance*, int32_t, RValue* out) { return put_directory(out, File_GetSaveDirectory()); },
     nullptr},
    {"working_directory", [](CInstance*, int32_t, RValue* out) { return put_directory(out, working_directory_text()); },
     nullptr},
    {"temp_directory", [](CInstance*, int32_t, RValue* out) { return put_directory(out, File_GetTempDirectory()); },
     nullptr},
    {"program_directory",
     [](CInstance*, int32_t, RValue* out) {
         // Keeps everything up to and including the last separator: "/opt/g/run" has it at
         // position 6, so seven characters remain, "/opt/g/". A path without a separator gives the
         // empty directory, which put_directory leaves empty.
         const std::string& exe = platform::executable_path();
         const size_t cut = exe.find_last_of("/\\");
         return put_directory(out, cut == std::string::npos ? std::string() : exe.substr(0, cut + 1));
     },
     nullptr},
};

// Values out of range are dropped without an error: mouse buttons must be 1 to 5 and keyboard_key
// 0 to 255, while keyboard_lastkey is passed on unchecked. Assigning show_score also records that
// the game made the choice, even when the value assigned is the one already in place.
const world::GlobalVariableEntry kHostState[] = {
    {"mouse_x", GET(call_or(svc().mouse_x, 0.0f)), nullptr},
    {"mouse_y", GET(call_or(svc().mouse_y, 0.0f)), nullptr},
    {"mouse_button", GET(call_or(svc().mouse_button, 0)), SET({
         const int32_t b = world::var_rounded(value);
         if (b >= 1 && b <= 5 && svc().set_mouse_button != nullptr) svc().set_mouse_button(b);
     })},
    {"mouse_lastbutton", GET(call_or(svc().mouse_last_button, 0)), SET({
         const int32_t b = world::var_rounded(value);
         if (b >= 1 && b <= 5 && svc().set_mouse_last_button != nullptr) svc().set_mouse_last_button(b);
     })},
    {"keyboard_key", GET(call_or(svc().key, 0)), SET({
         const int32_t k = world::var_rounded(value);
         if (k >= 0 && k <= 255 && svc().set_key != nullptr) svc().set_key(k);
     })},
    {"keyboard_lastkey", GET(call_or(svc().last_key, 0)),
     SET(if (svc().set_last_key != nullptr) svc().set_last_key(world::var_rounded(value)))},
    {"keyboard_lastchar", get_last_char, SET({
         const char* text = RValue_StringText(value);
         if (text != nullptr && svc().set_last_char != nullptr) svc().set_last_char(uint8_t(text[0]));
     })},
    {"keyboard_string",
     [](CInstance*, int32_t, RValue* out) { return put_text(out, call_or<const char*>(svc().keyboard_string, "")); },
     SET(if (svc().set_keyboard_string != nullptr) svc().set_keyboard_string(RValue_StringText(value)))},
    {"cursor_sprite", GET(g_GameGlobals.cursorSprite), SET(g_GameGlobals.cursorSprite = world::var_rounded(value))},
    {"show_score", GET(g_GameGlobals.showScore), SET({
         g_GameGlobals.showScore = world::var_flag_at_least_one(value);
         g_GameGlobals.showScoreSetByGame = true;
     })},
    {"show_lives", GET(g_GameGlobals.showLives), SET(g_GameGlobals.showLives = world::var_flag_at_least_one(value))},
    {"show_health", GET(g_GameGlobals.showHealth), SET(g_GameGlobals.showHealth = world::var_flag_at_least_one(value))},
    {"caption_score", [](CInstance*, int32_t, RValue* out) { return get_caption(g_GameGlobals.captionScore, out); },
     [](CInstance*, int32_t, RValue* value) { return set_caption(g_GameGlobals.captionScore, value); }},
    {"caption_lives", [](CInstance*, int32_t, RValue* out) { return get_caption(g_GameGlobals.captionLives, out); },
     [](CInstance*, int32_t, RValue* value) { return set_caption(g_GameGlobals.captionLives, value); }},
    {"caption_health", [](CInstance*, int32_t, RValue* out) { return get_caption(g_GameGlobals.captionHealth, out); },
     [](CInstance*, int32_t, RValue* value) { return set_caption(g_GameGlobals.captionHealth, value); }},
    {"fps", GET(call_or(svc().fps, 0)), nullptr},
    {"fps_real", GET(call_or(svc().fps_real, 0.0f)), nullptr},
    {"current_time", GET(double(Clock_GetMicroseconds() / 1000)), nullptr},
    {"current_year", GET(date_field(0)), nullptr},
    {"current_month", GET(date_field(1)), nullptr},
    {"current_day", GET(date_field(2)), nullptr},
    {"current_weekday", GET(date_field(3)), nullptr},
    {"current_hour", GET(date_field(4)), nullptr},
    {"current_minute", GET(date_field(5)), nullptr},
    {"current_second", GET(date_field(6)), nullptr},
    {"event_type", GET(runtime::error_event_context().eventType), nullptr},
    {"event_number", GET(runtime::error_event_context().eventNumber), nullptr},
    {"event_object", GET(runtime::error_event_context().objectIndex), nullptr},
    {"event_action", GET(0.0), nullptr},
    {"error_occurred", GET(runtime::error_occurred() ? 1.0 : 0.0),
     SET(runtime::set_error_occurred(world::var_as_number(value) >= 0.5))},
    {"error_last", [](CInstance*, int32_t, RValue* out) { return put_text(out, runtime::error_last()); },
     SET(if (RValue_Kind(*value) == KIND_STRING) runtime::set_error_last(RValue_StringTextOrEmpty(value)))},
    {"application_surface", GET(Surface_GetApplicationSurface()), nullptr},
    {"font_texture_page_size", GET(g_GameGlobals.fontTexturePageSize),
     SET(g_GameGlobals.fontTexturePageSize = Arg_AsInt32(value, 0))},
};

// The type, device and browser entries are fixed values. Only the version and the browser size
// come from the host, and they read 0 without it.
const world::GlobalVariableEntry kOsVariables[] = {
    {"os_type", GET(0.0), nullptr},
    {"os_device", GET(-1.0), nullptr},
    {"os_version", GET(call_or(svc().os_version, 0)), nullptr},
    {"os_browser", GET(-1.0), nullptr},
    {"browser_width", GET(call_or(svc().browser_width, 0)), nullptr},
    {"browser_height", GET(call_or(svc().browser_height, 0)), nullptr},
};

#undef GET
#undef SET

}  // namespace

// Puts the globals back to their initial values, apart from the font texture page size, which
// survives the reset.
void Runner_ResetGameGlobals()
{
    // The captions are raw pointers, so the assignment below would overwrite them without giving
    // up their references. They have to be released first.
    release_caption(g_GameGlobals.captionScore);
    release_caption(g_GameGlobals.captionLives);
    release_caption(g_GameGlobals.captionHealth);
    const int32_t pageSize = g_GameGlobals.fontTexturePageSize;
    g_GameGlobals = GameGlobals{};
    g_GameGlobals.fontTexturePageSize = pageSize;
    // Serves only to get a string record made. The local value must not be freed afterwards, or
    // the caption would be left with a reference it no longer holds.
    RValue health = RValue_MakeUndefined();
    RValue_InitString(&health, "Health: ");
    g_GameGlobals.captionHealth = health.str;  // the value's reference becomes the caption's
}

void Variable_InitWorkingDirectory(const char* gameFilePath)
{
    // The first usable path wins: later calls change nothing until reset_working_directory has
    // emptied the text.
    if (!working_directory_text().empty() || gameFilePath == nullptr) return;
    // A backslash is looked for only if the path has no forward slash at all, so a path mixing
    // both is cut at its last forward slash.
    const char* cut = std::strrchr(gameFilePath, '/');
    if (cut == nullptr) cut = std::strrchr(gameFilePath, '\\');
    // With no separator, or with the only one at the very start, the directory stays unset and
    // nothing is printed.
    if (cut == nullptr || cut == gameFilePath) return;
    // The added 1 keeps the separator: in "/g/data.win" it is at offset 2, so three characters are
    // taken, "/g/".
    working_directory_text().assign(gameFilePath, size_t(cut - gameFilePath) + 1);
    const std::string hashes(73, '#');
    DebugConsole_Printf("%s\n", hashes.c_str());
    DebugConsole_Printf("####!!!!$$$$$$ pwd - %s\n", working_directory_text().c_str());
    DebugConsole_Printf("%s\n", hashes.c_str());
}

namespace world {

// The pointer belongs to the static string and can become invalid when the directory is set or
// reset, so callers should not hold on to it.
const char* working_directory() { return working_directory_text().c_str(); }
// Emptying the text is also what lets Variable_InitWorkingDirectory accept a path again.
void reset_working_directory() { working_directory_text().clear(); }

// The tables are local to this source file, so these three functions are how
// BuiltinVar_RegisterGlobal reaches them. Each registers one whole table, and the caller decides
// the order between them.
void register_game_state_variables() { register_global_entries(kGameState, std::size(kGameState)); }
void register_host_variables() { register_global_entries(kHostState, std::size(kHostState)); }
void register_os_variables() { register_global_entries(kOsVariables, std::size(kOsVariables)); }

}  // namespace world
