// The dialogs of game code: show_message, show_question, get_string and get_integer block the
// game until answered; their asynchronous forms (show_message_async, show_question_async,
// get_string_async, get_integer_async, get_login_async) return a request id at once and deliver
// the answer as the "Dialog" asynchronous event (other event 63) with a ds_map:
//   input:    "id", "result" (the entered text, "" when cancelled), "value" (atof of it),
//             "status" (1 OK, 0 Cancel);
//   question: "id", "result" ("1" Yes, "" No), "value" (1 or 0), "status" (1 or 0);
//   message:  "id", "status" (1);
//   login:    "id", "username", "password", "status" (0 cancelled or no user name, else the
//             user name's byte length + 1).
// Asynchronous dialogs appear one at a time, oldest first: the next one opens when the previous
// answer is delivered, in the step after it was given. A modal dialog never answers a pending
// asynchronous request. The answers come from platform/dialog.h's provider; the desktop's text
// and login entries run on a thread of their own, the rest on the main thread.
//
// The login buffers are wiped once the event map holds them.
//
// The file choosers (get_open_filename, get_save_filename and their _ext forms with a starting
// folder and a title) answer the chosen full path, or "" when cancelled. A save adds the filter's
// first extension to a name chosen without one. The chosen file alone (not its folder) is
// granted to the file sandbox: for reading after an open, for writing after a save.
//
// Thread: main thread, except the answer of a dialog asked on a thread, which is posted under
// "HttpMutex". Failure: an answer for a request that is gone is dropped.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace host {

#define QX_DIALOG_BUILTIN(name) \
    void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
QX_DIALOG_BUILTIN(show_message)
QX_DIALOG_BUILTIN(show_question)
QX_DIALOG_BUILTIN(show_message_async)
QX_DIALOG_BUILTIN(show_question_async)
QX_DIALOG_BUILTIN(show_error)
QX_DIALOG_BUILTIN(get_integer)
QX_DIALOG_BUILTIN(get_integer_async)
QX_DIALOG_BUILTIN(get_string)
QX_DIALOG_BUILTIN(get_string_async)
QX_DIALOG_BUILTIN(get_login_async)
QX_DIALOG_BUILTIN(get_open_filename)
QX_DIALOG_BUILTIN(get_save_filename)
QX_DIALOG_BUILTIN(get_open_filename_ext)
QX_DIALOG_BUILTIN(get_save_filename_ext)
#undef QX_DIALOG_BUILTIN

// The requests still waiting for their event (shut-down and tests).
int32_t dialog_requests_pending();
void dialog_reset();

}  // namespace host
