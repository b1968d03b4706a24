/*
 * Gives game code its view of sequences, tracks, keyframes, keys, instances and evaluation nodes.
 * When an object is first turned into a script value, Sequence_ScriptObject picks a table of named
 * accessors by its kind, track type or key class and attaches a shared prototype. Each accessor
 * checks the kind of `self` and then works on the C++ field directly; getters find the array index
 * in args[0], setters take the value in args[0] and the index in args[1]. Lists of keyframes,
 * tracks, channels and messages are written whole, and only after each entry has been checked, so
 * a refused write leaves the old list. Setters that store a pointer to another collected object
 * report it with GC_WriteBarrier.
 */
#include "sequences/sequence_script.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/property.h"
#include "runtime/ref_string.h"
#include "sequences/anim_curve_script.h"
#include "sequences/script_property.h"
#include "sequences/sequence_eval.h"
#include "sequences/sequence_services.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"

using namespace sequences::script;

namespace {

// Filled by the first object of the kind and shared by the later ones; reset_sequence_script_state
// clears them.
QXObjectBase* g_sequencePrototype = nullptr;
QXObjectBase* g_keyframePrototype = nullptr;
QXObjectBase* g_keyPrototypes[13] = {};  // by key class, the last for the plain key data
// Slot 0 serves ordinary tracks, 1 clip masks, 2 colour tracks and 3 real tracks, as init_track
// hands them out.
QXObjectBase* g_trackPrototypes[4] = {};
QXObjectBase* g_instancePrototype = nullptr;
QXObjectBase* g_nodePrototype = nullptr;

const char* const kIndexError = "trying to access index %d from an array with %d elements";

// Also attaches the prototype on the way, so an object returned by a getter or placed in a list
// has its own properties ready.
RValue object_or_minus_one(QXObjectBase* object) { return Sequence_ObjectValue(object); }

// The text form of any value written to a text property.
std::string text_of(RValue* value) { return Arg_AsString(value, 0); }

// An array may have a body and still a null element pointer, so callers test that pointer
// separately when the length is above 0.
bool is_array_with_body(const RValue* value) { return RValue_Kind(*value) == KIND_ARRAY && value->arr != nullptr; }

// The element at `i` of an array value known to have a body.
const RValue& element_at(const RValue* value, int32_t i) { return value->arr->elements[i]; }

// ---- shared field accessors ----

// Number fields (int32 or float) of an object of `Kind`: read as a real, write converted.
template <typename T, int32_t Kind, typename F, F T::*Field>
void get_number(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    // For an object of another kind self_as gives null, and the result stays as the caller passed
    // it.
    T* object = self_as<T>(self, Kind);
    if (object == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    *result = RValue_MakeReal(double(object->*Field));
}

// The member pointer is a template argument, so each field gets its own plain function with the
// signature that an accessor row needs.
template <typename T, int32_t Kind, typename F, F T::*Field>
void set_number(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    T* object = self_as<T>(self, Kind);
    if (object == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    // The field's type selects the conversion at compile time. Float fields narrow the script's
    // real: a written 0.1 reads back as about 0.1000000015.
    if constexpr (std::is_same_v<F, bool>) object->*Field = RValue_ToBool(args[0]);
    else if constexpr (std::is_same_v<F, float>) object->*Field = float(RValue_ToReal(args[0]));
    else object->*Field = RValue_ToInt32(args[0]);
}

// Rows made here accept any number without a range check. Properties with limits pair get_number
// with a setter of their own, as "loopmode" and "volume" do.
template <typename T, int32_t Kind, typename F, F T::*Field>
constexpr ObjectAccessor number_row(const char* name)
{
    return {name, get_number<T, Kind, F, Field>, set_number<T, Kind, F, Field>};
}

template <typename T, int32_t Kind, std::string T::*Field>
void get_text(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    T* object = self_as<T>(self, Kind);
    if (object == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    RValue_AssignString(result, (object->*Field).c_str());
}

template <typename T, int32_t Kind, std::string T::*Field>
void set_text(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    T* object = self_as<T>(self, Kind);
    if (object == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    object->*Field = text_of(args[0]);
}

// Object fields: the object, or -1 when there is none.
template <typename T, int32_t Kind, typename F, F* T::*Field>
void get_object(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    // Has no matching setter template: the clip-mask parts are written by track_set_part, and a
    // node's track and parent have no write function.
    T* object = self_as<T>(self, Kind);
    if (object == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    *result = object_or_minus_one(object->*Field);
}

// ---- keyframe lists ----

// Writes a store's keyframes from an array value (the whole list only). Every element must be a
// keyframe of the store's key class; otherwise the error and nothing changes. `missing` is the
// error of an absent store.
void write_keyframes(IKeyframeStore* store, RValue* value, int32_t index, const char* missing)
{
    if (!whole(index)) {
        VM_ThrowError("Can't currently set an individual element of the keyframes property");
        return;
    }
    if (store == nullptr) {
        VM_ThrowError("%s", missing);
        return;
    }
    // A value that is not an array is ignored without an error. An empty array passes and empties
    // the store.
    if (!is_array_with_body(value)) return;
    const int32_t count = value->arr->length;
    if (count > 0 && value->arr->elements == nullptr) return;
    // Collected apart from the store and moved in after the last check, so a bad fifth entry
    // leaves all the old keyframes in place.
    std::vector<Keyframe*> next;
    next.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        auto* keyframe = static_cast<Keyframe*>(object_of_kind(element_at(value, i), SEQ_KIND_KEYFRAME));
        // Code that walks a store casts its keys by track type alone, as walk_keys in the room
        // pass does, so a keyframe of another class would have its keys read as the wrong type.
        if (keyframe == nullptr || keyframe->keyType != store->keyType) {
            VM_ThrowError("Invalid value found in keyframe array passed to keyframes property");
            return;
        }
        next.push_back(keyframe);
    }
    // The array's order is kept as given; nothing is sorted by frame here.
    store->keyframes = std::move(next);
    // The collector must hear of each new reference from the store to a keyframe, or it could free
    // one that is still listed.
    for (Keyframe* keyframe : store->keyframes) GC_WriteBarrier(store, keyframe);
}

void read_keyframes(RValue* result, IKeyframeStore* store, int32_t index)
{
    // -1 marks an absent store, which a script can tell apart from a list.
    if (store == nullptr) {
        *result = RValue_MakeReal(-1);
        return;
    }
    read_list(result, store->keyframes, index, kIndexError,
              [](Keyframe* k) { return object_or_minus_one(k); });
}

// The keyframe store's own "keyframes" member.
void store_get_keyframes(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    if (auto* store = self_as<IKeyframeStore>(self, SEQ_KIND_STORE)) read_keyframes(result, store, index_arg(args, 0));
}

void store_set_keyframes(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    if (auto* store = self_as<IKeyframeStore>(self, SEQ_KIND_STORE))
        write_keyframes(store, args[0], index_arg(args, 1), "Track data is corrupted");
}

// ---- track lists ----

// The tracks of a `tracks` write, checked: false (after the error) when refused or ignored.
// `owner` is the track whose sub-tracks are written (null for a sequence): it and its ancestors
// are refused, since the tree would loop.
bool tracks_of(RValue* value, int32_t index, const CSequenceBaseTrack* owner, std::vector<CSequenceBaseTrack*>& out)
{
    if (!whole(index)) {
        VM_ThrowError("Can't currently set an individual element of the tracks property");
        return false;
    }
    if (!is_array_with_body(value)) return false;
    const int32_t count = value->arr->length;
    if (count > 0 && value->arr->elements == nullptr) {
        VM_ThrowError("Invalid array passed to tracks property");
        return false;
    }
    // `out` may already hold earlier entries when a later one fails; both callers drop it when the
    // result is false.
    for (int32_t i = 0; i < count; ++i) {
        auto* track = static_cast<CSequenceBaseTrack*>(object_of_kind(element_at(value, i), SEQ_KIND_TRACK));
        // With track A above track B, writing A into B's tracks is refused, while writing B into
        // A's tracks is allowed. A sequence passes a null owner because it has no parent track
        // that could be among the entries.
        if (track == nullptr || (owner != nullptr && owner->IsSelfOrAncestor(track))) {
            VM_ThrowError("Entry %d in array passed to tracks property is not a track", i);
            return false;
        }
        out.push_back(track);
    }
    return true;
}

// A list's tracks from its head, along prevSibling.
std::vector<CSequenceBaseTrack*> list_of(CSequenceBaseTrack* head)
{
    // A snapshot, so the links may change while the tracks are visited. empty_list needs this:
    // Unlink clears the prevSibling that it would otherwise have to follow.
    std::vector<CSequenceBaseTrack*> tracks;
    for (CSequenceBaseTrack* t = head; t != nullptr; t = t->prevSibling) tracks.push_back(t);
    return tracks;
}

// Empties a list: every track in it is taken out (its links cleared).
void empty_list(CSequenceBaseTrack* head)
{
    for (CSequenceBaseTrack* t : list_of(head)) t->Unlink();
}

void read_tracks(RValue* result, CSequenceBaseTrack* head, int32_t index)
{
    // Index 0 is the head of the list, and higher indexes follow the prevSibling chain.
    read_list(result, list_of(head), index, kIndexError, [](CSequenceBaseTrack* t) { return object_or_minus_one(t); });
}

// ---- "Sequence" ----

using SeqT = CSequence;
constexpr int32_t kSeq = SEQ_KIND_SEQUENCE;

// "loopmode" (0..2) and "playbackSpeedType" (0..1): a refused value is only reported.
template <int32_t CSequence::*Field, uint32_t Highest>
void sequence_set_mode(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    CSequence* sequence = self_as<CSequence>(self, kSeq);
    if (sequence == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    const int32_t mode = RValue_ToInt32(args[0]);
    // The unsigned cast rejects both ends with one comparison: -1 becomes 4294967295, which is
    // above Highest. The script goes on after the console message, and the old mode stays.
    if (uint32_t(mode) > Highest) {
        DebugConsole.Output("Trying to set %s property of sequence to out-of-bounds value %f\n",
                            Field == &CSequence::playbackMode ? "loopmode" : "playbackSpeedType",
                            RValue_ToReal(args[0]));
        return;
    }
    sequence->*Field = mode;
}

// "length" (a negative value stores 0) and "volume" (a value not above 0 stores 0).
template <float CSequence::*Field>
void sequence_set_floor(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    CSequence* sequence = self_as<CSequence>(self, kSeq);
    if (sequence == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    const float v = float(RValue_ToReal(args[0]));
    // Testing for above 0 rather than below 0 sends NaN to 0 as well; -3 gives 0 and 2.5 stays
    // 2.5.
    sequence->*Field = v > 0.0f ? v : 0.0f;
}

template <IKeyframeStore* CSequence::*Store>
void sequence_get_event_keyframes(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    CSequence* sequence = self_as<CSequence>(self, kSeq);
    if (sequence == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    // An index was already refused above, so the list is always asked for whole here, unlike a
    // track's keyframes, which can also be read one at a time.
    read_keyframes(result, sequence->*Store, runtime::kNoArrayIndex);
}

template <IKeyframeStore* CSequence::*Store>
void sequence_set_event_keyframes(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    // No index or null check is needed first: write_keyframes refuses an index and reports an
    // absent store with the text given here.
    if (CSequence* sequence = self_as<CSequence>(self, kSeq))
        write_keyframes(sequence->*Store, args[0], index_arg(args, 1), "Sequence data is corrupted");
}

void sequence_get_tracks(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    if (CSequence* sequence = self_as<CSequence>(self, kSeq)) read_tracks(result, sequence->tracksHead, index_arg(args, 0));
}

// The elements become the list, each the new head in turn (so a read gives them reversed).
void sequence_set_tracks(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    CSequence* sequence = self_as<CSequence>(self, kSeq);
    std::vector<CSequenceBaseTrack*> tracks;
    if (sequence == nullptr || !tracks_of(args[0], index_arg(args, 1), nullptr, tracks)) return;
    // Safe to do only now that tracks_of has accepted every entry. A track that is in both the old
    // and the new list is taken out here and added again below.
    empty_list(sequence->tracksHead);
    for (CSequenceBaseTrack* track : tracks) {
        // A track may still hang in another sequence or under a parent track, or come twice in the
        // array; taking it out first keeps it in one list. Writing [A, B, A] adds A, then B, then
        // moves A to the head, so a read gives A, B.
        track->Unlink();
        sequence->AddTrack(track);
    }
}

// A row is a script name with its getter and setter. "loopmode", "playbackSpeedType", "length" and
// "volume" go through checking setters; the speed and the origins are stored as converted.
const ObjectAccessor kSequenceAccessors[] = {
    {"name", get_text<SeqT, kSeq, &SeqT::name>, set_text<SeqT, kSeq, &SeqT::name>},
    {"loopmode", get_number<SeqT, kSeq, int32_t, &SeqT::playbackMode>, sequence_set_mode<&SeqT::playbackMode, 2>},
    number_row<SeqT, kSeq, float, &SeqT::playbackSpeed>("playbackSpeed"),
    {"playbackSpeedType", get_number<SeqT, kSeq, int32_t, &SeqT::playbackSpeedType>,
     sequence_set_mode<&SeqT::playbackSpeedType, 1>},
    {"length", get_number<SeqT, kSeq, float, &SeqT::length>, sequence_set_floor<&SeqT::length>},
    number_row<SeqT, kSeq, float, &SeqT::xorigin>("xorigin"),
    number_row<SeqT, kSeq, float, &SeqT::yorigin>("yorigin"),
    {"volume", get_number<SeqT, kSeq, float, &SeqT::volume>, sequence_set_floor<&SeqT::volume>},
    {"messageEventKeyframes", sequence_get_event_keyframes<&SeqT::messageEventKeyframes>,
     sequence_set_event_keyframes<&SeqT::messageEventKeyframes>},
    {"momentKeyframes", sequence_get_event_keyframes<&SeqT::momentKeyframes>,
     sequence_set_event_keyframes<&SeqT::momentKeyframes>},
    {"tracks", sequence_get_tracks, sequence_set_tracks},
};

// ---- "SequenceKeyframe" ----

constexpr int32_t kKeyframe = SEQ_KIND_KEYFRAME;

// Whole: the keys sorted by channel; indexed: the key of the (i+1)-th occupied slot.
void keyframe_get_channels(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    Keyframe* keyframe = self_as<Keyframe>(self, kKeyframe);
    if (keyframe == nullptr) return;
    // for_each goes through the map in slot order, and an indexed read keeps that order. If
    // channel 2 sits in an earlier slot than channel 0, index 0 gives channel 2, while the whole
    // array starts with channel 0.
    std::vector<CTrackKeyBase*> keys;
    keyframe->channels.for_each([&](const auto& e) { keys.push_back(e.value); });
    const int32_t index = index_arg(args, 0);
    if (whole(index))
        std::stable_sort(keys.begin(), keys.end(), [](const CTrackKeyBase* a, const CTrackKeyBase* b) {
            // A missing key sorts as channel 0, and the stable sort leaves equal channels in slot
            // order.
            return (a != nullptr ? a->channel : 0) < (b != nullptr ? b->channel : 0);
        });
    read_list(result, keys, index, kIndexError, [](CTrackKeyBase* k) { return object_or_minus_one(k); });
}

// Every element must be key data of the keyframe's key class; the map is refilled by channel.
void keyframe_set_channels(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    Keyframe* keyframe = self_as<Keyframe>(self, kKeyframe);
    if (keyframe == nullptr) return;
    if (!whole(index_arg(args, 1))) {
        VM_ThrowError("Can't currently set an individual element of the channels property");
        return;
    }
    RValue* value = args[0];
    if (!is_array_with_body(value)) return;
    const int32_t count = value->arr->length;
    if (count > 0 && value->arr->elements == nullptr) {
        VM_ThrowError("Invalid array passed to channels property");
        return;
    }
    // Filled before the map is touched, so an invalid entry raises its error while the old
    // channels are still there.
    std::vector<CTrackKeyBase*> keys;
    for (int32_t i = 0; i < count; ++i) {
        auto* key = static_cast<CTrackKeyBase*>(object_of_kind(element_at(value, i), SEQ_KIND_KEY));
        if (key == nullptr || key->keyType != keyframe->keyType) {
            VM_ThrowError("Entry %d in array passed to channels property is not an keyframe channel", i);
            return;
        }
        keys.push_back(key);
    }
    // Starts the map afresh at its present capacity; the lower limit of 1 keeps a map without
    // slots from being set up with size 0.
    keyframe->channels.Init(std::max(1, keyframe->channels.capacity()));
    for (CTrackKeyBase* key : keys) {
        // A channel holds one key, so a later entry replaces an earlier one. Keys with channels 0,
        // 1, 0 leave two entries, with the third key at channel 0.
        auto* existing = keyframe->channels.Find(key->channel);
        if (existing != nullptr) existing->value = key;
        else keyframe->channels.Insert(key->channel, key);
        GC_WriteBarrier(keyframe, key);
    }
}

// Writing "frame" or "length" changes the keyframe alone; its place in the store's list stays the
// same.
const ObjectAccessor kKeyframeAccessors[] = {
    number_row<Keyframe, kKeyframe, float, &Keyframe::frame>("frame"),
    number_row<Keyframe, kKeyframe, float, &Keyframe::length>("length"),
    number_row<Keyframe, kKeyframe, bool, &Keyframe::stretch>("stretch"),
    number_row<Keyframe, kKeyframe, bool, &Keyframe::disabled>("disabled"),
    {"channels", keyframe_get_channels, keyframe_set_channels},
};

// ---- key data ----

constexpr int32_t kKey = SEQ_KIND_KEY;

// All key classes share one kind code, so the check of `self` cannot tell an audio key from a
// colour key. What makes K right is the table: Sequence_ScriptObject picks the rows by the key's
// class, so a row must name a class that its table is used for.
template <typename K, typename F, F K::*Field>
constexpr ObjectAccessor key_row(const char* name)
{
    return number_row<K, kKey, F, Field>(name);
}

// Clears the three fields together, because key_get_curve looks at the embedded curve first and
// falls back to the id. The setters of constant values call this, so a key does not keep an old
// curve beside its new value.
void detach_curve(CCurveKey* key)
{
    key->curveId = -1;
    key->embedded = 0;
    key->curve = nullptr;
}

// The packed colour 0xAABBGGRR as (alpha, red, green, blue) in 0..1.
double colour_component(uint32_t colour, int32_t i) { return Color_GetChannel(colour, i); }

void key_get_colour(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    auto* key = self_as<CColorTrackKey>(self, kKey);
    if (key == nullptr) return;
    const int32_t index = index_arg(args, 0);
    if (whole(index)) {
        put_array(result, 4, [&](int32_t i) { return RValue_MakeReal(colour_component(key->colour, i)); });
        return;
    }
    if (index < 0 || index > 3) {
        VM_ThrowError("trying to access index %d from an array with 4 elements", index);
        return;
    }
    *result = RValue_MakeReal(colour_component(key->colour, index));
}

// One component of a written colour array as its byte: value x 255, clamped to 0..255.
uint32_t colour_byte(const RValue& value)
{
    // 0.5 gives 127.5 and is stored as 127, since the cast cuts the fraction off.
    const double v = RValue_ToReal(&value) * 255.0;
    // The negated test also catches NaN. NaN, negative and too large values must not reach the
    // cast, whose result would be undefined for them.
    if (!(v > 0.0)) return 0;
    return v >= 255.0 ? 255u : uint32_t(v);
}

void key_set_colour(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    auto* key = self_as<CColorTrackKey>(self, kKey);
    // A colour is written whole, as an array or as a packed number, although key_get_colour also
    // reads single components.
    if (key == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    RValue* value = args[0];
    if (RValue_Kind(*value) == KIND_ARRAY) {
        if (value->arr == nullptr || value->arr->elements == nullptr || value->arr->length != 4) {
            VM_ThrowError("Invalid array passed to color property");
            return;
        }
        const uint32_t alpha = colour_byte(element_at(value, 0));
        const uint32_t red = colour_byte(element_at(value, 1));
        const uint32_t green = colour_byte(element_at(value, 2));
        const uint32_t blue = colour_byte(element_at(value, 3));
        // Red is the lowest byte and alpha the highest, whereas the script array starts with
        // alpha. Writing [1, 0.5, 0, 0] gives alpha 255 and red 127, packed as 0xFF00007F.
        key->colour = red | (green << 8) | (blue << 16) | (alpha << 24);
    } else {
        // Any other value is taken as the packed colour itself, alpha included: 255 means full red
        // with alpha 0.
        key->colour = uint32_t(RValue_ToInt32(value));
    }
    // A refused array has returned above, so it leaves both the colour and the curve as they were.
    detach_curve(key);
}

void key_get_curve(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    auto* key = self_as<CCurveKey>(self, kKey);
    if (key == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    // An embedded curve wins over the id; without one the curve table is asked on each read, so
    // the answer follows changes in that table.
    CAnimCurve* curve = key->embedded != 0 && key->curve != nullptr ? key->curve : AnimCurveManager::GetCurve(key->curveId);
    *result = object_or_minus_one(curve);
}

void key_set_curve(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    auto* key = self_as<CCurveKey>(self, kKey);
    if (key == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    CAnimCurve* curve = static_cast<CAnimCurve*>(object_of_kind(*args[0], SEQ_KIND_CURVE));
    // An id of -1 marks a curve that is in no table. It cannot be found by id later, so the key
    // has to hold the pointer itself.
    const bool inNoTable = curve != nullptr && curve->curveId == -1;
    if (curve == nullptr) {
        // A value that is not a curve object is read as the id of a curve in the table.
        curve = AnimCurveManager::GetCurve(RValue_ToInt32(args[0]));
        if (curve == nullptr) {
            VM_ThrowError("Invalid curve passed to curve property of keyframe channel");
            return;
        }
    }
    // A curve with id 7 is stored as id 7, embedded 0 and no pointer; a curve in no table is
    // stored as id -1, embedded 1 and its pointer. key_get_curve depends on these pairs.
    key->curveId = curve->curveId;
    key->embedded = inNoTable ? 1 : 0;
    key->curve = inNoTable ? curve : nullptr;
    GC_WriteBarrier(key, curve);
}

void key_set_real_value(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    auto* key = self_as<CRealTrackKey>(self, kKey);
    if (key == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    key->value = float(RValue_ToReal(args[0]));
    // The written constant takes the place of any curve the key had, as it does for a colour.
    detach_curve(key);
}

void key_get_events(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    auto* key = self_as<CMessageEventKey>(self, kKey);
    if (key == nullptr) return;
    const int32_t index = index_arg(args, 0);
    const int32_t count = int32_t(key->messages.size());
    auto text = [&](int32_t i) {
        // Starts as undefined so that RValue_AssignString is handed an initialised value.
        RValue v = RValue_MakeUndefined();
        RValue_AssignString(&v, key->messages[size_t(i)].c_str());
        return v;
    };
    if (whole(index)) {
        put_array(result, count, text);
        return;
    }
    if (index < 0 || index >= count) {
        VM_ThrowError("Trying to access entry %d in an array with %d elements", index, count);
        return;
    }
    *result = text(index);
}

void key_set_events(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    auto* key = self_as<CMessageEventKey>(self, kKey);
    if (key == nullptr) return;
    if (!whole(index_arg(args, 1))) {
        VM_ThrowError("Can't currently set an individual element of the events property");
        return;
    }
    RValue* value = args[0];
    if (!is_array_with_body(value)) return;
    const int32_t count = value->arr->length;
    if (count > 0 && value->arr->elements == nullptr) {
        VM_ThrowError("Invalid array passed to events property");
        return;
    }
    // Built apart from the key, so a wrong entry in the middle of the array leaves the old
    // messages complete.
    std::vector<std::string> messages;
    for (int32_t i = 0; i < count; ++i) {
        const RValue& element = element_at(value, i);
        // Unlike the text properties, entries are not converted: a number in the array is an
        // error.
        if (RValue_Kind(element) != KIND_STRING) {
            VM_ThrowError("Entry %d in array passed to events property is not a string", i);
            return;
        }
        messages.emplace_back(RValue_StringTextOrEmpty(&element));
    }
    // An empty array is accepted and clears the messages.
    key->messages = std::move(messages);
}

void key_get_sequence(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    auto* key = self_as<CSequenceTrackKey>(self, kKey);
    if (key == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    *result = object_or_minus_one(SequenceManager::GetSequence(key->sequence));
}

void key_set_sequence(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    auto* key = self_as<CSequenceTrackKey>(self, kKey);
    if (key == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    const CSequence* sequence = static_cast<CSequence*>(object_of_kind(*args[0], SEQ_KIND_SEQUENCE));
    // A value that is not an object is taken as a sequence id. An object of another kind is
    // refused instead of being turned into a number.
    if (sequence == nullptr && RValue_Kind(*args[0]) != KIND_OBJECT)
        sequence = SequenceManager::GetSequence(RValue_ToInt32(args[0]));
    if (sequence == nullptr) {
        VM_ThrowError("Invalid sequence passed to sequence property of keyframe channel");
        return;
    }
    // The key keeps the id and no pointer, so no write barrier is needed, and key_get_sequence
    // resolves the id again on each read.
    key->sequence = sequence->sequenceId;
}

// Alignment word: byte 0 horizontal, byte 1 vertical.
void key_get_alignment_h(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    auto* key = self_as<CTextTrackKey>(self, kKey);
    if (key == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    *result = RValue_MakeReal(key->alignment & 0xFF);
}

void key_set_alignment_h(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    auto* key = self_as<CTextTrackKey>(self, kKey);
    if (key == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    // Replaces byte 0 and keeps the rest: with 0x0201 stored, writing 0 gives 0x0200. Just the low
    // byte of the written number is used.
    key->alignment = int32_t((uint32_t(key->alignment) & ~0xFFu) | (uint32_t(RValue_ToInt32(args[0])) & 0xFFu));
}

void key_get_alignment_v(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    auto* key = self_as<CTextTrackKey>(self, kKey);
    if (key == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    *result = RValue_MakeReal(key->alignment >> 8);
}

void key_set_alignment_v(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    auto* key = self_as<CTextTrackKey>(self, kKey);
    if (key == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    // Keeps byte 0, puts the low byte of the written number into byte 1 and leaves the higher bits
    // 0: with 0x0201 stored, writing 1 gives 0x0101.
    key->alignment = int32_t((uint32_t(key->alignment) & 0xFFu) | ((uint32_t(RValue_ToInt32(args[0])) & 0xFFu) << 8));
}

// Each key table starts with this row, as the channel belongs to the common base. A write changes
// the key's own field; the keyframe's map keeps the key under the channel it was added with until
// "channels" is written again.
#define QX_CHANNEL_ROW key_row<CTrackKeyBase, int32_t, &CTrackKeyBase::channel>("channel")

// The numbers are stored unchecked. A soundIndex of -1 means no sound, and
// SequenceInstance_CreateAudioEmitters makes no emitter for such a key.
const ObjectAccessor kAudioKey[] = {
    QX_CHANNEL_ROW,
    key_row<CAudioTrackKey, int32_t, &CAudioTrackKey::soundIndex>("soundIndex"),
    key_row<CAudioTrackKey, int32_t, &CAudioTrackKey::emitterIndex>("emitterIndex"),
    key_row<CAudioTrackKey, int32_t, &CAudioTrackKey::playbackMode>("playbackMode"),
};
const ObjectAccessor kBoolKey[] = {QX_CHANNEL_ROW, key_row<CBoolTrackKey, bool, &CBoolTrackKey::value>("value")};
// Both spellings lead to the same functions, so a change to one property has to be made in both
// rows.
const ObjectAccessor kColourKey[] = {
    QX_CHANNEL_ROW,
    {"color", key_get_colour, key_set_colour},
    {"colour", key_get_colour, key_set_colour},
    {"curve", key_get_curve, key_set_curve},
};
const ObjectAccessor kGraphicKey[] = {QX_CHANNEL_ROW,
                                      key_row<CGraphicTrackKey, int32_t, &CGraphicTrackKey::spriteIndex>("spriteIndex")};
// An objectIndex of -1 means no object: SequenceInstance_CreateTrackInstances passes such a key
// over.
const ObjectAccessor kInstanceKey[] = {
    QX_CHANNEL_ROW, key_row<CInstanceTrackKey, int32_t, &CInstanceTrackKey::objectIndex>("objectIndex")};
const ObjectAccessor kPlainKey[] = {QX_CHANNEL_ROW};
const ObjectAccessor kMessageKey[] = {QX_CHANNEL_ROW, {"events", key_get_events, key_set_events}};
// The value is read with the shared getter but written with a setter of its own, because a write
// must also drop the curve.
const ObjectAccessor kRealKey[] = {
    QX_CHANNEL_ROW,
    {"value", get_number<CRealTrackKey, kKey, float, &CRealTrackKey::value>, key_set_real_value},
    {"curve", key_get_curve, key_set_curve},
};
const ObjectAccessor kSequenceKey[] = {QX_CHANNEL_ROW, {"sequence", key_get_sequence, key_set_sequence}};
const ObjectAccessor kSpriteFramesKey[] = {
    QX_CHANNEL_ROW, key_row<CSpriteFramesTrackKey, int32_t, &CSpriteFramesTrackKey::imageIndex>("imageIndex")};
const ObjectAccessor kStringKey[] = {
    QX_CHANNEL_ROW,
    {"value", get_text<CStringTrackKey, kKey, &CStringTrackKey::value>, set_text<CStringTrackKey, kKey, &CStringTrackKey::value>},
};
const ObjectAccessor kTextKey[] = {
    QX_CHANNEL_ROW,
    {"text", get_text<CTextTrackKey, kKey, &CTextTrackKey::text>, set_text<CTextTrackKey, kKey, &CTextTrackKey::text>},
    key_row<CTextTrackKey, bool, &CTextTrackKey::wrap>("wrap"),
    {"alignmentV", key_get_alignment_v, key_set_alignment_v},
    {"alignmentH", key_get_alignment_h, key_set_alignment_h},
    key_row<CTextTrackKey, int32_t, &CTextTrackKey::fontIndex>("fontIndex"),
};
#undef QX_CHANNEL_ROW

// What Sequence_ScriptObject needs to give a key its script type: the two names, and the property
// rows with their count.
struct KeyStruct {
    const char* name;
    const char* prototypeName;
    const ObjectAccessor* rows;
    int32_t count;
};
// Adjacent string literals join, so the prototype's name is the type's name with "Prototype"
// added. std::size keeps the count in step with the table.
#define QX_KEY_STRUCT(name, rows) {name, name "Prototype", rows, int32_t(std::size(rows))}
// By KeyType, then the plain key data.
const KeyStruct kKeyStructs[13] = {
    QX_KEY_STRUCT("SequenceAudioKeyframeData", kAudioKey),
    QX_KEY_STRUCT("SequenceBoolKeyframeData", kBoolKey),
    QX_KEY_STRUCT("SequenceColourKeyframeData", kColourKey),
    QX_KEY_STRUCT("SequenceGraphicKeyframeData", kGraphicKey),
    QX_KEY_STRUCT("SequenceInstanceKeyframeData", kInstanceKey),
    QX_KEY_STRUCT("SequenceMessageEventKeyframeData", kMessageKey),
    QX_KEY_STRUCT("SequenceKeyframeData", kPlainKey),
    QX_KEY_STRUCT("SequenceRealKeyframeData", kRealKey),
    QX_KEY_STRUCT("SequenceSequenceKeyframeData", kSequenceKey),
    QX_KEY_STRUCT("SequenceSpriteFramesKeyframeData", kSpriteFramesKey),
    QX_KEY_STRUCT("SequenceStringKeyframeData", kStringKey),
    QX_KEY_STRUCT("SequenceTextKeyframeData", kTextKey),
    QX_KEY_STRUCT("SequenceKeyframeData", kPlainKey),
};
#undef QX_KEY_STRUCT

// ---- tracks ----

using TrackT = CSequenceBaseTrack;
constexpr int32_t kTrack = SEQ_KIND_TRACK;

void track_set_name(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    TrackT* track = self_as<TrackT>(self, kTrack);
    if (track == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    track->name = text_of(args[0]);
    // Must follow the assignment, because the parameter id is worked out from the track as it then
    // stands; the other order would use the old name.
    CSequenceBaseTrack_ResolveParameterId(track);
}

// The interpolation accessors cast a track to CSequenceParameterTrack on the strength of this test
// alone, so a type may be added here only if its tracks are of that class.
bool is_parameter_track(const TrackT* track) { return track->type == TRACK_REAL || track->type == TRACK_COLOUR; }

void track_get_sub_type(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    TrackT* track = self_as<TrackT>(self, kTrack);
    if (track == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    // A negative paramId means that the id has not been found yet, so the read resolves it first.
    // Tracks that are not parameter tracks report their own subType instead.
    if (is_parameter_track(track) && track->paramId < 0) CSequenceBaseTrack_ResolveParameterId(track);
    *result = RValue_MakeReal(is_parameter_track(track) ? track->paramId : track->subType);
}

void track_get_tracks(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    if (TrackT* track = self_as<TrackT>(self, kTrack)) read_tracks(result, track->subTracksHead, index_arg(args, 0));
}

// The elements become the sub-tracks in array order (added from the last to the first).
void track_set_tracks(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    TrackT* track = self_as<TrackT>(self, kTrack);
    std::vector<CSequenceBaseTrack*> tracks;
    // Passing the track as owner lets tracks_of refuse the track itself and everything above it.
    if (track == nullptr || !tracks_of(args[0], index_arg(args, 1), track, tracks)) return;
    empty_list(track->subTracksHead);
    // Each added track goes in front of the earlier ones, so the backward walk leaves the first
    // element at the head: [A, B, C] is added as C, B, A and reads back as A, B, C.
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) {
        (*it)->Unlink();
        track->AddSubTrack(*it);
    }
}

// "visible" and "enabled": the tag is there when the value is false.
template <int32_t Tag>
void track_get_flag(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    TrackT* track = self_as<TrackT>(self, kTrack);
    if (track == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    *result = RValue_MakeReal(track->HasTag(Tag) ? 0 : 1);
}

template <int32_t Tag>
void track_set_flag(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    TrackT* track = self_as<TrackT>(self, kTrack);
    if (track == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    const bool on = RValue_ToBool(args[0]);
    // Returns when the track already has the wanted state, which keeps a second copy of the tag
    // from being added. Writing true to "visible" without the tag compares true with true and ends
    // here.
    if (on == !track->HasTag(Tag)) return;
    if (on) track->ClearTag(Tag);
    else track->SetTag(new TrackTag(Tag));
}

void track_get_linked(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    TrackT* track = self_as<TrackT>(self, kTrack);
    if (track == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    *result = RValue_MakeReal(track->GetLinkedTrack() != nullptr ? 1 : 0);
}

void track_get_linked_track(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    TrackT* track = self_as<TrackT>(self, kTrack);
    if (track == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    *result = object_or_minus_one(track->GetLinkedTrack());
}

void track_get_keyframes(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    if (TrackT* track = self_as<TrackT>(self, kTrack))
        read_keyframes(result, track->GetEffectiveKeyframeStore(), index_arg(args, 0));
}

void track_set_keyframes(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    // Uses the same store lookup as the getter, so what is written is what a later read returns.
    if (TrackT* track = self_as<TrackT>(self, kTrack))
        write_keyframes(track->GetEffectiveKeyframeStore(), args[0], index_arg(args, 1), "Track data is corrupted");
}

// "mask" and "subject": a track of the part's type code, else the error.
template <CSequenceBaseTrack* CSequenceBaseTrack::*Field, int32_t Type>
void track_set_part(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    TrackT* track = self_as<TrackT>(self, kTrack);
    if (track == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    auto* part = static_cast<CSequenceBaseTrack*>(object_of_kind(*args[0], SEQ_KIND_TRACK));
    // The part's type has to match the field, so a subject track cannot be set as the mask. A
    // refused value leaves the former part in place.
    if (part == nullptr || part->type != Type) {
        VM_ThrowError("Attempting to set %s track to an invalid value", Type == TRACK_CLIPMASK_MASK ? "mask" : "subject");
        return;
    }
    track->*Field = part;
    // The track now refers to another collected object, which the collector has to be told about.
    GC_WriteBarrier(track, part);
}

void track_get_interpolation(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    TrackT* track = self_as<TrackT>(self, kTrack);
    // Other track types lack this field, so the type is tested before the cast; for them the
    // result stays untouched.
    if (track == nullptr || !is_parameter_track(track) || scalar_index_refused(index_arg(args, 0))) return;
    *result = RValue_MakeReal(static_cast<CSequenceParameterTrack*>(track)->interpolation);
}

void track_set_interpolation(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    TrackT* track = self_as<TrackT>(self, kTrack);
    if (track == nullptr || !is_parameter_track(track) || scalar_index_refused(index_arg(args, 1))) return;
    const int32_t value = RValue_ToInt32(args[0]);
    // The two accepted modes are 0 and 1. Anything else is reported on the console rather than
    // raised as a script error, and the old mode stays.
    if (value != 0 && value != 1) {
        DebugConsole.Output("Trying to set interpolation property of track to out-of-bounds value %f\n",
                            RValue_ToReal(args[0]));
        return;
    }
    static_cast<CSequenceParameterTrack*>(track)->interpolation = value;
}

// The rows that all three track tables share, so a property added here appears on every track
// type. A null setter means that there is no write function: "type", "subType", "linked" and
// "linkedTrack" can only be read.
#define QX_COMMON_TRACK_ROWS                                                                                     \
    {"type", get_number<TrackT, kTrack, int32_t, &TrackT::type>, nullptr},                                       \
        {"name", get_text<TrackT, kTrack, &TrackT::name>, track_set_name}, {"subType", track_get_sub_type, nullptr}, \
        number_row<TrackT, kTrack, int32_t, &TrackT::traits>("traits"), {"tracks", track_get_tracks, track_set_tracks}, \
        {"visible", track_get_flag<TAG_INVISIBLE>, track_set_flag<TAG_INVISIBLE>},                                \
        {"enabled", track_get_flag<TAG_DISABLE>, track_set_flag<TAG_DISABLE>}, {"linked", track_get_linked, nullptr}, \
        {"linkedTrack", track_get_linked_track, nullptr}, {"keyframes", track_get_keyframes, track_set_keyframes}

const ObjectAccessor kTrackRows[] = {QX_COMMON_TRACK_ROWS};
const ObjectAccessor kClipMaskTrackRows[] = {
    QX_COMMON_TRACK_ROWS,
    {"mask", get_object<TrackT, kTrack, TrackT, &TrackT::maskTrack>, track_set_part<&TrackT::maskTrack, TRACK_CLIPMASK_MASK>},
    {"subject", get_object<TrackT, kTrack, TrackT, &TrackT::subjectTrack>, track_set_part<&TrackT::subjectTrack, TRACK_CLIPMASK_SUBJECT>},
};
// Serves both real and colour tracks; init_track gives each of them its own name and prototype
// slot.
const ObjectAccessor kParameterTrackRows[] = {QX_COMMON_TRACK_ROWS,
                                              {"interpolation", track_get_interpolation, track_set_interpolation}};
#undef QX_COMMON_TRACK_ROWS

// ---- "SequenceInstance" ----

using InstT = CSequenceInstance;
constexpr int32_t kInst = SEQ_KIND_INSTANCE;

void instance_get_sequence(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    InstT* in = self_as<InstT>(self, kInst);
    if (in == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    // If the index no longer finds a sequence, the script gets the bare number instead of an
    // object.
    CSequence* sequence = SequenceManager::GetSequence(in->sequenceIndex);
    *result = sequence != nullptr ? Sequence_ObjectValue(sequence) : RValue_MakeReal(in->sequenceIndex);
}

void instance_set_sequence(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    InstT* in = self_as<InstT>(self, kInst);
    if (in == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    const RValue* value = args[0];
    int32_t index = 0;
    // An object has to be a sequence, while other values are converted to an id. The refusals in
    // this setter go to the console, and the instance keeps its present sequence.
    if (RValue_Kind(*value) == KIND_OBJECT) {
        if (value->obj == nullptr) {
            DebugConsole.Output("sequence property - invalid sequence specified\n");
            return;
        }
        if (value->obj->objectKind != SEQ_KIND_SEQUENCE) {
            DebugConsole.Output("sequence property - specified object is not a sequence\n");
            return;
        }
        index = static_cast<CSequence*>(value->obj)->sequenceId;
    } else {
        index = RValue_ToInt32(value);
    }
    // The id taken from an object is looked up as well, so a sequence object that is not in the
    // table is refused.
    CSequence* sequence = SequenceManager::GetSequence(index);
    if (sequence == nullptr) {
        DebugConsole.Output("sequence property - specified sequence does not exist\n");
        return;
    }
    // Changes the index alone; the head position, the direction and the started flag stay as they
    // were.
    in->sequenceIndex = index;
    GC_WriteBarrier(in, sequence);
    DebugConsole.Output("setting sequence ID %d!!!\n", index);
}

// The head moves without a sweep: both the head and the previous head take the value.
void instance_set_head(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    InstT* in = self_as<InstT>(self, kInst);
    if (in == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    float p = float(RValue_ToReal(args[0]));
    // The negated test turns NaN into 0 as well. With a length of 60, writing 75 stores 60 and
    // writing -5 stores 0; if the sequence is not found, there is no upper limit.
    if (!(p > 0.0f)) p = 0.0f;
    if (const CSequence* sequence = SequenceManager::GetSequence(in->sequenceIndex))
        if (!(p < sequence->length)) p = sequence->length;
    in->headPosition = p;
    in->previousHeadPosition = p;
}

void instance_set_direction(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    InstT* in = self_as<InstT>(self, kInst);
    if (in == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    const double d = RValue_ToReal(args[0]);
    // The sign alone counts: 5 stores 1 and -0.2 stores -1, while 0 and NaN leave the direction as
    // it was.
    if (d > 0) in->headDirection = 1.0f;
    else if (d < 0) in->headDirection = -1.0f;
}

void instance_set_volume(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    InstT* in = self_as<InstT>(self, kInst);
    if (in == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    const float v = float(RValue_ToReal(args[0]));
    // Same floor as the sequence's own volume: negative values and NaN store 0, and there is no
    // upper limit.
    in->volume = v > 0.0f ? v : 0.0f;
}

// A node chain from `first` along `next`.
void read_nodes(RValue* result, TrackEvalNode* first, int32_t index)
{
    // read_list needs positions, which a linked chain does not offer, so the nodes are gathered
    // first.
    std::vector<TrackEvalNode*> nodes;
    for (TrackEvalNode* n = first; n != nullptr; n = n->next) nodes.push_back(n);
    read_list(result, nodes, index, kIndexError, [](TrackEvalNode* n) { return object_or_minus_one(n); });
}

void instance_get_active_tracks(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    // The chain starts at the rootNode that UpdateRoomSequences passes to the evaluation, so it
    // shows the state left by the last evaluated step.
    if (InstT* in = self_as<InstT>(self, kInst)) read_nodes(result, in->rootNode, index_arg(args, 0));
}

// The id of the current room's sequence element that plays the instance (remembered), or -1.
void instance_get_element(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    InstT* in = self_as<InstT>(self, kInst);
    if (in == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    const sequences::WorldServices& world = sequences::world_services();
    const int32_t* ids = nullptr;
    int32_t count = 0;
    // Without a room list there is nothing to search, and -1 is returned while the remembered id
    // stays untouched.
    if (world.room_sequence_elements == nullptr || world.find_element == nullptr ||
        !world.room_sequence_elements(&ids, &count)) {
        *result = RValue_MakeReal(-1);
        return;
    }
    sequences::ElementView view;
    // The remembered id saves the search, but it is used only while its element can still be found
    // and still plays this instance.
    if (in->elementId != -1 && world.find_element(in->elementId, &view) && view.instanceId == in->instanceId) {
        *result = RValue_MakeReal(in->elementId);
        return;
    }
    // Reset before the search, so that a search without a match leaves -1 both stored and
    // returned.
    in->elementId = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (world.find_element(ids[i], &view) && view.instanceId == in->instanceId) {
            in->elementId = ids[i];
            break;
        }
    }
    *result = RValue_MakeReal(in->elementId);
}

// "async_load" and "event_data": the builtin variables' current values.
template <int32_t (*sequences::WorldServices::*Member)()>
void instance_get_variable(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    if (self_as<InstT>(self, kInst) == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    // `Member` names one function pointer in the service table, so both properties share this
    // code. The value does not depend on the instance, and a missing function reads as -1.
    int32_t (*read)() = sequences::world_services().*Member;
    *result = RValue_MakeReal(read != nullptr ? read() : -1);
}

// "paused" has no setter because SequenceInstance_Pause and SequenceInstance_Resume change the
// flag together with the voices; writing the flag alone would leave the sound running.
const ObjectAccessor kInstanceRows[] = {
    {"sequence", instance_get_sequence, instance_set_sequence},
    {"headPosition", get_number<InstT, kInst, float, &InstT::headPosition>, instance_set_head},
    {"headDirection", get_number<InstT, kInst, float, &InstT::headDirection>, instance_set_direction},
    number_row<InstT, kInst, float, &InstT::speedScale>("speedScale"),
    {"volume", get_number<InstT, kInst, float, &InstT::volume>, instance_set_volume},
    {"paused", get_number<InstT, kInst, bool, &InstT::paused>, nullptr},
    {"finished", get_number<InstT, kInst, bool, &InstT::finished>, nullptr},
    {"activeTracks", instance_get_active_tracks, nullptr},
    {"elementID", instance_get_element, nullptr},
    {"async_load", instance_get_variable<&sequences::WorldServices::async_load>, nullptr},
    {"event_data", instance_get_variable<&sequences::WorldServices::event_data>, nullptr},
};

// ---- "SequenceEvalNode" ----

using NodeT = TrackEvalNode;
constexpr int32_t kNode = SEQ_KIND_EVAL_NODE;

// The shift is unsigned, so bit 31 is well defined too; `param` has to lie in 0..31.
int32_t param_bit(int32_t param) { return int32_t(1u << param); }

// Spares the accessors that depend on the track type a null check of their own.
int32_t node_track_type(const NodeT* node) { return node->track != nullptr ? node->track->type : 0; }

// Transform fields: stored, then the local matrix is rebuilt; `Flag` is the override flag to set.
template <float TrackEvalNode::*Field, uint8_t Flag>
void node_set_transform(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    NodeT* node = self_as<NodeT>(self, kNode);
    if (node == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    node->*Field = float(RValue_ToReal(args[0]));
    // Position, rotation and scale pass a Flag of 0, which leaves the flags as they are; the two
    // origins pass a real one.
    node->overrideFlags |= Flag;
    // Comes after the store, since the matrix is computed from the node's fields and would
    // otherwise miss the new value.
    TrackEvalNode_RebuildMatrix(node);
}

// Image index and speed: stored with their override flag.
template <float TrackEvalNode::*Field, uint8_t Flag>
void node_set_flagged(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    // Unlike the transform fields, image index and speed have no part in the matrix, so no rebuild
    // follows.
    NodeT* node = self_as<NodeT>(self, kNode);
    if (node == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    node->*Field = float(RValue_ToReal(args[0]));
    node->overrideFlags |= Flag;
}

void node_get_matrix(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    NodeT* node = self_as<NodeT>(self, kNode);
    if (node == nullptr) return;
    const int32_t index = index_arg(args, 0);
    if (whole(index)) {
        put_array(result, 16, [&](int32_t i) { return RValue_MakeReal(node->matrix[i]); });
        return;
    }
    if (index < 0 || index > 15) {
        VM_ThrowError("trying to access index %d from an array with 16 elements", index);
        return;
    }
    *result = RValue_MakeReal(node->matrix[index]);
}

void node_set_matrix(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    NodeT* node = self_as<NodeT>(self, kNode);
    if (node == nullptr) return;
    const int32_t index = index_arg(args, 1);
    RValue* value = args[0];
    if (whole(index)) {
        if (RValue_Kind(*value) != KIND_ARRAY || value->arr == nullptr || value->arr->elements == nullptr ||
            value->arr->length != 16) {
            VM_ThrowError("Invalid array passed to matrix property");
            return;
        }
        // All sixteen numbers are converted before the first is stored, so the node's matrix is
        // replaced in one go.
        float m[16];
        for (int32_t i = 0; i < 16; ++i) m[i] = float(RValue_ToReal(&element_at(value, i)));
        std::copy(m, m + 16, node->matrix);
    } else {
        if (index < 0 || index > 15) {
            VM_ThrowError("Trying to access index %d from an array with 16 elements", index);
            return;
        }
        node->matrix[index] = float(RValue_ToReal(value));
    }
    // A matrix holds position, rotation and scale together, so a write marks all three, even for a
    // single element. The separate fields such as "posx" keep their values, and a later write to
    // one of them rebuilds the matrix from the fields.
    node->setMask |= param_bit(PARAM_ROTATION) | param_bit(PARAM_POSITION) | param_bit(PARAM_SCALE);
}

// Colour values: whole as (alpha, red, green, blue), indexed as (red, green, blue, alpha).
template <float (TrackEvalNode::*Field)[4]>
void node_get_colour(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    NodeT* node = self_as<NodeT>(self, kNode);
    if (node == nullptr) return;
    const float* rgba = node->*Field;
    const int32_t index = index_arg(args, 0);
    if (whole(index)) {
        // The node stores red, green, blue, alpha, and (i + 3) % 4 turns that around: i of 0, 1,
        // 2, 3 reads slots 3, 0, 1, 2, which are alpha, red, green, blue.
        put_array(result, 4, [&](int32_t i) { return RValue_MakeReal(rgba[(i + 3) % 4]); });
        return;
    }
    if (index < 0 || index > 3) {
        VM_ThrowError("trying to access index %d from an array with 4 elements", index);
        return;
    }
    *result = RValue_MakeReal(rgba[index]);
}

template <float (TrackEvalNode::*Field)[4], int32_t Param>
void node_set_colour(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    NodeT* node = self_as<NodeT>(self, kNode);
    if (node == nullptr) return;
    float* rgba = node->*Field;
    const int32_t index = index_arg(args, 1);
    RValue* value = args[0];
    if (!whole(index)) {
        if (index < 0 || index > 3) {
            VM_ThrowError("Trying to access index %d from an array with 4 elements", index);
            return;
        }
        rgba[index] = float(RValue_ToReal(value));
        return;
    }
    if (RValue_Kind(*value) == KIND_ARRAY) {
        if (value->arr == nullptr || value->arr->elements == nullptr || value->arr->length != 4) {
            VM_ThrowError("Invalid array passed to %s property", Param == PARAM_BLEND_MULTIPLY ? "colorMultiply" : "colorAdd");
            return;
        }
        // Converted apart from the node's colour first, so its four components change together.
        float v[4];
        for (int32_t i = 0; i < 4; ++i) v[i] = float(RValue_ToReal(&element_at(value, i)));
        // The same turn as in the whole read, so an array that was read can be written back
        // unchanged: [1, 0.5, 0, 0] stores alpha 1 in slot 3 and red 0.5 in slot 0. Unlike a key's
        // colour, the values are not clamped.
        for (int32_t i = 0; i < 4; ++i) rgba[(i + 3) % 4] = v[i];
    } else {
        const uint32_t packed = uint32_t(RValue_ToInt32(value));
        // Byte i goes to slot i, with red lowest. 0x80FF0000 gives red 0, green 0, blue 1 and
        // alpha 128/255, about 0.502.
        for (int32_t i = 0; i < 4; ++i) rgba[i] = float((packed >> (8 * i)) & 0xFFu) / 255.0f;
    }
    node->setMask |= param_bit(Param);
}

// Values that only nodes of one track type have; -1 (or `missing`) for the others.
template <int32_t Type, int32_t TrackEvalNode::*Field, int32_t Missing>
void node_get_kind_int(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    // The kindSlot fields mean different things per track type: kindSlot1 is read as a sprite
    // index on graphic tracks and as an instance id on instance tracks. The type test keeps one
    // from being reported as the other.
    NodeT* node = self_as<NodeT>(self, kNode);
    if (node == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    *result = RValue_MakeReal(node_track_type(node) == Type ? node->*Field : Missing);
}

// The sound of the audio key active at the node's last head; -1 when none.
void node_get_sound(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    NodeT* node = self_as<NodeT>(self, kNode);
    if (node == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    int32_t sound = -1;
    if (node_track_type(node) == TRACK_AUDIO) {
        IKeyframeStore* store = node->track->GetEffectiveKeyframeStore();
        // The key is looked up again from the head position that the node saw last. A missing
        // store, keyframe or key leaves the answer at -1.
        const Keyframe* k = store != nullptr ? store->Get(store->GetKeyIndexAt(node->lastHead, FLT_MAX)) : nullptr;
        // The cast itself checks nothing, so the key's class is compared before its sound is read.
        if (const auto* key = k != nullptr ? static_cast<const CAudioTrackKey*>(k->FirstChannelKey()) : nullptr)
            if (key->keyType == KeyType::Audio) sound = key->soundIndex;
    }
    *result = RValue_MakeReal(sound);
}

void node_get_nested(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    NodeT* node = self_as<NodeT>(self, kNode);
    if (node == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    *result = object_or_minus_one(node_track_type(node) == TRACK_SEQUENCE ? node->sequence : nullptr);
}

// Text-track values: -1 for other tracks; a write to another track's node is ignored.
template <typename F, F TrackEvalNode::*Field>
void node_get_text_value(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    NodeT* node = self_as<NodeT>(self, kNode);
    if (node == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    *result = RValue_MakeReal(node_track_type(node) == TRACK_TEXT ? double(node->*Field) : -1.0);
}

template <typename F, F TrackEvalNode::*Field, int32_t Param>
void node_set_text_value(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    NodeT* node = self_as<NodeT>(self, kNode);
    // The type test guards the write: on a graphic track's node, kindSlot1 holds the sprite index,
    // and a frame size must not overwrite it.
    if (node == nullptr || scalar_index_refused(index_arg(args, 1)) || node_track_type(node) != TRACK_TEXT) return;
    if constexpr (std::is_same_v<F, float>) node->*Field = float(RValue_ToReal(args[0]));
    else node->*Field = RValue_ToInt32(args[0]);
    // "frameSizeX" and "frameSizeY" use the same Param, so writing either one marks the whole
    // frame size as set.
    node->setMask |= param_bit(Param);
}

template <typename F, F TrackEvalNode::*Field, int32_t Param>
constexpr ObjectAccessor text_row(const char* name)
{
    return {name, node_get_text_value<F, Field>, node_set_text_value<F, Field, Param>};
}

void node_get_children(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    // Children hang off firstChild and are chained by `next`, just like the nodes below an
    // instance's root.
    if (NodeT* node = self_as<NodeT>(self, kNode)) read_nodes(result, node->firstChild, index_arg(args, 0));
}

// Pairs the plain shared getter with a setter that does more than store. The field is a macro
// argument because both template lists need it as a member pointer.
#define QX_NODE_TRANSFORM(name, field, flag) {name, get_number<NodeT, kNode, float, &NodeT::field>, node_set_transform<&NodeT::field, flag>}
#define QX_NODE_FLAGGED(name, field, flag) {name, get_number<NodeT, kNode, float, &NodeT::field>, node_set_flagged<&NodeT::field, flag>}
// The value for a node of another track type differs by row: "instanceID" gives -4, the other
// index rows -1. Both spellings of the colour names share their functions.
const ObjectAccessor kNodeRows[] = {
    QX_NODE_TRANSFORM("posx", x, 0),
    QX_NODE_TRANSFORM("posy", y, 0),
    QX_NODE_TRANSFORM("rotation", rotation, 0),
    QX_NODE_TRANSFORM("scalex", xscale, 0),
    QX_NODE_TRANSFORM("scaley", yscale, 0),
    QX_NODE_TRANSFORM("xorigin", xorigin, NODE_OVERRIDE_XORIGIN),
    QX_NODE_TRANSFORM("yorigin", yorigin, NODE_OVERRIDE_YORIGIN),
    number_row<NodeT, kNode, float, &NodeT::gain>("gain"),
    number_row<NodeT, kNode, float, &NodeT::pitch>("pitch"),
    number_row<NodeT, kNode, float, &NodeT::falloff>("falloff"),
    QX_NODE_FLAGGED("imageindex", imageIndex, NODE_OVERRIDE_IMAGE_INDEX),
    QX_NODE_FLAGGED("imagespeed", imageSpeed, NODE_OVERRIDE_IMAGE_SPEED),
    {"matrix", node_get_matrix, node_set_matrix},
    {"colormultiply", node_get_colour<&NodeT::colourMultiply>, node_set_colour<&NodeT::colourMultiply, PARAM_BLEND_MULTIPLY>},
    {"colourmultiply", node_get_colour<&NodeT::colourMultiply>, node_set_colour<&NodeT::colourMultiply, PARAM_BLEND_MULTIPLY>},
    {"coloradd", node_get_colour<&NodeT::colourAdd>, node_set_colour<&NodeT::colourAdd, PARAM_BLEND_ADD>},
    {"colouradd", node_get_colour<&NodeT::colourAdd>, node_set_colour<&NodeT::colourAdd, PARAM_BLEND_ADD>},
    {"spriteIndex", node_get_kind_int<TRACK_GRAPHIC, &NodeT::kindSlot1, -1>, nullptr},
    {"emitterIndex", node_get_kind_int<TRACK_AUDIO, &NodeT::kindSlot1, -1>, nullptr},
    {"soundIndex", node_get_sound, nullptr},
    {"instanceID", node_get_kind_int<TRACK_INSTANCE, &NodeT::kindSlot1, -4>, nullptr},
    {"sequenceID", node_get_kind_int<TRACK_SEQUENCE, &NodeT::kindSlot2, -1>, nullptr},
    {"sequence", node_get_nested, nullptr},
    text_row<int32_t, &NodeT::kindSlot1, PARAM_FRAME_SIZE>("frameSizeX"),
    text_row<int32_t, &NodeT::kindSlot2, PARAM_FRAME_SIZE>("frameSizeY"),
    text_row<float, &NodeT::characterSpacing, PARAM_CHARACTER_SPACING>("characterSpacing"),
    text_row<float, &NodeT::lineSpacing, PARAM_LINE_SPACING>("lineSpacing"),
    text_row<float, &NodeT::paragraphSpacing, PARAM_PARAGRAPH_SPACING>("paragraphSpacing"),
    {"track", get_object<NodeT, kNode, CSequenceBaseTrack, &NodeT::track>, nullptr},
    {"parent", get_object<NodeT, kNode, NodeT, &NodeT::parent>, nullptr},
    {"activeTracks", node_get_children, nullptr},
};
#undef QX_NODE_TRANSFORM
#undef QX_NODE_FLAGGED

// N is deduced from the table, so the row count handed on cannot differ from the rows.
template <size_t N>
void init(QXObjectBase* object, QXObjectBase** shared, const char* name, const char* prototypeName,
          const ObjectAccessor (&rows)[N])
{
    QXObjectBase_InitPrototype(object, shared, name, prototypeName, rows, int32_t(N));
}

// The keyframe store: a plain struct with its own "keyframes" property bound to it.
void init_store(IKeyframeStore* store)
{
    // Struct_InitAsObject works on a script value, so the store is wrapped in one first.
    RValue value = RValue_MakeObject(store);
    Struct_InitAsObject(&value);
    store->className = "SequenceKeyframeStore";
    // The property is created for this one store and added to it directly, unlike the other kinds,
    // whose accessors come in a table through a shared prototype.
    QXObjectBase* property = Property_Create(store, store_get_keyframes, store_set_keyframes);
    if (property != nullptr) Struct_AddObject(store, "keyframes", property, 0);
}

void init_track(CSequenceBaseTrack* track)
{
    // The table is chosen when the track first reaches a script, so the track's type has to be set
    // by then.
    switch (track->type) {
    case TRACK_CLIPMASK:
        init(track, &g_trackPrototypes[1], "SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype", kClipMaskTrackRows);
        break;
    case TRACK_COLOUR:
        init(track, &g_trackPrototypes[2], "SequenceColourTrack", "SequenceColourPrototype", kParameterTrackRows);
        break;
    case TRACK_REAL:
        init(track, &g_trackPrototypes[3], "SequenceRealTrack", "SequenceRealTrackPrototype", kParameterTrackRows);
        break;
    default: init(track, &g_trackPrototypes[0], "SequenceTrack", "SequenceTrackPrototype", kTrackRows); break;
    }
}

}  // namespace

// Attaches the script type on first use. An object that already has a prototype is returned at
// once, and in every case the caller gets back the pointer it passed, null included.
QXObjectBase* Sequence_ScriptObject(QXObjectBase* object)
{
    if (object == nullptr || object->prototype != nullptr) return object;
    switch (object->objectKind) {
    case SEQ_KIND_SEQUENCE: init(object, &g_sequencePrototype, "Sequence", "SequencePrototype", kSequenceAccessors); break;
    case SEQ_KIND_INSTANCE:
        init(object, &g_instancePrototype, "SequenceInstance", "SequenceInstancePrototype", kInstanceRows);
        break;
    case SEQ_KIND_TRACK: init_track(static_cast<CSequenceBaseTrack*>(object)); break;
    case SEQ_KIND_STORE: init_store(static_cast<IKeyframeStore*>(object)); break;
    case SEQ_KIND_KEYFRAME:
        init(object, &g_keyframePrototype, "SequenceKeyframe", "SequenceKeyframePrototype", kKeyframeAccessors);
        break;
    case SEQ_KIND_KEY: {
        const auto slot = size_t(static_cast<CTrackKeyBase*>(object)->keyType);
        const KeyStruct& s = kKeyStructs[slot < std::size(kKeyStructs) ? slot : std::size(kKeyStructs) - 1];
        QXObjectBase_InitPrototype(object, &g_keyPrototypes[slot], s.name, s.prototypeName, s.rows, s.count);
        break;
    }
    case SEQ_KIND_EVAL_NODE:
        init(object, &g_nodePrototype, "SequenceEvalNode", "SequenceEvalNodePrototype", kNodeRows);
        break;
    // Every kind not listed above goes to the curve module. Curves returned by key_get_curve come
    // this way, since they too pass through Sequence_ObjectValue.
    default: AnimCurve_ScriptObject(object); break;
    }
    return object;
}

// The common way from a C++ pointer to a script value: null becomes -1, and an object gets its
// prototype before a script can see it.
RValue Sequence_ObjectValue(QXObjectBase* object)
{
    return object != nullptr ? RValue_MakeObject(Sequence_ScriptObject(object)) : RValue_MakeReal(-1);
}

// Makes the next object of each kind build its prototype anew. Objects that already have one keep
// it, because Sequence_ScriptObject returns early for them.
void reset_sequence_script_state()
{
    g_sequencePrototype = nullptr;
    g_keyframePrototype = nullptr;
    for (QXObjectBase*& p : g_keyPrototypes) p = nullptr;
    for (QXObjectBase*& p : g_trackPrototypes) p = nullptr;
    g_instancePrototype = nullptr;
    g_nodePrototype = nullptr;
}
