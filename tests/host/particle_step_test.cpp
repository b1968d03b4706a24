// Particles in whole frames: the systems update after the end-step events of every step, a depth
// change reaches the layer element at the list refresh, and a room start clears the effects; the
// "Particle.." family registers its builtins in order, its layer builtins only with layers.
#include "frame_harness.h"
#include "host/builtin_families.h"
#include "particles/particle_builtins.h"
#include "particles/particle_effects.h"
#include "particles/particle_layers.h"
#include "particles/particle_systems.h"
#include "particles/particle_types.h"
#include "runtime/builtin_table.h"
#include "world/game_flow.h"
#include "world/layer.h"
#include "world/particle_services.h"

namespace host_test {
namespace {

// Shared between the test body and log_age, since an event routine receives just the two instance
// pointers and cannot be handed the system.
int32_t g_system = -1;

// Records the first particle's age as seen from inside the end-step event. It needs a live system
// with at least one particle, so the test creates both before it runs a frame.
void log_age(CInstance*, CInstance*)
{
    const ParticleSystem* s = ParticleSystem_Get(g_system);
    world_test::RoomTest::log().push_back("end step, age " + std::to_string(s->particles.at(0).age));
}

class ParticleFrames : public FrameHarness {
protected:
    void SetUp() override
    {
        FrameHarness::SetUp();
        // The step services are process-wide; they are put back to their defaults first, so that
        // removing the drawing callback is the one difference.
        host::step_services() = host::default_step_services();
        host::step_services().draw_room = nullptr;  // no display in this test
        world::install_particle_services();
        ObjectDefinition* thing = make_object(0, "oThing");
        add_event(thing, EVENT_STEP, 2, log_age);
        Object_LinkParentsAndEvents();
        datafile::RoomDefinition first, second;
        datafile::RoomInstanceDefinition placed;
        placed.id = 100001;
        placed.object = 0;
        // The logging object is placed in the first room alone; the second room holds no instance
        // of its own.
        first.instances = {placed};
        second.name = "room1";
        ASSERT_TRUE(load_rooms({first, second}, {0, 1}));
    }
    void TearDown() override
    {
        // The particle state goes before the base fixture tears down the world it was built on,
        // the reverse of the order in SetUp.
        particles::reset_state();
        FrameHarness::TearDown();
    }
};

TEST_F(ParticleFrames, SystemsUpdateAfterTheEndStepAndEffectsClearAtRoomStart)
{
    // Layers have to be on before the game starts, because the later checks look for the system's
    // element on a layer of the current room.
    world::set_layers_enabled(true);
    Run_GameStart();
    g_system = ParticleSystem_Create(-1, true);
    ASSERT_GE(g_system, 0);
    const int32_t t = ParticleType_Create();
    Particle_Create(g_system, 0, 0, t, 1);
    // Drops whatever was logged before, so the comparison below sees exactly the two frames that
    // follow.
    log().clear();
    run_frames(2);
    // The particle starts at age 0. In frame one the event sees 0 and the update then makes it 1;
    // in frame two the event sees 1 and the update makes it 2. An update placed before the event
    // would log 1 and 2 instead.
    EXPECT_EQ(log(), (std::vector<std::string>{"end step, age 0", "end step, age 1"}));
    EXPECT_EQ(ParticleSystem_Get(g_system)->particles.at(0).age, 2);

    // A depth change moves the element when the step refreshes the lists.
    ParticleSystem_SetDepth(g_system, 33);
    run_frames(1);
    Layer* layer = nullptr;
    // The search also hands back the layer that holds the element, and that layer's depth shows
    // whether the move took place.
    ASSERT_NE(Room_FindElement(CurrentRoom, ParticleSystem_Get(g_system)->elementId, &layer), nullptr);
    EXPECT_EQ(layer->depth, 33);

    Effect_Create(false, 0, 10, 10, 1, 0xFFFFFF);
    // Proves that the effect system holds particles now, so the count of zero after the room
    // change can only come from clearing.
    ASSERT_GT(ParticleSystem_ParticleCount(particles::effect_system_above()), 0);
    Room_Goto(1);
    // The room change is carried out within this frame, so the checks below see the new room
    // already started.
    run_frames(1);
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(ParticleSystem_ParticleCount(particles::effect_system_above()), 0);
    // The room start empties the effect system but keeps the system itself, ready for the next
    // effect.
    EXPECT_TRUE(ParticleSystem_Exists(particles::effect_system_above()));
    EXPECT_EQ(ParticleSystem_ParticleCount(g_system), 1) << "a persistent system keeps its particles";
    EXPECT_NE(Room_FindElement(CurrentRoom, ParticleSystem_Get(g_system)->elementId, nullptr), nullptr)
        << "and is on a layer of the new room";
}

// The family's names in registration order.
const char* const kFamily[] = {
    "part_type_create", "part_type_destroy", "part_type_exists", "part_type_clear", "part_type_shape",
    "part_type_sprite", "part_type_size", "part_type_scale", "part_type_life", "part_type_step", "part_type_death",
    "part_type_speed", "part_type_direction", "part_type_orientation", "part_type_gravity", "part_type_color_mix",
    "part_type_color_rgb", "part_type_color_hsv", "part_type_color1", "part_type_color2", "part_type_color3",
    "part_type_colour_mix", "part_type_colour_rgb", "part_type_colour_hsv", "part_type_colour1",
    "part_type_colour2", "part_type_colour3", "part_type_alpha1", "part_type_alpha2", "part_type_alpha3",
    "part_type_blend", "part_system_create", "part_system_destroy", "part_system_exists", "part_system_clear",
    "part_system_draw_order", "part_system_depth", "part_system_position", "part_system_automatic_update",
    "part_system_automatic_draw", "part_system_update", "part_system_drawit", "part_system_create_layer",
    "part_system_get_layer", "part_system_layer", "part_particles_create", "part_particles_create_color",
    "part_particles_create_colour", "part_particles_clear", "part_particles_count", "part_emitter_create",
    "part_emitter_destroy", "part_emitter_destroy_all", "part_emitter_exists", "part_emitter_clear",
    "part_emitter_region", "part_emitter_burst", "part_emitter_stream", "effect_create_below",
    "effect_create_above", "effect_clear",
};

// The three names whose registration depends on layers; without them the table shrinks from 61
// entries to 58.
bool is_layer_builtin(const std::string& name)
{
    return name == "part_system_create_layer" || name == "part_system_get_layer" || name == "part_system_layer";
}

TEST_F(ParticleFrames, TheFamilyRegistersInOrderWithTheLayerBuiltinsOnlyWithLayers)
{
    ASSERT_EQ(particles::particle_family_size(), 61);
    for (int32_t i = 0; i < 61; ++i) EXPECT_STREQ(particles::particle_family_name(i), kFamily[i]) << i;
    // The numbers are positions in kFamily counted from 0, so adding or moving a name there shifts
    // them.
    EXPECT_EQ(particles::particle_family_arg_count(45), 5) << "part_particles_create";
    EXPECT_EQ(particles::particle_family_arg_count(55), 8) << "part_emitter_region";
    EXPECT_EQ(particles::particle_family_arg_count(42), 2) << "part_system_create_layer";

    for (bool layers : {true, false}) {
        // Emptying the table on each pass makes ids start from 0 again and removes the layer
        // builtins registered by the pass before.
        Builtin_FreeTable();
        world::set_layers_enabled(layers);
        Particle_RegisterBuiltins();
        int32_t last = -1;
        for (const char* name : kFamily) {
            int32_t id = -1;
            const bool found = Function_LookupByName(name, &id);
            // With layers each name must be found; without them, each except the three layer
            // builtins.
            EXPECT_EQ(found, layers || !is_layer_builtin(name)) << name;
            if (!found) continue;
            // Ids must run without gaps even when names are skipped: part_particles_create gets 45
            // with layers, but 42 without them because the three names just before it are left
            // out.
            EXPECT_EQ(id, last + 1) << name;
            last = id;
        }
        EXPECT_EQ(last + 1, layers ? 61 : 58);
    }
}

}  // namespace
}  // namespace host_test
