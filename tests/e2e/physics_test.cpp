// Collision events of a physics world in the real runner: the room's world moves the instances in
// the movement phase and raises the Collision events of what its steps reported. The test game
// (tests/physics_game) makes the world and the bodies from its create events, prints each
// collision with its contact points, and ends itself after two.
#include "datafile/objt.h"
#include "datafile/room.h"
#include "e2e/runner_process.h"

namespace {

using e2e::RunnerProcess;

// o_ground (0) and o_box (1), each with a create event and a Collision event with the other, and
// o_box with a step event, all code entry 0; one room with the ground at (100, 100) and the box
// above it at (100, 60).
std::vector<uint8_t> physics_game()
{
    datafile::MinimalGameDefinition def;
    def.code_name = "vnl_Object_o_body_events";
    def.variable_name.clear();
    def.function_name.clear();
    def.global_init_code = false;
    def.header.window_width = 200;
    def.header.window_height = 120;
    def.add_chunks = [](datafile::DataFileWriter& writer) {
        datafile::ObjtDefinition objects;
        objects.format_version = 15;
        datafile::ObjectRecordDefinition ground;
        ground.name = "o_ground";
        ground.events = {{0, 0, 0}, {4, 1, 0}};
        datafile::ObjectRecordDefinition box;
        box.name = "o_box";
        box.events = {{0, 0, 0}, {3, 0, 0}, {4, 0, 0}};
        objects.objects = {ground, box};
        datafile::write_objt(writer, objects);
        datafile::RoomDefinition room;
        room.width = 200;
        room.height = 120;
        room.speed = 60;
        const int32_t places[2][2] = {{100, 100}, {100, 60}};
        for (int32_t i = 0; i < 2; ++i) {
            datafile::RoomInstanceDefinition instance;
            instance.x = places[i][0];
            instance.y = places[i][1];
            instance.object = i;
            instance.id = 100001 + i;
            room.instances.push_back(instance);
        }
        datafile::write_room(writer, {room});
    };
    return datafile::write_minimal_game(def);
}

TEST_F(RunnerProcess, APhysicsWorldRaisesTheCollisionEventsOfALandingInTheStep)
{
    write_game("physics.win", physics_game());
    for (const bool debug : {false, true}) {
        std::vector<std::string> argv = {QX_PHYSICS_GAME_PATH};
        if (debug) argv.push_back("-debug");
        argv.insert(argv.end(), {"-game", "physics.win"});
        const e2e::RunResult result =
            finish(spawn_in_root(argv, child_environment("offscreen"), "stdout.txt", "stderr.txt"), std::chrono::seconds(60));
        SCOPED_TRACE(debug ? "with -debug" : "without -debug");
        ASSERT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        // The same body twice in a joint is skipped: silently, or raised as an error with -debug.
        if (debug)
            EXPECT_NE(result.out.find("caught def->bodyA != def->bodyB \n"), std::string::npos) << result.out;
        else
            EXPECT_NE(result.out.find("joint -1\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("step points 0\n"), std::string::npos) << result.out;
        // The ground's body was made first: it is the contact's A, and its event comes first.
        const size_t a = result.out.find("collision 100001 100002 1 points ");
        const size_t b = result.out.find("collision 100002 100001 0 points ");
        ASSERT_NE(a, std::string::npos) << result.out;
        ASSERT_NE(b, std::string::npos) << result.out;
        EXPECT_LT(a, b);
        EXPECT_EQ(result.out.find("points 0\n", a), std::string::npos) << result.out;
    }
}

}  // namespace
