// Decoding a whole Ogg Vorbis sound through Tremor.
#include "audio/ogg_decode.h"

#include <tremor/ivorbisfile.h>

#include <cstring>

#include "audio/al_context.h"
#include "audio/audio_engine.h"
#include "audio/audio_sounds.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"

namespace audio {

// Gives the number of bytes copied, not of items. A request past the end is cut to what is left:
// with 100 bytes left, 1 x 4096 gives 100 and the next read 0, which the decoder takes for the end
// of the file. The cursor stays at or below the size here and in OggMem_Seek, so the subtraction
// cannot wrap.
size_t OggMem_Read(void* destination, size_t size, size_t count, void* memory)
{
    auto* m = static_cast<OggMemory*>(memory);
    const size_t left = m->size - m->position;
    const size_t wanted = size * count;
    const size_t n = wanted < left ? wanted : left;
    std::memcpy(destination, m->data + m->position, n);
    m->position += uint32_t(n);
    return n;
}

int OggMem_Seek(void* memory, int64_t offset, int whence)
{
    auto* m = static_cast<OggMemory*>(memory);
    int64_t position;
    switch (whence) {
    case 0: position = offset; break;
    case 1: position = int64_t(m->position) + offset; break;
    case 2: position = int64_t(m->size) + offset; break;
    default: return -1;
    }
    // A position equal to the size is accepted: the decoder measures a stream by seeking to its
    // end and asking OggMem_Tell where it is.
    if (position < 0 || position > int64_t(m->size)) {
        m->position = m->size;
        return -1;
    }
    m->position = uint32_t(position);
    return 0;
}

// Called by ov_clear; the bytes belong to the sound, so there is nothing to release.
int OggMem_Close(void*) { return 0; }

long OggMem_Tell(void* memory) { return long(static_cast<OggMemory*>(memory)->position); }

}  // namespace audio

namespace {

const char* sound_label(const AudioSound* sound) { return sound->file_name != nullptr ? sound->file_name : ""; }

}  // namespace

int32_t DecompressOgg(AudioSound* sound)
{
    if (sound->compressed_bytes == nullptr || sound->compressed_size <= 0) return 0;
    const char* name = sound_label(sound);
    DebugConsole_Printf("Decoding ogg %s ...\n", name);
    // The decoder keeps this cursor's address, so after a successful open each way out goes
    // through ov_clear before the cursor leaves the stack.
    audio::OggMemory memory{sound->compressed_bytes, uint32_t(sound->compressed_size), 0};
    const ov_callbacks callbacks{audio::OggMem_Read, audio::OggMem_Seek, audio::OggMem_Close, audio::OggMem_Tell};
    OggVorbis_File file;
    const int error = ov_open_callbacks(&memory, &file, nullptr, 0, callbacks);
    if (error != 0) {
        DebugConsole_Printf("Error %d opening ogg stream for %s\n", error, name);
        return 0;
    }
    const vorbis_info* info = ov_info(&file, -1);
    const int channels = info != nullptr ? info->channels : 0;
    const int rate = info != nullptr ? int(info->rate) : 0;
    // A stream of more than two channels would be read as stereo and play garbled.
    if (channels < 1 || channels > 2) {
        DebugConsole_Printf("Ogg stream for %s has %d channels: only mono and stereo sounds are played\n", name,
                            channels);
        ov_clear(&file);
        return 0;
    }
    const int32_t format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    // Bytes of one frame, 2 for mono and 4 for stereo; one second of stereo at 44100 Hz takes
    // 44100 * 4 = 176400 bytes.
    const int64_t frame = channels * 2;
    const int64_t total = ov_pcm_total(&file, -1);
    // An unknown length (a negative answer) starts from a guess and grows as the data comes.
    int64_t size = total > 0 ? total * frame : 65536;
    const bool known = total > 0;
    auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(size_t(size), __FILE__, __LINE__, true));
    if (block == nullptr) {
        DebugConsole_Printf("ERROR: failed to allocate buffer of %d bytes for sound %s\n", int32_t(size), name);
        ov_clear(&file);
        return 0;
    }
    int64_t count = 0;
    int bitstream = 0;
    for (;;) {
        // The block is full. With a known length that is the end; otherwise it doubles, 65536 to
        // 131072 and so on, since a read into no room would give 0 and look like the end of the
        // stream.
        if (count == size) {
            if (known) break;
            const int64_t grown = size * 2;
            block = static_cast<uint8_t*>(MemoryManager_Realloc(block, size_t(grown), __FILE__, __LINE__));
            size = grown;
        }
        const int64_t room = size - count;
        const long got = ov_read(&file, reinterpret_cast<char*>(block + count), int(room < 65536 ? room : 65536), &bitstream);
        if (got < 1) {
            if (got < 0) DebugConsole_Printf("ov_read error: %d\n", int(got));
            break;
        }
        count += got;
    }
    ov_clear(&file);
    if (known && count != size)
        DebugConsole_Printf("Ogg unexpected decompressed size: %d (expected: %d)\n", int32_t(count), int32_t(size));
    // A trailing part of a frame is dropped: 10 bytes of stereo become 8.
    count -= count % frame;
    if (count <= 0) {
        MemoryManager_Free(block);
        return 0;
    }
    int32_t buffer = 0;
    alGenBuffers(1, &buffer);
    audio::check_al_error(nullptr);
    alBufferData(buffer, format, block, int32_t(count), rate);
    const int32_t error_code = alGetError();
    // The failing path gives back both the buffer and the block; on success the block is left
    // allocated for the buffer.
    if (buffer == 0 || error_code != AL_NO_ERROR) {
        if (error_code != AL_NO_ERROR) DebugConsole_Printf("OpenAL error: %d (%s)\n", error_code, "DecompressOgg: alBufferData");
        if (buffer != 0) alDeleteBuffers(1, &buffer);
        MemoryManager_Free(block);
        return 0;
    }
    return buffer;
}
