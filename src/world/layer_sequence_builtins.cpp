/*
 * Implements the game-code functions that act on sequence elements in the room given by
 * Layer_GetTargetRoom. Each function writes a default result first, checks the argument count
 * next, and only then resolves its arguments, so a failed lookup leaves the default in place.
 * Placement calls read or write the element itself and raise change bits for the player.
 * Play-state calls go one step further, from the element through its instanceId to a
 * CSequenceInstance, and do nothing more when there is none. The two macros stamp out the
 * functions that differ only in name, field or expression.
 */
#include "world/layer_sequence_builtins.h"

#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "sequences/sequence_builtins.h"
#include "sequences/sequence_objects.h"
#include "sequences/sequence_room.h"
#include "sequences/sequence_script.h"
#include "sequences/sequence_tables.h"
#include "world/layer_builtin_args.h"
#include "world/room.h"

namespace world {

namespace {

// Change bits the sequence player reads: position, scale and rotation set from game code.
constexpr uint32_t kChangedPosition = 0x4000, kChangedScale = 0x8000, kChangedRotation = 0x100;

// The room is looked up afresh on each call, so a change of target room takes effect with the next
// builtin. Callers must test for null.
SequenceElement* sequence_element(const RValue* args)
{
    return element_as<SequenceElement>(Layer_GetTargetRoom(), args, 0, LAYER_ELEMENT_SEQUENCE);
}

// A placement setter: converts the value, raises its change bit and stores the field; a missing
// element writes "<name>() - invalid sequence element specified".
void set_placement(RValue& result, int32_t argc, RValue* args, const char* name, float SequenceElement::*field,
                   uint32_t bit)
{
    // The setters never overwrite this default, so game code reads -1 whether or not the element
    // was found.
    put_real(result, -1.0);
    check_arg_count(argc, 2, name);
    SequenceElement* element = sequence_element(args);
    if (element == nullptr) {
        DebugConsole.Output("%s() - invalid sequence element specified", name);
        return;
    }
    const float value = Arg_AsFloat(args, 1);
    // The bit is or-ed in, so changes that are still pending stay raised: setting x and then angle
    // leaves 0x4000 | 0x100 = 0x4100. It is raised even when the new value equals the old one.
    element->changedFlags |= bit;
    element->*field = value;
}

// Unlike the setter, this stays silent when the element is missing. The caller then gets -1, which
// a field holding -1 would give as well.
void get_placement(RValue& result, int32_t argc, RValue* args, const char* name, float SequenceElement::*field)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, name);
    if (const SequenceElement* element = sequence_element(args)) put_real(result, element->*field);
}

// The sequence instance of a sequence element argument, or null (silently).
CSequenceInstance* element_instance(const RValue* args)
{
    // Null has two causes here: no such element, or an element whose instanceId leads to no
    // instance.
    const SequenceElement* element = sequence_element(args);
    return element != nullptr ? SequenceManager::GetInstance(element->instanceId) : nullptr;
}

// A play-state builtin: the default, the count check, then `act` on the element's instance.
template <typename Act>
void with_instance(RValue& result, int32_t argc, RValue* args, int32_t wanted, const char* name, double fallback,
                   Act act)
{
    // Setters pass an `act` that leaves the result alone, so they return the fallback on success
    // too; getters overwrite it inside `act`.
    put_real(result, fallback);
    check_arg_count(argc, wanted, name);
    if (CSequenceInstance* instance = element_instance(args)) act(instance);
}

}  // namespace

// The argument is matched against the element's `sequence` field, which layer_sequence_create
// fills with a sequenceId. It is neither an element id nor an instanceId.
void Fsequence_instance_exists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, 0.0);
    check_arg_count(argc, 1, "sequence_instance_exists");
    Room* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    const int32_t sequence = Arg_AsInt32(args, 0);
    for (int32_t i = 0; i < room->sequenceElements.count; ++i) {
        // The room's list holds ids, not pointers, so each one is resolved here and an id without
        // an element is skipped. The lookup also moves the room's lastElement cache along with the
        // scan.
        LayerElement* element = Room_FindElement(room, room->sequenceElements.items[i], nullptr);
        if (element != nullptr && element->kind == LAYER_ELEMENT_SEQUENCE &&
            static_cast<SequenceElement*>(element)->sequence == sequence) {
            put_real(result, 1.0);
            return;
        }
    }
}

void Flayer_sequence_create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 4, "layer_sequence_create");
    Room* room = Layer_GetTargetRoom();
    Layer* layer = layer_argument(room, args, 0);
    if (layer == nullptr) {
        VM_ThrowError("layer_sequence_create() - could not find specified layer in current room");
        return;
    }
    const CSequence* sequence = sequences::Sequence_FromArgument(args, 3);
    if (sequence == nullptr) {
        VM_ThrowError("layer_sequence_create() - couldn't find specified sequence\n");
        return;
    }
    const float x = float(Arg_AsReal(args, 1));
    const float y = float(Arg_AsReal(args, 2));
    // The element is taken from the pool only after the layer and the sequence have both been
    // found, so neither error path has an element to give back.
    SequenceElement* element = ElementPool_AllocSequence();
    element->x = x;
    element->y = y;
    // The element keeps the sequence's id instead of the pointer. The fields are filled before
    // add_created_element hands the element to the layer and yields the result.
    element->sequence = sequence->sequenceId;
    put_real(result, add_created_element(room, layer, element));
}

void Flayer_sequence_destroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, -1.0);
    check_arg_count(argc, 1, "layer_sequence_destroy");
    Room* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    // The event is sent before the deletion, while the instance can still be reached through its
    // element.
    if (CSequenceInstance* instance = element_instance(args)) SequenceManager::CallSequenceEvent(instance, 1, 0);
    // The element is named by id again because no element pointer is held across the event call
    // above.
    Room_DeleteElement(room, Arg_AsInt32(args, 0), true, false);
}

// Looks only at the given layer, so an element that sits on another layer of the same room gives
// 0.
void Flayer_sequence_exists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    put_real(result, 0.0);
    check_arg_count(argc, 2, "layer_sequence_exists");
    Layer* layer = layer_argument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    const int32_t id = Arg_AsInt32(args, 1);
    for (LayerElement* e = layer->first; e != nullptr; e = e->next) {
        if (e->id != id) continue;
        // The scan ends at the first matching id whatever its kind, so an id that belongs to
        // another kind of element gives 0.
        if (e->kind == LAYER_ELEMENT_SEQUENCE) put_real(result, 1.0);
        return;
    }
}

// Each use defines a setter and its getter; the name is also pasted into the string used in
// messages, and the field is passed as a member pointer. x and y share one change bit and so do
// xscale and yscale, so the player cannot tell from the bit which of the two was set.
#define QX_PLACEMENT(name, field, bit)                                                              \
    void Flayer_sequence_##name(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)            \
    {                                                                                               \
        set_placement(r, c, a, "layer_sequence_" #name, &SequenceElement::field, bit);              \
    }                                                                                               \
    void Flayer_sequence_get_##name(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)        \
    {                                                                                               \
        get_placement(r, c, a, "layer_sequence_get_" #name, &SequenceElement::field);               \
    }
QX_PLACEMENT(x, x, kChangedPosition)
QX_PLACEMENT(y, y, kChangedPosition)
QX_PLACEMENT(xscale, xscale, kChangedScale)
QX_PLACEMENT(yscale, yscale, kChangedScale)
QX_PLACEMENT(angle, angle, kChangedRotation)
#undef QX_PLACEMENT

// Below 0 (or not a number) gives 0, at or past the sequence's length the length; both the head
// and the previous head take it, so the jump crosses no moment.
void Flayer_sequence_headpos(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    with_instance(result, argc, args, 2, "layer_sequence_headpos", -1, [&](CSequenceInstance* in) {
        float p = Arg_AsFloat(args, 1);
        if (!(p >= 0.0f)) p = 0.0f;
        // If the sequence cannot be found, only the lower bound applies. With a length of 60, 75
        // becomes 60, -5 has already become 0, and 12.5 is kept.
        if (const CSequence* sequence = SequenceManager::GetSequence(in->sequenceIndex))
            if (!(p < sequence->length)) p = sequence->length;
        in->headPosition = p;
        in->previousHeadPosition = p;
    });
}

void Flayer_sequence_headdir(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    with_instance(result, argc, args, 2, "layer_sequence_headdir", -1, [&](CSequenceInstance* in) {
        const float d = Arg_AsFloat(args, 1);
        // Only the sign counts: 2.5 stores 1 and -0.2 stores -1. Zero and not-a-number fail both
        // tests and leave the direction as it was.
        if (d > 0.0f) in->headDirection = 1.0f;
        else if (d < 0.0f) in->headDirection = -1.0f;
    });
}

void Flayer_sequence_speedscale(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    with_instance(result, argc, args, 2, "layer_sequence_speedscale", -1,
                  [&](CSequenceInstance* in) { in->speedScale = Arg_AsFloat(args, 1); });
}

void Flayer_sequence_pause(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    with_instance(result, argc, args, 1, "layer_sequence_pause", -1, SequenceInstance_Pause);
}

// Resumes; a finished instance starts again from its end (backwards) or its start (forwards).
void Flayer_sequence_play(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    with_instance(result, argc, args, 1, "layer_sequence_play", -1, [](CSequenceInstance* in) {
        SequenceInstance_Resume(in);
        // An instance that was merely paused continues from its present head; only a finished one
        // is rewound.
        if (!in->finished) return;
        if (in->headDirection < 0.0f) {
            if (const CSequence* sequence = SequenceManager::GetSequence(in->sequenceIndex)) {
                // A length of 60 restarts at 59, inside the sequence, not on its end. The previous
                // head gets the same value, so the jump itself spans no distance.
                in->headPosition = sequence->length - 1.0f;
                in->previousHeadPosition = in->headPosition;
            }
        } else {
            in->headPosition = 0.0f;
            in->previousHeadPosition = 0.0f;
        }
        // Cleared even when a backwards instance's sequence was not found; its head then stays
        // where it was.
        in->finished = false;
    });
}

// The expression is pasted into the lambda, so it must use the macro's own names: `r` for the
// result and `in` for the instance.
#define QX_PLAY_GETTER(name, fallback, expression)                                                         \
    void Flayer_sequence_##name(RValue& r, CInstance*, CInstance*, int32_t c, RValue* a)                   \
    {                                                                                                      \
        with_instance(r, c, a, 1, "layer_sequence_" #name, fallback, [&](CSequenceInstance* in) { expression; }); \
    }
// The fallback shows that no instance was found, so the is_ getters have three results: 1, 0 and
// -1. get_headdir falls back to 1, because -1 is a real direction there.
QX_PLAY_GETTER(get_headpos, -1, put_real(r, in->headPosition))
QX_PLAY_GETTER(get_headdir, 1, put_real(r, in->headDirection))
QX_PLAY_GETTER(get_speedscale, -1, put_real(r, in->speedScale))
QX_PLAY_GETTER(is_paused, -1, put_real(r, in->paused ? 1.0 : 0.0))
QX_PLAY_GETTER(is_finished, -1, put_real(r, in->finished ? 1.0 : 0.0))
QX_PLAY_GETTER(get_instance, -1, r = Sequence_ObjectValue(in))
QX_PLAY_GETTER(get_length, -1,
               if (const CSequence* s = SequenceManager::GetSequence(in->sequenceIndex)) put_real(r, s->length))
QX_PLAY_GETTER(get_sequence, -1,
               if (CSequence* s = SequenceManager::GetSequence(in->sequenceIndex)) r = Sequence_ObjectValue(s))
#undef QX_PLAY_GETTER

}  // namespace world
