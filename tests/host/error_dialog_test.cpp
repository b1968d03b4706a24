// The error dialog's text and decision.
#include <gtest/gtest.h>

#include "host/command_line.h"
#include "host/error_dialog.h"
#include "host/keyboard_mouse.h"
#include "platform/main_window.h"
#include "runtime/error.h"
#include "runtime/game_options.h"
#include "world/event_dispatch.h"

namespace {

const std::string kRule = "\r\n" + std::string(43, '_') + "\r\n";

TEST(ErrorDialog, TextLineByLine)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a\r\nb", "a\r\nb"},
        {"a\n\rb", "a\r\nb"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\n\nb", "a\r\nb"},           // the second of two line-break characters is skipped
        {"a\n\n\nb", "a\r\n\r\nb"},
        {"\tx", "       x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(host::build_error_dialog_text(c.in.c_str()), kRule + c.out) << c.in;
}

TEST(ErrorDialog, TextIsNeverCut)
{
    // Tabs grow the text sevenfold and line feeds twofold: far past twice the length + 256.
    const std::string tabs(1000, '\t');
    EXPECT_EQ(host::build_error_dialog_text(tabs.c_str()).size(), kRule.size() + 7000);
    const std::string breaks(1000, '\r');
    EXPECT_EQ(host::build_error_dialog_text(breaks.c_str()).size(), kRule.size() + 1000);
}

TEST(ErrorDialog, DecisionWithoutAndWithADialog)
{
    host::set_error_dialog_provider(nullptr);
    host::set_error_debugger_link(nullptr);
    EXPECT_TRUE(Error_ShowDialog("fatal", false));   // the console: Abort when it may not go on
    EXPECT_FALSE(Error_ShowDialog("minor", true));
    EXPECT_EQ(host::error_form().text, kRule + "minor");
    EXPECT_TRUE(host::error_form().may_continue);

    host::set_error_dialog_provider([](const char*, bool) { return host::ErrorChoice::Abort; });
    EXPECT_TRUE(Error_ShowDialog("x", true));
    host::set_error_debugger_link([](const char*) { return true; });
    EXPECT_FALSE(Error_ShowDialog("x", false));  // a connected debugger handles it
    host::set_error_dialog_provider(nullptr);
    host::set_error_debugger_link(nullptr);

    ErrorForm_Create();
    EXPECT_TRUE(host::error_form().created);
    EXPECT_TRUE(host::error_form().text.empty());
}

TEST(ErrorDialog, AShownErrorClearsTheInputAndAnAbortQuitsTheGame)
{
    ErrorForm_Create();
    IO_Init();
    IO_Update();  // the process's first latch takes the live state as it is
    host::command_line().headless = true;  // no dialog: the report goes to the console
    IO_OnKeyDown('A', 0, false);
    IO_Update();
    ASSERT_TRUE(IO_KeyDown('A'));

    testing::internal::CaptureStdout();
    Error_ShowUnhandled("going on", false);
    EXPECT_FALSE(IO_KeyDown('A'));
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomNone);
    EXPECT_FALSE(platform::main_window::pump_events());

    Error_ShowUnhandled("fatal", true);
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomQuit);
    EXPECT_TRUE(platform::main_window::pump_events());  // the main loop's quit
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR!!! :: fatal\n"), std::string::npos) << out;

    PendingRoomCode = runtime::kPendingRoomNone;
    runtime::reset_error_state();
    runtime::set_error_host_services({});
    host::command_line().headless = false;
}

// A runtime error report reaches the dialog through the services the error form installs, and a
// headless run shows none.
TEST(ErrorDialog, ReportsAskTheDialogUnlessHeadless)
{
    static std::vector<bool> asked;
    asked.clear();
    host::set_error_dialog_provider([](const char*, bool may_continue) {
        asked.push_back(may_continue);
        return host::ErrorChoice::Continue;
    });
    ErrorForm_Create();
    testing::internal::CaptureStdout();
    Error_ShowUnhandled("go on", false);
    EXPECT_FALSE(runtime::error_abort_under_way());
    host::command_line().headless = true;
    Error_ShowUnhandled("unseen", false);
    host::command_line().headless = false;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(asked, (std::vector<bool>{true}));
    host::set_error_dialog_provider(nullptr);
    runtime::set_error_host_services({});
    runtime::reset_error_state();
}

}  // namespace
