// What game code sees of sequences: the "Sequence", "SequenceKeyframeStore", "SequenceKeyframe",
// key-data ("Sequence...KeyframeData"), track ("SequenceTrack", "SequenceClipMaskTrack",
// "SequenceColourTrack", "SequenceRealTrack"), "SequenceInstance" and "SequenceEvalNode" structs,
// whose fields are accessor properties of shared prototypes (the keyframe store's "keyframes" is
// a property member of the store itself).
//
// Keys and keyframes carry their key class: a list write refuses a keyframe or key of another
// class than the store or keyframe it goes into, with the property's own error, so that readers
// never take a key for another class. A `tracks` write takes each track out of the list it was in
// and refuses a track's own ancestors, so that a track is in one list at a time and the tree has
// no cycles. A key's packed colour clamps each component to 0..255.
//
// Ownership: the prototypes are made on first use and kept alive by the keep-alive container;
// sequences::reset_state forgets them. The structs belong to the collector.
// Thread: main thread only.
// Failure: script errors (VM_ThrowError) with the texts in sequence_script.cpp, the property keeping
// its old value; out-of-bounds loop modes, speed types and interpolations and refused instance
// sequences are only written to the debug console.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"
#include "sequences/sequence_objects.h"

// Gives a sequence object (sequence, instance, track, keyframe store, keyframe, key data,
// evaluation node, curve, channel, point) its script class and shared prototype when it has none
// yet; other objects are left alone. Returns the object.
QXObjectBase* Sequence_ScriptObject(QXObjectBase* object);
// An object value of Sequence_ScriptObject(object), or the real -1 for null.
RValue Sequence_ObjectValue(QXObjectBase* object);
// Forgets the shared prototypes (the runtime's reset frees them).
void reset_sequence_script_state();
