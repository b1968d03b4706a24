// Writer of the sprite chunk "SPRT": uint32 count, count offsets of the sprite records, then the
// records. A record: name, width, height, bbox left, right, bottom, top, transparent, smooth,
// preload, bbox mode, collision kind (1 precise, 2 rotated rectangle), x origin, y origin, then
// either the short layout (frame count at 56, frames from 60) or -1 and the extended header
// (record version, kind; on second-generation files playback speed and speed type, the sequence
// offset from version 2 and the nine-slice offset from version 3), the frame count on
// second-generation files, the frames' page-entry offsets, the packed mask count and the packed
// masks (rows of (width + 7) / 8 bytes, leftmost pixel in the top bit). Nine-slice data is ten
// words: left, top, right, bottom, enabled and the five tile modes. A sprite's sequence is a sequence
// record as the "SEQN" chunk writes it. Vector sprites (kind 1) carry their block's version word,
// page entries and block after the header, skeleton sprites (kind 2) their skeleton block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafile/seqn.h"
#include "datafile/writer.h"

namespace datafile {

struct SpriteDefinition {
    std::string name;
    int32_t width = 1, height = 1;
    int32_t bbox_left = 0, bbox_right = 0, bbox_bottom = 0, bbox_top = 0;
    bool transparent = true, smooth = false, preload = true;
    int32_t bbox_mode = 0;
    int32_t collision_kind = 0;       // 1 precise, 2 rotated rectangle
    int32_t xorigin = 0, yorigin = 0;
    bool extended = true;             // false: the short layout
    uint32_t version = 3;
    int32_t kind = 0;                 // 0 bitmap
    float playback_speed = 30.0f;
    int32_t speed_type = 0;
    std::vector<Location> frames;     // page entries (write_tpag's locations); chunk -1: offset 0
    std::vector<std::vector<uint8_t>> masks;  // width x height bytes each, nonzero solid
    bool has_nine_slice = false;
    std::array<int32_t, 10> nine_slice{};  // left, top, right, bottom, enabled, five tile modes
    std::optional<SequenceDefinition> sequence;  // written after the record (versions 2 and up)
    // Kind 1: the vector block's version word, from version 8 its page entries, then the block.
    uint32_t vector_version = 6;
    std::vector<Location> vector_entries;
    std::vector<uint8_t> vector_block;
    // Kind 2: the skeleton block (skeleton_block below).
    std::vector<uint8_t> skeleton_block;
};

// One page of a skeleton sprite's atlas, raw RGBA (width x height x 4 bytes).
struct SkeletonPageDefinition {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// A skeleton sprite's block (version 2): the JSON and atlas lengths and the page count, the two
// texts scrambled, then per page its width, height, byte count and bytes.
std::vector<uint8_t> skeleton_block(const std::string& json, const std::string& atlas,
                                    const std::vector<SkeletonPageDefinition>& pages);

// `second_generation`: the header's generation is 2 or more (decides the extended header and the
// frame count word).
ChunkBody& write_sprt(DataFileWriter& writer, const std::vector<SpriteDefinition>& sprites, bool second_generation);

// Packs one width x height byte mask into rows of (width + 7) / 8 bytes.
std::vector<uint8_t> pack_mask(const std::vector<uint8_t>& mask, int32_t width, int32_t height);

}  // namespace datafile
