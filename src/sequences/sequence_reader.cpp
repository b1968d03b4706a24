/*
 * Builds sequence objects from the game file, either for the whole SEQN chunk or for one sprite.
 * One cursor runs through a record in its stored order: settings, message keyframes, the track
 * tree, event functions, moment keyframes. Since the parts carry no byte lengths, each must be
 * consumed exactly, and a failure in one gives up the record. Function names of moments are only
 * stored while reading; Sequence_PrepareAll later turns them and the event function ids into
 * method members, so it has to run after loading.
 */
#include "sequences/sequence_reader.h"

#include <cstring>

#include "builtins/method_builtins.h"
#include "runtime/builtin_table.h"
#include "runtime/game_file_view.h"
#include "runtime/gc_barrier.h"
#include "sequences/anim_curve.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"

namespace {

// Deepest track nesting read: deeper trees are a damaged chunk (the reader recurses per level).
constexpr int32_t kMaxTrackDepth = 64;

// One row maps a stored track name, without its two-character prefix, to the type that
// SequenceTrack_Create takes.
struct TypeName {
    const char* name;
    int32_t type;
};
constexpr TypeName kTrackTypes[] = {
    {"GraphicTrack", TRACK_GRAPHIC},     {"AudioTrack", TRACK_AUDIO},
    {"RealTrack", TRACK_REAL},           {"ColourTrack", TRACK_COLOUR},
    {"BoolTrack", TRACK_BOOL},           {"StringTrack", TRACK_STRING},
    {"SequenceTrack", TRACK_SEQUENCE},   {"ClipMaskTrack", TRACK_CLIPMASK},
    {"ClipMask_Mask", TRACK_CLIPMASK_MASK}, {"ClipMask_Subject", TRACK_CLIPMASK_SUBJECT},
    {"GroupTrack", TRACK_GROUP},         {"SpriteFramesTrack", TRACK_SPRITE_FRAMES},
    {"InstanceTrack", TRACK_INSTANCE},   {"TextTrack", TRACK_TEXT},
};

// The reading state: the whole file and the cursor (a file offset).
struct Cursor {
    runtime::ChunkReader& file;
    uint64_t at;

    // The cursor advances even when the read fails, so callers may read several fields and test
    // the reader once afterwards.
    uint32_t u32()
    {
        const uint32_t v = file.u32(at);
        at += 4;
        return v;
    }
    int32_t i32() { return int32_t(u32()); }
    float f32()
    {
        const float v = file.f32(at);
        at += 4;
        return v;
    }
    // A text field: true with `out` (null for offset 0); false (reader failed) for an offset
    // whose text lies outside the file.
    bool text(const char** out)
    {
        // Offset 0 means an absent text and is no error; callers must handle the null pointer as
        // well as the result.
        const uint32_t offset = u32();
        *out = offset != 0 ? file.text(offset) : nullptr;
        if (offset != 0 && *out == nullptr) file.fail();
        return file.ok();
    }
    // Fails the reader unless `count` records of at least `least` bytes can follow.
    bool room_for(uint32_t count, uint64_t least) { return file.need(at, uint64_t(count) * least); }
    // Rounds the file offset up to a multiple of 4: 13 becomes 16, and 16 stays.
    void align4() { at = (at + 3) & ~uint64_t(3); }
};

// Reads the message or the moment list, which share a layout down to the channel entries. The
// sequence length must be set already, because frames are compared with it.
bool read_event_keyframes(Cursor& c, CSequence* sequence, bool moments)
{
    const uint32_t count = c.u32();
    // Five words make up the smallest keyframe: frame, length, stretch, disabled and channel
    // count. Testing the count first keeps a damaged one from driving the loop far past the data.
    if (!c.room_for(count, 20)) return false;
    IKeyframeStore* store = moments ? sequence->momentKeyframes : sequence->messageEventKeyframes;
    for (uint32_t k = 0; k < count; ++k) {
        float frame = c.f32();
        c.f32();  // the length word: event keyframes have length 0
        const bool stretch = c.i32() != 0;
        const bool disabled = c.i32() != 0;
        const uint32_t channels = c.u32();
        if (!c.room_for(channels, 8)) return false;
        // A frame just short of the end is moved onto it: with length 60, 59.9999 becomes 60,
        // while 59.99 stays.
        if (frame < sequence->length && frame > sequence->length - 0.0002f) frame = sequence->length;
        IntHashMap<CTrackKeyBase*> map;
        map.Init(1);
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const int32_t channel = c.i32();
            const uint32_t n = c.u32();
            if (moments) {
                auto* key = static_cast<CMomentEventKey*>(TrackKey_Create(KeyType::MomentEvent));
                key->channel = channel;
                // A moment takes at most one name. With a count of 0 no offset is read, and the
                // empty pendingName makes Sequence_PrepareAll pass over the key.
                if (n > 0) {
                    const char* name = nullptr;
                    if (!c.text(&name)) return false;
                    if (name != nullptr) key->pendingName = name;
                }
                map.Insert(channel, key);
            } else {
                // Checked before the reserve, so that a damaged count cannot ask for a huge
                // allocation.
                if (!c.room_for(n, 4)) return false;
                auto* key = static_cast<CMessageEventKey*>(TrackKey_Create(KeyType::MessageEvent));
                key->channel = channel;
                key->messages.reserve(n);
                for (uint32_t m = 0; m < n; ++m) {
                    const char* text = nullptr;
                    if (!c.text(&text)) return false;
                    key->messages.emplace_back(text != nullptr ? text : "");
                }
                map.Insert(channel, key);
            }
        }
        // Values read past the end must not become a keyframe, so the reader is tested before the
        // add.
        if (!c.file.ok()) return false;
        // The result is not needed: a second keyframe on the same frame is refused, its keys stay
        // with the collector, and the cursor is already past its record.
        store->AddKeyframe(frame, 0.0f, stretch, disabled, map);
    }
    return c.file.ok();
}

// Reads the keyframes of one track. The track type decides both the key class and how many words
// each channel entry takes, so a case that reads too few or too many shifts everything after it.
bool read_store(Cursor& c, CSequenceBaseTrack* track)
{
    c.align4();
    IKeyframeStore* store = track->GetEffectiveKeyframeStore();
    // Only these two types store an interpolation word ahead of the count.
    if (track->type == TRACK_REAL || track->type == TRACK_COLOUR)
        static_cast<CSequenceParameterTrack*>(track)->interpolation = c.i32();
    const uint32_t count = c.u32();
    if (!c.room_for(count, 20)) return false;
    for (uint32_t k = 0; k < count; ++k) {
        const float frame = c.f32();
        const float length = c.f32();
        const bool stretch = c.i32() != 0;
        const bool disabled = c.i32() != 0;
        const uint32_t channels = c.u32();
        if (!c.room_for(channels, 8)) return false;
        IntHashMap<CTrackKeyBase*> map;
        map.Init(1);
        for (uint32_t ch = 0; ch < channels && c.file.ok(); ++ch) {
            const int32_t channel = c.i32();
            CTrackKeyBase* key = nullptr;
            switch (track->type) {
            case TRACK_GRAPHIC: {
                auto* k2 = new CGraphicTrackKey();
                k2->spriteIndex = c.i32();
                key = k2;
                break;
            }
            case TRACK_AUDIO: {
                auto* k2 = new CAudioTrackKey();
                k2->soundIndex = c.i32();
                k2->emitterIndex = c.i32();
                k2->playbackMode = c.i32();
                key = k2;
                break;
            }
            // Both types store a value word, the embedded flag and a curve id; only the meaning of
            // the first word differs.
            case TRACK_REAL:
            case TRACK_COLOUR: {
                CCurveKey* k2;
                if (track->type == TRACK_REAL) {
                    auto* r = new CRealTrackKey();
                    r->value = c.f32();
                    k2 = r;
                } else {
                    auto* col = new CColorTrackKey();
                    col->colour = c.u32();
                    k2 = col;
                }
                k2->embedded = c.i32();
                k2->curveId = c.i32();
                // Curve data follows in the record only when the flag is set. Otherwise
                // CCurveKey::GetCurve looks up curveId in the table.
                if (k2->embedded != 0) {
                    k2->curve = AnimCurve_LoadEmbedded(c.file, c.at, false);
                    if (k2->curve == nullptr) return false;
                    // The collector has to be told of a reference stored into an object it already
                    // manages, or it could miss the curve.
                    GC_WriteBarrier(k2, k2->curve);
                }
                key = k2;
                break;
            }
            case TRACK_BOOL: {
                auto* k2 = new CBoolTrackKey();
                // Only the low byte counts: 1 is true, but 256 is false.
                k2->value = (c.i32() & 0xFF) != 0;
                key = k2;
                break;
            }
            case TRACK_STRING: {
                auto* k2 = new CStringTrackKey();
                const char* text = nullptr;
                // A failed text does not return here; the reader test after the channel loop
                // catches it.
                if (c.text(&text) && text != nullptr) k2->value = text;
                key = k2;
                break;
            }
            case TRACK_SEQUENCE: {
                auto* k2 = new CSequenceTrackKey();
                k2->sequence = c.i32();
                key = k2;
                break;
            }
            case TRACK_SPRITE_FRAMES: {
                auto* k2 = new CSpriteFramesTrackKey();
                k2->imageIndex = c.i32();
                key = k2;
                break;
            }
            case TRACK_INSTANCE: {
                auto* k2 = new CInstanceTrackKey();
                k2->objectIndex = c.i32();
                key = k2;
                break;
            }
            case TRACK_TEXT: {
                auto* k2 = new CTextTrackKey();
                const char* text = nullptr;
                if (c.text(&text) && text != nullptr) k2->text = text;
                // Exactly 1 turns wrapping on, unlike the stretch and disabled words, where any
                // nonzero value counts.
                k2->wrap = c.i32() == 1;
                k2->alignment = c.i32();
                k2->fontIndex = c.i32();
                key = k2;
                break;
            }
            // Group and clip mask tracks have no key layout here, so a channel entry on one fails
            // the read.
            default: return false;
            }
            key->channel = channel;
            map.Insert(channel, key);
        }
        if (!c.file.ok()) return false;
        // Without a store the keyframe is still read in full, which keeps the cursor in step.
        if (store != nullptr) store->AddKeyframe(frame, length, stretch, disabled, map);
    }
    return c.file.ok();
}

// Reads one track in stored order: header, tags, resources, sub-tracks and last its own keyframes.
// Null means the whole record is given up, since the start of the next track is then unknown.
CSequenceBaseTrack* read_track(Cursor& c, int32_t depth)
{
    // The eight header words are model, name, sub type, traits, parameter flag and three counts.
    // Top-level tracks have depth 0, so depth 64 is the last one accepted.
    if (depth > kMaxTrackDepth || !c.file.need(c.at, 32)) return nullptr;
    const char* model = nullptr;
    const char* name = nullptr;
    // The length test keeps model + 2 inside the string for the comparison below.
    if (!c.text(&model) || model == nullptr || std::strlen(model) < 2) return nullptr;
    // Stays -1 when no name in the table matches.
    int32_t type = -1;
    for (const TypeName& t : kTrackTypes)
        if (std::strcmp(model + 2, t.name) == 0) type = t.type;
    // An unknown type: its record has no length, so the rest of the chunk cannot be found.
    CSequenceBaseTrack* track = SequenceTrack_Create(type);
    if (track == nullptr) return nullptr;
    if (!c.text(&name)) return nullptr;
    if (name != nullptr) track->name = name;
    track->subType = c.i32();
    track->traits = c.i32();
    track->parameterFlag = c.i32() != 0;
    const uint32_t tags = c.u32();
    const uint32_t resources = c.u32();
    const uint32_t subTracks = c.u32();
    // The least sizes are one word for a tag or a resource and a full 32-byte header for a
    // sub-track.
    if (!c.room_for(tags, 4) || !c.room_for(resources, 4) || !c.room_for(subTracks, 32)) return nullptr;
    for (uint32_t t = 0; t < tags; ++t) {
        const uint32_t tagType = c.u32();
        // A link tag is followed by one more word. The other two kinds have no data, and an
        // unlisted type is passed over as a single word.
        if (tagType == uint32_t(TAG_LINK)) track->SetTag(new TagLink(c.i32()));
        else if (tagType == uint32_t(TAG_INVISIBLE) || tagType == uint32_t(TAG_DISABLE)) track->SetTag(new TrackTag(int32_t(tagType)));
    }
    for (uint32_t r = 0; r < resources; ++r) {
        const char* kind = nullptr;
        if (!c.text(&kind)) return nullptr;
        // Only this kind is followed by a curve body; for another kind just the text offset is
        // consumed.
        if (kind != nullptr && std::strcmp(kind, "VNAnimCurve") == 0) {
            CAnimCurve* curve = AnimCurve_LoadEmbedded(c.file, c.at, true);
            if (curve == nullptr) return nullptr;
            track->ownedCurves.push_back(curve);
            GC_WriteBarrier(track, curve);
        }
    }
    for (uint32_t s = 0; s < subTracks; ++s) {
        CSequenceBaseTrack* sub = read_track(c, depth + 1);
        if (sub == nullptr) return nullptr;
        track->AddSubTrack(sub);
    }
    // A track without its own store has no keyframe section. The test uses that store, while
    // read_store adds to the effective one.
    if (track->store != nullptr && !read_store(c, track)) return nullptr;
    return c.file.ok() ? track : nullptr;
}

}  // namespace

// Fills a sequence from the record at a file offset. A null sequence counts as success with
// nothing read. On failure the sequence keeps what was read so far, so the caller has to discard
// it or stop.
bool Sequence_ReadBody(CSequence* sequence, const runtime::ChunkReader& whole, uint64_t at)
{
    if (sequence == nullptr) return true;
    // A local reader takes the failures of this record, leaving the caller's const reader as it
    // was.
    runtime::ChunkReader file = whole.whole_file();
    Cursor c{file, at};
    const char* name = nullptr;
    // Nine words are certain to be there: the name, seven settings and the count of message
    // keyframes.
    if (!file.need(at, 36) || !c.text(&name)) return false;
    if (name != nullptr) sequence->name = name;
    sequence->playbackMode = c.i32();
    sequence->playbackSpeed = c.f32();
    sequence->playbackSpeedType = c.i32();
    sequence->length = c.f32();
    // The origins are stored as whole numbers, unlike the float fields around them.
    sequence->xorigin = float(c.i32());
    sequence->yorigin = float(c.i32());
    sequence->volume = c.f32();
    if (!read_event_keyframes(c, sequence, false)) return false;
    const uint32_t tracks = c.u32();
    if (!c.room_for(tracks, 32)) return false;
    for (uint32_t t = 0; t < tracks; ++t) {
        CSequenceBaseTrack* track = read_track(c, 0);
        if (track == nullptr) return false;
        // AddTrack puts each track at the head, so a walk from tracksHead meets them in the
        // reverse of file order.
        sequence->AddTrack(track);
    }
    const uint32_t functions = c.u32();
    if (!c.room_for(functions, 8)) return false;
    for (uint32_t f = 0; f < functions; ++f) {
        const int32_t event = c.i32();
        const char* fname = nullptr;
        if (!c.text(&fname)) return false;
        // An entry without a name is skipped before the count, so eventFunctionCount covers named
        // entries only.
        if (fname == nullptr || fname[0] == '\0') continue;
        ++sequence->eventFunctionCount;
        int32_t id = -1;
        // An entry with event -1 or an unknown function is counted but not stored, so the map can
        // hold fewer entries than the count.
        if (event != -1 && Function_LookupByName(fname, &id)) sequence->eventFunctions.Insert(event, id);
    }
    return read_event_keyframes(c, sequence, true);
}

bool Sequence_ReadSpriteSequence(int32_t sprite, const runtime::ChunkReader& file, uint64_t at)
{
    // Offset 0 says that the sprite has no sequence, which is a valid result.
    if (at == 0) {
        SequenceManager::SetSpriteSequence(sprite, nullptr);
        return true;
    }
    // Held (and so rooted) while the body is read: reading makes tracks and keys.
    auto* sequence = new CSequence();
    SequenceManager::SetSpriteSequence(sprite, sequence);
    if (!Sequence_ReadBody(sequence, file, at)) {
        // The half-read sequence is taken off the sprite again, so nothing can play it.
        SequenceManager::SetSpriteSequence(sprite, nullptr);
        return false;
    }
    sequence->fromData = true;
    return true;
}

// Loads the SEQN chunk, a list of 4-byte file offsets. The first bad record ends the load, and the
// records after it are not read.
bool Sequence_Load(uint8_t* body, uint32_t size, uint8_t*)
{
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    const uint32_t count = chunk.list(4);
    if (!chunk.ok()) {
        runtime::report_bad_chunk("SEQN", "sequence count larger than the chunk");
        return false;
    }
    const runtime::ChunkReader file = chunk.whole_file();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = chunk.item(4, i);
        CSequence* sequence = SequenceManager::NewSequence();
        // Offset 0 still yields a sequence with default values, numbered like the others, so the
        // ids keep matching the list positions.
        if (at != 0 && !Sequence_ReadBody(sequence, file, at)) {
            runtime::report_bad_chunk("SEQN", "a sequence record leaves the file or names an unknown track type");
            return false;
        }
        sequence->sequenceId = int32_t(i);
        sequence->fromData = true;
    }
    return true;
}

namespace {

// Indexed by the event number of a sequence's function entry: 0 is event_create and 6 is
// event_async_system. A change in order or length must be matched by the range test in
// Sequence_PrepareAll.
const char* const kEventMembers[] = {"event_create", "event_destroy", "event_clean_up", "event_step",
                                     "event_step_begin", "event_step_end", "event_async_system"};

// A method value of a function id with no bound self, as the method builtin makes it.
bool make_method(int32_t function, RValue* out)
{
    RValue args[2] = {RValue_MakeUndefined(), RValue_MakeReal(double(function))};
    *out = RValue_MakeUndefined();
    // The output starts as undefined, so if the builtin makes no object the kind test below
    // reports failure. On success the caller has to release the value; on failure it is released
    // already.
    builtins::Fmethod(*out, nullptr, nullptr, 2, args);
    if (out->kind == KIND_OBJECT) return true;
    RValue_Release(out);
    return false;
}

}  // namespace

// Binds functions for the sequences in the manager's list. Running it again adds the event members
// once more, as their map is kept, but passes over moments, whose names are cleared.
bool Sequence_PrepareAll()
{
    for (int32_t i = 0; i < SequenceManager::SequenceCount(); ++i) {
        CSequence* s = SequenceManager::GetSequence(i);
        if (s == nullptr) continue;
        s->eventFunctions.for_each([s](const auto& e) {
            // Indices without a member name are ignored.
            if (e.key < 0 || e.key > 6) return;
            RValue method;
            if (!make_method(e.value, &method)) return;
            Struct_AddValue(s, kEventMembers[e.key], &method, 0);
            RValue_Release(&method);
        });
        for (Keyframe* k : s->momentKeyframes->keyframes) {
            // Only the first channel key is bound, which is the one Sequence_RunMoments calls.
            auto* key = static_cast<CMomentEventKey*>(Keyframe_GetFirstChannelKey(k));
            if (key == nullptr || key->pendingName.empty()) continue;
            int32_t id = -1;
            RValue method;
            if (Function_LookupByName(key->pendingName.c_str(), &id) && make_method(id, &method)) {
                Struct_AddValue(key, "event", &method, 0);
                RValue_Release(&method);
            }
            // Cleared even when no function was found. Such a key gets no "event" member here, so
            // its moment calls nothing unless one is set elsewhere.
            key->pendingName.clear();
            key->pendingName.shrink_to_fit();
        }
    }
    return true;
}
