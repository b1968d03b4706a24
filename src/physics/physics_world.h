// CPhysicsWorld: a room's physics world, the runner's wrapper around a Box2D world. It owns the
// library world, the contact stack that turns library contacts into collision events, the
// contact listener, the contact filter and the debug renderer installed in the library world,
// the pixel-to-metre scale, the update rate, the paused flag and the 32 collision categories;
// beside the library world, its particle system (physics_particle_system.h), stepped after each
// library sub-step, with the particle-group table that turns groups into small integer ids.
//
// Units: the library works in metres, seconds and radians; rooms in pixels and degrees. A room
// position times the scale is a library position. An instance's image_angle is the negated body
// angle in degrees.
//
// Collision filtering is 32 bits wide although the library's filter fields are 16: each fixture's
// library filter holds its object's collision category slot + 1 in the category field (0: none)
// and its collision group in the group field (16 bits, as the group always was); the contact
// filter (PhysicsContactFilter) takes the category bit and mask from the slot. When a new slot
// adds bits to the masks of existing slots, the fixtures of the bodies in those slots are
// refiltered.
//
// Ownership: the Room owns its world (Room::physicsWorld, made and freed through the room
// services that physics/physics_services.h installs). Bodies belong to the library world; each
// instance's CPhysicsObject belongs to the instance and names the world it was made in. Tear-down
// releases the CPhysicsObject of every instance whose body is in this world, whichever room is
// current, so that no instance keeps a body of a world that is gone.
// Thread: main thread only.
// Failure: library checks that game code can break are made first (physics_checks.h).
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/physics_particle_system.h"

class CInstance;
class IBuffer;
class CPhysicsFixture;
class CPhysicsJoint;
class CPhysicsObject;
class CPhysicsWorld;

struct CollisionCategory {
    int32_t objectIndex = -1;  // -1: free slot
    uint32_t categoryBit = 0;
    uint32_t mask = 0;
};
constexpr int32_t kCollisionCategories = 32;

// One fixture pair's reports of one world update: up to 8 manifolds, each kept as its point
// count and its world form (normal and points in metres) when reported; nothing else of a
// manifold is read. A fixture becomes null when it is removed.
constexpr int32_t kMaxContactManifolds = 8;
struct PhysicsContact {
    int32_t manifoldCount = 0;
    b2Fixture* fixtureA = nullptr;
    b2Fixture* fixtureB = nullptr;
    int32_t pointCounts[kMaxContactManifolds];
    b2WorldManifold worldManifolds[kMaxContactManifolds];

    // Stores the report, or warns and drops it when 8 are already there.
    void AddManifold(const b2Manifold& manifold, const b2WorldManifold& world);
};

// The records of one update, popped last in, first out. A record is found again by its fixture
// pair in either order; the pair index keeps that lookup constant-time.
class PhysicsContactStack {
public:
    PhysicsContactStack() { records_.reserve(10); }
    void Push(b2Contact* contact);
    // The top record, or null when empty.
    PhysicsContact* Pop();
    // Sets fixture A or B of every stored record that is this fixture to null.
    void Forget(const b2Fixture* fixture);
    int32_t count() const { return count_; }

private:
    static uint64_t pair_key(const b2Fixture* a, const b2Fixture* b);
    // The slot of `key` in the open-addressed index: its own, or the empty one where it would go.
    size_t find_slot(uint64_t key) const;
    void grow_index();

    std::vector<PhysicsContact> records_;
    int32_t count_ = 0;
    // Pair key -> record, for the records of this update: open addressing over a power-of-two
    // table, key 0 free; emptied (not freed) when a new update files its first record.
    std::vector<uint64_t> keys_;
    std::vector<int32_t> slots_;
    int32_t indexed_ = 0;
};

class CRunnerContactListener : public b2ContactListener {
public:
    explicit CRunnerContactListener(CPhysicsWorld* world) : world_(world) {}
    // No fixture made by this system carries user data, so BeginContact files nothing.
    void BeginContact(b2Contact*) override {}
    void EndContact(b2Contact*) override {}
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override;

private:
    CPhysicsWorld* world_;
};

// The 32-bit filter rule: a shared positive group always collides, a shared negative group
// never does; otherwise (catA & maskB) && (catB & maskA).
class PhysicsContactFilter : public b2ContactFilter {
public:
    explicit PhysicsContactFilter(CPhysicsWorld* world) : world_(world) {}
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;

private:
    CPhysicsWorld* world_;
};

class CPhysicsDebugRender;

class CPhysicsWorld {
public:
    // A world with gravity (0, 10), 10 iterations, the scale (metres per pixel) and the rate.
    CPhysicsWorld(float scale, int32_t updatesPerSecond);
    // A fresh world with the source's rate, iterations, scale and current gravity.
    static CPhysicsWorld* ConstructCopy(const CPhysicsWorld& source);
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // Sets the gravity (library units); a non-zero gravity wakes every sleeping dynamic body.
    void SetGravity(float x, float y);
    // The collision category slot of the object (0..31), or -1 when it pairs with nothing or no
    // slot is free (the latter raises "Unable to assign a collision category ...").
    int32_t AssignCollisionCategory(int32_t objectIndex);
    // Category bit and mask of a slot (0 and 0 for -1).
    uint32_t category_bit(int32_t slot) const;
    uint32_t category_mask(int32_t slot) const;

    // Binds definition F to instance I at offset (ox, oy) room pixels; with offsetMovesBody the
    // body origin moves by the rotated offset (object physics), else the shape does. The first
    // bind creates the body and the instance's CPhysicsObject. Returns the per-body fixture id,
    // or -1.
    int32_t BindFixture(CPhysicsFixture* fixture, CInstance* instance, float ox, float oy, bool offsetMovesBody);
    // Forgets the contacts of the body's fixtures, deletes the records of its joints (and of gear
    // joints over them) and destroys the library body. The CPhysicsObject is the caller's.
    void DestroyBody(CPhysicsObject* object);
    // Whether A's fixtures placed at (x, y, angle) (metres, radians) overlap B's where B is.
    bool TestOverlap(CInstance* a, CInstance* b, float x, float y, float angle);

    // ---- contacts ----
    void AddContact(b2Contact* contact) { contacts_.Push(contact); }
    void ForgetFixtureContacts(const b2Fixture* fixture) { contacts_.Forget(fixture); }
    int32_t GetContactPointCount(CInstance* instance) const;
    bool GetContactPoint(CInstance* instance, int32_t index, float* x, float* y) const;
    bool GetContactNormal(CInstance* instance, int32_t index, float* x, float* y) const;

    // ---- the per-step update (PhysicsWorldUpdate) ----
    void Update(int32_t fps, bool anyPath);

    // ---- joints (physics_joint.cpp); each returns the new joint id, or -1 ----
    int32_t CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float ax, float ay, float bx, float by,
                                bool collide);
    int32_t CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float ax, float ay, float bx, float by,
                            float maxLength, bool collide);
    int32_t CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower, float upper,
                                bool limit, float maxTorque, float speed, bool motor, bool collide);
    int32_t CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                                 float lower, float upper, bool limit, float maxForce, float speed, bool motor,
                                 bool collide);
    int32_t CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float gax, float gay, float gbx, float gby,
                              float lax, float lay, float lbx, float lby, float ratio, bool collide);
    int32_t CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                             bool motor, float maxTorque, float speed, float frequency, float damping, bool collide);
    int32_t CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* j1, CPhysicsJoint* j2, float ratio);
    int32_t CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float angleDegrees,
                            float frequency, float damping, bool collide);
    int32_t CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                float maxTorque, bool collide);
    bool DeleteJoint(int32_t id);

    // Draws the library world with the game's flag word (physics_debug_draw.cpp); with the
    // shapes bit the particles too, each an outline circle of the radius in its own colour.
    void DrawDebug(uint32_t gameFlags);

    // ---- particles (physics_particles.cpp); pixels in, pixels out ----
    // Colours are engine colours (red in the low byte); alpha 0..1 becomes a byte, clamped.
    PhysicsParticleSystem& particles() { return *particles_; }
    int32_t CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour, float alpha,
                           int32_t category);
    void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angleDegrees, float vx,
                            float vy, float angularDegrees, int32_t colour, float alpha, float strength,
                            int32_t category);
    void SetParticleGroupBox(float halfWidth, float halfHeight);
    void SetParticleGroupCircle(float radius);
    void SetParticleGroupPolygon();
    void AddParticleGroupPoint(float x, float y);
    // The new group's id (its slot in the group table), or -1 when refused: no shape yet, or a
    // polygon the library could not outline.
    int32_t EndParticleGroup();
    void JoinParticleGroups(int32_t a, int32_t b);
    void DeleteParticleGroup(int32_t id);
    void DeleteParticle(int32_t index);
    int32_t DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    int32_t DeleteParticlesInCircle(float x, float y, float radius);
    // Points as x, y pairs; at most the first 8 are used; fewer than 3, or points without an
    // outline, are refused (0).
    int32_t DeleteParticlesInPolygon(const float* xy, int32_t count);
    void SetParticleFlags(int32_t index, uint32_t flags);
    void SetParticleCategoryFlags(int32_t category, uint32_t flags);
    void SetParticleGroupFlags(int32_t id, uint32_t flags);
    // The group of an id, or null (outside the table or an empty slot).
    PhysicsParticleGroup* particle_group(int32_t id) const;
    int32_t particle_group_table_size() const { return int32_t(groupTable_.size()); }
    float GetParticleGroupCount(int32_t id) const;
    float GetParticleGroupFlags(int32_t id) const;
    float GetParticleGroupMass(int32_t id) const;
    float GetParticleGroupInertia(int32_t id) const;
    float GetParticleGroupCentreX(int32_t id) const;
    float GetParticleGroupCentreY(int32_t id) const;
    float GetParticleGroupX(int32_t id) const;
    float GetParticleGroupY(int32_t id) const;
    float GetParticleGroupVelocityX(int32_t id) const;
    float GetParticleGroupVelocityY(int32_t id) const;
    float GetParticleGroupAngularVelocity(int32_t id) const;
    float GetParticleGroupAngle(int32_t id) const;
    // Export of the fields the data flags select (1 flags u32, 2 position f32 x2, 4 velocity
    // f32 x2, 8 colour u32 as ARGB, 16 category s32); the buffer's cursor ends where it began.
    void WriteAllParticleData(IBuffer* buffer, uint32_t dataFlags);
    void WriteParticleGroupData(int32_t id, IBuffer* buffer, uint32_t dataFlags);
    void WriteOneParticleData(int32_t index, IBuffer* buffer, uint32_t dataFlags);
    void DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage);
    void DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage, float xscale,
                          float yscale, float angleRadians, int32_t colour, float alpha);
    // One library step of dt seconds followed by one particle step.
    void StepLibrary(float dt);

    b2World* library() { return world_.get(); }
    float scale = 0.1f;
    int32_t updatesPerSecond = 30;
    int32_t iterations = 10;
    bool paused = false;
    CollisionCategory categories[kCollisionCategories];
    PhysicsContact* currentContact = nullptr;

private:
    void Init();
    // Refilters the fixtures of every body whose slot is in `slots` (a bit set).
    void refilter_slots(uint32_t slots);
    const PhysicsContact* contact_for(CInstance* instance) const;
    // Walks the manifolds of the current contact to point n: the manifold, and the point in it.
    bool find_point(CInstance* instance, int32_t n, int32_t* manifold, int32_t* point) const;
    int32_t file_joint(b2JointDef& def, int32_t kind);
    void WriteParticleData(IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t end);
    void draw_particles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage, bool ext,
                        float xscale, float yscale, float angle, uint32_t colour);
    static void group_destroyed(void* world, PhysicsParticleGroup* group);

    std::unique_ptr<b2World> world_;
    PhysicsContactStack contacts_;
    std::unique_ptr<CRunnerContactListener> listener_;
    std::unique_ptr<PhysicsContactFilter> filter_;
    std::unique_ptr<CPhysicsDebugRender> renderer_;

    // Particles: the system, the group being defined and its shape (kept from group to group),
    // and the group table (index = group id, null = empty slot).
    std::unique_ptr<PhysicsParticleSystem> particles_;
    PhysicsParticleGroupDef groupDef_;
    enum class GroupShape { None, Circle, Box, Polygon } groupShape_ = GroupShape::None;
    b2CircleShape groupCircle_;
    b2PolygonShape groupBox_;
    std::vector<b2Vec2> groupPoints_;
    std::vector<PhysicsParticleGroup*> groupTable_;
};

// The current room's world, or null.
CPhysicsWorld* Physics_CurrentWorld();
// The per-step update of the current room's world: fps <= 0 does nothing, not even paths.
void PhysicsWorldUpdate(int32_t fps, bool anyPath);
