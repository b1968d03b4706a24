// Track classes of a sequence's track tree, their tags (link, invisible, disable) and the global
// track table. A track with keys owns a keyframe store of its key class; a link tag makes a track
// use the keys of the track it names (followed along a chain, a loop counting as no link). The
// two parameter tracks (real and colour) bake their keys, with their curves, into per-channel
// rows of (frame, value) points and evaluate those.
//
// Ownership: tracks are collector objects (sequence_objects.h); tags are plain objects owned by
// their track. The track table only lists tracks (no root).
// Thread: main thread.
// Failure: a missing store, key or channel gives no value (false / -1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sequences/sequence_objects.h"

// Track type codes.
enum TrackType : int32_t {
    TRACK_GRAPHIC = 1,
    TRACK_AUDIO = 2,
    TRACK_REAL = 3,
    TRACK_COLOUR = 4,
    TRACK_BOOL = 5,
    TRACK_STRING = 6,
    TRACK_SEQUENCE = 7,
    TRACK_CLIPMASK = 8,
    TRACK_CLIPMASK_MASK = 9,
    TRACK_CLIPMASK_SUBJECT = 10,
    TRACK_GROUP = 11,
    TRACK_SPRITE_FRAMES = 13,
    TRACK_INSTANCE = 14,
    TRACK_TEXT = 17,
};

// The codes of the two event key classes, which have keys but no track.
constexpr int32_t KEY_CODE_MESSAGE_EVENT = 15;
constexpr int32_t KEY_CODE_MOMENT_EVENT = 16;

// The key class of a track type or event key code; false for a code without keys.
bool SequenceKeyType_FromCode(int32_t code, KeyType* out);

constexpr int32_t TAG_LINK = 0;
constexpr int32_t TAG_INVISIBLE = 1;
constexpr int32_t TAG_DISABLE = 2;

struct TrackTag {
    explicit TrackTag(int32_t t) : type(t) {}
    virtual ~TrackTag() = default;
    int32_t type;
};
class CSequenceBaseTrack;
struct TagLink : TrackTag {
    explicit TagLink(int32_t id) : TrackTag(TAG_LINK), linkedId(id) {}
    int32_t linkedId;
    CSequenceBaseTrack* resolved = nullptr;
};

class CSequenceBaseTrack : public CSequenceBaseClass {
public:
    // Takes the next track id and enters the track table; a store of the type's key class when
    // the type has keys.
    explicit CSequenceBaseTrack(int32_t type);
    ~CSequenceBaseTrack() override;
    bool Mark(uint32_t* bitset, int32_t capacity) override;

    int32_t trackId = -1;
    int32_t type = 0;
    std::string name;
    int32_t subType = 0;
    int32_t traits = 0;
    bool parameterFlag = false;
    // The TrackParam of a parameter track, from its name (-1 until resolved; see
    // CSequenceBaseTrack_ResolveParameterId, which a renaming must call again).
    int32_t paramId = -1;
    std::vector<CAnimCurve*> ownedCurves;
    CSequenceBaseTrack* parent = nullptr;
    CSequence* ownerSequence = nullptr;  // the sequence whose top-level list holds it
    CSequenceBaseTrack* subTracksHead = nullptr;
    CSequenceBaseTrack* subTracksTail = nullptr;
    IntHashMap<TrackTag*>* tags = nullptr;
    CSequenceBaseTrack* prevSibling = nullptr;
    CSequenceBaseTrack* nextSibling = nullptr;
    IKeyframeStore* store = nullptr;  // own store (null for types without keys)
    // Clip-mask tracks only.
    CSequenceBaseTrack* maskTrack = nullptr;
    CSequenceBaseTrack* subjectTrack = nullptr;

    // Puts a sub-track at the head of the sub-track list.
    void AddSubTrack(CSequenceBaseTrack* track);
    // Takes the track out of the list that holds it (a parent's sub-tracks or a sequence's
    // tracks), joining its neighbours; its links and owners are cleared.
    void Unlink();
    // True when `track` is this track or one of its parents.
    bool IsSelfOrAncestor(const CSequenceBaseTrack* track) const;
    void SetTag(TrackTag* tag);
    void ClearTag(int32_t type);
    bool HasTag(int32_t type) const;
    // The track the link tag names (resolved lazily through the track table), or null.
    CSequenceBaseTrack* GetLinkedTrack();
    // The store of the last track of the link chain; a chain that comes back to a track already
    // in it, or that ends at keys of another class than the track's own, counts as no link (the
    // own store).
    IKeyframeStore* GetEffectiveKeyframeStore();
    // The last track of the link chain (this track when unlinked or looping).
    CSequenceBaseTrack* EndOfLinks();
    int32_t GetKeyframeCount();
    bool IsEnabled() const { return !HasTag(TAG_DISABLE); }
    bool IsVisible() const { return !HasTag(TAG_INVISIBLE); }

protected:
    void LeaveTables() override;
};

// Real and colour tracks: per-channel baked rows.
class CSequenceParameterTrack : public CSequenceBaseTrack {
public:
    explicit CSequenceParameterTrack(int32_t type) : CSequenceBaseTrack(type) {}
    int32_t interpolation = 0;
    struct Row {
        int32_t count = -1;  // -1: not baked yet
        std::vector<BakedPoint> points;
    };
    std::vector<Row> rows;

    // Slot 16: the channel's value at a head (a float; a colour track packs 0xAABBGGRR into
    // `packed`). False without a value.
    bool EvaluateChannel(int32_t channel, float head, float length, float* value, uint32_t* packed);
    // Slot 17: rebuilds one channel's row.
    void BakeChannel(int32_t channel, float length);
    // Evaluates the last track of the link chain.
    bool EvaluateFollowingLinks(int32_t channel, float head, float length, float* value, uint32_t* packed);
    // The baked points of a channel (after evaluation), for tests and drawing.
    const std::vector<BakedPoint>* BakedRow(int32_t channel) const;

private:
    bool EvaluateBaked(int32_t channel, float head, float length, float* out);
};

// The sprite-frames image index at a head; -1 when no key covers it.
float SpriteFramesTrack_EvaluateImageIndex(CSequenceBaseTrack* track, float x);

// A new track of a type code; null for an unknown code.
CSequenceBaseTrack* SequenceTrack_Create(int32_t type);
// The track of an id in the track table, or null.
CSequenceBaseTrack* SequenceTrackTable_Find(int32_t id);

namespace sequences {
void reset_tracks_state();
}  // namespace sequences
