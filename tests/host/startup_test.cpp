// The builtin family table, the scheduler resolution and the restart decision of the start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/ds_map.h"
#include "host/async_queue.h"
#include "host/builtin_families.h"
#include "host/command_line.h"
#include "host/entry.h"
#include "host/keyboard_mouse.h"
#include "host/startup.h"
#include "runtime/builtin_table.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/scheduler.h"

namespace {

int32_t position_of(const char* name)
{
    int32_t id = -1;
    EXPECT_TRUE(Function_LookupByName(name, &id)) << name;
    return id;
}

TEST(BuiltinFamilies, ProgressWordsRunTogetherAndFamiliesRegisterInTableOrder)
{
    Builtin_FreeTable();
    TErrStreamConsole log;
    tagIConsole* saved = StartupConsole;
    StartupConsole = &log;
    InitVNLFunctions();
    StartupConsole = saved;

    EXPECT_STREQ(log.GetText(),
                 "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS..Sound.."
                 "Physics..Gamepad..Buffers..Networking..Shaders..Quillon..Fini\n");
    // A builtin's position is its number in compiled code: the families keep their order.
    const std::vector<int32_t> positions = {position_of("typeof"), position_of("matrix_get"),
                                            position_of("debug_get_callstack"), position_of("vertex_format_begin"),
                                            position_of("@@NewVNLObject@@")};
    for (size_t i = 1; i < positions.size(); ++i) EXPECT_LT(positions[i - 1], positions[i]) << i;
    // The layer builtins come after "Quillon.." without a word of their own.
    EXPECT_EQ(host::builtin_family_word(host::builtin_family_count() - 1), nullptr);
    Builtin_FreeTable();
}

TEST(Scheduler, ResolutionIsClampedAndLowersTheSleepMarginWhileInForce)
{
    const int32_t margin = runtime::sleep_margin_ms.load();
    runtime::sleep_margin_ms.store(10);
    struct Case {
        int32_t asked, in_force, margin;
    } const cases[] = {{1, 1, 1}, {4, 4, 4}, {50, 50, 10}, {5000000, 1000000, 10}, {0, -1, 10}, {-3, -1, 10}};
    for (const Case& c : cases) {
        Scheduler_SetResolution(c.asked);
        EXPECT_EQ(Scheduler_GetResolution(), c.in_force) << c.asked;
        EXPECT_EQ(runtime::sleep_margin_ms.load(), c.margin) << c.asked;
    }
    runtime::sleep_margin_ms.store(margin);
}

TEST(Restart, ExitFileBecomesTheNextCommandLineOnce)
{
    host::command_line() = host::CommandLineOptions{};
    Runner_PrepareRestart();
    EXPECT_FALSE(host::restart_requested());

    CommandLine_Parse("-game first.win -exit \"my game.win\"");
    runtime::set_exit_code(3);
    Runner_PrepareRestart();
    EXPECT_TRUE(host::restart_requested());
    EXPECT_EQ(host::restart_command_line(), "-game \"my game.win\"");
    EXPECT_TRUE(host::command_line().exit_game_file.empty());
    EXPECT_EQ(runtime::exit_code(), 3);

    // The follow-up line names the game and has no follow-up of its own.
    host::clear_restart();
    host::parse_restart_command_line();
    EXPECT_EQ(host::command_line().game_file, "my game.win");
    Runner_PrepareRestart();
    EXPECT_FALSE(host::restart_requested());

    // A double quote in the name survives, though the line cannot quote it.
    host::command_line().exit_game_file = "say \"hi\".win";
    Runner_PrepareRestart();
    host::parse_restart_command_line();
    EXPECT_EQ(host::command_line().game_file, "say \"hi\".win");
    host::clear_restart();

    runtime::set_exit_code(0);
    host::command_line() = host::CommandLineOptions{};
}

// The shut-down list frees what belongs to the game that ends, so that a follow-up game ("-exit")
// starts without it.
TEST(ShutDown, TheVirtualKeyTableIsFreed)
{
    IO_Init();
    ASSERT_NE(VirtualKey_Table(), nullptr);
    Runner_FreeAll();
    EXPECT_EQ(VirtualKey_Table(), nullptr);
    EXPECT_EQ(VirtualKey_FindFree(), nullptr);
}

TEST(ShutDown, QueuedAsynchronousEventsAndTheirMapsAreFreed)
{
    const DsMapPair pair = {"name", 0.0, "left over"};
    AsyncQueue_PostMap(DsMap_CreateFromPairs(1, &pair), 62);
    ASSERT_NE(host::async_queue_head(), nullptr);
    Runner_FreeAll();
    EXPECT_EQ(host::async_queue_head(), nullptr);
    EXPECT_EQ(DsMap_Count(), 0);
}

}  // namespace
