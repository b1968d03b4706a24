// Sound records, their tables, the SOND, AUDO and AGRP readers, preparation and look-ups.
#include "audio/audio_sounds.h"

#include <cstring>

#include "audio/al_context.h"
#include "audio/audio_engine.h"
#include "audio/audio_groups.h"
#include "audio/audio_voices.h"
#include "audio/ogg_decode.h"
#include "audio/ogg_stream.h"
#include "runtime/chunk_reader.h"
#include "runtime/console.h"
#include "runtime/game_file_view.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"

namespace {

// Each of the four tables serves its own range of sound ids, and an id minus the base of its range
// is the index in the table. The names are kept beside the assets so that index i means the same
// sound in both.
struct SoundTables {
    std::vector<AudioSound*> assets, buffers, queues, streams;
    std::vector<char*> names;        // one a slot of the asset table
    std::vector<char*> group_names;  // the AGRP chunk's groups
};

SoundTables& tables()
{
    static SoundTables t;
    return t;
}

void free_table(std::vector<AudioSound*>& table)
{
    for (AudioSound* s : table) delete s;
    table.clear();
}

void free_texts(std::vector<char*>& texts)
{
    for (char* t : texts) MemoryManager_Free(t);
    texts.clear();
}

char* copy_text(const char* text) { return text != nullptr ? String_Duplicate(text) : nullptr; }

// Storage kind of a SOND record to its three flags {streamed, compressed, decompress on load}.
void apply_kind(AudioSound* s, int32_t kind)
{
    s->streamed = (kind >= 1 && kind <= 99) || kind == 100;
    s->compressed = (kind >= 1 && kind <= 100) || kind == 102;
    s->decompress_on_load = kind == 103;
}

AudioSound* slot_of(std::vector<AudioSound*>& table, int32_t index)
{
    return index >= 0 && index < int32_t(table.size()) ? table[size_t(index)] : nullptr;
}

}  // namespace

// Releases the two texts and the mixer buffer and resets each field, so a second call finds no
// buffer to delete. The queue voice is only forgotten, not freed.
void AudioSound::Clear()
{
    MemoryManager_Free(file_name);
    file_name = nullptr;
    MemoryManager_Free(resolved_path);
    resolved_path = nullptr;
    if (mixer_buffer >= 1 && alIsBuffer(mixer_buffer)) alDeleteBuffers(1, &mixer_buffer);
    mixer_buffer = -1;
    queue_voice = nullptr;
}

namespace audio {

std::vector<AudioSound*>& sound_assets() { return tables().assets; }
std::vector<AudioSound*>& buffer_sounds() { return tables().buffers; }
std::vector<AudioSound*>& play_queues() { return tables().queues; }
std::vector<AudioSound*>& streams() { return tables().streams; }

// Freeing the groups first also joins any loader thread, which may still be preparing the sounds
// deleted below.
void free_sounds()
{
    free_groups();  // the group table names the sounds
    SoundTables& t = tables();
    free_table(t.assets);
    free_table(t.buffers);
    free_table(t.queues);
    free_table(t.streams);
    free_texts(t.names);
    free_texts(t.group_names);
}

int32_t group_count() { return int32_t(tables().group_names.size()); }

const char* group_name(int32_t group)
{
    return group >= 0 && group < group_count() ? tables().group_names[size_t(group)] : nullptr;
}

}  // namespace audio

// Replaces the whole asset table and its names. Offsets in the chunk count from the start of the
// file, not of the chunk, so records and texts are read through a reader over the whole file.
bool Audio_Load(uint8_t* body, uint32_t size, uint8_t* file_base)
{
    g_DummyConsole.Output("Audio_Load()\n");
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    if (chunk.file().base != file_base || !chunk.has(0, 4)) {
        runtime::report_bad_chunk("SOND", "chunk outside the loaded file");
        return false;
    }
    const uint32_t count = chunk.list(0);
    if (!chunk.ok()) {
        runtime::report_bad_chunk("SOND", "sound count larger than the chunk");
        return false;
    }
    SoundTables& t = tables();
    free_table(t.assets);
    free_texts(t.names);
    // Every slot starts null, and a zero offset leaves it so. Later records keep their index, and
    // code that walks the table must expect null entries.
    t.assets.assign(count, nullptr);
    t.names.assign(count, nullptr);
    runtime::ChunkReader file = chunk.whole_file();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = chunk.item(0, i);
        if (at == 0) continue;
        // A record takes 36 bytes, since its last field read, the AUDO index at offset 32, is 4
        // bytes long.
        if (!file.has(at, 36)) {
            runtime::report_bad_chunk("SOND", "a sound record leaves the file");
            return false;
        }
        auto* s = new AudioSound();
        s->file_name = copy_text(file.text(file.u32(at + 12)));
        s->gain = file.f32(at + 20);
        s->group = file.i32(at + 28);
        s->audo_index = file.i32(at + 32);
        apply_kind(s, file.i32(at + 4));
        // No buffer exists yet. Mixer buffer names in use start at 1, so both 0 and the -1 left by
        // a release mean none.
        s->mixer_buffer = 0;
        t.assets[i] = s;
        t.names[i] = copy_text(file.text(file.u32(at)));
    }
    return true;
}

namespace {

// Binds the sounds of group `key` to the entries of an AUDO chunk; false (reported) when the
// chunk or one of the entries leaves its file.
bool bind_entries(runtime::ChunkReader chunk, const uint8_t* file_base, int32_t key)
{
    if (chunk.file().base != file_base || !chunk.has(0, 4)) {
        runtime::report_bad_chunk("AUDO", "chunk outside the loaded file");
        return false;
    }
    const uint32_t count = chunk.list(0);
    if (!chunk.ok()) {
        runtime::report_bad_chunk("AUDO", "entry count larger than the chunk");
        return false;
    }
    runtime::ChunkReader file = chunk.whole_file();
    for (AudioSound* s : tables().assets) {
        if (s == nullptr) continue;
        // Without any groups every sound belongs to group 0. This is why AGRP has to be read
        // before AUDO: otherwise the group numbers from SOND would be overwritten here.
        if (audio::group_count() == 0) s->group = 0;
        if (s->group != key) continue;
        // The negative test comes first, because the cast would turn a negative index into a large
        // unsigned one. A sound whose index is out of range is skipped without an error.
        if (s->audo_index < 0 || uint32_t(s->audo_index) >= count) continue;
        const uint32_t at = chunk.item(0, uint32_t(s->audo_index));
        // A zero offset marks an entry without data, and the null pointer makes AudioSound_Prepare
        // pass the sound by.
        if (at == 0) {
            s->audio_data = nullptr;
            continue;
        }
        // The entry's bytes must lie in the file before anything plays them.
        if (!file.has(at, 4) || !file.has(at + 4, file.u32(at))) {
            runtime::report_bad_chunk("AUDO", "an audio entry leaves the file");
            return false;
        }
        // Points at the 4-byte length in front of the audio, not at the audio itself. Nothing is
        // copied, so the file must stay in memory as long as the sound uses it. An entry at 1000
        // with length 500 covers bytes 1000 to 1503.
        s->audio_data = file.data() + at;
    }
    return true;
}

}  // namespace

bool Audio_WAVs(uint8_t* body, uint32_t size, uint8_t* file_base, int32_t key)
{
    g_DummyConsole.Output("Audio_WAVs()\n");
    return bind_entries(runtime::loaded_chunk(body, size), file_base, key);
}

// For a group file, which is not the loaded game file: it builds its own view of the image, with
// entry offsets counted from that image's start. The range is checked before a pointer to the body
// is formed.
bool Audio_WAVsInFile(uint8_t* file_base, uint32_t file_size, uint32_t body_offset, uint32_t size, int32_t key)
{
    const runtime::FileView file{file_base, file_size};
    if (!file.contains(body_offset, size)) {
        runtime::report_bad_chunk("AUDO", "chunk outside the group file");
        return false;
    }
    return bind_entries(runtime::ChunkReader(file, file_base + body_offset, size), file_base, key);
}

bool Audio_WAVs(uint8_t* body, uint32_t size, uint8_t* file_base) { return Audio_WAVs(body, size, file_base, 0); }

bool AudioGroup_Load(uint8_t* body, uint32_t size, uint8_t* file_base)
{
    g_DummyConsole.Output("AudioGroup_Load()\n");
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    if (chunk.file().base != file_base || !chunk.has(0, 4)) {
        runtime::report_bad_chunk("AGRP", "chunk outside the loaded file");
        return false;
    }
    const uint32_t count = chunk.list(0);
    if (!chunk.ok()) {
        runtime::report_bad_chunk("AGRP", "group count larger than the chunk");
        return false;
    }
    // An empty chunk succeeds and leaves the names read earlier in place.
    if (count == 0) return true;
    SoundTables& t = tables();
    free_texts(t.group_names);
    t.group_names.assign(count, nullptr);
    runtime::ChunkReader file = chunk.whole_file();
    for (uint32_t i = 0; i < count; ++i) {
        // A zero offset still counts as a group. It only lacks a name, so AudioGroupTable_GetName
        // answers "<undefined>" for it.
        const uint32_t at = chunk.item(0, i);
        if (at == 0) continue;
        if (!file.has(at, 4)) {
            runtime::report_bad_chunk("AGRP", "a group record leaves the file");
            return false;
        }
        t.group_names[i] = copy_text(file.text(file.u32(at)));
    }
    return true;
}

// Turns bound file data into what playback needs, according to the storage kind. It runs on the
// main thread for group 0 and on the loader thread for the others. The key keeps the start-up
// pass, which offers every asset with key 0, from preparing sounds of other groups.
void AudioSound_Prepare(AudioSound* s, int32_t key)
{
    if (audio::switched_off() || s == nullptr || s->audio_data == nullptr) return;
    if (audio::group_count() == 0) s->group = 0;
    else if (s->group != key) return;
    // The length is put together byte by byte, lowest first, so neither alignment nor the
    // machine's byte order matters: F4 01 00 00 gives 500.
    const uint32_t size = uint32_t(s->audio_data[0]) | uint32_t(s->audio_data[1]) << 8 |
                          uint32_t(s->audio_data[2]) << 16 | uint32_t(s->audio_data[3]) << 24;
    const uint8_t* bytes = s->audio_data + 4;
    // Prepared again (a restart): the old buffer goes first.
    if (s->mixer_buffer >= 1 && alIsBuffer(s->mixer_buffer)) alDeleteBuffers(1, &s->mixer_buffer);
    s->mixer_buffer = 0;
    // A streamed sound gets no mixer buffer. The path resolved earlier is dropped, so a restart
    // does not carry it over.
    if (s->streamed) {
        MemoryManager_Free(s->resolved_path);
        s->resolved_path = nullptr;
        return;
    }
    // Decoded in full now, into a mixer buffer. If decoding fails, the buffer stays 0 and the
    // sound has nothing prepared to play from.
    if (s->decompress_on_load) {
        s->compressed_bytes = bytes;
        s->compressed_size = int32_t(size);
        const int32_t buffer = DecompressOgg(s);
        if (buffer > 0) {
            s->mixer_buffer = buffer;
            alBufferOwnData(buffer);
        }
        return;
    }
    // Stays encoded: only the pointer and size are recorded, and the bytes remain in the file
    // image.
    if (s->compressed) {
        s->compressed_bytes = bytes;
        s->compressed_size = int32_t(size);
        return;
    }
    // Clears any earlier error, so that the test after the conversion sees only errors raised
    // since.
    alGetError();
    const int32_t buffer = ALbuffer_FromWav(bytes, size);
    if (buffer > 0 && alGetError() == AL_NO_ERROR) s->mixer_buffer = buffer;
}

void Audio_PrepareSounds()
{
    if (audio::switched_off() || !audio::enabled()) return;
    for (AudioSound* s : tables().assets)
        if (s != nullptr) AudioSound_Prepare(s, 0);
}

// Splits the id space into ranges: assets from 0, then buffer sounds, play queues and streams,
// each from its own base. Voice ids lie above them and give null here, so callers must first turn
// a voice into its sound id. Null also stands for an empty slot or a destroyed stream.
AudioSound* Audio_GetSound(int32_t id)
{
    SoundTables& t = tables();
    if (id >= 0 && id < int32_t(t.assets.size())) return t.assets[size_t(id)];
    if (id >= kBufferSoundBase && id < kPlayQueueBase) return slot_of(t.buffers, id - kBufferSoundBase);
    if (id >= kPlayQueueBase && id < kStreamBase) return slot_of(t.queues, id - kPlayQueueBase);
    if (id >= kStreamBase && id < kVoiceIdBase) {
        AudioSound* s = slot_of(t.streams, id - kStreamBase);
        return s != nullptr && !s->destroyed ? s : nullptr;
    }
    return nullptr;
}

// Searches from the end, so of several sounds with the same name the one with the highest index is
// found. The comparison is case-sensitive.
int32_t Audio_FindSoundByName(const char* text)
{
    if (text == nullptr) return -1;
    const std::vector<char*>& names = tables().names;
    for (int32_t i = int32_t(names.size()) - 1; i >= 0; --i)
        if (names[size_t(i)] != nullptr && std::strcmp(names[size_t(i)], text) == 0) return i;
    return -1;
}

const char* Audio_GetSoundName(int32_t index)
{
    const std::vector<char*>& names = tables().names;
    return index >= 0 && index < int32_t(names.size()) ? names[size_t(index)] : nullptr;
}

const char* Audio_GetName(int32_t id)
{
    // A voice id is replaced by the id of the sound it plays. With audio disabled it is left
    // alone. Only assets have names here, so buffer sounds, queues and streams give "<undefined>".
    if (audio::enabled() && id >= kVoiceIdBase) {
        const AudioVoice* v = Audio_FindVoiceById(id);
        id = v != nullptr ? v->sound_id : -1;
    }
    const char* name = id >= 0 && id < int32_t(tables().names.size()) ? tables().names[size_t(id)] : nullptr;
    return name != nullptr ? name : "<undefined>";
}

// Gives seconds, worked out once and then kept in the sound. Unknown ids and audio that is off
// give -1.
float Audio_SoundLength(int32_t id)
{
    if (audio::switched_off() || !audio::enabled()) return -1.0f;
    if (id >= kVoiceIdBase) {
        const AudioVoice* v = Audio_FindVoiceById(id);
        if (v == nullptr) return -1.0f;
        id = v->sound_id;
    }
    AudioSound* s = Audio_GetSound(id);
    if (s == nullptr) return -1.0f;
    if (s->length > 0) return s->length;
    // A streamed sound learns its length from its stream header.
    if (s->IsStreamed()) {
        if (s->sample_rate == 0) COggAudio::ReadStreamInfo(s);
        return s->length;
    }
    // Not prepared, or kept compressed: there is no buffer to measure, so the unset length is
    // returned as it stands.
    if (s->mixer_buffer < 1) return s->length;
    int32_t bytes = 0, bits = 0, channels = 0, frequency = 0;
    alGetError();
    alGetBufferi(s->mixer_buffer, AL_SIZE, &bytes);
    alGetBufferi(s->mixer_buffer, AL_BITS, &bits);
    alGetBufferi(s->mixer_buffer, AL_CHANNELS, &channels);
    alGetBufferi(s->mixer_buffer, AL_FREQUENCY, &frequency);
    // Rejects the values that would make the divisions below fail; fewer than 8 bits would give
    // zero bytes a sample.
    if (alGetError() != AL_NO_ERROR || channels == 0 || bits < 8 || frequency == 0) return -1.0f;
    // For example, 176400 bytes in 2 channels of 16 bits are 88200 bytes a channel, or 44100
    // frames, which last 1 second at 44100 Hz.
    const uint32_t frames = (uint32_t(bytes) / uint32_t(channels)) / uint32_t(bits / 8);
    s->length = float(frames) / float(frequency);
    return s->length;
}

// Answers 1 for a streamed sound, 0 for any other and -1 for an unknown id. Voice ids also give
// -1, since they are not resolved to their sound.
int32_t Audio_GetType(int32_t id)
{
    if (audio::switched_off()) return -1;
    const AudioSound* s = Audio_GetSound(id);
    if (s == nullptr) return -1;
    return s->streamed ? 1 : 0;
}

bool Audio_Exists(int32_t id)
{
    if (audio::switched_off()) return false;
    SoundTables& t = tables();
    if (id >= kVoiceIdBase) {
        const AudioVoice* v = Audio_FindVoiceById(id);
        if (v == nullptr) return false;
        // A streamed voice exists as long as it is found. Any other voice must have a source that
        // is playing or paused, so one that has run out no longer exists even if its record
        // remains.
        if (v->streamed) return true;
        int32_t state = 0;
        alGetSourcei(v->source(), AL_SOURCE_STATE, &state);
        return state == AL_PLAYING || state == AL_PAUSED;
    }
    // The bases are tested from the highest down, so each test needs only its lower bound. A new
    // range must be put in at its place in that order. Negative ids fall through to the asset
    // table and are refused there.
    if (id >= kStreamBase) return slot_of(t.streams, id - kStreamBase) != nullptr;
    if (id >= kPlayQueueBase) return slot_of(t.queues, id - kPlayQueueBase) != nullptr;
    if (id >= kBufferSoundBase) return slot_of(t.buffers, id - kBufferSoundBase) != nullptr;
    return slot_of(t.assets, id) != nullptr;
}
