#include "sequences/sequence_builtins.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "data/ds_map.h"
#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"
#include "sequences/sequence_objects.h"
#include "sequences/sequence_room.h"
#include "sequences/sequence_script.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"

namespace sequences {

CSequence* Sequence_FromArgument(const RValue* args, int32_t at)
{
    const RValue& value = args[at];
    if (RValue_Kind(value) == KIND_OBJECT) {
        QXObjectBase* object = value.obj;
        return object != nullptr && object->objectKind == SEQ_KIND_SEQUENCE ? static_cast<CSequence*>(object) : nullptr;
    }
    if (RValue_Kind(value) == KIND_STRING) return SequenceManager::FindSequenceByName(RValue_StringTextOrEmpty(&value));
    return SequenceManager::GetSequence(Arg_AsInt32(args, at));
}

namespace {

CSequence* sequence_arg(const RValue* args, int32_t at) { return Sequence_FromArgument(args, at); }

// The count check of a builtin: false after raising `text` when argc is not `want`.
bool count_ok(int32_t argc, int32_t want, const char* text)
{
    if (argc == want) return true;
    VM_ThrowErrorText(text);
    return false;
}

// The getters: -1 for a wrong count (after the error) or a sequence that is not found.
template <typename Read>
void getter(RValue& result, int32_t argc, RValue* args, const char* countText, Read read)
{
    result = RValue_MakeReal(-1);
    if (!count_ok(argc, 1, countText)) return;
    if (CSequence* sequence = sequence_arg(args, 0)) read(sequence);
}

// The setters: -1 always; the value is stored when the sequence is found.
template <typename Write>
void setter(RValue& result, int32_t argc, RValue* args, const char* countText, Write write)
{
    result = RValue_MakeReal(-1);
    if (!count_ok(argc, 2, countText)) return;
    if (CSequence* sequence = sequence_arg(args, 0)) write(sequence);
}

// A track argument: an object of kind 10 as it is, else a track id in the track table.
CSequenceBaseTrack* track_arg(const RValue* args, int32_t at)
{
    if (RValue_Kind(args[at]) == KIND_OBJECT) {
        QXObjectBase* object = args[at].obj;
        return object != nullptr && object->objectKind == SEQ_KIND_TRACK ? static_cast<CSequenceBaseTrack*>(object)
                                                                         : nullptr;
    }
    return SequenceTrackTable_Find(Arg_AsInt32(args, at));
}

// The result becomes a new array of the numbers given.
void result_array(RValue& result, const std::vector<double>& values)
{
    RefDynamicArrayOfRValue* array = Array_New();
    result.kind = KIND_ARRAY;
    result.flags = 0;
    result.arr = array;
    if (!Array_SetLength(array, int32_t(values.size()))) return;
    for (size_t i = 0; i < values.size(); ++i) *Array_GetElement(array, int32_t(i)) = RValue_MakeReal(values[i]);
}

// Track ids of a list linked from its last-added track back along prevSibling, in list order.
std::vector<double> track_ids(CSequenceBaseTrack* head)
{
    std::vector<double> ids;
    for (CSequenceBaseTrack* t = head; t != nullptr; t = t->prevSibling) ids.push_back(t->trackId);
    return ids;
}

// The reported id of a curve key's curve: -1 without a curve; an embedded curve is looked for
// among the track's own curves, any other in the curve table.
double curve_index(CSequenceBaseTrack* track, const CCurveKey* key)
{
    if (key->curveId == -1) return -1;
    if (key->embedded != 0) {
        for (const CAnimCurve* c : track->ownedCurves)
            if (c != nullptr && c == key->curve) return c->curveId;
        return -1;
    }
    const CAnimCurve* curve = AnimCurveManager::GetCurve(key->curveId);
    return curve != nullptr ? curve->curveId : -1;
}

// The walk's output and the (track, depth) pairs it has walked. A second walk of a pair adds
// nothing (every object below it is already out), so it is skipped: sequences that name each
// other from several keys would otherwise branch at every level down to the depth cap.
struct ObjectWalk {
    std::vector<double> out;
    std::set<std::pair<const CSequenceBaseTrack*, int32_t>> walked;
};

void collect_list(CSequenceBaseTrack* head, ObjectWalk& walk, int32_t depth);

// Collects the distinct object indices of a track's instance keys, then of its parts and
// sub-tracks (depth first), in order of first appearance; nested sequences are walked through
// their keys (depth capped, since sequences may name each other).
void collect_track(CSequenceBaseTrack* t, ObjectWalk& walk, int32_t depth)
{
    if (t == nullptr || depth > 64 || !walk.walked.emplace(t, depth).second) return;
    std::vector<double>& out = walk.out;
    IKeyframeStore* store = t->GetEffectiveKeyframeStore();
    if ((t->type == TRACK_INSTANCE || t->type == TRACK_SEQUENCE) && store != nullptr) {
        for (const Keyframe* k : store->keyframes) {
            if (k == nullptr) continue;
            k->channels.for_each([&](const auto& e) {
                const CTrackKeyBase* key = e.value;
                if (key == nullptr) return;
                if (key->keyType == KeyType::Instance) {
                    const double object = static_cast<const CInstanceTrackKey*>(key)->objectIndex;
                    if (object != -1 && std::find(out.begin(), out.end(), object) == out.end()) out.push_back(object);
                } else if (key->keyType == KeyType::Sequence) {
                    if (CSequence* nested = SequenceManager::GetSequence(static_cast<const CSequenceTrackKey*>(key)->sequence))
                        collect_list(nested->tracksHead, walk, depth + 1);
                }
            });
        }
    }
    if (t->type == TRACK_CLIPMASK) {
        collect_track(t->maskTrack, walk, depth + 1);
        collect_track(t->subjectTrack, walk, depth + 1);
    }
    collect_list(t->subTracksHead, walk, depth + 1);
}

void collect_list(CSequenceBaseTrack* head, ObjectWalk& walk, int32_t depth)
{
    for (CSequenceBaseTrack* t = head; t != nullptr; t = t->prevSibling) collect_track(t, walk, depth);
}

// The count check of the three constructors, which go on after their error while errors are
// suppressed; false when there is no type argument.
bool constructor_type(int32_t argc, RValue* args, const char* countText, int32_t* type)
{
    if (argc != 1) VM_ThrowErrorText(countText);
    if (argc < 1) return false;
    *type = Arg_AsInt32(args, 0);
    return true;
}

bool key_class(int32_t type, KeyType* out);

// The keyframe and key-data constructors' type argument as a key class; false (after the error)
// for a missing or unsupported type.
bool constructor_key_class(int32_t argc, RValue* args, const char* countText, KeyType* keys)
{
    int32_t type = 0;
    if (!constructor_type(argc, args, countText, &type)) return false;
    if (key_class(type, keys)) return true;
    VM_ThrowErrorText("Unsupported keyframe type");
    return false;
}

// The key class of a keyframe or key-data type code (12 and codes without keys refused).
bool key_class(int32_t type, KeyType* out)
{
    return type != TRACK_CLIPMASK && type != TRACK_CLIPMASK_MASK && type != TRACK_CLIPMASK_SUBJECT &&
           type != TRACK_GROUP && SequenceKeyType_FromCode(type, out);
}

}  // namespace

void Fsequence_create(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    CSequence* sequence = SequenceManager::NewSequence();
    if (sequence == nullptr) {
        result = RValue_MakeReal(-1);
        VM_ThrowErrorText("sequence_create() - could not create new sequence");
        return;
    }
    result = Sequence_ObjectValue(sequence);
}

void Fsequence_destroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    // This one goes on after its count error while errors are suppressed.
    if (argc != 1) VM_ThrowErrorText("sequence_destroy() - requires a sequence ID or object");
    if (argc < 1) return;
    CSequence* sequence = sequence_arg(args, 0);
    if (sequence == nullptr) {
        VM_ThrowErrorText("sequence_destroy() - specified sequence not valid");
        return;
    }
    if (sequence->fromData) {
        VM_ThrowErrorText("sequence_destroy() - can't delete a sequence created in the IDE");
        return;
    }
    // Out of the table (when it is there); the collector frees it once nothing holds it.
    SequenceManager::DestroySequence(sequence);
}

void Fsequence_exists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (!count_ok(argc, 1, "sequence_exists() - requires a sequence ID or struct")) return;
    if (RValue_Kind(args[0]) == KIND_OBJECT) {
        const QXObjectBase* object = args[0].obj;
        if (object == nullptr || object->objectKind != SEQ_KIND_SEQUENCE) return;
        const auto* sequence = static_cast<const CSequence*>(object);
        result = RValue_MakeReal(SequenceManager::GetSequence(sequence->sequenceId) == sequence ? 1 : 0);
        return;
    }
    result = RValue_MakeReal(SequenceManager::Exists(Arg_AsInt32(args, 0)) ? 1 : 0);
}

void Fsequence_get(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    // This one goes on after its count error while errors are suppressed.
    if (argc != 1) VM_ThrowErrorText("sequence_get() - requires a sequence ID");
    if (argc < 1) return;
    CSequence* sequence = sequence_arg(args, 0);
    if (sequence == nullptr) {
        VM_ThrowErrorText("sequence_get() - specified sequence not valid");
        return;
    }
    result = Sequence_ObjectValue(sequence);
}

void Fsequence_get_name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    getter(result, argc, args, "sequence_get_name() - wrong number of arguments",
           [&](CSequence* s) { RValue_AssignString(&result, s->name.c_str()); });
}

void Fsequence_get_length(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    getter(result, argc, args, "sequence_get_length() - wrong number of arguments",
           [&](CSequence* s) { result = RValue_MakeReal(s->length); });
}

void Fsequence_get_fps(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    getter(result, argc, args, "sequence_get_fps() - wrong number of arguments",
           [&](CSequence* s) { result = RValue_MakeReal(s->playbackSpeed); });
}

void Fsequence_get_loopmode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    getter(result, argc, args, "sequence_get_loopmode() - wrong number of arguments",
           [&](CSequence* s) { result = RValue_MakeReal(s->playbackMode); });
}

void Fsequence_name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    setter(result, argc, args, "sequence_name() - wrong number of arguments",
           [&](CSequence* s) { s->name = Arg_AsString(args, 1); });
}

void Fsequence_length(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    setter(result, argc, args, "sequence_length() - wrong number of arguments", [&](CSequence* s) {
        const int32_t length = Arg_AsInt32(args, 1);
        s->length = length < 1 ? 0.0f : float(length);
    });
}

void Fsequence_fps(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    setter(result, argc, args, "sequence_fps() - wrong number of arguments", [&](CSequence* s) {
        const float fps = Arg_AsFloat(args, 1);
        s->playbackSpeed = fps > 0.0f ? fps : 0.0f;
    });
}

void Fsequence_loopmode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    setter(result, argc, args, "sequence_loopmode() - wrong number of arguments",
           [&](CSequence* s) { s->playbackMode = Arg_AsInt32(args, 1); });
}

void Fsequence_get_tracks(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    getter(result, argc, args, "sequence_get_tracks() - wrong number of arguments",
           [&](CSequence* s) { result_array(result, track_ids(s->tracksHead)); });
}

// The track getters: `missing` for a wrong count (after the error) or a track that is not found.
template <typename Read>
void track_getter(RValue& result, int32_t argc, RValue* args, const char* countText, double missing, Read read)
{
    result = RValue_MakeReal(missing);
    if (!count_ok(argc, 1, countText)) return;
    if (CSequenceBaseTrack* track = track_arg(args, 0)) read(track);
}

void Fsequence_track_get_name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    track_getter(result, argc, args, "sequence_track_get_name() - wrong number of arguments", -1,
                 [&](CSequenceBaseTrack* t) { RValue_AssignString(&result, t->name.c_str()); });
}

void Fsequence_track_get_type(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    track_getter(result, argc, args, "sequence_track_get_type() - wrong number of arguments", -1,
                 [&](CSequenceBaseTrack* t) { result = RValue_MakeReal(t->type); });
}

void Fsequence_track_get_animcurves(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    track_getter(result, argc, args, "sequence_track_get_animcurves() - wrong number of arguments", -1,
                 [&](CSequenceBaseTrack* t) {
                     std::vector<double> ids;
                     for (const CAnimCurve* c : t->ownedCurves) ids.push_back(c != nullptr ? c->curveId : -1);
                     result_array(result, ids);
                 });
}

void Fsequence_track_get_numkeyframes(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    track_getter(result, argc, args, "sequence_track_get_numkeyframes() - wrong number of arguments", 0,
                 [&](CSequenceBaseTrack* t) { result = RValue_MakeReal(t->GetKeyframeCount()); });
}

void Fsequence_track_get_tracks(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The count error's text is the keyframe-count builtin's.
    track_getter(result, argc, args, "sequence_track_get_numkeyframes() - wrong number of arguments", 0,
                 [&](CSequenceBaseTrack* t) { result_array(result, track_ids(t->subTracksHead)); });
}

void Fsequence_track_get_keyframe(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!count_ok(argc, 2, "sequence_track_get_keyframe() - wrong number of arguments")) return;
    CSequenceBaseTrack* track = track_arg(args, 0);
    const int32_t index = Arg_AsInt32(args, 1);
    if (track == nullptr || index < 0 || index >= track->GetKeyframeCount()) return;
    const IKeyframeStore* store = track->GetEffectiveKeyframeStore();
    const Keyframe* keyframe = store != nullptr ? store->Get(index) : nullptr;
    if (keyframe == nullptr) return;
    const CTrackKeyBase* key = keyframe->FirstChannelKey();
    std::vector<DsMapPair> pairs = {{"key", keyframe->frame, nullptr},
                                    {"length", keyframe->length, nullptr},
                                    {"stretch", keyframe->stretch ? 1.0 : 0.0, nullptr},
                                    {"disabled", keyframe->disabled ? 1.0 : 0.0, nullptr}};
    auto number = [&](const char* name, double value) { pairs.push_back({name, value, nullptr}); };
    auto text = [&](const char* name, const std::string& value) { pairs.push_back({name, 0, value.c_str()}); };
    switch (track->type) {
    case TRACK_GRAPHIC:
        if (key != nullptr) number("sprite_index", static_cast<const CGraphicTrackKey*>(key)->spriteIndex);
        break;
    case TRACK_AUDIO:
        if (const auto* k = static_cast<const CAudioTrackKey*>(key)) {
            number("sound_index", k->soundIndex);
            number("emitter_index", k->emitterIndex);
            number("mode", k->playbackMode);
        }
        break;
    case TRACK_REAL:
        if (const auto* k = static_cast<const CRealTrackKey*>(key)) {
            number("value", k->value);
            number("curve_index", curve_index(track, k));
        }
        break;
    case TRACK_COLOUR:
        if (key != nullptr) number("value", static_cast<const CColorTrackKey*>(key)->colour);
        break;
    case TRACK_BOOL:
        if (key != nullptr) number("value", static_cast<const CBoolTrackKey*>(key)->value ? 1 : 0);
        break;
    case TRACK_STRING:
        if (key != nullptr) text("value", static_cast<const CStringTrackKey*>(key)->value);
        break;
    case TRACK_SEQUENCE:
        if (key != nullptr) number("sequence_index", static_cast<const CSequenceTrackKey*>(key)->sequence);
        break;
    case TRACK_INSTANCE:
        if (key != nullptr) number("object_index", static_cast<const CInstanceTrackKey*>(key)->objectIndex);
        break;
    case TRACK_TEXT:
        if (const auto* k = static_cast<const CTextTrackKey*>(key)) {
            text("text", k->text);
            number("wrap", k->wrap ? 1 : 0);
            number("alignmentV", (k->alignment >> 8) & 0xFF);
            number("alignmentH", k->alignment & 0xFF);
            number("font_index", k->fontIndex);
        }
        break;
    default: return;  // other track types report no keyframe map
    }
    result = RValue_MakeReal(DsMap_CreateFromPairs(int32_t(pairs.size()), pairs.data()));
}

void Fsequence_get_objects(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    getter(result, argc, args, "sequence_get_objects() - wrong number of arguments", [&](CSequence* s) {
        ObjectWalk walk;
        collect_list(s->tracksHead, walk, 0);
        result_array(result, walk.out);
    });
}

void Fsequence_track_new(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    int32_t type = 0;
    if (!constructor_type(argc, args, "sequencetrack_new() - requires a type parameter", &type)) return;
    CSequenceBaseTrack* track = SequenceTrack_Create(type);
    if (track == nullptr) {
        VM_ThrowErrorText("Unsupported track type");
        return;
    }
    result = Sequence_ObjectValue(track);
}

void Fsequence_keyframe_new(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    KeyType keys;
    if (!constructor_key_class(argc, args, "sequencekeyframe_new() - requires a type parameter", &keys)) return;
    auto* keyframe = new Keyframe();
    keyframe->keyType = keys;
    keyframe->followsTableCurves = keys == KeyType::Real;
    result = Sequence_ObjectValue(keyframe);
}

void Fsequence_keyframedata_new(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    KeyType keys;
    if (!constructor_key_class(argc, args, "sequencekeyframedata_new() - requires a type parameter", &keys)) return;
    result = Sequence_ObjectValue(TrackKey_Create(keys));
}

void Fsequence_instance_override_object(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!count_ok(argc, 3, "sequence_instance_override_object() - wrong number of arguments")) return;
    const RValue& value = args[0];
    if (RValue_Kind(value) != KIND_OBJECT || value.obj == nullptr || value.obj->objectKind != SEQ_KIND_INSTANCE) {
        VM_ThrowErrorText("sequence_instance_override_object() - specified sequence instance is not valid");
        return;
    }
    auto* instance = static_cast<CSequenceInstance*>(value.obj);
    CSequence* sequence = SequenceManager::GetSequence(instance->sequenceIndex);
    if (sequence == nullptr) return;
    const int32_t object = Arg_AsInt32(args, 1);
    const int32_t replacement = Arg_AsInt32(args, 2);
    // Called from an event that a walk runs (an instance's create or destroy), the walk's path
    // is still on the stack: the instance's own paths start from its sequence alone.
    SequencePathSetAside fresh;
    SequencePathScope scope(sequence);
    SequenceInstance_CreateTrackInstances(instance, sequence, object, replacement, -1);
}

}  // namespace sequences
