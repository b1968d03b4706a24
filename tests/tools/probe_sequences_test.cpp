// The timeline and animation-curve builtins through the probe, as registered in the "Resource.."
// family: moments added, replaced and removed, the timeline delete error, and the curve lookups
// with their errors.
#include <gtest/gtest.h>

#include "probe_run.h"

namespace {

// timeline_size counts distinct moments: scripts go in at 0, 10, 20 and 10 again, and the size is
// 3 because the second script for 10 replaces the first. Clearing 10 leaves two moments, with 20
// the largest. After the delete the size is -1, while a second delete raises a message.
TEST(ProbeSequences, TimelineBuiltins)
{
    // One probe process reads these lines in order, so the name t bound by the first is still
    // known to the last.
    expect_answers({
        {"t = timeline_add()", "-> 0"},
        {"timeline_moment_add_script(t, 0, 100000)", "-> undefined"},
        {"timeline_moment_add_script(t, 10, 100000)", "-> undefined"},
        {"timeline_moment_add_script(t, 20, 100000)", "-> undefined"},
        {"timeline_moment_add_script(t, 10, 100001)", "-> undefined"},
        {"timeline_size(t)", "-> 3"},
        {"timeline_moment_clear(t, 10)", "-> undefined"},
        {"timeline_size(t)", "-> 2"},
        {"timeline_max_moment(t)", "-> 20"},
        {"timeline_get_name(t)", "-> __newtimeline0"},
        {"timeline_exists(t)", "-> 1"},
        {"timeline_delete(t)", "-> 1"},
        {"timeline_exists(t)", "-> 0"},
        {"timeline_size(t)", "-> -1"},
        {"timeline_get_name(t)", "-> <undefined>"},
        {"timeline_delete(t)", "Trying to delete non-existing timeline."},
    });
}

// The new curve's id is never bound; c = 0 reaches it because the first curve gets id 0. A channel
// index out of range raises a message, but an unknown channel name answers -1.
TEST(ProbeSequences, AnimationCurveBuiltins)
{
    expect_answers({
        {"animcurve_exists(0)", "-> 0"},
        {"animcurve_exists(animcurve_create())", "-> 1"},
        {"c = 0", "-> 0"},
        {"animcurve_exists(c)", "-> 1"},
        {"animcurve_get_channel(c, -1)", "animcurve_get_channel() - specified channel index out of range"},
        {"animcurve_get_channel(c, \"x\")", "-> -1"},
        {"animcurve_exists(animcurve_channel_new())", "-> 0"},
        {"animcurve_channel_evaluate(animcurve_get(c), 0)",
         "animcurvechannel_evaluate() - first parameter is not valid animation curve channel"},
        {"animcurve_destroy(c)", "-> -1"},
        {"animcurve_exists(0)", "-> 0"},
    });
}

// The setters answer -1, so their effects are read back: length 12.9 is cut to 12 and speed -5
// becomes 0. Once named, the sequence is also found by "seq_a".
TEST(ProbeSequences, SequenceSetupBuiltins)
{
    expect_answers({
        {"sequence_exists(sequence_create())", "-> 1"},
        {"s = 0", "-> 0"},
        {"sequence_length(s, 12.9)", "-> -1"},
        {"sequence_get_length(s)", "-> 12"},
        {"sequence_fps(s, -5)", "-> -1"},
        {"sequence_get_fps(s)", "-> 0"},
        {"sequence_name(s, \"seq_a\")", "-> -1"},
        {"sequence_get_loopmode(\"seq_a\")", "-> 0"},
        {"sequence_destroy(s)", "-> -1"},
        {"sequence_exists(s)", "-> 0"},
        {"sequence_get(s)", "sequence_get() - specified sequence not valid"},
    });
}

// Without a room the sequence element builtins keep their defaults (the head direction's is 1);
// the constructors refuse the codes without their class.
TEST(ProbeSequences, SequenceElementDefaultsAndConstructorRefusals)
{
    // Nothing is created here, so 999 and 0 name no element or instance; head position -5 is
    // written, yet -1 is read back.
    expect_answers({
        {"layer_sequence_get_headdir(999)", "-> 1"},
        {"layer_sequence_headpos(999, -5)", "-> -1"},
        {"layer_sequence_get_headpos(999)", "-> -1"},
        {"sequence_instance_exists(0)", "-> 0"},
        {"sequence_track_new(15)", "Unsupported track type"},
        {"sequence_keyframe_new(12)", "Unsupported keyframe type"},
        {"sequence_keyframedata_new(11)", "Unsupported keyframe type"},
        {"sequence_instance_override_object(0, 0, 0)",
         "sequence_instance_override_object() - specified sequence instance is not valid"},
    });
}

}  // namespace
