// Emitters, the listener and the falloff model, through the builtins where scripts meet them.
#include "audio/audio_builtins.h"
#include "audio/audio_emitters.h"
#include "audio_fixture.h"
#include "data/ds_map.h"
#include "runtime/ref_string.h"

namespace audio_test {
namespace {

// Sets up emitters, the listener and the falloff model, mostly through builtins called by name
// with numbers, then reads the voice's source or the mixer's context to see what arrived. The
// tests share one loaded sound, index 0, lasting 0.5 s, and builtins registered after the engine
// is up and freed before it goes down. Pitch and falloff distances are checked on the source right
// after the call, while positions and gains are checked after Audio_Tick has carried them over.
class EmittersTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        load({tone("snd_a", 0)}, {tone_wav(0.5)});
        Sound_RegisterBuiltins();
    }
    void TearDown() override
    {
        Builtin_FreeTable();
        EngineTest::TearDown();
    }

    // Reads the real field without looking at the result's kind, so it suits only builtins that
    // answer with a number.
    static double call(const char* name, std::initializer_list<double> args) { return call_builtin(name, reals(args)).real; }

    static float source_f(const AudioVoice* v, int32_t param)
    {
        // Starts at 0, so a query that writes nothing reads as 0.
        float x = 0;
        alGetSourcef(v->source(), param, &x);
        return x;
    }
};

TEST_F(EmittersTest, EmitterPitchTimesTheSoundsPitchReachesTheSourceAtOnce)
{
    // Set on the sound before any voice exists, so the voice has to pick it up when it starts.
    call("audio_sound_pitch", {0, 1.5});
    const double e = call("audio_emitter_create", {});
    EXPECT_EQ(e, 0.0);
    const int32_t id = int32_t(call("audio_play_sound_on", {e, 0, 1, 1}));
    AudioVoice* v = Audio_FindVoiceById(id);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(source_f(v, AL_PITCH), 1.5f);
    call("audio_emitter_pitch", {e, 2});
    // 1.5 from the sound x 2 from the emitter, with no Audio_Tick in between.
    EXPECT_FLOAT_EQ(source_f(v, AL_PITCH), 3.0f);
    call("audio_emitter_pitch", {e, -1});
    EXPECT_EQ(call("audio_emitter_get_pitch", {e}), 2.0) << "a negative pitch is ignored";
    // Setting the sound's pitch again applies the emitter's on top.
    call("audio_sound_pitch", {0, 1.0});
    // 1.0 x 2: the emitter still holds 2 because the -1 was refused.
    EXPECT_FLOAT_EQ(source_f(v, AL_PITCH), 2.0f);
}

TEST_F(EmittersTest, AnUnknownFalloffModelIsReportedAndHandsTheMixerMinusOne)
{
    EXPECT_EQ(call("audio_play_sound_at", {0, 10, 0, 0, 100, 1000, 1, 0, 1}), 400001.0);
    // None of the values expected below is -2, so a query that writes nothing cannot pass.
    int32_t model = -2;
    alGetSourcei(Audio_FindVoiceById(400001)->source(), AL_DISTANCE_MODEL, &model);
    EXPECT_EQ(model, AL_NONE) << "falloff model 0 until one is set";

    call("audio_falloff_set_model", {3});
    call("audio_play_sound_at", {0, 10, 0, 0, 100, 1000, 1, 0, 1});
    // The model is read from the voice started after the change, not from 400001.
    alGetSourcei(Audio_FindVoiceById(400002)->source(), AL_DISTANCE_MODEL, &model);
    EXPECT_EQ(model, AL_LINEAR_DISTANCE);

    // The capture spans both the set call and the play call, so the test does not fix which of
    // them prints which line.
    testing::internal::CaptureStdout();
    call("audio_falloff_set_model", {9});
    const int32_t id = int32_t(call("audio_play_sound_at", {0, 10, 0, 0, 100, 1000, 1, 0, 1}));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Attempting to set audio falloff to unknown model\n"), std::string::npos);
    EXPECT_NE(out.find("Audio falloff is an unknown model\n"), std::string::npos);
    alGetSourcei(Audio_FindVoiceById(id)->source(), AL_DISTANCE_MODEL, &model);
    EXPECT_EQ(model, -1);
}

TEST_F(EmittersTest, MovesReachVoicesNextFrameGainMultipliesAndFalloffAppliesAtOnce)
{
    const int32_t e = Audio_CreateEmitter();
    const int32_t id = Audio_PlaySound(e, 0, 1, 1.0f);
    AudioVoice* v = Audio_FindVoiceById(id);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->emitter, Audio_GetEmitter(e));
    Audio_EmitterSetPosition(e, 30, 40, 0);
    // Points at the mixer's own source, so the same pointer shows the position before and after
    // the tick.
    const ALsource* src = audio::al_find_source(alcGetCurrentContext(), v->source());
    EXPECT_EQ(src->position[0], 0.0f) << "not before the next frame";
    Audio_SoundSetGain(id, 0.8f, 0);
    Audio_EmitterSetGain(e, 0.5f);
    Audio_EmitterSetFalloff(e, 10, 500, 2);
    // Still before the tick: the falloff values are already on the source while the position is
    // not.
    EXPECT_FLOAT_EQ(source_f(v, AL_REFERENCE_DISTANCE), 10);
    EXPECT_FLOAT_EQ(source_f(v, AL_MAX_DISTANCE), 500);
    EXPECT_FLOAT_EQ(source_f(v, AL_ROLLOFF_FACTOR), 2);
    Audio_Tick();
    EXPECT_EQ(src->position[0], 30.0f);
    EXPECT_EQ(src->position[1], 40.0f);
    // 1.0 x 0.8 x 0.5 = 0.4.
    EXPECT_FLOAT_EQ(src->gain, 1.0f * 0.8f * 0.5f) << "sound gain x voice gain x emitter gain";
}

TEST_F(EmittersTest, FreedEmittersAreReusedWithTheirDefaultsAndBadIndicesGiveDefaults)
{
    const double e = call("audio_emitter_create", {});
    // Gain and position leave their defaults here, so that leftovers would show when the slot is
    // reused.
    call("audio_emitter_gain", {e, 0.25});
    call("audio_emitter_position", {e, 1, 2, 3});
    // Changed after the emitter was created, so the reused slot must take up 6 instead of keeping
    // its earlier mask.
    call("audio_set_listener_mask", {6});
    const int32_t id = int32_t(call("audio_play_sound_on", {e, 0, 1, 1}));
    call("audio_emitter_free", {e});
    EXPECT_EQ(call("audio_emitter_exists", {e}), 0.0);
    EXPECT_EQ(Audio_FindVoiceById(id), nullptr) << "its voices stop softly";
    EXPECT_EQ(call("audio_play_sound_on", {e, 0, 1, 1}), -1.0) << "an inactive emitter";
    // The freed slot 0 is handed out again, so e names the new emitter from here on.
    EXPECT_EQ(call("audio_emitter_create", {}), 0.0);
    EXPECT_EQ(call("audio_emitter_get_gain", {e}), 1.0);
    EXPECT_EQ(call("audio_emitter_get_x", {e}), 0.0);
    EXPECT_EQ(call("audio_emitter_get_listener_mask", {e}), 6.0) << "the default mask of the time";
    // Slot 0 is occupied again, so the next emitter gets index 1.
    EXPECT_EQ(call("audio_emitter_create", {}), 1.0);
    EXPECT_EQ(audio::emitters().size(), 8u) << "the table grows 8 slots at a time";
    EXPECT_EQ(Audio_CountEmitters(), 2) << "occupied slots";

    // The answer for a bad index depends on the getter: 0 for gain, but 1 for pitch and for the
    // mask.
    EXPECT_EQ(call("audio_emitter_get_gain", {99}), 0.0);
    EXPECT_EQ(call("audio_emitter_get_pitch", {99}), 1.0);
    EXPECT_EQ(call("audio_emitter_get_listener_mask", {-1}), 1.0);
    EXPECT_EQ(call("audio_play_sound_on", {99, 0, 1, 1}), -1.0);
    // Emitter 0 is live again, so only the sound is at fault, and that gives 0 where a bad emitter
    // gives -1.
    EXPECT_EQ(call("audio_play_sound_on", {0, 77, 1, 1}), 0.0) << "no such sound";
}

TEST_F(EmittersTest, TheOneListenerAnswersForIndexZeroOnly)
{
    EXPECT_EQ(call("audio_listener_get_data", {1}), -1.0);
    EXPECT_EQ(call("audio_get_listener_count", {}), 1.0);
    call("audio_listener_set_position", {1, 5, 5, 5});
    call("audio_listener_position", {7, 8, 9});
    // The builtin answers with a map's index as a number, which has to be looked up to reach the
    // map.
    const DsMap* data = DsMap_FromIndex(int32_t(call("audio_listener_get_data", {0})));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->FindValue("x")->real, 7.0);
    // The test never sets an orientation, so these are the defaults: looking along +z with +y up.
    EXPECT_EQ(data->FindValue("lookat_z")->real, 1.0);
    EXPECT_EQ(data->FindValue("up_y")->real, 1.0);
    const DsMap* info = DsMap_FromIndex(int32_t(call("audio_get_listener_info", {0})));
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(RValue_StringTextOrEmpty(info->FindValue("name")), "default");
    EXPECT_EQ(call("audio_get_listener_info", {1}), -1.0);

    call("audio_master_gain", {-3});
    EXPECT_EQ(call("audio_get_master_gain", {0}), 0.0) << "negative master gain becomes 0";
    call("audio_set_master_gain", {0, 0.5});
    EXPECT_EQ(call("audio_get_master_gain", {0}), 0.5);
    EXPECT_EQ(call("audio_get_master_gain", {1}), 0.0);
    Audio_Tick();
    // After the tick the mixer's context holds the last position and master gain set above.
    EXPECT_EQ(alcGetCurrentContext()->listener_position[0], 7.0f);
    EXPECT_FLOAT_EQ(alcGetCurrentContext()->listener_gain, 0.5f);
}

TEST_F(EmittersTest, AChannelCountChangeEmptiesEmitterVoiceLists)
{
    const int32_t e = Audio_CreateEmitter();
    Audio_PlaySound(e, 0, 1, 1.0f);
    // Without a voice in the list first, finding it empty later would prove nothing.
    ASSERT_FALSE(Audio_GetEmitter(e)->voices.empty());
    Audio_SetChannelCount(8);
    EXPECT_TRUE(Audio_GetEmitter(e)->voices.empty());
    Audio_EmitterSetPitch(e, 2);  // would touch freed voices
    Audio_Tick();
    // Failed plays give 0 or -1, so a positive id shows that the emitter still works after the
    // change.
    EXPECT_GT(Audio_PlaySound(e, 0, 1, 1.0f), 0);
}

}  // namespace
}  // namespace audio_test
