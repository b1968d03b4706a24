// Particle and particle-group builtins. Each tests the current room's world first and raises
// "<label> The current room does not have a physics world representation" without one; the
// label is the builtin's name with "()" unless its row names another.
#include <cmath>
#include <vector>

#include "data/buffer_table.h"
#include "data/ds_list.h"
#include "data/ds_pools.h"
#include "physics/physics_builtin_helpers.h"
#include "physics/physics_builtins.h"
#include "physics/physics_checks.h"
#include "physics/physics_world.h"
#include "runtime/conversions.h"
#include "runtime/error.h"

using namespace physics;

namespace {

// Forwards script calls about particles and particle groups to the current room's world,
// converting the arguments on the way. Each builtin gets the world through particle_world and
// stops if there is none; those that fill a buffer look it up next and stop if it is missing.
// Builtins with a result set it to -1 first, so an early stop leaves -1 behind. No state is kept
// here: a group is begun, shaped and ended by separate calls, so whatever must last between them
// is held by the world.
constexpr float kPi = 3.1415927f;

// Raises the error itself and returns null, so a caller only has to skip its work. The label is
// printed as passed, and callers include the "()" in it.
CPhysicsWorld* particle_world(const char* label)
{
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) VM_ThrowError("%s %s", label, kNoWorld);
    return world;
}

// Same contract as particle_world: the error is already raised when null comes back, and the
// caller adds no message of its own.
IBuffer* buffer_or_raise(int32_t id)
{
    IBuffer* buffer = BufferManager_GetBuffer(id);
    if (buffer == nullptr) VM_ThrowError("Illegal Buffer Index %d", id);
    return buffer;
}

// Takes a double so that integer counts and float measures can share one helper.
void set_real(RValue& result, double value) { result = RValue_MakeReal(value); }

}  // namespace

// ---- particles ----

void Fphysics_particle_create(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Set before the world is asked for, so a room without physics yields -1 as well as the error.
    set_real(result, -1.0);
    CPhysicsWorld* w = particle_world("physics_particle_create()");
    if (w == nullptr) return;
    set_real(result, w->CreateParticle(Arg_AsUInt32(args, 0), Arg_AsFloat(args, 1), Arg_AsFloat(args, 2),
                                       Arg_AsFloat(args, 3), Arg_AsFloat(args, 4), Arg_AsInt32(args, 5),
                                       Arg_AsFloat(args, 6), Arg_AsInt32(args, 7)));
}

void Fphysics_particle_delete(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPhysicsWorld* w = particle_world("physics_particle_delete()")) w->DeleteParticle(Arg_AsInt32(args, 0));
}

void Fphysics_particle_delete_region_circle(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The numbers are passed on unscaled. Among these builtins only the radius getter and setter
    // apply w->scale themselves.
    if (CPhysicsWorld* w = particle_world("physics_particle_delete_region_circle()"))
        w->DeleteParticlesInCircle(Arg_AsFloat(args, 0), Arg_AsFloat(args, 1), Arg_AsFloat(args, 2));
}

void Fphysics_particle_delete_region_box(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPhysicsWorld* w = particle_world("physics_particle_delete_region_box()"))
        w->DeleteParticlesInBox(Arg_AsFloat(args, 0), Arg_AsFloat(args, 1), Arg_AsFloat(args, 2), Arg_AsFloat(args, 3));
}

void Fphysics_particle_delete_region_poly(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CPhysicsWorld* w = particle_world("physics_particle_delete_region_poly()");
    if (w == nullptr) return;
    CDS_List* list = DsList_FromIndex(Arg_AsInt32(args, 0));
    // A missing or empty list ends the call without an error from here, unlike a missing world.
    if (list == nullptr) return;
    const int32_t count = list->GetCount();
    if (count <= 0) return;
    // Items are taken in pairs, and the integer division drops an odd one at the end: 7 items give
    // 3 points and 6 floats. A list of one item gives 0 points, and the call below is still made
    // with that count.
    std::vector<float> xy(size_t(count / 2) * 2);
    // Copies the items flat and in list order, so both numbers of a point sit side by side,
    // narrowed from double to float.
    for (size_t k = 0; k < xy.size(); ++k) xy[k] = float(RValue_ToReal(list->GetItem(int32_t(k))));
    // The second argument counts points, not floats. The array dies when this function returns, so
    // the pointer is good only for the duration of the call.
    w->DeleteParticlesInPolygon(xy.data(), count / 2);
}

void Fphysics_particle_set_flags(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPhysicsWorld* w = particle_world("physics_particle_set_flags()"))
        w->SetParticleFlags(Arg_AsInt32(args, 0), Arg_AsUInt32(args, 1));
}

void Fphysics_particle_set_category_flags(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPhysicsWorld* w = particle_world("physics_particle_set_category_flags()"))
        w->SetParticleCategoryFlags(Arg_AsInt32(args, 0), Arg_AsUInt32(args, 1));
}

void Fphysics_particle_draw(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The label differs from the builtin's own name and is shared with the extended form below.
    // Scripts see this text in the error.
    if (CPhysicsWorld* w = particle_world("physics_particles_draw()"))
        w->DrawParticles(Arg_AsUInt32(args, 0), Arg_AsInt32(args, 1), Arg_AsInt32(args, 2), Arg_AsInt32(args, 3));
}

void Fphysics_particle_draw_ext(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Arguments 0 to 3 match the plain draw. Argument 6 arrives in degrees and is turned into
    // radians, so 180 becomes kPi; the others go on unchanged.
    if (CPhysicsWorld* w = particle_world("physics_particles_draw()"))
        w->DrawParticlesExt(Arg_AsUInt32(args, 0), Arg_AsInt32(args, 1), Arg_AsInt32(args, 2), Arg_AsInt32(args, 3),
                            Arg_AsFloat(args, 4), Arg_AsFloat(args, 5), Arg_AsFloat(args, 6) * kPi / 180.0f,
                            Arg_AsInt32(args, 7), Arg_AsFloat(args, 8));
}

void Fphysics_particle_count(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    set_real(result, -1.0);
    if (CPhysicsWorld* w = particle_world("physics_particle_count()"))
        set_real(result, w->particles().GetParticleCount());
}

void Fphysics_particle_get_data(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The data leaves through the buffer, so the result stays -1 even when the write goes ahead.
    set_real(result, -1.0);
    CPhysicsWorld* w = particle_world("physics_particle_data()");
    // The buffer is looked up only when there is a world, so a call raises at most one of the two
    // errors. It also means that a buffer that is not null proves w is not null, which the next
    // line relies on.
    IBuffer* buffer = w != nullptr ? buffer_or_raise(Arg_AsInt32(args, 0)) : nullptr;
    if (buffer != nullptr) w->WriteAllParticleData(buffer, Arg_AsUInt32(args, 1));
}

void Fphysics_particle_get_data_particle(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1.0);
    CPhysicsWorld* w = particle_world("physics_particle_get_data_particle()");
    IBuffer* buffer = w != nullptr ? buffer_or_raise(Arg_AsInt32(args, 1)) : nullptr;
    // The script gives the particle first and the buffer second, so the buffer id is argument 1
    // here but argument 0 in the builtin that writes all particles.
    if (buffer != nullptr) w->WriteOneParticleData(Arg_AsInt32(args, 0), buffer, Arg_AsUInt32(args, 2));
}

// ---- the particle system's settings ----

#define SYSTEM_GETTER(name, label, expression)                              \
    void F##name(RValue& result, CInstance*, CInstance*, int32_t, RValue*)  \
    {                                                                       \
        set_real(result, -1.0);                                             \
        if (CPhysicsWorld* w = particle_world(label)) set_real(result, expression); \
    }

// The expression is pasted into the expanded function and may use w, since it is evaluated only
// once a world is found. The radius is divided by w->scale to undo the setter's multiplication:
// with a scale of 0.1, a radius set as 5 is stored as 0.5 and reads back as about 5. The labels
// are passed by hand because they leave out the "get_" of the names.
SYSTEM_GETTER(physics_particle_get_max_count, "physics_particle_max_count()", w->particles().GetMaxParticleCount())
SYSTEM_GETTER(physics_particle_get_radius, "physics_particle_radius()", w->particles().GetRadius() / w->scale)
SYSTEM_GETTER(physics_particle_get_density, "physics_particle_density()", w->particles().GetDensity())
SYSTEM_GETTER(physics_particle_get_damping, "physics_particle_damping()", w->particles().GetDamping())
SYSTEM_GETTER(physics_particle_get_gravity_scale, "physics_particle_gravity_scale()", w->particles().GetGravityScale())

#undef SYSTEM_GETTER

void Fphysics_particle_set_max_count(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CPhysicsWorld* w = particle_world("physics_particle_set_max_count()");
    if (w == nullptr) return;
    const int32_t count = Arg_AsInt32(args, 0);
    // A limit below the number of live particles is refused, while 0 and negative values are let
    // through. With 100 particles, 50 is refused, and 100 and 0 are passed on.
    if (check(count <= 0 || count >= w->particles().GetParticleCount(), L"capacity >= m_count"))
        w->particles().SetMaxParticleCount(count);
}

void Fphysics_particle_set_radius(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CPhysicsWorld* w = particle_world("physics_particle_set_radius()");
    if (w == nullptr) return;
    // Scaled before the test, so the check covers the value that is really stored, including a
    // product that overflows to infinity.
    const float radius = Arg_AsFloat(args, 0) * w->scale;
    // A radius that is not a number fails the first comparison and infinity fails the second; the
    // old radius then stays.
    if (check(radius > 0.0f && std::isfinite(radius), L"radius > 0")) w->particles().SetRadius(radius);
}

void Fphysics_particle_set_density(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Density, damping and gravity scale go in without w->scale and their getters return them
    // without it, so each pair must stay unscaled on both sides.
    if (CPhysicsWorld* w = particle_world("physics_particle_set_density()"))
        w->particles().SetDensity(Arg_AsFloat(args, 0));
}

void Fphysics_particle_set_damping(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPhysicsWorld* w = particle_world("physics_particle_set_damping()"))
        w->particles().SetDamping(Arg_AsFloat(args, 0));
}

void Fphysics_particle_set_gravity_scale(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPhysicsWorld* w = particle_world("physics_particle_set_gravity_scale()"))
        w->particles().SetGravityScale(Arg_AsFloat(args, 0));
}

// ---- groups ----

void Fphysics_particle_group_begin(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Opens the group sequence. It takes all twelve settings but returns nothing; the script gets
    // its number from the end call. No angle is converted here, in contrast to the extended draw.
    if (CPhysicsWorld* w = particle_world("physics_particle_group_begin()"))
        w->BeginParticleGroup(Arg_AsUInt32(args, 0), Arg_AsUInt32(args, 1), Arg_AsFloat(args, 2), Arg_AsFloat(args, 3),
                              Arg_AsFloat(args, 4), Arg_AsFloat(args, 5), Arg_AsFloat(args, 6), Arg_AsFloat(args, 7),
                              Arg_AsInt32(args, 8), Arg_AsFloat(args, 9), Arg_AsFloat(args, 10), Arg_AsInt32(args, 11));
}

void Fphysics_particle_group_circle(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Shape calls name no group, so they can only apply to what the world has been given through
    // the begin call.
    if (CPhysicsWorld* w = particle_world("physics_particle_group_circle()"))
        w->SetParticleGroupCircle(Arg_AsFloat(args, 0));
}

void Fphysics_particle_group_box(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPhysicsWorld* w = particle_world("physics_particle_group_box()"))
        w->SetParticleGroupBox(Arg_AsFloat(args, 0), Arg_AsFloat(args, 1));
}

void Fphysics_particle_group_polygon(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    // Takes no arguments because the outline is supplied separately, one point for each add_point
    // call.
    if (CPhysicsWorld* w = particle_world("physics_particle_group_polygon()")) w->SetParticleGroupPolygon();
}

void Fphysics_particle_group_add_point(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Adds a single point per call, so the order of the script's calls is the order in which the
    // world receives the outline.
    if (CPhysicsWorld* w = particle_world("physics_particle_group_add_point()"))
        w->AddParticleGroupPoint(Arg_AsFloat(args, 0), Arg_AsFloat(args, 1));
}

void Fphysics_particle_group_end(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    set_real(result, -1.0);
    // Hands back what the world returns for the finished group; -1 from here means that there was
    // no world.
    if (CPhysicsWorld* w = particle_world("physics_particle_group_end()")) set_real(result, w->EndParticleGroup());
}

void Fphysics_particle_group_join(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Both group ids are passed in script order and are not looked up here.
    if (CPhysicsWorld* w = particle_world("physics_particle_group_join()"))
        w->JoinParticleGroups(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1));
}

void Fphysics_particle_group_delete(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPhysicsWorld* w = particle_world("physics_particle_group_delete()"))
        w->DeleteParticleGroup(Arg_AsInt32(args, 0));
}

void Fphysics_particle_group_get_data(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(result, -1.0);
    CPhysicsWorld* w = particle_world("physics_particle_group_get_data()");
    // Follows the single-particle form: group id first, buffer second, and a result that remains
    // -1 after a successful write.
    IBuffer* buffer = w != nullptr ? buffer_or_raise(Arg_AsInt32(args, 1)) : nullptr;
    if (buffer != nullptr) w->WriteParticleGroupData(Arg_AsInt32(args, 0), buffer, Arg_AsUInt32(args, 2));
}

void Fphysics_particle_set_group_flags(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPhysicsWorld* w = particle_world("physics_particle_set_group_flags()"))
        w->SetParticleGroupFlags(Arg_AsInt32(args, 0), Arg_AsUInt32(args, 1));
}

// The label is made from the name with #name, so it always matches the builtin, unlike the
// settings getters where it is typed separately. The query is a bare member name pasted after w->,
// so a row works only for a member of the world that accepts one integer and returns a number.
#define GROUP_GETTER(name, query)                                                  \
    void F##name(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)    \
    {                                                                              \
        set_real(result, -1.0);                                                    \
        if (CPhysicsWorld* w = particle_world(#name "()"))                         \
            set_real(result, w->query(Arg_AsInt32(args, 0)));                      \
    }

// Each row reads the group id from argument 0 and passes it on without a lookup, so the answer for
// an unknown group is the one the world's query gives. The -1 set by the macro covers only a
// missing world.
GROUP_GETTER(physics_particle_group_count, GetParticleGroupCount)
GROUP_GETTER(physics_particle_group_get_mass, GetParticleGroupMass)
GROUP_GETTER(physics_particle_group_get_inertia, GetParticleGroupInertia)
GROUP_GETTER(physics_particle_group_get_centre_x, GetParticleGroupCentreX)
GROUP_GETTER(physics_particle_group_get_centre_y, GetParticleGroupCentreY)
GROUP_GETTER(physics_particle_group_get_vel_x, GetParticleGroupVelocityX)
GROUP_GETTER(physics_particle_group_get_vel_y, GetParticleGroupVelocityY)
GROUP_GETTER(physics_particle_group_get_ang_vel, GetParticleGroupAngularVelocity)
GROUP_GETTER(physics_particle_group_get_x, GetParticleGroupX)
GROUP_GETTER(physics_particle_group_get_y, GetParticleGroupY)
GROUP_GETTER(physics_particle_group_get_angle, GetParticleGroupAngle)
GROUP_GETTER(physics_particle_get_group_flags, GetParticleGroupFlags)

#undef GROUP_GETTER
