// The global tables of sequences, sequence instances and animation curves: a slot array each, a
// freed slot reused by the next new object, every held object a collector root.
//
// Ownership: the collector owns the objects; a table roots what it holds and lets go (root
// removed) when an object leaves it.
// Thread: main thread.
// Failure: out-of-range ids and empty slots give null, -1 or false.
#pragma once

#include <cstdint>

#include "sequences/sequence_objects.h"

namespace SequenceManager {
CSequence* NewSequence();
CSequenceInstance* NewInstance();
CSequence* GetSequence(int32_t index);
CSequenceInstance* GetInstance(int32_t id);
CSequence* FindSequenceByName(const char* name);
int32_t FindSequenceIdByName(const char* name);
bool Exists(int32_t index);
void DestroySequence(CSequence* sequence);
void DestroyInstance(CSequenceInstance* instance);
int32_t SequenceCount();  // slot count
int32_t LiveSequenceCount();
// The sequences that sprites carry, by sprite index (rooted while held; not in the sequence
// table). Setting null lets the earlier one go to the collector.
void SetSpriteSequence(int32_t sprite, CSequence* sequence);
CSequence* GetSpriteSequence(int32_t sprite);
// Every sequence (sprites' too) and instance to the collector; tables emptied.
void Clear();
void ClearAll();
}  // namespace SequenceManager

namespace AnimCurveManager {
CAnimCurve* NewCurve();
CAnimCurve* GetCurve(int32_t id);
bool Exists(int32_t id);
int32_t FindCurveByName(const char* name);
void DestroyCurve(CAnimCurve* curve);
// Takes a curve out of the table (slot cleared, root removed) when it is there.
void Forget(CAnimCurve* curve);
int32_t LiveCount();
int32_t SlotCount();
int32_t DataFileCurveCount();
void SetDataFileCurveCount(int32_t count);
void Clear();
}  // namespace AnimCurveManager
