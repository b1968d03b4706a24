// Fixtures of the audio tests: a mixer context without a device (for the context and mixer
// routines, driven by hand), and the whole engine on SDL's output (the dummy driver under ctest)
// with sounds loaded from SOND, AUDO and AGRP chunks that tools/datafile writes.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "audio/al_context.h"
#include "audio/al_device.h"
#include "audio/al_mixer.h"
#include "audio/audio_module.h"
#include "audio/audio_sounds.h"
#include "audio/audio_state.h"
#include "chunk_loading.h"
#include "data/data_state.h"
#include "datafile/gen8.h"
#include "datafile/sond.h"
#include "datafile/writer.h"
#include "runtime/builtin_table.h"
#include "runtime/clock.h"
#include "runtime/game_options.h"
#include "runtime/runtime_state.h"

namespace audio_test {

inline void reset_all()
{
    audio::reset_state();
    test_chunks::forget();
    data::reset_state();
    runtime::reset_state();
}

// The Ogg Vorbis encoding of a WAVE image, or empty when oggenc is not installed.
inline std::vector<uint8_t> encode_ogg(const std::vector<uint8_t>& wav)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::filesystem::path in = dir / ("qx-ogg-" + std::to_string(::getpid()) + ".wav");
    const std::filesystem::path out = dir / ("qx-ogg-" + std::to_string(::getpid()) + ".ogg");
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    const std::string command = "oggenc -Q -o '" + out.string() + "' '" + in.string() + "' 2>/dev/null";
    std::vector<uint8_t> bytes;
    if (std::system(command.c_str()) == 0) {
        std::ifstream f(out, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
    }
    std::error_code ec;
    std::filesystem::remove(in, ec);
    std::filesystem::remove(out, ec);
    return bytes;
}

// Calls a registered builtin by name; its result (undefined when it left the result alone).
inline RValue call_builtin(const char* name, std::vector<RValue> args)
{
    int32_t index = -1;
    EXPECT_TRUE(Function_LookupByName(name, &index)) << name;
    BuiltinRoutine routine = nullptr;
    Builtin_GetEntry(index, nullptr, &routine, nullptr);
    RValue result = RValue_MakeUndefined();
    if (routine != nullptr) routine(result, nullptr, nullptr, int32_t(args.size()), args.data());
    return result;
}

// Reals as builtin arguments.
inline std::vector<RValue> reals(std::initializer_list<double> values)
{
    std::vector<RValue> out;
    for (double v : values) out.push_back(RValue_MakeReal(v));
    return out;
}

// The maps the audio engine posted to the asynchronous queue, with their event numbers, in order.
struct PostedMap {
    int32_t map;
    int32_t event;
};
inline std::vector<PostedMap>& posted_maps()
{
    static std::vector<PostedMap> maps;
    return maps;
}

// A current context over a device record that no thread mixes: the test calls ALu_Mix itself.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_all();
        Clock_Init();
        set_device_channels(2);
        context = alcCreateContext(&device);
        alcMakeContextCurrent(context);
        alGetError();
    }
    void TearDown() override
    {
        alcDestroyContext(context);
        reset_all();
    }

    // A float device of that many channels at 48 kHz.
    void set_device_channels(int32_t channels)
    {
        device.format = audio::float_format_for_channels(channels);
        device.frequency = 48000;
        ALCdevice_InitPanning(&device);
    }

    int32_t buffer(int32_t format, const void* data, int32_t size, int32_t rate)
    {
        int32_t name = 0;
        alGenBuffers(1, &name);
        alBufferData(name, format, data, size, rate);
        return name;
    }

    // A source playing `buffer_name`, relative at the listener unless moved.
    int32_t playing_source(int32_t buffer_name)
    {
        int32_t name = 0;
        alGenSources(1, &name);
        alSourcei(name, AL_BUFFER, buffer_name);
        alSourcei(name, AL_SOURCE_RELATIVE, 1);
        alSourcePlay(name);
        return name;
    }

    // Mixes n frames as the device thread does; the float block.
    std::vector<float> mix(int32_t n)
    {
        std::vector<float> out(size_t(n) * size_t(device.channels));
        ALu_Mix(&device, out.data(), n, true);
        ALu_AdvanceSources(&device, n);
        return out;
    }

    ALsource* source(int32_t name) { return audio::al_find_source(context, name); }

    ALCdevice_struct device;
    ALCcontext* context = nullptr;
};

// The engine with its sounds loaded from a data file.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_all();
        Clock_Init();
        runtime::options().audio = true;
        posted_maps().clear();
        Audio_SetMapPoster([](int32_t map, int32_t event) { posted_maps().push_back({map, event}); });
    }
    void TearDown() override
    {
        Audio_SetMapPoster(nullptr);
        reset_all();
    }

    // Writes and reads GEN8, AGRP (when groups are given), SOND and AUDO, then starts the engine
    // and prepares the sounds of group 0.
    void load(const std::vector<std::optional<datafile::SoundDefinition>>& sounds,
              const std::vector<std::vector<uint8_t>>& entries, const std::vector<std::string>& groups = {})
    {
        datafile::DataFileWriter writer;
        datafile::write_gen8(writer, datafile::Gen8Definition{});
        if (!groups.empty()) datafile::write_agrp(writer, groups);
        datafile::write_sond(writer, sounds);
        datafile::write_audo(writer, entries);
        file_ = writer.finish();
        ASSERT_TRUE(test_chunks::load(file_, {{"GEN8", test_chunks::load_header},
                                              {"AGRP", AudioGroup_LoadChunk},
                                              {"SOND", Audio_LoadChunk},
                                              {"AUDO", Audio_WAVsChunk}}));
        Audio_Init(false);
        Audio_PrepareGroups();
    }

    // A sound of `seconds` of 1 kHz mono at 48 kHz (looping voices keep it playing).
    static datafile::SoundDefinition tone(const std::string& name, int32_t entry, float volume = 1.0f)
    {
        datafile::SoundDefinition s;
        s.name = name;
        s.file_name = name + ".wav";
        s.volume = volume;
        s.audio_index = entry;
        return s;
    }
    static std::vector<uint8_t> tone_wav(double seconds, int32_t rate = 48000, int32_t channels = 1)
    {
        return datafile::wav_image(datafile::sine_samples(1000.0, seconds, rate, channels, 1.0), channels, rate);
    }

    std::vector<uint8_t> file_;
};

}  // namespace audio_test
