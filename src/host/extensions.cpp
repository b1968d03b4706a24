// Extension packages: see extensions.h.
#include "host/extensions.h"

#include <algorithm>
#include <cstring>

#include "host/external_calls.h"
#include "runtime/chunk_reader.h"
#include "runtime/game_file_view.h"

namespace {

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

bool is_reserved(const ExtensionPackage& p) { return p.name == "QuillonGames"; }

std::string text_at(runtime::ChunkReader& r, uint32_t offset, bool* ok)
{
    if (offset == 0) return {};
    const char* t = r.text(offset);
    if (t == nullptr) *ok = false;
    return t != nullptr ? t : "";
}

// A script file: the three characters after the name's last '.' are "vnl".
bool is_script_file(const std::string& name)
{
    const size_t dot = name.rfind('.');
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

}  // namespace

bool Extension_Load(uint8_t* body, uint32_t size, uint8_t*)
{
    ExtensionState& s = state();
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
    if (!chunk.ok()) {
        runtime::report_bad_chunk("EXTN", "a table, record or text outside the file");
        return false;
    }
    s.packages = std::move(packages);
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
    s.dll_index.assign(size_t(s.max_id) + 1, -1);
    s.call_kind.assign(size_t(s.max_id) + 1, -1);
    for (const ExtensionPackage& p : s.packages) {
        if (is_reserved(p)) continue;
        for (const ExtensionFile& f : p.files) {
            if (is_script_file(f.file_name)) continue;
            for (const ExtensionFunction& fn : f.functions) {
                if (fn.id < 0) continue;
                int32_t types[17] = {};
                const int32_t count = std::max(fn.argument_count, 0);
                for (int32_t i = 0; i < count && i < 17; ++i) types[i] = fn.argument_type(i) == 1 ? 1 : 0;
                s.dll_index[size_t(fn.id)] = host::DLL_Define(f.file_name.c_str(), fn.external_name.c_str(), count, types,
                                                         fn.result_type == 1);
                s.call_kind[size_t(fn.id)] = 0;
            }
        }
    }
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
    return id >= 0 && size_t(id) < s.dll_index.size() ? s.dll_index[size_t(id)] : -1;
}

int32_t Extension_MaxId() { return state().max_id; }
const std::vector<ExtensionPackage>& Extension_Packages() { return state().packages; }
void Extension_Reset() { state() = ExtensionState{}; }
