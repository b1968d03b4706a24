// The cloud, pause, checked-builtins and input-playback members of platform_builtins.h.
#include "host/platform_builtins.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "data/ds_map.h"
#include "data/save_area.h"
#include "host/async_queue.h"
#include "host/input_recording.h"
#include "host/options.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace {

// A request waiting for the next Pause_UpdateStep, which turns it into g_paused and clears it.
bool g_pause_pending = false;
bool g_paused = false;

// The argument checks of the two cloud saves: two arguments, at least one a string.
bool cloud_arguments_ok(int32_t argc, const RValue* args)
{
    if (argc != 2) {
        VM_ThrowError("Illegal argument count");
        return false;
    }
    if (RValue_Kind(args[0]) != KIND_STRING && RValue_Kind(args[1]) != KIND_STRING) {
        VM_ThrowError("Illegal argument type");
        return false;
    }
    return true;
}

// The hooks a platform with a cloud service fills; nothing here.
void Cloud_PlatformHook(const char*, int32_t, const char*) {}
void Cloud_SyncHook(void (*)(int32_t, int32_t, const char*, int32_t, int32_t)) {}

}  // namespace

void Pause_RegisterEvent() { g_pause_pending = true; }

// One registration covers one step. Register, then step: paused. Step again without a new
// registration: no longer paused, and further steps do nothing. To stay paused the event must be
// registered anew before each step.
void Pause_UpdateStep()
{
    if (g_pause_pending) {
        DebugConsole_Printf("Pause event has been registered for this frame\n");
        g_paused = true;
        g_pause_pending = false;
    } else if (g_paused) {
        DebugConsole_Printf("Pause event has been unregistered\n");
        g_paused = false;
    }
}

bool Pause_IsPaused() { return g_paused; }

void Cloud_OnComplete(int32_t requestId, int32_t status, const char* bytes, int32_t size, int32_t offset)
{
    // Sizes only: the bytes are the player's data.
    OutputConsole_Printf("CloudFuncAsync. nDownloadBufferSize: %d. nDownloadOffset: %d.\n", size, offset);
    // The buffer is a description of offset bytes followed by the reply. With size 10 and offset 4
    // the description takes 4 bytes and the reply 6. An offset of 12 is cut to 10, leaving an
    // empty reply, and a negative one becomes 0.
    const int32_t split = bytes == nullptr ? 0 : std::max(0, std::min(offset, size));
    const std::string description = bytes != nullptr ? std::string(bytes, size_t(split)) : std::string();
    const std::string reply = bytes != nullptr && size > split ? std::string(bytes + split, size_t(size - split)) : std::string();
    // The status picks the texts: below 0 only errorString, exactly 0 resultString and
    // description, above 0 only description. The pointers lead into the two local strings, which
    // therefore have to live until the map has been created.
    const char* errorString = status < 0 ? reply.c_str() : nullptr;
    const char* resultString = status == 0 ? reply.c_str() : nullptr;
    const char* describe = status >= 0 ? description.c_str() : nullptr;
    const DsMapPair pairs[] = {
        {"id", double(requestId), nullptr},
        {"errorString", 0, errorString},
        {"resultString", 0, resultString},
        {"status", double(status), nullptr},
        {"description", 0, describe},
    };
    // The count must match the number of entries in pairs.
    AsyncQueue_PostMap(DsMap_CreateFromPairs(5, pairs), 67);
}

namespace host {

// Clears both the waiting request and the current state, so an earlier registration cannot pause
// the next step.
void reset_pause_state() { g_pause_pending = g_paused = false; }

void Fcloud_file_save(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The value a script gets when the argument check fails or the file cannot be found or opened.
    r = RValue_MakeReal(0);
    if (!cloud_arguments_ok(argc, args)) return;
    const char* name = Arg_AsString(args, 0);
    char resolved[data::kFilePathCapacity] = {};
    if (File_ExistsInSaveArea(name)) File_ResolveSavePath(resolved, name);
    else if (File_ExistsInBundle(name)) File_ResolveBundlePath(resolved, name);
    else {
        DebugConsole_Printf("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    std::FILE* file = std::fopen(resolved, "rb");
    if (file == nullptr) {
        DebugConsole_Printf("ERROR!!! :: Failed to open file: %s\n", resolved);
        return;
    }
    std::vector<char> bytes;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    // The terminator lets the contents be read as a C string, and the length passed on leaves it
    // out: a 3-byte file makes 4 bytes here and passes 3. It also keeps the vector non-empty for
    // an empty file.
    bytes.push_back('\0');
    Cloud_PlatformHook(bytes.data(), int32_t(bytes.size() - 1), Arg_AsString(args, 1));
    r = RValue_MakeReal(AsyncQueue_PeekRequestId());
}

void Fcloud_string_save(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    r = RValue_MakeReal(0);
    if (!cloud_arguments_ok(argc, args)) return;
    const char* text = Arg_AsString(args, 0);
    Cloud_PlatformHook(text, int32_t(std::string(text).size()), Arg_AsString(args, 1));
    r = RValue_MakeReal(AsyncQueue_PeekRequestId());
}

void Fcloud_synchronise(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    // Cloud_OnComplete is handed over as the callback, but the hook here is empty and does not
    // call it.
    Cloud_SyncHook(Cloud_OnComplete);
    r = RValue_MakeReal(AsyncQueue_PeekRequestId());
}

void Fos_is_paused(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { r = RValue_MakeReal(g_paused ? 1 : 0); }

void Fvnl_release_mode(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The sense is reversed on the way: the script says whether release mode is on, the callee
    // whether checks are on. So 0 gives true and 1 gives false, with 0.5 counting as release mode.
    Runner_SetReleaseMode(Arg_AsReal(args, 0) < 0.5);
}

void Fwyv_input_playback(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Loading comes first, so that playback starts on the recording just named.
    Input_Recorder().LoadPlayback(Arg_AsString(args, 0));
    Input_Recorder().StartPlayback();
}

void Fwyv_record_input_playback(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Input_Recorder().StartRecording(Arg_AsInt32(args, 0));
}

void Fwyv_save_input_playback(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Input_Recorder().SaveRecording(Arg_AsString(args, 0));
}

}  // namespace host
