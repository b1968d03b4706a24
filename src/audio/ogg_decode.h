// Ogg Vorbis sounds decoded whole when their group loads: the in-memory reader callbacks the
// decoder reads through, and DecompressOgg, which decodes a sound's compressed bytes to 16-bit
// PCM in a new mixer buffer.
//
// Ownership: DecompressOgg's PCM block is a MemoryManager block that the caller hands to the
// buffer (alBufferOwnData), so it is freed with the buffer.
// Thread: any thread that may call the mixer (the decoder keeps no state between calls).
// Failure: a stream that does not open, has more than two channels or decodes nothing gives 0
// with a line on the debug console.
#pragma once

#include <cstddef>
#include <cstdint>

struct AudioSound;

namespace audio {

// The cursor of an in-memory stream.
struct OggMemory {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
};

size_t OggMem_Read(void* destination, size_t size, size_t count, void* memory);
// whence 0 from the start, 1 from the cursor, 2 from the end (size + offset); a position outside
// the data is clamped to its size and gives -1.
int OggMem_Seek(void* memory, int64_t offset, int whence);
int OggMem_Close(void* memory);
long OggMem_Tell(void* memory);

}  // namespace audio

// Decodes the sound's compressed bytes into a new mixer buffer (format mono or stereo 16-bit at
// the stream's rate); its name, or 0.
int32_t DecompressOgg(AudioSound* sound);
