// A game object's "@@Dispose@@" member runs when the collector finds the object unreachable,
// in the real runner: the test game (tests/dispose_game) drops such a struct on its first step
// and ends itself after 40 steps.
#include "datafile/objt.h"
#include "datafile/room.h"
#include "e2e/runner_process.h"

namespace {

using e2e::RunnerProcess;

// The minimal game with one object, "o_disposer", whose step event is code entry 0, and one
// room holding one instance of it.
std::vector<uint8_t> disposer_game()
{
    datafile::MinimalGameDefinition def;
    def.code_name = "vnl_Object_o_disposer_Step_0";
    def.variable_name.clear();
    def.function_name.clear();
    def.add_chunks = [](datafile::DataFileWriter& writer) {
        datafile::ObjtDefinition objects;
        objects.format_version = 15;
        datafile::ObjectRecordDefinition disposer;
        disposer.name = "o_disposer";
        disposer.events.push_back({3, 0, 0});  // step event: code entry 0
        objects.objects.push_back(disposer);
        datafile::write_objt(writer, objects);
        datafile::RoomDefinition room;
        room.speed = 60;
        room.instances.push_back(datafile::RoomInstanceDefinition{});
        datafile::write_room(writer, {room});
    };
    return datafile::write_minimal_game(def);
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(RunnerProcess, ADroppedStructsDisposeMemberRunsOnceWhileTheGameRuns)
{
    write_game("dispose.win", disposer_game());
    std::vector<std::string> argv = {QX_DISPOSE_GAME_PATH, "-debugoutput", "log.txt", "-game", "dispose.win"};
    const e2e::RunResult result =
        finish(spawn_in_root(argv, child_environment("offscreen"), "stdout.txt", "stderr.txt"));
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    ASSERT_EQ(count_of(result.out, "struct dropped\n"), 1u) << result.out << file_text("log.txt");
    EXPECT_EQ(count_of(result.out, "dispose ran\n"), 1u) << result.out;
    EXPECT_LT(result.out.find("struct dropped\n"), result.out.find("dispose ran\n"));
}

}  // namespace
