// The particle system: bookkeeping of particles and groups, and the solver.
#include "physics/physics_particle_system.h"

#include <algorithm>
#include <cmath>

namespace {

// Moves soft particles through a Box2D world and keeps them in parallel arrays, with groups as
// index ranges over those arrays. Creating, joining and marking work on the index-ordered arrays;
// Step then removes marked particles, adds gravity, copies the state into cell order, collects
// contacts, solves velocities, moves the copies, pushes them out of fixtures and writes them back.
// Contacts name sorted slots rather than particle indices, so they hold only for the sort that
// made them, and order_ leads from a slot back to its index. Any code that adds, removes or
// reorders particles must treat all the arrays and the group ranges alike.
constexpr float kPressureStrength = 0.05f;
constexpr float kMaxPressure = 0.25f;     // of the critical pressure
constexpr float kMinWeight = 1.0f;        // summed weight below which there is no pressure
constexpr float kViscousStrength = 0.25f;
constexpr float kEjection = 0.05f;         // of the critical speed, between a solid group and others
constexpr int32_t kCellLimit = 1 << 26;    // cell coordinates are kept inside +-2^26

// Grid coordinate of a position, rounded down so that cells have equal width on both sides of
// zero: with cells of 2, v = -0.5 gives floor(-0.25) = -1, where a plain cast would give 0. The
// clamp comes before the cast because converting a float outside the int32 range is undefined, and
// it also keeps the later key arithmetic within 64 bits.
int32_t cell_of(float v, float inverseCell)
{
    const float c = std::floor(v * inverseCell);
    if (!(c > -float(kCellLimit))) return -kCellLimit;  // NaN too
    if (c > float(kCellLimit)) return kCellLimit;
    return int32_t(c);
}

// Projects p onto the line through a and b and clamps the parameter to the segment, so points
// beyond an end get that end. A segment of zero length yields a instead of dividing by zero.
b2Vec2 closest_on_segment(b2Vec2 p, b2Vec2 a, b2Vec2 b)
{
    const b2Vec2 e = b - a;
    const float len2 = b2Dot(e, e);
    float t = len2 > 0.0f ? b2Dot(p - a, e) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return a + t * e;
}

// Distance from p to a segment with skin `radius`, and the normal from it towards p.
void segment_distance(b2Vec2 p, b2Vec2 a, b2Vec2 b, float radius, float* d, b2Vec2* n)
{
    const b2Vec2 q = closest_on_segment(p, a, b);
    b2Vec2 diff = p - q;
    const float len = diff.Length();
    // The normal points to whichever side p is on, so a segment pushes from both sides. With p on
    // the segment the difference has no usable direction, and a perpendicular of the segment
    // stands in.
    if (len > b2_epsilon) {
        *n = (1.0f / len) * diff;
    } else {
        const b2Vec2 e = b - a;
        *n = b2Vec2(e.y, -e.x);
        n->Normalize();
    }
    *d = len - radius;
}

// Distance from the world point p to child `child` of the fixture's shape (negative inside) and
// the unit normal from the shape towards p. False for shapes without an inside (none here).
bool shape_distance(const b2Fixture* f, int32_t child, b2Vec2 p, float* d, b2Vec2* n)
{
    const b2Transform& xf = f->GetBody()->GetTransform();
    const b2Shape* shape = f->GetShape();
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        const auto* c = static_cast<const b2CircleShape*>(shape);
        const b2Vec2 diff = p - b2Mul(xf, c->m_p);
        const float len = diff.Length();
        *n = len > b2_epsilon ? (1.0f / len) * diff : b2Vec2(0.0f, -1.0f);
        *d = len - c->m_radius;
        return true;
    }
    case b2Shape::e_edge: {
        const auto* e = static_cast<const b2EdgeShape*>(shape);
        segment_distance(p, b2Mul(xf, e->m_vertex1), b2Mul(xf, e->m_vertex2), e->m_radius, d, n);
        return true;
    }
    case b2Shape::e_chain: {
        b2EdgeShape e;
        static_cast<const b2ChainShape*>(shape)->GetChildEdge(&e, child);
        segment_distance(p, b2Mul(xf, e.m_vertex1), b2Mul(xf, e.m_vertex2), e.m_radius, d, n);
        return true;
    }
    case b2Shape::e_polygon: {
        const auto* poly = static_cast<const b2PolygonShape*>(shape);
        const b2Vec2 local = b2MulT(xf, p);
        // Finds the face with the largest signed distance. Inside, all the distances are negative
        // or zero and the largest belongs to the nearest face: -0.2 beats -0.7, so the way out is
        // 0.2 long.
        float best = -b2_maxFloat;
        int32_t edge = 0;
        for (int32_t i = 0; i < poly->m_count; ++i) {
            const float s = b2Dot(poly->m_normals[i], local - poly->m_vertices[i]);
            if (s > best) {
                best = s;
                edge = i;
            }
        }
        if (best <= 0.0f) {  // inside: out along the nearest face
            *d = best - poly->m_radius;
            *n = b2Mul(xf.q, poly->m_normals[edge]);
            return true;
        }
        // Outside, the face distance would be too small near a corner, because it measures to the
        // infinite line of the face. The nearest point over all the edges gives the true distance
        // and a normal that turns smoothly around corners. This is done in the body's frame; only
        // the normal is rotated back.
        float nearest = b2_maxFloat;
        b2Vec2 q(0.0f, 0.0f);
        for (int32_t i = 0; i < poly->m_count; ++i) {
            const b2Vec2 c = closest_on_segment(local, poly->m_vertices[i], poly->m_vertices[(i + 1) % poly->m_count]);
            const float dist2 = b2DistanceSquared(local, c);
            if (dist2 < nearest) {
                nearest = dist2;
                q = c;
            }
        }
        const float len = std::sqrt(nearest);
        *n = b2Mul(xf.q, len > b2_epsilon ? (1.0f / len) * (local - q) : poly->m_normals[edge]);
        *d = len - poly->m_radius;
        return true;
    }
    default: return false;
    }
}

// Gathers the fixtures a world query reports. Sensors detect overlap without colliding, so they
// are left out; returning true keeps the query going.
struct FixtureCollector : b2QueryCallback {
    std::vector<b2Fixture*>* fixtures;
    bool ReportFixture(b2Fixture* fixture) override
    {
        if (!fixture->IsSensor()) fixtures->push_back(fixture);
        return true;
    }
};

}  // namespace

// ---- groups ----

b2Transform PhysicsParticleGroup::transform() const
{
    // A group without the rigid flag keeps the frame it was made with, however far its particles
    // have flowed. An empty rigid group has nothing to fit and does the same.
    if ((groupFlags_ & kParticleGroupRigid) == 0 || last_ <= first_) return made_;
    const b2Vec2* p = system_->positions_.data();
    const b2Vec2* l = system_->local_.data();
    b2Vec2 c(0.0f, 0.0f), lc(0.0f, 0.0f);
    for (int32_t i = first_; i < last_; ++i) {
        c += p[i];
        lc += l[i];
    }
    const float inv = 1.0f / float(last_ - first_);
    c *= inv;
    lc *= inv;
    // The sums of cross and dot products between creation offsets and present offsets give the
    // least-squares rotation as atan2(cross, dot). An offset (1, 0) now found at (0, 1) adds 1 to
    // cross and 0 to dot, which is a quarter turn. A lone particle has no offset, so the creation
    // angle is used.
    float cross = 0.0f, dot = 0.0f;
    for (int32_t i = first_; i < last_; ++i) {
        cross += b2Cross(l[i] - lc, p[i] - c);
        dot += b2Dot(l[i] - lc, p[i] - c);
    }
    const b2Rot q(last_ - first_ > 1 ? std::atan2(cross, dot) : made_.q.GetAngle());
    // The translation is chosen so that the centre of the creation positions lands on the present
    // centre.
    return b2Transform(c - b2Mul(q, lc), q);
}

float PhysicsParticleGroup::GetMass() const { return system_->ParticleMass() * float(GetParticleCount()); }

b2Vec2 PhysicsParticleGroup::GetCenter() const
{
    b2Vec2 c(0.0f, 0.0f);
    if (last_ <= first_) return c;
    for (int32_t i = first_; i < last_; ++i) c += system_->positions_[size_t(i)];
    return (1.0f / float(last_ - first_)) * c;
}

b2Vec2 PhysicsParticleGroup::GetLinearVelocity() const
{
    b2Vec2 v(0.0f, 0.0f);
    if (last_ <= first_) return v;
    for (int32_t i = first_; i < last_; ++i) v += system_->velocities_[size_t(i)];
    return (1.0f / float(last_ - first_)) * v;
}

// Treats particles as point masses about the group's centre, so a single particle has no inertia.
float PhysicsParticleGroup::GetInertia() const
{
    const b2Vec2 c = GetCenter();
    float sum = 0.0f;
    for (int32_t i = first_; i < last_; ++i) sum += b2DistanceSquared(system_->positions_[size_t(i)], c);
    return system_->ParticleMass() * sum;
}

// Angular momentum over inertia, both about the centre and relative to the mean velocity. The
// particle mass is the same in both and cancels. Without any spread around the centre the result
// is 0.
float PhysicsParticleGroup::GetAngularVelocity() const
{
    const b2Vec2 c = GetCenter(), v = GetLinearVelocity();
    float angular = 0.0f, r2 = 0.0f;
    for (int32_t i = first_; i < last_; ++i) {
        const b2Vec2 r = system_->positions_[size_t(i)] - c;
        angular += b2Cross(r, system_->velocities_[size_t(i)] - v);
        r2 += b2Dot(r, r);
    }
    return r2 > 0.0f ? angular / r2 : 0.0f;
}

// ---- particles ----

PhysicsParticleSystem::PhysicsParticleSystem() = default;
PhysicsParticleSystem::~PhysicsParticleSystem() = default;

// Empties the particle arrays and the groups, which also ends the life of every group pointer
// handed out. Settings such as radius, density, maximum count and listener stay.
void PhysicsParticleSystem::Clear()
{
    flags_.clear();
    positions_.clear();
    velocities_.clear();
    colours_.clear();
    userData_.clear();
    groupOf_.clear();
    local_.clear();
    groups_.clear();
    hasZombies_ = false;
}

// The mass of one lattice square, so that a filled shape weighs about its area times the density.
// With radius 1 and density 1 the stride is 1.5 and the mass 2.25.
float PhysicsParticleSystem::ParticleMass() const
{
    const float stride = ParticleStride();
    return density_ * stride * stride;
}

bool PhysicsParticleSystem::SetMaxParticleCount(int32_t count)
{
    // Zero means no maximum, so it is accepted whatever the present count is. Marked particles
    // still count until a step removes them.
    if (count != 0 && count < GetParticleCount()) return false;
    maxCount_ = count < 0 ? 0 : count;
    return true;
}

bool PhysicsParticleSystem::SetRadius(float radius)
{
    // Written as a negated comparison so that NaN is refused as well.
    if (!(radius > 0.0f) || !std::isfinite(radius)) return false;
    radius_ = radius;
    return true;
}

// Every particle array grows here by one entry; an array left out would shift against the others.
// The particle starts without a group, and CreateParticleGroup sets the owner right after the
// call.
void PhysicsParticleSystem::append(const PhysicsParticleDef& def, const b2Vec2& local)
{
    flags_.push_back(def.flags);
    positions_.push_back(def.position);
    velocities_.push_back(def.velocity);
    colours_.push_back(def.colour);
    userData_.push_back(def.userData);
    groupOf_.push_back(nullptr);
    local_.push_back(local);
    if ((def.flags & kParticleZombie) != 0) hasZombies_ = true;
}

int32_t PhysicsParticleSystem::CreateParticle(const PhysicsParticleDef& def)
{
    // Particles marked for removal still fill places here, so room made by destroying them appears
    // only after the next step.
    if (maxCount_ > 0 && GetParticleCount() >= maxCount_) return -1;
    append(def, b2Vec2(0.0f, 0.0f));
    return GetParticleCount() - 1;
}

void PhysicsParticleSystem::DestroyParticle(int32_t index)
{
    // Only a mark is set, so indices and group ranges remain valid until compact() runs.
    // hasZombies_ tells compact() that a scan is needed.
    if (index < 0 || index >= GetParticleCount()) return;
    flags_[size_t(index)] |= kParticleZombie;
    hasZombies_ = true;
}

void PhysicsParticleSystem::SetParticleFlags(int32_t index, uint32_t flags)
{
    if (index < 0 || index >= GetParticleCount()) return;
    // Replaces the whole flag word. Leaving the zombie bit out for a marked particle keeps it
    // alive; hasZombies_ then stays set, which costs one scan and nothing more.
    flags_[size_t(index)] = flags;
    if ((flags & kParticleZombie) != 0) hasZombies_ = true;
}

int32_t PhysicsParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf)
{
    int32_t destroyed = 0;
    for (int32_t i = 0; i < GetParticleCount(); ++i) {
        // Already marked particles are passed over so that the returned number counts only those
        // newly destroyed.
        if ((flags_[size_t(i)] & kParticleZombie) != 0) continue;
        if (!shape.TestPoint(xf, positions_[size_t(i)])) continue;
        DestroyParticle(i);
        ++destroyed;
    }
    return destroyed;
}

PhysicsParticleGroup* PhysicsParticleSystem::CreateParticleGroup(const PhysicsParticleGroupDef& def)
{
    auto group = std::make_unique<PhysicsParticleGroup>();
    PhysicsParticleGroup* g = group.get();
    g->system_ = this;
    g->groupFlags_ = def.groupFlags;
    g->strength_ = def.strength;
    g->userData_ = def.userData;
    g->destroyAutomatically_ = def.destroyAutomatically;
    g->made_.Set(def.position, def.angle);
    // The range starts empty at the end of the arrays. Since the particles below are appended one
    // after another, the range is contiguous without any sorting.
    g->first_ = g->last_ = GetParticleCount();
    if (def.shape != nullptr) {
        const float stride = ParticleStride();
        b2AABB box;
        b2Transform identity;
        identity.SetIdentity();
        def.shape->ComputeAABB(&box, identity, 0);
        PhysicsParticleDef pd;
        pd.flags = def.flags;
        pd.colour = def.colour;
        pd.userData = def.userData;
        b2Vec2 localSum(0.0f, 0.0f);
        // Lattice points are multiples of the stride in the group's frame, not offsets from the
        // box corner. With stride 1.5 and a lower bound of 2 the scan starts at floor(1.33) * 1.5
        // = 1.5, and the point test rejects what lies outside the shape.
        for (float y = std::floor(box.lowerBound.y / stride) * stride; y < box.upperBound.y; y += stride) {
            for (float x = std::floor(box.lowerBound.x / stride) * stride; x < box.upperBound.x; x += stride) {
                const b2Vec2 local(x, y);
                if (!def.shape->TestPoint(identity, local)) continue;
                // This leaves only the present row, but later rows meet the same test at their
                // first inside point, so nothing more is added. The group is still returned, with
                // the particles that fitted.
                if (maxCount_ > 0 && GetParticleCount() >= maxCount_) break;
                pd.position = b2Mul(g->made_, local);
                pd.velocity = def.linearVelocity + b2Cross(def.angularVelocity, pd.position - def.position);
                append(pd, local);
                groupOf_.back() = g;
                localSum += local;
            }
        }
        g->last_ = GetParticleCount();
        if (g->last_ > g->first_) g->localCentre_ = (1.0f / float(g->last_ - g->first_)) * localSum;
    }
    groups_.push_back(std::move(group));
    return g;
}

// order[k] is the old index of the particle that ends at k, and it must hold every index exactly
// once. Group ranges are not touched, so the caller has to rebuild them.
void PhysicsParticleSystem::permute(const std::vector<int32_t>& order)
{
    auto apply = [&order](auto& v) {
        std::remove_reference_t<decltype(v)> out;
        out.reserve(order.size());
        for (const int32_t k : order) out.push_back(v[size_t(k)]);
        v.swap(out);
    };
    apply(flags_);
    apply(positions_);
    apply(velocities_);
    apply(colours_);
    apply(userData_);
    apply(groupOf_);
    apply(local_);
}

void PhysicsParticleSystem::JoinParticleGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b)
{
    if (a == nullptr || b == nullptr || a == b) return;
    // Must be taken before anything moves, because for a rigid group it is fitted from a's present
    // range and the stored creation positions.
    const b2Transform frame = a->transform();
    // b's range goes right after a's (where a's would be when a is empty); everything else keeps
    // its order.
    const int32_t n = GetParticleCount();
    // Example: a owns 0 and 1, particle 2 is someone else's, b owns 3 and 4. The loop copies 0 and
    // 1, inserts 3 and 4 after a's last particle, copies 2 and skips b's old places, giving 0, 1,
    // 3, 4, 2.
    std::vector<int32_t> order;
    order.reserve(size_t(n));
    auto push_b = [&] {
        for (int32_t k = b->first_; k < b->last_; ++k) order.push_back(k);
    };
    const bool aEmpty = a->last_ == a->first_;
    for (int32_t i = 0; i < n; ++i) {
        if (aEmpty && i == a->first_) push_b();
        if (i >= b->first_ && i < b->last_) continue;
        order.push_back(i);
        if (!aEmpty && i == a->last_ - 1) push_b();
    }
    // An empty a whose place is the end of the arrays is not met inside the loop, so b's particles
    // are still missing and go last.
    if (int32_t(order.size()) < n) push_b();
    permute(order);
    for (int32_t i = 0; i < n; ++i)
        if (groupOf_[size_t(i)] == b) groupOf_[size_t(i)] = a;
    // Every group's range again from the arrays; an empty one keeps its place.
    for (auto& g : groups_) {
        // A negative value means that no particle of the group has been seen yet, while still
        // carrying its old place: place 0 becomes -1 and place 4 becomes -5. The scan below
        // replaces it for groups that own particles; b owns none by now and stays empty.
        const int32_t at = std::min(g->first_, n);
        g->first_ = g->last_ = -1 - at;
    }
    for (int32_t i = 0; i < n; ++i) {
        PhysicsParticleGroup* g = groupOf_[size_t(i)];
        if (g == nullptr) continue;
        if (g->first_ < 0) g->first_ = i;
        g->last_ = i + 1;
    }
    // An empty group's old place may now lie inside a moved range: it goes to that range's end,
    // so that a later join into it cannot split the other group.
    for (auto& g : groups_) {
        if (g->first_ >= 0) continue;
        int32_t at = -1 - g->first_;
        for (const auto& h : groups_)
            if (h->first_ >= 0 && h->first_ < at && at < h->last_) {
                at = h->last_;
                break;
            }
        g->first_ = g->last_ = at;
    }
    a->groupFlags_ |= b->groupFlags_;
    // The joined group's frame is a's present one.
    a->made_ = frame;
    b2Vec2 localSum(0.0f, 0.0f);
    // All of a's stored positions are rewritten, not just the newcomers', because b's were
    // relative to another frame and a's may no longer match where the particles are. Taken from
    // the present positions, a rigid fit made right after the join gives back the same frame.
    for (int32_t i = a->first_; i < a->last_; ++i) {
        local_[size_t(i)] = b2MulT(frame, positions_[size_t(i)]);
        localSum += local_[size_t(i)];
    }
    if (a->last_ > a->first_) a->localCentre_ = (1.0f / float(a->last_ - a->first_)) * localSum;
    destroy_group(b);
}

void PhysicsParticleSystem::DestroyParticlesInGroup(PhysicsParticleGroup* group)
{
    if (group == nullptr) return;
    for (int32_t i = group->first_; i < group->last_; ++i) DestroyParticle(i);
    // This makes the group go at the next compact() even if it may be empty or is not destroyed
    // automatically.
    group->toBeDestroyed_ = true;
}

// The listener runs first, while the pointer is still valid; erasing the entry frees the group.
// Callers must already have cleared or redirected the particles' pointers to it, or these would
// dangle.
void PhysicsParticleSystem::destroy_group(PhysicsParticleGroup* group)
{
    if (listener_ != nullptr) listener_(listenerContext_, group);
    for (size_t k = 0; k < groups_.size(); ++k)
        if (groups_[k].get() == group) {
            groups_.erase(groups_.begin() + std::ptrdiff_t(k));
            break;
        }
}

void PhysicsParticleSystem::compact()
{
    if (hasZombies_) {
        // newIndex of i = number of kept particles before i.
        const int32_t n = GetParticleCount();
        // One entry more than there are particles, because a range may end at n. With particle 1
        // of 4 marked the table is 0, 1, 1, 2, 3, so a group over [1, 3) becomes [1, 2).
        std::vector<int32_t> before(size_t(n) + 1);
        int32_t kept = 0;
        for (int32_t i = 0; i < n; ++i) {
            before[size_t(i)] = kept;
            if ((flags_[size_t(i)] & kParticleZombie) == 0) {
                // Copying in place works because kept is at most i: a write lands only on entries
                // already read.
                if (kept != i) {
                    flags_[size_t(kept)] = flags_[size_t(i)];
                    positions_[size_t(kept)] = positions_[size_t(i)];
                    velocities_[size_t(kept)] = velocities_[size_t(i)];
                    colours_[size_t(kept)] = colours_[size_t(i)];
                    userData_[size_t(kept)] = userData_[size_t(i)];
                    groupOf_[size_t(kept)] = groupOf_[size_t(i)];
                    local_[size_t(kept)] = local_[size_t(i)];
                }
                ++kept;
            }
        }
        before[size_t(n)] = kept;
        flags_.resize(size_t(kept));
        positions_.resize(size_t(kept));
        velocities_.resize(size_t(kept));
        colours_.resize(size_t(kept));
        userData_.resize(size_t(kept));
        groupOf_.resize(size_t(kept));
        local_.resize(size_t(kept));
        for (auto& g : groups_) {
            g->first_ = before[size_t(g->first_)];
            g->last_ = before[size_t(g->last_)];
        }
        hasZombies_ = false;
    }
    // After an erase the next group slides into slot k, so k advances only when a group is kept.
    // This runs without marked particles too, since a group can be created empty.
    for (size_t k = 0; k < groups_.size();) {
        PhysicsParticleGroup* g = groups_[k].get();
        const bool empty = g->last_ == g->first_ && g->destroyAutomatically_ &&
                           (g->groupFlags_ & kParticleGroupCanBeEmpty) == 0;
        if (g->toBeDestroyed_ || empty) {
            // Particles a deleted group no longer owns (created nothing since) stay as they are.
            for (int32_t i = g->first_; i < g->last_; ++i) groupOf_[size_t(i)] = nullptr;
            destroy_group(g);
        } else {
            ++k;
        }
    }
}

// ---- the step ----

void PhysicsParticleSystem::sort_by_cell()
{
    const size_t n = flags_.size();
    const float inverseCell = 1.0f / (2.0f * radius_);
    int32_t minX = kCellLimit, minY = kCellLimit, maxX = -kCellLimit, maxY = -kCellLimit;
    for (size_t i = 0; i < n; ++i) {
        const int32_t cx = cell_of(positions_[i].x, inverseCell), cy = cell_of(positions_[i].y, inverseCell);
        minX = std::min(minX, cx);
        maxX = std::max(maxX, cx);
        minY = std::min(minY, cy);
        maxY = std::max(maxY, cy);
    }
    minCellX_ = minX;
    minCellY_ = minY;
    // Three more than the difference leaves an unused column on either side of the occupied ones,
    // which the + 1 below makes room for. Cells 0 to 3 give a span of 6 and use columns 1 to 4, so
    // a key one to the left or right does not run into an occupied cell of another row.
    spanX_ = maxX - minX + 3;
    keys_.resize(n);
    order_.resize(n);
    uint64_t maxKey = 0;
    for (size_t i = 0; i < n; ++i) {
        const int64_t cx = cell_of(positions_[i].x, inverseCell) - minX + 1;
        const int64_t cy = cell_of(positions_[i].y, inverseCell) - minY + 1;
        keys_[i] = uint64_t(cy) * uint64_t(spanX_) + uint64_t(cx);
        maxKey = std::max(maxKey, keys_[i]);
        order_[i] = int32_t(i);
    }
    // Least significant digit first, 11 bits a pass: stable, so a cell keeps index order.
    keysTmp_.resize(n);
    orderTmp_.resize(n);
    // Passes stop once the remaining digits of the largest key are zero: a largest key of 5000
    // needs two, as 5000 >> 11 is 2 and 5000 >> 22 is 0. Counts are stored one place up, so the
    // running sum turns them into each digit's first output place.
    for (int32_t shift = 0; shift < 64 && (maxKey >> shift) != 0; shift += 11) {
        uint32_t counts[2049] = {};
        for (size_t i = 0; i < n; ++i) ++counts[((keys_[i] >> shift) & 2047) + 1];
        for (int32_t b = 0; b < 2048; ++b) counts[b + 1] += counts[b];
        for (size_t i = 0; i < n; ++i) {
            const uint32_t at = counts[(keys_[i] >> shift) & 2047]++;
            keysTmp_[at] = keys_[i];
            orderTmp_[at] = order_[i];
        }
        keys_.swap(keysTmp_);
        order_.swap(orderTmp_);
    }
    // From here to the end of the step the solver works on these copies. A change made to the
    // original positions or velocities after this point would be overwritten when Step writes
    // back.
    sp_.resize(n);
    sv_.resize(n);
    sflags_.resize(n);
    for (size_t s = 0; s < n; ++s) {
        const size_t i = size_t(order_[s]);
        sp_[s] = positions_[i];
        sv_[s] = velocities_[i];
        sflags_[s] = flags_[i];
    }
}

void PhysicsParticleSystem::find_contacts()
{
    contacts_.clear();
    const int32_t n = int32_t(keys_.size());
    const float diameter = 2.0f * radius_;
    const float d2max = diameter * diameter;
    const float inverseDiameter = 1.0f / diameter;
    const uint64_t span = uint64_t(spanX_);
    auto add = [&](int32_t a, int32_t b) {
        if ((sflags_[size_t(a)] & sflags_[size_t(b)] & kParticleWall) != 0) return;
        const b2Vec2 d = sp_[size_t(b)] - sp_[size_t(a)];
        const float dist2 = b2Dot(d, d);
        // The weight of a contact falls from 1 for coinciding particles to 0 at one diameter.
        // Coinciding particles have no direction between them and are separated along y.
        if (dist2 >= d2max) return;
        const float dist = std::sqrt(dist2);
        const b2Vec2 normal = dist > b2_epsilon ? (1.0f / dist) * d : b2Vec2(0.0f, 1.0f);
        contacts_.push_back(Contact{a, b, 1.0f - dist * inverseDiameter, normal});
    };
    int32_t below = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t k = keys_[size_t(i)];
        // Only half of the neighbourhood is searched: the rest of the own cell, the cell to the
        // right and the three cells of the next row. The other half is covered when the neighbour
        // itself is i, so a pair is recorded once and its forces are not doubled.
        for (int32_t j = i + 1; j < n && keys_[size_t(j)] <= k + 1; ++j) add(i, j);
        // Keys do not decrease with i, so neither does lo, and the start of the next row's window
        // moves only forward. The search therefore needs no lookup per particle.
        const uint64_t lo = k + span - 1, hi = k + span + 1;
        while (below < n && keys_[size_t(below)] < lo) ++below;
        for (int32_t j = below; j < n && keys_[size_t(j)] <= hi; ++j) add(i, j);
    }
}

void PhysicsParticleSystem::find_body_contacts(b2World* world)
{
    bodyContacts_.clear();
    const size_t n = sp_.size();
    if (world == nullptr || n == 0) return;
    const float diameter = 2.0f * radius_;
    b2AABB all;
    all.lowerBound = all.upperBound = sp_[0];
    for (size_t s = 1; s < n; ++s) {
        all.lowerBound = b2Min(all.lowerBound, sp_[s]);
        all.upperBound = b2Max(all.upperBound, sp_[s]);
    }
    // Twice a diameter, matching the distance up to which candidates are kept below.
    const b2Vec2 margin(2.0f * diameter, 2.0f * diameter);
    all.lowerBound -= margin;
    all.upperBound += margin;
    std::vector<b2Fixture*> fixtures;
    FixtureCollector collect;
    collect.fixtures = &fixtures;
    world->QueryAABB(&collect, all);
    const float inverseCell = 1.0f / diameter;
    const uint64_t span = uint64_t(spanX_);
    for (b2Fixture* f : fixtures) {
        for (int32_t child = 0; child < f->GetShape()->GetChildCount(); ++child) {
            const b2AABB& box = f->GetAABB(child);
            // Columns are clamped to the occupied ones, so lo and hi stay inside their row. Rows
            // need no upper clamp: once lo passes the largest key, no later row can hold a
            // particle.
            const int32_t x0 = std::max(cell_of(box.lowerBound.x - margin.x, inverseCell), minCellX_);
            const int32_t x1 = std::min(cell_of(box.upperBound.x + margin.x, inverseCell), minCellX_ + spanX_ - 3);
            const int32_t y0 = cell_of(box.lowerBound.y - margin.y, inverseCell);
            const int32_t y1 = cell_of(box.upperBound.y + margin.y, inverseCell);
            if (x0 > x1) continue;
            for (int32_t cy = std::max(y0, minCellY_); cy <= y1; ++cy) {
                const uint64_t row = uint64_t(cy - minCellY_ + 1) * span;
                const uint64_t lo = row + uint64_t(x0 - minCellX_ + 1), hi = row + uint64_t(x1 - minCellX_ + 1);
                if (lo > keys_.back()) break;
                auto it = std::lower_bound(keys_.begin(), keys_.end(), lo);
                for (; it != keys_.end() && *it <= hi; ++it) {
                    const int32_t s = int32_t(it - keys_.begin());
                    if ((sflags_[size_t(s)] & kParticleWall) != 0) continue;
                    float d = 0.0f;
                    b2Vec2 normal;
                    // Candidates reach beyond one diameter, where the weight is already 0, so that
                    // collide_bodies() also knows particles that come near during this step. With
                    // a diameter of 2, a distance of 1 weighs 0.5, a distance of 3 weighs 0, and a
                    // centre 1 deep inside weighs 1.5.
                    if (!shape_distance(f, child, sp_[size_t(s)], &d, &normal) || d >= 2.0f * diameter) continue;
                    bodyContacts_.push_back(BodyContact{s, f->GetBody(), f, child, std::max(0.0f, 1.0f - d / diameter), normal});
                }
            }
        }
    }
}

void PhysicsParticleSystem::solve(float dt)
{
    const size_t n = sp_.size();
    const float diameter = 2.0f * radius_;
    // Pressures and speeds are scaled by the speed that crosses one diameter in a step. With
    // radius 1, density 1 and dt 0.01 it is 200, the critical pressure is 40000, each unit of
    // weight above the minimum adds 2000, and the cap of 10000 is reached at a weight of 6.
    const float criticalVelocity = diameter / dt;
    const float criticalPressure = density_ * criticalVelocity * criticalVelocity;
    const float pressurePerWeight = kPressureStrength * criticalPressure;
    const float maxPressure = kMaxPressure * criticalPressure;
    const float velocityPerPressure = dt / (density_ * diameter);
    const float mass = ParticleMass();
    const float inverseMass = 1.0f / mass;
    const float quadraticDamping = 1.0f / criticalVelocity;

    // The weights must be complete before any pressure is taken, because a pair's push uses the
    // pressure of both sides.
    weight_.assign(n, 0.0f);
    for (const Contact& c : contacts_) {
        weight_[size_t(c.a)] += c.w;
        weight_[size_t(c.b)] += c.w;
    }
    for (const BodyContact& c : bodyContacts_) weight_[size_t(c.a)] += c.w;
    pressure_.resize(n);
    for (size_t s = 0; s < n; ++s)
        pressure_[s] = std::min(pressurePerWeight * std::max(0.0f, weight_[s] - kMinWeight), maxPressure);

    // Pressure.
    for (const BodyContact& c : bodyContacts_) {
        if (c.w <= 0.0f) continue;
        // The second term comes from the contact itself, so a lone particle, whose weight may be
        // too small for any pressure, is still pushed off the shape.
        const float h = pressure_[size_t(c.a)] + pressurePerWeight * c.w;
        const b2Vec2 f = (velocityPerPressure * c.w * mass * h) * c.n;
        sv_[size_t(c.a)] += inverseMass * f;
        if (c.body->GetType() == b2_dynamicBody) c.body->ApplyLinearImpulse(-f, sp_[size_t(c.a)], true);
    }
    for (const Contact& c : contacts_) {
        const float h = pressure_[size_t(c.a)] + pressure_[size_t(c.b)];
        // Both particles have the same mass, so equal and opposite velocity changes keep the
        // pair's momentum.
        const b2Vec2 f = (velocityPerPressure * c.w * h) * c.n;
        sv_[size_t(c.a)] -= f;
        sv_[size_t(c.b)] += f;
    }

    // Damping of approaching pairs, viscosity, ejection between solid groups.
    for (const BodyContact& c : bodyContacts_) {
        if (c.w <= 0.0f) continue;
        const b2Vec2 p = sp_[size_t(c.a)];
        // Runs after the pressure loops and therefore sees the velocities they left. A negative
        // value means approach; separating contacts are not damped, or particles would stick to
        // the shape.
        const float vn = b2Dot(sv_[size_t(c.a)] - c.body->GetLinearVelocityFromWorldPoint(p), c.n);
        if (vn >= 0.0f) continue;
        const float damping = std::max(damping_ * c.w, std::min(-quadraticDamping * vn, 0.5f));
        const b2Vec2 f = (-damping * mass * vn) * c.n;
        sv_[size_t(c.a)] += inverseMass * f;
        if (c.body->GetType() == b2_dynamicBody) c.body->ApplyLinearImpulse(-f, p, true);
    }
    const bool anyGroups = !groups_.empty();
    for (const Contact& c : contacts_) {
        b2Vec2& va = sv_[size_t(c.a)];
        b2Vec2& vb = sv_[size_t(c.b)];
        const b2Vec2 dv = vb - va;
        const float vn = b2Dot(dv, c.n);
        if (vn < 0.0f) {
            // The larger of a share by overlap and a share by speed, the latter at most one half.
            // With damping 1, weight 0.2, a critical speed of 200 and an approach of 100 the
            // shares are 0.2 and 0.5; half the approach goes, 25 from each particle.
            const float damping = std::max(damping_ * c.w, std::min(-quadraticDamping * vn, 0.5f));
            const b2Vec2 f = (damping * vn * 0.5f) * c.n;
            va += f;
            vb -= f;
        }
        if (((sflags_[size_t(c.a)] | sflags_[size_t(c.b)]) & kParticleViscous) != 0) {
            // Uses the velocities after damping, since va and vb are references. At full weight
            // each side takes a quarter of the difference, which halves it, so the pair cannot
            // overshoot.
            const b2Vec2 f = (kViscousStrength * c.w) * (vb - va);
            va += f;
            vb -= f;
        }
        if (anyGroups) {
            // Contacts hold sorted slots while groupOf_ is in index order, hence the way through
            // order_. Two particles without a group compare equal and are not ejected.
            const PhysicsParticleGroup* ga = groupOf_[size_t(order_[size_t(c.a)])];
            const PhysicsParticleGroup* gb = groupOf_[size_t(order_[size_t(c.b)])];
            if (ga != gb && ((ga != nullptr && (ga->groupFlags_ & kParticleGroupSolid) != 0) ||
                             (gb != nullptr && (gb->groupFlags_ & kParticleGroupSolid) != 0))) {
                const b2Vec2 f = (kEjection * c.w * criticalVelocity) * c.n;
                va -= f;
                vb += f;
            }
        }
    }

    // Rigid groups move as one: the mean velocity plus the mean turning about their centre.
    if (anyGroups) {
        rigid_.assign(n, -1);
        std::vector<PhysicsParticleGroup*> rigid;
        // Empty groups are left out, so each sum below has at least one particle to divide by, and
        // the search for a rigid particle's group finds it.
        for (auto& g : groups_)
            if ((g->groupFlags_ & kParticleGroupRigid) != 0 && g->last_ > g->first_) rigid.push_back(g.get());
        if (!rigid.empty()) {
            for (size_t s = 0; s < n; ++s) {
                const PhysicsParticleGroup* g = groupOf_[size_t(order_[s])];
                if (g == nullptr || (g->groupFlags_ & kParticleGroupRigid) == 0) continue;
                rigid_[s] = int32_t(std::find(rigid.begin(), rigid.end(), g) - rigid.begin());
            }
            struct Sum {
                b2Vec2 p{0, 0}, v{0, 0};
                float count = 0, cross = 0, r2 = 0;
            };
            std::vector<Sum> sums(rigid.size());
            for (size_t s = 0; s < n; ++s)
                if (rigid_[s] >= 0) {
                    Sum& m = sums[size_t(rigid_[s])];
                    m.p += sp_[s];
                    m.v += sv_[s];
                    m.count += 1.0f;
                }
            for (Sum& m : sums) {
                m.p *= 1.0f / m.count;
                m.v *= 1.0f / m.count;
            }
            // A second pass, because the turning is measured about the mean position and velocity,
            // which are known only after the first.
            for (size_t s = 0; s < n; ++s)
                if (rigid_[s] >= 0) {
                    Sum& m = sums[size_t(rigid_[s])];
                    const b2Vec2 r = sp_[s] - m.p;
                    m.cross += b2Cross(r, sv_[s] - m.v);
                    m.r2 += b2Dot(r, r);
                }
            for (size_t s = 0; s < n; ++s)
                if (rigid_[s] >= 0) {
                    const Sum& m = sums[size_t(rigid_[s])];
                    const float w = m.r2 > 0.0f ? m.cross / m.r2 : 0.0f;
                    // Replaces whatever the contacts gave the single particle; their effect
                    // survives only through the group's means. A group without spread, such as a
                    // single particle, just takes the mean velocity.
                    sv_[s] = m.v + b2Cross(w, sp_[s] - m.p);
                }
        }
    }

    // Walls stay; speeds are limited to one diameter a step; positions move.
    const float limit2 = criticalVelocity * criticalVelocity;
    for (size_t s = 0; s < n; ++s) {
        // Contacts may have changed a wall's velocity above; it is dropped here so that it is not
        // carried into the next step.
        if ((sflags_[s] & kParticleWall) != 0) {
            sv_[s].SetZero();
            continue;
        }
        const float v2 = b2Dot(sv_[s], sv_[s]);
        if (v2 > limit2) sv_[s] *= std::sqrt(limit2 / v2);
        sp_[s] += dt * sv_[s];
    }
}

void PhysicsParticleSystem::collide_bodies()
{
    const float mass = ParticleMass();
    for (const BodyContact& c : bodyContacts_) {
        b2Vec2& p = sp_[size_t(c.a)];
        float d = 0.0f;
        b2Vec2 normal;
        // The distance is measured again because the particle has moved since the contact was
        // found. Corrections apply one after another, so a particle touching two shapes is tested
        // against the second from where the first left it.
        if (!shape_distance(c.fixture, c.child, p, &d, &normal) || d >= radius_) continue;
        p += (radius_ - d) * normal;
        b2Vec2& v = sv_[size_t(c.a)];
        const float vn = b2Dot(v - c.body->GetLinearVelocityFromWorldPoint(p), normal);
        if (vn >= 0.0f) continue;
        // Only the approach along the normal is removed and sliding is kept. vn is negative, so
        // the impulse given to the body points against the normal, opposite to the particle's
        // change.
        v -= vn * normal;
        if (c.body->GetType() == b2_dynamicBody) c.body->ApplyLinearImpulse((mass * vn) * normal, p, true);
    }
}

void PhysicsParticleSystem::Step(float dt, b2World* world)
{
    // Comes before the early return, so marked particles and finished groups go even when dt is
    // zero or nothing else is left to do.
    compact();
    const size_t n = flags_.size();
    if (n == 0 || !(dt > 0.0f)) return;
    if (world != nullptr) {
        // Gravity must be added before sort_by_cell() copies the velocities. Without a world there
        // is neither gravity nor contact with fixtures, and the particles act only on each other.
        const b2Vec2 g = (dt * gravityScale_) * world->GetGravity();
        for (size_t i = 0; i < n; ++i)
            if ((flags_[i] & kParticleWall) == 0) velocities_[i] += g;
    }
    sort_by_cell();
    find_contacts();
    find_body_contacts(world);
    solve(dt);
    collide_bodies();
    // Puts the results back in index order, so the sorting stays invisible to callers and particle
    // indices keep their meaning.
    for (size_t s = 0; s < n; ++s) {
        const size_t i = size_t(order_[s]);
        positions_[i] = sp_[s];
        velocities_[i] = sv_[s];
    }
}
