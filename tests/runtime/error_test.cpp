/*
 * Follows a script error from the moment it is raised to the end of the process. Raising combines
 * the message, the linked call frames and the event context into an exception struct; that struct
 * is then caught, reported through the console or dialog, or passed to the game's own handler,
 * whose result becomes the exit code. The fixture supplies the names and host callbacks that the
 * reports draw on. Context, options, handler and abort state are global, so a test sets the
 * context and links its frames before it raises, and resets the abort state before it expects
 * another report.
 */
#include "runtime/error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/conversions.h"
#include "runtime/game_options.h"
#include "runtime/gc.h"
#include "runtime/instance_world.h"
#include "runtime/ref_string.h"
#include "runtime/script_call_frame.h"
#include "runtime/script_ref.h"
#include "script_objects_fixture.h"

namespace {

using test_objects::ScriptObjectsTest;

// A world that only knows object names and its current room (1).
class NamedObjectsWorld final : public runtime::InstanceWorld {
public:
    QXObjectBase* find_instance(int32_t) override { return nullptr; }
    void visit_active(runtime::InstanceVisitor, void*) override {}
    void visit_object_instances(int32_t, runtime::InstanceVisitor, void*) override {}
    void visit_changed_object(runtime::InstanceVisitor, void*) override {}
    void visit_newly_deactivated(runtime::InstanceVisitor, void*) override {}
    int32_t instance_id(const QXObjectBase*) override { return -1; }
    int32_t instance_object_index(const QXObjectBase*) override { return -1; }
    uint32_t instance_state(const QXObjectBase*) override { return 0; }
    // Index 2 is the object index that most event contexts below carry; another index gives null,
    // which a report prints as <undefined>.
    const char* object_name(int32_t index) override { return index == 2 ? "o_dicegame" : nullptr; }
    QXObjectBase* current_self() override { return nullptr; }
    int32_t current_room_index() override { return 1; }
};

// Names just the one event used by the object contexts, type 3 with number 0. The null for other
// pairs lets a test reach the <undefined> wording.
const char* step_event_name(int32_t type, int32_t number)
{
    return type == 3 && number == 0 ? "Step Event" : nullptr;
}
// Room 1 is the index that NamedObjectsWorld gives as current, so a room creation error finds its
// name without the context carrying a room.
const char* room_name(int32_t room) { return room == 1 ? "rm_table" : nullptr; }
const char* timeline_name(int32_t timeline) { return timeline == 2 ? "tl_intro" : nullptr; }

// The counters are at file scope so that lambdas without captures can change them; SetUp zeroes
// them for each test.
int g_quits = 0;
int g_input_clears = 0;

// Base fixture for the error tests. It installs the world, the name lookups and counting host
// services, and turns the dialog and the always-fatal option off, so that a test starts with plain
// console reports and must ask for anything else. The helpers read members of an exception struct
// and expect a value that holds an object.
class ErrorTest : public ScriptObjectsTest {
protected:
    void SetUp() override
    {
        ScriptObjectsTest::SetUp();
        // The runtime receives the address of a fixture member, so the world exists as long as the
        // test that uses it.
        runtime::set_instance_world(&world_);
        runtime::set_error_report_names({&step_event_name, &room_name, &timeline_name});
        runtime::set_error_host_services({[] { ++g_input_clears; }, [] { ++g_quits; }});
        runtime::options().error_dialog = false;
        runtime::options().errors_always_fatal = false;
        g_quits = 0;
        g_input_clears = 0;
    }
    static std::string member_text(const RValue& value, const char* name)
    {
        const RValue* member = value.obj->FindMemberByName(name);
        // The marker keeps an absent member apart from one whose text is empty.
        return member != nullptr ? RValue_StringTextOrEmpty(member) : "<missing>";
    }
    static std::vector<std::string> stacktrace(const RValue& value)
    {
        std::vector<std::string> texts;
        const RValue* member = value.obj->FindMemberByName("stacktrace");
        // An absent stacktrace and one that is not an array both give an empty list.
        if (member == nullptr || RValue_Kind(*member) != KIND_ARRAY) return texts;
        for (int32_t i = 0; i < member->arr->length; ++i) {
            texts.push_back(RValue_StringTextOrEmpty(Array_GetElement(member->arr, i)));
        }
        return texts;
    }
    // The exception that `fn` throws (its value must be an exception struct).
    template <typename Fn>
    static QXVNLException caught(Fn&& fn)
    {
        try {
            fn();
        } catch (const QXVNLException& e) {
            // Returns a copy, so the exception can be examined after the handler has ended and the
            // frames inside fn are unlinked.
            return e;
        }
        // ADD_FAILURE does not leave the function, so an exception with an undefined value is
        // returned to satisfy the signature.
        ADD_FAILURE() << "nothing was thrown";
        return QXVNLException(RValue_MakeUndefined());
    }

    NamedObjectsWorld world_;
};

TEST_F(ErrorTest, ErrorInAnObjectEventReportsItsContextAndOneStackTextPerRunningRoutine)
{
    // The fields used here are event type 3, event number 0, action 0 and object 2. The action
    // counts from zero, so the report says action number 1.
    runtime::error_event_context() = {3, 0, 0, 2, nullptr, false};
    QXVNLException e = caught([] {
        ScriptCallFrameLink event("vnl_Object_o_dicegame_Step_0");
        event.set_line(4);
        ScriptCallFrameLink script("vnl_Script_approach");
        script.set_line(11);
        // Line -1 marks a frame without a line, so its stack text is the bare name.
        ScriptCallFrameLink builtin("string_format", -1);
        VM_ThrowError("%s argument %d", "string_format", 2);
    });
    EXPECT_EQ(runtime::call_chain(), nullptr) << "every frame was unlinked while the error unwound";

    const RValue& value = e.GetValue();
    ASSERT_EQ(RValue_Kind(value), KIND_OBJECT);
    EXPECT_STREQ(value.obj->className, "QXVNLException");
    ASSERT_NE(value.obj->prototype, nullptr);
    // The bracketed class name belongs to the prototype, which supplies toString; the struct
    // itself carries the plain name.
    EXPECT_STREQ(value.obj->prototype->className, "[[QXVNLException]]");
    EXPECT_EQ(e.Message(), "string_format argument 2");
    EXPECT_EQ(member_text(value, "message"), "string_format argument 2");
    EXPECT_EQ(member_text(value, "longMessage"),
              "ERROR in\naction number 1\nof Step Event\nfor object o_dicegame:\n\n\nstring_format argument 2");
    EXPECT_EQ(member_text(value, "script"), "string_format");
    const RValue* line = value.obj->FindMemberByName("line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(RValue_Kind(*line), KIND_REAL);
    // The enclosing frames have lines, but the innermost one does not, and the member follows that
    // one: it is 0 and not 12.
    EXPECT_EQ(line->real, 0.0);
    EXPECT_EQ(stacktrace(value), (std::vector<std::string>{"string_format", "vnl_Script_approach (line 12)",
                                                           "vnl_Object_o_dicegame_Step_0 (line 5)"}));

    // The prototype's toString lists the struct's own members.
    const std::string text = runtime::text_form(value);
    EXPECT_NE(text.find("message : \"string_format argument 2\""), std::string::npos) << text;
}

TEST_F(ErrorTest, EachEventTypeHasItsOwnReportForm)
{
    // Pairs a context with the full text it must produce. Type -2 is a room's creation code, -1 a
    // shader, whose last field chooses fragment or vertex, and 100000 a time line. In the time
    // line case the second field is the time step 30, the third is action 2, printed as 3, and the
    // fourth is the time line's index. The two fatal forms end with a line break after the
    // message; the others do not.
    struct Case {
        runtime::ErrorEventContext context;
        const char* longMessage;
    };
    const Case cases[] = {
        {{-2, 0, 0, -1, nullptr, false}, "FATAL ERROR in Room Creation Code for room rm_table\n\n\noops\n"},
        {{-1, 0, 0, -1, "sh_glow", true},
         "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\noops\n"},
        {{-1, 0, 0, -1, "sh_glow", false},
         "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_glow\n\n\noops\n"},
        {{100000, 30, 2, 2, nullptr, false},
         "ERROR in\naction number 3\nat time step30\nof time line tl_intro:\n\n\noops"},
        // Names that nobody knows.
        {{7, 4, 0, 9, nullptr, false}, "ERROR in\naction number 1\nof <undefined>\nfor object <undefined>:\n\n\noops"},
    };
    for (const Case& c : cases) {
        runtime::error_event_context() = c.context;
        QXVNLException e = caught([] { VM_ThrowErrorText("oops"); });
        EXPECT_EQ(member_text(e.GetValue(), "longMessage"), c.longMessage);
        // No frame is linked while these errors are raised, so the script name falls back to a
        // fixed word and the stack is empty.
        EXPECT_EQ(member_text(e.GetValue(), "script"), "unknown");
        EXPECT_TRUE(stacktrace(e.GetValue()).empty());
    }
}

TEST_F(ErrorTest, TextsLongerThan1023BytesAreCutAndSuppressedErrorsOnlyLeaveAMark)
{
    const std::string longText(3000, 'x');
    QXVNLException e = caught([&] { VM_ThrowErrorText(longText.c_str()); });
    // The cut applies to plain text as well as to formatted text: 3000 characters leave 1023.
    EXPECT_EQ(e.Message(), std::string(1023, 'x'));
    QXVNLException f = caught([&] { VM_ThrowError("%s!", longText.c_str()); });
    // The limit covers the formatted result, so the exclamation mark after the 3000 characters is
    // lost.
    EXPECT_EQ(member_text(f.GetValue(), "message"), std::string(1023, 'x'));

    {
        // While the guard lives, both calls return normally; a throw here would escape the block
        // and fail the test.
        VMErrorSuppressGuard guard;
        VM_ThrowError("ignored %d", 1);
        VM_ThrowErrorText("ignored");
    }
    // The seen mark outlasts the guard, so a caller can still ask afterwards whether something was
    // suppressed, while the suppress flag is cleared when the guard goes out of scope.
    EXPECT_TRUE(g_VMErrorSeen);
    EXPECT_FALSE(g_VMErrorSuppress);
}

TEST_F(ErrorTest, InterpretedCodeGivesTheActionItsNameEndsWithAndItsPosition)
{
    // Static, so that the lambda can read it without a capture and sees the value change between
    // the two halves of the test.
    static bool withDebug;
    runtime::set_interpreter_error_services({[](runtime::RunningCodeInfo* out) {
        out->name = "vnl_Object_o_dicegame_Alarm_7";
        out->hasDebugInfo = withDebug;
        out->line = 12;
        out->sourceLine = "x = y;";
        return true;
    }});
    // The context holds action 0, which would print as 1. The running code's name ends in _7, and
    // that number wins, printed as it stands.
    runtime::error_event_context() = {3, 0, 0, 2, nullptr, false};

    withDebug = true;
    QXVNLException e = caught([] { VM_ThrowErrorText("bad"); });
    EXPECT_EQ(member_text(e.GetValue(), "longMessage"),
              "ERROR in\naction number 7\nof Step Event\nfor object o_dicegame:\n\n\nbad\n"
              " at vnl_Object_o_dicegame_Alarm_7 (line 12) - x = y;\n");
    EXPECT_EQ(member_text(e.GetValue(), "script"), "vnl_Object_o_dicegame_Alarm_7");
    // The interpreter's line is used unchanged, 12 for 12, whereas a linked call frame's line is
    // raised by one.
    EXPECT_EQ(e.GetValue().obj->FindMemberByName("line")->real, 12.0);

    withDebug = false;
    QXVNLException f = caught([] { VM_ThrowErrorText("bad"); });
    EXPECT_EQ(member_text(f.GetValue(), "longMessage"),
              "ERROR in\naction number 7\nof Step Event\nfor object o_dicegame:\n\n\nbad\nat vnl_Object_o_dicegame_Alarm_7\n");
    EXPECT_EQ(f.GetValue().obj->FindMemberByName("line")->real, 0.0);
}

TEST_F(ErrorTest, AThrownStructOutlivesACollectionWhileTheExceptionHoldsIt)
{
    QXVNLException e = caught([] {
        ScriptCallFrameLink frame("vnl_Script_approach");
        VM_ThrowErrorText("kept");
    });
    // By now the frame is gone and just the caught exception refers to the struct. Without a root
    // held by the exception, the collections could free it and the reads below would touch dead
    // memory.
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_EQ(member_text(e.GetValue(), "message"), "kept");
    EXPECT_EQ(stacktrace(e.GetValue()), std::vector<std::string>{"vnl_Script_approach (line 1)"});
}

TEST_F(ErrorTest, ReportOnlyShowsTheErrorAndGoesOnUntilAnAbortStopsFurtherReports)
{
    runtime::error_event_context() = {3, 0, 0, 2, nullptr, false};
    testing::internal::CaptureStdout();
    // This form returns to the caller: the text is printed, stored as the last error and the input
    // is cleared once, but no quit is requested.
    Error_Raise("careful", false, true);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string report = "ERROR in\naction number 1\nof Step Event\nfor object o_dicegame:\n\n\ncareful";
    // The console line is a fixed prefix, the full report with its event context, and one line
    // break.
    EXPECT_EQ(out, "ERROR!!! :: " + report + "\n");
    EXPECT_EQ(runtime::error_last(), report);
    EXPECT_TRUE(runtime::error_occurred());
    EXPECT_FALSE(runtime::error_abort_under_way());
    EXPECT_EQ(g_input_clears, 1);
    EXPECT_EQ(g_quits, 0);

    // The "errors always fatal" option turns a report into an abort; after it nothing is shown.
    runtime::options().errors_always_fatal = true;
    testing::internal::CaptureStdout();
    // The second argument is false, which alone would let the game go on; the option set above
    // overrides it and starts the abort.
    Error_ShowUnhandled("first fatal", false);
    Error_ShowUnhandled("second fatal", true);
    Error_Raise("third", true, true);
    out = testing::internal::GetCapturedStdout();
    // Only the first report appears. Once an abort is under way, the later calls neither print,
    // nor replace the last error, nor ask for a second quit.
    EXPECT_EQ(out, "ERROR!!! :: first fatal\n");
    EXPECT_TRUE(runtime::error_abort_under_way());
    EXPECT_EQ(g_quits, 1);
    EXPECT_STREQ(runtime::error_last(), "first fatal");
}

TEST_F(ErrorTest, TheDialogDecidesWhetherAReportThatMayContinueAborts)
{
    // Static, because the dialog lambda captures nothing. The list is cleared before use since it
    // would keep its entries if the test ran again in the same process.
    static std::vector<bool> asked;
    static bool abort_chosen;
    asked.clear();
    runtime::options().error_dialog = true;
    runtime::ErrorHostServices services{[] { ++g_input_clears; }, [] { ++g_quits; }};
    services.show_dialog = [](const char*, bool may_continue) {
        asked.push_back(may_continue);
        // True means that the user chose to abort.
        return abort_chosen;
    };
    runtime::set_error_host_services(services);
    testing::internal::CaptureStdout();
    abort_chosen = false;
    Error_ShowUnhandled("go on", false);
    EXPECT_FALSE(runtime::error_abort_under_way());
    abort_chosen = true;
    Error_ShowUnhandled("stop", false);
    EXPECT_TRUE(runtime::error_abort_under_way());
    // An abort under way silences further reports, so it must be reset before the next dialog can
    // be expected.
    runtime::reset_error_state();
    abort_chosen = false;
    Error_ShowUnhandled("fatal", true);  // may not continue, whatever is chosen
    EXPECT_TRUE(runtime::error_abort_under_way());
    runtime::reset_error_state();
    {
        // With the dialog switched off by the options, nothing is asked.
        runtime::options().error_dialog = false;
        Error_ShowUnhandled("unseen", true);
        runtime::options().error_dialog = true;
    }
    testing::internal::GetCapturedStdout();
    // The dialog's flag is the opposite of the fatal argument: two calls with false ask with true,
    // and the fatal call asks with false. The fourth call adds no entry.
    EXPECT_EQ(asked, (std::vector<bool>{true, true, false}));
}

TEST_F(ErrorTest, ThrowWithoutAnInterpretedHandlerEndsInTheNativeException)
{
    RValue args[1] = {RValue_MakeReal(5)};
    RValue result = RValue_MakeUndefined();
    QXVNLException e = caught([&] { F_Throw(result, nullptr, nullptr, 1, args); });
    // A value that is not an exception struct is wrapped, with its text form placed in the message
    // and a line break after it.
    EXPECT_EQ(e.Message(), "Unable to find a handler for exception 5\n");
    // The value stays recorded as in flight after the native exception has been caught;
    // F_FinishCatch below is what ends it.
    EXPECT_TRUE(runtime::pending_exception_in_flight());
    EXPECT_EQ(runtime::pending_exception().real, 5.0);

    // An exception struct travels as it is.
    RValue error;
    VM_CreateExceptionObject(&error, "m", "long m", "s", 0, nullptr, 0);
    QXVNLException f = caught([&] { F_Throw(result, nullptr, nullptr, 1, &error); });
    // Comparing the object pointers shows that the same struct arrives, not a copy or a wrapper.
    EXPECT_EQ(f.GetValue().obj, error.obj);
    EXPECT_EQ(f.Message(), "m");

    // A struct with a call stack adds it to the message.
    RValue thrown;
    Struct_NewObject(&thrown);
    Struct_AddString(thrown.obj, "callstack", "at here", 0);
    QXVNLException g = caught([&] { F_Throw(result, nullptr, nullptr, 1, &thrown); });
    // The struct's own text form sits between the start and the end of the message, so just those
    // two parts are checked. The last 9 characters are the call stack with a line break on each
    // side.
    EXPECT_EQ(g.Message().find("Unable to find a handler for exception "), 0u);
    EXPECT_EQ(g.Message().substr(g.Message().size() - 9), "\nat here\n");

    // finish_catch ends the flight; finish_finally then does nothing; in flight it dispatches again.
    F_FinishCatch(result, nullptr, nullptr, 0, nullptr);
    EXPECT_FALSE(runtime::pending_exception_in_flight());
    F_FinishFinally(result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(RValue_Kind(result), KIND_UNDEFINED);
    // Puts the value 5 in flight again; the exception it causes is caught and dropped, so that the
    // next call starts with a pending value.
    caught([&] { VM_RethrowValue(&args[0]); });
    QXVNLException h = caught([&] { F_FinishFinally(result, nullptr, nullptr, 0, nullptr); });
    EXPECT_EQ(h.Message(), "Unable to find a handler for exception 5\n");
}

// A handler that succeeds. It writes what it saw to standard error, which is the stream a death
// test matches, and its result 3 becomes the exit code there.
void return_three(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The thrown value arrives as the one argument.
    if (argc == 1) std::fprintf(stderr, "handler saw: %s\n", QXVNLException(args[0]).Message().c_str());
    result = RValue_MakeReal(3);
}

// A handler that fails: its own error must be reported in place of the one it was given.
void raise_inside(RValue&, CInstance*, CInstance*, int32_t, RValue*) { VM_ThrowErrorText("handler broke"); }

TEST_F(ErrorTest, SettingTheHandlerReturnsThePreviousOneAndRefusesWhatCannotBeCalled)
{
    Builtin_Register("return_three", &return_three, 1, true);
    RValue result = RValue_MakeUndefined();
    // A number below the script ids is an index into the builtin table; 0 reaches the routine
    // registered just above, and the real is turned into a method.
    RValue index = RValue_MakeReal(0);
    Fexception_unhandled_handler(result, nullptr, nullptr, 1, &index);
    // No handler was set before, so the previous one is undefined.
    EXPECT_EQ(RValue_Kind(result), KIND_UNDEFINED);
    CScriptRef* handler = Method_FromValue(&runtime::unhandled_exception_handler());
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->builtinRoutine, &return_three);
    GC_CollectAll();  // kept alive as a root

    // Gives the error text, or an empty string if the argument was accepted.
    auto error_of = [&](RValue argument) {
        try {
            Fexception_unhandled_handler(result, nullptr, nullptr, 1, &argument);
        } catch (const QXVNLException& e) {
            return e.Message();
        }
        return std::string();
    };
    // The table holds one routine, at index 0, so index 1 is the first that fails.
    EXPECT_EQ(error_of(RValue_MakeInt32(1)), "attempting to call invalid function with script index 1");
    EXPECT_EQ(error_of(RValue_MakeReal(100003)), "attempting to call invalid function with script index 100003");
    RValue name = string_value("return_three");
    // A string is refused even if it names a registered routine; names are not looked up.
    EXPECT_EQ(error_of(name), "argument needs to be callable");
    drop(&name);

    // A method value is taken as it is; undefined clears; each call gives back the previous one.
    RValue method;
    Method_NewEmpty(&method);
    Fexception_unhandled_handler(result, nullptr, nullptr, 1, &method);
    // The previous handler is still the first one, which also shows that the refused calls left it
    // in place.
    EXPECT_EQ(Method_FromValue(&result), handler);
    RValue undefined = RValue_MakeUndefined();
    Fexception_unhandled_handler(result, nullptr, nullptr, 1, &undefined);
    EXPECT_EQ(result.obj, method.obj);
    EXPECT_EQ(RValue_Kind(runtime::unhandled_exception_handler()), KIND_UNDEFINED);
}

// Runs the last handler, which ends the process, in a child process for each expected exit. The
// threadsafe style starts the test program afresh for that child, so the set-up and the statements
// before the death check run there as well. The style is chosen before the shared set-up.
class ErrorDeathTest : public ErrorTest {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ErrorTest::SetUp();
    }
    // Raises an error in an object event and hands it to the last handler, with the console
    // output on standard error where the death test reads it.
    static void die_unhandled()
    {
        // Text already buffered must leave through the old output first; after dup2 it would land
        // in the stream that the pattern is matched against.
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        runtime::error_event_context() = {3, 0, 0, 2, nullptr, false};
        try {
            ScriptCallFrameLink frame("vnl_Object_o_dicegame_Step_0");
            frame.set_line(9);
            VM_ThrowErrorText("boom");
        } catch (const QXVNLException& e) {
            VM_HandleUnhandledException(e);
        }
    }
    // A pattern that matches `text` as it stands.
    static std::string literal(const std::string& text)
    {
        std::string pattern;
        for (char c : text) {
            if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos) pattern += '\\';
            pattern += c;
        }
        return pattern;
    }
    static void set_handler(const char* name, BuiltinRoutine routine)
    {
        Builtin_Register(name, routine, 1, true);
        RValue result = RValue_MakeUndefined();
        // Registration appends, so the new routine has the last index, whatever was registered
        // before it.
        RValue index = RValue_MakeReal(runtime::builtin_count() - 1);
        Fexception_unhandled_handler(result, nullptr, nullptr, 1, &index);
    }
};

TEST_F(ErrorDeathTest, TheGameHandlerChoosesTheExitCodeAndNothingIsReported)
{
    set_handler("return_three", &return_three);
    // The handler's own line is all that is written.
    EXPECT_EXIT(die_unhandled(), testing::ExitedWithCode(3), "^handler saw: boom\n$");
}

TEST_F(ErrorDeathTest, WithoutAHandlerTheReportIsPrintedAndTheExitCodeIs1)
{
    const std::string rule(92, '#');
    // The event report stands between two rules of 92 signs, followed by the stack texts, one to a
    // line.
    const std::string report = rule + "\nERROR in\naction number 1\nof Step Event\nfor object o_dicegame:\n\n\nboom\n" +
                               rule + "\nvnl_Object_o_dicegame_Step_0 (line 10)\n";
    EXPECT_EXIT(die_unhandled(), testing::ExitedWithCode(1), literal("ERROR!!! :: " + report));

    // Any other thrown value is reported by its text.
    auto die_with_number = [] {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        VM_HandleUnhandledException(QXVNLException(RValue_MakeReal(2.5)));
    };
    // A plain number has no event context or stack, so neither rules nor stack lines are printed:
    // just the prefix, its text and two line breaks.
    EXPECT_EXIT(die_with_number(), testing::ExitedWithCode(1), "^ERROR!!! :: 2\\.5\n\n$");
}

TEST_F(ErrorDeathTest, AHandlerThatRaisesIsReportedAndTheExitCodeIs1)
{
    set_handler("raise_inside", &raise_inside);
    // The report must contain the handler's own error, and the exit code is the one used when no
    // handler is set.
    EXPECT_EXIT(die_unhandled(), testing::ExitedWithCode(1), "ERROR!!! :: #+\nERROR in\n(.*)handler broke\n#+\n");
}

}  // namespace
