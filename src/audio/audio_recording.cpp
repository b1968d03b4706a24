// Recorders over the capture devices.
#include "audio/audio_recording.h"

#include <string>
#include <vector>

#include "audio/al_capture.h"
#include "audio/audio_engine.h"
#include "audio/audio_module.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "runtime/console.h"

namespace {

struct Recorder {
    int32_t rate = 16000;
    int32_t format = 0x1101;
    std::string name;
    bool recording = false;
    ALCcaptureDevice* device = nullptr;
};

// Two separate numberings live here: devices is indexed by the order of the last device listing,
// recorders by slot. A null recorder is a free slot.
struct RecordingState {
    std::vector<std::string> devices;
    std::vector<Recorder*> recorders;
};

RecordingState& state()
{
    static RecordingState s;
    return s;
}

// Stops a running capture before closing its device, then empties the slot without erasing it, so
// the indices of the other recorders do not shift.
void free_recorder(size_t slot)
{
    Recorder* r = state().recorders[slot];
    if (r->recording) alcCaptureStop(r->device);
    if (r->device != nullptr) alcCaptureCloseDevice(r->device);
    delete r;
    state().recorders[slot] = nullptr;
}

}  // namespace

namespace audio {

void free_recorders()
{
    for (size_t i = 0; i < state().recorders.size(); ++i)
        if (state().recorders[i] != nullptr) free_recorder(i);
    state() = RecordingState();
}

// Skips a recorder until more than a tenth of a second waits: at 16000 Hz, 1600 samples are not
// enough and 1601 are. Those 1601 samples give a buffer of 3202 bytes, two for each mono 16-bit
// sample.
void capture_step()
{
    std::vector<Recorder*>& table = state().recorders;
    for (size_t i = 0; i < table.size(); ++i) {
        Recorder* r = table[i];
        if (r == nullptr || !r->recording) continue;
        // Starts at -1, so a query that writes nothing counts as no samples and the recorder is
        // passed over.
        int32_t samples = -1;
        alcGetIntegerv(r->device, ALC_CAPTURE_SAMPLES, 1, &samples);
        if (!(double(samples) / double(r->rate) > 0.1)) continue;
        const int32_t bytes = samples * 2;
        const int32_t id = BufferManager_CreateBuffer(bytes, buffer_fast, 0);
        IBuffer* buffer = BufferManager_GetBuffer(id);
        if (buffer == nullptr) continue;
        alcCaptureSamples(r->device, buffer->data, samples);
        buffer->used_size = bytes < buffer->size ? bytes : buffer->size;
        const DsMapPair pairs[] = {{"buffer_id", double(id), nullptr},
                                   {"channel_index", double(i), nullptr},
                                   {"data_len", double(bytes), nullptr}};
        // Hands over both the map and the buffer, so neither is touched afterwards. The
        // channel_index in the map is the recorder slot, the same number that Audio_StartRecording
        // returned.
        audio::post_map_and_buffer(DsMap_CreateFromPairs(3, pairs), id, 73);
    }
}

}  // namespace audio

// Rebuilds the device list that the info and start calls index into, so until it has run they
// refuse every index.
int32_t Audio_GetRecorderCount()
{
    std::vector<std::string>& devices = state().devices;
    devices.clear();
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    // The list is a run of zero-terminated names closed by an empty one. Each step skips a name
    // and its terminator: for "Mic" it moves 4 characters on. A null list gives no devices.
    for (const char* name = list; name != nullptr && *name != 0; name += std::string(name).size() + 1)
        devices.emplace_back(name);
    return int32_t(devices.size());
}

// Builds a new map on each call and returns its index, which the caller then holds. Nothing here
// opens the device.
int32_t Audio_GetRecorderInfo(int32_t index)
{
    const std::vector<std::string>& devices = state().devices;
    if (index < 0 || index >= int32_t(devices.size())) {
        DebugConsole_Printf("audio_get_recorder_info: device %d not available\n", index);
        return -1;
    }
    const DsMapPair pairs[] = {{"name", 0, devices[size_t(index)].c_str()},
                               {"index", double(index), nullptr},
                               {"data_format", 4, nullptr},
                               {"sample_rate", 16000, nullptr},
                               {"channels", 0, nullptr}};
    return DsMap_CreateFromPairs(5, pairs);
}

// Takes a device index but returns a recorder slot, and the two can differ. A device is matched to
// its recorder by name, so it is not opened twice even if its index changed when the list was
// refreshed.
int32_t Audio_StartRecording(int32_t index)
{
    RecordingState& s = state();
    if (index < 0 || index >= int32_t(s.devices.size())) {
        DebugConsole_Printf("audio_start_recording: device %d out of range\n", index);
        return -1;
    }
    const std::string& name = s.devices[size_t(index)];
    int32_t slot = -1;
    for (size_t i = 0; i < s.recorders.size() && slot < 0; ++i)
        if (s.recorders[i] != nullptr && s.recorders[i]->name == name) slot = int32_t(i);
    if (slot < 0) {
        // Empty slots are reused before the table grows. With recorders in slots 0 and 1, stopping
        // 0 and starting a third device puts it in 0, while 1 keeps its number.
        for (size_t i = 0; i < s.recorders.size() && slot < 0; ++i)
            if (s.recorders[i] == nullptr) slot = int32_t(i);
        if (slot < 0) {
            slot = int32_t(s.recorders.size());
            s.recorders.push_back(nullptr);
        }
        auto* r = new Recorder();
        s.recorders[size_t(slot)] = r;
        r->device = alcCaptureOpenDevice(name.c_str());
        audio::check_al_error("alcCaptureOpenDevice");
        if (r->device == nullptr) {
            // The slot is emptied again, so capture_step and later starts never meet a recorder
            // without a device.
            delete r;
            s.recorders[size_t(slot)] = nullptr;
            DebugConsole_Printf("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
            return -1;
        }
        r->name = name;
    } else if (s.recorders[size_t(slot)]->recording) {
        DebugConsole_Printf("audio_start_recording: device %d already recording\n", index);
        return -1;
    }
    Recorder* r = s.recorders[size_t(slot)];
    alcCaptureStart(r->device);
    audio::check_al_error("alcCaptureStart");
    r->recording = true;
    return slot;
}

// Expects the slot that Audio_StartRecording returned, not a device index. The recorder is closed
// and deleted, so the next start opens the device afresh.
int32_t Audio_StopRecording(int32_t index)
{
    std::vector<Recorder*>& table = state().recorders;
    if (index < 0 || index >= int32_t(table.size()) || table[size_t(index)] == nullptr ||
        !table[size_t(index)]->recording) {
        DebugConsole_Printf("audio_stop_recording : recorder %d is not currently recording\n", index);
        return -1;
    }
    free_recorder(size_t(index));
    return 0;
}
