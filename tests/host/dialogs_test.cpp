// The dialogs with a scripted user: asynchronous requests shown one at a time and answered with
// "Dialog" events, the modal forms, and the login's status.
#include "host/dialogs.h"

#include <deque>
#include <string>
#include <vector>

#include "data/ds_map.h"
#include "data/path_grants.h"
#include "debug/debug_link.h"
#include "host/async_queue.h"
#include "host/host_state.h"
#include "platform/dialog.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "world/builtin_variables.h"
#include "world/instance_fixture.h"

namespace {

// The scripted user is a plain function, so its state lives in globals. SetUp clears the first
// three, while g_last keeps its value until the next dialog.
std::vector<std::string> g_shown;                 // the texts of the dialogs shown, in order
std::deque<platform::DialogAnswer> g_answers;     // what the user does, in order
std::vector<std::string> g_events;                // "id status result value" of each event 63
platform::DialogRequest g_last;                   // the last dialog shown

// Stands in for the platform dialog and answers at once. When the answers run out it returns a
// default one, which counts as Cancel, so a test with too few answers does not block.
platform::DialogAnswer scripted(const platform::DialogRequest& request)
{
    g_shown.push_back(request.text);
    g_last = request;
    platform::DialogAnswer answer;
    if (!g_answers.empty()) {
        answer = g_answers.front();
        g_answers.pop_front();
    }
    return answer;
}

// Strings are quoted and numbers are not, so the text 42 and the number 42 stay distinct in the
// expected lines. A missing key gives "-".
std::string text_of(const DsMap* map, const char* key)
{
    const RValue* v = map->FindValue(key);
    if (v == nullptr) return "-";
    if (RValue_Kind(*v) == KIND_STRING) return std::string("\"") + RValue_StringTextOrEmpty(v) + "\"";
    char number[32];
    std::snprintf(number, sizeof number, "%g", v->real);
    return number;
}

// Runs inside the Dialog event and copies what it needs into text, because the map does not
// outlive the event. Keys come in a fixed order and absent ones are skipped, so an expected line
// also proves which keys were not set.
void record_dialog(CInstance*, CInstance*)
{
    const DsMap* map = DsMap_FromIndex(world::builtin_var_services().async_load());
    std::string text;
    for (const char* key : {"id", "status", "result", "value", "username", "password"})
        if (map->FindValue(key) != nullptr) text += std::string(text.empty() ? "" : " ") + key + "=" + text_of(map, key);
    g_events.push_back(text);
}

// The caller owns the string in the returned value and has to release it.
RValue text_arg(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text);
    return v;
}

// Returns the request's id. The arguments are released as soon as the routine returns, even though
// the dialog may open much later, so a waiting request cannot rely on the caller's strings.
double call_async(void (*routine)(RValue&, CInstance*, CInstance*, int32_t, RValue*), const char* a, const char* b)
{
    RValue args[2] = {text_arg(a), text_arg(b)};
    RValue result = RValue_MakeUndefined();
    routine(result, nullptr, nullptr, 2, args);
    RValue_Release(&args[0]);
    RValue_Release(&args[1]);
    return result.real;
}

// A confirmed answer. An empty text here still means OK was pressed, unlike a default
// DialogAnswer.
platform::DialogAnswer ok(const char* text, const char* password = "")
{
    platform::DialogAnswer answer;
    answer.confirmed = true;
    answer.text = text;
    answer.password = password;
    return answer;
}

class Dialogs : public world_test::WorldTest {
protected:
    void SetUp() override
    {
        // The world comes first, then the host services and the scripted provider, so that no real
        // dialog can open during a test.
        WorldTest::SetUp();
        host::reset_state();
        host::async_queue_connect_services();
        platform::set_dialog_provider(scripted);
        g_shown.clear();
        g_answers.clear();
        g_events.clear();
        ObjectDefinition* o = make_object(0, "oDialogs");
        // The event is added before the objects are linked and the lists are built. The instance
        // is made last, once the room runs, so that there is one to receive the event.
        add_event(o, EVENT_OTHER, 63, record_dialog);
        Object_LinkParentsAndEvents();
        ObjectLists_Build();
        start_room();
        make_instance(0, 100001);
    }
    void TearDown() override
    {
        // The provider is removed first and the base is torn down last, the reverse of SetUp, so
        // later tests do not meet the scripted user.
        platform::set_dialog_provider(nullptr);
        host::reset_state();
        WorldTest::TearDown();
    }
};

TEST_F(Dialogs, AsynchronousEntriesOpenOneAtATimeAndAnswerWithTheirOwnIds)
{
    g_answers = {platform::DialogAnswer{}, ok("42")};  // Cancel, then "42"
    const double first = call_async(host::Fget_string_async, "first?", "a#b");
    const double second = call_async(host::Fget_integer_async, "second?", "");
    EXPECT_NE(first, second);
    EXPECT_EQ(g_shown, (std::vector<std::string>{"first?"})) << "the second waits for the first's event";
    // The first request has been answered but still counts as pending, because its event has not
    // been delivered yet. The second has not even opened.
    EXPECT_EQ(host::dialog_requests_pending(), 2);

    // The next step delivers the first's event; only then the second opens. The scripted user
    // answers at once, so its event follows in the same delivery.
    AsyncQueue_ProcessEvents();
    // One call delivers both events. Delivering the first opens the second dialog, whose instant
    // answer is queued and handled in the same call.
    ASSERT_EQ(g_events.size(), 2u);
    // Cancel still sends an event, with status 0, an empty result and value 0.
    EXPECT_EQ(g_events[0], "id=" + std::to_string(int(first)) + " status=0 result=\"\" value=0");
    EXPECT_EQ(g_events[1], "id=" + std::to_string(int(second)) + " status=1 result=\"42\" value=42");
    EXPECT_EQ(g_shown, (std::vector<std::string>{"first?", "second?"}));
    EXPECT_EQ(host::dialog_requests_pending(), 0);
    // The maps made for the two events are gone, so a delivered request leaves nothing behind.
    EXPECT_EQ(DsMap_Count(), 0);
}

TEST_F(Dialogs, QuestionsMessagesAndLogins)
{
    // The answers are used in call order: question, message, and two logins. Each event is
    // delivered before the next call, so the requests do not queue behind one another.
    g_answers = {ok(""), ok(""), ok("abc", "pw"), ok("", "pw")};
    RValue text = text_arg("sure?");
    RValue result = RValue_MakeUndefined();
    host::Fshow_question_async(result, nullptr, nullptr, 1, &text);
    const double question = result.real;
    AsyncQueue_ProcessEvents();
    host::Fshow_message_async(result, nullptr, nullptr, 1, &text);
    AsyncQueue_ProcessEvents();
    const double login = call_async(host::Fget_login_async, "abc", "");
    AsyncQueue_ProcessEvents();
    call_async(host::Fget_login_async, "", "");
    AsyncQueue_ProcessEvents();
    RValue_Release(&text);
    ASSERT_EQ(g_events.size(), 4u);
    EXPECT_EQ(g_events[0], "id=" + std::to_string(int(question)) + " status=1 result=\"1\" value=1");
    // Everything before the first space is the id, which was not kept for this call. The rest
    // shows that a message reports a status alone, without result or value.
    EXPECT_EQ(g_events[1].substr(g_events[1].find(' ')), " status=1");
    EXPECT_EQ(g_events[2], "id=" + std::to_string(int(login)) + " status=4 username=\"abc\" password=\"pw\"");
    // A login confirmed with an empty user name gets status 0, where the one with a name got 4.
    // The typed password is passed on all the same.
    EXPECT_EQ(g_events[3].substr(g_events[3].find(' ')), " status=0 username=\"\" password=\"pw\"");
}

TEST_F(Dialogs, ModalFormsAnswerAtOnceAndNeverAnswerAPendingRequest)
{
    // An asynchronous request waits (its dialog is answered only when its event is delivered).
    g_answers = {ok("late"), platform::DialogAnswer{}, platform::DialogAnswer{}, ok("12abc")};
    // This call already takes "late" from the answers. The modal calls below therefore get the
    // other three, and "late" must still arrive with this request's id.
    const double pending = call_async(host::Fget_string_async, "async?", "");
    RValue args[2] = {text_arg("modal?"), text_arg("x")};
    RValue result = RValue_MakeUndefined();
    host::Fget_string(result, nullptr, nullptr, 2, args);
    EXPECT_STREQ(RValue_StringTextOrEmpty(&result), "");
    RValue_Release(&result);
    host::Fget_integer(result, nullptr, nullptr, 2, args);
    // A cancelled number is undefined rather than 0, so the caller can tell Cancel from a typed 0.
    EXPECT_EQ(RValue_Kind(result), uint32_t(KIND_UNDEFINED));
    host::Fget_integer(result, nullptr, nullptr, 2, args);
    // The leading digits are used and the rest is ignored: "12abc" gives 12.
    EXPECT_EQ(result.real, 12);
    RValue_Release(&args[0]);
    RValue_Release(&args[1]);
    AsyncQueue_ProcessEvents();
    ASSERT_EQ(g_events.size(), 1u);
    // The modal calls in between changed nothing here: the event has its own id and answer. The
    // value is 0 because "late" does not start with a number.
    EXPECT_EQ(g_events[0], "id=" + std::to_string(int(pending)) + " status=1 result=\"late\" value=0");

    RValue error[2] = {text_arg("boom"), RValue_MakeReal(0)};
    try {
        host::Fshow_error(result, nullptr, nullptr, 2, error);
        // Reached only if show_error returns. It has to leave by an exception that carries the
        // text.
        ADD_FAILURE() << "show_error returned";
    } catch (const QXVNLException& e) {
        EXPECT_NE(e.Message().find("boom"), std::string::npos);
    }
    RValue_Release(&error[0]);
}

TEST_F(Dialogs, FileChoosersGrantOnlyTheChosenFileAndASaveAddsTheFilterExtension)
{
    // Grants are kept outside the fixture, so any left by an earlier test are dropped before the
    // lists are checked.
    PathList_ClearAll();
    // All arguments are added before args.data() is taken, since a growing vector would move them.
    // The path is copied into a string before the result is released.
    auto choose = [](void (*routine)(RValue&, CInstance*, CInstance*, int32_t, RValue*), std::vector<const char*> texts) {
        std::vector<RValue> args;
        for (const char* text : texts) args.push_back(text_arg(text));
        RValue result = RValue_MakeUndefined();
        routine(result, nullptr, nullptr, int32_t(args.size()), args.data());
        for (RValue& v : args) RValue_Release(&v);
        std::string path = RValue_StringTextOrEmpty(&result);
        RValue_Release(&result);
        return path;
    };

    g_answers = {ok("/tmp/outside/level.txt")};
    EXPECT_EQ(choose(host::Fget_open_filename_ext, {"Levels|*.txt;*.lvl", "level.txt", "/tmp/outside", "Pick"}),
              "/tmp/outside/level.txt");
    EXPECT_EQ(g_last.kind, platform::DialogKind::OpenFile);
    EXPECT_EQ(g_last.caption, "Pick");
    EXPECT_EQ(g_last.directory, "/tmp/outside");
    EXPECT_TRUE(PathList_Matches(PathList_Read(), "/tmp/outside/level.txt"));
    // A grant for the whole folder would also match other.txt. The next check shows that opening a
    // file does not allow writing to it.
    EXPECT_FALSE(PathList_Matches(PathList_Read(), "/tmp/outside/other.txt")) << "the file, not its folder";
    EXPECT_FALSE(PathList_Matches(PathList_Write(), "/tmp/outside/level.txt"));

    // A save: the first pattern's extension is added to a name typed without one, not to one with.
    g_answers = {ok("/tmp/outside/notes"), ok("/tmp/outside/notes.md")};
    // The first filter is "*.txt", so "notes" becomes "notes.txt". The grant checked below is for
    // this completed name, which is the one the game will write.
    EXPECT_EQ(choose(host::Fget_save_filename, {"Text files|*.txt|All files|*.*", "notes"}), "/tmp/outside/notes.txt");
    EXPECT_EQ(g_last.kind, platform::DialogKind::SaveFile);
    EXPECT_TRUE(PathList_Matches(PathList_Write(), "/tmp/outside/notes.txt"));
    // "notes.md" already has an extension and keeps it, although it does not match the filter.
    EXPECT_EQ(choose(host::Fget_save_filename, {"Text files|*.txt", "notes"}), "/tmp/outside/notes.md");

    // Cancel: "" and no grant.
    PathList_ClearAll();
    g_answers = {platform::DialogAnswer{}};
    EXPECT_EQ(choose(host::Fget_open_filename, {"", "x"}), "");
    EXPECT_TRUE(PathList_Read().entries.empty());
}

TEST(FileChooserArguments, HelperArgumentsAndTheSaveExtension)
{
    platform::DialogRequest request;
    request.kind = platform::DialogKind::SaveFile;
    request.caption = "Save";
    request.text = "a b.txt";
    request.directory = "/home/u";
    request.filter = "Text|*.txt;*.text|All|*.*";
    // Each expected string is one whole argument, so the space in "a b.txt" needs no quoting. A
    // filter's patterns are split at the semicolon: "*.txt;*.text" becomes "*.txt *.text".
    EXPECT_EQ(platform::file_dialog_arguments(request),
              (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--title=Save",
                                        "--filename=/home/u/a b.txt", "--file-filter=Text | *.txt *.text",
                                        "--file-filter=All | *.*"}));
    request.kind = platform::DialogKind::OpenFile;
    request.caption = request.directory = request.filter = "";
    request.text = "";
    // Empty fields add no argument, and opening a file leaves out the save and overwrite switches.
    EXPECT_EQ(platform::file_dialog_arguments(request), (std::vector<std::string>{"--file-selection"}));
    // The first pattern of the first filter decides, so "*.txt;*.md" gives txt. A wildcard such as
    // "*.*" or "*" names no extension and gives an empty string.
    const std::pair<const char*, const char*> extensions[] = {
        {"Text|*.txt", "txt"}, {"Text|*.txt;*.md|All|*.*", "txt"}, {"All|*.*", ""}, {"", ""}, {"Any|*", ""}};
    for (const auto& [filter, extension] : extensions)
        EXPECT_EQ(platform::save_default_extension(filter), extension) << filter;
}

}  // namespace

// While a debugger is connected, its link is served from a thread for as long as a modal dialog
// blocks the game; the thread ends with the dialog.
TEST_F(Dialogs, AModalDialogKeepsAConnectedDebuggerServed)
{
    // Static so that the provider below can use it without a capture, and cleared because it
    // outlives one run of the test.
    static std::vector<bool> served;
    served.clear();
    platform::set_dialog_provider([](const platform::DialogRequest& request) {
        // Sampled while the dialog is open, the time when the game itself cannot serve the link.
        served.push_back(debug::Debug_KeepAliveRunning());
        return scripted(request);
    });
    RValue args[1] = {text_arg("hello")};
    RValue result = RValue_MakeUndefined();
    host::Fshow_message(result, nullptr, nullptr, 1, args);  // no debugger: no thread
    ASSERT_GE(debug::Debug_StartServer(0), 0);
    // The connected state is set directly, so the test needs no real client.
    debug::Debug_SetConnected(true);
    host::Fshow_message(result, nullptr, nullptr, 1, args);
    // The thread has ended by the time the modal call returns, so it cannot serve the link
    // alongside the game.
    EXPECT_FALSE(debug::Debug_KeepAliveRunning());
    // The fixture's TearDown does not touch the debugger state, so the test undoes it here, in the
    // reverse order of its setup.
    debug::Debug_SetConnected(false);
    debug::Debug_StopServer();
    RValue_Release(&args[0]);
    // One sample per dialog: false for the one shown without a debugger, true for the one shown
    // while connected.
    EXPECT_EQ(served, (std::vector<bool>{false, true}));
}
