// Writers of the sound chunks: "SOND" (uint32 count, count uint32 record offsets, 0 for an empty
// slot; a record is 36 bytes: name offset, int32 storage kind, 0, file-name offset, 0, f32 volume,
// 0, int32 audio group, int32 AUDO entry index), "AUDO" (uint32 count, count uint32 offsets of
// entries; an entry is a uint32 size and that many bytes of one encoded audio file, 4-byte
// aligned) and "AGRP" (uint32 count, count uint32 record offsets; a record is the group's name
// offset). Also a maker of RIFF WAVE images for the entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct SoundDefinition {
    std::string name;
    int32_t kind = 101;  // storage: 101 a WAVE image played in place, 103 Ogg decoded at load, 100 streamed
    std::string file_name;
    float volume = 1.0f;
    int32_t group = 0;
    int32_t audio_index = 0;  // entry of the AUDO chunk
};

ChunkBody& write_sond(DataFileWriter& writer, const std::vector<std::optional<SoundDefinition>>& sounds);
ChunkBody& write_audo(DataFileWriter& writer, const std::vector<std::vector<uint8_t>>& entries);
ChunkBody& write_agrp(DataFileWriter& writer, const std::vector<std::string>& groups);

// An audio group's file ("audiogroup%d.dat"): a container whose first chunk is an AUDO chunk of
// these entries, their offsets counted from the start of this file.
std::vector<uint8_t> audio_group_file(const std::vector<std::vector<uint8_t>>& entries);

// A PCM RIFF WAVE image of interleaved frames: 16-bit samples (or 8-bit unsigned when bits is 8).
std::vector<uint8_t> wav_image(const std::vector<int16_t>& samples, int32_t channels, int32_t rate, int32_t bits = 16);
// `seconds` of a sine of `hertz` at `amplitude` (0..1), the same on every channel, as 16-bit PCM.
std::vector<int16_t> sine_samples(double hertz, double seconds, int32_t rate, int32_t channels, double amplitude);

}  // namespace datafile
