// The game driver's scenario: parsing and the commands, over the runner's own variables, input
// messages and room flow.
#include "gamedriver/scenario.h"

#include "table_helpers.h"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "host/keyboard_mouse.h"
#include "platform/gamepad.h"
#include "runtime/builtin_table.h"
#include "render/display.h"
#include "render/surfaces.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "runtime/script_ref.h"
#include "runtime/rvalue.h"
#include "runtime/variable_access.h"
#include "runtime/variable_registry.h"
#include "world/event_dispatch.h"
#include "world/game_flow.h"
#include "world/instance.h"
#include "world/instance_builtins.h"
#include "world/object_definition.h"
#include "world/object_table.h"
#include "world/room_table.h"

namespace gamedriver {

namespace {

// Turns the text of a scenario into numbered commands and carries them out in the gaps between the
// runner's frames. parse_scenario checks each line's word count, attach_leading_pads takes the
// pads attached at the very start, and a Scenario runs the rest. The main loop calls next_frame
// before a frame; commands then run one after another until one of them needs a frame, fails or
// was the last. Variable commands go through resolve and then read_variable or write_variable,
// while input commands post the messages that a window would. The observer methods print traces as
// the runner reports rooms, texts, sprites and sounds. g_pads is shared by the leading
// attachments, the pad command and the final detach.
constexpr int kDefaultUntilMax = 600;
// These two tag the entries of releases_, so that next_frame knows whether a code is a key or a
// mouse button.
constexpr int kReleaseKey = 0;
constexpr int kReleaseButton = 1;

// Word counts per command: least and most.
struct Shape {
    // Both counts include the command word itself, so {2, 2} stands for a command with exactly one
    // argument.
    size_t least;
    size_t most;
};
// The parser uses this table for the first check only; run_command does the finer ones. "until"
// with five words passes here and is refused there. Code that indexes c.words relies on the least
// count, so lowering one means checking the command's branch too. A new command needs a row here
// and a branch in run_command.
const std::map<std::string, Shape> kShapes = {
    {"frames", {2, 2}}, {"until", {4, 6}}, {"set", {3, 3}},   {"print", {2, 64}}, {"expect", {3, 3}},
    {"key", {3, 3}},    {"mouse", {3, 3}}, {"click", {3, 4}}, {"goto", {2, 2}},   {"trace", {3, 3}},
    {"shot", {2, 2}},   {"count", {2, 3}},  {"call", {2, 18}}, {"pad", {3, 5}}, {"create", {4, 4}},
    {"ensure", {4, 4}}, {"faces", {4, 4}},  {"total", {2, 64}},
};

// The scenario's virtual pads: driver pad number to the SDL instance id.
std::map<int, int32_t> g_pads;

// The runner's button codes as SDL game-controller buttons; -1 for the triggers (axes 4 and 5).
int controller_button(int code)
{
    // Index 0 is code 32769, so 32775 and 32776 give the two -1 entries, which run_pad sends as
    // axes. A code outside the table gives -2, which run_pad reports as an error.
    static const int kButtons[16] = {0, 1, 2, 3, 9, 10, -1, -1, 4, 6, 7, 8, 11, 12, 13, 14};
    return code >= 32769 && code <= 32784 ? kButtons[code - 32769] : -2;
}

// Enters the pad in g_pads only once the device has an id, so a failed attachment leaves the map
// as it was. A number can be used again after its pad is detached.
bool attach_pad(int n, std::string* error)
{
    if (g_pads.count(n) != 0) {
        *error = "pad " + std::to_string(n) + " is attached already";
        return false;
    }
    platform::gamepad::VirtualDevice device;
    device.name = "Virtual pad";
    const int32_t id = platform::gamepad::attach_virtual(device, error);
    if (id < 0) return false;
    g_pads[n] = id;
    return true;
}

// Splits a line into words; a word in double quotes may hold spaces (no escapes).
std::vector<std::string> split_words(const std::string& line)
{
    // A carriage return counts as a blank, so files with Windows line ends split the same way.
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
        if (at >= line.size()) break;
        if (line[at] == '"') {
            // A quote that is never closed takes the rest of the line, and "" gives an empty word.
            // Only a quote at the start of a word is special; one further in is an ordinary
            // character.
            const size_t end = line.find('"', at + 1);
            const size_t stop = end == std::string::npos ? line.size() : end;
            words.push_back(line.substr(at + 1, stop - at - 1));
            // After an unclosed quote this is one past the end of the line, which the loop
            // condition ends on.
            at = stop + 1;
        } else {
            size_t end = at;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
            words.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return words;
}

std::optional<double> as_number(const std::string& text)
{
    // Without this test an empty text would pass the check below, since strtod stops at its start,
    // which is also its end, and would count as 0.
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The number must fill the whole text: "12" is accepted, "12px" is not and stays a text. A
    // value out of the range of double is refused too.
    if (end != text.c_str() + text.size() || errno == ERANGE) return std::nullopt;
    return value;
}

std::optional<int> as_int(const std::string& text)
{
    const std::optional<double> n = as_number(text);
    // "3.0" gives 3 and "2.5" gives nothing. The bound keeps the cast within int and turns
    // infinity away; a NaN fails the comparison with its own floor.
    if (!n || *n != std::floor(*n) || std::fabs(*n) > 1e9) return std::nullopt;
    return int(*n);
}

// A value of the runner held for the length of one command.
struct Value {
    RValue v = RValue_MakeUndefined();
    Value() = default;
    // A copy would hold the same RValue, and both destructors would release it.
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() { RValue_Release(&v); }
};

// Where a variable of a scenario lives.
struct VariableTarget {
    CInstance* instance = nullptr;  // null: the global object
    std::string name;
};

// Resolves "global.NAME", "OBJECT.NAME" or "OBJECT[i].NAME"; an error text when it names nothing.
std::optional<VariableTarget> resolve(const std::string& text, std::string* error)
{
    // The split is at the last dot. "OBJ[2].hp" gives the name "hp" and the owner "OBJ[2]", from
    // which the number "2" and then the object "OBJ" are taken. An empty owner or name is refused.
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) {
        *error = "not a variable (global.NAME, OBJECT.NAME or OBJECT[i].NAME): " + text;
        return std::nullopt;
    }
    VariableTarget target;
    target.name = text.substr(dot + 1);
    std::string owner = text.substr(0, dot);
    if (owner == "global") return target;
    // Without brackets the first live instance is meant, the same as [0].
    int nth = 0;
    const size_t bracket = owner.find('[');
    if (bracket != std::string::npos) {
        const std::optional<int> n = owner.back() == ']' ? as_int(owner.substr(bracket + 1, owner.size() - bracket - 2)) : std::nullopt;
        // -1 is allowed and stands for the last live instance in the object's list.
        if (!n || *n < -1) {
            *error = "not an instance number: " + owner;
            return std::nullopt;
        }
        nth = *n;
        owner = owner.substr(0, bracket);
    }
    const int32_t object = Object_FindByName(owner.c_str());
    ObjectDefinition* definition = object >= 0 ? Object_FindByIndex(object) : nullptr;
    if (definition == nullptr) {
        *error = "no object named " + owner;
        return std::nullopt;
    }
    // Counts live instances only, so [1] is the second one not marked destroyed, whatever
    // destroyed ones stand before it in the list. The number may therefore name another instance
    // after a frame in which one went away.
    int seen = 0;
    for (InstanceListNode* node = definition->instances.first; node != nullptr; node = node->next) {
        CInstance* instance = node->instance;
        if (instance == nullptr || (instance->instanceFlags & INSTANCE_DESTROYED) != 0) continue;
        // For -1 the test below never matches, so the walk goes through the whole list and the
        // last live instance remains.
        if (nth == -1) target.instance = instance;
        if (seen++ == nth) {
            target.instance = instance;
            return target;
        }
    }
    if (nth == -1 && target.instance != nullptr) return target;
    *error = owner + " has " + std::to_string(seen) + " instance(s); none at " + std::to_string(nth);
    return std::nullopt;
}

// The slot of a global variable of the game, or -1.
int32_t global_slot(const std::string& name)
{
    // Callers use the result only to learn whether the game has such a global; the id they read or
    // write by comes from Variable_FindId.
    const cARRAY_CLASS& globals = runtime::global_variable_names();
    for (int32_t i = 0; i < globals.count; ++i)
        if (globals.entries[i] != nullptr && name == globals.entries[i]) return i;
    return -1;
}

// Reads a variable; false with an error text when it does not exist.
bool read_variable(const VariableTarget& t, RValue* out, std::string* error)
{
    // Runtime errors of the runner are C++ exceptions. They are caught here and become an error
    // text, so that they end the scenario with a line number and do not unwind through the frame
    // loop.
    try {
        // Builtin names come first, for the global object as well as for instances, so a builtin
        // variable hides a user variable of the same name.
        const int32_t builtin = BuiltinVar_Find(t.name.c_str());
        if (builtin >= 0) {
            if (BuiltinVar_Read(t.instance, builtin, runtime::kNoArrayIndex, out)) return true;
            *error = "builtin variable " + t.name + " cannot be read here";
            return false;
        }
        if (t.instance == nullptr) {
            // By id on the global object, as game code and variable_global_get reach it.
            const int32_t id = global_slot(t.name) >= 0 ? Variable_FindId(t.name.c_str()) : -1;
            // The id alone is not enough: it is looked up only for a name among the game's
            // globals, and the read must succeed as well.
            if (id >= 0 && Variable_ReadFromObject(runtime::g_GlobalObject, id, runtime::kNoArrayIndex, out, false, false))
                return true;
            *error = "no global variable " + t.name;
            return false;
        }
        const int32_t id = Variable_FindId(t.name.c_str());
        if (id >= 0 && Variable_ReadFromObject(t.instance, id, runtime::kNoArrayIndex, out, false, false)) return true;
        *error = "the instance has no variable " + t.name;
        return false;
    } catch (const QXVNLException&) {
        *error = "reading " + t.name + " raised a runtime error";
        return false;
    }
}

// Mirrors read_variable: builtins first, then globals or the instance, with runtime errors turned
// into an error text. The two differ in what may be new: a global must already exist, while an
// instance may be given a variable it does not have yet.
bool write_variable(const VariableTarget& t, RValue* value, std::string* error)
{
    try {
        const int32_t builtin = BuiltinVar_Find(t.name.c_str());
        if (builtin >= 0) {
            if (BuiltinVar_Write(t.instance, builtin, runtime::kNoArrayIndex, value)) return true;
            *error = "builtin variable " + t.name + " cannot be set here";
            return false;
        }
        if (t.instance == nullptr) {
            const int32_t id = global_slot(t.name) >= 0 ? Variable_FindId(t.name.c_str()) : -1;
            if (id < 0) {
                *error = "no global variable " + t.name;
                return false;
            }
            Variable_WriteToObject(runtime::g_GlobalObject, id, runtime::kNoArrayIndex, value);
            return true;
        }
        // Registers the name when it has no id yet, which is what lets "set" add a variable to an
        // instance.
        const int32_t id = Variable_FindOrAddId(t.name.c_str());
        if (id >= 0 && Variable_WriteToObject(t.instance, id, runtime::kNoArrayIndex, value)) return true;
        *error = "cannot set " + t.name;
        return false;
    } catch (const QXVNLException&) {
        *error = "setting " + t.name + " raised a runtime error";
        return false;
    }
}

// A scenario value as a runner value: a number, else a text.
void scenario_value(const std::string& word, RValue* out)
{
    // Quotes are gone by now, so "12" in quotes becomes the number 12 as well; a text that reads
    // as a number cannot be given.
    if (const std::optional<double> n = as_number(word)) *out = RValue_MakeReal(*n);
    else RValue_InitString(out, word.c_str());
}

// The text form of a value, "<unset>" for a value that never got one.
std::string shown(const RValue& v) { return RValue_Kind(v) == KIND_UNSET ? "<unset>" : runtime::text_form(v); }

// Calls the script whose method the global variable `name` holds (with its bound self), else the
// builtin of that name (with the global object as self, as the probe calls builtins).
bool call_by_name(const std::string& name, std::vector<RValue>& args, RValue* result, std::string* error)
{
    try {
        // A script is tried first, so a global variable holding a method hides a builtin of the
        // same name. When the variable cannot be read, or Method_TryCall returns anything but 0,
        // the builtin is tried.
        const int32_t id = Variable_FindId(name.c_str());
        // Held in a Value so that the method is released on each way out, a runtime error
        // included.
        Value method;
        if (id >= runtime::kUserVariableIdBase &&
            Variable_ReadFromObject(runtime::g_GlobalObject, id, runtime::kNoArrayIndex, &method.v, false, false) &&
            Method_TryCall(runtime::g_GlobalObject, result, &method.v, int32_t(args.size()), args.data()) == 0)
            return true;
        int32_t index = -1;
        if (!Function_LookupByName(name.c_str(), &index) || index < 0 || index >= runtime::builtin_count()) {
            *error = "no script or builtin named " + name;
            return false;
        }
        // Method_TryCall takes the arguments as one array, the builtin call as an array of
        // pointers to them. The pointers stay valid because args is not resized here.
        std::vector<RValue*> pointers;
        for (RValue& a : args) pointers.push_back(&a);
        CInstance* self = runtime::as_instance(runtime::g_GlobalObject);
        Builtin_CallByIndex(self, self, *result, int32_t(pointers.size()), index, pointers.data());
        return true;
    } catch (const QXVNLException& e) {
        *error = name + " raised a runtime error: " + e.Message();
        return false;
    }
}

bool is_number(const RValue& v) { return RValue_KindIsNumber(RValue_Kind(v)); }

// Compares a runner value with a scenario value: numbers as numbers, else by text form; -2 when
// the order of two texts is asked for.
int compare(const RValue& value, const std::string& wanted, bool ordered)
{
    // Returns -1, 0 or 1 for two numbers. A runner value of 3 equals "3.0", because both sides are
    // numbers; a runner text "3" does not, because then the characters are compared.
    const std::optional<double> n = as_number(wanted);
    if (n && is_number(value)) {
        const double have = RValue_ToReal(&value);
        return have < *n ? -1 : have > *n ? 1 : 0;
    }
    if (ordered) return -2;
    // 1 means only "different" here, not "greater", which is why ordered comparisons leave before
    // this line.
    return shown(value) == wanted ? 0 : 1;
}

bool write_png(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height)
{
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // write call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.format = PNG_FORMAT_RGBA;
    // The row stride is width * 4 because each pixel has four one-byte channels with no padding
    // between rows.
    return png_image_write_to_file(&image, path.c_str(), 0, pixels, width * 4, nullptr) != 0;
}

}  // namespace

// Takes commands from the front until one is not a three-word "pad attach N"; a pad attached later
// in the scenario is left to run_pad. It must run before the Scenario is built, which takes the
// list over. On an error nothing is removed from the list.
bool attach_leading_pads(std::vector<Command>* commands, std::string* error)
{
    size_t taken = 0;
    for (; taken < commands->size(); ++taken) {
        const Command& c = (*commands)[taken];
        // Reading words[1] relies on parse_scenario having let "pad" through with at least three
        // words. A longer "pad attach" also stops the loop, and run_pad then refuses it.
        if (c.words[0] != "pad" || c.words[1] != "attach" || c.words.size() != 3) break;
        const std::optional<int> n = as_int(c.words[2]);
        if (!n || *n < 0) {
            *error = "line " + std::to_string(c.line) + ": not a pad number: " + c.words[2];
            return false;
        }
        if (!attach_pad(*n, error)) {
            *error = "line " + std::to_string(c.line) + ": " + *error;
            return false;
        }
    }
    // Commands already carried out are removed, or the scenario would attach the same pads again
    // and fail.
    commands->erase(commands->begin(), commands->begin() + std::ptrdiff_t(taken));
    return true;
}

void detach_all_pads()
{
    // Clearing the map afterwards makes a second call do nothing.
    for (const auto& [n, id] : g_pads) platform::gamepad::detach_virtual(id);
    g_pads.clear();
}

// Appends to commands and stops at the first bad line, so the caller must not use the list after a
// false result.
bool parse_scenario(const std::string& text, std::vector<Command>* commands, std::string* error)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number in a message is the line in the
        // scenario file, starting at 1.
        ++number;
        Command c;
        c.line = number;
        c.words = split_words(line);
        // "#" starts a comment only at the beginning of a line. In "frames 5 # wait" the extra
        // words are counted and the line is refused.
        if (c.words.empty() || c.words[0][0] == '#') continue;
        const auto shape = kShapes.find(c.words[0]);
        if (shape == kShapes.end()) {
            *error = "line " + std::to_string(number) + ": unknown command \"" + c.words[0] + "\"";
            return false;
        }
        if (c.words.size() < shape->second.least || c.words.size() > shape->second.most) {
            *error = "line " + std::to_string(number) + ": wrong number of words for \"" + c.words[0] + "\"";
            return false;
        }
        commands->push_back(std::move(c));
    }
    return true;
}

// until_ and total_ point at elements of commands_, so the list must not grow, shrink or be
// reordered once the scenario runs. The output stream still belongs to the caller.
Scenario::Scenario(std::vector<Command> commands, FILE* out) : commands_(std::move(commands)), out_(out) {}

// Always returns false, so a command can end with "return fail(...)" or "done || fail(...)". The
// flag it sets is final: next_frame then refuses all further frames.
bool Scenario::fail(const Command& c, const std::string& message)
{
    std::fprintf(out_, "line %d: %s\n", c.line, message.c_str());
    std::fflush(out_);
    failed_ = true;
    return false;
}

void Scenario::room_started(int index)
{
    // With the trace off, a room that starts after the first frame is not kept and cannot be shown
    // later.
    if (trace_room_) std::fprintf(out_, "room %d\n", index);
    // Rooms that start before the first frame (the first room, and a room change its create
    // events ask for) are shown when the trace is turned on before that frame.
    else if (frame_ == 0) rooms_before_first_frame_.push_back(index);
}

void Scenario::text_drawn(const std::string& text, float x, float y)
{
    // The traces are not flushed line by line; they reach the output with the next flush, at the
    // latest the one in main after the runner returns.
    if (trace_text_) std::fprintf(out_, "text \"%s\" %g %g\n", text.c_str(), double(x), double(y));
}

void Scenario::sprite_drawn(int sprite, int subimg, float x, float y, float angle)
{
    if (trace_sprite_)
        std::fprintf(out_, "sprite %d %d %g %g %g\n", sprite, subimg, double(x), double(y), double(angle));
}

void Scenario::sound_started(int sound)
{
    if (trace_sound_) std::fprintf(out_, "sound %d\n", sound);
}

// Returns true to let the runner run one more frame and false to end the game. The order matters:
// last frame's presses are let go first, then the running total is checked on what that frame left
// behind, and only then do new commands change anything.
bool Scenario::next_frame()
{
    if (failed_ || finished_) return false;
    // What was pressed for one frame is let go once that frame has run.
    for (const auto& [kind, code] : releases_) {
        if (kind == kReleaseKey) IO_OnKeyUp(code, 0);
        else IO_OnMouseButtonUp(code, 0, 0);
    }
    releases_.clear();
    // The check comes before this gap's commands, so a "set" given now is not checked until a
    // frame has run, and "total off" does not spare the frame just finished.
    if (total_ != nullptr && frame_ > total_frame_ && !check_total()) return false;
    const bool run = run_until_frame();
    // Counts the frames granted so far, so it is still 0 while the commands before the first frame
    // run; room_started and "trace room" rely on that.
    if (run) ++frame_;
    return run;
}

// Resolves the names anew each time, so the sum follows the instances that exist now. A variable
// that can no longer be found fails the scenario instead of counting as 0.
bool Scenario::check_total()
{
    const Command& c = *total_;
    double sum = 0;
    // Word 1 is the wanted total; the variables start at word 2.
    for (size_t i = 2; i < c.words.size(); ++i) {
        std::string error;
        const std::optional<VariableTarget> t = resolve(c.words[i], &error);
        Value value;
        if (!t || !read_variable(*t, &value.v, &error)) return fail(c, error);
        sum += RValue_ToReal(&value.v);
    }
    const double wanted = std::strtod(c.words[1].c_str(), nullptr);
    // The tolerance absorbs floating-point rounding: 0.1 and 0.2 add up to slightly more than 0.3
    // and still match a total of 0.3.
    if (std::fabs(sum - wanted) > 1e-6)
        return fail(c, "after frame " + std::to_string(frame_) + " the total is " + std::to_string(sum) + ", not " +
                           c.words[1]);
    return true;
}

bool Scenario::run_until_frame()
{
    // Each pass looks at what is pending in a fixed order: frames still owed, then a waiting
    // "until", then the next command. Commands that need no frame therefore all run in the same
    // gap.
    for (;;) {
        // "frames 2" returns true on two calls, leaving 1 and then 0, and the third call goes on
        // to the next command. "frames 0" goes on at once.
        if (frames_left_ > 0) {
            --frames_left_;
            return true;
        }
        if (until_ != nullptr) {
            const Command& c = *until_;
            std::string error;
            const std::optional<VariableTarget> t = resolve(c.words[1], &error);
            Value value;
            if (t && read_variable(*t, &value.v, &error)) {
                const std::string& op = c.words[2];
                const int order = compare(value.v, c.words[3], op == "<" || op == ">");
                // Waiting could not help a wrong operator, so ordering texts fails at once and is
                // not counted as "does not hold yet".
                if (order == -2) return fail(c, "cannot order " + c.words[1] + " and " + c.words[3]);
                // run_command has already refused operators other than these four.
                const bool holds = (op == "==" && order == 0) || (op == "!=" && order != 0) || (op == "<" && order < 0) ||
                                   (op == ">" && order > 0);
                if (holds) {
                    // The next command runs in the same gap, on the very state that met the
                    // condition.
                    until_ = nullptr;
                    continue;
                }
            }
            // A variable that does not exist yet may come to exist; it counts as not holding.
            if (until_frames_ >= until_max_)
                return fail(c, "\"" + c.words[1] + " " + c.words[2] + " " + c.words[3] + "\" did not hold after " +
                                   std::to_string(until_max_) + " frames" + (error.empty() ? "" : " (" + error + ")"));
            // The condition is tested before each wait and once more after the last. With "max 3"
            // it is tested up to four times over three frames; with "max 0" it is tested once and
            // no frame runs.
            ++until_frames_;
            return true;
        }
        if (next_ >= commands_.size()) {
            std::fprintf(out_, "ok\n");
            std::fflush(out_);
            finished_ = true;
            return false;
        }
        // The position moves on before the command runs, so no command is run twice. A false
        // result means that fail() has already reported the error.
        if (!run_command(commands_[next_++])) return false;
    }
}

// Returns true to go on with the next command in the same gap. "frames" and "until" do not wait
// here: they only set the state that run_until_frame acts on.
bool Scenario::run_command(const Command& c)
{
    const std::string& verb = c.words[0];
    std::string error;
    if (verb == "frames") {
        const std::optional<int> n = as_int(c.words[1]);
        if (!n || *n < 0) return fail(c, "not a frame count: " + c.words[1]);
        frames_left_ = *n;
        return true;
    }
    if (verb == "until") {
        const std::string& op = c.words[2];
        if (op != "==" && op != "!=" && op != "<" && op != ">") return fail(c, "unknown comparison " + op);
        // Set afresh for each "until", so the limit of an earlier one does not carry over.
        until_max_ = kDefaultUntilMax;
        if (c.words.size() == 6) {
            const std::optional<int> n = c.words[4] == "max" ? as_int(c.words[5]) : std::nullopt;
            if (!n || *n < 0) return fail(c, "expected \"max N\"");
            until_max_ = *n;
        } else if (c.words.size() != 4) {
            return fail(c, "expected \"until VAR OP VALUE [max N]\"");
        }
        // The address stays good because c is an element of commands_, not a copy.
        until_ = &c;
        until_frames_ = 0;
        return true;
    }
    if (verb == "print" || verb == "expect") {
        // "print" takes every word after the first as a variable. "expect" has one variable, and
        // its word 2 is the wanted value, so its loop runs once.
        const size_t last = verb == "print" ? c.words.size() : 2;
        for (size_t i = 1; i < last; ++i) {
            const std::optional<VariableTarget> t = resolve(c.words[i], &error);
            Value value;
            if (!t || !read_variable(*t, &value.v, &error)) return fail(c, error);
            if (verb == "print") {
                std::fprintf(out_, "%s = %s\n", c.words[i].c_str(), shown(value.v).c_str());
            } else if (compare(value.v, c.words[2], false) != 0) {
                return fail(c, "expected " + c.words[1] + " = " + c.words[2] + ", found " + shown(value.v));
            }
        }
        std::fflush(out_);
        return true;
    }
    if (verb == "set") {
        const std::optional<VariableTarget> t = resolve(c.words[1], &error);
        if (!t) return fail(c, error);
        Value value;
        // "set global.a =OBJ.id" copies the value of the other variable. A lone "=" is too short
        // for that and is stored as a text.
        if (c.words[2].size() > 1 && c.words[2][0] == '=') {
            // Another variable's value (an instance's id, for instance).
            const std::optional<VariableTarget> from = resolve(c.words[2].substr(1), &error);
            if (!from || !read_variable(*from, &value.v, &error)) return fail(c, error);
        } else {
            scenario_value(c.words[2], &value.v);
        }
        if (!write_variable(*t, &value.v, &error)) return fail(c, error);
        return true;
    }
    if (verb == "key") {
        const std::optional<int> code = as_int(c.words[2]);
        if (!code || *code < 1 || *code > 255) return fail(c, "not a key code: " + c.words[2]);
        const std::string& how = c.words[1];
        if (how == "DOWN" || how == "PRESS") IO_OnKeyDown(*code, 0, false);
        else if (how == "UP") IO_OnKeyUp(*code, 0);
        else return fail(c, "expected DOWN, UP or PRESS");
        // The key goes up at the start of the next next_frame call, after one frame has seen it
        // down. "DOWN" has no such entry and holds the key until an "UP".
        if (how == "PRESS") releases_.emplace_back(kReleaseKey, *code);
        return true;
    }
    if (verb == "mouse" || verb == "click") {
        const std::optional<int> x = as_int(c.words[1]);
        const std::optional<int> y = as_int(c.words[2]);
        if (!x || !y) return fail(c, "not a window position");
        // The pointer moves before any button goes down, so that the press finds it at the given
        // position.
        IO_OnMouseMove(*x, *y);
        if (verb == "click") {
            const std::string which = c.words.size() == 4 ? c.words[3] : "left";
            if (which != "left" && which != "right") return fail(c, "expected left or right");
            const int button = which == "left" ? 1 : 2;
            IO_OnMouseButtonDown(button, *x, *y);
            // Like a key press, the button stays down for one frame.
            releases_.emplace_back(kReleaseButton, button);
        }
        return true;
    }
    if (verb == "goto") {
        const std::optional<int> room = as_int(c.words[1]);
        if (!room || !Room_Exists(*room)) return fail(c, "no room " + c.words[1]);
        Room_Goto(*room);
        return true;
    }
    if (verb == "trace") {
        if (c.words[1] != "room" && c.words[1] != "text" && c.words[1] != "sound" && c.words[1] != "sprite")
            return fail(c, "unknown trace \"" + c.words[1] + "\"");
        if (c.words[2] != "on" && c.words[2] != "off") return fail(c, "expected on or off");
        if (c.words[1] == "text") {
            trace_text_ = c.words[2] == "on";
            return true;
        }
        if (c.words[1] == "sound") {
            trace_sound_ = c.words[2] == "on";
            return true;
        }
        if (c.words[1] == "sprite") {
            trace_sprite_ = c.words[2] == "on";
            return true;
        }
        // The other three traces have returned above, so only "room" gets here.
        trace_room_ = c.words[2] == "on";
        if (trace_room_ && frame_ == 0)
            for (int room : rooms_before_first_frame_) std::fprintf(out_, "room %d\n", room);
        // The kept rooms are dropped after either setting, so turning the trace on twice before
        // the first frame does not print them twice.
        rooms_before_first_frame_.clear();
        return true;
    }
    if (verb == "shot") {
        const int32_t width = Display_GetWidth();
        const int32_t height = Display_GetHeight();
        uint8_t* pixels = Texture_ReadBackBufferRect(0, 0, width, height);
        if (pixels == nullptr) return fail(c, "no frame to read back");
        const bool written = write_png(c.words[1], pixels, width, height);
        // Freed before the result is looked at, so a failed write releases the pixels too.
        QX_FREE(pixels);
        if (!written) return fail(c, "cannot write " + c.words[1]);
        return true;
    }
    if (verb == "pad") return run_pad(c);
    if (verb == "create" || verb == "ensure") {
        const int32_t object = Object_FindByName(c.words[1].c_str());
        ObjectDefinition* definition = object >= 0 ? Object_FindByIndex(object) : nullptr;
        if (definition == nullptr) return fail(c, "no object named " + c.words[1]);
        const std::optional<double> x = as_number(c.words[2]);
        const std::optional<double> y = as_number(c.words[3]);
        if (!x || !y) return fail(c, "not a room position");
        // An instance that already exists stays where it is, though the position words must still
        // be valid numbers.
        if (verb == "ensure")
            for (InstanceListNode* node = definition->instances.first; node != nullptr; node = node->next)
                if (node->instance != nullptr && (node->instance->instanceFlags & INSTANCE_DESTROYED) == 0) return true;
        try {
            if (Instance_CreateDepth(object, float(*x), float(*y), 0, nullptr) == nullptr) return fail(c, "no room to create in");
        } catch (const QXVNLException&) {
            return fail(c, "creating " + c.words[1] + " raised a runtime error");
        }
        return true;
    }
    if (verb == "count") {
        const int32_t object = Object_FindByName(c.words[1].c_str());
        if (object < 0 || Object_FindByIndex(object) == nullptr) return fail(c, "no object named " + c.words[1]);
        const int32_t count = Instance_Count(object);
        // With two words the count is printed. A third word turns the command into a check, which
        // prints nothing when it holds.
        if (c.words.size() == 2) {
            std::fprintf(out_, "count %s = %d\n", c.words[1].c_str(), count);
            std::fflush(out_);
        } else if (!as_int(c.words[2]) || *as_int(c.words[2]) != count) {
            return fail(c, "expected " + c.words[2] + " instance(s) of " + c.words[1] + ", found " + std::to_string(count));
        }
        return true;
    }
    if (verb == "call") {
        // Each argument starts as undefined, so the whole list can be released even when reading
        // one of them fails halfway. The parser guarantees at least two words, so the size cannot
        // wrap below zero.
        std::vector<RValue> args(c.words.size() - 2, RValue_MakeUndefined());
        std::string shown_args;
        for (size_t i = 2; i < c.words.size(); ++i) {
            if (c.words[i].size() > 1 && c.words[i][0] == '=') {
                // Another variable's value (the application surface's id, for instance).
                const std::optional<VariableTarget> from = resolve(c.words[i].substr(1), &error);
                if (!from || !read_variable(*from, &args[i - 2], &error)) {
                    // A plain RValue in a vector is not released by itself as a Value is, so each
                    // way out has to do it.
                    for (RValue& a : args) RValue_Release(&a);
                    return fail(c, error);
                }
            } else {
                scenario_value(c.words[i], &args[i - 2]);
            }
            // Shows the arguments as written: "call f 1 =global.a" prints "f(1, =global.a) = ..."
            // and not the value that was read.
            shown_args += (i > 2 ? ", " : "") + c.words[i];
        }
        Value result;
        const bool called = call_by_name(c.words[1], args, &result.v, &error);
        for (RValue& a : args) RValue_Release(&a);
        if (!called) return fail(c, error);
        std::fprintf(out_, "%s(%s) = %s\n", c.words[1].c_str(), shown_args.c_str(), shown(result.v).c_str());
        std::fflush(out_);
        return true;
    }
    if (verb == "total") {
        // Comes first because "off" has no variables and would fail the word count below.
        if (c.words.size() == 2 && c.words[1] == "off") {
            total_ = nullptr;
            return true;
        }
        if (c.words.size() < 3 || !std::isfinite(std::strtod(c.words[1].c_str(), nullptr)))
            return fail(c, "expected \"total N VAR...\" or \"total off\"");
        // A new total replaces the one before; only one is watched at a time.
        total_ = &c;
        total_frame_ = frame_;
        // Checked at once as well, so a total that is wrong from the start fails on this line and
        // not a frame later.
        return check_total();
    }
    if (verb == "faces") {
        int32_t faces[3];
        for (int i = 0; i < 3; ++i) {
            const std::optional<int> f = as_int(c.words[size_t(i) + 1]);
            // All three faces are checked before any is queued, so a bad one leaves the queue
            // untouched.
            if (!f || *f < 1 || *f > 6) return fail(c, "expected three faces from 1 to 6");
            faces[i] = *f;
        }
        game::queue_dice_faces(faces[0], faces[1], faces[2]);
        return true;
    }
    return fail(c, "unknown command " + verb);
}

bool Scenario::run_pad(const Command& c)
{
    const std::optional<int> n = as_int(c.words[2]);
    if (!n || *n < 0) return fail(c, "not a pad number: " + c.words[2]);
    const std::string& how = c.words[1];
    std::string error;
    // Handled before the lookup, since each other form needs a pad that is already attached.
    if (how == "attach" && c.words.size() == 3) return attach_pad(*n, &error) || fail(c, error);
    const auto pad = g_pads.find(*n);
    if (pad == g_pads.end()) return fail(c, "pad " + c.words[2] + " is not attached");
    if (how == "detach" && c.words.size() == 3) {
        // The id is read through the iterator, so the device must be detached before the entry is
        // erased.
        platform::gamepad::detach_virtual(pad->second);
        g_pads.erase(pad);
        return true;
    }
    // Stays empty for a wrong word count or a code that is no whole number; both then fall through
    // to the usage message at the end.
    const std::optional<int> code = c.words.size() == 5 ? as_int(c.words[3]) : std::nullopt;
    if (how == "button" && code) {
        const int button = controller_button(*code);
        if (button == -2) return fail(c, "not a button code: " + c.words[3]);
        const std::string& state = c.words[4];
        if (state != "down" && state != "up") return fail(c, "expected down or up");
        const bool down = state == "down";
        // The triggers have no button number and are moved as axes: code 32775 is axis 4 and 32776
        // axis 5, at 32767 when down and 0 when up.
        const bool set = button >= 0 ? platform::gamepad::set_virtual_button(pad->second, button, down)
                                     : platform::gamepad::set_virtual_axis(pad->second, *code == 32775 ? 4 : 5, down ? 32767 : 0);
        return set || fail(c, "the pad refused the button");
    }
    if (how == "axis" && code) {
        if (*code < 32785 || *code > 32788) return fail(c, "not an axis code: " + c.words[3]);
        const std::optional<double> value = as_number(c.words[4]);
        if (!value || *value < -1 || *value > 1) return fail(c, "not an axis value in -1..1: " + c.words[4]);
        // Scaled by 32767 on both sides, so 1 gives 32767, -1 gives -32767 and -0.5 rounds to
        // -16384, all within int16_t.
        const int16_t raw = int16_t(std::lround(*value * 32767.0));
        // Codes 32785 to 32788 become axes 0 to 3.
        return platform::gamepad::set_virtual_axis(pad->second, *code - 32785, raw) || fail(c, "the pad refused the axis");
    }
    return fail(c, "expected \"pad attach|detach N\", \"pad button N CODE down|up\" or \"pad axis N CODE VALUE\"");
}


}  // namespace gamedriver
