// Modal message boxes of the runner: the fatal start-up messages ("Unable to find game!!: ...",
// the preparation failures), the renderer's messages and the "Code Error" dialog all ask here.
//
// Who shows the box:
//  - a picker installed with set_message_box_picker (tests script the user's answers with it);
//  - otherwise, in "-headless" runs, nobody: the caller is told that no box was shown;
//  - otherwise the platform's modal box (no owner window, so it also works before the main
//    window exists); when the system has no display it cannot be shown either.
// Runner_MessageBox writes the text to standard error when no box could be shown, so that a
// headless or display-less run still tells the user.
//
// Thread: main thread only (a modal box blocks the thread that shows it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Shows a box titled `title` with `text` and `buttons` (the first is the default); the index of
// the button chosen, -1 when no box could be shown.
using ButtonPicker = int32_t (*)(const char* title, const char* text, const std::vector<std::string>& buttons);
void set_message_box_picker(ButtonPicker picker);  // null: headless runs none, else the platform's box

int32_t message_box(const char* title, const char* text, const std::vector<std::string>& buttons);

// Makes Runner_MessageBox the renderer's message box.
void install_message_box();

}  // namespace host

// A modal box with the text and an "OK" button, captioned with the window's caption. 1 when it
// was shown and closed; 0 when none could be shown (the text then went to standard error).
int32_t Runner_MessageBox(const char* text);
