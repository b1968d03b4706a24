// The "SOND", "AUDO" and "AGRP" chunks and WAVE images.
#include "datafile/sond.h"

#include <cmath>

namespace datafile {

namespace {

// Writes the sound, audio data and audio group chunks, and generates WAVE images and test tones in
// memory. The chunk writers go over their input twice: first they write the offset table from a
// running position, then the records in the same order, so the size added per record must equal
// what the second pass writes. An audio group file is the audio data chunk put through a writer of
// its own. The byte helpers build values by shifting, which makes them little-endian on any host.
void put_u32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void put_u16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Copies exactly four characters and leaves out the terminator, so a tag must have at least four.
void put_tag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

ChunkBody& write_sond(DataFileWriter& writer, const std::vector<std::optional<SoundDefinition>>& sounds)
{
    ChunkBody& b = writer.add_chunk("SOND");
    b.u32(uint32_t(sounds.size()));
    uint32_t record_at = b.size() + 4 * uint32_t(sounds.size());
    for (const auto& sound : sounds) {
        if (!sound) {
            b.u32(0);
            continue;
        }
        b.offset_to(Location{b.index(), record_at});
        // 36 is the nine words written per sound below. With three sounds and the middle one
        // empty, the table ends at 16 and the records lie at 16 and 52.
        record_at += 36;
    }
    for (const auto& sound : sounds) {
        if (!sound) continue;
        b.string(writer.intern(sound->name));
        b.i32(sound->kind);
        b.u32(0);
        b.string(sound->file_name.empty() ? StringRef{} : writer.intern(sound->file_name));
        b.u32(0);
        b.f32(sound->volume);
        b.u32(0);
        b.i32(sound->group);
        b.i32(sound->audio_index);
    }
    return b;
}

ChunkBody& write_audo(DataFileWriter& writer, const std::vector<std::vector<uint8_t>>& entries)
{
    ChunkBody& b = writer.add_chunk("AUDO");
    b.u32(uint32_t(entries.size()));
    uint32_t entry_at = b.size() + 4 * uint32_t(entries.size());
    for (const std::vector<uint8_t>& entry : entries) {
        b.offset_to(Location{b.index(), entry_at});
        // A length word plus the data rounded up to a multiple of 4: an entry of 5 bytes takes 4 +
        // 8 = 12.
        entry_at += 4 + uint32_t((entry.size() + 3) & ~size_t(3));
    }
    for (const std::vector<uint8_t>& entry : entries) {
        // The true length, without the padding that follows the data.
        b.u32(uint32_t(entry.size()));
        b.bytes(entry.data(), entry.size());
        // Adds 0 to 3 bytes so that the next entry begins where the first pass placed it.
        b.zeros(((entry.size() + 3) & ~size_t(3)) - entry.size());
    }
    return b;
}

std::vector<uint8_t> audio_group_file(const std::vector<std::vector<uint8_t>>& entries)
{
    DataFileWriter writer;
    write_audo(writer, entries);
    return writer.finish();
}

ChunkBody& write_agrp(DataFileWriter& writer, const std::vector<std::string>& groups)
{
    ChunkBody& b = writer.add_chunk("AGRP");
    b.u32(uint32_t(groups.size()));
    uint32_t record_at = b.size() + 4 * uint32_t(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        b.offset_to(Location{b.index(), record_at});
        record_at += 4;
    }
    for (const std::string& name : groups) b.string(writer.intern(name));
    return b;
}

// Samples are interleaved, and their number covers all channels together. Pass 8 or 16 for bits:
// only 8 selects one-byte samples.
std::vector<uint8_t> wav_image(const std::vector<int16_t>& samples, int32_t channels, int32_t rate, int32_t bits)
{
    const uint32_t bytes_per_sample = bits == 8 ? 1 : 2;
    const uint32_t data_size = uint32_t(samples.size()) * bytes_per_sample;
    std::vector<uint8_t> out;
    put_tag(out, "RIFF");
    // Counts everything after this field: 4 bytes for "WAVE", 24 for the format chunk, 8 for the
    // data header, then the data. 100 samples of 16 bits give 236.
    put_u32(out, 36 + data_size);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, 1);
    put_u16(out, uint16_t(channels));
    put_u32(out, uint32_t(rate));
    put_u32(out, uint32_t(rate) * uint32_t(channels) * bytes_per_sample);
    put_u16(out, uint16_t(uint32_t(channels) * bytes_per_sample));
    put_u16(out, uint16_t(bits));
    put_tag(out, "data");
    put_u32(out, data_size);
    for (int16_t s : samples) {
        // 8-bit WAVE data is unsigned with silence at 128. Keeping the high byte and shifting it
        // maps -32768 to 0, 0 to 128 and 32767 to 255.
        if (bits == 8) out.push_back(uint8_t((s >> 8) + 128));
        else put_u16(out, uint16_t(s));
    }
    return out;
}

std::vector<int16_t> sine_samples(double hertz, double seconds, int32_t rate, int32_t channels, double amplitude)
{
    // A partial frame is cut off; 0.5 seconds at 22050 gives 11025 frames.
    const size_t frames = size_t(seconds * rate);
    std::vector<int16_t> out;
    out.reserve(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i) {
        // An amplitude of 1.0 peaks at 32767; a larger one would leave the int16_t range.
        const auto v = int16_t(std::lround(std::sin(2.0 * 3.14159265358979323846 * hertz * double(i) / rate) *
                                           amplitude * 32767.0));
        // Every channel gets the same value, interleaved as wav_image expects.
        for (int32_t c = 0; c < channels; ++c) out.push_back(v);
    }
    return out;
}

}  // namespace datafile
