// The "Code Error" dialog: the runtime error text in a modal box with the buttons Abort, Ignore
// (only when the game may go on), Copy and Clear. Copy puts the text on the clipboard as it is
// (UTF-8) and Clear empties the text (a single blank is shown); both show the box again. The
// box is one of the runner's message boxes (host/message_box.h), which tests script.
//
// When no box can be shown, the text goes to the output console and the choice is the one a
// run without a dialog makes: Abort unless the game may go on.
//
// Thread: main thread only (it pumps the window's messages before showing the box).
#pragma once

#include "host/error_dialog.h"

namespace host {

// The error dialog's provider (see host/error_dialog.h). With break-on-error on (debug_event
// "BreakOnError") and a debugger tracing the process, it first stops in the debugger; without a
// debugger nothing traps, since an untraced trap would end the game.
ErrorChoice code_error_dialog_show(const char* text, bool may_continue);
void set_break_on_error(bool on);
bool break_on_error();

}  // namespace host
