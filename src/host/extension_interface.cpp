// The runner routines handed to extension libraries: see extension_interface.h.
#include "host/extension_interface.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/extension_services.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_core.h"
#include "data/ds_map.h"
#include "data/ds_pools.h"
#include "data/file_services.h"
#include "data/path_grants.h"
#include "data/save_area.h"
#include "host/async_queue.h"
#include "host/external_calls.h"
#include "host/frame_loop.h"
#include "host/http_requests.h"
#include "host/message_box.h"
#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/clock.h"
#include "runtime/code_calls.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/hash.h"
#include "runtime/memory_manager.h"
#include "runtime/object_base.h"
#include "runtime/object_properties.h"
#include "runtime/ref_string.h"
#include "runtime/script.h"
#include "runtime/threads.h"
#include "runtime/variable_access.h"

namespace host {

namespace {

// Adapts runner routines to the C signatures that extension libraries call and hands them over as
// a table of addresses. RunnerInterface_HandTo finds a library's initialisation export, lets
// RunnerInterface_Fill write a table on the stack and passes the export its address and size. Many
// slots point straight at runner routines; the small wrappers before the fill exist where argument
// order, null handling, locking or ownership has to be adapted. Some wrappers look up
// Extension_GetServices() at each call, but five slots copy a service pointer while the table is
// filled, so the services have to be in place before a library is initialised.
constexpr size_t kDebugTextCapacity = 1024;
constexpr int64_t kLongestSleep = 3000000;  // microseconds

// ---- consoles and errors ----

void debug_printf(const char* format, ...)
{
    if (format == nullptr) return;
    char text[kDebugTextCapacity];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);  // a longer text is cut
    va_end(args);
    // The finished text goes through "%s", so a percent sign that came in with an argument is not
    // read as a format a second time.
    DebugConsole_Printf("%s", text);
}

// Formats twice: the first pass only measures, the second writes into a block of exactly that
// length plus the terminator. For "%d" with 1234 the measure is 4 and the block 5 bytes.
void output_printf(const char* format, ...)
{
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    va_list measure;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args fresh
    // for the second pass.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative length is a formatting error: nothing is printed, but args still has to be ended
    // below.
    if (length >= 0) {
        char* text = static_cast<char*>(Mem_Alloc(size_t(length) + 1));
        if (text != nullptr) {
            std::vsnprintf(text, size_t(length) + 1, format, args);
            OutputConsole.Output("%s", text);
            Mem_Free(text);
        }
    }
    va_end(args);
}

void show_message(const char* text) { Runner_MessageBox(text != nullptr ? text : ""); }

// ---- values ----

double value_to_real(const RValue* value)
{
    // A plain real is read in place; other kinds go through the conversion. The value is
    // dereferenced at once, so it must not be null.
    return RValue_Kind(*value) == KIND_REAL ? value->real : RValue_ToReal(value);
}

// The slots take (cell, index, value) while the runtime routines expect another order, so this
// wrapper and the next only rearrange. Reading puts the destination first.
void set_indexed(RValue* cell, int32_t index, RValue* value) { RValue_SetIndexed(cell, value, nullptr, index); }
void get_indexed(RValue* cell, int32_t index, RValue* out) { RValue_GetIndexed(out, cell, nullptr, index, false, false); }
void value_free(RValue* value) { RValue_ReleaseToUndefined(value); }

// Replaces the value with a new array. The old content is released first, so value must already be
// a valid RValue, not raw memory.
void array_of_reals(RValue* value, int32_t count, const double* values)
{
    RValue_ReleaseToUndefined(value);
    RefDynamicArrayOfRValue* array = Array_New();
    array->owner = g_CurrentOwner;
    value->kind = KIND_ARRAY;
    value->flags = 0;
    value->arr = array;
    // The array is already attached to the value here, so with a count of zero or less, null
    // values or failed growth the caller still gets a valid array, just without the numbers.
    if (count <= 0 || values == nullptr || !runtime::grow_array(array, count)) return;
    for (int32_t i = 0; i < count; ++i) array->elements[i] = RValue_MakeReal(values[i]);
}

// ---- requests ----

bool http_get(const char* url, int32_t, AsyncCompletion completion, AsyncCleanup cleanup, void* user)
{
    // The second argument is ignored but stays in the signature, because it keeps the completion,
    // clean-up and user pointer in the positions where a library passes them.
    return HTTP_Get(url, completion, cleanup, user);
}

// Image downloads into sprites are not part of this runner: the three routines log and do nothing.
int32_t sprite_image_downloaded(HTTP_REQ_CONTEXT*, void*, int32_t*)
{
    DebugConsole_Printf("extension: image downloads into sprites are not supported\n");
    return -1;
}

void sprite_free_load_request(HTTP_REQ_CONTEXT*)
{
    DebugConsole_Printf("extension: image downloads into sprites are not supported\n");
}

void* sprite_create_for_async_load(int32_t* sprite, int32_t, int32_t, int32_t, int32_t)
{
    DebugConsole_Printf("extension: image downloads into sprites are not supported\n");
    // The index is written as well as the null result, so a caller that looks only at the sprite
    // sees -1 instead of whatever its variable held before.
    if (sprite != nullptr) *sprite = -1;
    return nullptr;
}

// ---- clock and locks ----

void sleep_at_most_3s(int64_t microseconds, bool precise)
{
    // Clamps both ends: -5 becomes 0, and 5000000 microseconds become 3000000, so one call from a
    // library cannot stall the runner for longer than three seconds.
    Clock_Sleep(std::clamp<int64_t>(microseconds, 0, kLongestSleep), precise);
}

// The library owns the mutex and gives it back through mutex_destroy, which accepts null because
// deleting null does nothing.
NamedMutex* mutex_create(const char* name) { return new NamedMutex(name != nullptr ? name : "extension"); }
void mutex_destroy(NamedMutex* mutex) { delete mutex; }
bool mutex_lock(NamedMutex* mutex)
{
    if (mutex != nullptr) mutex->Lock();
    // The answer is true for a null mutex too, although no lock is taken then.
    return true;
}
void mutex_unlock(NamedMutex* mutex)
{
    if (mutex != nullptr) mutex->Unlock();
}

// ---- data structures ----

bool map_add_int64(int32_t map, const char* key, int64_t value) { return DsMap_AddInt64Locked(map, key, value); }
void list_add_map(int32_t list, int32_t map) { DsList_AddMapMarked(list, map); }
void list_add_int64(int32_t list, uint32_t low, uint32_t high)
{
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 4294967298.
    DsList_AddInt64(list, int64_t((uint64_t(high) << 32) | low));
}
void map_add_bool(int32_t map, const char* key, bool value) { Extension_GetServices().map_add_bool(map, key, value); }
void map_destroy(int32_t map)
{
    // The lock is held for the whole destruction, so another thread that takes the same lock never
    // meets a half-destroyed map.
    DsLock guard;
    DsMap_DestroyByIndex(map);
}

// ---- buffers ----

bool buffer_get_content(int32_t index, void** data, int32_t* size)
{
    NamedMutexGuard guard(run_lock());
    // Both outputs are cleared before the lookup, so an unknown buffer leaves null and 0 behind,
    // not stale values.
    if (data != nullptr) *data = nullptr;
    if (size != nullptr) *size = 0;
    IBuffer* buffer = BufferManager_GetBuffer(index);
    if (buffer == nullptr) return false;
    uint8_t* block = nullptr;
    int32_t length = 0;
    buffer->ExtractRange(&block, &length, 0, -1);
    // The extracted block belongs to the caller from here on. Without a data pointer nobody could
    // free it, so it is freed here and only the size is reported.
    if (data != nullptr) *data = block;
    else QX_FREE(block);
    if (size != nullptr) *size = length;
    return true;
}

int32_t buffer_set_content(int32_t index, int32_t offset, const void* source, int32_t size, bool grow, bool wrap)
{
    NamedMutexGuard guard(run_lock());
    IBuffer* buffer = BufferManager_GetBuffer(index);
    // Nothing is written for an unknown buffer, a null source or a size below 1; -1 cannot be
    // confused with an end offset.
    if (buffer == nullptr || source == nullptr || size < 1) return -1;
    return Buffer_CopyMemoryIn(buffer, static_cast<const uint8_t*>(source), size, 0, size, offset, grow, wrap, false);
}

// Libraries receive this word's address and may keep it after the table is gone, so it needs
// static storage.
int32_t g_zero_flag = 0;

// ---- files ----

// Resolves into a path buffer of our own and copies it out when it fits (with its terminator).
bool copy_resolved(char* out, int32_t capacity, int32_t (*resolve)(char*, const char*), const char* name)
{
    if (out == nullptr || capacity <= 0 || name == nullptr) return false;
    char path[data::kFilePathCapacity];
    // The resolver's return value is not used; success is judged by the text it leaves. Starting
    // from an empty path makes a resolver that writes nothing count as a failure.
    path[0] = '\0';
    resolve(path, name);
    const size_t length = std::strlen(path);
    // All or nothing: a path of 10 characters needs a capacity of 11, and with 10 the output stays
    // untouched instead of receiving a cut path.
    if (length == 0 || length + 1 > size_t(capacity)) return false;
    std::memcpy(out, path, length + 1);
    return true;
}
bool resolve_bundle(char* out, int32_t capacity, const char* name)
{
    return copy_resolved(out, capacity, File_ResolveBundlePath, name);
}
bool resolve_save(char* out, int32_t capacity, const char* name)
{
    return copy_resolved(out, capacity, File_ResolveSavePath, name);
}

bool base64(const void* source, int32_t size, char* destination, int32_t destinationSize)
{
    if (destination == nullptr || size < 0 || (size > 0 && source == nullptr)) return false;
    const int32_t quads = destinationSize / 4;
    const int32_t groups = (size + 2) / 3;
    // Three source bytes become four characters, and one spare group of four is demanded to leave
    // room for a terminator. For 5 bytes, groups is 2: a destination of 12 has 3 quads and passes,
    // one of 11 has 2 and is refused, although 8 characters and a terminator would fit.
    if (quads == 0 || quads - 1 < groups) return false;
    Base64_Encode(source, size, destination);
    return true;
}

// The grant routines answer true: a caller uses them for their effect.
bool grant_read_directory(const char* path)
{
    Extension_GetServices().grant_read_prefix(path);
    return true;
}
bool grant_read_file(const char* path)
{
    Extension_GetServices().grant_read_exact(path);
    return true;
}
bool grant_write_directory(const char* path)
{
    Extension_GetServices().grant_write_prefix(path);
    return true;
}
bool grant_write_file(const char* path)
{
    Extension_GetServices().grant_write_exact(path);
    return true;
}

// Completes a path against the current directory before it is compared with a granted list.
// Callers check for null first.
std::string full(const char* path) { return data::full_path(path, File_GetCurrentDirectory()); }
bool read_prefix_granted(const char* path)
{
    // The temporary string from full lives until the whole expression ends, so its c_str() stays
    // valid during the match.
    return path != nullptr && PathList_MatchesPrefix(PathList_Read(), full(path).c_str());
}
bool write_path_granted(const char* path)
{
    return path != nullptr && PathList_Matches(PathList_Write(), full(path).c_str());
}
void grant_read_path(const char* path, bool prefix)
{
    // Adds the path as given, without passing it through full; the caller chooses between a prefix
    // and a single path.
    if (path != nullptr) PathList_Add(PathList_Read(), path, prefix);
}

const char* save_directory()
{
    // Static, so the returned pointer outlives the call. The next call assigns over it and may
    // move the text, so a library that wants to keep it has to copy it.
    static std::string text;
    text = File_GetSaveDirectory();
    return text.c_str();
}

// ---- structs ----

QXObjectBase* struct_of(const RValue* value)
{
    // Null for anything but a struct, which makes the struct_add routines below do nothing when
    // handed a number, a text or a null pointer.
    return value != nullptr && RValue_Kind(*value) == KIND_OBJECT ? value->obj : nullptr;
}
void struct_create(RValue* value)
{
    if (value == nullptr) return;
    // The old content is released before the struct is made, so value must be an initialised
    // RValue; uninitialised memory would be released as if it held something.
    RValue_ReleaseToUndefined(value);
    Struct_NewObject(value);
}
void struct_add_bool(RValue* value, const char* name, int32_t flag)
{
    if (QXObjectBase* s = struct_of(value)) Struct_AddBool(s, name, flag != 0, JS_MEMBER_OPEN);
}
void struct_add_real(RValue* value, const char* name, double real)
{
    if (QXObjectBase* s = struct_of(value)) Struct_AddReal(s, name, real, JS_MEMBER_OPEN);
}
void struct_add_int(RValue* value, const char* name, int32_t integer)
{
    if (QXObjectBase* s = struct_of(value)) Struct_AddInt(s, name, integer, JS_MEMBER_OPEN);
}
void struct_add_value(RValue* value, const char* name, const RValue* member)
{
    if (QXObjectBase* s = struct_of(value); s != nullptr && member != nullptr)
        Struct_AddValue(s, name, member, JS_MEMBER_OPEN);
}
void struct_add_string(RValue* value, const char* name, const char* text)
{
    // A null text is stored as an empty one, so the member exists either way.
    if (QXObjectBase* s = struct_of(value)) Struct_AddString(s, name, text != nullptr ? text : "", JS_MEMBER_OPEN);
}

template <typename F>
void* slot_of(F* routine)
{
    // The cast drops the routine's type. From here on only the slot number tells a library how to
    // call it, so changing a wrapper's parameters still compiles here but breaks the libraries
    // that use the slot.
    return reinterpret_cast<void*>(routine);
}

// The initialisation export's names: the other target's, this compiler's, the plain C name.
constexpr const char* kInitialiseNames[] = {
    "?QXExtensionInitialise@@YAXPBUQXRunnerInterface@@I@Z",
    "_Z21QXExtensionInitialisePK17QXRunnerInterfacej",
    "QXExtensionInitialise",
};

}  // namespace

// Variadic arguments are not converted, so callers must pass the exact types: 1.0 and not 1 for
// the number, a char pointer for the texts. (2, "a", 1.0, null, "b", 0.0, "x") gives two pairs; a
// negative count is treated as 0.
int32_t Extension_DsMapCreateFromPairs(int32_t count, ...)
{
    std::vector<DsMapPair> pairs(size_t(std::max(count, 0)));
    va_list args;
    va_start(args, count);
    for (DsMapPair& p : pairs) {
        p.key = va_arg(args, const char*);
        p.real = va_arg(args, double);
        p.text = va_arg(args, const char*);
    }
    va_end(args);
    return DsMap_CreateFromPairs(int32_t(pairs.size()), pairs.data());
}

// Slot positions are a binary contract with libraries that are already built: an entry may get
// another routine of the same signature, but must never move. Every slot has to be written,
// because RunnerInterface_HandTo passes in an uninitialised table.
void RunnerInterface_Fill(QXRunnerInterface& t)
{
    const ExtensionServices& services = Extension_GetServices();
    void** s = t.slot;
    s[0] = slot_of(debug_printf);
    s[1] = slot_of(output_printf);
    s[2] = slot_of(show_message);
    s[3] = slot_of(VM_ThrowError);
    s[4] = slot_of(Mem_Alloc);
    s[5] = slot_of(Mem_Realloc);
    s[6] = slot_of(Mem_Free);
    s[7] = slot_of(String_Duplicate);
    s[8] = slot_of(Arg_AsBool);
    s[9] = slot_of(Arg_AsFloat);
    s[10] = slot_of(Arg_AsReal);
    s[11] = slot_of(Arg_AsInt32);
    s[12] = slot_of(Arg_AsUInt32);
    s[13] = slot_of(Arg_AsInt64);
    s[14] = slot_of(Arg_AsPointer);
    s[15] = slot_of(Arg_AsNumberOrPointer);
    s[16] = slot_of(Arg_AsString);
    s[17] = slot_of(RValue_ToBool);
    s[18] = slot_of(value_to_real);
    s[19] = slot_of(RValue_ToPointer);
    s[20] = slot_of(RValue_ToInt64);
    s[21] = slot_of(RValue_ToInt32);
    s[22] = slot_of(RValue_Hash);
    s[23] = slot_of(set_indexed);
    s[24] = slot_of(get_indexed);
    s[25] = slot_of(RValue_Copy);
    s[26] = slot_of(RValue_GetKind);
    s[27] = slot_of(value_free);
    s[28] = slot_of(RValue_AssignString);
    s[29] = slot_of(array_of_reals);
    s[30] = slot_of(Script_FindIdByName);
    s[31] = nullptr;
    s[32] = slot_of(Function_LookupByName);
    s[33] = slot_of(http_get);
    s[34] = slot_of(HTTP_Post);
    s[35] = slot_of(HTTP_Request);
    s[36] = slot_of(sprite_image_downloaded);
    s[37] = slot_of(sprite_free_load_request);
    s[38] = slot_of(sprite_create_for_async_load);
    s[39] = slot_of(Clock_GetMicroseconds);
    s[40] = slot_of(sleep_at_most_3s);
    s[41] = slot_of(mutex_create);
    s[42] = slot_of(mutex_destroy);
    s[43] = slot_of(mutex_lock);
    s[44] = slot_of(mutex_unlock);
    s[45] = slot_of(AsyncQueue_PostMap);
    s[46] = slot_of(AsyncQueue_PostMapAndBuffer);
    s[47] = slot_of(Extension_DsMapCreateFromPairs);
    s[48] = slot_of(DsMap_AddRealLocked);
    s[49] = slot_of(DsMap_AddStringLocked);
    s[50] = slot_of(map_add_int64);
    s[51] = slot_of(buffer_get_content);
    s[52] = slot_of(buffer_set_content);
    s[53] = slot_of(BufferManager_CreateBuffer);
    // This slot and the next hold addresses of data words, not routines, so they do not go through
    // slot_of.
    s[54] = &g_zero_flag;
    s[55] = AsyncQueue_RequestIdWord();
    s[56] = slot_of(DsList_CreateIndex);
    s[57] = slot_of(DsMap_AddListByIndex);
    s[58] = slot_of(list_add_map);
    s[59] = slot_of(DsMap_ClearByIndex);
    s[60] = slot_of(DsList_ClearByIndex);
    s[61] = slot_of(File_ExistsInBundle);
    s[62] = slot_of(resolve_bundle);
    s[63] = slot_of(File_ExistsInSaveArea);
    s[64] = slot_of(resolve_save);
    s[65] = slot_of(base64);
    s[66] = slot_of(list_add_int64);
    s[67] = slot_of(grant_read_directory);
    s[68] = slot_of(grant_read_file);
    s[69] = slot_of(grant_write_directory);
    s[70] = slot_of(grant_write_file);
    s[71] = slot_of(RValue_KindName);
    s[72] = slot_of(map_add_bool);
    // Copied from the services now: a service replaced later does not reach this slot, unlike slot
    // 72, whose wrapper asks again at each call.
    s[73] = slot_of(services.map_add_value);
    s[74] = slot_of(map_destroy);
    s[75] = slot_of(struct_create);
    s[76] = slot_of(struct_add_bool);
    s[77] = slot_of(struct_add_real);
    s[78] = slot_of(struct_add_int);
    s[79] = slot_of(struct_add_value);
    s[80] = slot_of(struct_add_string);
    s[81] = slot_of(read_prefix_granted);
    s[82] = slot_of(write_path_granted);
    s[83] = slot_of(grant_read_path);
    s[84] = slot_of(services.directory_exists);
    s[85] = slot_of(services.buffer_by_index);
    s[86] = slot_of(services.buffer_position);
    s[87] = slot_of(services.buffer_data);
    s[88] = slot_of(save_directory);
}

bool RunnerInterface_HandTo(const char* library)
{
    for (const char* name : kInitialiseNames) {
        bool loaded = false;
        const int32_t index = DLL_Define(library, name, 0, nullptr, false, &loaded);
        // A library that cannot be loaded would fail for the other names too, so the search ends
        // here. A loaded library without this name gives a negative index and the next name is
        // tried.
        if (!loaded) return false;  // reported by the define
        if (index < 0) continue;
        void* entry = DLL_GetEntry(index);
        if (entry == nullptr) continue;
        QXRunnerInterface table;
        RunnerInterface_Fill(table);
        // The table lives on this stack frame, so the library has to copy it before returning. The
        // size tells it how many slots there are: 712 bytes are 89 slots of 8.
        reinterpret_cast<void (*)(const QXRunnerInterface*, uint32_t)>(entry)(&table, uint32_t(sizeof table));
        return true;
    }
    return false;
}

}  // namespace host
