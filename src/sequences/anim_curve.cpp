// Animation curves: channels baked into dense (x, y) pairs by their curve type (linear, centripetal
// Catmull-Rom, cubic Bezier) and evaluated by linear interpolation between the pairs; the curve
// table; the "ACRV" chunk reader.
#include "sequences/anim_curve.h"

#include <algorithm>
#include <cmath>

#include "runtime/chunk_reader.h"
#include "runtime/console.h"
#include "runtime/game_file_view.h"
#include "runtime/gc.h"
#include "runtime/gc_barrier.h"
#include "sequences/sequence_tables.h"

namespace {

// A point in the curve's plane, x against value, so that the spline formulas below can work on
// both coordinates at once.
struct Vec {
    float x, y;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator*(float s, Vec a) { return {s * a.x, s * a.y}; }
Vec operator/(Vec a, float s) { return {a.x / s, a.y / s}; }

// The knot distance of centripetal Catmull-Rom: the square root of the distance, taken as the
// fourth root of its square. From (0, 0) to (3, 4) the square is 25 and the step about 2.236.
// Coincident points give 0.1 instead of 0, since BakeCatmullRom divides by these steps.
float knot_step(Vec a, Vec b)
{
    float sq = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    if (sq == 0.0f) sq = 0.0001f;
    return std::sqrt(std::sqrt(sq));
}

}  // namespace

// ---- points, channels, curves ----

CCurvePoint::CCurvePoint() { objectKind = SEQ_KIND_POINT; }

CAnimCurveChannel::CAnimCurveChannel() { objectKind = SEQ_KIND_CHANNEL; }

// When the base returns false, the points are not visited.
bool CAnimCurveChannel::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    for (CCurvePoint* p : points) Sequence_MarkObject(p);
    return true;
}

// Only ever raises the stamp, so after a bake the channel is at least as new as its newest point
// and those edits no longer count as changes.
void CAnimCurveChannel::StampFromPoints()
{
    for (const CCurvePoint* p : points)
        if (p != nullptr) changeStamp = std::max(changeStamp, p->changeStamp);
}

void CAnimCurveChannel::Recompute()
{
    for (CCurvePoint* p : points) {
        // One changed point is enough: Bake rebuilds the pairs from all points, so the scan can
        // stop.
        if (p != nullptr && p->HasChangedSince(changeStamp)) {
            Bake(false, true, true);
            return;
        }
    }
}

// Missing pairs always ask for a bake. Otherwise the points are scanned only when the global
// change counter has moved since the last check. The check is remembered before its answer is
// known, so a second call at the same counter returns false: a caller that gets true must bake
// right away.
bool CAnimCurveChannel::NeedsBake()
{
    if (baked.empty()) return true;
    if (recomputeStamp >= SequenceChangeCounter()) return false;
    recomputeStamp = SequenceChangeCounter();
    for (CCurvePoint* p : points)
        if (p != nullptr && p->HasChangedSince(changeStamp)) return true;
    return false;
}

// Replaces all pairs. Types other than 1 and 2 are linear: the points themselves become the pairs,
// null ones are skipped, and iterations plays no part. The spline bakers append to the list
// cleared here, so when they give up it stays empty.
void CAnimCurveChannel::Bake(bool closed, bool clamp, bool normalise)
{
    baked.clear();
    ++bakeCount;
    if (curveType == 1) BakeCatmullRom(closed, clamp, normalise);
    else if (curveType == 2) BakeBezier();
    else
        for (const CCurvePoint* p : points)
            if (p != nullptr) baked.push_back({p->x, p->value});
    StampFromPoints();
}

void CAnimCurveChannel::BakeCatmullRom(bool, bool clamp, bool normalise)
{
    const size_t k = points.size();
    // A null point counts as a failure too. The pairs stay empty, so Evaluate gives 0 and
    // NeedsBake asks again the next time.
    if (k < 2 || std::find(points.begin(), points.end(), nullptr) != points.end()) {
        DebugConsole.Output("Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required\n");
        return;
    }
    float min = 0.0f, range = 1.0f;
    // Scales values down so that a large value span does not outweigh x in the knot distances.
    // Values 10, 30, 20 have min 10 and range 20 and become 0, 1, 0.5; the scaling is undone when
    // a pair is stored. Spans up to 1 keep range 1, which also rules out division by zero for a
    // flat curve.
    if (normalise) {
        min = points[0]->value;
        float max = min;
        for (const CCurvePoint* p : points) {
            min = std::min(min, p->value);
            max = std::max(max, p->value);
        }
        range = max - min;
        if (!(range > 1.0f)) range = 1.0f;
    }
    // The first and last points are doubled so that the end segments have four control points as
    // well. Three points give P0, P0, P1, P2, P2, and segment s runs from q[s + 1] to q[s + 2].
    std::vector<Vec> q;
    q.reserve(k + 2);
    q.push_back({points[0]->x, (points[0]->value - min) / range});
    for (const CCurvePoint* p : points) q.push_back({p->x, (p->value - min) / range});
    q.push_back(q.back());
    const int32_t iterations = std::max(0, this->iterations);
    for (size_t s = 0; s + 1 < k; ++s) {
        const Vec A = q[s], B = q[s + 1], C = q[s + 2], D = q[s + 3];
        const float t1 = knot_step(A, B);
        const float t2 = t1 + knot_step(B, C);
        const float t3 = t2 + knot_step(C, D);
        float previousX = B.x;
        for (int32_t i = 0; i < iterations; ++i) {
            // The first knot is 0, which is why A1 and B1 divide by t1 and t2 alone. At i = 0 the
            // result is B itself; t stops short of t2 because C is the next segment's first
            // sample. Three points with 4 iterations give 2 * 4 samples plus the final point, 9
            // pairs.
            const float t = t1 + float(i) * (t2 - t1) / float(iterations);
            const Vec A1 = ((t1 - t) * A + t * B) / t1;
            const Vec A2 = ((t2 - t) * B + (t - t1) * C) / (t2 - t1);
            const Vec A3 = ((t3 - t) * C + (t - t2) * D) / (t3 - t2);
            const Vec B1 = ((t2 - t) * A1 + t * A2) / t2;
            const Vec B2 = ((t3 - t) * A2 + (t - t1) * A3) / (t3 - t1);
            Vec p = ((t2 - t) * B1 + (t - t1) * B2) / (t2 - t1);
            // Keeps x from running backwards or past the segment's end, since the binary search in
            // Evaluate needs ascending x. The negated comparison also turns a NaN into C.x.
            if (clamp) {
                p.x = std::max(p.x, previousX);
                if (!(p.x < C.x)) p.x = C.x;
                previousX = p.x;
            }
            baked.push_back({p.x, p.y * range + min});
        }
    }
    // The loops leave out the end of the last segment; it is added from the unscaled point, so it
    // is exact.
    baked.push_back({points[k - 1]->x, points[k - 1]->value});
}

// Each segment is a cubic whose inner control points are the left point plus its out offset and
// the right point plus its in offset. It takes 2 * iterations samples, twice as many as
// Catmull-Rom, and x is not clamped. At t = 0.5 the four weights are 0.125, 0.375, 0.375 and
// 0.125.
void CAnimCurveChannel::BakeBezier()
{
    const size_t k = points.size();
    if (k < 2 || std::find(points.begin(), points.end(), nullptr) != points.end()) {
        DebugConsole.Output("Cannot evaluate bezier animation curve, a minimum of 2 points is required\n");
        return;
    }
    const int32_t n = std::max(0, iterations);
    for (size_t s = 0; s + 1 < k; ++s) {
        const CCurvePoint& p0 = *points[s];
        const CCurvePoint& p1 = *points[s + 1];
        const Vec c0{p0.x, p0.value}, c1{p0.x + p0.outX, p0.value + p0.outY};
        const Vec c2{p1.x + p1.inX, p1.value + p1.inY}, c3{p1.x, p1.value};
        for (int32_t j = 0; j < 2 * n; ++j) {
            const float t = float(j) / float(2 * n);
            const float u = 1.0f - t;
            const Vec p = (u * u * u) * c0 + (3 * u * u * t) * c1 + (3 * u * t * t) * c2 + (t * t * t) * c3;
            baked.push_back({p.x, p.y});
        }
    }
    baked.push_back({points[k - 1]->x, points[k - 1]->value});
}

float CAnimCurveChannel::Evaluate(float x)
{
    if (NeedsBake()) {
        Bake(false, true, true);
        // The baked data changed: later point edits carry newer stamps than the channel's.
        MarkChanged();
    }
    // Fewer than two pairs: nothing to interpolate (0 without pairs, the one pair's y with one).
    if (baked.empty()) return 0.0f;
    if (baked.size() == 1) return baked[0].y;
    x = std::clamp(x, 0.0f, 1.0f);
    // Finds the last pair whose x is not above the wanted one. With x at 0, 0.25, 0.5, 0.75, 1 and
    // 0.6 wanted, mid goes 2, 3, 2 and the segment is 2 to 3. The loop ends with hi = lo + 1, so
    // mid + 1 is a valid index even at x = 1.
    int32_t lo = 0, hi = int32_t(baked.size()) - 1, mid = hi / 2;
    while (mid != lo) {
        if (baked[size_t(mid)].x <= x) lo = mid;
        else hi = mid;
        mid = (lo + hi) / 2;
    }
    const BakedPoint a = baked[size_t(mid)], b = baked[size_t(mid) + 1];
    // Two pairs at the same x form a step; returning here avoids dividing by zero.
    if (a.x == b.x) return a.y;
    return a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
}

CAnimCurve::CAnimCurve() { objectKind = SEQ_KIND_CURVE; }

bool CAnimCurve::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    for (CAnimCurveChannel* c : channels) Sequence_MarkObject(c);
    return true;
}

void CAnimCurve::Recompute()
{
    // The loop raises changeStamp, so each channel is compared with the stamp held on entry;
    // otherwise an early, newer channel could hide a later one.
    const int32_t entry = changeStamp;
    for (CAnimCurveChannel* c : channels)
        if (c != nullptr && c->HasChangedSince(entry)) changeStamp = std::max(changeStamp, c->changeStamp);
}

void CAnimCurve::LeaveTables() { AnimCurveManager::Forget(this); }

// Appends the channel's pairs with x mapped to b * x + a and y to c * y: with a = 2, b = 0.5, c =
// 10 the pair (1, 0.3) becomes (2.5, 3). Existing entries of the row stay, and a bad index or null
// channel adds nothing.
void CAnimCurve::AppendScaledChannelPoints(std::vector<BakedPoint>& row, int32_t channel, float a, float b, float c)
{
    if (channel < 0 || size_t(channel) >= channels.size() || channels[size_t(channel)] == nullptr) return;
    CAnimCurveChannel* ch = channels[size_t(channel)];
    if (ch->NeedsBake()) {
        ch->Bake(false, true, true);
        ch->MarkChanged();
    }
    for (const BakedPoint& p : ch->baked) row.push_back({b * p.x + a, c * p.y});
}

float Color_GetChannel(uint32_t colour, int32_t channel)
{
    // Channel 0 is the top byte; 1 to 3 run upwards from the lowest. For 0xFF804020 channel 0
    // gives 1.0 and channel 1 gives 32 / 255, about 0.125.
    switch (channel) {
    case 0: return float((colour >> 24) & 0xFF) / 255.0f;
    case 1: return float(colour & 0xFF) / 255.0f;
    case 2: return float((colour >> 8) & 0xFF) / 255.0f;
    case 3: return float((colour >> 16) & 0xFF) / 255.0f;
    default: return 0.0f;
    }
}

// ---- reading ----

bool AnimCurve_ReadChannels(runtime::ChunkReader& file, uint64_t& at, CAnimCurve* curve, uint32_t count)
{
    // Each channel is at least 16 bytes: a count past the rest of the file is a bad record.
    if (!file.has(at, uint64_t(count) * 16)) return false;
    curve->channels.reserve(count);
    for (uint32_t c = 0; c < count; ++c) {
        const uint32_t nameAt = file.u32(at);
        const int32_t type = file.i32(at + 4);
        const int32_t iterations = file.i32(at + 8);
        const uint32_t points = file.u32(at + 12);
        at += 16;
        // The product is formed in 64 bits, so a huge point count cannot wrap round and pass the
        // check. It must hold before the reserve and the point loop below.
        if (!file.ok() || !file.has(at, uint64_t(points) * 24)) return false;
        // Offset 0 means no name. A bad offset is rejected before the channel is allocated.
        if (nameAt != 0 && file.text(nameAt) == nullptr) return false;
        auto* channel = new CAnimCurveChannel();
        if (nameAt != 0) channel->name = file.text(nameAt);
        channel->curveType = type;
        channel->iterations = iterations;
        channel->points.reserve(points);
        for (uint32_t p = 0; p < points; ++p) {
            auto* point = new CCurvePoint();
            point->x = file.f32(at);
            point->value = file.f32(at + 4);
            point->inX = file.f32(at + 8);
            point->inY = file.f32(at + 12);
            point->outX = file.f32(at + 16);
            point->outY = file.f32(at + 20);
            at += 24;
            point->MarkChanged();
            channel->points.push_back(point);
            GC_WriteBarrier(channel, point);
        }
        channel->MarkChanged();
        curve->channels.push_back(channel);
        GC_WriteBarrier(curve, channel);
    }
    return file.ok();
}

CAnimCurve* AnimCurve_LoadEmbedded(runtime::ChunkReader& file, uint64_t& at, bool registered)
{
    CAnimCurve* curve = registered ? AnimCurveManager::NewCurve() : new CAnimCurve();
    // The count is the record's second word; the first is skipped. On success the caller's
    // position ends just past the last channel.
    const uint32_t count = file.u32(at + 4);
    at += 8;
    if (!file.ok() || !AnimCurve_ReadChannels(file, at, curve, count)) return nullptr;
    curve->MarkChanged();
    return curve;
}

bool AnimCurve_ReadACRV(uint8_t* body, uint32_t size, uint8_t*)
{
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    const uint32_t count = chunk.list(4);
    if (!chunk.ok()) {
        runtime::report_bad_chunk("ACRV", "curve count larger than the chunk");
        return false;
    }
    // Items of the list are offsets from the start of the file, so the records are read through a
    // view of the whole file.
    runtime::ChunkReader file = chunk.whole_file();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = chunk.item(4, i);
        if (at == 0 || !file.has(at, 12)) {
            runtime::report_bad_chunk("ACRV", "a curve record leaves the file");
            return false;
        }
        CAnimCurve* curve = AnimCurveManager::NewCurve();
        const uint32_t nameAt = file.u32(at);
        if (nameAt != 0) {
            const char* name = file.text(nameAt);
            if (name == nullptr) {
                runtime::report_bad_chunk("ACRV", "a curve name lies outside the file");
                return false;
            }
            curve->name = name;
        }
        // The fixed part of a record is 12 bytes, with the name offset first and the channel count
        // at 8; the channels follow directly.
        uint64_t cursor = at + 12;
        curve->MarkChanged();
        if (!AnimCurve_ReadChannels(file, cursor, curve, file.u32(at + 8))) {
            runtime::report_bad_chunk("ACRV", "a curve channel leaves the file");
            return false;
        }
        curve->fromData = true;
    }
    // Reached only when every record was read; a bad record returns earlier and leaves the count
    // unset.
    AnimCurveManager::SetDataFileCurveCount(int32_t(count));
    return true;
}
