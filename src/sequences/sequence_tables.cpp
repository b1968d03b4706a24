/*
 * Keeps sequences, sequence instances and animation curves in growable slot arrays whose index is
 * the object's id, and the sequences of sprites in a separate array by sprite index. Creating an
 * object stores it in the lowest free slot and roots it; taking it out clears the slot and removes
 * the root, after which the collector may free it once nothing else refers to it. Ids are
 * therefore reused, and a kept id can later name another object. Destroying an instance first
 * releases what it drives and plays, and only then gives up its slot.
 */
#include "sequences/sequence_tables.h"

#include <cstring>
#include <vector>

#include "runtime/gc.h"
#include "sequences/sequence_services.h"

namespace {

// A slot table: the slot count doubles when every slot is live (0 becomes 1).
template <typename T>
struct Table {
    std::vector<T*> slots;
    // Add grows the array only when this equals the slot count, so it has to move with every slot
    // filled or emptied.
    int32_t live = 0;

    T* Add(T* object, int32_t* id)
    {
        // With 4 slots and 4 live the array grows to 8 and the new object gets id 4; with 3 live
        // the scan finds the gap. Existing ids do not change either way.
        if (live == int32_t(slots.size())) slots.resize(slots.empty() ? 1 : slots.size() * 2, nullptr);
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i] != nullptr) continue;
            slots[i] = object;
            *id = int32_t(i);
            ++live;
            GC_AddRoot(object);
            return object;
        }
        return nullptr;
    }
    T* Get(int32_t id) const { return id >= 0 && id < int32_t(slots.size()) ? slots[size_t(id)] : nullptr; }
    void Remove(T* object)
    {
        for (T*& slot : slots) {
            if (slot != object) continue;
            slot = nullptr;
            --live;
            GC_RemoveRoot(object);
            return;
        }
    }
    void Clear()
    {
        for (T* object : slots)
            if (object != nullptr) GC_RemoveRoot(object);
        slots.clear();
        slots.shrink_to_fit();
        live = 0;
    }
};

Table<CSequence> g_sequences;
Table<CSequenceInstance> g_instances;
Table<CAnimCurve> g_curves;
std::vector<CSequence*> g_spriteSequences;  // by sprite index, each rooted
int32_t g_dataCurves = 0;

}  // namespace

CSequence* SequenceManager::NewSequence()
{
    auto* s = new CSequence();
    return g_sequences.Add(s, &s->sequenceId);
}

CSequenceInstance* SequenceManager::NewInstance()
{
    auto* i = new CSequenceInstance();
    return g_instances.Add(i, &i->instanceId);
}

CSequence* SequenceManager::GetSequence(int32_t index) { return g_sequences.Get(index); }
CSequenceInstance* SequenceManager::GetInstance(int32_t id) { return g_instances.Get(id); }

int32_t SequenceManager::FindSequenceIdByName(const char* name)
{
    // A linear search that returns the lowest matching id; a null name matches nothing.
    for (size_t i = 0; i < g_sequences.slots.size(); ++i)
        if (g_sequences.slots[i] != nullptr && name != nullptr && g_sequences.slots[i]->name == name) return int32_t(i);
    return -1;
}

CSequence* SequenceManager::FindSequenceByName(const char* name) { return GetSequence(FindSequenceIdByName(name)); }
bool SequenceManager::Exists(int32_t index) { return GetSequence(index) != nullptr; }
void SequenceManager::DestroySequence(CSequence* sequence) { g_sequences.Remove(sequence); }

void SequenceManager::DestroyInstance(CSequenceInstance* instance)
{
    if (instance == nullptr) return;
    // The driven instances are released; only those the sequence made are destroyed. Their ids
    // are taken out of the map first: a destroy event runs game code, which may change the map
    // (sequence_instance_override_object on this instance).
    const sequences::WorldServices& w = sequences::world_services();
    std::vector<SequenceInstanceEntry> driven;
    for (auto& entry : instance->instanceMap) {
        SequenceInstanceEntry& e = entry.second;
        if (e.instanceId < 0) continue;
        driven.push_back(e);
        // With the id at -1 a second call finds nothing left to release; the sound entries below
        // are reset for the same reason.
        e.instanceId = -1;
    }
    for (const SequenceInstanceEntry& e : driven) {
        // Asked for each entry at its turn, because destroying an earlier instance may have run
        // code that removed this one.
        if (w.instance_exists == nullptr || !w.instance_exists(e.instanceId)) continue;
        // The link goes before the destroy, so that a destroy event no longer finds the instance
        // tied to this sequence.
        if (w.instance_link != nullptr) w.instance_link(e.instanceId, nullptr);
        if (e.created && w.instance_destroy != nullptr) w.instance_destroy(e.instanceId);
    }
    const sequences::AudioServices& audio = sequences::audio_services();
    for (auto& entry : instance->soundMap) {
        SequenceSoundEntry& e = entry.second;
        if (e.emitter < 0) continue;
        if (e.voice >= 0 && audio.stop != nullptr) audio.stop(e.voice);
        if (audio.emitter_free != nullptr) audio.emitter_free(e.emitter);
        e.voice = e.emitter = -1;
    }
    // Last, so that the table still roots the instance while the destroy events above run.
    g_instances.Remove(instance);
}

int32_t SequenceManager::SequenceCount() { return int32_t(g_sequences.slots.size()); }
int32_t SequenceManager::LiveSequenceCount() { return g_sequences.live; }

void SequenceManager::SetSpriteSequence(int32_t sprite, CSequence* sequence)
{
    if (sprite < 0) return;
    if (size_t(sprite) >= g_spriteSequences.size()) {
        // Clearing an index beyond the end has nothing to let go of, so the array does not grow
        // for it.
        if (sequence == nullptr) return;
        g_spriteSequences.resize(size_t(sprite) + 1, nullptr);
    }
    CSequence*& slot = g_spriteSequences[size_t(sprite)];
    if (slot == sequence) return;
    if (slot != nullptr) GC_RemoveRoot(slot);
    slot = sequence;
    if (sequence != nullptr) GC_AddRoot(sequence);
}

CSequence* SequenceManager::GetSpriteSequence(int32_t sprite)
{
    return sprite >= 0 && size_t(sprite) < g_spriteSequences.size() ? g_spriteSequences[size_t(sprite)] : nullptr;
}

void SequenceManager::Clear()
{
    // Drops roots only: this does not go through DestroyInstance, so no driven instance is
    // unlinked or destroyed and no emitter is freed here.
    for (CSequence* s : g_spriteSequences)
        if (s != nullptr) GC_RemoveRoot(s);
    g_spriteSequences.clear();
    g_sequences.Clear();
    g_instances.Clear();
}

void SequenceManager::ClearAll()
{
    Clear();
    AnimCurveManager::Clear();
}

CAnimCurve* AnimCurveManager::NewCurve()
{
    auto* c = new CAnimCurve();
    return g_curves.Add(c, &c->curveId);
}

CAnimCurve* AnimCurveManager::GetCurve(int32_t id) { return g_curves.Get(id); }
bool AnimCurveManager::Exists(int32_t id) { return GetCurve(id) != nullptr; }

int32_t AnimCurveManager::FindCurveByName(const char* name)
{
    for (size_t i = 0; i < g_curves.slots.size(); ++i)
        if (g_curves.slots[i] != nullptr && name != nullptr && g_curves.slots[i]->name == name) return int32_t(i);
    return -1;
}

void AnimCurveManager::DestroyCurve(CAnimCurve* curve) { g_curves.Remove(curve); }

void AnimCurveManager::Forget(CAnimCurve* curve)
{
    // The slot is compared with the curve itself, because a curve outside the table may carry an
    // id that now belongs to another curve.
    if (curve != nullptr && g_curves.Get(curve->curveId) == curve) g_curves.Remove(curve);
}

int32_t AnimCurveManager::LiveCount() { return g_curves.live; }
int32_t AnimCurveManager::SlotCount() { return int32_t(g_curves.slots.size()); }
int32_t AnimCurveManager::DataFileCurveCount() { return g_dataCurves; }
void AnimCurveManager::SetDataFileCurveCount(int32_t count) { g_dataCurves = count; }

void AnimCurveManager::Clear()
{
    g_curves.Clear();
    g_dataCurves = 0;
}
