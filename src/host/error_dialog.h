// The host side of the "Code Error" dialog: the error form (the text shown and whether the game
// may continue), the dialog text built from an error report, and the decision that
// Error_ShowDialog returns. Showing the dialog belongs to the dialog layer, which plugs in as the
// provider; until it does (and in headless runs) the text goes to the output console and the
// decision is made without asking: Abort when continuing is not allowed, otherwise go on.
//
// Dialog text: "\r\n", 43 underscores, "\r\n", then the report line by line, each line ended by
// "\r\n" (a CR or LF ends a line; when the next character is CR or LF too it is skipped, so
// "\r\n", "\n\r" and doubled breaks count once), a tab shown as 7 spaces, the last line without
// a break. The text is never cut, whatever its length.
//
// Ownership: the form owns a copy of its text. Thread: main thread only.
#pragma once

#include <string>

namespace host {

struct ErrorForm {
    bool created = false;
    std::string text;
    bool may_continue = false;
};

enum class ErrorChoice { Abort, Continue };

// The dialog layer: shows the text modally and returns the user's choice.
using ErrorDialogProvider = ErrorChoice (*)(const char* text, bool may_continue);
// The remote debugger: true when one is connected; it was handed the text and its paused loop
// has run (the game then goes on).
using ErrorDebuggerLink = bool (*)(const char* text);

void set_error_dialog_provider(ErrorDialogProvider provider);  // null: the console
void set_error_debugger_link(ErrorDebuggerLink link);          // null: none connected

const ErrorForm& error_form();
std::string build_error_dialog_text(const char* report);

}  // namespace host

// The start-up step "Create Error Form": an empty form; error reports from then on clear the
// input and, on an abort, set the quit code kPendingRoomQuit and ask the main loop to stop.
void ErrorForm_Create();
// Builds the dialog text, stores it with `may_continue` in the form, and shows it (debugger,
// provider or console, see above). True when the choice was Abort.
bool Error_ShowDialog(const char* text, bool may_continue);
