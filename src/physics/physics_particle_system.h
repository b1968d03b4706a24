// The particle system of a physics world: soft particles (water by default; flags choose walls,
// viscous liquid and pass through otherwise) and particle groups, stepped after each sub-step
// of the library world and pushed out of its fixtures.
//
// Defaults: radius 1 m, density 1, gravity scale 1, damping 1, no maximum count (0).
//
// Indices: particles are kept in arrays in index order. Destroying a particle marks it with the
// zombie flag; it stays (and keeps its index) until the next step, which removes every marked
// particle and moves the later ones down, keeping their order. A group's particles always form
// one contiguous index range: a group is appended whole, removal keeps order, and a join moves
// the second group's particles next to the first's.
//
// Groups are owned by the system; a group that becomes empty is destroyed at the step that
// empties it (unless it has the can-be-empty group flag), and the listener hears of it first.
//
// Solver (one iteration per step of length dt): gravity times the gravity scale; neighbours
// found on a uniform grid of one diameter (particles sorted by cell with a radix sort, so the
// search and the solve walk memory in cell order); pressure from the summed contact weights;
// damping of approaching pairs; viscosity for viscous particles; contacts with fixtures (found
// with QueryAABB) that add weight and pressure along the shape's normal, push the particle out
// and give the impulse back to dynamic bodies; rigid groups keep a rigid motion; wall particles
// do not move; speeds are limited to one diameter per step.
//
// Thread: main thread only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

// Particle flags read by the solver (other bits are stored and passed through).
constexpr uint32_t kParticleZombie = 1u << 1;
constexpr uint32_t kParticleWall = 1u << 2;
constexpr uint32_t kParticleViscous = 1u << 5;
// Group flags read by the system.
constexpr uint32_t kParticleGroupSolid = 1u << 0;
constexpr uint32_t kParticleGroupRigid = 1u << 1;
constexpr uint32_t kParticleGroupCanBeEmpty = 1u << 2;

struct PhysicsParticleColour {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct PhysicsParticleDef {
    uint32_t flags = 0;
    b2Vec2 position{0.0f, 0.0f};
    b2Vec2 velocity{0.0f, 0.0f};
    PhysicsParticleColour colour;
    int32_t userData = 0;
};

struct PhysicsParticleGroupDef {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    PhysicsParticleColour colour;
    float strength = 1.0f;
    const b2Shape* shape = nullptr;  // in the group's frame
    bool destroyAutomatically = true;
    int32_t userData = 0;
};

class PhysicsParticleSystem;

class PhysicsParticleGroup {
public:
    int32_t GetBufferIndex() const { return first_; }
    int32_t GetParticleCount() const { return last_ - first_; }
    uint32_t GetGroupFlags() const { return groupFlags_; }
    void SetGroupFlags(uint32_t flags) { groupFlags_ = flags; }
    int32_t GetUserData() const { return userData_; }
    float GetMass() const;
    float GetInertia() const;
    b2Vec2 GetCenter() const;
    b2Vec2 GetLinearVelocity() const;
    float GetAngularVelocity() const;
    // The group's transform: where it was made, or for a rigid group the rigid motion fitted to
    // where its particles are now.
    b2Vec2 GetPosition() const { return transform().p; }
    float GetAngle() const { return transform().q.GetAngle(); }

private:
    friend class PhysicsParticleSystem;
    b2Transform transform() const;

    PhysicsParticleSystem* system_ = nullptr;
    int32_t first_ = 0, last_ = 0;
    uint32_t groupFlags_ = 0;
    float strength_ = 1.0f;
    int32_t userData_ = 0;
    bool destroyAutomatically_ = true;
    bool toBeDestroyed_ = false;
    b2Transform made_;            // position and angle at creation
    b2Vec2 localCentre_{0, 0};    // centre of the particles' creation positions, group frame
};

class PhysicsParticleSystem {
public:
    PhysicsParticleSystem();
    ~PhysicsParticleSystem();
    PhysicsParticleSystem(const PhysicsParticleSystem&) = delete;
    PhysicsParticleSystem& operator=(const PhysicsParticleSystem&) = delete;

    // Called with each group just before it is destroyed (emptied, deleted or joined away).
    void SetGroupListener(void (*listener)(void* context, PhysicsParticleGroup* group), void* context)
    {
        listener_ = listener;
        listenerContext_ = context;
    }

    // The new particle's index, or -1 when the maximum count is reached.
    int32_t CreateParticle(const PhysicsParticleDef& def);
    // Marks the particle destroyed; it leaves at the next step.
    void DestroyParticle(int32_t index);
    // Marks every live particle inside the shape (placed by xf) destroyed; their number.
    int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf);

    // Particles on a lattice of 0.75 diameters inside the shape, contiguous, each moving with
    // v + omega x r. The group is made even when no lattice point falls inside the shape; an
    // empty group goes at the next step unless it may be empty.
    PhysicsParticleGroup* CreateParticleGroup(const PhysicsParticleGroupDef& def);
    // Moves b's particles into a (b's range placed right after a's) and destroys b.
    void JoinParticleGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b);
    // Marks the group's particles destroyed; the group goes at the next step.
    void DestroyParticlesInGroup(PhysicsParticleGroup* group);

    // One step of length dt in the library world (gravity, fixtures).
    void Step(float dt, b2World* world);

    int32_t GetParticleCount() const { return int32_t(flags_.size()); }
    int32_t GetParticleGroupCount() const { return int32_t(groups_.size()); }
    uint32_t* GetFlagsBuffer() { return flags_.data(); }
    const b2Vec2* GetPositionBuffer() const { return positions_.data(); }
    b2Vec2* GetPositionBuffer() { return positions_.data(); }
    const b2Vec2* GetVelocityBuffer() const { return velocities_.data(); }
    b2Vec2* GetVelocityBuffer() { return velocities_.data(); }
    const PhysicsParticleColour* GetColourBuffer() const { return colours_.data(); }
    const int32_t* GetUserDataBuffer() const { return userData_.data(); }
    void SetParticleFlags(int32_t index, uint32_t flags);

    int32_t GetMaxParticleCount() const { return maxCount_; }
    // Refused (false) below the current count; 0 means no maximum.
    bool SetMaxParticleCount(int32_t count);
    float GetRadius() const { return radius_; }
    // Refused (false) unless finite and above 0.
    bool SetRadius(float radius);
    float GetDensity() const { return density_; }
    void SetDensity(float density) { density_ = density; }
    float GetDamping() const { return damping_; }
    void SetDamping(float damping) { damping_ = damping; }
    float GetGravityScale() const { return gravityScale_; }
    void SetGravityScale(float scale) { gravityScale_ = scale; }

    float ParticleMass() const;
    float ParticleStride() const { return 0.75f * 2.0f * radius_; }

    // Process state: every particle and group gone.
    void Clear();

private:
    friend class PhysicsParticleGroup;
    struct Contact {
        int32_t a, b;  // sorted slots
        float w;
        b2Vec2 n;      // from a to b
    };
    struct BodyContact {
        int32_t a;  // sorted slot
        b2Body* body;
        b2Fixture* fixture;
        int32_t child;
        float w;    // 1 - distance / diameter, at the step's start
        b2Vec2 n;   // from the shape to the particle
    };

    void append(const PhysicsParticleDef& def, const b2Vec2& local);
    void destroy_group(PhysicsParticleGroup* group);
    // Removes marked particles and empty or deleted groups.
    void compact();
    // Applies a permutation (new index -> old index) to every particle array.
    void permute(const std::vector<int32_t>& order);
    void sort_by_cell();
    void find_contacts();
    void find_body_contacts(b2World* world);
    void solve(float dt);
    // Pushes particles that ended closer than the radius to a fixture out along its normal and
    // takes away their approach, giving the impulse to dynamic bodies.
    void collide_bodies();

    std::vector<uint32_t> flags_;
    std::vector<b2Vec2> positions_;
    std::vector<b2Vec2> velocities_;
    std::vector<PhysicsParticleColour> colours_;
    std::vector<int32_t> userData_;
    std::vector<PhysicsParticleGroup*> groupOf_;
    std::vector<b2Vec2> local_;  // creation position in the group's frame (rigid fitting)
    std::vector<std::unique_ptr<PhysicsParticleGroup>> groups_;
    bool hasZombies_ = false;

    float radius_ = 1.0f;
    float density_ = 1.0f;
    float damping_ = 1.0f;
    float gravityScale_ = 1.0f;
    int32_t maxCount_ = 0;

    void (*listener_)(void*, PhysicsParticleGroup*) = nullptr;
    void* listenerContext_ = nullptr;

    // Step scratch, in cell order: keys, original indices, positions, velocities, weights.
    std::vector<uint64_t> keys_, keysTmp_;
    std::vector<int32_t> order_, orderTmp_;
    std::vector<b2Vec2> sp_, sv_;
    std::vector<uint32_t> sflags_;
    std::vector<float> weight_, pressure_;
    std::vector<int32_t> rigid_;  // per sorted slot: ordinal of its rigid group, or -1
    std::vector<Contact> contacts_;
    std::vector<BodyContact> bodyContacts_;
    int32_t minCellX_ = 0, minCellY_ = 0, spanX_ = 1;
};
