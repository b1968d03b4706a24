// The "Sound.." builtin family: the audio_* builtins and MCI_command, in the family's order. Rows
// whose subsystem is not built yet (emitters and the listener, audio groups, buffer sounds and
// play queues, streams and sync groups, recording, the audio debug view) are null.
#include "audio/audio_builtins.h"

#include "audio/audio_buffer_sounds.h"
#include "audio/audio_debug.h"
#include "audio/audio_emitters.h"
#include "audio/audio_engine.h"
#include "audio/audio_groups.h"
#include "audio/audio_recording.h"
#include "audio/audio_streams.h"
#include "audio/audio_sounds.h"
#include "audio/audio_voices.h"
#include "runtime/builtin_table.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/ref_string.h"

namespace {

// Makes the audio engine callable from scripts. A typical wrapper converts the script values in
// args to plain C++ types, calls one engine function and stores what it returns in result as a
// real or a string. While audio is switched off, the usual wrapper returns early and leaves result
// as its caller set it. kSoundFamily pairs script names with wrappers and argument counts;
// Sound_RegisterBuiltins passes it to the runtime, and the two functions in namespace audio let
// other code list it. A new builtin needs both a wrapper with this signature and a row.
#define QX_AUDIO_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

// Ids, counts and yes or no answers go through here too: scripts receive them as reals, and a
// double holds every int32_t exactly.
void set_real(RValue& result, double v) { result = RValue_MakeReal(v); }
// Asks about the switch alone. audio::enabled() is a separate state, which audio_system reports.
bool off() { return audio::switched_off(); }

// There is no off() check, so the debug setting is passed on even while audio is switched off.
QX_AUDIO_BUILTIN(Faudio_debug)
{
    (void)result, (void)argc;
    Audio_SetDebug(Arg_AsInt32(args, 0));
}

// Like audio_debug, it passes the setting on whatever the audio switch says.
QX_AUDIO_BUILTIN(Faudio_sync_group_debug)
{
    (void)result, (void)argc;
    Audio_SetSyncGroupDebug(Arg_AsInt32(args, 0));
}

QX_AUDIO_BUILTIN(Faudio_play_sound)
{
    // Returning here leaves result untouched, so the script sees whatever was in it before the
    // call.
    if (off()) return;
    set_real(result, Audio_PlaySimpleSound(Arg_AsInt32(args, 0), float(Arg_AsReal(args, 1)), Arg_AsInt32(args, 2)));
}

// Arguments 1 to 6 and 8 are narrowed to float and 7 is read as an integer. Index 8 is the highest
// one read, so the row in kSoundFamily has to ask for nine.
QX_AUDIO_BUILTIN(Faudio_play_sound_at)
{
    if (off()) return;
    set_real(result, Audio_PlaySoundAt(Arg_AsInt32(args, 0), float(Arg_AsReal(args, 1)), float(Arg_AsReal(args, 2)),
                                       float(Arg_AsReal(args, 3)), float(Arg_AsReal(args, 4)),
                                       float(Arg_AsReal(args, 5)), float(Arg_AsReal(args, 6)), Arg_AsInt32(args, 7),
                                       float(Arg_AsReal(args, 8))));
}

// Has nothing to answer: result is left alone whether or not audio is on. The stop-all, pause and
// resume wrappers below do the same.
QX_AUDIO_BUILTIN(Faudio_stop_sound)
{
    if (!off()) Audio_StopSound(Arg_AsInt32(args, 0));
}

QX_AUDIO_BUILTIN(Faudio_stop_all)
{
    if (!off()) Audio_StopAll(false);
}

QX_AUDIO_BUILTIN(Faudio_pause_sound)
{
    if (!off()) Audio_PauseSound(Arg_AsInt32(args, 0));
}

QX_AUDIO_BUILTIN(Faudio_resume_sound)
{
    if (!off()) Audio_ResumeSound(Arg_AsInt32(args, 0));
}

QX_AUDIO_BUILTIN(Faudio_pause_all)
{
    if (!off()) Audio_PauseAll();
}

QX_AUDIO_BUILTIN(Faudio_resume_all)
{
    if (!off()) Audio_ResumeAll();
}

// A bool answer becomes 1 or 0. While audio is off no 0 is written, unlike in
// audio_sound_is_playable.
QX_AUDIO_BUILTIN(Faudio_is_playing)
{
    if (!off()) set_real(result, Audio_IsPlaying(Arg_AsInt32(args, 0)) ? 1 : 0);
}

QX_AUDIO_BUILTIN(Faudio_is_paused)
{
    if (!off()) set_real(result, Audio_IsPaused(Arg_AsInt32(args, 0)) ? 1 : 0);
}

QX_AUDIO_BUILTIN(Faudio_sound_get_track_position)
{
    if (!off()) set_real(result, Audio_GetTrackPos(Arg_AsInt32(args, 0)));
}

// The position reaches the engine as a float, so fine steps are lost at large values: above 16384
// neighbouring floats lie about 0.002 apart.
QX_AUDIO_BUILTIN(Faudio_sound_set_track_position)
{
    if (!off()) Audio_SetTrackPosition(Arg_AsInt32(args, 0), Arg_AsFloat(args, 1));
}

QX_AUDIO_BUILTIN(Faudio_sound_get_listener_mask)
{
    if (!off()) set_real(result, Audio_SoundGetListenerMask(Arg_AsInt32(args, 0)));
}

QX_AUDIO_BUILTIN(Faudio_sound_set_listener_mask)
{
    if (!off()) Audio_SoundSetListenerMask(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1));
}

QX_AUDIO_BUILTIN(Faudio_exists)
{
    if (!off()) set_real(result, Audio_Exists(Arg_AsInt32(args, 0)) ? 1 : 0);
}

// The && binds tighter than the ?: and tests its left side first, so with audio off the engine is
// not asked and the answer is 0.
QX_AUDIO_BUILTIN(Faudio_sound_is_playable)
{
    // Also answers while audio is switched off: then nothing is playable.
    set_real(result, !off() && Audio_Exists(Arg_AsInt32(args, 0)) ? 1 : 0);
}

// Answers with text, so the result goes through RValue_AssignString in place of set_real.
QX_AUDIO_BUILTIN(Faudio_get_name)
{
    if (!off()) RValue_AssignString(&result, Audio_GetName(Arg_AsInt32(args, 0)));
}

QX_AUDIO_BUILTIN(Faudio_get_type)
{
    if (!off()) set_real(result, Audio_GetType(Arg_AsInt32(args, 0)));
}

QX_AUDIO_BUILTIN(Faudio_sound_length)
{
    if (!off()) set_real(result, Audio_SoundLength(Arg_AsInt32(args, 0)));
}

// Argument 1 is read as a float, so a gain of 0.5 keeps its fraction, while the sound and the last
// argument are read as integers.
QX_AUDIO_BUILTIN(Faudio_sound_gain)
{
    if (!off()) Audio_SoundSetGain(Arg_AsInt32(args, 0), Arg_AsFloat(args, 1), Arg_AsInt32(args, 2));
}

QX_AUDIO_BUILTIN(Faudio_sound_get_gain)
{
    if (!off()) set_real(result, Audio_SoundGetGain(Arg_AsInt32(args, 0)));
}

QX_AUDIO_BUILTIN(Faudio_sound_pitch)
{
    if (!off()) Audio_SoundSetPitch(Arg_AsInt32(args, 0), Arg_AsFloat(args, 1));
}

QX_AUDIO_BUILTIN(Faudio_sound_get_pitch)
{
    if (!off()) set_real(result, Audio_SoundGetPitch(Arg_AsInt32(args, 0)));
}

QX_AUDIO_BUILTIN(Faudio_channel_num)
{
    if (!off()) Audio_SetChannelCount(Arg_AsInt32(args, 0));
}

// Reports audio::enabled(), a different state from the switch that off() tests. With audio
// switched off it writes no answer.
QX_AUDIO_BUILTIN(Faudio_system)
{
    if (!off()) set_real(result, audio::enabled() ? 1 : 0);
}

// Answers 1 without asking the engine or the switch, so it tells a script nothing about the
// current state; audio_system is the one that looks.
QX_AUDIO_BUILTIN(Faudio_system_is_available) { set_real(result, 1); }

// Takes three integers and then its one float, whereas audio_play_sound has its float in second
// place. The engine calls differ in the same way, so the orders must not be mixed.
QX_AUDIO_BUILTIN(Faudio_play_sound_on)
{
    if (off()) return;
    set_real(result, Audio_PlaySound(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1), Arg_AsInt32(args, 2),
                                     float(Arg_AsReal(args, 3))));
}

// Emitters, the listener and falloff.
QX_AUDIO_BUILTIN(Faudio_emitter_create)
{
    // The number returned is what the emitter wrappers below expect as argument 0. They pass it
    // straight to the engine without checking it themselves.
    if (!off()) set_real(result, Audio_CreateEmitter());
}

QX_AUDIO_BUILTIN(Faudio_emitter_free)
{
    if (!off()) Audio_FreeEmitter(Arg_AsInt32(args, 0));
}

QX_AUDIO_BUILTIN(Faudio_emitter_exists)
{
    if (!off()) set_real(result, Audio_EmitterExists(Arg_AsInt32(args, 0)) ? 1 : 0);
}

// Positions, velocities and gains are narrowed to float here, which holds whole numbers exactly up
// to 16777216; 16777217 arrives as 16777216.
float real_arg(RValue* args, int32_t i) { return float(Arg_AsReal(args, i)); }

QX_AUDIO_BUILTIN(Faudio_emitter_position)
{
    if (!off()) Audio_EmitterSetPosition(Arg_AsInt32(args, 0), real_arg(args, 1), real_arg(args, 2), real_arg(args, 3));
}

QX_AUDIO_BUILTIN(Faudio_emitter_velocity)
{
    if (!off()) Audio_EmitterSetVelocity(Arg_AsInt32(args, 0), real_arg(args, 1), real_arg(args, 2), real_arg(args, 3));
}

QX_AUDIO_BUILTIN(Faudio_emitter_gain)
{
    if (!off()) Audio_EmitterSetGain(Arg_AsInt32(args, 0), real_arg(args, 1));
}

QX_AUDIO_BUILTIN(Faudio_emitter_pitch)
{
    if (!off()) Audio_EmitterSetPitch(Arg_AsInt32(args, 0), real_arg(args, 1));
}

QX_AUDIO_BUILTIN(Faudio_emitter_falloff)
{
    if (!off()) Audio_EmitterSetFalloff(Arg_AsInt32(args, 0), real_arg(args, 1), real_arg(args, 2), real_arg(args, 3));
}

QX_AUDIO_BUILTIN(Faudio_emitter_get_gain)
{
    if (!off()) set_real(result, Audio_EmitterGetGain(Arg_AsInt32(args, 0)));
}

QX_AUDIO_BUILTIN(Faudio_emitter_get_pitch)
{
    if (!off()) set_real(result, Audio_EmitterGetPitch(Arg_AsInt32(args, 0)));
}

// One component of an emitter's position (0-2) or velocity (3-5).
template <int Component>
QX_AUDIO_BUILTIN(Faudio_emitter_get_component)
{
    if (off()) return;
    float v[3];
    // The whole vector is fetched and one entry kept. The instance for 4 takes the velocity and
    // returns v[4 % 3], which is v[1], its y part.
    if (Component < 3) Audio_EmitterGetPosition(Arg_AsInt32(args, 0), v);
    else Audio_EmitterGetVelocity(Arg_AsInt32(args, 0), v);
    set_real(result, v[Component % 3]);
}

QX_AUDIO_BUILTIN(Faudio_emitter_get_listener_mask)
{
    if (!off()) set_real(result, Audio_EmitterGetListenerMask(Arg_AsInt32(args, 0)));
}

QX_AUDIO_BUILTIN(Faudio_emitter_set_listener_mask)
{
    if (!off()) Audio_EmitterSetListenerMask(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1));
}

QX_AUDIO_BUILTIN(Faudio_falloff_set_model)
{
    if (!off()) Audio_SetFalloffModel(Arg_AsInt32(args, 0));
}

// Addresses listener 0, so the coordinates start at argument 0. audio_listener_set_position takes
// the listener's index first, which moves them up by one.
QX_AUDIO_BUILTIN(Faudio_listener_position)
{
    if (!off()) Audio_ListenerSetPosition(0, real_arg(args, 0), real_arg(args, 1), real_arg(args, 2));
}

QX_AUDIO_BUILTIN(Faudio_listener_velocity)
{
    if (!off()) Audio_ListenerSetVelocity(0, real_arg(args, 0), real_arg(args, 1), real_arg(args, 2));
}

// The six numbers go through in script order with listener 0 fixed. The set version below needs
// seven, because the index comes first.
QX_AUDIO_BUILTIN(Faudio_listener_orientation)
{
    if (!off())
        Audio_ListenerSetOrientation(0, real_arg(args, 0), real_arg(args, 1), real_arg(args, 2), real_arg(args, 3),
                                     real_arg(args, 4), real_arg(args, 5));
}

QX_AUDIO_BUILTIN(Faudio_listener_set_position)
{
    if (!off()) Audio_ListenerSetPosition(Arg_AsInt32(args, 0), real_arg(args, 1), real_arg(args, 2), real_arg(args, 3));
}

QX_AUDIO_BUILTIN(Faudio_listener_set_velocity)
{
    if (!off()) Audio_ListenerSetVelocity(Arg_AsInt32(args, 0), real_arg(args, 1), real_arg(args, 2), real_arg(args, 3));
}

QX_AUDIO_BUILTIN(Faudio_listener_set_orientation)
{
    if (!off())
        Audio_ListenerSetOrientation(Arg_AsInt32(args, 0), real_arg(args, 1), real_arg(args, 2), real_arg(args, 3),
                                     real_arg(args, 4), real_arg(args, 5), real_arg(args, 6));
}

QX_AUDIO_BUILTIN(Faudio_listener_get_data)
{
    if (!off()) set_real(result, Audio_ListenerGetData(Arg_AsInt32(args, 0)));
}

QX_AUDIO_BUILTIN(Faudio_get_listener_info)
{
    if (!off()) set_real(result, Audio_GetListenerInfo(Arg_AsInt32(args, 0)));
}

QX_AUDIO_BUILTIN(Faudio_get_listener_count)
{
    if (!off()) set_real(result, Audio_GetListenerCount());
}

QX_AUDIO_BUILTIN(Faudio_get_listener_mask)
{
    if (!off()) set_real(result, Audio_GetDefaultListenerMask());
}

QX_AUDIO_BUILTIN(Faudio_set_listener_mask)
{
    if (!off()) Audio_SetDefaultListenerMask(Arg_AsInt32(args, 0));
}

// Sets the gain for listener 0; audio_set_master_gain is the form that names a listener.
QX_AUDIO_BUILTIN(Faudio_master_gain)
{
    if (!off()) Audio_SetMasterGain(0, real_arg(args, 0));
}

QX_AUDIO_BUILTIN(Faudio_set_master_gain)
{
    if (!off()) Audio_SetMasterGain(Arg_AsInt32(args, 0), real_arg(args, 1));
}

QX_AUDIO_BUILTIN(Faudio_get_master_gain)
{
    if (!off()) set_real(result, Audio_GetMasterGain(Arg_AsInt32(args, 0)));
}

// Audio groups.
QX_AUDIO_BUILTIN(Faudio_group_load)
{
    // The answer is what AudioGroupTable_Load returned. Progress and the loaded state are asked
    // for through the separate wrappers below.
    if (!off()) set_real(result, AudioGroupTable_Load(Arg_AsInt32(args, 0)) ? 1 : 0);
}

QX_AUDIO_BUILTIN(Faudio_group_unload)
{
    if (!off()) set_real(result, AudioGroupTable_Unload(Arg_AsInt32(args, 0)) ? 1 : 0);
}

QX_AUDIO_BUILTIN(Faudio_group_is_loaded)
{
    if (!off()) set_real(result, AudioGroupTable_IsLoaded(Arg_AsInt32(args, 0)) ? 1 : 0);
}

// The number goes to the script as the engine gives it, with no scaling here.
QX_AUDIO_BUILTIN(Faudio_group_load_progress)
{
    if (!off()) set_real(result, AudioGroupTable_GetProgress(Arg_AsInt32(args, 0)));
}

QX_AUDIO_BUILTIN(Faudio_group_name)
{
    if (!off()) RValue_AssignString(&result, AudioGroupTable_GetName(Arg_AsInt32(args, 0)));
}

QX_AUDIO_BUILTIN(Faudio_group_stop_all)
{
    if (!off()) Audio_GroupStopAll(Arg_AsInt32(args, 0));
}

QX_AUDIO_BUILTIN(Faudio_group_set_gain)
{
    if (!off()) Audio_GroupSetGain(Arg_AsInt32(args, 0), Arg_AsFloat(args, 1), Arg_AsInt32(args, 2));
}

// Buffer sounds and play queues.
QX_AUDIO_BUILTIN(Faudio_create_buffer_sound)
{
    if (!off())
        set_real(result, Audio_CreateBufferSound(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1), Arg_AsInt32(args, 2),
                                                 Arg_AsInt32(args, 3), Arg_AsInt32(args, 4), Arg_AsInt32(args, 5)));
}

// Answers 1 when a sound was freed and 0 when the id names none. Voices playing the sound have
// been stopped by then.
QX_AUDIO_BUILTIN(Faudio_free_buffer_sound)
{
    if (!off()) set_real(result, Audio_FreeBufferSound(Arg_AsInt32(args, 0)));
}

// Arguments are format, rate and channels. An unsupported format or channel value raises a script
// error in the engine, which then returns -1.
QX_AUDIO_BUILTIN(Faudio_create_play_queue)
{
    if (!off()) set_real(result, Audio_CreatePlayQueue(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1), Arg_AsInt32(args, 2)));
}

QX_AUDIO_BUILTIN(Faudio_queue_sound)
{
    // The answer is the id of the queue's voice, so regions queued on the same voice share it; -1
    // means a refusal. Audio_QueueSound checks audio::enabled() as well, since off() covers the
    // switch alone.
    if (!off())
        set_real(result, Audio_QueueSound(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1), Arg_AsInt32(args, 2),
                                          Arg_AsInt32(args, 3)));
}

// If the queue still holds its voice, the regions left on it are reaped during this call and their
// events posted with queue_shutdown 1, before the script gets its answer.
QX_AUDIO_BUILTIN(Faudio_free_play_queue)
{
    if (!off()) set_real(result, Audio_FreePlayQueue(Arg_AsInt32(args, 0)));
}

// Streams and sync groups.
QX_AUDIO_BUILTIN(Faudio_create_stream)
{
    if (!off()) set_real(result, Audio_CreateStream(Arg_AsString(args, 0)));
}

// Passes the engine's answer on, unlike audio_destroy_sync_group, which stores 0.
QX_AUDIO_BUILTIN(Faudio_destroy_stream)
{
    if (!off()) set_real(result, Audio_DestroyStream(Arg_AsInt32(args, 0)));
}

QX_AUDIO_BUILTIN(Faudio_create_sync_group)
{
    if (!off()) set_real(result, Audio_CreateSyncGroup(Arg_AsInt32(args, 0)));
}

// Marks the result a real without a value of its own.
void no_value(RValue& result) { result = RValue_MakeReal(0); }

QX_AUDIO_BUILTIN(Faudio_destroy_sync_group)
{
    if (off()) return;
    Audio_DestroySyncGroup(Arg_AsInt32(args, 0));
    // Stores 0 whatever the engine did, so a script cannot read success from it. The early return
    // above leaves result alone.
    no_value(result);
}

QX_AUDIO_BUILTIN(Faudio_play_in_sync_group)
{
    if (!off()) set_real(result, Audio_PlayInSyncGroup(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1)));
}

// Makes a wrapper for an operation that takes a group id and whose outcome is not reported.
// F##name builds the function's name, so audio_start_sync_group gives Faudio_start_sync_group, the
// name its row uses. Each line but the last needs its trailing backslash.
#define QX_SYNC_GROUP_REQUEST(name, operation)     \
    QX_AUDIO_BUILTIN(F##name)                       \
    {                                               \
        if (off()) return;                          \
        operation(Arg_AsInt32(args, 0));            \
        no_value(result);                           \
    }
// These four differ in the engine function alone, so a change to the macro's body reaches all of
// them.
QX_SYNC_GROUP_REQUEST(audio_start_sync_group, Audio_StartSyncGroup)
QX_SYNC_GROUP_REQUEST(audio_pause_sync_group, Audio_PauseSyncGroup)
QX_SYNC_GROUP_REQUEST(audio_resume_sync_group, Audio_ResumeSyncGroup)
QX_SYNC_GROUP_REQUEST(audio_stop_sync_group, Audio_StopSyncGroup)

QX_AUDIO_BUILTIN(Faudio_sync_group_is_playing)
{
    if (!off()) set_real(result, Audio_SyncGroupIsPlaying(Arg_AsInt32(args, 0)) ? 1 : 0);
}

QX_AUDIO_BUILTIN(Faudio_sync_group_get_track_pos)
{
    if (!off()) set_real(result, Audio_SyncGroupGetTrackPos(Arg_AsInt32(args, 0)));
}

// Recording.
QX_AUDIO_BUILTIN(Faudio_get_recorder_count)
{
    if (!off()) set_real(result, Audio_GetRecorderCount());
}

QX_AUDIO_BUILTIN(Faudio_get_recorder_info)
{
    if (!off()) set_real(result, Audio_GetRecorderInfo(Arg_AsInt32(args, 0)));
}

QX_AUDIO_BUILTIN(Faudio_start_recording)
{
    if (!off()) set_real(result, Audio_StartRecording(Arg_AsInt32(args, 0)));
}

// No off() check stands in the way, so a script can ask to end a recording that it began before
// audio was switched off.
QX_AUDIO_BUILTIN(Faudio_stop_recording)
{
    // Also answers while audio is switched off.
    set_real(result, Audio_StopRecording(Arg_AsInt32(args, 0)));
}

// The music builtins of an older audio system only say so.
#define QX_DEPRECATED_MUSIC(name)                                 \
    QX_AUDIO_BUILTIN(F##name)                                     \
    {                                                             \
        if (off()) return;                                        \
        DebugConsole_Printf(#name " :: deprecated function\n");   \
    }
// #name turns the macro argument into text, so the printed message begins with the script's name
// for the builtin. Arguments are ignored and result is not written.
QX_DEPRECATED_MUSIC(audio_play_music)
QX_DEPRECATED_MUSIC(audio_stop_music)
QX_DEPRECATED_MUSIC(audio_pause_music)
QX_DEPRECATED_MUSIC(audio_resume_music)
QX_DEPRECATED_MUSIC(audio_music_gain)

QX_AUDIO_BUILTIN(Faudio_music_is_playing)
{
    if (off()) return;
    DebugConsole_Printf("audio_music_is_playing :: deprecated function\n");
    // Unlike the other music builtins, this one is a question, so it writes 0 to say that nothing
    // is playing.
    set_real(result, 0);
}

// There is no system multimedia command interface here: every command answers the empty text.
QX_AUDIO_BUILTIN(FMCI_command) { RValue_AssignString(&result, ""); }

// A row holds the script name, the wrapper and the argument count. The wrappers index args without
// looking at argc, so the count has to cover the highest index read: audio_play_sound_at reads
// index 8 and needs 9. sound_family_name hands rows out by position, so inserting a row shifts the
// index of those after it. Naming Faudio_emitter_get_component here creates its six instances.
const runtime::BuiltinRow kSoundFamily[] = {
    // Playback and voices.
    {"audio_play_sound", Faudio_play_sound, 3},
    {"audio_play_sound_at", Faudio_play_sound_at, 9},
    {"audio_play_sound_on", Faudio_play_sound_on, 4},
    {"audio_stop_sound", Faudio_stop_sound, 1},
    {"audio_stop_all", Faudio_stop_all, 0},
    {"audio_pause_sound", Faudio_pause_sound, 1},
    {"audio_resume_sound", Faudio_resume_sound, 1},
    {"audio_pause_all", Faudio_pause_all, 0},
    {"audio_resume_all", Faudio_resume_all, 0},
    {"audio_is_playing", Faudio_is_playing, 1},
    {"audio_is_paused", Faudio_is_paused, 1},
    {"audio_sound_get_track_position", Faudio_sound_get_track_position, 1},
    {"audio_sound_set_track_position", Faudio_sound_set_track_position, 2},
    {"audio_sound_get_listener_mask", Faudio_sound_get_listener_mask, 1},
    {"audio_sound_set_listener_mask", Faudio_sound_set_listener_mask, 2},
    // Sounds, gains and pitch.
    {"audio_exists", Faudio_exists, 1},
    {"audio_sound_is_playable", Faudio_sound_is_playable, 1},
    {"audio_get_name", Faudio_get_name, 1},
    {"audio_get_type", Faudio_get_type, 1},
    {"audio_sound_length", Faudio_sound_length, 1},
    {"audio_sound_gain", Faudio_sound_gain, 3},
    {"audio_sound_get_gain", Faudio_sound_get_gain, 1},
    {"audio_sound_pitch", Faudio_sound_pitch, 2},
    {"audio_sound_get_pitch", Faudio_sound_get_pitch, 1},
    {"audio_channel_num", Faudio_channel_num, 1},
    {"audio_system", Faudio_system, 0},
    {"audio_system_is_available", Faudio_system_is_available, 0},
    // Emitters, listener, falloff.
    {"audio_emitter_create", Faudio_emitter_create, 0},
    {"audio_emitter_free", Faudio_emitter_free, 1},
    {"audio_emitter_exists", Faudio_emitter_exists, 1},
    {"audio_emitter_position", Faudio_emitter_position, 4},
    {"audio_emitter_velocity", Faudio_emitter_velocity, 4},
    {"audio_emitter_gain", Faudio_emitter_gain, 2},
    {"audio_emitter_pitch", Faudio_emitter_pitch, 2},
    {"audio_emitter_falloff", Faudio_emitter_falloff, 4},
    {"audio_emitter_get_gain", Faudio_emitter_get_gain, 1},
    {"audio_emitter_get_pitch", Faudio_emitter_get_pitch, 1},
    {"audio_emitter_get_x", Faudio_emitter_get_component<0>, 1},
    {"audio_emitter_get_y", Faudio_emitter_get_component<1>, 1},
    {"audio_emitter_get_z", Faudio_emitter_get_component<2>, 1},
    {"audio_emitter_get_vx", Faudio_emitter_get_component<3>, 1},
    {"audio_emitter_get_vy", Faudio_emitter_get_component<4>, 1},
    {"audio_emitter_get_vz", Faudio_emitter_get_component<5>, 1},
    {"audio_emitter_get_listener_mask", Faudio_emitter_get_listener_mask, 1},
    {"audio_emitter_set_listener_mask", Faudio_emitter_set_listener_mask, 2},
    {"audio_falloff_set_model", Faudio_falloff_set_model, 1},
    {"audio_listener_position", Faudio_listener_position, 3},
    {"audio_listener_velocity", Faudio_listener_velocity, 3},
    {"audio_listener_orientation", Faudio_listener_orientation, 6},
    {"audio_listener_set_position", Faudio_listener_set_position, 4},
    {"audio_listener_set_velocity", Faudio_listener_set_velocity, 4},
    {"audio_listener_set_orientation", Faudio_listener_set_orientation, 7},
    {"audio_listener_get_data", Faudio_listener_get_data, 1},
    {"audio_get_listener_info", Faudio_get_listener_info, 1},
    {"audio_get_listener_count", Faudio_get_listener_count, 0},
    {"audio_get_listener_mask", Faudio_get_listener_mask, 0},
    {"audio_set_listener_mask", Faudio_set_listener_mask, 1},
    {"audio_master_gain", Faudio_master_gain, 1},
    {"audio_set_master_gain", Faudio_set_master_gain, 2},
    {"audio_get_master_gain", Faudio_get_master_gain, 1},
    // Audio groups.
    {"audio_group_load", Faudio_group_load, 1},
    {"audio_group_unload", Faudio_group_unload, 1},
    {"audio_group_is_loaded", Faudio_group_is_loaded, 1},
    {"audio_group_load_progress", Faudio_group_load_progress, 1},
    {"audio_group_name", Faudio_group_name, 1},
    {"audio_group_stop_all", Faudio_group_stop_all, 1},
    {"audio_group_set_gain", Faudio_group_set_gain, 3},
    // Buffer sounds and play queues.
    {"audio_create_buffer_sound", Faudio_create_buffer_sound, 6},
    {"audio_free_buffer_sound", Faudio_free_buffer_sound, 1},
    {"audio_create_play_queue", Faudio_create_play_queue, 3},
    {"audio_queue_sound", Faudio_queue_sound, 4},
    {"audio_free_play_queue", Faudio_free_play_queue, 1},
    // Streams and sync groups.
    {"audio_create_stream", Faudio_create_stream, 1},
    {"audio_destroy_stream", Faudio_destroy_stream, 1},
    {"audio_create_sync_group", Faudio_create_sync_group, 1},
    {"audio_destroy_sync_group", Faudio_destroy_sync_group, 1},
    {"audio_play_in_sync_group", Faudio_play_in_sync_group, 4},
    {"audio_start_sync_group", Faudio_start_sync_group, 1},
    {"audio_pause_sync_group", Faudio_pause_sync_group, 1},
    {"audio_resume_sync_group", Faudio_resume_sync_group, 1},
    {"audio_stop_sync_group", Faudio_stop_sync_group, 1},
    {"audio_sync_group_is_playing", Faudio_sync_group_is_playing, 1},
    {"audio_sync_group_get_track_pos", Faudio_sync_group_get_track_pos, 1},
    {"audio_sync_group_debug", Faudio_sync_group_debug, 1},
    // Recording.
    {"audio_get_recorder_count", Faudio_get_recorder_count, 0},
    {"audio_get_recorder_info", Faudio_get_recorder_info, 1},
    {"audio_start_recording", Faudio_start_recording, 1},
    {"audio_stop_recording", Faudio_stop_recording, 1},
    // Other.
    {"audio_debug", Faudio_debug, 1},
    {"audio_play_music", Faudio_play_music, 2},
    {"audio_stop_music", Faudio_stop_music, 0},
    {"audio_pause_music", Faudio_pause_music, 0},
    {"audio_resume_music", Faudio_resume_music, 0},
    {"audio_music_is_playing", Faudio_music_is_playing, 0},
    {"audio_music_gain", Faudio_music_gain, 2},
    {"MCI_command", FMCI_command, 1},
};

}  // namespace

// The table has static storage, so its names and function pointers stay valid after registration
// for as long as the program runs.
void Sound_RegisterBuiltins() { runtime::register_builtin_rows(kSoundFamily); }

namespace audio {

// The count is taken from the array itself, so added rows are included without further edits.
int32_t sound_family_size() { return int32_t(sizeof kSoundFamily / sizeof kSoundFamily[0]); }

// Returns null for a negative index or one at or past the size, so a caller can list names from 0
// until it gets null. The text is a literal in the table and is not the caller's to free.
const char* sound_family_name(int32_t index)
{
    return index >= 0 && index < sound_family_size() ? kSoundFamily[index].name : nullptr;
}

}  // namespace audio
