/*
 * Turns the asynchronous buffer builtins into requests that the host's queue carries out later.
 * Each save or load adds an entry to one shared pending state; outside a group it becomes a
 * request at once, inside one it waits for the group's end. Saves copy their bytes at the call,
 * while loads hold a reference on the destination buffer until completion, a failed request or a
 * reset gives it back. The host then runs AsyncSaveLoad_Process for the file work and afterwards
 * AsyncSaveLoad_Complete for the event map. Saves and loads are never pending together.
 */
#include "data/buffer_async.h"

#include <cstring>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "data/file_services.h"
#include "data/save_area.h"
#include "runtime/builtin_table.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"

namespace {

using Args = RValue*;

// These values outlive a group: closing one resets account_index alone, and the other fields keep
// what was set until they are set again or reset_buffer_async runs.
struct GroupOptions {
    std::string subtitle;
    std::string slot_title;
    bool show_dialog = false;
    int32_t save_pad_index = 0;
    int32_t save_slot_size = 0;
    int32_t out_of_space_message = 0;
    int32_t account_index = -1;
    int32_t create_backup = 0;
    std::string temp_location;  // kept, but it grants no path (see the option)
};

// At most one of the two lists holds entries, since entry_buffer refuses a new entry while the
// other kind is pending. Outside a group both are empty between builtin calls, because an entry
// leaves at once in its own request.
struct AsyncState {
    std::vector<data::AsyncSaveLoadEntry> saves;  // newest first
    std::vector<data::AsyncSaveLoadEntry> loads;  // newest first
    bool group_open = false;
    std::string group;
    GroupOptions options;
};

AsyncState g_state;
data::AsyncSaveLoadServices g_services;

// A builtin called with fewer arguments than it reads raises instead of reading past them.
bool has_args(int32_t argc, int32_t needed) {
    if (argc >= needed) return true;
    VM_ThrowError("%s argument count %d, expecting %d", Builtin_CurrentName(), argc, needed);
    return false;
}

// Drops a load entry's reference on its buffer, with the console lines of a bad id or count.
void release_buffer(int32_t id) {
    // Neither a bad id nor a missing buffer raises: both end in a console line, so a loop over
    // several entries goes on to release the others.
    if (id < 0 || id >= 0x10000000) {
        DebugConsole_Printf("Attempting to dec buffer ref count on buffer with invalid index %d\n", id);
        return;
    }
    IBuffer* buffer = BufferManager_GetBuffer(id);
    if (buffer == nullptr) {
        DebugConsole_Printf("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n", id);
        return;
    }
    if (--buffer->ref_count < 0) DebugConsole_Printf("Decrementing buffer ref count to less than zero\n");
}

// Makes the request of the pending entries: -1 when a load group mixes the bundle and the save
// area (runtime error) or when no request queue is installed.
int32_t create_request(bool isSave, const std::string& group, int32_t fromGroup) {
    auto* request = new data::AsyncSaveLoadRequest;
    // The entries leave the shared state before anything below can fail, so an error never leaves
    // old entries behind for the next request. The clears also bring the moved-from list back to a
    // known empty state.
    request->entries = isSave ? std::move(g_state.saves) : std::move(g_state.loads);
    g_state.saves.clear();
    g_state.loads.clear();
    request->group = group;
    request->is_save = isSave;
    request->from_group = fromGroup;
    if (!isSave) {
        const int32_t count = int32_t(request->entries.size());
        // A single load may come from the bundle; the check starts at two entries, and one name
        // found in the bundle is enough to refuse the whole group.
        if (count >= 2) {
            for (const data::AsyncSaveLoadEntry& entry : request->entries) {
                DebugConsole_Printf("LOAD: checking file %s\n", entry.file_name.c_str());
                if (File_ExistsInBundle(entry.file_name.c_str())) {
                    DebugConsole_Printf("LOAD: numFiles %d, numBundleFiles %d\n", count, 1);
                    // AsyncSaveLoad_Complete will not run for a refused request, so the references
                    // its entries took in Fbuffer_load_async are given back here. This comes
                    // before the raise, which may not return.
                    for (const data::AsyncSaveLoadEntry& e : request->entries) release_buffer(e.buffer);
                    delete request;
                    VM_ThrowError("Do not mix buffer loads from bundle and savedata in one group.");
                    return -1;
                }
            }
        }
        DebugConsole_Printf("LOAD: numFiles %d, numBundleFiles %d\n", count, 0);
    }
    if (g_services.queue_request == nullptr) {
        if (!isSave)
            for (const data::AsyncSaveLoadEntry& e : request->entries) release_buffer(e.buffer);
        delete request;
        return -1;
    }
    // From here the request belongs to the queue, so it must not be touched or deleted after this
    // call.
    return g_services.queue_request(request);
}

// The path of an entry: "<group>/<file>", or the file alone when the group is empty. Null (with
// the refusal line) when the file name is absolute or climbs with "..": an entry stays inside
// its group's folder.
bool entry_path(const std::string& group, const std::string& file, std::string* path) {
    if (!data::name_stays_below(file.c_str())) {
        DebugConsole_Printf("Error! not allowing file operation with filename '%s'.\n", file.c_str());
        return false;
    }
    *path = group.empty() ? file : group + "/" + file;
    return true;
}

// A file in the save area hides one of the same name in the bundle. The caller frees the returned
// block with QX_FREE; null means that neither place has the file or that the read gave nothing.
char* read_either_area(const char* name, int32_t* size) {
    if (File_ExistsInSaveArea(name)) return File_ReadAllFromSaveArea(name, size);
    if (File_ExistsInBundle(name)) return File_ReadAllFromBundle(name, size);
    return nullptr;
}

// The buffer of argument 0 for a new entry: null after "mixing async save and loads in the same
// group" when entries of the other kind are pending, or after the invalid-id error.
IBuffer* entry_buffer(Args args, const std::vector<data::AsyncSaveLoadEntry>& otherKind) {
    if (!otherKind.empty()) {
        VM_ThrowError("mixing async save and loads in the same group");
        return nullptr;
    }
    const int32_t id = Arg_AsInt32(args, 0);
    IBuffer* buffer = BufferManager_GetBuffer(id);
    if (buffer == nullptr) VM_ThrowError("Illegal Buffer Index %d", id);
    return buffer;
}

}  // namespace

namespace data {

// ---- builtins ----

void Fbuffer_save_async(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // The result stays -1 for an entry added to an open group; the request id then comes from
    // Fbuffer_async_group_end.
    result = RValue_MakeReal(-1);
    if (!has_args(argc, 4)) return;
    IBuffer* buffer = entry_buffer(args, g_state.loads);
    if (buffer == nullptr) return;
    const char* name = Arg_AsString(args, 1);
    int32_t offset = Arg_AsInt32(args, 2);
    int32_t size = Arg_AsInt32(args, 3);
    // The range is clipped to the buffer: nothing past its end is ever read.
    if (offset < 0) offset = 0;
    if (offset > buffer->size) offset = buffer->size;
    // The subtraction cannot overflow because offset already lies within 0 and the buffer's size.
    // With a buffer of 100 bytes, offset 90 and size 50 give 10 bytes, and offset 90 with size -1
    // also gives the remaining 10.
    if (size < 0 || size > buffer->size - offset) size = buffer->size - offset;
    data::AsyncSaveLoadEntry entry;
    entry.file_name = name != nullptr ? name : "";
    // The bytes are copied now, so the script may change or delete the buffer before the request
    // is carried out. This is why a save takes no reference.
    entry.bytes.assign(buffer->data + offset, buffer->data + offset + size);
    entry.offset = Arg_AsInt32(args, 2);
    g_state.saves.insert(g_state.saves.begin(), std::move(entry));
    if (!g_state.group_open) result = RValue_MakeReal(create_request(true, "default", 0));
}

// Only records where the data should go; the file is read in AsyncSaveLoad_Process. Until then the
// buffer's old content stays in place.
void Fbuffer_load_async(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    result = RValue_MakeReal(-1);
    if (!has_args(argc, 4)) return;
    IBuffer* buffer = entry_buffer(args, g_state.saves);
    if (buffer == nullptr) return;
    // Every argument is read before the hold is taken: a conversion that raises ends the builtin,
    // and a hold taken before it would never be given back.
    const char* name = Arg_AsString(args, 1);
    data::AsyncSaveLoadEntry entry;
    entry.file_name = name != nullptr ? name : "";
    entry.buffer = Arg_AsInt32(args, 0);
    entry.offset = Arg_AsInt32(args, 2);
    entry.size = Arg_AsInt32(args, 3);
    // This hold makes buffer_delete and buffer_resize refuse the buffer. It is given back exactly
    // once: at completion, when create_request fails, or by reset_buffer_async while the entry is
    // still pending.
    ++buffer->ref_count;
    g_state.loads.insert(g_state.loads.begin(), std::move(entry));
    if (!g_state.group_open) result = RValue_MakeReal(create_request(false, "default", 0));
}

void Fbuffer_async_group_begin(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!has_args(argc, 1)) return;
    if (g_state.group_open) {
        VM_ThrowError("only one buffer group at a time");
        return;
    }
    const char* name = Arg_AsString(args, 0);
    const std::string group = name != nullptr ? name : "";
    // The name becomes one folder component in entry_path, hence no separators. An empty name
    // passes, and its entries then use the bare file name.
    if (group.find_first_of(" \t\r\n\\/") != std::string::npos) {
        VM_ThrowError("Group name should not contain whitespace or slash characters.");
        return;
    }
    g_state.group_open = true;
    g_state.group = group;
}

// Closes the group and makes one request of all its entries. A group without entries raises and
// stays open, so entries can still be added to it.
void Fbuffer_async_group_end(RValue& result, CInstance*, CInstance*, int32_t, Args) {
    result = RValue_MakeReal(-1);
    if (!g_state.group_open) {
        VM_ThrowError("no matching buffer_group_begin");
        return;
    }
    if (g_state.saves.empty() && g_state.loads.empty()) {
        VM_ThrowError("no content in group to save");
        return;
    }
    const bool isSave = !g_state.saves.empty();
    const std::string group = g_state.group;
    g_state.options.account_index = -1;
    // The group is closed before the request is made, so an error raised in create_request leaves
    // no group open. The name was copied above because it is cleared here.
    g_state.group_open = false;
    g_state.group.clear();
    result = RValue_MakeReal(create_request(isSave, group, 1));
}

// Only "subtitle", "slottitle" and "showdialog" answer 1; the other options are stored but answer
// 0, as an unknown one does. No open group is needed to set an option.
void Fbuffer_async_group_option(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    result = RValue_MakeReal(0);
    if (!has_args(argc, 2)) return;
    const char* given = Arg_AsString(args, 0);
    const std::string option = given != nullptr ? given : "";
    GroupOptions& o = g_state.options;
    // The conversion runs only in the branches that want a text, so a number given to a numeric
    // option is never converted to a string.
    auto text = [&]() {
        const char* value = Arg_AsString(args, 1);
        return std::string(value != nullptr ? value : "");
    };
    if (option == "subtitle") {
        o.subtitle = text();
        result = RValue_MakeReal(1);
    } else if (option == "slottitle") {
        o.slot_title = text();
        result = RValue_MakeReal(1);
    } else if (option == "showdialog") {
        o.show_dialog = Arg_AsBool(args, 1);
        result = RValue_MakeReal(1);
    } else if (option == "temprloc") {
        // Stored only: game code cannot widen the file sandbox.
        o.temp_location = text();
    } else if (option == "savepadindex") {
        o.save_pad_index = Arg_AsInt32(args, 1);
    } else if (option == "saveslotsize") {
        o.save_slot_size = Arg_AsInt32(args, 1);
    } else if (option == "vita_outofspace_msg") {
        o.out_of_space_message = Arg_AsInt32(args, 1);
    } else if (option == "accountindex") {
        o.account_index = Arg_AsInt32(args, 1);
    } else if (option == "ps_create_backup") {
        o.create_backup = Arg_AsInt32(args, 1);
    } else {
        OutputConsole_Printf("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option.c_str());
    }
}

AsyncSaveLoadServices& async_save_load_services() { return g_services; }

// One failed entry sets the status to 0 for the whole request, but the loop goes on, so the
// remaining files are still written or read.
void AsyncSaveLoad_Process(AsyncSaveLoadRequest& request) {
    for (const AsyncSaveLoadEntry& entry : request.entries) {
        std::string path;
        if (!entry_path(request.group, entry.file_name, &path)) {
            request.status = 0;
            continue;
        }
        if (request.is_save) {
            if (!File_WriteAllToSaveArea(path.c_str(), entry.bytes.data(), int32_t(entry.bytes.size())))
                request.status = 0;
            continue;
        }
        int32_t size = 0;
        char* bytes = read_either_area(path.c_str(), &size);
        // The group's folder comes first, then the bare name. For group "slot" and file "a.dat"
        // the order is "slot/a.dat" in the save area, the same in the bundle, then "a.dat" in the
        // save area and in the bundle.
        if (bytes == nullptr) bytes = read_either_area(entry.file_name.c_str(), &size);
        if (bytes == nullptr) {
            request.status = 0;
            continue;
        }
        // The id is looked up again instead of keeping a pointer in the entry. Only a buffer_grow
        // destination is allowed to grow for the loaded data.
        if (IBuffer* buffer = BufferManager_GetBuffer(entry.buffer))
            Buffer_CopyMemoryIn(buffer, reinterpret_cast<const uint8_t*>(bytes), size, 0, entry.size, entry.offset,
                                buffer->kind == buffer_grow, false, false);
        QX_FREE(bytes);
    }
}

// Must run once per request, after AsyncSaveLoad_Process, since it drops the references the loads
// hold. The request itself is not deleted here.
int32_t AsyncSaveLoad_Complete(AsyncSaveLoadRequest& request, int32_t requestId, int32_t* map) {
    if (!request.is_save)
        for (const AsyncSaveLoadEntry& entry : request.entries) release_buffer(entry.buffer);
    const DsMapPair pairs[] = {
        {"id", double(requestId), nullptr},
        {"status", double(request.status), nullptr},
        {"error", double(request.error), nullptr},
    };
    *map = DsMap_CreateFromPairs(3, pairs);
    return 72;
}

// Gives back the references of pending loads without console lines for buffers that are already
// gone. Requests already handed to the queue and the installed services are not affected.
void reset_buffer_async() {
    for (const AsyncSaveLoadEntry& entry : g_state.loads)
        if (IBuffer* buffer = BufferManager_GetBuffer(entry.buffer)) --buffer->ref_count;
    g_state = AsyncState{};
}

}  // namespace data
