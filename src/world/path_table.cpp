// The path table: paths by index with their names, loaded from the PATH chunk and extended by
// path_add and path_duplicate. Slots never move and are never reused; a deleted slot stays empty.
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/error.h"
#include "runtime/game_file_view.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "world/path.h"

namespace {

// Keeps every path in one vector whose position is the path's index, and owns both the Path and
// its name. Loading replaces the whole table, while adding and duplicating append at the end
// through append_new. Lookups go through Path_FindByIndex, which turns a bad index or an emptied
// slot into null, and the other functions build their existence checks on it. Deleting only
// empties a slot, so the indexes game code holds for other paths stay valid.
struct PathSlot {
    Path* path = nullptr;
    char* name = nullptr;  // memory-manager copy
};

std::vector<PathSlot>& slots()
{
    static std::vector<PathSlot> table;
    return table;
}

void free_slot(PathSlot& slot)
{
    delete slot.path;
    if (slot.name != nullptr) QX_FREE(slot.name);
    slot = PathSlot{};
}

// Appends `path` named "__newpath<index>" and returns the index.
int32_t append_new(Path* path)
{
    const int32_t index = static_cast<int32_t>(slots().size());
    char name[256];
    // The index is the size before the push: with 5 slots, deleted ones included, the new path is
    // "__newpath5" at index 5.
    std::snprintf(name, sizeof name, "__newpath%d", index);
    slots().push_back(PathSlot{path, String_Duplicate(name)});
    return index;
}

}  // namespace

void Path_Init()
{
    // A slot has no destructor, so clearing the vector alone would leak the paths and names.
    for (PathSlot& slot : slots()) free_slot(slot);
    slots().clear();
    slots().shrink_to_fit();
}

void Path_FreeAll() { Path_Init(); }

bool Path_LoadChunk(uint8_t* body, uint32_t size, uint8_t* fileBase)
{
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    // This test and the count test come before Path_Init, so a chunk rejected here leaves the
    // existing table as it was.
    if (chunk.file().base != fileBase || !chunk.has(0, 4)) {
        runtime::report_bad_chunk("PATH", "chunk outside the loaded file");
        return false;
    }
    const uint32_t count = chunk.list(0);
    if (!chunk.ok()) {
        runtime::report_bad_chunk("PATH", "path count larger than the chunk");
        return false;
    }
    runtime::ChunkReader file = chunk.whole_file();
    Path_Init();
    slots().resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = chunk.item(0, i);
        // A zero offset leaves its slot empty but still uses up the index: a list of offset, 0,
        // offset fills slots 0 and 2, with a count of 3.
        if (at == 0) continue;
        // A record is 20 bytes of fields and then its points; the point count decides its size,
        // so the record may reach to the end of the file but not past it.
        if (!file.has(at, 20)) {
            runtime::report_bad_chunk("PATH", "a path record leaves the file");
            return false;
        }
        auto* path = new Path();
        if (!Path_Load(path, file.record(at))) {
            // The path is not in the table yet, so nothing else would free it.
            delete path;
            runtime::report_bad_chunk("PATH", "a path's points leave the file");
            return false;
        }
        const char* name = file.text(file.u32(at));
        // An unreadable name becomes an empty string, not null, so Path_GetName does not report
        // this path as "<undefined>".
        slots()[i] = PathSlot{path, String_Duplicate(name != nullptr ? name : "")};
    }
    return true;
}

int32_t Path_CountExisting()
{
    int32_t n = 0;
    for (const PathSlot& slot : slots()) n += slot.path != nullptr ? 1 : 0;
    return n;
}

int32_t Path_GetCount() { return static_cast<int32_t>(slots().size()); }

Path* Path_FindByIndex(int32_t index)
{
    if (index < 0 || index >= Path_GetCount()) return nullptr;
    return slots()[size_t(index)].path;
}

bool Path_Exists(int32_t index) { return Path_FindByIndex(index) != nullptr; }

const char* Path_GetName(int32_t index)
{
    if (!Path_Exists(index)) return "<undefined>";
    const char* name = slots()[size_t(index)].name;
    return name != nullptr ? name : "<undefined>";
}

int32_t Path_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < Path_GetCount(); ++i) {
        const PathSlot& slot = slots()[size_t(i)];
        // The first match wins: with duplicate names the lowest index is returned.
        if (slot.path != nullptr && slot.name != nullptr && std::strcmp(slot.name, name) == 0) return i;
    }
    return -1;
}

int32_t Path_Add() { return append_new(new Path()); }

int32_t Path_Duplicate(int32_t index)
{
    const Path* source = Path_FindByIndex(index);
    if (source == nullptr) return -1;
    auto* copy = new Path();
    Path_CopyFrom(copy, source);
    // The copy gets a generated name, not the source's.
    return append_new(copy);
}

bool Path_Assign(int32_t target, int32_t source)
{
    const Path* from = Path_FindByIndex(source);
    if (from == nullptr || target < 0 || target >= Path_GetCount()) return false;
    if (target == source) {
        VM_ThrowError("ERROR: Can not assign a path to itself!");
        return false;
    }
    PathSlot& slot = slots()[size_t(target)];
    // Assigning to a deleted index brings it back to life, but its name stays null: Path_GetName
    // gives "<undefined>" and Path_FindByName skips it.
    if (slot.path == nullptr) slot.path = new Path();
    Path_CopyFrom(slot.path, from);
    return true;
}

bool Path_Delete(int32_t index)
{
    if (!Path_Exists(index)) return false;
    free_slot(slots()[size_t(index)]);
    return true;
}
