// Input replay: the "-record" / "-playback" file through the input update, and the input
// recorder's compressed recordings with the random generator's state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/buffer.h"
#include "host/async_queue.h"
#include "host/input_recording.h"
#include "host/keyboard_mouse.h"
#include "host_files_fixture.h"
#include "runtime/memory_manager.h"
#include "runtime/random.h"

namespace {

using host_files_test::fs::path;

// Drives two replay mechanisms against files in a scratch save area. In the first, command-line
// options make IO_Update itself write or read one fixed-size frame per step. In the second, the
// InputRecorder is called directly and keeps its frames in a buffer that is saved compressed,
// together with the random generator's state. Both act on the process-wide input state, so a test
// that records and then replays changes that state in between, to show that the values come from
// the file. Failures are mostly observed through the debug log, which the fixture redirects into
// the scratch folder.
class InputRecordingTest : public host_files_test::ScratchFolder {
protected:
    void SetUp() override
    {
        // The base set-up has to come first because the log path is built from root. The option
        // takes effect only once the consoles are configured from it.
        ScratchFolder::SetUp();
        host::command_line().debug_output_file = (root / "debug.log").string();
        host::configure_consoles_from_command_line();
    }
    std::string debug_log() { return host_files_test::read_file(root / "debug.log"); }

    static void type(const char* text)
    {
        for (const char* c = text; *c != '\0'; ++c) IO_OnChar(*c);
    }
    // Walks the async queue without removing anything, so a test can compare the count before and
    // after a step.
    static int32_t queued_events()
    {
        int32_t n = 0;
        for (HTTP_REQ_CONTEXT* c = host::async_queue_head(); c != nullptr; c = c->next) ++n;
        return n;
    }
};

// Each IO_Update writes one frame: an empty one, one with "Hello" and key 65 down, and one with
// the full text and the key up. Replay must therefore show the press on the second update and the
// release on the third.
TEST_F(InputRecordingTest, RecordFileReplaysTheKeyboardString)
{
    host::command_line().record = true;
    host::command_line().record_file = "runs/rec.bin";
    IO_Init();
    IO_Update();
    type("Hello");
    IO_OnKeyDown(65, 0, false);
    IO_Update();
    type(" world");
    IO_OnKeyUp(65, 0);
    IO_Update();
    const std::string typed = IO_GetKeyboardString();
    EXPECT_EQ(typed, "Hello world");
    IO_Shutdown();
    const path file = path(save_dir()) / "runs" / "rec.bin";
    ASSERT_EQ(host_files_test::fs::file_size(file), 3u * INPUT_RECORD_FRAME_SIZE);

    // A frame cut short at the end is never applied.
    std::string bytes = host_files_test::read_file(file);
    // 100 bytes are less than one frame, so the fourth update of the replay finds only this
    // remainder.
    bytes += std::string(100, '\x7F');
    host_files_test::write_file(file, bytes);

    // The reset stands in for a new run of the program. The save area is named again afterwards so
    // that the relative playback name leads to the file written above.
    host_test::reset_all_state();
    data::set_save_area_game("tamborell", false);
    data::reset_save_directory();
    host::command_line().playback = true;
    host::command_line().playback_file = "runs/rec.bin";
    IO_Init();
    ASSERT_TRUE(InputRecord_IsPlaying());
    IO_OnChar('x');  // window input is not latched while a record file plays
    IO_Update();
    IO_Update();
    EXPECT_TRUE(IO_KeyDown(65));
    EXPECT_TRUE(IO_KeyPressed(65));
    IO_Update();
    EXPECT_TRUE(IO_KeyReleased(65));
    EXPECT_EQ(std::string(IO_GetKeyboardString()), typed);
    IO_Update();  // the end: nothing more is read, what was down stays
    EXPECT_EQ(std::string(IO_GetKeyboardString()), typed);
    EXPECT_FALSE(IO_KeyReleased(65)) << "no further edges";
    IO_Shutdown();
}

// The name climbs one level with "..", so both the data folder and the save folder's own parent
// are checked for a stray file.
TEST_F(InputRecordingTest, RecordNamesLeavingTheSaveAreaAreRefused)
{
    host::command_line().record = true;
    host::command_line().record_file = "../escape.bin";
    IO_Init();
    IO_Update();
    IO_Shutdown();
    EXPECT_FALSE(host_files_test::fs::exists(root / "data" / "escape.bin"));
    EXPECT_FALSE(host_files_test::fs::exists(path(save_dir()).parent_path() / "escape.bin"));
}

TEST_F(InputRecordingTest, FrameStringWithoutTerminatorStopsAt1024Characters)
{
    std::vector<uint8_t> frame(INPUT_RECORD_FRAME_SIZE, 0);
    // Characters are 32-bit words that start at byte 4 of the frame. For i = 27 the letter 'b'
    // goes to byte 112. No word is zero, so unpacking has to end the string by itself.
    for (int32_t i = 0; i < IO_STRING_CAPACITY; ++i) {
        const uint32_t c = 'a' + uint32_t(i % 26);
        std::memcpy(frame.data() + 4 + 4 * i, &c, 4);
    }
    InputState state;
    InputRecord_UnpackFrame(frame.data(), &state);
    EXPECT_EQ(state.stringLength, 1024);
    EXPECT_EQ(state.string[1024], 0u);

    InputState back;
    std::vector<uint8_t> packed(INPUT_RECORD_FRAME_SIZE);
    // One key, one button and one negative coordinate go through pack and unpack. The -12 shows
    // that the sign survives.
    state.keyDown[37] = 1;
    state.mouseDown[7] = 1;
    state.windowX[0] = -12;
    InputRecord_PackFrame(state, packed.data());
    InputRecord_UnpackFrame(packed.data(), &back);
    EXPECT_EQ(back.keyDown[37], 1);
    EXPECT_EQ(back.mouseDown[7], 1);
    EXPECT_EQ(back.windowX[0], -12);
    EXPECT_EQ(back.stringLength, 1024);
}

TEST_F(InputRecordingTest, RecorderFrameSizesByFlags)
{
    InputRecorder& recorder = Input_Recorder();
    // The flags are bits whose parts add up: 5 is 4 + 1, and its frame takes 3092 + 84 = 3176
    // bytes.
    for (auto [flags, bytes] : std::vector<std::pair<int32_t, int32_t>>{{1, 84}, {2, 840}, {4, 3092}, {5, 3176}}) {
        recorder.Reset();
        recorder.StartRecording(flags);
        // Taken after StartRecording, so anything written at the start does not count towards the
        // frame size.
        const int32_t before = recorder.record_buffer()->cursor;
        recorder.RecordFrame();
        EXPECT_EQ(recorder.record_buffer()->cursor - before, bytes) << "flags " << flags;
    }
    // The last pass of the loop left its recording running, so this second start is refused and
    // logged.
    recorder.StartRecording(1);
    EXPECT_NE(debug_log().find("Input already recording, can't record\n"), std::string::npos);
    recorder.Reset();
}

TEST_F(InputRecordingTest, RecordingPlaysBackKeysAndRandomNumbersThenStopsOnce)
{
    Random_SetSeed(77);
    InputRecorder& recorder = Input_Recorder();
    recorder.StartRecording(4);
    // Drawn after StartRecording, so it is the first number that follows from the generator state
    // kept in the recording.
    const uint32_t first = Random_Next();
    for (int32_t frame = 0; frame < 3; ++frame) {
        IO_Live().keyDown[40 + frame] = 1;
        IO_Live().key = 40 + frame;
        recorder.RecordFrame();
        // Clearing the keys after each frame leaves exactly one key down per frame: 40, then 41,
        // then 42.
        std::memset(IO_Live().keyDown, 0, sizeof IO_Live().keyDown);
    }
    recorder.SaveRecording("replay.dat");
    EXPECT_FALSE(recorder.recording());
    ASSERT_TRUE(host_files_test::fs::exists(path(save_dir()) / "replay.dat"));

    // A different seed moves the generator away, so a match with the first number can only come
    // from the state that LoadPlayback restores.
    Random_SetSeed(5);
    recorder.LoadPlayback("replay.dat");
    EXPECT_NE(debug_log().find("Found input playback of 3 frames \n"), std::string::npos);
    EXPECT_EQ(Random_Next(), first) << "the random generator repeats the recording's numbers";
    recorder.StartPlayback();
    for (int32_t frame = 0; frame < 3; ++frame) {
        recorder.PlayFrame();
        EXPECT_EQ(IO_Live().key, 40 + frame);
        EXPECT_EQ(IO_Live().keyDown[40 + frame], 1);
    }
    EXPECT_EQ(queued_events(), 0);
    // The fourth call finds no frame left. It ends the playback and posts the single event.
    recorder.PlayFrame();
    EXPECT_FALSE(recorder.playing());
    EXPECT_EQ(queued_events(), 1) << "Other 75 \"ReplayPlaybackStopped\" once";
    IO_Update();  // not playing any more: nothing further is posted
    EXPECT_EQ(queued_events(), 1);
    EXPECT_NE(debug_log().find("Ending playback as we have reached the end of the buffer"), std::string::npos);
    recorder.Reset();
}

TEST_F(InputRecordingTest, VersionMismatchPlaysNothing)
{
    IBuffer raw(64, buffer_grow, 1);
    // The first word is read as the version, and 20816 is one below the 20817 that the loader
    // expects. The words are compressed first because the loader reads compressed files.
    const int32_t words[] = {20816, 1, 2};
    raw.WriteBlock(words, 4, 3);
    int32_t length = 0;
    uint8_t* packed = raw.Compress(0, raw.cursor, &length);
    ASSERT_NE(packed, nullptr);
    ASSERT_TRUE(File_WriteAllToSaveArea("old.dat", packed, length));
    QX_FREE(packed);
    // The comparison below shows that a rejected file leaves the random generator untouched.
    const RandomState before = Random_GetState();
    Input_Recorder().LoadPlayback("old.dat");
    EXPECT_NE(debug_log().find("Version mismatch in input playback 20816 to 20817 \n"), std::string::npos);
    EXPECT_EQ(std::memcmp(Random_GetState().words, before.words, sizeof before.words), 0);
    // The rejected load left no play buffer, so playing a frame only logs a message.
    Input_Recorder().StartPlayback();
    Input_Recorder().PlayFrame();
    EXPECT_NE(debug_log().find("Unable to find PlayBuffer, can't playback frame\n"), std::string::npos);
    Input_Recorder().Reset();
    Input_Recorder().LoadPlayback("missing.dat");
    EXPECT_NE(debug_log().find("Unable to load file unable to playback input missing.dat\n"), std::string::npos);
}

}  // namespace
