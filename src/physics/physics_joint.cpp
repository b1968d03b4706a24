// Joints: creation of the nine kinds, the registry, the motor switch and the value table.
#include "physics/physics_joint.h"

#include <map>
#include <memory>

#include "physics/physics_checks.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"

namespace {

// Creates library joints between two bodies and files a record for each under an integer id,
// through which motors and numbered values are later reached. Record and library joint point at
// each other, so both are taken down together: the record first, because it is found through the
// joint's user data, then the joint. Creation checks its arguments, wakes both bodies, fills a
// library definition with pixels turned into metres, and files the result. The kind stored in the
// record decides which library type a joint is cast to, so it must match what was created.
constexpr float kPi = 3.1415927f;

std::map<int32_t, std::unique_ptr<CPhysicsJoint>> g_joints;
int32_t g_nextJointId = 1;

// Gives null once forget_joint_record or joint_registry_reset has zeroed the user data.
CPhysicsJoint* record_of(const b2Joint* joint)
{
    return reinterpret_cast<CPhysicsJoint*>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
}

// Destroys a joint and its record, gear joints over it first (a gear joint keeps pointers to
// the two joints it couples, and the library does not remove it with them).
void destroy_joint(CPhysicsWorld* world, b2Joint* joint)
{
    b2World* library = world->library();
    // Only these two kinds can be coupled by a gear, as CreateGearJoint enforces, so other joints
    // skip the scan.
    if (joint->GetType() == e_revoluteJoint || joint->GetType() == e_prismaticJoint) {
        for (b2Joint* g = library->GetJointList(); g != nullptr;) {
            // Read before the gear may be destroyed, since its link to the next joint goes with
            // it.
            b2Joint* next = g->GetNext();
            if (g->GetType() == e_gearJoint) {
                auto* gear = static_cast<b2GearJoint*>(g);
                if (gear->GetJoint1() == joint || gear->GetJoint2() == joint) {
                    physics::forget_joint_record(g);
                    library->DestroyJoint(g);
                }
            }
            g = next;
        }
    }
    // Must come before DestroyJoint, because the record is looked up through the joint's user
    // data.
    physics::forget_joint_record(joint);
    library->DestroyJoint(joint);
}

// The library does not wake bodies when a joint is added, so a sleeping pair would ignore the new
// joint until something else roused it.
void wake(CPhysicsObject* a, CPhysicsObject* b)
{
    a->body->SetAwake(true);
    b->body->SetAwake(true);
}

void wake(b2Joint* j)
{
    j->GetBodyA()->SetAwake(true);
    j->GetBodyB()->SetAwake(true);
}

// The library's reading of a frequency and damping ratio between the joint's bodies.
void soft_linear(b2Joint* j, float frequency, float ratio, float* stiffness, float* damping)
{
    b2LinearStiffness(*stiffness, *damping, frequency, ratio, j->GetBodyA(), j->GetBodyB());
}

CPhysicsWorld* reading_world(const CPhysicsJoint& j)
{
    // Values are converted with the current world's scale, and the joint's own world serves only
    // when there is no current one. An anchor at 5 m reads as 50 pixels under a scale of 0.1 but
    // as 100 under 0.05, whichever world made the joint.
    CPhysicsWorld* current = Physics_CurrentWorld();
    return current != nullptr ? current : j.world;
}

}  // namespace

// ---- registry ----

CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, b2Joint* joint, int32_t kind)
{
    auto record = std::make_unique<CPhysicsJoint>();
    record->world = world;
    record->joint = joint;
    record->id = g_nextJointId++;
    record->kind = kind;
    // The record lives on the heap, so this address stays good while the map changes, until the
    // record is erased.
    joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(record.get());
    CPhysicsJoint* raw = record.get();
    g_joints[raw->id] = std::move(record);
    return raw;
}

CPhysicsJoint* PhysicsJoint_Find(int32_t id)
{
    const auto it = g_joints.find(id);
    return it != g_joints.end() ? it->second.get() : nullptr;
}

CPhysicsJoint* PhysicsJoint_FindByLibraryJoint(const b2Joint* joint) { return record_of(joint); }

bool PhysicsJoint_Delete(CPhysicsWorld*, int32_t id)
{
    CPhysicsJoint* record = PhysicsJoint_Find(id);
    if (record == nullptr) return false;
    // The world argument is ignored: the joint is destroyed in the world that its record names.
    // The record is freed by this call, so pointers to it end here.
    destroy_joint(record->world, record->joint);
    return true;
}

bool CPhysicsWorld::DeleteJoint(int32_t id) { return PhysicsJoint_Delete(this, id); }

namespace physics {

// Takes the head of the body's joint list afresh on each turn rather than walking it, because
// destroying one joint may also remove gear joints from the same list.
void delete_body_joints(CPhysicsWorld* world, b2Body* body)
{
    while (b2JointEdge* edge = body->GetJointList()) destroy_joint(world, edge->joint);
}

// Frees the record but leaves the library joint in place. A joint with no record is ignored, so a
// second call does no harm.
void forget_joint_record(b2Joint* joint)
{
    CPhysicsJoint* record = record_of(joint);
    if (record == nullptr) return;
    joint->GetUserData().pointer = 0;
    g_joints.erase(record->id);
}

void joint_registry_reset()
{
    // Writes into the library joints, so it must run while they still exist. With the pointers
    // zeroed, a lookup by library joint gives null instead of a freed record.
    for (auto& [id, record] : g_joints)
        if (record->joint != nullptr) record->joint->GetUserData().pointer = 0;
    g_joints.clear();
    g_nextJointId = 1;
}

}  // namespace physics

// ---- creation ----

int32_t CPhysicsWorld::file_joint(b2JointDef& def, int32_t kind)
{
    // The library copies what it needs from the definition, so callers can build it on the stack.
    // Joints cannot be created while the library is stepping the world.
    b2Joint* joint = world_->CreateJoint(&def);
    return PhysicsJoint_Create(this, joint, kind)->id;
}

namespace {

// Two different bodies: the library refuses a joint of a body with itself.
bool distinct(const CPhysicsObject* a, const CPhysicsObject* b)
{
    // Tested before the bodies are woken, so a refused pair is left as it was and the caller
    // returns -1.
    return physics::check(a->body != b->body, L"def->bodyA != def->bodyB");
}

}  // namespace

int32_t CPhysicsWorld::CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float ax, float ay, float bx,
                                           float by, bool collide)
{
    if (!distinct(a, b)) return -1;
    wake(a, b);
    b2DistanceJointDef def;
    // Initialize takes world points and fixes the length, with its minimum and maximum, at their
    // present distance. Anchors at (100,100) and (200,100) with a scale of 0.1 give a rod of 10 m.
    def.Initialize(a->body, b->body, b2Vec2(ax * scale, ay * scale), b2Vec2(bx * scale, by * scale));
    def.collideConnected = collide;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    return file_joint(def, kJointDistance);
}

int32_t CPhysicsWorld::CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float ax, float ay, float bx, float by,
                                       float maxLength, bool collide)
{
    if (!distinct(a, b)) return -1;
    wake(a, b);
    b2DistanceJointDef def;
    def.bodyA = a->body;
    def.bodyB = b->body;
    // Filled by hand instead of through Initialize, which would pin the minimum and maximum to the
    // present distance; the anchors must therefore be turned into body coordinates here.
    def.localAnchorA = a->body->GetLocalPoint(b2Vec2(ax * scale, ay * scale));
    def.localAnchorB = b->body->GetLocalPoint(b2Vec2(bx * scale, by * scale));
    // A rope is a distance joint with slack: no spring, no useful minimum, only an upper limit. A
    // maxLength of 50 with a scale of 0.1 lets the anchors drift up to 5 m apart.
    def.minLength = 0.0f;
    def.maxLength = maxLength * scale;
    def.length = maxLength * scale;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collide;
    return file_joint(def, kJointRope);
}

int32_t CPhysicsWorld::CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower,
                                           float upper, bool limit, float maxTorque, float speed, bool motor,
                                           bool collide)
{
    if (!distinct(a, b)) return -1;
    wake(a, b);
    b2RevoluteJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
    // Angles reach the library unconverted, so they must be radians here, whereas SetValue takes
    // the same limits in degrees. They are measured from the bodies' relative angle at creation.
    def.lowerAngle = lower;
    def.upperAngle = upper;
    def.enableLimit = limit;
    def.maxMotorTorque = maxTorque;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return file_joint(def, kJointRevolute);
}

int32_t CPhysicsWorld::CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                            float axisY, float lower, float upper, bool limit, float maxForce,
                                            float speed, bool motor, bool collide)
{
    // The library's prismatic joint aborts on translations out of order (or not numbers).
    if (!distinct(a, b) || !physics::check(lower * scale <= upper * scale, L"m_lowerTranslation <= m_upperTranslation"))
        return -1;
    wake(a, b);
    b2PrismaticJointDef def;
    // The axis is a direction, so it is not scaled. Limits count from the pose at creation, where
    // the translation is zero.
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale), b2Vec2(axisX, axisY));
    def.lowerTranslation = lower * scale;
    def.upperTranslation = upper * scale;
    def.enableLimit = limit;
    def.maxMotorForce = maxForce;
    // Passed on in metres per second, without the pixel scaling that the limits get.
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return file_joint(def, kJointPrismatic);
}

int32_t CPhysicsWorld::CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float gax, float gay, float gbx,
                                         float gby, float lax, float lay, float lbx, float lby, float ratio,
                                         bool collide)
{
    // The library aborts on a ratio this small. A ratio that is not a number fails the comparison
    // too and is refused.
    if (!distinct(a, b) || !physics::check(ratio > b2_epsilon, L"ratio > b2_epsilon")) return -1;
    wake(a, b);
    b2PulleyJointDef def;
    // Ground anchors are room pixels, but the body anchors are already metres in each body's own
    // frame; they become world points only because Initialize expects those to measure the rope
    // lengths. The pulley keeps lengthA + ratio * lengthB constant: with ratio 2 and lengths 3 and
    // 4 the sum is 11, so shortening B by 1 lengthens A by 2.
    def.Initialize(a->body, b->body, b2Vec2(gax * scale, gay * scale), b2Vec2(gbx * scale, gby * scale),
                   a->body->GetWorldPoint(b2Vec2(lax, lay)), b->body->GetWorldPoint(b2Vec2(lbx, lby)), ratio);
    // Puts the given local anchors back exactly, without the rounding of the trip to world space
    // and back.
    def.localAnchorA.Set(lax, lay);
    def.localAnchorB.Set(lbx, lby);
    def.collideConnected = collide;
    return file_joint(def, kJointPulley);
}

int32_t CPhysicsWorld::CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                        float axisY, bool motor, float maxTorque, float speed, float frequency,
                                        float damping, bool collide)
{
    if (!distinct(a, b)) return -1;
    wake(a, b);
    b2WheelJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale), b2Vec2(axisX, axisY));
    def.enableMotor = motor;
    def.maxMotorTorque = maxTorque;
    def.motorSpeed = speed;
    // The result depends on the masses the bodies have now; a later change of mass does not reach
    // the joint until value 17 or 18 is set.
    b2LinearStiffness(def.stiffness, def.damping, frequency, damping, a->body, b->body);
    def.collideConnected = collide;
    const int32_t id = file_joint(def, kJointWheel);
    CPhysicsJoint* record = PhysicsJoint_Find(id);
    // The library keeps only stiffness and damping, so the record must hold the pair they came
    // from, for GetValue to report and for apply_soft to work from.
    record->frequency = frequency;
    record->dampingRatio = damping;
    return id;
}

int32_t CPhysicsWorld::CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* j1, CPhysicsJoint* j2,
                                       float ratio)
{
    // The library can gear only these two kinds. Both records are read without a test, so neither
    // may be null.
    auto geared = [](const CPhysicsJoint* j) { return j->kind == kJointRevolute || j->kind == kJointPrismatic; };
    if (!geared(j1) || !geared(j2)) return -1;
    if (!distinct(a, b)) return -1;
    wake(a, b);
    b2GearJointDef def;
    def.bodyA = a->body;
    def.bodyB = b->body;
    def.joint1 = j1->joint;
    def.joint2 = j2->joint;
    // The gear holds coordinate1 + ratio * coordinate2 constant: with two revolute joints and
    // ratio 2, turning the second by 1 radian turns the first by -2.
    def.ratio = ratio;
    def.collideConnected = false;
    return file_joint(def, kJointGear);
}

int32_t CPhysicsWorld::CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float angleDegrees,
                                       float frequency, float damping, bool collide)
{
    if (!distinct(a, b)) return -1;
    wake(a, b);
    b2WeldJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
    // Replaces the present relative angle that Initialize stored, so the weld pulls the bodies to
    // the given angle. The sign flips for a screen with y down: 90 degrees becomes -1.5708
    // radians.
    def.referenceAngle = -angleDegrees * kPi / 180.0f;
    // The angular form works from the bodies' rotational inertia, not their mass. A frequency of 0
    // gives zero stiffness, which makes the weld rigid.
    b2AngularStiffness(def.stiffness, def.damping, frequency, damping, a->body, b->body);
    def.collideConnected = collide;
    const int32_t id = file_joint(def, kJointWeld);
    CPhysicsJoint* record = PhysicsJoint_Find(id);
    record->frequency = frequency;
    record->dampingRatio = damping;
    return id;
}

int32_t CPhysicsWorld::CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                           float maxTorque, bool collide)
{
    if (!distinct(a, b)) return -1;
    wake(a, b);
    b2FrictionJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
    // Force and torque go through in the library's units; only the anchor is scaled.
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    def.collideConnected = collide;
    return file_joint(def, kJointFriction);
}

// ---- motor and values ----

void CPhysicsJoint::EnableMotor(bool on)
{
    // Kinds without a motor fall through untouched, and their bodies are not woken.
    switch (kind) {
    case kJointRevolute: wake(joint); static_cast<b2RevoluteJoint*>(joint)->EnableMotor(on); break;
    case kJointPrismatic: wake(joint); static_cast<b2PrismaticJoint*>(joint)->EnableMotor(on); break;
    case kJointWheel: wake(joint); static_cast<b2WheelJoint*>(joint)->EnableMotor(on); break;
    default: break;
    }
}

// Looks a value up by number. A number that does not apply to this kind gives 0, which a caller
// cannot tell from a real zero.
float CPhysicsJoint::GetValue(int32_t valueId) const
{
    const float scale = reading_world(*this)->scale;
    const float invDt = float(reading_world(*this)->updatesPerSecond);
    // Two step rates are in use: reactions (4 to 6) take the reading world's, motor torque and
    // force (9 and 13) take that of the joint's own world. The library multiplies its stored
    // impulse by the rate, so 0.5 at 60 updates a second reads as 30.
    const float ownInvDt = float(world->updatesPerSecond);
    auto revolute = [this] { return static_cast<b2RevoluteJoint*>(joint); };
    auto prismatic = [this] { return static_cast<b2PrismaticJoint*>(joint); };
    auto wheel = [this] { return static_cast<b2WheelJoint*>(joint); };
    auto distance = [this] { return static_cast<b2DistanceJoint*>(joint); };
    auto pulley = [this] { return static_cast<b2PulleyJoint*>(joint); };
    auto friction = [this] { return static_cast<b2FrictionJoint*>(joint); };
    switch (valueId) {
    case 0: return joint->GetAnchorA().x / scale;
    case 1: return joint->GetAnchorA().y / scale;
    case 2: return joint->GetAnchorB().x / scale;
    case 3: return joint->GetAnchorB().y / scale;
    case 4: return joint->GetReactionForce(invDt).x;
    case 5: return joint->GetReactionForce(invDt).y;
    case 6: return joint->GetReactionTorque(invDt);
    case 7:
        if (kind == kJointRevolute) return revolute()->GetMotorSpeed();
        if (kind == kJointPrismatic) return prismatic()->GetMotorSpeed();
        if (kind == kJointWheel) return wheel()->GetMotorSpeed();
        return 0.0f;
    case 8:
        // Joint and reference angles come back in radians with the library's sign, unlike the
        // limits in 19 and 20, which are in degrees.
        if (kind == kJointRevolute) return revolute()->GetJointAngle();
        if (kind == kJointWeld) return static_cast<b2WeldJoint*>(joint)->GetReferenceAngle();
        return 0.0f;
    case 9:
        if (kind == kJointRevolute) return revolute()->GetMotorTorque(ownInvDt);
        if (kind == kJointWheel) return wheel()->GetMotorTorque(ownInvDt);
        return 0.0f;
    case 10:
        if (kind == kJointRevolute) return revolute()->GetMaxMotorTorque();
        if (kind == kJointWheel) return wheel()->GetMaxMotorTorque();
        return 0.0f;
    case 11:
        if (kind == kJointPrismatic) return prismatic()->GetJointTranslation() / scale;
        if (kind == kJointWheel) return wheel()->GetJointTranslation() / scale;
        return 0.0f;
    case 12:
        // Speeds stay in metres per second, while the translation in 11 is turned into pixels: 2 m
        // at a scale of 0.1 reads as 20.
        if (kind == kJointPrismatic) return prismatic()->GetJointSpeed();
        if (kind == kJointWheel) return wheel()->GetJointLinearSpeed();
        return 0.0f;
    case 13: return kind == kJointPrismatic ? prismatic()->GetMotorForce(ownInvDt) : 0.0f;
    case 14: return kind == kJointPrismatic ? prismatic()->GetMaxMotorForce() : 0.0f;
    case 15:
        // The rest length set on the joint, not the present distance between the anchors. A rope
        // is also a library distance joint, but has its own kind and gives 0 here.
        if (kind == kJointDistance) return distance()->GetLength() / scale;
        if (kind == kJointPulley) return pulley()->GetLengthA() / scale;
        return 0.0f;
    case 16: return kind == kJointPulley ? pulley()->GetLengthB() / scale : 0.0f;
    case 17: return kind == kJointDistance || kind == kJointWheel || kind == kJointWeld ? dampingRatio : 0.0f;
    case 18: return kind == kJointDistance || kind == kJointWheel || kind == kJointWeld ? frequency : 0.0f;
    case 19: return kind == kJointRevolute ? revolute()->GetLowerLimit() * 180.0f / kPi : 0.0f;
    case 20: return kind == kJointRevolute ? revolute()->GetUpperLimit() * 180.0f / kPi : 0.0f;
    case 21: return kind == kJointRevolute ? (revolute()->IsLimitEnabled() ? 1.0f : 0.0f) : 0.0f;
    case 22: return kind == kJointRope ? distance()->GetMaxLength() / scale : 0.0f;
    case 23: return kind == kJointFriction ? friction()->GetMaxTorque() : 0.0f;
    case 24: return kind == kJointFriction ? friction()->GetMaxForce() : 0.0f;
    default: return 0.0f;
    }
}

namespace {

// The library stiffness and damping of a soft joint from its stored frequency and damping ratio.
void apply_soft(CPhysicsJoint& j)
{
    float stiffness = 0.0f, damping = 0.0f;
    if (j.kind == kJointWeld) {
        b2AngularStiffness(stiffness, damping, j.frequency, j.dampingRatio, j.joint->GetBodyA(), j.joint->GetBodyB());
        auto* weld = static_cast<b2WeldJoint*>(j.joint);
        weld->SetStiffness(stiffness);
        weld->SetDamping(damping);
        return;
    }
    // For two bodies of 1 kg the effective mass is 0.5, so 1 Hz with ratio 0.5 gives a stiffness
    // of about 0.5 * 6.283 * 6.283 = 19.7 and a damping of about 2 * 0.5 * 0.5 * 6.283 = 3.14.
    soft_linear(j.joint, j.frequency, j.dampingRatio, &stiffness, &damping);
    if (j.kind == kJointWheel) {
        static_cast<b2WheelJoint*>(j.joint)->SetStiffness(stiffness);
        static_cast<b2WheelJoint*>(j.joint)->SetDamping(damping);
    } else {
        // What is left is taken to be a distance joint, so callers must let only weld, wheel and
        // distance kinds in.
        static_cast<b2DistanceJoint*>(j.joint)->SetStiffness(stiffness);
        static_cast<b2DistanceJoint*>(j.joint)->SetDamping(damping);
    }
}

// Moves the length of a distance joint with its minimum and maximum, which 2.4 would otherwise
// keep acting as limits at the old length.
void set_distance_length(b2DistanceJoint* d, float length)
{
    const float l = d->SetLength(length);
    // The library clamps the minimum to the current maximum and the reverse, so the bound in the
    // direction of travel moves first. Going from 2 to 5 with the minimum first would clamp it to
    // 2 and leave a range of 2 to 5 instead of a fixed 5.
    if (l >= d->GetMaxLength()) {
        d->SetMaxLength(l);
        d->SetMinLength(l);
    } else {
        d->SetMinLength(l);
        d->SetMaxLength(l);
    }
}

// The library's friction setters abort on negative, infinite or non-number maxima, so the value is
// tested before it gets there.
bool valid_maximum(float v) { return physics::check(b2IsValid(v) && v >= 0.0f, L"b2IsValid(force) && force >= 0.0f"); }

}  // namespace

// Numbers match those of GetValue, but 0 to 6, 8, 9, 11 to 13 and 16 are read-only and ignored
// here, as is any number that does not fit the kind.
void CPhysicsJoint::SetValue(int32_t valueId, float value)
{
    const float scale = reading_world(*this)->scale;
    auto revolute = [this] { return static_cast<b2RevoluteJoint*>(joint); };
    auto prismatic = [this] { return static_cast<b2PrismaticJoint*>(joint); };
    auto wheel = [this] { return static_cast<b2WheelJoint*>(joint); };
    auto friction = [this] { return static_cast<b2FrictionJoint*>(joint); };
    constexpr float kRadians = kPi / 180.0f;
    switch (valueId) {
    case 7:
        // Leaves before the wake, so a joint that has no motor does not rouse its bodies.
        if (kind != kJointRevolute && kind != kJointPrismatic && kind != kJointWheel) return;
        wake(joint);
        if (kind == kJointRevolute) revolute()->SetMotorSpeed(value);
        if (kind == kJointPrismatic) prismatic()->SetMotorSpeed(value);
        if (kind == kJointWheel) wheel()->SetMotorSpeed(value);
        return;
    case 10:
        if (kind != kJointRevolute && kind != kJointWheel) return;
        wake(joint);
        if (kind == kJointRevolute) revolute()->SetMaxMotorTorque(value);
        if (kind == kJointWheel) wheel()->SetMaxMotorTorque(value);
        return;
    case 14:
        if (kind != kJointPrismatic) return;
        wake(joint);
        prismatic()->SetMaxMotorForce(value);
        return;
    case 15:
        if (kind == kJointDistance) set_distance_length(static_cast<b2DistanceJoint*>(joint), value * scale);
        return;
    case 17:
    case 18:
        if (kind != kJointDistance && kind != kJointWheel && kind != kJointWeld) return;
        (valueId == 17 ? dampingRatio : frequency) = value;
        // Both library values are recomputed whichever one changed, since damping depends on
        // frequency too: doubling the frequency makes stiffness four times and damping twice as
        // large.
        apply_soft(*this);
        return;
    case 19:
    case 20: {
        if (kind != kJointRevolute) return;
        const float lower = valueId == 19 ? value * kRadians : revolute()->GetLowerLimit();
        const float upper = valueId == 20 ? value * kRadians : revolute()->GetUpperLimit();
        // Limits change one at a time and must stay in order at each step. To go from -45..45 to
        // 60..90 degrees, set the upper first; a lower of 60 against an upper of 45 is refused and
        // the old limits stay.
        if (physics::check(lower <= upper, L"lower <= upper")) revolute()->SetLimits(lower, upper);
        return;
    }
    case 21:
        if (kind == kJointRevolute) revolute()->EnableLimit(value > 0.5f);
        return;
    case 22:
        // Only the maximum matters for a rope: its stiffness is 0, so the rest length left at the
        // old value exerts no pull.
        if (kind == kJointRope) static_cast<b2DistanceJoint*>(joint)->SetMaxLength(value * scale);
        return;
    case 23:
        if (kind == kJointFriction && valid_maximum(value)) friction()->SetMaxTorque(value);
        return;
    case 24:
        if (kind == kJointFriction && valid_maximum(value)) friction()->SetMaxForce(value);
        return;
    default: return;
    }
}
