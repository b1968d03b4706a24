// The physics world: construction and tear-down, gravity, collision categories and the 32-bit
// filter, the per-step update and its collision events.
#include "physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "physics/physics_checks.h"
#include "physics/physics_debug_draw.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/motion.h"
#include "world/object_table.h"
#include "world/room.h"

namespace {

constexpr float kPi = 3.1415927f;

// Goes from the body to its instance and on to the instance's physics object; null when either
// link is missing.
CPhysicsObject* body_object(const b2Body* body)
{
    CInstance* instance = Physics_BodyInstance(body);
    return instance != nullptr ? instance->physicsBody : nullptr;
}

b2Vec2 rotated(b2Vec2 v, float angle)
{
    // A zero offset skips the trigonometry and stays exactly zero whatever the angle is.
    if (v.x == 0.0f && v.y == 0.0f) return v;
    const float c = std::cos(angle), s = std::sin(angle);
    return b2Vec2(v.x * c - v.y * s, v.x * s + v.y * c);
}

// Moves a shape by d: a circle's centre, an edge's ends, every polygon or chain vertex.
void translate_shape(b2Shape* shape, b2Vec2 d)
{
    switch (shape->GetType()) {
    case b2Shape::e_circle: static_cast<b2CircleShape*>(shape)->m_p += d; break;
    case b2Shape::e_edge: {
        auto* e = static_cast<b2EdgeShape*>(shape);
        // The outer two vertices describe the neighbouring edges for smooth collision, so they
        // have to move with the edge itself.
        e->m_vertex0 += d;
        e->m_vertex1 += d;
        e->m_vertex2 += d;
        e->m_vertex3 += d;
        break;
    }
    case b2Shape::e_polygon: {
        auto* p = static_cast<b2PolygonShape*>(shape);
        // The polygon's normals are directions, so a move leaves them valid; the centroid is a
        // point and has to follow the corners.
        for (int32_t i = 0; i < p->m_count; ++i) p->m_vertices[i] += d;
        p->m_centroid += d;
        break;
    }
    case b2Shape::e_chain: {
        auto* c = static_cast<b2ChainShape*>(shape);
        for (int32_t i = 0; i < c->m_count; ++i) c->m_vertices[i] += d;
        c->m_prevVertex += d;
        c->m_nextVertex += d;
        break;
    }
    default: break;
    }
}

// Moves a definition's shape by d until undone: on every way out, also when a check raises its
// report as an error, the definition gets its shape back where it was.
class ShapeMove {
public:
    // The shape is displaced as soon as the object exists, so declare it only once the offset has
    // been checked.
    ShapeMove(b2Shape* shape, b2Vec2 d) : shape_(shape), d_(d) { translate_shape(shape_, d_); }
    ~ShapeMove() { undo(); }
    // A copy would shift the shape back a second time.
    ShapeMove(const ShapeMove&) = delete;
    ShapeMove& operator=(const ShapeMove&) = delete;
    void undo()
    {
        if (shape_ != nullptr) translate_shape(shape_, -d_);
        // Lets the destructor run after an explicit undo without moving the shape again.
        shape_ = nullptr;
    }

private:
    b2Shape* shape_;
    b2Vec2 d_;
};

// The collision category slot of a fixture's object: the library filter's category field holds the
// slot + 1 (0: none), written at bind; the 16-bit field cannot hold the 32-bit category itself.
int32_t fixture_slot(const b2Fixture* f) { return int32_t(f->GetFilterData().categoryBits) - 1; }

// Whether the library's mass update when the shape (placed already) is added to the body (null:
// a new one) of that type keeps an inertia; the library updates the mass only for a density above 0.
bool inertia_kept(const b2Body* body, b2BodyType type, const b2Shape* shape, float density)
{
    // The negated comparison also lets a NaN density through here; BindFixture refuses that in its
    // own density check.
    if (type != b2_dynamicBody || !(density > 0.0f)) return true;
    physics::MassChange change;
    change.added = shape;
    change.addedDensity = density;
    return physics::check(physics::body_inertia_valid(body, body != nullptr && body->IsFixedRotation(), change),
                          L"m_I > 0.0f");
}

// A shape offset that is not a number (or infinite) would leave the definition's shape so after
// the move back; it is refused before the shape is moved.
bool shape_offset_valid(b2Vec2 s) { return physics::check(s.IsValid(), L"b2IsValid(offset)"); }

// The area the library's mass update computes of the shape where it is placed: far from the body
// origin a small polygon's corners can merge, which the library aborts on.
bool placed_mass_valid(const b2Shape* shape, float density)
{
    return physics::check(physics::shape_mass_valid(shape, density), L"area > b2_epsilon");
}

// Context handed through the void pointer of CollisionPairs_ForEach: the object whose pairs are
// wanted, and the list that collects the other side of each.
struct PartnerWalk {
    int32_t object;
    std::vector<int32_t>* partners;
};

// Context for the second pair walk, which only counts the pairs of one object.
struct PairCount {
    int32_t object;
    int32_t count;
};

}  // namespace

// ---- contacts ----

void PhysicsContact::AddManifold(const b2Manifold& manifold, const b2WorldManifold& world)
{
    // The arrays in a record have a fixed size, so manifolds beyond it are dropped with a warning;
    // the ones already stored remain usable.
    if (manifoldCount >= kMaxContactManifolds) {
        DebugConsole_Printf("WARNING: Too many manifolds in collision\n");
        return;
    }
    pointCounts[manifoldCount] = manifold.pointCount;
    worldManifolds[manifoldCount] = world;
    ++manifoldCount;
}

// Hashes the two fixture addresses, sorted first so that (a, b) and (b, a) share a key. Key 0
// marks an empty index entry, so a hash of 0 is turned into 1. Different pairs may still share a
// key, which is why Push compares the fixtures as well.
uint64_t PhysicsContactStack::pair_key(const b2Fixture* a, const b2Fixture* b)
{
    uint64_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    if (x > y) std::swap(x, y);
    const uint64_t key = (x * 0x9E3779B97F4A7C15ull) ^ (y + 0x632BE59BD9B4E019ull + (x << 6) + (x >> 2));
    return key != 0 ? key : 1;
}

// Open addressing with linear probing: returns the entry holding the key, or the empty one where
// it belongs. The table must not be empty, its size must be a power of two for the mask, and it
// needs a free entry for the loop to end. Push ensures this by growing first.
size_t PhysicsContactStack::find_slot(uint64_t key) const
{
    const size_t mask = keys_.size() - 1;
    size_t at = size_t(key ^ (key >> 29)) & mask;
    while (keys_[at] != 0 && keys_[at] != key) at = (at + 1) & mask;
    return at;
}

void PhysicsContactStack::grow_index()
{
    std::vector<uint64_t> keys = std::move(keys_);
    std::vector<int32_t> slots = std::move(slots_);
    // Starts at 64 and doubles, which keeps the size a power of two.
    keys_.assign(keys.empty() ? 64 : keys.size() * 2, 0);
    slots_.assign(keys_.size(), 0);
    for (size_t k = 0; k < keys.size(); ++k) {
        if (keys[k] == 0) continue;
        // Every key is placed afresh, because its position depends on the mask, which changes with
        // the size.
        const size_t at = find_slot(keys[k]);
        keys_[at] = keys[k];
        slots_[at] = slots[k];
    }
}

// Files a solved contact. Contacts between the same two fixtures, for instance from several
// library steps in one Update, become manifolds of a single record, so the pair gets its events
// once per update.
void PhysicsContactStack::Push(b2Contact* contact)
{
    b2WorldManifold world;
    contact->GetWorldManifold(&world);
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    // Pop leaves the index alone, so it still holds keys of drained records; they are wiped at the
    // first Push after the stack has run empty.
    if (count_ == 0 && indexed_ != 0) {
        std::fill(keys_.begin(), keys_.end(), 0);
        indexed_ = 0;
    }
    // Keeps the index at most half full: with 64 entries the 33rd key makes it grow. It must come
    // before find_slot, since growing moves the entries.
    if (size_t(indexed_ + 1) * 2 > keys_.size()) grow_index();
    const uint64_t key = pair_key(a, b);
    const size_t at = find_slot(key);
    // An index entry can outlive its record once that has been popped, so its position must also
    // lie below the count.
    if (keys_[at] == key && slots_[at] < count_) {
        PhysicsContact& r = records_[size_t(slots_[at])];
        // Guards against two pairs with the same key, and against a record whose fixtures Forget
        // has cleared. In either case a new record is made below and takes over the index entry.
        if ((r.fixtureA == a && r.fixtureB == b) || (r.fixtureA == b && r.fixtureB == a)) {
            r.AddManifold(*contact->GetManifold(), world);
            return;
        }
    }
    // Popped records stay in the vector and are used again, so it grows only when the count
    // reaches its size.
    if (count_ == int32_t(records_.size())) {
        if (records_.size() == records_.capacity()) records_.reserve(records_.capacity() + 10);
        records_.emplace_back();
    }
    PhysicsContact& r = records_[size_t(count_)];
    // Resetting the count to 1 is enough to discard the manifolds of the record's earlier use.
    r.manifoldCount = 1;
    r.fixtureA = a;
    r.fixtureB = b;
    r.pointCounts[0] = contact->GetManifold()->pointCount;
    r.worldManifolds[0] = world;
    // A key that is already present was counted before; counting it twice would make the index
    // grow too early.
    if (keys_[at] != key) ++indexed_;
    keys_[at] = key;
    slots_[at] = count_++;
}

// Takes the newest record and returns a pointer into the stack's own storage. The contents stay
// readable until a later Push reuses the place or reallocates the vector.
PhysicsContact* PhysicsContactStack::Pop()
{
    if (count_ == 0) return nullptr;
    return &records_[size_t(--count_)];
}

// Clears a fixture that is about to be freed from the records. The event pass skips a record that
// lacks either fixture, so no freed fixture is followed.
void PhysicsContactStack::Forget(const b2Fixture* fixture)
{
    for (int32_t i = 0; i < count_; ++i) {
        if (records_[size_t(i)].fixtureA == fixture) records_[size_t(i)].fixtureA = nullptr;
        if (records_[size_t(i)].fixtureB == fixture) records_[size_t(i)].fixtureB = nullptr;
    }
    // The record being dispatched was popped already: it lies just above the count.
    for (size_t i = size_t(count_); i < records_.size(); ++i) {
        if (records_[i].fixtureA == fixture) records_[i].fixtureA = nullptr;
        if (records_[i].fixtureB == fixture) records_[i].fixtureB = nullptr;
    }
}

// Only pairs that can have a Collision event between them are filed: both objects have a
// category slot (an object without one pairs with nothing) and the slots are partners. A slot a
// parent shares with its children may let through a pair without an event, which the event pass
// then passes over; filing every solved contact of every step would be most of the cost of a
// large world.
void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*)
{
    const int32_t sa = fixture_slot(contact->GetFixtureA());
    const int32_t sb = fixture_slot(contact->GetFixtureB());
    // Testing one direction is enough here, because assign_category enters a pair in both masks
    // together.
    if (sa < 0 || sb < 0 || (world_->category_bit(sa) & world_->category_mask(sb)) == 0) return;
    world_->AddContact(contact);
}

bool PhysicsContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b)
{
    const b2Filter& fa = a->GetFilterData();
    const b2Filter& fb = b->GetFilterData();
    // Two fixtures in the same non-zero group are settled by its sign alone: both in 2 collide,
    // both in -2 do not. Other pairs go on to the category masks.
    if (fa.groupIndex == fb.groupIndex && fa.groupIndex != 0) return fa.groupIndex > 0;
    const int32_t sa = fixture_slot(a);
    const int32_t sb = fixture_slot(b);
    // A fixture without a slot has bit 0 and mask 0, so outside a shared group it collides with
    // nothing.
    return (world_->category_bit(sa) & world_->category_mask(sb)) != 0 &&
           (world_->category_bit(sb) & world_->category_mask(sa)) != 0;
}

// ---- construction and tear-down ----

CPhysicsWorld::CPhysicsWorld(float worldScale, int32_t rate)
    : scale(worldScale), updatesPerSecond(rate), world_(std::make_unique<b2World>(b2Vec2(0.0f, 10.0f)))
{
    Init();
}

// Carries over scale, update rate, iterations and gravity only; bodies, joints, particles and
// category slots start empty. The caller owns the new world.
CPhysicsWorld* CPhysicsWorld::ConstructCopy(const CPhysicsWorld& source)
{
    auto* world = new CPhysicsWorld(source.scale, source.updatesPerSecond);
    world->iterations = source.iterations;
    world->world_->SetGravity(source.world_->GetGravity());
    return world;
}

// The library keeps plain pointers to the listener, filter and debug renderer, while this object
// owns them. The destructor therefore unhooks them before the library world is freed.
void CPhysicsWorld::Init()
{
    paused = false;
    currentContact = nullptr;
    listener_ = std::make_unique<CRunnerContactListener>(this);
    world_->SetContactListener(listener_.get());
    filter_ = std::make_unique<PhysicsContactFilter>(this);
    world_->SetContactFilter(filter_.get());
    // An object index of -1 marks a category slot as free.
    for (CollisionCategory& c : categories) c.objectIndex = -1;
    renderer_ = std::make_unique<CPhysicsDebugRender>(this);
    world_->SetDebugDraw(renderer_.get());
    groupTable_.clear();
    particles_ = std::make_unique<PhysicsParticleSystem>();
    particles_->SetGroupListener(&CPhysicsWorld::group_destroyed, this);
}

// The order matters: particles first, then the instances' bodies, the joint records and last the
// library world. Each stage needs what the later ones free.
CPhysicsWorld::~CPhysicsWorld()
{
    if (world_ == nullptr) return;
    // The particles of every filed group go first, without telling anyone.
    particles_->SetGroupListener(nullptr, nullptr);
    for (PhysicsParticleGroup*& g : groupTable_) {
        if (g != nullptr) particles_->DestroyParticlesInGroup(g);
        g = nullptr;
    }
    particles_.reset();
    // The library reports ended contacts while bodies are destroyed; unhooking first keeps those
    // calls from reaching a freed listener.
    world_->SetContactListener(nullptr);
    listener_.reset();
    // Every instance whose body lives here loses it, in whichever room it is: a body link into a
    // freed world would be followed later by the instance's own destruction.
    std::vector<CInstance*> owners;
    // Owners are collected before anything is deleted, since deleting a body object can take its
    // body out of the list being walked.
    for (b2Body* b = world_->GetBodyList(); b != nullptr; b = b->GetNext()) {
        CInstance* instance = Physics_BodyInstance(b);
        if (instance != nullptr && instance->physicsBody != nullptr && instance->physicsBody->world == this)
            owners.push_back(instance);
    }
    for (CInstance* instance : owners) {
        delete instance->physicsBody;
        instance->physicsBody = nullptr;
    }
    // Must run while the joints still exist, because world_.reset() frees them.
    for (b2Joint* j = world_->GetJointList(); j != nullptr; j = j->GetNext()) physics::forget_joint_record(j);
    world_->SetContactFilter(nullptr);
    world_->SetDebugDraw(nullptr);
    world_.reset();
}

void CPhysicsWorld::SetGravity(float x, float y)
{
    world_->SetGravity(b2Vec2(x, y));
    // Without gravity nothing new pulls on a sleeping body, so it may sleep on. Otherwise sleeping
    // dynamic bodies are woken, as the library does not move them while they sleep.
    if (x == 0.0f && y == 0.0f) return;
    for (b2Body* b = world_->GetBodyList(); b != nullptr; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody && !b->IsAwake()) b->SetAwake(true);
}

// ---- collision categories ----

uint32_t CPhysicsWorld::category_bit(int32_t slot) const
{
    // A slot out of range, including the -1 of an object without one, gives no bits and so matches
    // no mask.
    return slot >= 0 && slot < kCollisionCategories ? categories[slot].categoryBit : 0u;
}

uint32_t CPhysicsWorld::category_mask(int32_t slot) const
{
    return slot >= 0 && slot < kCollisionCategories ? categories[slot].mask : 0u;
}

namespace {

// The category slot, deferring the "no free slot" error to the caller when `deferred` is given.
int32_t assign_category(CPhysicsWorld& w, int32_t o, uint32_t* changedSlots, std::string* deferred)
{
    // Finds or makes the category slot of object o in three stages: collect its collision
    // partners, choose the object that owns the slot, then link the slot's mask with those of the
    // partners. Slots whose masks gain a bit are reported through changedSlots for refiltering.
    std::vector<int32_t> partners;
    PartnerWalk walk{o, &partners};
    CollisionPairs_ForEach(
        [](int32_t a, int32_t b, void* context) {
            auto* pw = static_cast<PartnerWalk*>(context);
            if (a != pw->object && b != pw->object) return;
            const int32_t other = a == pw->object ? b : a;
            if (other != -1) pw->partners->push_back(other);
        },
        &walk);
    // An object in no collision pair gets no slot, which saves the limited slots for objects that
    // need them.
    if (partners.empty()) return -1;

    // An object whose parent takes part in as many pairs uses the parent's slot.
    int32_t owner = o;
    ObjectDefinition* definition = Object_FindByIndex(o);
    // Climbs the parents for as long as the pair count matches: with 3 pairs for the object, 3 for
    // its parent and 5 for its grandparent, the parent owns the slot. The guard ends the walk if
    // the parent links form a loop.
    for (int32_t guard = 0; definition != nullptr && definition->parentIndex >= 0 && guard < 4096; ++guard) {
        ObjectDefinition* parent = Object_FindByIndex(definition->parentIndex);
        if (parent == nullptr) break;
        PairCount count{parent->index, 0};
        CollisionPairs_ForEach(
            [](int32_t a, int32_t b, void* context) {
                auto* pc = static_cast<PairCount*>(context);
                if ((a == pc->object || b == pc->object) && a != -1 && b != -1) ++pc->count;
            },
            &count);
        if (count.count != int32_t(partners.size())) break;
        owner = parent->index;
        definition = parent;
    }

    int32_t slot = -1;
    // All slots are searched for the owner before a free one is taken, so an owner does not end up
    // with two.
    for (int32_t k = 0; k < kCollisionCategories && slot < 0; ++k)
        if (w.categories[k].objectIndex == owner) slot = k;
    for (int32_t k = 0; k < kCollisionCategories && slot < 0; ++k)
        if (w.categories[k].objectIndex == -1) {
            slot = k;
            // Slot 3 gets the bit 1 << 3 = 8. The mask starts empty and is filled from the
            // partners below.
            w.categories[k] = CollisionCategory{owner, 1u << k, 0u};
        }
    if (slot < 0) {
        char text[1024];
        std::snprintf(text, sizeof text,
                      "Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                      "collision overheads where possible.",
                      Object_GetName(o));
        // BindFixture passes a string so that it can finish the body before raising the error; a
        // null pointer raises it here at once.
        if (deferred != nullptr)
            *deferred = text;
        else
            VM_ThrowErrorText(text);
        return -1;
    }
    CollisionCategory& mine = w.categories[slot];
    for (const int32_t p : partners)
        for (int32_t k = 0; k < kCollisionCategories; ++k) {
            CollisionCategory& theirs = w.categories[k];
            // A partner with no slot under its own index is passed over.
            if (theirs.objectIndex != p) continue;
            // Only a link that is really new marks the two slots as changed, so binding more
            // instances of the same object does not cause another refilter.
            if ((mine.mask & theirs.categoryBit) == 0 || (theirs.mask & mine.categoryBit) == 0)
                *changedSlots |= (1u << slot) | (1u << k);
            mine.mask |= theirs.categoryBit;
            theirs.mask |= mine.categoryBit;
        }
    return slot;
}

}  // namespace

// Used outside a bind, so a lack of free slots is raised as an error directly. Returns -1 if the
// object has no slot.
int32_t CPhysicsWorld::AssignCollisionCategory(int32_t objectIndex)
{
    uint32_t changed = 0;
    const int32_t slot = assign_category(*this, objectIndex, &changed, nullptr);
    if (changed != 0) refilter_slots(changed);
    return slot;
}

// Contacts and pairs that exist already were judged by the old masks. Refilter makes the library
// ask the filter again, and it is limited to bodies whose slot is among the given bits.
void CPhysicsWorld::refilter_slots(uint32_t slots)
{
    for (b2Body* b = world_->GetBodyList(); b != nullptr; b = b->GetNext()) {
        const CPhysicsObject* o = body_object(b);
        // The test for a negative category must come before the shift, which is undefined for a
        // negative count.
        if (o == nullptr || o->collisionCategory < 0 || (slots & (1u << o->collisionCategory)) == 0) continue;
        for (b2Fixture* f = b->GetFixtureList(); f != nullptr; f = f->GetNext()) f->Refilter();
    }
}

// ---- bodies ----

int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* fixture, CInstance* instance, float ox, float oy,
                                   bool offsetMovesBody)
{
    // The shape has to be finished before shape() is read; a failure ends the bind with -1 and
    // nothing made.
    if (!fixture->FinishShape(instance)) return -1;
    b2Shape* shape = fixture->shape();
    if (shape == nullptr) {
        VM_ThrowError("No fixture shape data present for %s\n", Object_GetName(instance->object_index));
        return -1;
    }
    uint32_t changed = 0;
    std::string deferred;
    const int32_t slot = assign_category(*this, instance->object_index, &changed, &deferred);
    // The category and mask themselves come from the slot when the filter asks (fixture_slot).
    fixture->def.filter.categoryBits = uint16_t(slot + 1);
    // The library's mask is left at 0 because PhysicsContactFilter does not read it. A slot of -1
    // is stored as category 0, which fixture_slot turns back into -1.
    fixture->def.filter.maskBits = 0;
    const float density = fixture->def.density;
    // Density decides first: anything above 0 is dynamic, even with kinematic set.
    const b2BodyType type = density > 0.0f ? b2_dynamicBody : fixture->kinematic ? b2_kinematicBody : b2_staticBody;
    // Degrees become radians with the sign turned, since image angles run anticlockwise on a
    // screen whose y points down: 90 gives about -1.5708. Update reverses this.
    const float angle = -instance->image_angle * kPi / 180.0f;
    const b2Vec2 offset(scale * ox, scale * oy);

    // What the library would abort on is refused before anything is made.
    bool valid = physics::check(physics::shape_mass_valid(shape, density), L"area > b2_epsilon") &&
                 physics::check(physics::finite(density) && density >= 0.0f, L"b2IsValid(density) && density >= 0.0f");
    CPhysicsObject* object = instance->physicsBody;
    if (object == nullptr) {
        // The body is put where the instance will land again once Update adds the offset: x = 100,
        // ox = 16, angle 0 and scale 0.1 place it at 8.4, and 84 + 16 is 100.
        const b2Vec2 r = offsetMovesBody ? rotated(b2Vec2(ox, oy), angle) : b2Vec2(0.0f, 0.0f);
        const b2Vec2 position((instance->x - r.x) * scale, (instance->y - r.y) * scale);
        valid = valid && physics::check(position.IsValid() && b2IsValid(angle), L"bd->position.IsValid()") &&
                physics::check(physics::finite(fixture->linearDamping) && fixture->linearDamping >= 0.0f &&
                                   physics::finite(fixture->angularDamping) && fixture->angularDamping >= 0.0f,
                               L"b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f");
        if (!valid) return -1;
        // Either the body or the shape takes the offset, not both.
        const b2Vec2 s = offsetMovesBody ? b2Vec2(0.0f, 0.0f) : rotated(offset, angle);
        if (!shape_offset_valid(s)) return -1;
        ShapeMove moved(shape, s);
        // These checks need the shape where it will sit on the body, because area and inertia are
        // computed from the placed corners.
        if (!placed_mass_valid(shape, density) || !inertia_kept(nullptr, type, shape, density)) return -1;
        b2BodyDef bd;
        bd.type = type;
        bd.position = position;
        bd.angle = angle;
        bd.linearDamping = fixture->linearDamping;
        bd.angularDamping = fixture->angularDamping;
        bd.allowSleep = true;
        bd.awake = fixture->awake;
        // The link from the body back to its instance.
        bd.userData.pointer = reinterpret_cast<uintptr_t>(instance);
        b2Body* body = world_->CreateBody(&bd);
        fixture->def.shape = shape;
        b2Fixture* made = body->CreateFixture(&fixture->def);
        // CreateFixture clones the shape, so the body keeps the displaced copy while the
        // definition returns to its own place for the next bind.
        moved.undo();
        fixture->def.shape = nullptr;
        object = new CPhysicsObject(this, body);
        if (offsetMovesBody) {
            object->offsetX = ox;
            object->offsetY = oy;
        }
        // Starts the previous position at the present one, so a new body does not seem to have
        // jumped.
        object->previousX = body->GetPosition().x;
        object->previousY = body->GetPosition().y;
        object->collisionCategory = slot;
        instance->physicsBody = object;
        const int32_t id = object->AddFixture(made);
        // Done only now, because refilter_slots reaches a body through its instance's physics
        // object, which has just been linked.
        if (changed != 0) refilter_slots(changed);
        // Raised last, when body, fixture and links are complete and the definition's shape is
        // back in place.
        if (!deferred.empty()) VM_ThrowErrorText(deferred.c_str());
        return id;
    }
    if (!valid) return -1;
    b2Body* body = object->body;
    // The body exists already and other fixtures may depend on its position, so the offset moves
    // the shape here whatever offsetMovesBody says.
    const b2Vec2 s = rotated(offset, angle);
    if (!shape_offset_valid(s)) return -1;
    ShapeMove moved(shape, s);
    if (!placed_mass_valid(shape, density) ||
        !inertia_kept(body, body->GetFixtureList() == nullptr ? type : body->GetType(), shape, density))
        return -1;
    // Only a body with no fixtures left takes its type from the new one; otherwise it keeps the
    // type it has. The inertia check above makes the same choice.
    if (body->GetFixtureList() == nullptr) body->SetType(type);
    fixture->def.shape = shape;
    b2Fixture* made = body->CreateFixture(&fixture->def);
    moved.undo();
    fixture->def.shape = nullptr;
    const int32_t id = object->AddFixture(made);
    if (changed != 0) refilter_slots(changed);
    if (!deferred.empty()) VM_ThrowErrorText(deferred.c_str());
    return id;
}

// Contact records and joints are cleared while the body still exists, since the library frees the
// body's fixtures and attached joints along with it. A second call finds a null body and does
// nothing.
void CPhysicsWorld::DestroyBody(CPhysicsObject* object)
{
    if (object == nullptr || object->body == nullptr || world_ == nullptr) return;
    for (b2Fixture* f = object->body->GetFixtureList(); f != nullptr; f = f->GetNext()) contacts_.Forget(f);
    physics::delete_body_joints(this, object->body);
    world_->DestroyBody(object->body);
    object->body = nullptr;
}

// Asks whether a would touch b if a stood at the given place, in the world's units and radians.
// Neither body is moved: a's shapes are tested with a transform of their own, b's with the real
// one.
bool CPhysicsWorld::TestOverlap(CInstance* a, CInstance* b, float x, float y, float angle)
{
    if (a->physicsBody == nullptr || b->physicsBody == nullptr) return false;
    const b2Body* ba = a->physicsBody->body;
    const b2Body* bb = b->physicsBody->body;
    if (ba == nullptr || bb == nullptr) return false;
    const b2Transform xfA(b2Vec2(x, y), b2Rot(angle));
    const b2Transform& xfB = bb->GetTransform();
    for (const b2Fixture* fa = ba->GetFixtureList(); fa != nullptr; fa = fa->GetNext())
        for (const b2Fixture* fb = bb->GetFixtureList(); fb != nullptr; fb = fb->GetNext())
            if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, xfA, xfB)) return true;
    return false;
}

// ---- contact queries ----

const PhysicsContact* CPhysicsWorld::contact_for(CInstance* instance) const
{
    // Update sets this around each pair of collision events, so outside them the contact queries
    // find nothing.
    const PhysicsContact* c = currentContact;
    if (c == nullptr || instance == nullptr) return nullptr;
    // A fixture can become null in the middle of an event, when the handler destroys a body and
    // Forget clears the record.
    const bool inA = c->fixtureA != nullptr && Physics_BodyInstance(c->fixtureA->GetBody()) == instance;
    const bool inB = c->fixtureB != nullptr && Physics_BodyInstance(c->fixtureB->GetBody()) == instance;
    return inA || inB ? c : nullptr;
}

int32_t CPhysicsWorld::GetContactPointCount(CInstance* instance) const
{
    const PhysicsContact* c = contact_for(instance);
    if (c == nullptr) return 0;
    int32_t total = 0;
    for (int32_t m = 0; m < c->manifoldCount; ++m) total += c->pointCounts[m];
    return total;
}

// Turns a running index over all manifolds into a manifold and a point within it: with point
// counts 2 and 1, n = 2 gives manifold 1, point 0. An index past the total returns false and
// leaves the outputs as they were.
bool CPhysicsWorld::find_point(CInstance* instance, int32_t n, int32_t* manifold, int32_t* point) const
{
    const PhysicsContact* c = contact_for(instance);
    if (c == nullptr || n < 0) return false;
    int32_t total = 0;
    for (int32_t m = 0; m < c->manifoldCount; ++m) {
        const int32_t count = c->pointCounts[m];
        if (n < total + count) {
            *manifold = m;
            *point = n - total;
            return true;
        }
        total += count;
    }
    return false;
}

// Gives the point in room units; x and y are written only on success.
bool CPhysicsWorld::GetContactPoint(CInstance* instance, int32_t index, float* x, float* y) const
{
    int32_t m = 0, p = 0;
    if (!find_point(instance, index, &m, &p)) return false;
    *x = currentContact->worldManifolds[m].points[p].x / scale;
    *y = currentContact->worldManifolds[m].points[p].y / scale;
    return true;
}

// All points of one manifold share its normal. It runs from fixture A to fixture B, whichever of
// the two belongs to the instance.
bool CPhysicsWorld::GetContactNormal(CInstance* instance, int32_t index, float* x, float* y) const
{
    int32_t m = 0, p = 0;
    if (!find_point(instance, index, &m, &p)) return false;
    *x = currentContact->worldManifolds[m].normal.x;
    *y = currentContact->worldManifolds[m].normal.y;
    return true;
}

// ---- the per-step update ----

void CPhysicsWorld::Update(int32_t fps, bool anyPath)
{
    // Besides skipping a meaningless rate, this protects the division by fps below. The rest runs
    // in order: paths, clean-up of destroyed instances, library steps, instance positions,
    // collision events.
    if (fps <= 0) return;
    RoomInstanceList* active = world::running_room().active;
    if (anyPath && active != nullptr) {
        for (CInstance* i = active->head; i != nullptr;) {
            // Read before the path event, whose handler may change the list.
            CInstance* next = i->roomNext;
            if (i->pathState != nullptr && i->pathState->pathIndex >= 0) {
                if (Instance_AdvancePath(i)) PerformEvent_Safe(i, i, EVENT_OTHER, 8);
                // Fetched after the event, since the handler may have removed or replaced the
                // body.
                CPhysicsObject* o = i->physicsBody;
                // Static and kinematic bodies are carried along the path; a dynamic body is left
                // to the simulation.
                if (o != nullptr && o->body != nullptr && o->body->GetType() != b2_dynamicBody)
                    o->SetPosition(i->x * scale, i->y * scale);
            }
            i = next;
        }
    }
    // Paths have advanced by now, so a pause stops only the simulation and its events.
    if (paused) return;

    // Bodies of destroyed instances go before the step; the others remember where they were.
    for (b2Body* b = world_->GetBodyList(); b != nullptr;) {
        // Taken first because deleting the instance's physics object may remove b from the list.
        b2Body* next = b->GetNext();
        CInstance* instance = Physics_BodyInstance(b);
        if (instance != nullptr && instance->physicsBody != nullptr) {
            if ((instance->instanceFlags & INSTANCE_DESTROYED) != 0) {
                delete instance->physicsBody;
                instance->physicsBody = nullptr;
            } else {
                instance->physicsBody->previousX = b->GetPosition().x;
                instance->physicsBody->previousY = b->GetPosition().y;
            }
        }
        b = next;
    }

    if (updatesPerSecond > 0) {
        const float step = 1.0f / float(updatesPerSecond);
        // Steps to make up one frame: 60 updates at 30 fps give two full steps, and at 40 fps the
        // ratio 1.5 gives one full and one half step. The simulated time comes to 1 / fps, apart
        // from rounding.
        for (float remaining = float(updatesPerSecond) / float(fps); remaining > 0.0f; remaining -= 1.0f)
            StepLibrary(remaining > 1.0f ? step : remaining * step);
    }
    // Also runs when no step was taken, so applied forces do not pile up from frame to frame.
    world_->ClearForces();

    const float inv = 1.0f / scale;
    for (b2Body* b = world_->GetBodyList(); b != nullptr; b = b->GetNext()) {
        CInstance* instance = Physics_BodyInstance(b);
        if (instance == nullptr) continue;
        const float a = b->GetAngle();
        const CPhysicsObject* o = instance->physicsBody;
        // Undoes the shift made in BindFixture. The offset is in room units, so it is turned by
        // the body's angle and added after the position has been converted.
        const b2Vec2 off = o != nullptr ? rotated(b2Vec2(o->offsetX, o->offsetY), a) : b2Vec2(0.0f, 0.0f);
        const b2Vec2& p = b->GetPosition();
        instance->SetPosition(inv * p.x + off.x, inv * p.y + off.y);
        instance->SetImageAngle(-a * 180.0f / kPi);
    }

    // Collision events, the most recent record first.
    while (PhysicsContact* c = contacts_.Pop()) {
        // Fixtures destroyed by an earlier handler in this same loop were cleared by Forget.
        if (c->fixtureA == nullptr || c->fixtureB == nullptr) continue;
        CInstance* a = Physics_BodyInstance(c->fixtureA->GetBody());
        CInstance* b = Physics_BodyInstance(c->fixtureB->GetBody());
        if (a == nullptr || b == nullptr) continue;
        // Makes the contact queries answer for this pair during both events; it is reset
        // afterwards because the record may be reused.
        currentContact = c;
        if ((a->instanceFlags & INSTANCE_DESTROYED) == 0 && (b->instanceFlags & INSTANCE_DESTROYED) == 0) {
            PerformEvent_Safe(a, b, EVENT_COLLISION, b->object_index);
            PerformEvent_Safe(b, a, EVENT_COLLISION, a->object_index);
        }
        currentContact = nullptr;
    }
}

// Bodies move first, then the particles for the same time against the bodies' new state. One
// iteration count serves both velocity and position solving.
void CPhysicsWorld::StepLibrary(float dt)
{
    world_->Step(dt, iterations, iterations);
    particles_->Step(dt, world_.get());
}

// Null when there is no current room or the room has no physics world, so callers have to test it.
CPhysicsWorld* Physics_CurrentWorld()
{
    return CurrentRoom != nullptr ? static_cast<CPhysicsWorld*>(CurrentRoom->physicsWorld) : nullptr;
}

void PhysicsWorldUpdate(int32_t fps, bool anyPath)
{
    if (CPhysicsWorld* world = Physics_CurrentWorld()) world->Update(fps, anyPath);
}
