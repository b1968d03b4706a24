/*
 * Builds the tracks of a sequence, ties them into trees and link chains, and turns their keys into
 * values at a playhead position. Each new track enters a global id table, which does not keep it
 * alive, so LeaveTables has to run before a track is freed. Links are stored as ids and resolved
 * through that table on demand. Real and colour tracks evaluate in two stages: the keys are baked
 * into rows of points, one row per channel, and a query searches the row, rebaking it when the
 * keys have changed. Sprite frame tracks are searched directly in their keys.
 */
#include "sequences/sequence_tracks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "runtime/console.h"
#include "runtime/gc.h"
#include "runtime/gc_barrier.h"
#include "sequences/sequence_tables.h"

namespace {

int32_t g_nextTrackId = 0;
IntHashMap<CSequenceBaseTrack*> g_trackTable;

bool key_type_of(int32_t type, KeyType* out)
{
    return type != KEY_CODE_MESSAGE_EVENT && type != KEY_CODE_MOMENT_EVENT && SequenceKeyType_FromCode(type, out);
}

}  // namespace

bool SequenceKeyType_FromCode(int32_t type, KeyType* out)
{
    // An unknown code leaves the output untouched, so callers have to test the result before
    // reading it.
    switch (type) {
    case TRACK_GRAPHIC: *out = KeyType::Graphic; return true;
    case TRACK_AUDIO: *out = KeyType::Audio; return true;
    case TRACK_REAL: *out = KeyType::Real; return true;
    case TRACK_COLOUR: *out = KeyType::Color; return true;
    case TRACK_BOOL: *out = KeyType::Bool; return true;
    case TRACK_STRING: *out = KeyType::String; return true;
    case TRACK_SEQUENCE: *out = KeyType::Sequence; return true;
    case TRACK_SPRITE_FRAMES: *out = KeyType::SpriteFrames; return true;
    case TRACK_INSTANCE: *out = KeyType::Instance; return true;
    case TRACK_TEXT: *out = KeyType::Text; return true;
    case KEY_CODE_MESSAGE_EVENT: *out = KeyType::MessageEvent; return true;
    case KEY_CODE_MOMENT_EVENT: *out = KeyType::MomentEvent; return true;
    default: return false;
    }
}

CSequenceBaseTrack::CSequenceBaseTrack(int32_t t) : type(t)
{
    objectKind = SEQ_KIND_TRACK;
    trackId = g_nextTrackId++;
    if (g_trackTable.capacity() == 0) g_trackTable.Init(8);
    g_trackTable.Insert(trackId, this);
    KeyType keys;
    if (key_type_of(t, &keys)) {
        store = new IKeyframeStore(keys);
        GC_WriteBarrier(this, store);
    }
}

CSequenceBaseTrack::~CSequenceBaseTrack()
{
    if (tags != nullptr) {
        tags->for_each([](const auto& e) { delete e.value; });
        delete tags;
    }
}

void CSequenceBaseTrack::LeaveTables()
{
    for (CAnimCurve* c : ownedCurves) AnimCurveManager::Forget(c);
    auto* e = g_trackTable.Find(trackId);
    // Ids restart at 0 after reset_tracks_state, so this id may by now belong to a newer track,
    // whose entry must stay.
    if (e != nullptr && e->value == this) g_trackTable.Remove(trackId);
    // Links resolved to this track would dangle: other tracks re-resolve on their next query.
    g_trackTable.for_each([this](const auto& entry) {
        if (entry.value->tags == nullptr) return;
        auto* link = entry.value->tags->Find(TAG_LINK);
        if (link != nullptr && static_cast<TagLink*>(link->value)->resolved == this)
            static_cast<TagLink*>(link->value)->resolved = nullptr;
    });
}

bool CSequenceBaseTrack::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    for (CAnimCurve* c : ownedCurves) Sequence_MarkObject(c);
    Sequence_MarkObject(store);
    for (CSequenceBaseTrack* t = subTracksHead; t != nullptr; t = t->prevSibling) Sequence_MarkObject(t);
    for (CSequenceBaseTrack* t = prevSibling; t != nullptr; t = t->prevSibling) Sequence_MarkObject(t);
    // The owners are kept while the track lives, so that a later unlink finds them.
    Sequence_MarkObject(parent);
    Sequence_MarkObject(ownerSequence);
    Sequence_MarkObject(GetEffectiveKeyframeStore());
    Sequence_MarkObject(GetLinkedTrack());
    // Also when the track is linked: its "mask" and "subject" are still read (and walked) from it.
    if (type == TRACK_CLIPMASK) {
        Sequence_MarkObject(maskTrack);
        Sequence_MarkObject(subjectTrack);
    }
    return true;
}

// The track must be out of any list beforehand, as its old nextSibling is not cleared here. Adding
// A, B, C makes C the head and A the tail, with C.prevSibling = B and B.prevSibling = A.
void CSequenceBaseTrack::AddSubTrack(CSequenceBaseTrack* track)
{
    track->parent = this;
    track->prevSibling = subTracksHead;
    if (subTracksHead != nullptr) subTracksHead->nextSibling = track;
    else subTracksTail = track;
    subTracksHead = track;
    GC_WriteBarrier(this, track);
}

void CSequenceBaseTrack::Unlink()
{
    CSequenceBaseTrack** head = nullptr;
    CSequenceBaseTrack** tail = nullptr;
    if (parent != nullptr) {
        head = &parent->subTracksHead;
        tail = &parent->subTracksTail;
    } else if (ownerSequence != nullptr) {
        head = &ownerSequence->tracksHead;
        tail = &ownerSequence->tracksTail;
    }
    if (head != nullptr) {
        // Taking B out of A, B, C joins A and C to each other. At an end of the list the head or
        // tail moves to the neighbour, and only if it really points at this track.
        if (nextSibling != nullptr) nextSibling->prevSibling = prevSibling;
        else if (*head == this) *head = prevSibling;
        if (prevSibling != nullptr) prevSibling->nextSibling = nextSibling;
        else if (*tail == this) *tail = nextSibling;
    }
    parent = nullptr;
    ownerSequence = nullptr;
    prevSibling = nullptr;
    nextSibling = nullptr;
}

// True when the given track is this one or lies above it, in which case adding it below this track
// would close a cycle. A null track gives false.
bool CSequenceBaseTrack::IsSelfOrAncestor(const CSequenceBaseTrack* track) const
{
    for (const CSequenceBaseTrack* t = this; t != nullptr; t = t->parent)
        if (t == track) return true;
    return false;
}

void CSequenceBaseTrack::SetTag(TrackTag* tag)
{
    if (tags == nullptr) {
        tags = new IntHashMap<TrackTag*>();
        tags->Init(8);
    }
    auto* old = tags->Find(tag->type);
    if (old != nullptr) delete old->value;
    tags->Insert(tag->type, tag);
}

void CSequenceBaseTrack::ClearTag(int32_t t)
{
    if (tags == nullptr) return;
    auto* old = tags->Find(t);
    if (old == nullptr) return;
    delete old->value;
    tags->Remove(t);
}

bool CSequenceBaseTrack::HasTag(int32_t t) const { return tags != nullptr && tags->Find(t) != nullptr; }

CSequenceBaseTrack* CSequenceBaseTrack::GetLinkedTrack()
{
    if (tags == nullptr) return nullptr;
    auto* e = tags->Find(TAG_LINK);
    if (e == nullptr) return nullptr;
    auto* link = static_cast<TagLink*>(e->value);
    // A failed lookup is not remembered, so a link to a track that is created later still
    // resolves.
    if (link->resolved == nullptr) link->resolved = SequenceTrackTable_Find(link->linkedId);
    return link->resolved;
}

// Never null: without a link it is the track itself. A to B to C gives C; a ring anywhere along
// the chain gives the starting track, as if it had no link.
CSequenceBaseTrack* CSequenceBaseTrack::EndOfLinks()
{
    CSequenceBaseTrack* at = this;
    std::vector<CSequenceBaseTrack*> seen{this};
    while (CSequenceBaseTrack* next = at->GetLinkedTrack()) {
        // A chain that comes back to a track already in it would be followed without end.
        if (std::find(seen.begin(), seen.end(), next) != seen.end()) return this;
        seen.push_back(next);
        at = next;
    }
    return at;
}

IKeyframeStore* CSequenceBaseTrack::GetEffectiveKeyframeStore()
{
    // A track without a store of its own takes the linked one whatever its class; the result is
    // null when the last linked track has no store.
    IKeyframeStore* linked = EndOfLinks()->store;
    // Every reader of a track's keys takes them as the track's own key class: a link to keys of
    // another class (a damaged or odd data file) counts as no link.
    if (store != nullptr && linked != nullptr && linked->keyType != store->keyType) return store;
    return linked;
}

int32_t CSequenceBaseTrack::GetKeyframeCount()
{
    IKeyframeStore* s = GetEffectiveKeyframeStore();
    return s != nullptr ? s->GetKeyCount() : 0;
}

CSequenceBaseTrack* SequenceTrackTable_Find(int32_t id)
{
    auto* e = g_trackTable.Find(id);
    return e != nullptr ? e->value : nullptr;
}

CSequenceBaseTrack* SequenceTrack_Create(int32_t type)
{
    // EvaluateFollowingLinks casts by type alone, so real and colour tracks have to be made as
    // CSequenceParameterTrack.
    switch (type) {
    case TRACK_REAL:
    case TRACK_COLOUR: return new CSequenceParameterTrack(type);
    case TRACK_GRAPHIC:
    case TRACK_AUDIO:
    case TRACK_BOOL:
    case TRACK_STRING:
    case TRACK_SEQUENCE:
    case TRACK_CLIPMASK:
    case TRACK_CLIPMASK_MASK:
    case TRACK_CLIPMASK_SUBJECT:
    case TRACK_GROUP:
    case TRACK_SPRITE_FRAMES:
    case TRACK_INSTANCE:
    case TRACK_TEXT: return new CSequenceBaseTrack(type);
    default: return nullptr;
    }
}

// ---- parameter tracks ----

void CSequenceParameterTrack::BakeChannel(int32_t c, float L)
{
    // Rewrites one row from the track's own keys; links are followed earlier, in
    // EvaluateFollowingLinks. The keys have to be in frame order, because the search in
    // EvaluateBaked needs points ordered by x.
    if (c < 0) return;
    if (size_t(c) >= rows.size()) rows.resize(size_t(c) + 1);
    Row& row = rows[size_t(c)];
    row.points.clear();
    row.count = 0;
    const bool colour = type == TRACK_COLOUR;
    const int32_t n = store != nullptr ? store->GetKeyCount() : 0;
    for (int32_t k = 0; k < n; ++k) {
        const Keyframe* kf = store->Get(k);
        auto* key = static_cast<CCurveKey*>(kf->ChannelKey(c));
        if (key == nullptr) {
            // A channel without its own key borrows the first key only when that one carries a
            // curve; a plain value of another channel is not taken over.
            auto* first = static_cast<CCurveKey*>(kf->FirstChannelKey());
            if (first != nullptr && (first->curveId != -1 || first->curve != nullptr)) key = first;
        }
        if (key == nullptr) continue;
        const float f = kf->frame, len = kf->length;
        const bool last = k + 1 == n;
        const float f2 = last ? 0.0f : store->Get(k + 1)->frame;
        const bool hasCurve = key->embedded != 0 ? key->curve != nullptr : key->curveId != -1;
        if (!hasCurve) {
            const float v = colour ? Color_GetChannel(static_cast<CColorTrackKey*>(key)->colour, c)
                                   : static_cast<CRealTrackKey*>(key)->value;
            row.points.push_back({f, v});
            // A hold is two points of equal value. A real key at 10 with length 5 gives points at
            // 10 and 15, a colour key at 10 and 14.
            if (!kf->stretch) {
                if (len > 1) row.points.push_back({colour ? f + len - 1 : f + len, v});
            } else if (last) {
                if ((L + 1) - f > 1) row.points.push_back({L + 1, v});
            } else if (f2 > f + 1) {
                // For a real key this point shares its x with the next key's first point; the
                // search takes the later of the two, so the value steps exactly at f2.
                row.points.push_back({colour ? f2 - 1 : f2, v});
            }
            continue;
        }
        float span = std::trunc(len);
        // A stretched curve fills the gap to the next key in whole frames: from 4 to 10.5 it spans
        // 6. If the next key is not later, the key's own length stays.
        if (kf->stretch) {
            if (last) {
                if (L + 1 <= 0) continue;
                span = std::trunc((L + 1) - f);
            } else if (f2 > f) {
                span = std::trunc(f2 - f);
            }
        }
        CAnimCurve* curve = key->GetCurve();
        if (curve == nullptr) {
            DebugConsole.Output("Could not find anim curve.\n");
            continue;
        }
        if (curve->channels.empty()) continue;
        // Channels beyond the curve's last one share it, so a curve with one channel drives all
        // four of a colour.
        const int32_t ch = size_t(c) < curve->channels.size() ? c : int32_t(curve->channels.size()) - 1;
        // Colour curves work in 0..255 and colour rows in 0..1, which EvaluateChannel scales back
        // up.
        curve->AppendScaledChannelPoints(row.points, ch, f, span, colour ? 1.0f / 255.0f : 1.0f);
    }
    row.count = int32_t(row.points.size());
}

bool CSequenceParameterTrack::EvaluateBaked(int32_t c, float head, float L, float* out)
{
    if (c < 0) return false;
    bool bake = size_t(c) >= rows.size() || rows[size_t(c)].count <= 0;
    if (!bake && recomputeStamp < SequenceChangeCounter()) {
        bake = store != nullptr && store->HasChangedSince(changeStamp);
        recomputeStamp = SequenceChangeCounter();
    }
    if (bake) {
        const size_t upto = std::max(rows.size(), size_t(c) + 1);
        // changeStamp covers all rows, so they are rebaked together; renewing just one would leave
        // the others stale but marked current. Rows at -1 are skipped unless asked for. A first
        // query for channel 2 bakes 0, 1 and 2.
        for (size_t i = 0; i < upto; ++i)
            if (i >= rows.size() || rows[i].count != -1 || i == size_t(c)) BakeChannel(int32_t(i), L);
        if (store != nullptr) changeStamp = std::max(changeStamp, store->changeStamp);
    }
    const std::vector<BakedPoint>& p = rows[size_t(c)].points;
    const int32_t n = int32_t(p.size());
    if (n == 0) return false;
    if (head < p[0].x) {
        *out = p[0].y;
        return true;
    }
    if (head > p[size_t(n) - 1].x) {
        *out = p[size_t(n) - 1].y;
        return true;
    }
    // Finds the last point with x <= head: lo stays on such a point, hi beyond it. For x 0, 5, 5,
    // 10 and head 5, mid goes 2, 3, 2 and so picks the second 5.
    int32_t lo = 0, hi = n, mid = n / 2;
    while (mid != lo) {
        if (p[size_t(mid)].x <= head) lo = mid;
        else hi = mid;
        mid = (lo + hi) / 2;
    }
    if (interpolation != 0 && mid + 1 < n) {
        const float d = p[size_t(mid) + 1].x - p[size_t(mid)].x;
        const float t = d > 0 ? (head - p[size_t(mid)].x) / d : 0.0f;
        *out = (1 - t) * p[size_t(mid)].y + t * p[size_t(mid) + 1].y;
    } else {
        *out = p[size_t(mid)].y;
    }
    return true;
}

bool CSequenceParameterTrack::EvaluateChannel(int32_t channel, float head, float length, float* value, uint32_t* packed)
{
    // Real tracks answer through value; colour tracks answer through packed and ignore the
    // channel. On false neither is written.
    if (HasTag(TAG_DISABLE) || store == nullptr || store->GetKeyCount() == 0) return false;
    if (type != TRACK_COLOUR) return value != nullptr && EvaluateBaked(channel, head, length, value);
    uint32_t bytes[4];
    for (int32_t i = 0; i < 4; ++i) {
        float v = 1.0f;
        if (!EvaluateBaked(i, head, length, &v)) return false;
        // Out-of-range values (curves overshoot) clamp before the conversion to a byte.
        bytes[i] = uint32_t(std::clamp(v * 255.0f, 0.0f, 255.0f));
    }
    // Channel 0 goes to the top byte and channels 1 to 3 upwards from the lowest: 255, 16, 32, 48
    // pack to 0xFF302010.
    if (packed != nullptr) *packed = bytes[0] << 24 | bytes[3] << 16 | bytes[2] << 8 | bytes[1];
    return true;
}

bool CSequenceParameterTrack::EvaluateFollowingLinks(int32_t channel, float head, float length, float* value,
                                                     uint32_t* packed)
{
    // The last track's own disable tag, interpolation and rows decide, not those of this track.
    CSequenceBaseTrack* end = EndOfLinks();
    if (end->type != TRACK_REAL && end->type != TRACK_COLOUR) return false;
    return static_cast<CSequenceParameterTrack*>(end)->EvaluateChannel(channel, head, length, value, packed);
}

const std::vector<BakedPoint>* CSequenceParameterTrack::BakedRow(int32_t channel) const
{
    return channel >= 0 && size_t(channel) < rows.size() ? &rows[size_t(channel)].points : nullptr;
}

// ---- sprite frames ----

float SpriteFramesTrack_EvaluateImageIndex(CSequenceBaseTrack* track, float x)
{
    const IKeyframeStore* s = track != nullptr ? track->store : nullptr;
    const int32_t n = s != nullptr ? s->GetKeyCount() : 0;
    if (n == 0) return -1.0f;
    auto span = [&](int32_t k) {
        const Keyframe* kf = s->Get(k);
        if (!kf->stretch) return kf->length;
        return k + 1 < n ? s->Get(k + 1)->frame - kf->frame : FLT_MAX;
    };
    // The end is exclusive, so where one key ends and the next begins only the next one covers x.
    auto covers = [&](int32_t k) { return s->Get(k)->frame <= x && x < s->Get(k)->frame + span(k); };
    int32_t lo = 0, hi = n, mid = n / 2, found = -1;
    while (mid != lo) {
        if (covers(mid)) {
            found = mid;
            break;
        }
        if (s->Get(mid)->frame <= x) lo = mid;
        else hi = mid;
        mid = (lo + hi) / 2;
    }
    // The loop leaves its final mid untested, and with a single key it does not run at all.
    if (found < 0 && covers(mid)) found = mid;
    if (found < 0) return -1.0f;
    auto value = [&](int32_t k, float* v) {
        auto* key = static_cast<const CSpriteFramesTrackKey*>(Keyframe_GetFirstChannelKey(s->Get(k)));
        if (key == nullptr) return false;
        *v = float(key->imageIndex);
        return true;
    };
    const Keyframe* r = s->Get(found);
    float vr = 0, vq = 0;
    const bool hasR = value(found, &vr);
    const bool hasQ = found + 1 < n && value(found + 1, &vq);
    if (hasR && hasQ) return vr + (x - r->frame) / (s->Get(found + 1)->frame - r->frame) * (vq - vr);
    // Without a next image the index moves on by one over the key's length: image 3 at frame 30
    // with length 10 gives 3.5 at x 35.
    if (hasR) return vr + (x - r->frame) / (r->length != 0 ? r->length : 1.0f);
    if (hasQ) return vq;
    return -1.0f;
}

void sequences::reset_tracks_state()
{
    // Tracks still alive are no longer found by id, and new ones count from 0 again.
    g_trackTable.Free();
    g_nextTrackId = 0;
}
