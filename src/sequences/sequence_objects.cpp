/*
 * Implements the keyframe side of sequences: key objects, keyframes, the stores that keep them
 * sorted by frame, the sequence and its playing instance, and the path of objects now being
 * evaluated. A store holds keyframes, and a keyframe maps channel numbers to key objects. Edits
 * take a fresh stamp from one global counter, and HasChangedSince pulls newer stamps up from
 * children on demand instead of having children notify their parents. To turn a move of the play
 * head into keys, GetKeysBetween splits it into one or two ranges and FindKeysInRange searches
 * each. The Mark overrides report held objects to the collector, so a new member pointing to a
 * collected object needs a line there and a write barrier where it is stored.
 */
#include "sequences/sequence_objects.h"

#include <algorithm>
#include <cfloat>

#include "runtime/gc.h"
#include "runtime/gc_barrier.h"
#include "sequences/sequence_eval.h"
#include "sequences/sequence_services.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"

namespace {

// The next stamp to hand out, shared by all sequence objects, so that of two stamps the larger is
// the later change.
int32_t g_counter = 1;
// Used as a stack: the innermost object is at the back.
std::vector<CSequenceBaseClass*> g_path;

}  // namespace

int32_t SequenceChangeCounter() { return g_counter; }

// ---- base ----

CSequenceBaseClass::CSequenceBaseClass() : QXObjectBase(0, KIND_UNSET)
{
    RegisterWithCollector(OBJECT_KIND_SEQUENCE);
    // A new object counts as changed. With the counter at 5 both stamps become 5 and the counter
    // 6, so the first HasChangedSince call runs Recompute.
    changeStamp = recomputeStamp = g_counter++;
}

CSequenceBaseClass::~CSequenceBaseClass() = default;

void CSequenceBaseClass::Free(bool keepMap)
{
    LeaveTables();
    QXObjectBase::ClearWeakRefs();
    QXObjectBase_FreeMembers(this, keepMap, nullptr);
    // The object must come from new, and the caller's pointer is dead after this call.
    delete this;
}

void CSequenceBaseClass::ClearWeakRefs()
{
    LeaveTables();
    QXObjectBase::ClearWeakRefs();
}

void CSequenceBaseClass::FreeDeferred(bool keepMap, runtime::GCDeferralList* list)
{
    QXObjectBase_FreeMembers(this, keepMap, list);
    delete this;
}

bool CSequenceBaseClass::HasChangedSince(int32_t stamp)
{
    // The counter moves on each creation or MarkChanged, so an equal recomputeStamp means nothing
    // has changed anywhere since the last walk and the children need not be visited again.
    // Otherwise Recompute must run before the comparison below, because a child's edit does not
    // touch its parent's stamp.
    if (recomputeStamp < g_counter) {
        Recompute();
        recomputeStamp = g_counter;
    }
    return stamp < changeStamp;
}

// Takes the current counter value and then advances it, which also makes the cached state of the
// other objects stale. Parents pick up the new stamp at their next HasChangedSince.
void CSequenceBaseClass::MarkChanged() { changeStamp = g_counter++; }

// ---- keys ----

CTrackKeyBase::CTrackKeyBase(KeyType type) : keyType(type) { objectKind = SEQ_KIND_KEY; }

CMomentEventKey::CMomentEventKey() : CTrackKeyBase(KeyType::MomentEvent) { Struct_AddReal(this, "event", -1.0, 0); }

CAnimCurve* CCurveKey::GetCurve() const
{
    // An embedded curve belongs to the key itself; otherwise the id is looked up on each call, so
    // the result follows whatever the table holds at that moment.
    if (embedded != 0) return curve;
    return AnimCurveManager::GetCurve(curveId);
}

bool CCurveKey::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    // Both possible sources are marked, whichever of them GetCurve would choose at present.
    Sequence_MarkObject(AnimCurveManager::GetCurve(curveId));
    Sequence_MarkObject(curve);
    return true;
}

bool CSequenceTrackKey::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    Sequence_MarkObject(SequenceManager::GetSequence(sequence));
    return true;
}

// The caller gets a newly allocated key, or null for a type value outside the cases. A new KeyType
// needs a case here.
CTrackKeyBase* TrackKey_Create(KeyType type)
{
    switch (type) {
    case KeyType::Audio: return new CAudioTrackKey();
    case KeyType::Bool: return new CBoolTrackKey();
    case KeyType::Color: return new CColorTrackKey();
    case KeyType::Graphic: return new CGraphicTrackKey();
    case KeyType::Instance: return new CInstanceTrackKey();
    case KeyType::MessageEvent: return new CMessageEventKey();
    case KeyType::MomentEvent: return new CMomentEventKey();
    case KeyType::Real: return new CRealTrackKey();
    case KeyType::Sequence: return new CSequenceTrackKey();
    case KeyType::SpriteFrames: return new CSpriteFramesTrackKey();
    case KeyType::String: return new CStringTrackKey();
    case KeyType::Text: return new CTextTrackKey();
    }
    return nullptr;
}

// ---- keyframes ----

Keyframe::Keyframe()
{
    objectKind = SEQ_KIND_KEYFRAME;
    channels.Init(1);
}

Keyframe::~Keyframe() { channels.Free(); }

bool Keyframe::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    channels.for_each([](const auto& e) { Sequence_MarkObject(e.value); });
    return true;
}

void Keyframe::Recompute()
{
    // The stamp at entry is the fixed yardstick for every channel, while changeStamp itself rises
    // to the newest child stamp found. With an entry stamp of 4 and children at 7 and 6, the
    // result is 7.
    const int32_t entry = changeStamp;
    channels.for_each([&](const auto& e) {
        if (e.value == nullptr) return;
        if (followsTableCurves) {
            // The cast relies on the channel values being curve keys. AddKeyframe sets
            // followsTableCurves just for stores of type Real.
            CAnimCurve* curve = AnimCurveManager::GetCurve(static_cast<CCurveKey*>(e.value)->curveId);
            if (curve != nullptr && curve->HasChangedSince(entry)) changeStamp = std::max(changeStamp, curve->changeStamp);
        } else if (e.value->HasChangedSince(entry)) {
            changeStamp = std::max(changeStamp, e.value->changeStamp);
        }
    });
}

CTrackKeyBase* Keyframe::FirstChannelKey() const
{
    // Takes the first occupied slot in table order, which need not be the lowest channel number. A
    // hash of 0 marks an empty slot.
    for (int32_t i = 0; i < channels.capacity(); ++i)
        if (channels.entries()[i].hash != 0) return channels.entries()[i].value;
    return nullptr;
}

CTrackKeyBase* Keyframe::ChannelKey(int32_t channel) const
{
    auto* e = channels.Find(channel);
    return e != nullptr ? e->value : nullptr;
}

// ---- stores ----

IKeyframeStore::IKeyframeStore(KeyType type) : keyType(type) { objectKind = SEQ_KIND_STORE; }

IKeyframeStore::~IKeyframeStore() = default;

bool IKeyframeStore::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    for (Keyframe* k : keyframes) Sequence_MarkObject(k);
    return true;
}

void IKeyframeStore::Recompute()
{
    const int32_t entry = changeStamp;
    for (Keyframe* k : keyframes)
        if (k != nullptr && k->HasChangedSince(entry)) changeStamp = std::max(changeStamp, k->changeStamp);
}

// Takes over the keys in the map on success: they move to the new keyframe and the map comes back
// empty but usable. If a keyframe already starts at exactly this frame, it returns false and
// leaves the map untouched, so its keys remain the caller's concern.
bool IKeyframeStore::AddKeyframe(float frame, float length, bool stretch, bool disabled, IntHashMap<CTrackKeyBase*>& map)
{
    for (Keyframe* k : keyframes)
        if (k->frame == frame) return false;
    // Finds the first keyframe with a later start. Inserting there keeps the list ascending by
    // frame, which the binary searches below depend on.
    size_t at = 0;
    while (at < keyframes.size() && !(keyframes[at]->frame > frame)) ++at;
    auto* k = new Keyframe();
    k->frame = frame;
    k->length = length;
    k->stretch = stretch;
    k->disabled = disabled;
    k->followsTableCurves = keyType == KeyType::Real;
    k->keyType = keyType;
    k->channels.Init(std::max(1, map.capacity()));
    map.for_each([&](const auto& e) {
        k->channels.Insert(e.key, e.value);
        GC_WriteBarrier(k, e.value);
    });
    map.Free();
    map.Init(1);
    keyframes.insert(keyframes.begin() + std::ptrdiff_t(at), k);
    GC_WriteBarrier(this, k);
    // The keyframe is stamped first and the store second, so the store's stamp is already the
    // newer one and covers its new child.
    k->MarkChanged();
    MarkChanged();
    return true;
}

// The frames a key covers: its own length, or for a stretched key the distance to the next key. A
// stretched last key has no end, hence FLT_MAX.
float IKeyframeStore::Span(int32_t i) const
{
    const Keyframe* k = keyframes[size_t(i)];
    if (!k->stretch) return k->length;
    if (i + 1 < GetKeyCount()) return keyframes[size_t(i) + 1]->frame - k->frame;
    return FLT_MAX;
}

int32_t IKeyframeStore::GetKeyIndexAt(float h, float e) const
{
    const int32_t n = GetKeyCount();
    if (n == 0) return -1;
    // Halves [lo, hi) until one candidate is left. With three keys at frames 0, 10 and 20, the
    // search starts at index 1 and moves to 0 or 2 by comparing h with frame 10.
    int32_t lo = 0, hi = n, mid = n / 2;
    while (mid != lo) {
        if (Covers(mid, h)) return mid;
        if (h < keyframes[size_t(mid)]->frame) hi = mid;
        else lo = mid;
        mid = (lo + hi) / 2;
    }
    if (Covers(mid, h)) return mid;
    // Lets a last key that ends exactly at e still answer for a head standing on e.
    if (mid == n - 1 && h == e && keyframes[size_t(mid)]->frame + Span(mid) == e) return mid;
    return -1;
}

float IKeyframeStore::GetKeyLength(int32_t i, float e) const
{
    if (i < 0 || i >= GetKeyCount()) return 0.0f;
    const Keyframe* k = keyframes[size_t(i)];
    if (!k->stretch) return k->length;
    const float next = i + 1 < GetKeyCount() ? keyframes[size_t(i) + 1]->frame : e;
    // One less than the distance to the next key, unlike Span: a stretched key at 10 followed by
    // one at 25 gives 14 here and 15 there. A stretched last key is measured against e instead.
    return next - k->frame - 1.0f;
}

// Finds the keys touched by a head move, with first and last in travel order. For keys of length 5
// at 0, 10 and 20, moving forward from 12 to 20 gives index 1 for both, since a start at the upper
// end is left out. Moving backward from 20 to 12 gives first 2 and last 1. The outputs are not
// written when it returns false.
bool IKeyframeStore::FindKeysInRange(float from, float to, int32_t* first, int32_t* last, float direction, bool include,
                                     float end) const
{
    const int32_t n = GetKeyCount();
    if (n == 0) return false;
    const float lo = std::min(from, to), hi = std::max(from, to);
    const bool reversed = from > to;
    bool upperInclusive, lowerInclusive;
    // Ordinary forward steps leave out the upper end, so a key starting there falls to the next
    // step. If include is set and the move reaches end, no such step may follow, so the upper end
    // counts as well.
    if (direction > 0 && !(include && hi == end)) {
        upperInclusive = false;
        lowerInclusive = true;
        // These early exits are needed because the search below answers 0 even when no frame
        // passes its test.
        if (!(keyframes[0]->frame < hi)) return false;
    } else if (direction > 0) {
        upperInclusive = lowerInclusive = true;
        if (keyframes[0]->frame > hi) return false;
    } else {
        upperInclusive = true;
        // Going backward, the lower end is left out, except at frame 0 when include is set.
        lowerInclusive = include && lo == 0.0f;
        if (keyframes[0]->frame > hi) return false;
    }
    const Keyframe* tail = keyframes[size_t(n) - 1];
    if (!tail->stretch) {
        const float e = tail->frame + tail->length;
        if (lo > e || (!lowerInclusive && lo == e)) return false;
    }
    // The largest index whose frame passes `below` (0 when none).
    auto largest = [&](auto below) {
        int32_t l = 0, h = n, mid = n / 2;
        while (mid != l) {
            if (below(keyframes[size_t(mid)]->frame)) l = mid;
            else h = mid;
            mid = (l + h) / 2;
        }
        return l;
    };
    int32_t start = largest([&](float f) { return f <= lo; });
    const float startEnd = keyframes[size_t(start)]->frame + keyframes[size_t(start)]->length;
    // The key found may have ended before the range begins, as when moving from 16 to 18 with a
    // key covering 10 to 15. The start then moves to the next key, and the stop < start test
    // rejects a range lying wholly in a gap.
    if (lo > startEnd || (!lowerInclusive && lo == startEnd)) ++start;
    const int32_t stop = upperInclusive ? largest([&](float f) { return f <= hi; }) : largest([&](float f) { return f < hi; });
    if (stop < start) return false;
    *first = reversed ? stop : start;
    *last = reversed ? start : stop;
    return true;
}

// Splits a move of the head from c to d into the stretches really travelled, given length L and
// direction dir. Mode 0 is a single range, mode 1 jumps from one end to the other, and mode 2
// turns round at an end. Slot 0 is the earlier stretch and slot 1 the later; a slot without keys
// holds -1, so callers must check both even when the result is true.
bool IKeyframeStore::GetKeysBetween(int32_t mode, float s, float L, float c, float d, float dir, int32_t firsts[2],
                                    int32_t lasts[2], bool include, bool wrapped) const
{
    firsts[0] = firsts[1] = lasts[0] = lasts[1] = -1;
    bool found0 = false, found1 = false;
    auto find = [&](int32_t r, float a, float b, float dir2, bool inc, float end) {
        const bool f = FindKeysInRange(a, b, &firsts[r], &lasts[r], dir2, inc, end);
        if (!f) firsts[r] = lasts[r] = -1;
        (r == 0 ? found0 : found1) = f;
    };
    switch (mode) {
    case 0: find(0, c, d, dir, include, L); break;
    case 1:
        if (dir > 0) {
            if (!wrapped && c <= d) find(0, c, d, dir, include, L);
            else {
                // With L = 60, a move from 58 to 3 becomes 58 to 60 and then 0 to 3. The first
                // part is skipped when include is set and the head already stood on L, because the
                // step arriving there counted that end.
                if (!(include && c == L)) find(0, c, L, dir, include, L);
                find(1, 0.0f, d, dir, include, L);
            }
        } else {
            if (!wrapped && c >= d) find(0, c, d, dir, include, L);
            else {
                if (!(include && c == 0.0f)) find(0, c, 0.0f, dir, include, L);
                find(1, L, d, dir, include, L);
            }
        }
        break;
    case 2: {
        // The least distance that counts as a plain move; anything shorter is handled as a turn.
        // For s = 2 it is 0.495. With s at or below 0 it is 0, which leaves the order of c and d
        // to decide.
        const float t = s > 0 ? 0.99f / s : 0.0f;
        if (dir > 0) {
            if (!wrapped && c <= d && d - c >= t) find(0, c, d, dir, false, -1.0f);
            else {
                // The stretch before the turn ran the other way, hence -dir: with dir positive, a
                // move from 5 to 3 is searched as 5 to 0 and then 0 to 3. Passing false and -1
                // switches off the special end rules for this part.
                if (!(include && c <= 0.0f)) find(0, c, 0.0f, -dir, false, -1.0f);
                find(1, 0.0f, d, dir, include, L);
            }
        } else {
            if (!wrapped && c >= d && c - d >= t) find(0, c, d, dir, false, -1.0f);
            else {
                if (!(include && L <= c)) find(0, c, L, -dir, false, -1.0f);
                find(1, L, d, dir, include, L);
            }
        }
        break;
    }
    default: return false;
    }
    return found1 ? true : found0;
}

// ---- sequences and instances ----

CSequence::CSequence()
{
    objectKind = SEQ_KIND_SEQUENCE;
    messageEventKeyframes = new IKeyframeStore(KeyType::MessageEvent);
    momentKeyframes = new IKeyframeStore(KeyType::MomentEvent);
    GC_WriteBarrier(this, messageEventKeyframes);
    GC_WriteBarrier(this, momentKeyframes);
    eventFunctions.Init(128);
    // Each event starts as a struct member holding -1.
    for (const char* name : {"event_create", "event_destroy", "event_clean_up", "event_step", "event_step_begin",
                             "event_step_end", "event_async_system", "event_broadcast_message"})
        Struct_AddReal(this, name, -1.0, 0);
}

CSequence::~CSequence() { eventFunctions.Free(); }

bool CSequence::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    Sequence_MarkObject(messageEventKeyframes);
    Sequence_MarkObject(momentKeyframes);
    // The head is the newest track, so following prevSibling reaches the older ones.
    for (CSequenceBaseTrack* t = tracksHead; t != nullptr; t = t->prevSibling) Sequence_MarkObject(t);
    return true;
}

// Adds at the head; tracksTail stays on the first track added. The track must not already be in a
// list, since its sibling links are overwritten or reused.
void CSequence::AddTrack(CSequenceBaseTrack* track)
{
    track->ownerSequence = this;
    track->prevSibling = tracksHead;
    if (tracksHead != nullptr) tracksHead->nextSibling = track;
    else tracksTail = track;
    tracksHead = track;
    GC_WriteBarrier(this, track);
}

CSequenceInstance::CSequenceInstance() { objectKind = SEQ_KIND_INSTANCE; }

bool CSequenceInstance::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    Sequence_MarkObject(SequenceManager::GetSequence(sequenceIndex));
    Sequence_MarkObject(rootNode);
    for (const auto& entry : instanceMap) Sequence_MarkObject(entry.second.key);
    return true;
}

// Ends the sounds this instance started before the base class drops its references. Handles are
// reset to -1, so a repeated call does not stop or free them twice.
void CSequenceInstance::ClearWeakRefs()
{
    const sequences::AudioServices& audio = sequences::audio_services();
    for (auto& entry : soundMap) {
        SequenceSoundEntry& e = entry.second;
        if (e.voice >= 0 && audio.stop != nullptr) audio.stop(e.voice);
        if (e.emitter >= 0 && audio.emitter_free != nullptr) audio.emitter_free(e.emitter);
        e.voice = e.emitter = -1;
    }
    CSequenceBaseClass::ClearWeakRefs();
}

size_t SequencePathHash::operator()(const SequencePath& path) const { return SequencePath_Hash(path); }

// ---- evaluation path ----

SequencePathScope::SequencePathScope(CSequenceBaseClass* object) { g_path.push_back(object); }

SequencePathScope::~SequencePathScope()
{
    // The path can be empty here, because reset_objects_state may clear it while a scope is still
    // open.
    if (!g_path.empty()) g_path.pop_back();
}

// Swapping leaves the saved entries here and starts a separate path; the destructor swaps them
// back. Scopes opened in between must close before this object does.
SequencePathSetAside::SequencePathSetAside() { saved_.swap(g_path); }

SequencePathSetAside::~SequencePathSetAside() { g_path.swap(saved_); }

int32_t SequencePath_Depth() { return int32_t(g_path.size()); }

bool SequencePath_Contains(const CSequenceBaseClass* object)
{
    return std::find(g_path.begin(), g_path.end(), object) != g_path.end();
}

std::vector<CSequenceBaseClass*> SequencePath_Copy() { return g_path; }

uint32_t SequencePath_Hash(const std::vector<CSequenceBaseClass*>& path)
{
    // Whole 64-bit pointers: two objects that differ only above bit 31 must not share a hash.
    uint64_t h = 0;
    for (size_t j = 0; j < path.size(); ++j) {
        const uint64_t u = reinterpret_cast<uintptr_t>(path[j]);
        // The rotation depends on the position, so the same objects in another order normally hash
        // differently. Index 0 rotates by 7 bits; index 57 gives 0, which needs its own case
        // because shifting a 64-bit value by 64 is undefined.
        const unsigned r = unsigned((j + 7) % 64);
        h ^= r == 0 ? u : (u << (64 - r)) | (u >> r);
    }
    // Folds the upper half into the lower, so the high bits still count in the 32-bit result.
    return uint32_t(h ^ (h >> 32));
}

// Clears just the path. The change counter keeps running, so stamps held by surviving objects stay
// comparable.
void sequences::reset_objects_state() { g_path.clear(); }
