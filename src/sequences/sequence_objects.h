// The sequence object model: every piece of sequence data (sequences, keyframe stores, keyframes,
// the per-channel key data, animation curves with their channels and points, playing sequence
// instances) is a collector object derived from CSequenceBaseClass, which adds a pair of change
// stamps taken from one global counter. Consumers keep the stamp they saw and ask
// HasChangedSince; the question refreshes derived data (baked curve points) at most once per
// counter value.
//
// Ownership: the collector owns every object here. Owners only hold pointers and grey them when
// marked (Mark); a destructor releases the object's own memory and nothing else, so the
// collector's worker may run it. Tables (sequence_tables.h) root what they hold.
// Thread: main thread, except FreeDeferred and the destructors (collector worker).
// Failure: AddKeyframe refuses a frame already present; lookups out of range give null or -1.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/gc.h"
#include "runtime/hash_map.h"
#include "runtime/object_base.h"

// Object kinds of the sequence classes.
constexpr int32_t SEQ_KIND_SEQUENCE = 8;
constexpr int32_t SEQ_KIND_INSTANCE = 9;
constexpr int32_t SEQ_KIND_TRACK = 10;
constexpr int32_t SEQ_KIND_CURVE = 11;
constexpr int32_t SEQ_KIND_CHANNEL = 12;
constexpr int32_t SEQ_KIND_POINT = 13;
constexpr int32_t SEQ_KIND_STORE = 14;
constexpr int32_t SEQ_KIND_KEYFRAME = 15;
constexpr int32_t SEQ_KIND_KEY = 16;
constexpr int32_t SEQ_KIND_EVAL_NODE = 18;

// Int-keyed Robin Hood map of the sequence objects (capacity given at Init).
template <typename V>
using IntHashMap = runtime::RobinHoodMap<int32_t, V, runtime::IntKeyTraits, 1>;

// Greys an object that a sequence object holds (nothing for null): what every Mark override does
// for each object it owns.
inline void Sequence_MarkObject(QXObjectBase* object)
{
    if (object != nullptr) GC_MarkObject(object, false);
}

// The source of every change stamp: 1 at start, only grows.
int32_t SequenceChangeCounter();

class CSequenceBaseClass : public QXObjectBase {
public:
    CSequenceBaseClass();
    ~CSequenceBaseClass() override;

    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, runtime::GCDeferralList* list) override;
    // Slot 8 (main thread, before the worker's slot 7): leaves the tables, then clears the weak
    // references. The collector's sweep frees through slots 8 and 7 and never through slot 6.
    void ClearWeakRefs() override;

    // Slot 10: brings derived data up to date (nothing in the base).
    virtual void Recompute() {}
    // Slot 11: Recompute once per counter value, then stamp < change stamp.
    bool HasChangedSince(int32_t stamp);
    // Slot 12: change stamp = counter; counter + 1.
    void MarkChanged();

    int32_t changeStamp = 0;
    int32_t recomputeStamp = 0;

protected:
    // Table removals (curve table, track table) done by slots 6 and 8 on the main thread.
    virtual void LeaveTables() {}
};

// Key type of a store (which key class its keyframes hold).
enum class KeyType : int32_t { Audio, Bool, Color, Graphic, Instance, MessageEvent, MomentEvent, Real, Sequence, SpriteFrames, String, Text };

// ---- key data ----
class CTrackKeyBase : public CSequenceBaseClass {
public:
    explicit CTrackKeyBase(KeyType type);
    int32_t channel = -1;
    const KeyType keyType;  // the key class: which store and keyframe may hold the key
};

class CAnimCurve;

struct CAudioTrackKey : CTrackKeyBase {
    CAudioTrackKey() : CTrackKeyBase(KeyType::Audio) {}
    int32_t soundIndex = -1, emitterIndex = -1, playbackMode = 0;
};
struct CBoolTrackKey : CTrackKeyBase {
    CBoolTrackKey() : CTrackKeyBase(KeyType::Bool) {}
    bool value = false;
};
struct CCurveKey : CTrackKeyBase {
    explicit CCurveKey(KeyType type) : CTrackKeyBase(type) {}
    bool Mark(uint32_t* bitset, int32_t capacity) override;
    int32_t embedded = 0;
    int32_t curveId = -1;
    CAnimCurve* curve = nullptr;  // the embedded curve
    // The embedded curve when the flag is set, else the table's curve at curveId (or null).
    CAnimCurve* GetCurve() const;
};
struct CColorTrackKey : CCurveKey {
    CColorTrackKey() : CCurveKey(KeyType::Color) {}
    uint32_t colour = 0xFFFFFFFFu;
};
struct CRealTrackKey : CCurveKey {
    CRealTrackKey() : CCurveKey(KeyType::Real) {}
    float value = 0.0f;
};
struct CGraphicTrackKey : CTrackKeyBase {
    CGraphicTrackKey() : CTrackKeyBase(KeyType::Graphic) {}
    int32_t spriteIndex = -1;
};
struct CInstanceTrackKey : CTrackKeyBase {
    CInstanceTrackKey() : CTrackKeyBase(KeyType::Instance) {}
    int32_t objectIndex = -1;
};
struct CMessageEventKey : CTrackKeyBase {
    CMessageEventKey() : CTrackKeyBase(KeyType::MessageEvent) {}
    std::vector<std::string> messages;  // an absent text is an empty entry
};
struct CMomentEventKey : CTrackKeyBase {
    CMomentEventKey();
    std::string pendingName;  // until the preparation pass binds it to member "event"
};
struct CSequenceTrackKey : CTrackKeyBase {
    CSequenceTrackKey() : CTrackKeyBase(KeyType::Sequence) {}
    bool Mark(uint32_t* bitset, int32_t capacity) override;
    int32_t sequence = -1;
};
struct CSpriteFramesTrackKey : CTrackKeyBase {
    CSpriteFramesTrackKey() : CTrackKeyBase(KeyType::SpriteFrames) {}
    int32_t imageIndex = 0;
};
struct CStringTrackKey : CTrackKeyBase {
    CStringTrackKey() : CTrackKeyBase(KeyType::String) {}
    std::string value;
};
struct CTextTrackKey : CTrackKeyBase {
    CTextTrackKey() : CTrackKeyBase(KeyType::Text) {}
    std::string text;
    bool wrap = false;
    int32_t alignment = 0;
    int32_t fontIndex = -1;
};

// ---- keyframes and stores ----
class Keyframe : public CSequenceBaseClass {
public:
    Keyframe();
    ~Keyframe() override;
    bool Mark(uint32_t* bitset, int32_t capacity) override;
    void Recompute() override;

    float frame = 0.0f;
    float length = 0.0f;
    bool stretch = false;
    bool disabled = false;
    bool followsTableCurves = false;  // a real track's keyframe: stamps follow the table curves
    KeyType keyType = KeyType::MomentEvent;  // the class of the keys it holds (its store's)
    IntHashMap<CTrackKeyBase*> channels;

    // The first used entry of the channel map in bucket order; null when empty.
    CTrackKeyBase* FirstChannelKey() const;
    CTrackKeyBase* ChannelKey(int32_t channel) const;
};

inline CTrackKeyBase* Keyframe_GetFirstChannelKey(const Keyframe* k) { return k != nullptr ? k->FirstChannelKey() : nullptr; }

// A new key object of the type.
CTrackKeyBase* TrackKey_Create(KeyType type);

class IKeyframeStore : public CSequenceBaseClass {
public:
    explicit IKeyframeStore(KeyType type);
    ~IKeyframeStore() override;
    bool Mark(uint32_t* bitset, int32_t capacity) override;
    void Recompute() override;

    KeyType keyType;
    std::vector<Keyframe*> keyframes;

    int32_t GetKeyCount() const { return int32_t(keyframes.size()); }
    Keyframe* Get(int32_t i) const { return i >= 0 && i < GetKeyCount() ? keyframes[size_t(i)] : nullptr; }

    // Adds a keyframe in frame order and takes the channel map (moved out of `channels`); false
    // (nothing taken) when a keyframe of that frame exists.
    bool AddKeyframe(float frame, float length, bool stretch, bool disabled, IntHashMap<CTrackKeyBase*>& channels);
    // Index of the key covering head h (end e = the sequence length), or -1.
    int32_t GetKeyIndexAt(float h, float e) const;
    int32_t GetKeyIndexAt2(float h, float e) const { return GetKeyIndexAt(h, e); }
    // Length of key i in frames (a stretched key lasts until the next key or e, minus 1).
    float GetKeyLength(int32_t i, float e) const;
    // The keys overlapping the swept interval, first and last in walking order.
    bool FindKeysInRange(float from, float to, int32_t* first, int32_t* last, float direction, bool include, float end) const;
    // Up to two ranges of keys crossed by one step under a playback mode.
    bool GetKeysBetween(int32_t mode, float s, float L, float c, float d, float dir, int32_t firsts[2], int32_t lasts[2],
                        bool include, bool wrapped) const;

private:
    float Span(int32_t i) const;
    bool Covers(int32_t i, float h) const { return h >= keyframes[size_t(i)]->frame && h < keyframes[size_t(i)]->frame + Span(i); }
};

// ---- curves ----
class CCurvePoint : public CSequenceBaseClass {
public:
    CCurvePoint();
    float x = 0.0f, value = 0.0f;
    float inX = 0.0f, inY = 0.0f, outX = 0.0f, outY = 0.0f;
};

struct BakedPoint {
    float x, y;
};

class CAnimCurveChannel : public CSequenceBaseClass {
public:
    CAnimCurveChannel();
    bool Mark(uint32_t* bitset, int32_t capacity) override;
    void Recompute() override;

    std::string name;
    int32_t curveType = 0;  // 0 linear, 1 Catmull-Rom, 2 Bezier
    int32_t iterations = 16;
    std::vector<CCurvePoint*> points;
    std::vector<BakedPoint> baked;
    int32_t bakeCount = 0;  // bakes done (a test's view of the lazy re-bake)

    bool NeedsBake();
    void Bake(bool closed, bool clamp, bool normalise);
    void BakeCatmullRom(bool closed, bool clamp, bool normalise);
    void BakeBezier();
    float Evaluate(float x);

private:
    void StampFromPoints();
};

class CAnimCurve : public CSequenceBaseClass {
public:
    CAnimCurve();
    bool Mark(uint32_t* bitset, int32_t capacity) override;
    void Recompute() override;

    int32_t curveId = -1;
    std::string name;
    std::vector<CAnimCurveChannel*> channels;
    bool fromData = false;

    // Bakes channel `channel` when it needs it, then appends (b x + a, c y) for each baked pair.
    void AppendScaledChannelPoints(std::vector<BakedPoint>& row, int32_t channel, float a, float b, float c);

protected:
    void LeaveTables() override;
};

// One channel of a packed 0xAABBGGRR colour as 0..1 (0 alpha, 1 red, 2 green, 3 blue).
float Color_GetChannel(uint32_t colour, int32_t channel);

// ---- sequences and instances ----
class CSequenceBaseTrack;

class CSequence : public CSequenceBaseClass {
public:
    CSequence();
    ~CSequence() override;
    bool Mark(uint32_t* bitset, int32_t capacity) override;

    int32_t sequenceId = 0;
    std::string name;
    int32_t playbackMode = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    float length = 0.0f;
    float xorigin = 0.0f, yorigin = 0.0f;
    float volume = 1.0f;
    bool fromData = false;
    IKeyframeStore* messageEventKeyframes = nullptr;
    IKeyframeStore* momentKeyframes = nullptr;
    CSequenceBaseTrack* tracksHead = nullptr;  // the last added; walk along prevSibling
    CSequenceBaseTrack* tracksTail = nullptr;
    int32_t eventFunctionCount = 0;
    IntHashMap<int32_t> eventFunctions;

    // Puts a track at the head of the list.
    void AddTrack(CSequenceBaseTrack* track);
};

class TrackEvalNode;

// A copy of the evaluation path: the key of a sequence instance's sound and instance maps.
using SequencePath = std::vector<CSequenceBaseClass*>;
struct SequencePathHash {
    size_t operator()(const SequencePath& path) const;
};
// A sound of an audio track key: its voice (-1 none), the direction it was started in, its emitter.
struct SequenceSoundEntry {
    int32_t voice = -1;
    int32_t direction = 1;
    int32_t emitter = -1;
};
// An instance driven by an instance track key: the key data, the object override (-1 none), the
// instance (-1 none) and whether the sequence created it.
struct SequenceInstanceEntry {
    CTrackKeyBase* key = nullptr;
    int32_t objectOverride = -1;
    int32_t instanceId = -1;
    bool created = false;
};

class CSequenceInstance : public CSequenceBaseClass {
public:
    CSequenceInstance();
    bool Mark(uint32_t* bitset, int32_t capacity) override;
    // Slot 8 (main thread): stops the voices of the sound map and frees its emitters.
    void ClearWeakRefs() override;

    int32_t instanceId = -1;
    TrackEvalNode* rootNode = nullptr;
    int32_t sequenceIndex = -1;
    float headPosition = 0.0f;
    float previousHeadPosition = 0.0f;
    float headDirection = 1.0f;
    float speedScale = 1.0f;
    float volume = 1.0f;
    bool paused = false;
    bool finished = false;
    bool started = false;
    bool wrapped = false;
    int32_t elementId = -1;
    std::unordered_map<SequencePath, SequenceSoundEntry, SequencePathHash> soundMap;
    std::unordered_map<SequencePath, SequenceInstanceEntry, SequencePathHash> instanceMap;
};

// ---- the evaluation path ----
// The stack of objects being evaluated; a scope pushes one and pops it when it ends.
class SequencePathScope {
public:
    explicit SequencePathScope(CSequenceBaseClass* object);
    ~SequencePathScope();
    SequencePathScope(const SequencePathScope&) = delete;
    SequencePathScope& operator=(const SequencePathScope&) = delete;
};
// Sets the path aside (empty) and puts it back when it ends: for a walk that game code starts
// from inside another walk's events, whose path is not its own.
class SequencePathSetAside {
public:
    SequencePathSetAside();
    ~SequencePathSetAside();
    SequencePathSetAside(const SequencePathSetAside&) = delete;
    SequencePathSetAside& operator=(const SequencePathSetAside&) = delete;

private:
    std::vector<CSequenceBaseClass*> saved_;
};
int32_t SequencePath_Depth();
// True when the object is on the current path (a sequence being evaluated already).
bool SequencePath_Contains(const CSequenceBaseClass* object);
// A copy of the current path.
std::vector<CSequenceBaseClass*> SequencePath_Copy();
// The path hash: h ^= rotate of each 64-bit entry word by (j + 7) mod 32.
uint32_t SequencePath_Hash(const std::vector<CSequenceBaseClass*>& path);

namespace sequences {
// Empties the evaluation path (the counter is never reset).
void reset_objects_state();
}  // namespace sequences
