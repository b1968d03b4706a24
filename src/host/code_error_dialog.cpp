/*
 * Shows a runtime error in a modal box and returns whether the game aborts or continues. The box
 * comes back after Copy and Clear, so only Abort, Ignore or a failure to show it ends the loop.
 * The break-on-error flag is tested once, before anything is shown.
 */
#include "host/code_error_dialog.h"

#include <csignal>
#include <optional>

#include "host/entry.h"
#include "host/message_box.h"
#include "platform/clock.h"
#include "platform/os.h"
#include "platform/window.h"
#include "runtime/console.h"

namespace host {

namespace {

constexpr int64_t kSettleMicroseconds = 100000;

}  // namespace

namespace {
bool g_break_on_error = false;
}  // namespace

void set_break_on_error(bool on) { g_break_on_error = on; }
bool break_on_error() { return g_break_on_error; }

ErrorChoice code_error_dialog_show(const char* text, bool may_continue)
{
    if (g_break_on_error && platform::os::debugger_attached()) std::raise(SIGTRAP);
    // Let the window settle (and repaint) before the modal box takes over.
    platform::sleep_microseconds(kSettleMicroseconds);
    Runner_ProcessMessages();
    platform::sleep_microseconds(kSettleMicroseconds);
    Runner_ProcessMessages();

    std::optional<std::string> shown = std::string(text != nullptr ? text : "");
    std::vector<std::string> buttons = {"Abort"};
    if (may_continue) buttons.push_back("Ignore");
    // Button positions depend on may_continue: Copy and Clear are 2 and 3 with Ignore present, but
    // 1 and 2 without it.
    const int32_t copy = int32_t(buttons.size());
    buttons.push_back("Copy");
    const int32_t clear = int32_t(buttons.size());
    buttons.push_back("Clear");

    for (;;) {
        const int32_t chosen = message_box("Code Error", shown ? shown->c_str() : " ", buttons);
        if (chosen < 0) {
            // No box: the user never saw the error, so it must not be taken as answered.
            OutputConsole_Printf("%s\n", text != nullptr ? text : "");
            return may_continue ? ErrorChoice::Continue : ErrorChoice::Abort;
        }
        if (chosen == 0) return ErrorChoice::Abort;
        // Without the may_continue test, index 1 would be mistaken for Ignore when it is Copy.
        if (may_continue && chosen == 1) return ErrorChoice::Continue;
        if (chosen == copy) {
            if (shown) platform::window::set_clipboard_text(*shown);
        } else if (chosen == clear) {
            // Once the text is cleared, Copy leaves the clipboard as it is.
            shown.reset();
        }
    }
}

}  // namespace host
