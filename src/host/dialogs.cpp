// The dialogs of dialogs.h over the asynchronous queue.
#include "host/dialogs.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "data/ds_map.h"
#include "data/path_grants.h"
#include "debug/debug_link.h"
#include "host/async_queue.h"
#include "host/command_line.h"
#include "host/debug_file.h"
#include "host/keyboard_mouse.h"
#include "host/window.h"
#include "platform/dialog.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/game_generation.h"
#include "runtime/hash.h"
#include "runtime/ref_string.h"
#include "runtime/threads.h"

namespace host {

namespace {

constexpr int32_t kDialogEvent = 63;

// One dialog's entry in the shared asynchronous queue: what to ask and, later, the answer. Other
// code here holds only its request id and finds the entry again by walking the queue.
struct DialogRequestContext : HTTP_REQ_CONTEXT {
    DialogRequestContext(platform::DialogRequest request_, AsyncCompletion completion)
        : HTTP_REQ_CONTEXT(nullptr, 0, completion, nullptr, nullptr, false), request(std::move(request_))
    {
    }
    // Covers a login request that is destroyed without its completion having run; after a
    // completed login the second wipe does no harm.
    ~DialogRequestContext() override { wipe(); }
    // The zeros go through a volatile pointer so that the compiler cannot drop them as dead stores
    // ahead of the clear. For a login, default_text holds the password offered by the game, so it
    // is overwritten too; for other kinds it is ordinary text and stays.
    void wipe()
    {
        volatile char* p = answer.password.data();
        for (size_t i = 0; i < answer.password.size(); ++i) p[i] = 0;
        answer.password.clear();
        if (request.kind == platform::DialogKind::Login) {
            volatile char* q = request.default_text.data();
            for (size_t i = 0; i < request.default_text.size(); ++i) q[i] = 0;
        }
    }
    platform::DialogRequest request;
    platform::DialogAnswer answer;
};

// Request ids waiting for their event, oldest first: the first one's dialog is on screen.
std::vector<int32_t> g_pending;

// The caller must hold the queue mutex, since the list is walked without taking it. An id that
// belongs to another kind of request gives null through the dynamic_cast.
DialogRequestContext* find_request(int32_t id)
{
    for (HTTP_REQ_CONTEXT* c = async_queue_head(); c != nullptr; c = c->next)
        if (c->requestId == id) return dynamic_cast<DialogRequestContext*>(c);
    return nullptr;
}

// Stores the answer in its request and marks it finished; a request that is gone drops it.
void post_answer(int32_t id, platform::DialogAnswer answer)
{
    // May run on the helper thread, so the lookup and the writes happen under one lock.
    NamedMutexGuard guard(AsyncQueue_Mutex());
    DialogRequestContext* request = find_request(id);
    // State 7 marks a finished request; a second answer for the same id is dropped and the first
    // one stands.
    if (request == nullptr || request->state == 7) return;
    request->answer = std::move(answer);
    request->httpStatus = request->answer.confirmed ? 1 : 0;
    request->state = 7;
}

// Asks the dialog of the oldest waiting request. It runs when a request joins an empty list and
// after a completion has removed its own id, which keeps the dialogs to one at a time.
void show_next()
{
    if (g_pending.empty()) return;
    const int32_t id = g_pending.front();
    platform::DialogRequest request;
    {
        // The request is copied out and the lock released before the dialog is asked: the dialog
        // can stay open for long, and post_answer needs the same mutex.
        NamedMutexGuard guard(AsyncQueue_Mutex());
        DialogRequestContext* context = find_request(id);
        if (context == nullptr) return;
        request = context->request;
    }
    const bool headless = command_line().headless;
    // On this path the dialog is asked on the calling thread and its answer is posted before
    // show_next returns. The event still waits until the queue runs the request's completion.
    if (platform::dialog_provider_installed() || headless || platform::dialog_needs_main_thread(request.kind)) {
        post_answer(id, platform::ask_dialog(request, headless));
        return;
    }
    // The helper program's entry blocks only its own thread; the answer is posted by id.
    std::thread([id, request]() { post_answer(id, platform::ask_dialog(request, false)); }).detach();
}

// Each completion calls this after building its map. Taking the id off the list is what lets the
// next dialog open.
void remove_pending(int32_t id)
{
    for (auto it = g_pending.begin(); it != g_pending.end(); ++it) {
        if (*it == id) {
            g_pending.erase(it);
            break;
        }
    }
    show_next();
}

// Serves both the string and the integer request. The cast holds because queue_request installs
// this completion only on a DialogRequestContext.
int32_t on_input_done(HTTP_REQ_CONTEXT* c, void*, int32_t* asyncLoad)
{
    auto* request = static_cast<DialogRequestContext*>(c);
    // A named copy, because the pairs below keep a bare pointer to its characters until the map is
    // built. atof gives 12 for "12abc" and 0 for "abc" or a cancelled entry.
    const std::string text = request->answer.confirmed ? request->answer.text : std::string();
    const DsMapPair pairs[] = {
        {"id", double(c->requestId), nullptr},
        {"result", 0.0, text.c_str()},
        {"value", std::atof(text.c_str()), nullptr},
        {"status", double(c->httpStatus), nullptr},
    };
    *asyncLoad = DsMap_CreateFromPairs(4, pairs);
    remove_pending(c->requestId);
    return kDialogEvent;
}

int32_t on_question_done(HTTP_REQ_CONTEXT* c, void*, int32_t* asyncLoad)
{
    // post_answer set this status from the answer's confirmed flag, so the context need not be
    // cast.
    const bool yes = c->httpStatus == 1;
    const DsMapPair pairs[] = {
        {"id", double(c->requestId), nullptr},
        {"result", 0.0, yes ? "1" : ""},
        {"value", yes ? 1.0 : 0.0, nullptr},
        {"status", yes ? 1.0 : 0.0, nullptr},
    };
    *asyncLoad = DsMap_CreateFromPairs(4, pairs);
    remove_pending(c->requestId);
    return kDialogEvent;
}

int32_t on_message_done(HTTP_REQ_CONTEXT* c, void*, int32_t* asyncLoad)
{
    // The status is 1 however the message was closed.
    const DsMapPair pairs[] = {{"id", double(c->requestId), nullptr}, {"status", 1.0, nullptr}};
    *asyncLoad = DsMap_CreateFromPairs(2, pairs);
    remove_pending(c->requestId);
    return kDialogEvent;
}

int32_t on_login_done(HTTP_REQ_CONTEXT* c, void*, int32_t* asyncLoad)
{
    auto* request = static_cast<DialogRequestContext*>(c);
    const platform::DialogAnswer& answer = request->answer;
    // The user name "anna" gives status 4 + 1 = 5. A confirmed entry with an empty name gives 0,
    // though its password is still put in the map.
    const bool given = answer.confirmed && !answer.text.empty();
    const DsMapPair pairs[] = {
        {"id", double(c->requestId), nullptr},
        {"username", 0.0, answer.confirmed ? answer.text.c_str() : ""},
        {"password", 0.0, answer.confirmed ? answer.password.c_str() : ""},
        {"status", given ? double(answer.text.size() + 1) : 0.0, nullptr},
    };
    *asyncLoad = DsMap_CreateFromPairs(4, pairs);
    // Must follow the map's creation, because the pairs point straight into the password buffer.
    request->wipe();
    remove_pending(c->requestId);
    return kDialogEvent;
}

// Creates the queue entry, remembers its id and opens the dialog if no other is waiting. Returns
// the id that the event map will carry. Without withCaption the caption stays empty.
int32_t queue_request(platform::DialogKind kind, std::string text, std::string defaultText, AsyncCompletion done,
                      bool withCaption)
{
    platform::DialogRequest request;
    request.kind = kind;
    if (withCaption) request.caption = Window_GetCaption();
    request.text = std::move(text);
    request.default_text = std::move(defaultText);
    int32_t id = 0;
    {
        // The id is read under the same lock that covers the creation, as the entry belongs to the
        // queue and is not touched here afterwards.
        NamedMutexGuard guard(AsyncQueue_Mutex());
        id = (new DialogRequestContext(std::move(request), done))->requestId;
    }
    g_pending.push_back(id);
    // The id is already on the list because show_next reads it from the front. With an earlier
    // request waiting, remove_pending opens this one later.
    if (g_pending.size() == 1) show_next();
    return id;
}

// The text form of the value with '#' as a line break for legacy game data.
std::string prepared_text(const RValue* args, int index)
{
    std::string text = runtime::text_form(args[index]);
    // The conversion edits characters in place, so it works on a writable copy with its own
    // terminator. The returned string ends at the first NUL.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0);
    String_HashesToNewlines(copy.data(), runtime::second_generation());
    return copy.data();
}

// A modal dialog blocks the main thread until it closes: while a debugger is connected, a thread
// serves its link meanwhile. Input is cleared afterwards.
platform::DialogAnswer run_modal(const platform::DialogRequest& request)
{
    // Read once, so that the stop below matches the start even if the connection changes while the
    // dialog is open.
    const bool keepAlive = debug::Debug_IsConnected();
    if (keepAlive) debug::Debug_StartKeepAliveThread();
    platform::DialogAnswer answer = platform::ask_dialog(request, command_line().headless);
    if (keepAlive) debug::Debug_StopKeepAliveThread();
    IO_Clear();
    return answer;
}

platform::DialogAnswer ask_modal(platform::DialogKind kind, std::string text, std::string defaultText)
{
    platform::DialogRequest request;
    request.kind = kind;
    request.caption = Window_GetCaption();
    request.text = std::move(text);
    request.default_text = std::move(defaultText);
    return run_modal(request);
}

void put_id(RValue& result, int32_t id) { result = RValue_MakeReal(double(id)); }

}  // namespace

void Fshow_message(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // Logged before the dialog, since the next call blocks until it is closed.
    if (debug::Debug_IsConnected() && debugger_events_logged()) debug::Debug_LogEvent(1, "Show modal dialog");
    ask_modal(platform::DialogKind::Message, prepared_text(a, 0), "");
    r = RValue_MakeUndefined();
}
void Fshow_question(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    r = RValue_MakeReal(ask_modal(platform::DialogKind::Question, prepared_text(a, 0), "").confirmed ? 1.0 : 0.0);
}
void Fget_string(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    const std::string prompt = Arg_AsString(a, 0);
    const platform::DialogAnswer answer = ask_modal(platform::DialogKind::Input, prompt, prepared_text(a, 1));
    RValue_AssignString(&r, answer.confirmed ? answer.text.c_str() : "");
}
void Fget_integer(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    const std::string prompt = Arg_AsString(a, 0);
    const platform::DialogAnswer answer = ask_modal(platform::DialogKind::Input, prompt, prepared_text(a, 1));
    // The number is not rounded: "12.7" gives 12.7. Confirming an empty text gives 0, while
    // cancelling gives undefined.
    r = answer.confirmed ? RValue_MakeReal(std::atof(answer.text.c_str())) : RValue_MakeUndefined();
}
namespace {

// The chooser's answer: the path (a save's extension added), granted to the sandbox, or "".
void choose_file(RValue& r, RValue* a, int32_t argc, bool save)
{
    platform::DialogRequest request;
    request.kind = save ? platform::DialogKind::SaveFile : platform::DialogKind::OpenFile;
    request.filter = Arg_AsString(a, 0);
    request.text = Arg_AsString(a, 1);
    // The four wrappers pass a fixed 2 or 4 here, not the script's own argument count, so the
    // short forms never read a[2] or a[3].
    if (argc >= 4) {
        request.directory = Arg_AsString(a, 2);
        request.caption = Arg_AsString(a, 3);
    }
    platform::DialogAnswer answer = run_modal(request);
    std::string path = answer.confirmed ? answer.text : std::string();
    if (save && !path.empty()) {
        const std::string extension = platform::save_default_extension(request.filter);
        // Only a dot in the file part counts as an extension. With the extension "txt",
        // "/home/u.v/save" has its last slash at 9 and no dot from 10 on, so it becomes
        // "/home/u.v/save.txt".
        const size_t slash = path.rfind('/');
        const bool has_extension = path.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
        if (!extension.empty() && !has_extension) path += "." + extension;
    }
    // Granted after the extension is added, so the path granted is the one the game receives. A
    // cancelled chooser grants nothing.
    if (!path.empty()) PathList_Add(save ? PathList_Write() : PathList_Read(), path.c_str(), false);
    RValue_AssignString(&r, path.c_str());
}

}  // namespace

void Fget_open_filename(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { choose_file(r, a, 2, false); }
void Fget_save_filename(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { choose_file(r, a, 2, true); }
void Fget_open_filename_ext(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { choose_file(r, a, 4, false); }
void Fget_save_filename_ext(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { choose_file(r, a, 4, true); }

void Fshow_error(RValue&, CInstance*, CInstance*, int32_t, RValue* a)
{
    const std::string text = Arg_AsString(a, 0);
    (void)Arg_AsBool(a, 1);
    VM_ThrowErrorText(text.c_str());
    // Reached only while errors are suppressed.
    if (debug::Debug_IsConnected() && debugger_events_logged()) debug::Debug_LogEvent(1, "Show error");
}
void Fshow_message_async(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_id(r, queue_request(platform::DialogKind::Message, prepared_text(a, 0), "", on_message_done, true));
    // If the dialog was asked on this thread, it has already closed by now, so the clear also
    // drops input that came in meanwhile.
    IO_Clear();
}
void Fshow_question_async(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    put_id(r, queue_request(platform::DialogKind::Question, prepared_text(a, 0), "", on_question_done, true));
    IO_Clear();
}
void Fget_string_async(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    const std::string prompt = Arg_AsString(a, 0);
    put_id(r, queue_request(platform::DialogKind::Input, prompt, prepared_text(a, 1), on_input_done, true));
}
void Fget_integer_async(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* a)
{
    // The same request as for a string; the number arrives as "value" in the event map.
    Fget_string_async(r, self, other, argc, a);
}
void Fget_login_async(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    const std::string user = Arg_AsString(a, 0);
    const std::string password = Arg_AsString(a, 1);
    // The password travels as the default text, which is the field that wipe() overwrites for a
    // login.
    put_id(r, queue_request(platform::DialogKind::Login, user, password, on_login_done, false));
}

int32_t dialog_requests_pending() { return int32_t(g_pending.size()); }
// Forgets the ids only; the requests themselves stay in the asynchronous queue.
void dialog_reset() { g_pending.clear(); }

}  // namespace host
