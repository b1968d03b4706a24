// Extension packages: see extensions.h.
#include "host/extensions.h"

#include <algorithm>
#include <cstring>

#include "host/extension_interface.h"
#include "host/external_calls.h"
#include "runtime/builtin_table.h"
#include "runtime/chunk_reader.h"
#include "runtime/error.h"
#include "runtime/extension_calls.h"
#include "runtime/game_file_view.h"
#include "runtime/gc.h"
#include "runtime/script.h"
#include "world/instance.h"
#include "world/object_table.h"

namespace {

// Reads the extension packages from their chunk, makes their library functions callable by id and
// runs their initialisation and final functions. Extension_Load parses the packages, then
// Extension_Prepare sizes the two id tables, defines the functions with the external-call layer
// and hands each library the runner interface, so it must run after the load. The runtime reaches
// the result through hooks that read the one shared state at call time, which is why they stay
// right when that state is rebuilt or reset.
struct ExtensionState {
    std::vector<ExtensionPackage> packages;
    int32_t max_id = 0;
    std::vector<int32_t> dll_index;
    std::vector<int32_t> call_kind;
};

ExtensionState& state()
{
    static ExtensionState s;
    return s;
}

// Such a package is left out of the id tables by Extension_Prepare, but lookups by name and
// run_pass still see it.
bool is_reserved(const ExtensionPackage& p) { return p.name == "QuillonGames"; }

std::string text_at(runtime::ChunkReader& r, uint32_t offset, bool* ok)
{
    // Offset 0 means no text and is valid. An unreadable offset clears *ok, and nothing here sets
    // it back to true, so one flag can collect the outcome of several reads.
    if (offset == 0) return {};
    const char* t = r.text(offset);
    if (t == nullptr) *ok = false;
    return t != nullptr ? t : "";
}

// A script file: the three characters after the name's last '.' are "vnl".
bool is_script_file(const std::string& name)
{
    const size_t dot = name.rfind('.');
    // The whole tail is compared, with case: "a.vnl" matches, "a.vnlx" and "a.VNL" do not.
    return dot != std::string::npos && name.compare(dot + 1, std::string::npos, "vnl") == 0;
}

bool read_function(runtime::ChunkReader& chunk, uint32_t offset, ExtensionFunction& f)
{
    runtime::ChunkReader r = chunk.record(offset);
    bool ok = true;
    f.name = text_at(r, r.u32(0), &ok);
    f.id = r.i32(4);
    f.kind = r.i32(8);
    f.result_type = r.i32(12);
    f.external_name = text_at(r, r.u32(16), &ok);
    const uint32_t count = r.list(20);
    f.argument_count = int32_t(count);
    // The full count is kept in argument_count, but no more than 16 types are stored. They follow
    // the count at offset 20, so type 2 is read at 24 + 8 = 32.
    for (uint32_t i = 0; i < count && i < 16; ++i) f.argument_types[i] = r.i32(24 + 4 * uint64_t(i));
    return ok && r.ok();
}

bool read_file(runtime::ChunkReader& chunk, uint32_t offset, ExtensionFile& file)
{
    runtime::ChunkReader r = chunk.record(offset);
    bool ok = true;
    file.file_name = text_at(r, r.u32(0), &ok);
    file.final_function = text_at(r, r.u32(4), &ok);
    file.init_function = text_at(r, r.u32(8), &ok);
    file.kind = r.i32(12);
    const uint32_t count = r.list(16);
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        const uint32_t at = r.item(16, i);
        ExtensionFunction f;
        // An empty entry in the function list makes the whole file record invalid, whereas
        // read_package skips an empty file entry.
        if (at == 0 || !read_function(chunk, at, f)) return false;
        file.functions.push_back(std::move(f));
    }
    return ok && r.ok();
}

bool read_package(runtime::ChunkReader& chunk, uint32_t offset, ExtensionPackage& p)
{
    runtime::ChunkReader r = chunk.record(offset);
    bool ok = true;
    p.name = text_at(r, r.u32(0), &ok);
    p.second_text = text_at(r, r.u32(4), &ok);
    p.third_text = text_at(r, r.u32(8), &ok);
    const uint32_t count = r.list(12);
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        const uint32_t at = r.item(12, i);
        if (at == 0) continue;  // an absent file is skipped
        ExtensionFile file;
        if (!read_file(chunk, at, file)) return false;
        p.files.push_back(std::move(file));
    }
    return ok && r.ok();
}

int32_t call_kind(int32_t id)
{
    const ExtensionState& s = state();
    // The tables are indexed directly by id; -1 covers an id outside them as well as one that has
    // no library function.
    return id >= 0 && size_t(id) < s.call_kind.size() ? s.call_kind[size_t(id)] : -1;
}

void call_external(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args, RValue* result)
{
    host::DLL_Call(self, other, index, argc, args, *result);
}

void install_runtime_hooks()
{
    runtime::set_extension_finder(Extension_FindFunctionId);
    runtime::ExtensionFunctions functions;
    functions.highest_number = Extension_MaxId;
    functions.kind = call_kind;
    functions.external_id = Extension_DllIndex;
    functions.external_call = call_external;
    runtime::set_extension_functions(functions);
}

// The instance an init or final function runs with: at (0, 0), id 0, in no list, kept alive as a
// root while it is in use.
class TemporaryInstance {
public:
    explicit TemporaryInstance(int32_t objectIndex) : instance_(new CInstance(0.0f, 0.0f, 0, objectIndex, false))
    {
        GC_AddRoot(instance_);
    }
    ~TemporaryInstance()
    {
        GC_RemoveRoot(instance_);
        // With the collector on, dropping the root is enough and the instance is collected later.
        // With it off nothing else would free the instance, so it is freed here.
        if (!(runtime::gc_switches.builtIn && runtime::gc_switches.enabled)) GC_FreeObject(instance_, false);
    }
    // A copy would remove the same root and free the same instance a second time.
    TemporaryInstance(const TemporaryInstance&) = delete;
    TemporaryInstance& operator=(const TemporaryInstance&) = delete;
    CInstance* get() const { return instance_; }

private:
    CInstance* instance_;
};

// Searches this package only, so an equal name in another package is not picked;
// Extension_FindFunctionId searches them all.
int32_t function_of_package(const ExtensionPackage& p, const std::string& name)
{
    for (const ExtensionFile& f : p.files)
        for (const ExtensionFunction& fn : f.functions)
            if (fn.name == name) return fn.id;
    return -1;
}

// Runs the named function of each file in load order, trying a script first and then a function of
// the same package. The first failure raises an error and ends the pass, so later files are not
// run.
bool run_pass(bool init)
{
    // A copy: a function may reach the runner in ways that change the packages.
    const std::vector<ExtensionPackage> packages = state().packages;
    for (const ExtensionPackage& p : packages) {
        for (const ExtensionFile& f : p.files) {
            const std::string& name = init ? f.init_function : f.final_function;
            if (name.empty()) continue;
            TemporaryInstance instance(init ? InternalObjectIndex : 0);
            RValue result = RValue_MakeUndefined();
            // Declared after the instance, so it is destroyed before it: the result is released on
            // every way out while the instance is still rooted.
            struct Release {
                RValue* value;
                ~Release() { RValue_ReleaseToUndefined(value); }
            } release{&result};
            // Scripts are found under a prefixed name: "start" is looked up as "vnl_Script_start".
            const int32_t script = Script_FindByName(("vnl_Script_" + name).c_str());
            if (script >= 0) {
                if (!Script_RunByIndex(script, instance.get(), instance.get(), 0, &result, nullptr)) {
                    VM_ThrowError("%s", runtime::error_last());
                    return false;
                }
                continue;
            }
            const int32_t id = function_of_package(p, name);
            if (id >= 0) {
                Extension_CallFunction(instance.get(), instance.get(), id, 0, nullptr, &result);
                continue;
            }
            if (init) VM_ThrowError("Could not locate initialization function %s", name.c_str());
            else VM_ThrowError("Could not locate finalization function %s", name.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

bool Extension_RunInitFunctions() { return run_pass(true); }
bool Extension_RunFinalFunctions() { return run_pass(false); }

bool Extension_CallById(CInstance* self, CInstance* other, int32_t globalIndex, int32_t argc, RValue* args,
                        RValue* result)
{
    // Script code uses ids shifted by a base; kExtensionIdBase + 5 reaches function 5 here.
    return Extension_CallFunction(self, other, globalIndex - runtime::kExtensionIdBase, argc, args, result);
}

bool Extension_Load(uint8_t* body, uint32_t size, uint8_t*)
{
    ExtensionState& s = state();
    // The old packages go first and the new ones are collected in a local list, so a failed load
    // leaves none at all instead of old or half-read ones.
    s.packages.clear();
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    const uint32_t count = chunk.list(0);
    std::vector<ExtensionPackage> packages;
    for (uint32_t i = 0; i < count && chunk.ok(); ++i) {
        const uint32_t at = chunk.item(0, i);
        if (at == 0) continue;  // an absent package is skipped
        ExtensionPackage p;
        if (!read_package(chunk, at, p)) {
            runtime::report_bad_chunk("EXTN", "a table, record or text outside the file");
            return false;
        }
        packages.push_back(std::move(p));
    }
    // The loop also ends when the reader fails, even before its first round, so its state has to
    // be checked once more before the packages are accepted.
    if (!chunk.ok()) {
        runtime::report_bad_chunk("EXTN", "a table, record or text outside the file");
        return false;
    }
    s.packages = std::move(packages);
    install_runtime_hooks();
    return true;
}

bool Extension_Prepare()
{
    ExtensionState& s = state();
    s.max_id = 0;
    for (const ExtensionPackage& p : s.packages)
        if (!is_reserved(p))
            for (const ExtensionFile& f : p.files)
                for (const ExtensionFunction& fn : f.functions) s.max_id = std::max(s.max_id, fn.id);
    // Ids serve as indexes, so a highest id of 7 needs 8 entries. As max_id starts at 0, there is
    // at least one entry even without packages.
    s.dll_index.assign(size_t(s.max_id) + 1, -1);
    s.call_kind.assign(size_t(s.max_id) + 1, -1);
    for (const ExtensionPackage& p : s.packages) {
        if (is_reserved(p)) continue;
        for (const ExtensionFile& f : p.files) {
            if (is_script_file(f.file_name)) continue;
            for (const ExtensionFunction& fn : f.functions) {
                // A negative id never raised max_id and would index in front of the tables.
                if (fn.id < 0) continue;
                int32_t types[17] = {};
                const int32_t count = std::max(fn.argument_count, 0);
                // Reduces each type to 1 or 0, so types 1 and 2 become 1 and 0. The bound keeps a
                // larger count inside the array, while the define still receives the full count.
                for (int32_t i = 0; i < count && i < 17; ++i) types[i] = fn.argument_type(i) == 1 ? 1 : 0;
                s.dll_index[size_t(fn.id)] = host::DLL_Define(f.file_name.c_str(), fn.external_name.c_str(), count, types,
                                                         fn.result_type == 1);
                s.call_kind[size_t(fn.id)] = 0;
            }
            // Done once per library, after its functions are defined. The result is ignored
            // because a library need not have an initialisation export.
            host::RunnerInterface_HandTo(f.file_name.c_str());
        }
    }
    install_runtime_hooks();
    return true;
}

int32_t Extension_FindFunctionId(const char* name)
{
    if (name == nullptr) return -1;
    for (const ExtensionPackage& p : state().packages)
        for (const ExtensionFile& f : p.files)
            for (const ExtensionFunction& fn : f.functions)
                if (fn.name == name) return fn.id;
    return -1;
}

int32_t Extension_DllIndex(int32_t id)
{
    const ExtensionState& s = state();
    // Before Extension_Prepare has run the table is empty, so every id answers -1.
    return id >= 0 && size_t(id) < s.dll_index.size() ? s.dll_index[size_t(id)] : -1;
}

int32_t Extension_MaxId() { return state().max_id; }
const std::vector<ExtensionPackage>& Extension_Packages() { return state().packages; }
// The hooks stay installed and then answer from the empty state: no function is found and the
// highest id is 0.
void Extension_Reset() { state() = ExtensionState{}; }
