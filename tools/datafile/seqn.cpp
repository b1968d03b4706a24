// The "ACRV" and "SEQN" chunks.
#include "datafile/seqn.h"

namespace datafile {

namespace {

// Writes animation curves and sequences as one forward stream of words, with counts ahead of the
// items they count. Both chunk writers reserve a zero-filled offset table and patch a slot when
// its record begins, since record lengths vary with their content. A sequence record goes out
// through keyframes and track: track calls itself for sub-tracks, and keyframes expands a channel
// word by word, with any curve nested in it. Texts pass through the writer's intern, so the chunk
// itself holds only references to them.
void text_or_none(DataFileWriter& writer, ChunkBody& b, const std::optional<std::string>& text)
{
    b.string(text ? writer.intern(*text) : StringRef{});
}

// The channel count is not written here; both callers put it directly before the call.
void channels(DataFileWriter& writer, ChunkBody& b, const std::vector<CurveChannelDefinition>& list)
{
    for (const CurveChannelDefinition& c : list) {
        b.string(writer.intern(c.name));
        b.i32(c.type);
        b.i32(c.iterations);
        b.u32(uint32_t(c.points.size()));
        for (const CurvePointDefinition& p : c.points) {
            b.f32(p.x);
            b.f32(p.value);
            b.f32(p.in_x);
            b.f32(p.in_y);
            b.f32(p.out_x);
            b.f32(p.out_y);
        }
    }
}

void embedded_curve(DataFileWriter& writer, ChunkBody& b, const CurveDefinition& curve)
{
    b.u32(0);
    b.u32(uint32_t(curve.channels.size()));
    channels(writer, b, curve.channels);
}

void keyframes(DataFileWriter& writer, ChunkBody& b, const std::vector<SequenceKeyframeDefinition>& keys)
{
    b.u32(uint32_t(keys.size()));
    for (const SequenceKeyframeDefinition& k : keys) {
        b.f32(k.frame);
        b.f32(k.length);
        b.i32(k.stretch ? 1 : 0);
        b.i32(k.disabled ? 1 : 0);
        // This counts channels, not words. No word length is written for a channel, so its extent
        // follows only from the layout its own words make.
        b.u32(uint32_t(k.channels.size()));
        for (const SequenceChannel& channel : k.channels) {
            for (const SequenceWord& w : channel) {
                switch (w.kind) {
                // Ints and unsigned words share this kind because both are kept as the same 32
                // bits in u; -1 goes out as 0xFFFFFFFF.
                case SequenceWord::Kind::Int: b.u32(w.u); break;
                case SequenceWord::Kind::Float: b.f32(w.f); break;
                case SequenceWord::Kind::Text: text_or_none(writer, b, w.text); break;
                case SequenceWord::Kind::Curve: embedded_curve(writer, b, w.curve); break;
                }
            }
        }
    }
}

// Compares the model without its two-letter prefix, so "GMGroupTrack" is matched as "GroupTrack"
// and has no store. A model of two characters or fewer gives an empty type, which matches none of
// the four names and therefore counts as having a store.
bool has_store(const std::string& model)
{
    const std::string type = model.size() > 2 ? model.substr(2) : std::string();
    return type != "ClipMaskTrack" && type != "ClipMask_Mask" && type != "ClipMask_Subject" && type != "GroupTrack";
}

void track(DataFileWriter& writer, ChunkBody& b, const SequenceTrackDefinition& t)
{
    b.string(writer.intern(t.model));
    b.string(t.name.empty() ? StringRef{} : writer.intern(t.name));
    b.i32(t.sub_type);
    b.i32(t.traits);
    b.i32(t.parameter ? 1 : 0);
    b.u32(uint32_t(t.tags.size()));
    // One count covers both resource lists, so they have to be written back to back below: 1 curve
    // and 2 others give 3.
    b.u32(uint32_t(t.curves.size() + t.other_resources.size()));
    b.u32(uint32_t(t.sub_tracks.size()));
    for (const auto& [type, linked] : t.tags) {
        b.u32(type);
        // A tag is two words long for type 0 and one word otherwise; the linked id is then
        // dropped.
        if (type == 0) b.i32(linked);
    }
    for (const CurveDefinition& c : t.curves) {
        b.string(writer.intern("VNAnimCurve"));
        embedded_curve(writer, b, c);
    }
    for (const std::string& r : t.other_resources) b.string(writer.intern(r));
    // Sub-tracks go out whole, their own stores included, before this track's store, so a parent's
    // keyframes come after those of all its descendants.
    for (const SequenceTrackDefinition& sub : t.sub_tracks) track(writer, b, sub);
    // Leaving here skips the alignment as well; the interpolation and keys of such a track are
    // ignored.
    if (!has_store(t.model)) return;
    b.align(4);
    if (t.model.size() > 2 && (t.model.substr(2) == "RealTrack" || t.model.substr(2) == "ColourTrack"))
        b.i32(t.interpolation);
    keyframes(writer, b, t.keys);
}

}  // namespace

ChunkBody& write_acrv(DataFileWriter& writer, const std::vector<CurveDefinition>& curves)
{
    ChunkBody& b = writer.add_chunk("ACRV");
    b.u32(1);
    b.u32(uint32_t(curves.size()));
    // Taken before the zeros are appended, so slot i lies at table + 4 * i. After the version and
    // the count the table starts at 8, which puts slot 2 at 16.
    const uint32_t table = b.size();
    for (size_t i = 0; i < curves.size(); ++i) b.u32(0);
    for (size_t i = 0; i < curves.size(); ++i) {
        b.offset_at(table + uint32_t(i) * 4, b.here());
        b.string(writer.intern(curves[i].name));
        b.u32(0);
        b.u32(uint32_t(curves[i].channels.size()));
        channels(writer, b, curves[i].channels);
    }
    return b;
}

// Messages "a" and "b" on channel 3 give the words 3, 2, text, text; an empty list gives just the
// channel and 0.
SequenceChannel message_channel(int32_t channel, const std::vector<std::string>& messages)
{
    SequenceChannel c{SequenceWord::i(channel), SequenceWord::i(int32_t(messages.size()))};
    for (const std::string& m : messages) c.push_back(SequenceWord::t(m));
    return c;
}

// The count is fixed at 1, so an empty function name is still interned as a text and not written
// as offset 0.
SequenceChannel moment_channel(int32_t channel, const std::string& function)
{
    return {SequenceWord::i(channel), SequenceWord::i(1), SequenceWord::t(function)};
}

ChunkBody& write_seqn(DataFileWriter& writer, const std::vector<std::optional<SequenceDefinition>>& sequences)
{
    ChunkBody& b = writer.add_chunk("SEQN");
    b.u32(1);
    b.u32(uint32_t(sequences.size()));
    const uint32_t table = b.size();
    for (size_t i = 0; i < sequences.size(); ++i) b.u32(0);
    for (size_t i = 0; i < sequences.size(); ++i) {
        // The slot keeps the zero it was reserved with, which marks the entry as absent.
        if (!sequences[i]) continue;
        b.offset_at(table + uint32_t(i) * 4, b.here());
        write_sequence_body(writer, b, *sequences[i]);
    }
    return b;
}

// Starts at the current end of b and records no offset to itself, so a caller that needs one must
// take b.here() before the call, as write_seqn does.
void write_sequence_body(DataFileWriter& writer, ChunkBody& b, const SequenceDefinition& s)
{
    b.string(writer.intern(s.name));
    b.i32(s.mode);
    b.f32(s.speed);
    b.i32(s.speed_type);
    b.f32(s.length);
    b.i32(s.xorigin);
    b.i32(s.yorigin);
    b.f32(s.volume);
    keyframes(writer, b, s.messages);
    b.u32(uint32_t(s.tracks.size()));
    for (const SequenceTrackDefinition& t : s.tracks) track(writer, b, t);
    b.u32(uint32_t(s.events.size()));
    for (const auto& [index, name] : s.events) {
        b.i32(index);
        b.string(name.empty() ? StringRef{} : writer.intern(name));
    }
    keyframes(writer, b, s.moments);
}

}  // namespace datafile
