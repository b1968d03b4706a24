// Buffer sounds and play queues on the engine (SDL's dummy output plays the regions), through the
// builtins, and the buffer table's guards while a sound plays a buffer's memory.
#include <chrono>
#include <thread>

#include "audio/audio_buffer_sounds.h"
#include "audio/audio_builtins.h"
#include "audio_fixture.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "runtime/error.h"

namespace audio_test {
namespace {

constexpr double kS16 = 4, kU8 = 1, kMono = 0, kStereo = 1;

class BufferSoundsTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        load({tone("snd_a", 0)}, {tone_wav(0.1)});
        Sound_RegisterBuiltins();
        Buffer_RegisterBuiltins();
    }
    void TearDown() override
    {
        Builtin_FreeTable();
        EngineTest::TearDown();
    }

    static double call(const char* name, std::initializer_list<double> args) { return call_builtin(name, reals(args)).real; }

    // A fixed buffer of that many bytes of a 16-bit tone.
    static int32_t pcm_buffer(int32_t bytes)
    {
        std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
        for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
            const int16_t s = int16_t((i / 2) % 100 < 50 ? 8000 : -8000);
            pcm[i] = uint8_t(s & 0xff);
            pcm[i + 1] = uint8_t(uint16_t(s) >> 8);
        }
        const int32_t id = BufferManager_CreateBuffer(bytes, buffer_fixed, 1);
        BufferManager_WriteBytes(id, pcm.data(), bytes);
        return id;
    }

    // The events 74 posted so far as {queue_id, buffer_id, queue_shutdown}.
    static std::vector<std::array<double, 3>> playback_events()
    {
        std::vector<std::array<double, 3>> out;
        for (const PostedMap& p : posted_maps()) {
            if (p.event != 74) continue;
            const DsMap* m = DsMap_FromIndex(p.map);
            out.push_back({m->FindValue("queue_id")->real, m->FindValue("buffer_id")->real,
                           m->FindValue("queue_shutdown")->real});
        }
        return out;
    }
};

TEST_F(BufferSoundsTest, ARegionOfABufferBecomesASoundOfItsLength)
{
    const int32_t b = pcm_buffer(88200);
    EXPECT_EQ(call("audio_create_buffer_sound", {double(b), kS16, 44100, 0, 0, kMono}), 100000.0);
    EXPECT_FLOAT_EQ(Audio_SoundLength(100000), 1.0f);
    EXPECT_EQ(call("audio_create_buffer_sound", {double(b), kS16, 44100, 0, 0, kStereo}), 100001.0);
    EXPECT_FLOAT_EQ(Audio_SoundLength(100001), 0.5f);
    EXPECT_EQ(call("audio_create_buffer_sound", {double(b), kU8, 500, 0, 1000, kMono}), 100002.0);
    EXPECT_EQ(Audio_GetSound(100002)->sample_rate, 1000) << "500 Hz is taken as 1000";
    EXPECT_EQ(call("audio_create_buffer_sound", {double(b), kU8, 96000, 0, 1000, kMono}), 100003.0);
    EXPECT_EQ(Audio_GetSound(100003)->sample_rate, 48000);
    EXPECT_EQ(BufferManager_GetBuffer(b)->ref_count, 4);

    const double v = call("audio_play_sound", {100000, 1, 0});
    EXPECT_EQ(call("audio_is_playing", {v}), 1.0);
    EXPECT_EQ(call("audio_free_buffer_sound", {100000}), 1.0);
    EXPECT_EQ(call("audio_is_playing", {v}), 0.0) << "its voices stop at once";
    EXPECT_EQ(call("audio_free_buffer_sound", {100000}), 0.0) << "already freed";
    EXPECT_EQ(BufferManager_GetBuffer(b)->ref_count, 3);

    // Refusals.
    EXPECT_EQ(call("audio_create_buffer_sound", {99, kS16, 44100, 0, 0, kMono}), -1.0);
    EXPECT_EQ(call("audio_create_buffer_sound", {double(b), kS16, 44100, 88000, 400, kMono}), -1.0)
        << "not enough data";
    EXPECT_EQ(call("audio_create_buffer_sound", {double(b), kS16, 44100, 0, -2, kMono}), -1.0)
        << "a negative length would reach outside the buffer";
    const int32_t grow = BufferManager_CreateBuffer(16, buffer_grow, 1);
    EXPECT_EQ(call("audio_create_buffer_sound", {double(grow), kS16, 44100, 0, 0, kMono}), -1.0);
    EXPECT_THROW(Audio_CreateBufferSound(b, 2, 44100, 0, 0, 0), QXVNLException);
    EXPECT_THROW(Audio_CreateBufferSound(b, 4, 44100, 0, 0, 3), QXVNLException);
}

TEST_F(BufferSoundsTest, ABufferASoundPlaysCanNeitherBeDeletedNorResized)
{
    const int32_t b = pcm_buffer(4000);
    const int32_t id = Audio_CreateBufferSound(b, 4, 44100, 0, 0, 0);
    ASSERT_EQ(id, 100000);
    EXPECT_THROW(Audio_CreateBufferSound(b, 4, 44100, 0, 0, 7), QXVNLException);
    std::vector<RValue> resize = reals({double(b), 64000});
    int32_t index = -1;
    ASSERT_TRUE(Function_LookupByName("buffer_resize", &index));
    std::string error;
    try {
        call_builtin("buffer_resize", resize);
    } catch (const QXVNLException& e) {
        error = e.Message();
    }
    EXPECT_NE(error.find("Cannot resize buffer, it's in use by 1 others"), std::string::npos) << error;
    EXPECT_EQ(BufferManager_GetBuffer(b)->size, 4000);
    EXPECT_THROW(call_builtin("buffer_delete", reals({double(b)})), QXVNLException);
    Audio_FreeBufferSound(id);
    call_builtin("buffer_resize", resize);
    EXPECT_EQ(BufferManager_GetBuffer(b)->size, 64000) << "free again once the sound is gone";
}

TEST_F(BufferSoundsTest, PlayedRegionsComeBackInOrderAndAFreedQueueReturnsTheRest)
{
    const int32_t q = int32_t(call("audio_create_play_queue", {kS16, 44100, kMono}));
    EXPECT_EQ(q, 200000);
    const int32_t b1 = pcm_buffer(4410), b2 = pcm_buffer(4410), b3 = pcm_buffer(4410);
    const double voice = call("audio_queue_sound", {double(q), double(b1), 0, 0});
    EXPECT_GT(voice, 400000.0);
    call("audio_queue_sound", {double(q), double(b2), 0, 0});
    call("audio_queue_sound", {double(q), double(b3), 0, 0});
    EXPECT_GT(call("audio_play_sound", {double(q), 1, 0}), voice);
    EXPECT_EQ(call("audio_play_sound", {double(q), 1, 0}), -1.0) << "the queue plays already";
    for (int i = 0; i < 200 && playback_events().size() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Audio_Tick();
    }
    const std::vector<std::array<double, 3>> expected = {
        {double(q), double(b1), 0}, {double(q), double(b2), 0}, {double(q), double(b3), 0}};
    EXPECT_EQ(playback_events(), expected);
    EXPECT_TRUE(audio::buffer_sounds().empty() || audio::buffer_sounds()[0] == nullptr)
        << "each region's buffer sound is freed";
    EXPECT_EQ(BufferManager_GetBuffer(b1)->ref_count, 0);

    posted_maps().clear();
    call("audio_queue_sound", {double(q), double(b1), 0, 0});
    call("audio_queue_sound", {double(q), double(b2), 0, 0});
    EXPECT_EQ(call("audio_free_play_queue", {double(q)}), 1.0);
    const std::vector<std::array<double, 3>> shutdown = {{double(q), double(b1), 1}, {double(q), double(b2), 1}};
    EXPECT_EQ(playback_events(), shutdown);
    EXPECT_EQ(call("audio_free_play_queue", {double(q)}), 0.0);
    EXPECT_EQ(call("audio_queue_sound", {double(q), double(b1), 0, 0}), -1.0) << "no such queue";
}

TEST_F(BufferSoundsTest, AChannelCountChangeForgetsTheQueuesVoice)
{
    const int32_t q = Audio_CreatePlayQueue(4, 44100, 0);
    Audio_QueueSound(q, pcm_buffer(4410), 0, 0);
    ASSERT_NE(Audio_GetSound(q)->queue_voice, nullptr);
    Audio_SetChannelCount(8);
    EXPECT_EQ(Audio_GetSound(q)->queue_voice, nullptr);
    EXPECT_GT(Audio_QueueSound(q, pcm_buffer(4410), 0, 0), 0);
    EXPECT_EQ(Audio_FreePlayQueue(q), 1);
}

// The owner of an event's buffer (a recording, a network packet) deletes it after the event. A
// sound the script made from it meanwhile keeps it: the mixing thread goes on reading its memory,
// and freeing the sound takes its reference off this buffer, not off a later one in the slot.
TEST_F(BufferSoundsTest, ABufferHandedBackAfterAnEventOutlivesTheSoundMadeFromIt)
{
    const int32_t b = pcm_buffer(44100);
    const int32_t id = Audio_CreateBufferSound(b, 4, 44100, 0, 0, 0);
    ASSERT_GT(Audio_PlaySimpleSound(id, 1.0f, 1), 0);
    BufferManager_DeleteBuffer(b);
    ASSERT_NE(BufferManager_GetBuffer(b), nullptr) << "still in use by the sound";
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Audio_Tick();
    }
    EXPECT_TRUE(Audio_IsPlaying(id));
    EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    EXPECT_EQ(BufferManager_GetBuffer(b)->ref_count, 0);
    BufferManager_DeleteBuffer(b);
    EXPECT_EQ(BufferManager_GetBuffer(b), nullptr) << "deleted once nothing uses it";
}

// A queue's voice stolen by a sound of higher priority plays that sound from then on: the queue
// takes another voice for its next region, and freeing the queue leaves the other sound alone.
TEST_F(BufferSoundsTest, AQueueWhoseVoiceWasStolenLeavesTheNewSoundAlone)
{
    Audio_SetChannelCount(4);
    const int32_t q = Audio_CreatePlayQueue(4, 44100, 0);
    const int32_t b1 = pcm_buffer(4410), b2 = pcm_buffer(4410);
    ASSERT_GT(Audio_QueueSound(q, b1, 0, 0), 0);
    for (int i = 0; i < 3; ++i) ASSERT_GT(Audio_PlaySimpleSound(0, 15.0f, 1), 0);
    const int32_t thief = Audio_PlaySimpleSound(0, 20.0f, 1);
    ASSERT_GT(thief, 0) << "takes the queue's voice, the one of lowest priority";
    EXPECT_EQ(BufferManager_GetBuffer(b1)->ref_count, 0) << "the stolen voice handed its region back";
    // Every voice now plays above the queue's priority: the next region finds no voice.
    EXPECT_EQ(Audio_QueueSound(q, b2, 0, 0), -1) << "a region is never queued on another sound's voice";
    EXPECT_EQ(Audio_FreePlayQueue(q), 1);
    EXPECT_TRUE(Audio_IsPlaying(thief));
    Audio_StopSound(thief);
    for (int i = 0; i < 4; ++i) Audio_Tick();
    const int32_t q2 = Audio_CreatePlayQueue(4, 44100, 0);
    EXPECT_GT(Audio_QueueSound(q2, b2, 0, 0), 0) << "a voice freed again serves a queue";
    EXPECT_EQ(BufferManager_GetBuffer(b2)->ref_count, 1);
    EXPECT_EQ(Audio_FreePlayQueue(q2), 1);
    EXPECT_EQ(BufferManager_GetBuffer(b2)->ref_count, 0);
}

// A region that finds no voice for its queue leaves no buffer sound behind: the script never
// learns its id, and it would keep the buffer from being deleted for good.
TEST_F(BufferSoundsTest, ARegionThatFindsNoVoiceDoesNotHoldItsBuffer)
{
    Audio_SetChannelCount(4);
    for (int i = 0; i < 4; ++i) ASSERT_GT(Audio_PlaySimpleSound(0, 15.0f, 1), 0);
    const int32_t q = Audio_CreatePlayQueue(4, 44100, 0);
    const int32_t b = pcm_buffer(4410);
    EXPECT_EQ(Audio_QueueSound(q, b, 0, 0), -1);
    EXPECT_EQ(BufferManager_GetBuffer(b)->ref_count, 0);
    EXPECT_TRUE(audio::buffer_sounds().empty() || audio::buffer_sounds()[0] == nullptr);
    EXPECT_NO_THROW(call_builtin("buffer_delete", reals({double(b)})));
    EXPECT_EQ(Audio_FreePlayQueue(q), 1);
}

// audio_free_buffer_sound with the id of a region still queued (a script's stale id: slots are
// reused) takes the region out of its queue; the queue plays on through the rest.
TEST_F(BufferSoundsTest, FreeingAQueuedRegionTakesItOutOfItsQueue)
{
    const int32_t q = Audio_CreatePlayQueue(4, 44100, 0);
    const int32_t b1 = pcm_buffer(4410), b2 = pcm_buffer(4410);
    Audio_QueueSound(q, b1, 0, 0);
    Audio_QueueSound(q, b2, 0, 0);
    ASSERT_NE(Audio_GetSound(100000), nullptr);
    EXPECT_EQ(Audio_FreeBufferSound(100000), 1);
    const int32_t source = Audio_GetSound(q)->queue_voice->source();
    int32_t queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 1);
    EXPECT_GT(Audio_PlaySimpleSound(q, 1.0f, 0), 0);
    for (int i = 0; i < 200 && playback_events().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Audio_Tick();
    }
    const std::vector<std::array<double, 3>> expected = {{double(q), double(b2), 0}};
    EXPECT_EQ(playback_events(), expected);
    EXPECT_EQ(Audio_FreePlayQueue(q), 1);
}

}  // namespace
}  // namespace audio_test
