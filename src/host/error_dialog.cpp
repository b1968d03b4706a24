/*
 * Turns an error report into display text and a single decision, whether the game stops.
 * ErrorForm_Create resets the form and gives the runtime its callbacks; the dialog callback leads
 * to Error_ShowDialog, which fills the form and offers the text to the debugger link, then to the
 * provider or the console. Both pointers live apart from the form, so resetting it leaves them
 * installed.
 */
#include "host/error_dialog.h"

#include "host/command_line.h"
#include "host/keyboard_mouse.h"
#include "host/window.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "world/event_dispatch.h"

namespace host {

namespace {

ErrorForm g_form;
ErrorDialogProvider g_provider = nullptr;
ErrorDebuggerLink g_debugger = nullptr;

constexpr int kTabWidth = 7;
constexpr int kRuleLength = 43;

bool is_break(char c) { return c == '\r' || c == '\n'; }

ErrorChoice show_on_console(const char* text, bool may_continue)
{
    OutputConsole_Printf("%s\n", text);
    return may_continue ? ErrorChoice::Continue : ErrorChoice::Abort;
}

}  // namespace

void set_error_dialog_provider(ErrorDialogProvider provider) { g_provider = provider; }
void set_error_debugger_link(ErrorDebuggerLink link) { g_debugger = link; }
const ErrorForm& error_form() { return g_form; }

std::string build_error_dialog_text(const char* report)
{
    std::string out = "\r\n" + std::string(kRuleLength, '_') + "\r\n";
    if (report == nullptr) return out;
    for (const char* p = report; *p != '\0'; ++p) {
        if (is_break(*p)) {
            out += "\r\n";
            // "a\r\n\r\nb" keeps two breaks, while "a\n\nb" keeps one. At the last character p[1]
            // is the terminator, so the look-ahead stays inside the string.
            if (is_break(p[1])) ++p;  // the second of two line-break characters
        } else if (*p == '\t') {
            out.append(kTabWidth, ' ');
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace host

void ErrorForm_Create()
{
    host::g_form = host::ErrorForm{true, std::string(), false};
    // What a shown error does to the rest of the runner: the input is cleared, and an abort ends
    // the game (quit pending, and the main loop told to stop).
    runtime::ErrorHostServices services;
    services.clear_input = IO_Clear;
    services.quit_game = [] {
        PendingRoomCode = runtime::kPendingRoomQuit;
        Host_PostQuit();
    };
    // Headless runs show no dialog.
    services.show_dialog = [](const char* text, bool may_continue) {
        return !host::command_line().headless && Error_ShowDialog(text, may_continue);
    };
    runtime::set_error_host_services(services);
}

bool Error_ShowDialog(const char* text, bool may_continue)
{
    using namespace host;
    g_form.created = true;
    // The debugger and the provider get pointers into this string, so it must not be replaced
    // while they run.
    g_form.text = build_error_dialog_text(text);
    g_form.may_continue = may_continue;
    // A debugger that takes the text settles the matter: the result is false even when
    // may_continue is false.
    if (g_debugger != nullptr && g_debugger(g_form.text.c_str())) return false;
    const ErrorDialogProvider show = g_provider != nullptr ? g_provider : show_on_console;
    return show(g_form.text.c_str(), may_continue) == ErrorChoice::Abort;
}
