// The native library calls of external_calls.h.
#include "host/external_calls.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/ds_map.h"
#include "data/ds_pools.h"
#include "data/save_area.h"
#include "host/async_queue.h"
#include "host/command_line.h"
#include "host/extension_interface.h"
#include "platform/dynlib.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace host {

namespace {

// Sizes the argument arrays and bounds the count DLL_Define accepts. The typed calls do not follow
// it: make_call hands call_reals_by_count a fixed sequence of 12 counts, 5 to 16.
constexpr int32_t kMaxArgs = 16;

// One defined export, holding what a call needs so that DLL_Call never searches a library again. A
// record enters the table only with an entry point; a null module later means the library was
// freed, and DLL_Call and DLL_GetEntry then refuse the record.
struct ExternalFunction {
    std::string library;  // the resolved path
    void* module = nullptr;
    std::string function;
    void* entry = nullptr;
    int32_t convention = 0;  // 0 plain, 1 decorated, 2 builtin-shaped
    int32_t argCount = 0;
    std::array<int32_t, kMaxArgs + 1> argTypes{};
    int32_t resultType = 0;  // 0 real, 1 text
};

// An id is a position in this vector, so records are not removed one by one; only
// external_calls_reset empties it. Holding pointers keeps each record at its address when the
// vector grows.
std::vector<std::unique_ptr<ExternalFunction>> g_functions;

// The library's path when it lies in the game's folder; empty otherwise (never the save area,
// never the system's search rules).
std::string resolve_library(const char* name)
{
    // The empty path makes load report a failure without touching the loader, and DLL_Define never
    // matches it against earlier records.
    if (name == nullptr || name[0] == 0 || !File_ExistsInBundle(name)) return {};
    char path[data::kFilePathCapacity];
    File_ResolveBundlePath(path, name);
    return path;
}

void* load(const std::string& path, const char* name)
{
    if (!path.empty()) {
        if (void* module = platform::load_library(path.c_str())) return module;
        // Retries beside it under the usual names of a shared library: lib<stem>.so, <stem>.so.
        const size_t slash = path.rfind('/');
        const std::string folder = path.substr(0, slash + 1);
        const std::string file = path.substr(slash + 1);
        const size_t dot = file.find('.');
        if (dot != std::string::npos) {
            // The stem ends at the first dot, not the last: "/game/fx.v2.dll" is retried as
            // "/game/libfx.so", then "/game/fx.so".
            const std::string stem = file.substr(0, dot);
            for (const std::string& candidate : {folder + "lib" + stem + ".so", folder + stem + ".so"})
                if (void* module = platform::load_library(candidate.c_str())) return module;
        }
    }
    // The printed code is chosen here, not read from the system: 2 for a name that did not
    // resolve, 126 for a resolved file that could not be loaded.
    OutputConsole.Output("LoadLibraryW %s failed with error code %d\n", path.empty() ? name : path.c_str(),
                         path.empty() ? 2 : 126);
    return nullptr;
}

// The export under the three names of the conventions; null when none.
void* find_export(void* module, const std::string& name, int32_t argBytes, int32_t* convention)
{
    if (void* entry = platform::find_symbol(module, name.c_str())) {
        *convention = 0;
        return entry;
    }
    // The byte count comes from the declared arguments, 8 for a real and 4 for a text: "blend"
    // with a real and a text is looked up as "_blend@12".
    const std::string decorated = "_" + name + "@" + std::to_string(argBytes);
    if (void* entry = platform::find_symbol(module, decorated.c_str())) {
        *convention = 1;
        return entry;
    }
    const std::string otherTarget = "?" + name + "@@YAXAAURValue@@PAVCInstance@@1HPAU1@@Z";
    const std::string thisTarget = "_Z" + std::to_string(name.size()) + name + "R6RValueP9CInstanceS2_iPS0_";
    for (const std::string& builtinName : {otherTarget, thisTarget}) {
        // Either name sets 2, which makes DLL_Call pass the script values through unconverted and
        // makes DLL_CallOnce refuse the export.
        if (void* entry = platform::find_symbol(module, builtinName.c_str())) {
            *convention = 2;
            return entry;
        }
    }
    return nullptr;
}

// ---- the typed calls ----

struct CallArgs {
    int32_t count = 0;
    const int32_t* types = nullptr;
    // Both arrays are indexed by argument position. The declared type decides which of the two
    // call_mixed reads; call_reals reads only this one.
    double reals[kMaxArgs + 1] = {};
    const char* texts[kMaxArgs + 1] = {};
};

template <typename R>
void store(RValue& result, R value)
{
    if constexpr (std::is_same_v<R, double>) {
        result = RValue_MakeReal(value);
    } else {
        // make_call has already put an empty string in result, so that value is released before
        // the slot is initialised again with the returned text.
        RValue_Release(&result);
        RValue_InitString(&result, value);  // null: a string without text, read as ""
    }
}

// Up to four arguments, each a double or a text pointer as declared: 31 shapes per result type.
template <typename R, typename... Done>
void call_mixed(void* entry, const CallArgs& c, int32_t i, RValue& result, Done... done)
{
    // Each level appends one argument to the pack, so the C signature is built from the declared
    // types. For types {0, 1} the pack grows from nothing to (double) to (double, const char*),
    // and at i == count the entry is cast to that shape and called. The compile-time bounds end
    // the recursion at four arguments.
    if constexpr (sizeof...(Done) <= 4) {
        if (i == c.count) {
            store<R>(result, reinterpret_cast<R (*)(Done...)>(entry)(done...));
            return;
        }
        if constexpr (sizeof...(Done) < 4) {
            if (c.types[i] == 1) call_mixed<R>(entry, c, i + 1, result, done..., c.texts[i]);
            else call_mixed<R>(entry, c, i + 1, result, done..., c.reals[i]);
        }
    }
}

// Maps any index to double, so expanding a pack of N indices spells a signature of N doubles.
template <size_t>
using Real = double;

template <typename R, size_t... I>
void call_reals(void* entry, const CallArgs& c, RValue& result, std::index_sequence<I...>)
{
    store<R>(result, reinterpret_cast<R (*)(Real<I>...)>(entry)(c.reals[I]...));
}

// N runs from 0 to 11 and stands for N + 5 arguments. The fold tests every count, but at most one
// equals c.count, so the library is entered once at most.
template <typename R, size_t... N>
void call_reals_by_count(void* entry, const CallArgs& c, RValue& result, std::index_sequence<N...>)
{
    // 5 to 16 reals: one typed call per count.
    ((c.count == int32_t(N + 5) ? call_reals<R>(entry, c, result, std::make_index_sequence<N + 5>{}) : void()), ...);
}

// Picks the typed call from the argument count and result type. Above four arguments only reals
// are passed, which relies on DLL_Define having refused texts there; the count cannot exceed 16
// because DLL_Define limits it and DLL_Call compares argc with it.
void make_call(const ExternalFunction& f, const CallArgs& c, RValue& result)
{
    if (f.resultType == 1) {
        RValue_Release(&result);
        RValue_InitString(&result, "");
    }
    if (c.count <= 4) {
        if (f.resultType == 1) call_mixed<const char*>(f.entry, c, 0, result);
        else call_mixed<double>(f.entry, c, 0, result);
    } else if (f.resultType == 1) {
        call_reals_by_count<const char*>(f.entry, c, result, std::make_index_sequence<12>{});
    } else {
        call_reals_by_count<double>(f.entry, c, result, std::make_index_sequence<12>{});
    }
}

}  // namespace

// Checks the signature first, then finds or loads the module, then finds or creates the record,
// and last stores the signature in it. Signature errors return before any library is loaded, with
// libraryLoaded still false; a missing export returns -1 with it true.
int32_t DLL_Define(const char* library, const char* function, int32_t argCount, const int32_t* argTypes,
                   bool resultIsString, bool* libraryLoaded)
{
    if (libraryLoaded != nullptr) *libraryLoaded = false;
    const std::string name = function != nullptr ? function : "";
    if (argCount > kMaxArgs) {
        DebugConsole_Printf("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n",
                            name.c_str(), argCount);
        return -1;
    }
    int32_t argBytes = 0;
    for (int32_t i = 0; i < argCount; ++i) {
        if (argCount > 4 && argTypes[i] != 0) {
            DebugConsole_Printf(
                "ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n",
                name.c_str());
            return -1;
        }
        argBytes += argTypes[i] == 1 ? 4 : 8;
    }
    const std::string path = resolve_library(library);
    void* module = nullptr;
    // A module already held by a record of the same path is reused, newest first, instead of being
    // loaded again. A freed record has a null module, which leads to a new load.
    for (auto it = g_functions.rbegin(); it != g_functions.rend(); ++it) {
        if (!path.empty() && (*it)->library == path) {
            module = (*it)->module;
            break;
        }
    }
    if (module == nullptr) module = load(path, library);
    if (module == nullptr) return -1;
    if (libraryLoaded != nullptr) *libraryLoaded = true;

    int32_t index = -1;
    for (int32_t i = int32_t(g_functions.size()) - 1; i >= 0; --i) {
        if (g_functions[size_t(i)]->library == path && g_functions[size_t(i)]->function == name) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        auto record = std::make_unique<ExternalFunction>();
        record->library = path;
        record->module = module;
        record->function = name;
        record->entry = find_export(module, name, argBytes, &record->convention);
        // No record is kept for a missing export, so a failed define uses up no id.
        if (record->entry == nullptr) return -1;
        index = int32_t(g_functions.size());
        g_functions.push_back(std::move(record));
    }
    ExternalFunction& f = *g_functions[size_t(index)];
    // Written for old and new records alike: a repeated define keeps its id but replaces the
    // signature, and later calls are checked against the new argument count.
    f.argCount = argCount;
    for (int32_t i = 0; i < argCount; ++i) f.argTypes[size_t(i)] = argTypes[i] == 1 ? 1 : 0;
    f.resultType = resultIsString ? 1 : 0;
    // The test is for a substring, so "MyRegisterCallbacks2" qualifies too. Such an export is
    // called during the define itself and receives four runner routines, in this order, through
    // which the library can post events and fill maps.
    if (name.find("RegisterCallbacks") != std::string::npos && f.module != nullptr) {
        using Register = void (*)(void*, void*, void*, void*);
        reinterpret_cast<Register>(f.entry)(reinterpret_cast<void*>(&AsyncQueue_PostMap),
                                            reinterpret_cast<void*>(&Extension_DsMapCreateFromPairs),
                                            reinterpret_cast<void*>(&DsMap_AddRealLocked),
                                            reinterpret_cast<void*>(&DsMap_AddStringLocked));
    }
    return index;
}

// The result is set to real 0 first, so every early return below answers 0.
void DLL_Call(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args, RValue& result)
{
    result = RValue_MakeReal(0.0);
    if (index < 0 || index >= int32_t(g_functions.size())) return;
    const ExternalFunction& f = *g_functions[size_t(index)];
    if (f.module == nullptr || f.entry == nullptr) return;
    // Handled before the count check and the "-ext" switch: a builtin-shaped export gets argc and
    // the raw values, and its declared signature plays no part.
    if (f.convention == 2) {
        reinterpret_cast<BuiltinRoutine>(f.entry)(result, self, other, argc, args);
        return;
    }
    if (argc != f.argCount) return;
    if (command_line().ext_calls_off) return;
    CallArgs c;
    c.count = argc;
    c.types = f.argTypes.data();
    // Carries the latest numeric value forward: an argument of another kind fills its real slot
    // with the number before it, or 0 when there was none. Arguments (3.5, "a") give the reals 3.5
    // and 3.5.
    double last = 0.0;
    for (int32_t i = 0; i < argc; ++i) {
        const uint32_t kind = RValue_Kind(args[i]);
        if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL)
            last = Arg_AsReal(args, i);
        c.reals[i] = last;
        // Only pointers and strings fill a text slot; a number passed where a text was declared
        // reaches the library as a null pointer.
        if (kind == KIND_PTR) c.texts[i] = static_cast<const char*>(args[i].ptr);
        else if (kind == KIND_STRING) c.texts[i] = RValue_StringText(&args[i]);
    }
    make_call(f, c, result);
}

void* DLL_GetEntry(int32_t index)
{
    if (index < 0 || index >= int32_t(g_functions.size())) return nullptr;
    const ExternalFunction& f = *g_functions[size_t(index)];
    return f.module != nullptr ? f.entry : nullptr;
}

void DLL_FreeLibrary(const char* library)
{
    // Modules stay mapped (code of theirs may still be registered); their records forget them.
    for (auto& f : g_functions)
        if (library != nullptr && f->library == library) f->module = nullptr;
}

// Loads and calls without making a record, so no id results. The lookup uses 4 bytes, the size of
// one text argument in a decorated name, and a null argument is passed as "".
int32_t DLL_CallOnce(const char* library, const char* exportName, const char* argument)
{
    const std::string path = resolve_library(library);
    void* module = load(path, library);
    if (module == nullptr) return -1;
    int32_t convention = 0;
    void* entry = find_export(module, exportName, 4, &convention);
    if (entry == nullptr || convention == 2) return -1;
    reinterpret_cast<void (*)(const char*)>(entry)(argument != nullptr ? argument : "");
    return 0;
}

// The script arguments are library, function, a value that is read but not used, result type,
// argument count, then one type per argument. A function of two arguments therefore needs argc 7.
// Type 1 means text and any other value real.
void Fexternal_define(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    if (argc < 5) {
        VM_ThrowError("Wrong number of arguments to external_define()");
        return;
    }
    const int32_t count = Arg_AsInt32(args, 4);
    if (count < 0 || argc != count + 5) {
        VM_ThrowError("Wrong number of arguments to external_define()");
        return;
    }
    // Must come before the types are read, since the array below holds only 16.
    if (count > kMaxArgs) {
        VM_ThrowError("DLL functions can have at most 16 arguments");
        return;
    }
    int32_t types[kMaxArgs] = {};
    for (int32_t i = 0; i < count; ++i) types[i] = Arg_AsInt32(args, 5 + i) == 1 ? 1 : 0;
    if (count > 4) {
        for (int32_t i = 0; i < count; ++i) {
            if (types[i] != 0) {
                VM_ThrowError("DLL functions with more than 4 arguments cannot have string arguments");
                return;
            }
        }
    }
    const std::string library = Arg_AsString(args, 0);
    const std::string function = Arg_AsString(args, 1);
    (void)Arg_AsInt32(args, 2);
    const bool resultIsString = Arg_AsInt32(args, 3) == 1;
    const int32_t index = DLL_Define(library.c_str(), function.c_str(), count, types, resultIsString);
    result = RValue_MakeReal(double(index));
    if (index == -1) VM_ThrowError("Error defining an external function.");
}

void Fexternal_call(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    // No id: nothing to call.
    if (argc < 1) {
        result = RValue_MakeReal(0.0);
        return;
    }
    const int32_t id = Arg_AsInt32(args, 0);
    // A negative id, such as that of a failed define, answers -1, while an id beyond the table
    // reaches DLL_Call and answers 0.
    if (id < 0) {
        result = RValue_MakeReal(-1.0);
        return;
    }
    DLL_Call(self, other, id, argc - 1, args + 1, result);
}

void Fexternal_free(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { DLL_FreeLibrary(Arg_AsString(args, 0)); }

// Drops the records without unloading their modules; the next define starts again at id 0.
void external_calls_reset() { g_functions.clear(); }

}  // namespace host
