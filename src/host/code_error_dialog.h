// The "Code Error" dialog: the runtime error text in a modal box with the buttons Abort, Ignore
// (only when the game may go on), Copy and Clear. Copy puts the text on the clipboard as it is
// (UTF-8) and Clear empties the text (a single blank is shown); both show the box again. The
// box is a system message box of the platform layer; tests put a scripted button picker in its
// place.
//
// When no box can be shown, the text goes to the output console and the choice is the one a
// run without a dialog makes: Abort unless the game may go on.
//
// Thread: main thread only (it pumps the window's messages before showing the box).
#pragma once

#include <string>
#include <vector>

#include "host/error_dialog.h"

namespace host {

// Shows a box titled `title` with `text` and `buttons`; the index of the button chosen, -1 when
// no box could be shown.
using ButtonPicker = int32_t (*)(const char* title, const char* text, const std::vector<std::string>& buttons);
void set_code_error_button_picker(ButtonPicker picker);  // null: the platform's message box

// The error dialog's provider (see host/error_dialog.h).
ErrorChoice code_error_dialog_show(const char* text, bool may_continue);

}  // namespace host
