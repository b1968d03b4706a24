// The probe's line reader and evaluator: a small recursive-descent parser whose values are
// RValues, and builtin calls through the builtin table.
#include "probe/probe_session.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

#include "data/buffer_table.h"
#include "data/ds_pools.h"
#include "data/file_services.h"
#include "data/high_scores.h"
#include "data/save_area.h"
#include "host/builtin_families.h"
#include "host/tag_manager.h"
#include "net/socket_table.h"
#include "render/texture_table.h"
#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/clock.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_globals.h"
#include "runtime/script_ref.h"
#include "runtime/variable_registry.h"
#include "sprites/font.h"
#include "sprites/text.h"
#include "world/camera.h"
#include "world/camera_builtins.h"

namespace probe {
namespace {

// A line that cannot be run; its text follows "probe: ".
struct ProbeError {
    // A complete message apart from the "probe: " prefix, which run_line() adds when it catches
    // this. Parser code throws it from any depth of nesting, and the Owned values on the way are
    // released as the stack unwinds.
    std::string what;
};

// Releases the reference a value holds, if its kind holds one, and leaves the value undefined so
// that dropping it again has nothing to release.
void drop(RValue* value)
{
    if (RValue_OwnsRef(*value)) RValue_Release(value);
    *value = RValue_MakeUndefined();
}

// A value the parser made; released when it goes out of scope unless handed over.
class Owned {
public:
    // Move-only: moving leaves the source undefined, so exactly one Owned releases a given
    // reference.
    Owned() = default;
    // Takes over the reference that `value` already holds and adds none. The caller must not
    // release it as well.
    explicit Owned(const RValue& value) : value_(value) {}
    Owned(Owned&& other) noexcept : value_(other.value_) { other.value_ = RValue_MakeUndefined(); }
    Owned& operator=(Owned&& other) noexcept
    {
        // Without this test, a move onto itself would drop the value before reading it.
        if (this != &other) {
            drop(&value_);
            value_ = other.value_;
            other.value_ = RValue_MakeUndefined();
        }
        return *this;
    }
    ~Owned() { drop(&value_); }
    RValue& get() { return value_; }

private:
    RValue value_ = RValue_MakeUndefined();
};

// Picks the values that bind() registers as garbage-collector roots: arrays and objects with a
// non-null pointer. Numbers and strings are not registered.
bool collectable(const RValue& value)
{
    const uint32_t kind = RValue_Kind(value);
    return (kind == KIND_ARRAY || kind == KIND_OBJECT) && value.obj != nullptr;
}

// Parses one line and evaluates it in the same pass: a builtin runs as soon as its closing bracket
// is read, so inner calls run before outer ones, and text after the expression is rejected only
// after the calls have run. Use binding_target(), expression() and expect_end() in that order. The
// text and the bindings are not copied and must outlive the parser.
class Parser {
public:
    Parser(std::string_view text, const std::map<std::string, RValue>& bindings) : text_(text), bindings_(bindings) {}

    // An optional "name =" before the expression: the name, or "".
    std::string binding_target()
    {
        const size_t start = pos_;
        skip_space();
        std::string name = identifier();
        skip_space();
        // In "l = ds_list_create()" this returns "l" and leaves the position after the "=". In
        // "ds_list_size(l)" the name is followed by "(", so the position goes back to the start
        // and expression() reads the name again.
        if (!name.empty() && peek() == '=') {
            ++pos_;
            return name;
        }
        pos_ = start;
        return "";
    }

    // Reads one value, choosing its form by the first character. Array elements and call arguments
    // come back through here, so they nest freely. There are no operators: whatever follows the
    // value is left to the caller.
    Owned expression()
    {
        skip_space();
        const char c = peek();
        if (c == '"') return string_literal();
        if (c == '[') return array_literal();
        if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) return real_literal();
        const size_t start = pos_;
        const std::string name = identifier();
        if (name.empty()) fail("expected a value", start);
        skip_space();
        // Tested before the constants and the bindings, so a name followed by "(" is a call even
        // when a variable has that name.
        if (peek() == '(') return call(name, start);
        if (name == "undefined") return Owned(RValue_MakeUndefined());
        if (name == "true") return Owned(RValue_MakeBool(true));
        if (name == "false") return Owned(RValue_MakeBool(false));
        auto bound = bindings_.find(name);
        if (bound == bindings_.end()) throw ProbeError{"unknown name " + name};
        // The expression gets its own reference, so releasing the result does not disturb the
        // binding.
        RValue copy = RValue_MakeUndefined();
        RValue_Copy(&copy, &bound->second);
        return Owned(copy);
    }

    // Columns count from the start of the whole line, binding included: "x = 1 2" fails at column
    // 7.
    void expect_end()
    {
        skip_space();
        if (pos_ < text_.size()) fail("unexpected text", pos_);
    }

private:
    // Gives '\0' past the end, so callers can test the next character without a bounds check.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    void skip_space()
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }

    [[noreturn]] static void fail(const char* what, size_t column)
    {
        throw ProbeError{std::string(what) + " at column " + std::to_string(column + 1)};
    }

    std::string identifier()
    {
        const size_t start = pos_;
        auto word = [](char c, bool first) {
            const unsigned char u = static_cast<unsigned char>(c);
            return std::isalpha(u) || c == '_' || c == '@' || c == '$' || (!first && std::isdigit(u));
        };
        if (pos_ < text_.size() && word(text_[pos_], true)) {
            ++pos_;
            while (pos_ < text_.size() && word(text_[pos_], false)) ++pos_;
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    // A real, or with the suffix "i32" or "i64" an int32 or int64. A real beyond the range of a
    // double reads as it rounds: an infinity, or a (signed) zero.
    Owned real_literal()
    {
        const size_t start = pos_;
        // std::from_chars accepts a leading "-" but not a "+", so the plus is skipped here.
        if (peek() == '+') ++pos_;
        const char* first = text_.data() + pos_;
        const char* last = text_.data() + text_.size();
        // Tries the text as an integer followed by each suffix. "7i64" stops after "7", finds
        // "i64" and moves on 1 + 3 characters. "1.5" stops at ".5", matches neither suffix and is
        // read as a double below.
        for (const char* suffix : {"i32", "i64"}) {
            int64_t integer = 0;
            const auto [end, error] = std::from_chars(first, last, integer);
            if (error != std::errc() || std::string_view(end, size_t(last - end)).substr(0, 3) != suffix) continue;
            const bool wide = suffix[1] == '6';
            if (!wide && (integer < INT32_MIN || integer > INT32_MAX)) fail("int32 out of range", start);
            pos_ += static_cast<size_t>(end - first) + 3;
            return Owned(wide ? RValue_MakeInt64(integer) : RValue_MakeInt32(int32_t(integer)));
        }
        double value = 0;
        auto [end, error] = std::from_chars(first, last, value);
        // std::from_chars leaves `value` unchanged when out of range, so the same text is read as
        // a long double and narrowed. The end must match, so that both reads cover the same
        // characters.
        if (error == std::errc::result_out_of_range) {
            long double wide = 0;
            const auto parsed = std::from_chars(first, last, wide);
            if (parsed.ec == std::errc() && parsed.ptr == end) {
                value = static_cast<double>(wide);
                error = std::errc();
            }
        }
        if (error != std::errc() || end == first) fail("bad number", start);
        if (end < last && *end == 'i') fail("bad number", start);  // a suffix on a non-integer
        pos_ += static_cast<size_t>(end - first);
        return Owned(RValue_MakeReal(value));
    }

    Owned string_literal()
    {
        const size_t start = pos_++;
        std::string text;
        for (;;) {
            if (pos_ >= text_.size()) fail("unterminated string", start);
            const char c = text_[pos_++];
            if (c == '"') break;
            if (c != '\\') {
                text += c;
                continue;
            }
            const char escaped = peek();
            ++pos_;
            switch (escaped) {
            case 'n': text += '\n'; break;
            case 't': text += '\t'; break;
            case '"':
            case '\\': text += escaped; break;
            // The position is already past the escaped character, so going back 2 reports the
            // backslash: "a\q" in quotes fails at column 3. A backslash that ends the line also
            // lands here, through the '\0' from peek().
            default: fail("unknown escape", pos_ - 2);
            }
        }
        RValue value = RValue_MakeUndefined();
        RValue_InitString(&value, text.c_str());
        return Owned(value);
    }

    // Comma-separated expressions up to `close`.
    std::vector<Owned> list(char close)
    {
        std::vector<Owned> items;
        ++pos_;  // the opening bracket
        skip_space();
        // Only an empty list may close here. After a comma another value is required, so "[1,]"
        // fails with "expected a value".
        if (peek() == close) {
            ++pos_;
            return items;
        }
        for (;;) {
            items.push_back(expression());
            skip_space();
            const char c = peek();
            ++pos_;
            if (c == close) return items;
            if (c != ',') fail(close == ')' ? "expected ',' or ')'" : "expected ',' or ']'", pos_ - 1);
        }
    }

    Owned array_literal()
    {
        // The elements are evaluated before the array is made, so an error in one of them leaves
        // no half-filled array behind.
        std::vector<Owned> items = list(']');
        RValue value = RValue_MakeUndefined();
        value.kind = KIND_ARRAY;
        value.arr = Array_New();
        Array_SetLength(value.arr, static_cast<int32_t>(items.size()));
        for (size_t i = 0; i < items.size(); ++i) {
            RValue* element = Array_GetElement(value.arr, static_cast<int32_t>(i));
            *element = RValue_MakeUndefined();
            // Copies rather than moves: the array holds its own references, and `items` releases
            // its own on return.
            RValue_Copy(element, &items[i].get());
        }
        return Owned(value);
    }

    Owned call(const std::string& name, size_t column)
    {
        int32_t index = -1;
        // The name is checked before the arguments are read, so an unknown builtin fails without
        // running any calls nested in its arguments. Indices at or beyond builtin_count() are
        // refused as not being builtins.
        if (!Function_LookupByName(name.c_str(), &index) || index >= runtime::builtin_count()) {
            throw ProbeError{"unknown builtin " + name + " at column " + std::to_string(column + 1)};
        }
        std::vector<Owned> arguments = list(')');
        std::vector<RValue*> pointers;
        // Pointers are taken only once the list is complete, because a growing vector would move
        // its elements. `arguments` keeps the values alive through the call and releases them
        // afterwards.
        for (Owned& argument : arguments) pointers.push_back(&argument.get());
        // The global object serves as both self and other, as no instance is running the call.
        CInstance* self = runtime::as_instance(runtime::g_GlobalObject);
        Owned result;
        Builtin_CallByIndex(self, self, result.get(), static_cast<int32_t>(pointers.size()), index, pointers.data());
        return result;
    }

    std::string_view text_;
    size_t pos_ = 0;
    const std::map<std::string, RValue>& bindings_;
};

}  // namespace

Session::Session()
{
    MemoryManager_Init();
    Clock_Init();
    Runtime_InitGlobals();
    Variable_InitTables(0, 64);
    // The global object lives in the oldest generation, as the game's does.
    GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
    QXObjectBase* global = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // Back to the youngest generation, so that only the global object starts out in the oldest.
    GC_SetNewObjectGeneration(0);
    GC_SetGlobalObject(global);
    GC_CreateObjectContainer();
    // The file builtins work in the save area of a game called "probe" (under $XDG_DATA_HOME),
    // with the current directory as the game's folder.
    const std::string current = File_GetCurrentDirectory();
    data::set_save_area_game("probe", false);
    data::set_bundle_directory(current);
    data::set_working_directory(current);
    Camera_RegisterBuiltins();  // the initialisation list registers them before the families
    InitVNLFunctions();
}

Session::~Session()
{
    // The bindings hold plain RValues, so their references are released by hand, and first, while
    // the runtime and its tables are still up.
    for (auto& [name, value] : bindings_) drop(&value);
    bindings_.clear();
    Network_FreeAllSockets();  // before the buffers: reliable-UDP records hold buffer ids
    DS_FreeAll();
    // The asset tag builtins make the tag tables on first use.
    host::tag_manager_reset();
    BufferManager_DeleteAll();  // as the runner's shut-down does
    data::HighScore_Save();     // as the runner's shut-down does: "hiscore.dat" when it changed
    Texture_FreeAll();          // the built-in font's texture, made by the text builtins
    Font_Shutdown();
    world::camera_manager_reset();  // the cameras the camera builtins made
    Text_Shutdown();
    Builtin_FreeTable();
    Runtime_FreeGlobals();
}

// Stores a copy under the name and keeps it rooted, so that an array or object survives
// collections between lines. The caller still owns `value`.
void Session::bind(const std::string& name, const RValue& value)
{
    RValue& slot = bindings_.try_emplace(name, RValue_MakeUndefined()).first->second;
    // The old root has to go before the copy overwrites the pointer. After "a = [1]", the line "a
    // = 2" removes the array's root here and adds none below.
    if (collectable(slot)) GC_RemoveRoot(slot.obj);
    RValue_Copy(&slot, &value);
    if (collectable(slot)) GC_AddRoot(slot.obj);
}

// Evaluates one line and turns every handled failure into answer text, so the session goes on to
// the next line. A blank line gives "", which the main loop does not print.
std::string Session::run_line(const std::string& line)
{
    if (line.find_first_not_of(" \t\r\n") == std::string::npos) return "";
    Arg_ResetScratchText();
    try {
        Parser parser(line, bindings_);
        const std::string target = parser.binding_target();
        Owned value = parser.expression();
        parser.expect_end();
        // Binds only after the whole line has parsed, so a failed line leaves an earlier value of
        // the name in place. The value is still printed.
        if (!target.empty()) bind(target, value.get());
        return "-> " + runtime::text_form(value.get());
    } catch (const ProbeError& error) {
        return "probe: " + error.what;
    } catch (const QXVNLException& error) {
        // A runtime error keeps its own message, without the "probe: " prefix that marks the other
        // failures.
        return error.Message();
    } catch (const std::exception& error) {
        return std::string("probe: ") + error.what();
    }
}

}  // namespace probe
