// Sounds: the AudioSound record, the four sound tables with their id ranges, the SOND, AUDO and
// AGRP chunk readers, the preparation that gives a sound a mixer buffer (a WAVE image played in
// place, or Ogg Vorbis decoded whole at load), and the look-ups every audio operation uses.
//
// Id ranges: 0-99999 sound assets (SOND index), 100000+ buffer sounds, 200000+ play queues,
// 300000+ streams, 400000 and above voices (audio_voices.h).
// Ownership: the tables own their records; a record's audio data points into the loaded data
// file (which outlives it); a decoded sound's PCM belongs to its mixer buffer.
// Thread: main thread.
// Failure: a damaged chunk is reported (runtime::report_bad_chunk) and the load fails; a sound
// whose audio does not parse gets no mixer buffer and is silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

struct AudioVoice;

constexpr int32_t kBufferSoundBase = 100000;
constexpr int32_t kPlayQueueBase = 200000;
constexpr int32_t kStreamBase = 300000;
constexpr int32_t kVoiceIdBase = 400000;

struct AudioSound {
    AudioSound() = default;
    ~AudioSound() { Clear(); }
    AudioSound(const AudioSound&) = delete;
    AudioSound& operator=(const AudioSound&) = delete;

    // Frees the texts, deletes the mixer buffer when the mixer still knows it (-1 after), and
    // forgets the queue voice.
    void Clear();
    // The streamed family: played by the streaming layer instead of from a mixer buffer.
    bool IsStreamed() const { return streamed || compressed; }

    char* file_name = nullptr;
    // Written by the main thread, read by the sync groups' mixing threads.
    std::atomic<float> gain{1.0f};
    float pitch = 1.0f;
    const uint8_t* audio_data = nullptr;  // the AUDO entry: u32 size, then the bytes
    int32_t source_buffer = 0;
    int32_t audo_index = 0;
    int32_t mixer_buffer = -1;
    float fade_start_gain = 0.0f;
    float fade_target_gain = 0.0f;
    int64_t fade_start_time = 0;
    int64_t fade_end_time = 0;  // 0: no fade
    bool streamed = false;
    bool compressed = false;
    bool decompress_on_load = false;
    bool destroyed = false;
    const uint8_t* compressed_bytes = nullptr;
    int32_t compressed_size = 0;
    char* resolved_path = nullptr;
    float length = -1.0f;
    int32_t sample_rate = 0;
    int32_t channels = 1;
    float start_offset = 0.0f;
    int32_t group = 0;
    int32_t queue_format = 0;
    int32_t queue_channels = 0;
    AudioVoice* queue_voice = nullptr;
    bool is_play_queue = false;
};

namespace audio {

// The four tables; slots may be empty (null).
std::vector<AudioSound*>& sound_assets();
std::vector<AudioSound*>& buffer_sounds();
std::vector<AudioSound*>& play_queues();
std::vector<AudioSound*>& streams();
// Empties every table, the names and the group table.
void free_sounds();

// The audio groups of the AGRP chunk: their count and names (the group table is audio_groups.h).
int32_t group_count();
const char* group_name(int32_t group);

}  // namespace audio

// Chunk readers: SOND, AUDO (the data file's entries bind to group `key` 0), AGRP.
bool Audio_Load(uint8_t* body, uint32_t size, uint8_t* file_base);
bool Audio_WAVs(uint8_t* body, uint32_t size, uint8_t* file_base, int32_t key);
bool Audio_WAVs(uint8_t* body, uint32_t size, uint8_t* file_base);
// The AUDO chunk of a group file: the body at `body_offset` of the file image; entry offsets count
// from the image's start.
bool Audio_WAVsInFile(uint8_t* file_base, uint32_t file_size, uint32_t body_offset, uint32_t size, int32_t key);
bool AudioGroup_Load(uint8_t* body, uint32_t size, uint8_t* file_base);

// Gives every sound of group 0 its playable form (called after Audio_Init).
void Audio_PrepareSounds();
void AudioSound_Prepare(AudioSound* sound, int32_t key);

AudioSound* Audio_GetSound(int32_t id);
int32_t Audio_FindSoundByName(const char* text);
const char* Audio_GetSoundName(int32_t index);
const char* Audio_GetName(int32_t id);
float Audio_SoundLength(int32_t id);
int32_t Audio_GetType(int32_t id);
bool Audio_Exists(int32_t id);
