// The dialogs that game code opens: a message with "OK", a Yes/No question, a one-line text
// entry and a user name and password entry. Who answers:
//  - a provider installed with set_dialog_provider (tests script the user's answers with it);
//  - otherwise, in headless runs, the console provider: the text goes to standard output and the
//    dialog is answered as if closed at once ("OK" for a message; No and Cancel for the rest);
//  - otherwise the desktop: SDL's message box for messages and questions, the desktop's dialog
//    helper program ("zenity", platform/file_dialog.h) for the text and login entries and the
//    file choosers; without that helper they are cancelled.
//
// Thread: the message and question boxes of the desktop need the main thread; the helper-program
// entries block the calling thread only and may run on any thread. Failure: a dialog that cannot
// be shown answers as cancelled.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class DialogKind { Input = 0, Question = 1, Message = 2, Login = 3, OpenFile = 4, SaveFile = 5 };

struct DialogRequest {
    DialogKind kind = DialogKind::Message;
    std::string caption;
    std::string text;          // the message, question or prompt; the user name for a login
    std::string default_text;  // the entry's starting text; the password for a login
    // The file choosers: the caption is the title, `text` the starting file name, and
    std::string filter;     // "description|pattern|description|pattern..." (patterns split by ';')
    std::string directory;  // the starting folder ("" for the current one)
};

struct DialogAnswer {
    bool confirmed = false;  // OK or Yes
    std::string text;        // the entered text; the user name for a login
    std::string password;    // a login's password
};

using DialogProvider = DialogAnswer (*)(const DialogRequest& request);
// Null puts back the provider of the run (console when headless, else the desktop).
void set_dialog_provider(DialogProvider provider);
bool dialog_provider_installed();

DialogAnswer ask_dialog(const DialogRequest& request, bool headless);

// The helper's arguments for a file chooser: "--file-selection", for a save "--save" and
// "--confirm-overwrite", the title, the starting file and one "--file-filter=" per filter pair.
std::vector<std::string> file_dialog_arguments(const DialogRequest& request);
// The extension a save chooser adds to a name typed without one: the text after the first '.'
// of the filter's first pattern, up to the next '|' or ';' ("txt" for "Text|*.txt"); empty when
// there is none or it holds a wildcard.
std::string save_default_extension(const std::string& filter);

// Whether the desktop's answer for this kind must be asked on the main thread.
bool dialog_needs_main_thread(DialogKind kind);

}  // namespace platform
