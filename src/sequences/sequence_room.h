// The room pass: once per step every sequence element of the current room moves its instance's
// head, evaluates the tracks at the new head (sequence_eval.h), queues the message and moment keys
// it crossed, and at the end the messages are delivered and the moments run. Also the sequence
// event functions ("event_step", "event_create", ...), the start of an instance (the instances and
// audio emitters its tracks drive) and its release when it finishes.
//
// The rooms, elements and instances come through sequences::world_services(), voices and emitters
// through sequences::audio_services().
// Ownership: nothing is owned here; instances belong to the instance table.
// Thread: main thread (the game step).
// Failure: missing elements, instances and sequences are skipped silently.
#pragma once

#include <cstdint>

#include "sequences/sequence_objects.h"

namespace SequenceManager {
// Advances and evaluates every sequence element of the current room, then dispatches the messages
// and runs the moments.
void UpdateRoomSequences();
// Calls one sequence event function ("event_" + the name of (type, sub): 3/0 "step", 3/1
// "step_begin", 3/2 "step_end", 7/75 "async_system", 7/76 "broadcast_message") on every running
// sequence instance of the current room.
void CallEventForRoomSequences(int32_t type, int32_t sub);
// The same for one instance (paused or not): 0 "create", 1 "destroy", 3 "step..." , 12 "clean_up".
void CallSequenceEvent(CSequenceInstance* instance, int32_t type, int32_t sub);
// A new instance playing `sequence` for an element: head and speed scale from the element.
CSequenceInstance* NewElementInstance(int32_t sequence, float headPosition, float speedScale, int32_t elementId);
}  // namespace SequenceManager

// Makes the instances the sequence's instance tracks drive: `filter` -1 makes one for each key that
// has none; a filter of -3 or an object index replaces the keys of that object (every key for -3)
// with `replacement` (an object index up to 9999, else an instance id). `layerId` -1: by depth.
void SequenceInstance_CreateTrackInstances(CSequenceInstance* instance, CSequence* sequence, int32_t filter,
                                           int32_t replacement, int32_t layerId);
// Makes an audio emitter for every audio key that has none.
void SequenceInstance_CreateAudioEmitters(CSequenceInstance* instance, CSequence* sequence);
// Links (or releases) every live instance the sequence instance drives.
void SequenceInstance_LinkInstances(CSequenceInstance* instance, bool link);
// Pauses the instance and the voices it is playing; nothing when it is already paused.
void SequenceInstance_Pause(CSequenceInstance* instance);
// Unpauses the instance and resumes its paused voices.
void SequenceInstance_Resume(CSequenceInstance* instance);
