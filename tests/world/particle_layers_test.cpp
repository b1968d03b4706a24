// Particle systems in rooms with layers, through the world's particle services: the element of a
// new system, depth changes at the list refresh, moving to a layer, the clear that re-layers, and
// what room end and room start do with each system; the three layer builtins.
#include <string>

#include "particles/particle_builtins.h"
#include "particles/particle_layers.h"
#include "particles/particle_systems.h"
#include "particles/particle_types.h"
#include "room_fixture.h"
#include "runtime/builtin_table.h"
#include "runtime/ref_string.h"
#include "world/particle_services.h"

namespace world_test {
namespace {

// Gives each test an empty current room with layers enabled and the world's particle services
// installed, so that particle systems can place their elements in it. Tests that change rooms put
// the second room in other_, and the tear-down frees both.
class ParticleLayers : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        world::set_layers_enabled(true);
        world::install_particle_services();
        room_ = Room_Construct();
        // The room must be current before a system is created: without one, creation fails and
        // returns -1.
        world::set_current_room(room_, 0);
    }
    void TearDown() override
    {
        // The systems' elements leave the current room before it goes.
        particles::reset_state();
        // The current room is cleared before the rooms are freed, so that nothing reaches a freed
        // room through CurrentRoom.
        world::set_current_room(nullptr, -1);
        Room_Free(room_);
        if (other_ != nullptr) Room_Free(other_);
        RoomTest::TearDown();
    }

    // The layer that holds the system's element in the current room (null: none).
    static Layer* layer_of(int32_t system)
    {
        Layer* layer = nullptr;
        const ParticleSystem* s = ParticleSystem_Get(system);
        // The element is looked up by the id stored in the system, which ties the two sides
        // together: the system knows its element's id and the element knows its systemId. The kind
        // is checked first because the cast below relies on it.
        LayerElement* e = s != nullptr ? Room_FindElement(CurrentRoom, s->elementId, &layer) : nullptr;
        if (e == nullptr) return nullptr;
        EXPECT_EQ(e->kind, LAYER_ELEMENT_PARTICLE_SYSTEM);
        EXPECT_EQ(static_cast<ParticleSystemElement*>(e)->systemId, system);
        return layer;
    }

    // Calls a particle builtin by name (the family registered first).
    static RValue call(const char* name, std::initializer_list<RValue> args)
    {
        int32_t id = -1;
        // One known name tells whether the family is in the builtin table, so later calls do not
        // register it again.
        if (!Function_LookupByName("part_system_create", &id)) Particle_RegisterBuiltins();
        EXPECT_TRUE(Function_LookupByName(name, &id)) << name;
        BuiltinRoutine routine = nullptr;
        Builtin_GetEntry(id, nullptr, &routine, nullptr);
        // The list's elements are const while the routine takes a pointer to non-const values,
        // hence the vector. Strings passed in are still released by the caller.
        std::vector<RValue> values(args);
        RValue result = RValue_MakeUndefined();
        routine(result, nullptr, nullptr, int32_t(values.size()), values.data());
        return result;
    }

    Room* room_ = nullptr;
    // Stays null unless a test builds a second room.
    Room* other_ = nullptr;
};

TEST_F(ParticleLayers, ANewSystemGoesOnADynamicLayerOfDepthZero)
{
    // A layer id of -1 asks for no particular layer, and true makes the system persistent, which
    // is stored the other way round as destroyAtRoomEnd = false.
    const int32_t ps = ParticleSystem_Create(-1, true);
    Layer* layer = layer_of(ps);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->dynamic);
    EXPECT_EQ(layer->depth, 0);
    EXPECT_EQ(ParticleSystem_GetLayer(ps), layer->id);
    EXPECT_FALSE(ParticleSystem_Get(ps)->destroyAtRoomEnd);

    // The id is saved now because the system that holds it is gone after the next call.
    const int32_t elementId = ParticleSystem_Get(ps)->elementId;
    ParticleSystem_Destroy(ps);
    EXPECT_EQ(Room_FindElement(room_, elementId, nullptr), nullptr) << "the element goes with the system";
    EXPECT_EQ(ParticleSystem_GetLayer(ps), -1);

    // Without a current room no element can be made, and so no system.
    world::set_current_room(nullptr, -1);
    EXPECT_EQ(ParticleSystem_Create(-1, true), -1);
    // The refused creation must not leave a half-made system behind.
    EXPECT_EQ(ParticleSystem_CountLive(), 0);
}

TEST_F(ParticleLayers, ADepthChangeMovesTheElementAtTheNextRefreshOnce)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t before = ParticleSystem_Get(ps)->elementId;
    ParticleSystem_SetDepth(ps, 40.8f);
    // Both changes come before a refresh, so only the last one counts: the element goes straight
    // to depth 25 and never to 40.
    ParticleSystem_SetDepth(ps, 25.7f);
    EXPECT_EQ(layer_of(ps)->depth, 0) << "not moved yet";
    EXPECT_EQ(ParticleSystem_Get(ps)->elementId, before);
    ParticleSystem_ApplyDepthChanges();
    EXPECT_EQ(layer_of(ps)->depth, 25) << "the depth truncated";
    const int32_t moved = ParticleSystem_Get(ps)->elementId;
    // Moving replaces the element instead of keeping it, so an element id held from before the
    // refresh is stale.
    EXPECT_NE(moved, before);
    ParticleSystem_ApplyDepthChanges();
    EXPECT_EQ(ParticleSystem_Get(ps)->elementId, moved) << "recorded once, list emptied";
}

TEST_F(ParticleLayers, SystemsOnAGivenLayerAndTheLayerBuiltins)
{
    Layer* effects = Room_CreateLayer(room_, 300, "Effects");
    const int32_t ps = ParticleSystem_Create(effects->id, false);
    EXPECT_EQ(layer_of(ps), effects);
    // A system created on a given layer takes over that layer's depth.
    EXPECT_FLOAT_EQ(ParticleSystem_Get(ps)->depth, 300);
    EXPECT_TRUE(ParticleSystem_Get(ps)->destroyAtRoomEnd);
    // No layer has this id, so creation returns -1 and the count stays at 1; there is no fallback
    // to a dynamic layer here, unlike when an existing system is moved.
    EXPECT_EQ(ParticleSystem_Create(effects->id + 50, true), -1);
    EXPECT_EQ(ParticleSystem_CountLive(), 1);

    RValue name = RValue_MakeUndefined();
    RValue_InitString(&name, "EFFECTS");
    const RValue made = call("part_system_create_layer", {name, RValue_MakeReal(1)});
    ASSERT_GE(made.real, 0);
    EXPECT_EQ(layer_of(int32_t(made.real)), effects) << "the name matched without letter case";
    EXPECT_FALSE(ParticleSystem_Get(int32_t(made.real))->destroyAtRoomEnd);
    RValue missing = RValue_MakeUndefined();
    RValue_InitString(&missing, "Nowhere");
    EXPECT_EQ(call("part_system_create_layer", {missing, RValue_MakeReal(1)}).real, -1);
    EXPECT_EQ(ParticleSystem_CountLive(), 2);
    EXPECT_EQ(call("part_system_get_layer", {made}).real, effects->id);

    Layer* top = Room_CreateLayer(room_, -20, "Top");
    // The return value cannot tell success from failure, so the move is confirmed through the
    // element's new layer and the depth taken from it.
    EXPECT_EQ(call("part_system_layer", {made, RValue_MakeReal(top->id)}).real, -1) << "-1 also on success";
    EXPECT_EQ(layer_of(int32_t(made.real)), top);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(int32_t(made.real))->depth, -20);
    // The two strings were created by this test, so it releases them once no call uses them any
    // more.
    RValue_Release(&name);
    RValue_Release(&missing);
}

TEST_F(ParticleLayers, ALayerThatIsNotThereLeavesTheSystemAtItsDepth)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(ps, 12);
    // The depth change is still waiting for a refresh at this point. The failed move places the
    // element by the system's own depth at once, so it lands on 12 without
    // ParticleSystem_ApplyDepthChanges.
    ParticleSystem_SetLayer(ps, 999);
    ASSERT_NE(layer_of(ps), nullptr);
    EXPECT_EQ(layer_of(ps)->depth, 12);
    EXPECT_TRUE(layer_of(ps)->dynamic);
}

TEST_F(ParticleLayers, ClearingPutsTheElementBackOnADepthZeroLayer)
{
    Layer* deep = Room_CreateLayer(room_, 300, "Deep");
    const int32_t ps = ParticleSystem_Create(deep->id, true);
    // The clear resets the depth from 300 to 0, and the element has to leave the named layer to
    // match it.
    ParticleSystem_Clear(ps, true);
    EXPECT_EQ(layer_of(ps)->depth, 0);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(ps)->depth, 0);
    const int32_t element = ParticleSystem_Get(ps)->elementId;
    ParticleSystem_Clear(ps, true);
    EXPECT_EQ(ParticleSystem_Get(ps)->elementId, element) << "already on depth 0: it stays";
}

// Takes three systems through two room changes: one on a named layer, one on a dynamic layer and
// one that is not persistent. Detaching has to run while the old room is still current, and
// attaching only after the new one is.
TEST_F(ParticleLayers, RoomEndAndStart)
{
    Room_CreateLayer(room_, 300, "Effects");
    const int32_t named = ParticleSystem_Create(Room_FindLayerByName(room_, "Effects")->id, true);
    const int32_t dynamic = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(dynamic, 7);
    // Puts the element on depth 7 before the room ends, so the check in the next room shows that
    // the depth is carried over.
    ParticleSystem_ApplyDepthChanges();
    const int32_t temporary = ParticleSystem_Create(Room_FindLayerByName(room_, "Effects")->id, false);
    const int32_t t = ParticleType_Create();
    Particle_Create(dynamic, 0, 0, t, 4);

    ParticleSystem_DetachAllFromRoom();
    // Two systems had elements on this layer: one was detached and the other destroyed, and both
    // elements must be gone.
    EXPECT_EQ(Room_FindLayerByName(room_, "Effects")->elementCount, 0);
    EXPECT_FALSE(ParticleSystem_Exists(temporary)) << "not persistent: destroyed at room end";
    // The persistent system lives on between rooms without an element, and -1 marks that state.
    EXPECT_EQ(ParticleSystem_Get(named)->elementId, -1);

    // The next room has no "Effects" layer: one is made at the system's depth.
    other_ = Room_Construct();
    world::set_current_room(other_, 1);
    ParticleSystem_AttachAllToRoom();
    Layer* made = layer_of(named);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->name, "Effects");
    EXPECT_EQ(made->depth, 300);
    // The layer made for a named system is an ordinary one, while the unnamed system gets a
    // dynamic layer again.
    EXPECT_FALSE(made->dynamic);
    ASSERT_NE(layer_of(dynamic), nullptr);
    EXPECT_EQ(layer_of(dynamic)->depth, 7);
    EXPECT_TRUE(layer_of(dynamic)->dynamic);
    EXPECT_EQ(ParticleSystem_ParticleCount(dynamic), 4) << "persistent systems keep their particles";

    // Back to a room whose layer of that name differs in letter case: the system goes there.
    ParticleSystem_DetachAllFromRoom();
    world::set_current_room(room_, 0);
    // The old layer must go first; otherwise the system would find an exact match for its name and
    // the letter case would not be tested.
    Room_DeleteLayer(room_, Room_FindLayerByName(room_, "Effects")->id);
    Layer* lower = Room_CreateLayer(room_, 50, "effects");
    ParticleSystem_AttachAllToRoom();
    // The existing layer is used although its depth is 50 and not 300, so the name decides before
    // the depth does.
    EXPECT_EQ(layer_of(named), lower);
}

}  // namespace
}  // namespace world_test
