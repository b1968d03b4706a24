// The cloud saves on a platform without a cloud service, the Cloud completion event and its log,
// the pause state over steps, the checked-builtins switch, the input-playback builtins over the
// recorder and the video builtins without a player.
#include "host/platform_builtins.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/video_builtins.h"
#include "data/ds_map.h"
#include "host/async_queue.h"
#include "host_reset.h"
#include "host/input_recording.h"
#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/game_options.h"
#include "runtime/ref_string.h"

namespace {

// The returned value holds a runtime string, so the test that asks for it must release it with
// RValue_Release.
RValue text_arg(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text);
    return v;
}

// Returns the message of the error raised by a builtin, or "" when it returns normally. The
// callers search for a fragment of the message, so a builtin that raises nothing fails their
// check.
std::string thrown(void (*routine)(RValue&, CInstance*, CInstance*, int32_t, RValue*), int32_t argc, RValue* args)
{
    RValue result = RValue_MakeUndefined();
    try {
        routine(result, nullptr, nullptr, argc, args);
    } catch (const QXVNLException& e) {
        return e.Message();
    }
    return "";
}

class PlatformBuiltins : public ::testing::Test {
protected:
    // Reset on both sides, because these builtins work on process-wide state: leftovers from an
    // earlier test must not reach this one, nor this one's the next.
    void SetUp() override { host_test::reset_all_state(); }
    void TearDown() override { host_test::reset_all_state(); }
};

TEST_F(PlatformBuiltins, CloudSavesCheckTheirArgumentsAndAnswerTheCurrentRequestId)
{
    RValue one[1] = {text_arg("x")};
    EXPECT_NE(thrown(host::Fcloud_string_save, 1, one).find("Illegal argument count"), std::string::npos);
    // Two numbers are refused by both save builtins, while the number and string further down are
    // accepted by Fcloud_string_save.
    RValue numbers[2] = {RValue_MakeReal(1), RValue_MakeReal(2)};
    EXPECT_NE(thrown(host::Fcloud_string_save, 2, numbers).find("Illegal argument type"), std::string::npos);
    EXPECT_NE(thrown(host::Fcloud_file_save, 2, numbers).find("Illegal argument type"), std::string::npos);

    // A number and a string pass; the id is the current one and is not advanced.
    RValue mixed[2] = {RValue_MakeReal(5), text_arg("slot")};
    RValue result = RValue_MakeUndefined();
    // Peeking does not use up an id, so the same number can be compared again after both calls.
    const int32_t id = AsyncQueue_PeekRequestId();
    host::Fcloud_string_save(result, nullptr, nullptr, 2, mixed);
    EXPECT_EQ(result.real, id);
    host::Fcloud_synchronise(result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.real, id);
    EXPECT_EQ(AsyncQueue_PeekRequestId(), id);

    // A file that cannot be opened raises no error: the call prints a line and answers 0 in place
    // of a request id.
    RValue missing[2] = {text_arg("no-such-save.dat"), text_arg("slot")};
    testing::internal::CaptureStdout();
    host::Fcloud_file_save(result, nullptr, nullptr, 2, missing);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR!!! :: Failed to open file: no-such-save.dat\n"),
              std::string::npos);
    EXPECT_EQ(result.real, 0);
    // The values that hold strings are released here; the plain numbers own nothing.
    for (RValue* v : {&one[0], &mixed[1], &missing[0], &missing[1]}) RValue_Release(v);
}

TEST_F(PlatformBuiltins, CloudCompletionsAnswerEvent67AndAreLoggedBySizeOnly)
{
    struct Case {
        int32_t status;
        const char* errorString;   // null: stored as the real 0
        const char* resultString;
        const char* description;
    };
    // The status decides where the reply goes: -1 puts it in errorString, 0 puts it in
    // resultString, and 2 stores it in neither. The description is stored for 0 and 2, but not for
    // -1.
    const Case cases[] = {{-1, "secret-reply", nullptr, nullptr},
                          {0, nullptr, "secret-reply", "desc"},
                          {2, nullptr, nullptr, "desc"}};
    // The description and the reply share one buffer: "desc" fills the first 4 bytes and
    // "secret-reply" the next 12. Hence the size 16 and offset 4 passed below, which leave out the
    // terminating zero.
    const char bytes[] = "descsecret-reply";
    for (const Case& c : cases) {
        // Clears the queue between cases, so that its head is the request posted by the current
        // case.
        host_test::reset_all_state();
        testing::internal::CaptureStdout();
        Cloud_OnComplete(7, c.status, bytes, 16, 4);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("CloudFuncAsync. nDownloadBufferSize: 16. nDownloadOffset: 4."), std::string::npos) << log;
        // The log may show the size and offset but none of the content, because a cloud reply can
        // hold a player's private data.
        EXPECT_EQ(log.find("secret"), std::string::npos) << "the reply never reaches the log";

        HTTP_REQ_CONTEXT* head = host::async_queue_head();
        ASSERT_NE(head, nullptr);
        // The queued request carries the event number and the index of the map that holds the
        // reply's fields.
        const auto* post = static_cast<const AsyncPost*>(head->user);
        EXPECT_EQ(post->eventNumber, 67);
        DsMap* map = DsMap_FromIndex(post->map);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->FindValue("id")->real, 7);
        EXPECT_EQ(map->FindValue("status")->real, c.status);
        // A null text means the key is present with the real 0, not that it is absent. A failed
        // ASSERT inside leaves this lambda alone, so the remaining keys are still checked.
        auto expect_text = [&](const char* key, const char* text) {
            const RValue* v = map->FindValue(key);
            ASSERT_NE(v, nullptr) << key;
            if (text == nullptr) EXPECT_EQ(v->real, 0) << key;
            else EXPECT_EQ(RValue_StringTextOrEmpty(v), std::string(text)) << key;
        };
        expect_text("errorString", c.errorString);
        expect_text("resultString", c.resultString);
        expect_text("description", c.description);
    }
}

TEST_F(PlatformBuiltins, OsIsPausedHoldsForExactlyOneStepAfterADeactivation)
{
    RValue result = RValue_MakeUndefined();
    // Asks the builtin afresh on each call, so the state can be compared before and after every
    // step.
    auto paused = [&] {
        host::Fos_is_paused(result, nullptr, nullptr, 0, nullptr);
        return result.real;
    };
    EXPECT_EQ(paused(), 0);
    Pause_RegisterEvent();
    EXPECT_EQ(paused(), 0) << "nothing changes before the step";
    testing::internal::CaptureStdout();
    // The registered event takes effect in this step and is withdrawn in the next one, so game
    // code sees 1 for the span between two updates.
    Pause_UpdateStep();
    EXPECT_EQ(paused(), 1);
    Pause_UpdateStep();
    EXPECT_EQ(paused(), 0);
    Pause_UpdateStep();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Pause event has been registered for this frame\n"), std::string::npos);
    EXPECT_NE(log.find("Pause event has been unregistered\n"), std::string::npos);
}

TEST_F(PlatformBuiltins, ReleaseModeAndInputRecording)
{
    RValue result = RValue_MakeUndefined();
    RValue on[1] = {RValue_MakeReal(1)};
    // The sense is inverted: passing 1 switches the checks off, and 0 switches them on.
    host::Fvnl_release_mode(result, nullptr, nullptr, 1, on);
    EXPECT_FALSE(runtime::options().release_mode_checks);
    RValue off[1] = {RValue_MakeReal(0)};
    host::Fvnl_release_mode(result, nullptr, nullptr, 1, off);
    EXPECT_TRUE(runtime::options().release_mode_checks);

    RValue flags[1] = {RValue_MakeReal(4)};
    host::Fwyv_record_input_playback(result, nullptr, nullptr, 1, flags);
    EXPECT_TRUE(Input_Recorder().recording());
    // The argument is kept as the recorder's flags as well as starting the recording.
    EXPECT_EQ(Input_Recorder().flags(), 4);
    Input_Recorder().Reset();
}

TEST_F(PlatformBuiltins, VideoBuiltinsWithoutAPlayerAnswerTheirIdleValues)
{
    RValue result = RValue_MakeUndefined();
    audio::Fvideo_draw(result, nullptr, nullptr, 0, nullptr);
    // Asserted before the elements are read, because result.arr is meaningful just for an array
    // value.
    ASSERT_EQ(RValue_Kind(result), KIND_ARRAY);
    ASSERT_EQ(Array_GetLength(result.arr), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Array_GetElement(result.arr, i)->real, -1) << i;
    // The array is given back before the same variable is reused for the numeric answers.
    RValue_Release(&result);
    using Routine = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);
    // Volume alone idles at 1; the other getters and the control calls answer 0 without raising an
    // error.
    const std::pair<Routine, double> idle[] = {
        {audio::Fvideo_get_volume, 1},  {audio::Fvideo_get_status, 0}, {audio::Fvideo_get_duration, 0},
        {audio::Fvideo_get_position, 0}, {audio::Fvideo_is_looping, 0}, {audio::Fvideo_get_format, 0},
        {audio::Fvideo_close, 0},       {audio::Fvideo_pause, 0},      {audio::Fvideo_resume, 0}};
    for (const auto& [routine, value] : idle) {
        result = RValue_MakeUndefined();
        routine(result, nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(result.real, value);
    }
}

}  // namespace
