// The desktop's open-file dialog, shown by the desktop's dialog helper program ("zenity") in a
// process of its own: the toolkit of the runner's window has no file dialog.
//
// Thread: main thread; the call blocks until the user has chosen or cancelled.
// Failure: no helper program, a helper that fails or a cancelled dialog all give false.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Runs the dialog helper program with these arguments (each one argv element: no shell ever
// reads them) and collects what it writes on standard output, without the line ends at its end.
// False when the helper cannot be started, fails, or the user cancelled.
bool run_dialog_helper(const std::vector<std::string>& arguments, std::string& output);

// Shows a dialog that lets the user pick one existing file (one filter, "All Files (*.*)",
// matching every file). On a choice, stores the chosen file's full path (UTF-8) in `path` and
// returns true.
bool choose_file_to_open(std::string& path);

}  // namespace platform
