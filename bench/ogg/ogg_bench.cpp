// Decoding a minute of 44.1 kHz stereo Ogg Vorbis (made by oggenc at start) three ways in one
// run: a plain Tremor ov_read loop into one block, DecompressOgg (the same loop plus the mixer
// buffer), and the streaming layer's refill path (16 KB halves handed to a mixer buffer one after
// another). Prints the best of five CPU times of each and their ratios to the plain loop.
#include <tremor/ivorbisfile.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "audio/al_context.h"
#include "audio/al_device.h"
#include "audio/audio_sounds.h"
#include "audio/ogg_decode.h"
#include "audio/ogg_stream.h"
#include "runtime/clock.h"

namespace {

// Reads the CPU time of the whole process, summed over its threads, so time spent waiting does not
// count.
double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Builds the test tones, lets oggenc encode them through two temporary files and returns the
// encoded bytes. The result is empty when the command fails, which main checks before it decodes
// anything.
std::vector<uint8_t> make_ogg()
{
    const int rate = 44100, seconds = 60;
    std::vector<int16_t> pcm(size_t(rate) * seconds * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        const double t = double(i) / rate;
        // The two tones peak at 12000 + 4000 = 16000 together, inside the 16-bit range.
        pcm[2 * i] = int16_t(12000 * std::sin(2 * M_PI * 440 * t) + 4000 * std::sin(2 * M_PI * 1320 * t));
        pcm[2 * i + 1] = int16_t(12000 * std::sin(2 * M_PI * 554 * t));
    }
    const std::string stem = "/tmp/qx-ogg-bench-" + std::to_string(::getpid());
    {
        // The inner scope closes the stream, so all samples are flushed to disk before oggenc
        // reads them.
        std::ofstream raw(stem + ".raw", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    }
    // Raw input has no header, so the bits, channels and rate given here must match the layout of
    // pcm.
    const std::string command = "oggenc -Q -r -B 16 -C 2 -R 44100 -o " + stem + ".ogg " + stem + ".raw";
    std::vector<uint8_t> bytes;
    if (std::system(command.c_str()) == 0) {
        std::ifstream f(stem + ".ogg", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
    }
    std::remove((stem + ".raw").c_str());
    std::remove((stem + ".ogg").c_str());
    return bytes;
}

// The seek and tell entries make the stream seekable, which ov_pcm_total needs to give a length.
ov_callbacks memory_callbacks()
{
    return ov_callbacks{audio::OggMem_Read, audio::OggMem_Seek, audio::OggMem_Close, audio::OggMem_Tell};
}

// The plain loop: every frame into one block.
double plain(const std::vector<uint8_t>& ogg, std::vector<char>& block)
{
    const double t0 = cpu_seconds();
    audio::OggMemory m{ogg.data(), uint32_t(ogg.size()), 0};
    OggVorbis_File f;
    ov_open_callbacks(&m, &f, nullptr, 0, memory_callbacks());
    // A frame is 4 bytes (two 16-bit channels): 60 s give 2,646,000 frames, or 10,584,000 bytes.
    // The caller's block is reused, so later runs of the same stream do not grow it again.
    block.resize(size_t(ov_pcm_total(&f, -1)) * 4);
    size_t at = 0;
    int bitstream = 0;
    // ov_read may return less than asked, so the loop advances by what it got. It stops at a full
    // block, at the end (0) or on an error (negative).
    for (long n; at < block.size() && (n = ov_read(&f, block.data() + at, int(std::min<size_t>(65536, block.size() - at)), &bitstream)) > 0;)
        at += size_t(n);
    ov_clear(&f);
    return cpu_seconds() - t0;
}

double decompress(AudioSound* sound)
{
    const double t0 = cpu_seconds();
    int32_t buffer = DecompressOgg(sound);
    // The time is taken before the buffer is deleted, so cleanup is not counted.
    const double t = cpu_seconds() - t0;
    alBufferOwnData(buffer);
    alDeleteBuffers(1, &buffer);
    return t;
}

// The streaming refill: 16 KB halves, each handed to a mixer buffer, as a pool thread does.
double streamed(const std::vector<uint8_t>& ogg)
{
    const double t0 = cpu_seconds();
    audio::OggMemory m{ogg.data(), uint32_t(ogg.size()), 0};
    OggVorbis_File f;
    ov_open_callbacks(&m, &f, nullptr, 0, memory_callbacks());
    std::vector<char> halves(2 * audio::kStreamHalfBytes);
    int32_t buffers[2];
    alGenBuffers(2, buffers);
    int half = 0, bitstream = 0;
    for (;;) {
        char* h = halves.data() + half * audio::kStreamHalfBytes;
        int got = 0;
        // Fills one half completely unless the stream ends or fails; a shorter last half is still
        // handed over with its real size.
        for (long n; got < audio::kStreamHalfBytes && (n = ov_read(&f, h + got, audio::kStreamHalfBytes - got, &bitstream)) > 0;)
            got += int(n);
        if (got == 0) break;
        alBufferData(buffers[half], AL_FORMAT_STEREO16, h, got, 44100);
        // Memory half and mixer buffer share the index, going 0, 1, 0, so the half filled last
        // stays untouched during the next refill.
        half ^= 1;
    }
    alDeleteBuffers(2, buffers);
    ov_clear(&f);
    return cpu_seconds() - t0;
}

}  // namespace

int main()
{
    Clock_Init();
    const std::vector<uint8_t> ogg = make_ogg();
    if (ogg.empty()) {
        std::fprintf(stderr, "oggenc is needed to make the minute of Ogg\n");
        return 1;
    }
    ALCdevice_struct device;
    ALCcontext* context = alcCreateContext(&device);
    alcMakeContextCurrent(context);
    AudioSound sound;
    // The sound only points at the bytes of ogg, which must stay alive and unchanged while it is
    // decoded.
    sound.compressed_bytes = ogg.data();
    sound.compressed_size = int32_t(ogg.size());
    std::vector<char> block;
    double best_plain = 1e9, best_decompress = 1e9, best_stream = 1e9;
    // The three ways alternate within each pass, so a change in machine load does not fall on one
    // alone.
    for (int i = 0; i < 5; ++i) {
        best_plain = std::min(best_plain, plain(ogg, block));
        best_decompress = std::min(best_decompress, decompress(&sound));
        best_stream = std::min(best_stream, streamed(ogg));
    }
    std::printf("one minute of 44.1 kHz stereo Ogg (%zu bytes), best of 5 CPU times\n", ogg.size());
    std::printf("plain ov_read loop   %8.1f ms\n", best_plain * 1000);
    std::printf("DecompressOgg        %8.1f ms  ratio %.3f\n", best_decompress * 1000, best_decompress / best_plain);
    std::printf("stream refill        %8.1f ms  ratio %.3f\n", best_stream * 1000, best_stream / best_plain);
    // The context is released as current before it is destroyed.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    return 0;
}
