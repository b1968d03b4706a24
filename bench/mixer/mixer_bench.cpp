// The software mixer alone: 32, 128 and 256 playing voices mixed into 48 kHz float stereo in
// 512-frame blocks (one device period), as the device thread does (mix, then advance). Every voice
// is resampled (44.1 kHz samples, pitches around 1), panned (a position around the listener) and
// gain-ramped (its gain changes every block). Prints, per voice count, the share of one core that
// mixing in real time takes: CPU time of the mixing divided by the audio time mixed.
// Target: 256 voices under 10%.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "audio/al_context.h"
#include "audio/al_device.h"
#include "audio/al_mixer.h"
#include "runtime/clock.h"

namespace {

double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double share_of_core(int32_t voices, double audio_seconds)
{
    ALCdevice_struct device;
    device.format = audio::float_format_for_channels(2);
    device.frequency = 48000;
    ALCdevice_InitPanning(&device);
    ALCcontext* context = alcCreateContext(&device);
    alcMakeContextCurrent(context);

    // Ten seconds of noise-like 16-bit samples, mono and stereo, looping.
    std::vector<int16_t> mono(441000), stereo(2 * 441000);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = int16_t((i * 7919) % 20000 - 10000);
    for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = int16_t((i * 104729) % 20000 - 10000);
    int32_t buffers[2] = {};
    alGenBuffers(2, buffers);
    alBufferData(buffers[0], AL_FORMAT_MONO16, mono.data(), int32_t(mono.size() * 2), 44100);
    alBufferData(buffers[1], AL_FORMAT_STEREO16, stereo.data(), int32_t(stereo.size() * 2), 44100);

    std::vector<int32_t> sources(static_cast<size_t>(voices));
    alGenSources(voices, sources.data());
    for (int32_t i = 0; i < voices; ++i) {
        const int32_t s = sources[size_t(i)];
        alSourcei(s, AL_BUFFER, buffers[i % 4 == 3 ? 1 : 0]);  // a quarter stereo
        alSourcei(s, AL_LOOPING, 1);
        alSourcef(s, AL_PITCH, 0.9f + 0.2f * float(i % 10) / 10.0f);
        const float angle = float(i) * 0.7f;
        alSource3f(s, AL_POSITION, 5.0f * std::cos(angle), 0.0f, 5.0f * std::sin(angle));
        alSourcePlay(s);
    }

    constexpr int32_t kBlock = 512;
    std::vector<float> out(size_t(kBlock) * 2);
    const int32_t blocks = int32_t(audio_seconds * 48000 / kBlock);
    const double start = thread_seconds();
    for (int32_t b = 0; b < blocks; ++b) {
        for (int32_t i = 0; i < voices; ++i)
            alSourcef(sources[size_t(i)], AL_GAIN, 0.5f + 0.5f * float((b + i) % 2));
        ALu_Mix(&device, out.data(), kBlock, true);
        ALu_AdvanceSources(&device, kBlock);
    }
    const double cpu = thread_seconds() - start;
    alcDestroyContext(context);
    return cpu / (double(blocks) * kBlock / 48000.0);
}

}  // namespace

int main()
{
    Clock_Init();
    std::printf("mixer: 48 kHz float stereo, 512-frame blocks, voices resampled from 44.1 kHz, panned, "
                "gain-ramped every block\n");
    std::printf("%8s %16s\n", "voices", "share of a core");
    for (int32_t voices : {32, 128, 256}) {
        const double share = share_of_core(voices, 10.0);
        std::printf("%8d %15.2f%%\n", voices, share * 100.0);
    }
    audio::reset_mixer();
    return 0;
}
