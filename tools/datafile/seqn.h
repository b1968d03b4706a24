// Writers of the animation-curve chunk "ACRV" and the sequence chunk "SEQN".
//
// ACRV: uint32 version, uint32 count, count offsets of curve records; a curve: name, a word not
// read, channel count, then channels back to back (name, type, iterations, point count, points
// of six floats: x, value, incoming x, incoming y, outgoing x, outgoing y).
// SEQN: uint32 version, uint32 count, count offsets of sequence records (0 for an empty entry).
// A sequence: name, mode, speed, speed type, length, x origin, y origin (ints), volume, message
// keyframes (count, records), tracks (count, records), event functions (count, {index, name}),
// moment keyframes (count, records). A keyframe: frame, length, stretch, disabled, channel count,
// channel records. A track: model type name (two-letter prefix), name, sub-type, traits,
// parameter flag, tag count, resource count, sub-track count, tags ({type} or {0, linked id}),
// resources (a type name text; "VNAnimCurve" followed by an embedded curve), sub-tracks, then
// (for types with keys) the keyframe store aligned to 4: the interpolation word for real and
// colour tracks, the keyframe count and the keyframes. An embedded curve is a curve record
// without its name word.
//
// Channel records are written as lists of words so that a test can write any track type's layout
// (and damaged ones).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct CurvePointDefinition {
    float x = 0, value = 0, in_x = 0, in_y = 0, out_x = 0, out_y = 0;
};
struct CurveChannelDefinition {
    std::string name;
    int32_t type = 0;  // 0 linear, 1 Catmull-Rom, 2 Bezier
    int32_t iterations = 16;
    std::vector<CurvePointDefinition> points;
};
struct CurveDefinition {
    std::string name;
    std::vector<CurveChannelDefinition> channels;
};

ChunkBody& write_acrv(DataFileWriter& writer, const std::vector<CurveDefinition>& curves);

// One word of a channel record: an int, a float, a text (empty optional: offset 0) or an embedded
// curve (which is several words).
struct SequenceWord {
    enum class Kind { Int, Float, Text, Curve } kind = Kind::Int;
    uint32_t u = 0;
    float f = 0;
    std::optional<std::string> text;
    CurveDefinition curve;

    static SequenceWord i(int32_t v) { SequenceWord w; w.u = uint32_t(v); return w; }
    static SequenceWord u32(uint32_t v) { SequenceWord w; w.u = v; return w; }
    static SequenceWord real(float v) { SequenceWord w; w.kind = Kind::Float; w.f = v; return w; }
    static SequenceWord t(std::optional<std::string> s) { SequenceWord w; w.kind = Kind::Text; w.text = std::move(s); return w; }
    static SequenceWord embedded(CurveDefinition c) { SequenceWord w; w.kind = Kind::Curve; w.curve = std::move(c); return w; }
};
using SequenceChannel = std::vector<SequenceWord>;

struct SequenceKeyframeDefinition {
    float frame = 0, length = 0;
    bool stretch = false, disabled = false;
    std::vector<SequenceChannel> channels;
};

struct SequenceTrackDefinition {
    std::string model = "GMGroupTrack";  // the type name with its two-letter prefix
    std::string name;
    int32_t sub_type = 0, traits = 0;
    bool parameter = false;
    std::vector<std::pair<uint32_t, int32_t>> tags;  // (type, linked id for type 0)
    std::vector<CurveDefinition> curves;             // "VNAnimCurve" resources
    std::vector<std::string> other_resources;
    std::vector<SequenceTrackDefinition> sub_tracks;
    int32_t interpolation = 1;  // real and colour tracks
    std::vector<SequenceKeyframeDefinition> keys;
};

struct SequenceDefinition {
    std::string name;
    int32_t mode = 0;
    float speed = 30;
    int32_t speed_type = 0;
    float length = 60;
    int32_t xorigin = 0, yorigin = 0;
    float volume = 1;
    std::vector<SequenceKeyframeDefinition> messages;  // channels: {channel, n, n texts}
    std::vector<SequenceTrackDefinition> tracks;
    std::vector<std::pair<int32_t, std::string>> events;
    std::vector<SequenceKeyframeDefinition> moments;  // channels: {channel, n, one text when n > 0}
};

// A message channel and a moment channel in their record layouts.
SequenceChannel message_channel(int32_t channel, const std::vector<std::string>& messages);
SequenceChannel moment_channel(int32_t channel, const std::string& function);

// An absent entry writes offset 0.
ChunkBody& write_seqn(DataFileWriter& writer, const std::vector<std::optional<SequenceDefinition>>& sequences);
// One sequence record at the end of `b` (also the record a sprite carries).
void write_sequence_body(DataFileWriter& writer, ChunkBody& b, const SequenceDefinition& sequence);

}  // namespace datafile
