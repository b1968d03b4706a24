// The error dialog's text and decision.
#include <gtest/gtest.h>

#include "host/error_dialog.h"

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

}  // namespace
