/*
 * Lets scripts create, look up, edit and evaluate animation curves. Builtins find a curve by
 * struct or id and hand objects back through object_value, which attaches a prototype on the way
 * out. From then on a script's field access lands in the getter and setter routines listed in the
 * accessor tables. Setters check the target's kind and the index first, then store, and mark the
 * object changed last. The three prototype pointers are the only state kept here and must be reset
 * together with the runtime that owns the prototypes.
 */
#include "sequences/anim_curve_script.h"

#include <string>
#include <vector>

#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"
#include "runtime/script_ref.h"
#include "runtime/variable_registry.h"
#include "sequences/script_property.h"
#include "sequences/sequence_tables.h"

#include <iterator>

using namespace sequences::script;

namespace {

// Passed by address to QXObjectBase_InitPrototype, so one pointer per object kind serves all
// objects of that kind.
QXObjectBase* g_curvePrototype = nullptr;
QXObjectBase* g_channelPrototype = nullptr;
QXObjectBase* g_pointPrototype = nullptr;

// Objects leave for script through here, so none is seen without its accessors. A null list entry
// reads as undefined.
RValue object_value(QXObjectBase* object)
{
    return object != nullptr ? RValue_MakeObject(AnimCurve_ScriptObject(object)) : RValue_MakeUndefined();
}

// A list property read: the whole list as a new array, or the element at `index`.
template <typename T>
void read_list(RValue* result, const std::vector<T*>& list, int32_t index)
{
    // The qualified name is needed: the template being defined here has the same name and would
    // hide the shared helper from an unqualified call.
    sequences::script::read_list(result, list, index, "Trying to access entry %d in an array with %d elements",
                                 [](T* object) { return object_value(object); });
}

// A list property write (the whole list only): every element must be an object of `kind`; the
// first that is not raises `wrong` (with its index) and nothing changes. False when nothing was
// stored.
template <typename T>
bool write_list(QXObjectBase* owner, std::vector<T*>& list, RValue* value, int32_t index, int32_t kind,
                const char* property, const char* wrong)
{
    // Any index other than kNoArrayIndex means a single element was assigned. Scripts replace one
    // entry by assigning a whole new array.
    if (!whole(index)) {
        VM_ThrowError("Can't currently set an individual element of the %s property", property);
        return false;
    }
    // A value that is not an array is ignored without an error; the false result keeps the caller
    // from recording a change.
    if (RValue_Kind(*value) != KIND_ARRAY || value->arr == nullptr) return false;
    const RefDynamicArrayOfRValue* array = value->arr;
    // Length 0 passes even with no element storage, so assigning an empty array empties the list.
    if (array->length > 0 && array->elements == nullptr) {
        VM_ThrowError("Invalid array passed to %s property", property);
        return false;
    }
    // The new list is built aside so that a bad entry leaves the old one whole. With three entries
    // and a wrong one at 1, the error names entry 1, the loop stops, and the owner still has its
    // previous list, without entry 0 of the new one.
    std::vector<T*> next;
    next.reserve(size_t(array->length));
    for (int32_t i = 0; i < array->length; ++i) {
        const RValue& element = array->elements[i];
        // Null objects are refused as well, so a script write never puts a null entry into a list.
        // The kind test is also what makes the cast below valid.
        if (RValue_Kind(element) != KIND_OBJECT || element.obj == nullptr || element.obj->objectKind != kind) {
            VM_ThrowError(wrong, i);
            return false;
        }
        next.push_back(static_cast<T*>(element.obj));
    }
    list = std::move(next);
    // The owner now refers to objects it may not have held before, so the collector is told of
    // each one.
    for (T* item : list) GC_WriteBarrier(owner, item);
    return true;
}

// The text of a name write.
std::string text_of(const RValue* value)
{
    // A value that is not a string gives an empty name: assigning 5 to a curve's name clears it.
    // The null test below matters because a std::string must not be built from a null pointer.
    const char* text = RValue_Kind(*value) == KIND_STRING ? RValue_StringTextOrEmpty(value) : nullptr;
    return text != nullptr ? text : "";
}

// C2: the curve takes over newer channel stamps, then records its own change.
void curve_changed(CAnimCurve* curve)
{
    // Called for its effect on the curve; the answer is not used.
    curve->HasChangedSince(curve->changeStamp);
    curve->MarkChanged();
}

// ---- "AnimationCurve" ----

void curve_get_name(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    // With a target of another kind the routine returns and leaves the result untouched. A
    // getter's index is argument 0.
    CAnimCurve* curve = self_as<CAnimCurve>(self, SEQ_KIND_CURVE);
    if (curve == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    RValue_AssignString(result, curve->name.c_str());
}

// In a setter the new value is argument 0 and the index argument 1, one place later than in a
// getter.
void curve_set_name(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    CAnimCurve* curve = self_as<CAnimCurve>(self, SEQ_KIND_CURVE);
    if (curve == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    curve->name = text_of(args[0]);
    curve_changed(curve);
}

void curve_get_channels(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    CAnimCurve* curve = self_as<CAnimCurve>(self, SEQ_KIND_CURVE);
    // The array is new but its elements are the curve's own channels. Adding to the array does not
    // change the curve until it is assigned back, while editing a channel taken from it does.
    if (curve != nullptr) read_list(result, curve->channels, index_arg(args, 0));
}

void curve_set_channels(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    CAnimCurve* curve = self_as<CAnimCurve>(self, SEQ_KIND_CURVE);
    if (curve == nullptr) return;
    // Only a stored list counts as a change; a refused write leaves the curve's stamp alone.
    if (write_list(curve, curve->channels, args[0], index_arg(args, 1), SEQ_KIND_CHANNEL, "channels",
                   "Entry %d in array passed to channels property is not an animation curve channel"))
        curve_changed(curve);
}

// ---- "AnimationCurveChannel" ----

void channel_get_name(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    CAnimCurveChannel* channel = self_as<CAnimCurveChannel>(self, SEQ_KIND_CHANNEL);
    if (channel == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    RValue_AssignString(result, channel->name.c_str());
}

void channel_set_name(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    CAnimCurveChannel* channel = self_as<CAnimCurveChannel>(self, SEQ_KIND_CHANNEL);
    if (channel == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    channel->name = text_of(args[0]);
    // A rename does not empty the baked points as the other channel setters do; Bake runs only if
    // NeedsBake asks for it.
    if (channel->NeedsBake()) channel->Bake(false, true, true);
    channel->MarkChanged();
}

// "type" and "iterations": ints stored without a range check; the baked points are emptied.
template <int32_t CAnimCurveChannel::*Field>
void channel_get_int(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    CAnimCurveChannel* channel = self_as<CAnimCurveChannel>(self, SEQ_KIND_CHANNEL);
    if (channel == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    *result = RValue_MakeReal(channel->*Field);
}

// The field is a template argument, so each instantiation is a plain function that fits an
// accessor table entry.
template <int32_t CAnimCurveChannel::*Field>
void channel_set_int(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    CAnimCurveChannel* channel = self_as<CAnimCurveChannel>(self, SEQ_KIND_CHANNEL);
    if (channel == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    channel->*Field = RValue_ToInt32(args[0]);
    // Points baked under the old setting no longer match the channel.
    channel->baked.clear();
    channel->MarkChanged();
}

void channel_get_points(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    CAnimCurveChannel* channel = self_as<CAnimCurveChannel>(self, SEQ_KIND_CHANNEL);
    if (channel != nullptr) read_list(result, channel->points, index_arg(args, 0));
}

void channel_set_points(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    CAnimCurveChannel* channel = self_as<CAnimCurveChannel>(self, SEQ_KIND_CHANNEL);
    if (channel == nullptr) return;
    if (!write_list(channel, channel->points, args[0], index_arg(args, 1), SEQ_KIND_POINT, "points",
                    "Entry %d in array passed to points property is not a point"))
        return;
    // Reached only after the new list was stored, so a refused write keeps the baked points that
    // still belong to the old list.
    channel->baked.clear();
    channel->MarkChanged();
}

// ---- "CurvePoint" ----

// "posx" and "value": stored as f32, then the point records its change.
template <float CCurvePoint::*Field>
void point_get(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    CCurvePoint* point = self_as<CCurvePoint>(self, SEQ_KIND_POINT);
    if (point == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    *result = RValue_MakeReal(point->*Field);
}

template <float CCurvePoint::*Field>
void point_set(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    CCurvePoint* point = self_as<CCurvePoint>(self, SEQ_KIND_POINT);
    if (point == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    // Narrowing to float loses digits: a script that writes 0.1 reads back about 0.100000001.
    point->*Field = float(RValue_ToReal(args[0]));
    // The point has no channel at hand here, so no baked points are emptied; its own stamp carries
    // the edit.
    point->MarkChanged();
}

// Each entry is the script's field name, its getter and its setter. The length is taken with
// std::size, so a new field needs only a new row.
const ObjectAccessor kCurveAccessors[] = {
    {"name", curve_get_name, curve_set_name},
    {"channels", curve_get_channels, curve_set_channels},
};
const ObjectAccessor kChannelAccessors[] = {
    {"name", channel_get_name, channel_set_name},
    {"type", channel_get_int<&CAnimCurveChannel::curveType>, channel_set_int<&CAnimCurveChannel::curveType>},
    {"iterations", channel_get_int<&CAnimCurveChannel::iterations>, channel_set_int<&CAnimCurveChannel::iterations>},
    {"points", channel_get_points, channel_set_points},
};
// The script's "posx" is the field x.
const ObjectAccessor kPointAccessors[] = {
    {"posx", point_get<&CCurvePoint::x>, point_set<&CCurvePoint::x>},
    {"value", point_get<&CCurvePoint::value>, point_set<&CCurvePoint::value>},
};

// ---- builtins ----

bool count_refused(int32_t argc, int32_t want, const char* text)
{
    // True means stop. The error call can return while errors are suppressed, so callers must
    // leave on true themselves.
    if (argc == want) return false;
    VM_ThrowErrorText(text);
    return true;
}

// Does not look at the object's kind; the caller must do so before casting.
QXObjectBase* object_arg(const RValue& value)
{
    return RValue_Kind(value) == KIND_OBJECT ? value.obj : nullptr;
}

// The curve of a curve argument: an object of kind 11, else the curve at an id; null when none.
CAnimCurve* curve_arg(const RValue* args, int32_t at)
{
    // An object is judged by kind alone, without asking the curve table, so a curve already taken
    // out of the table is still accepted. A wrong object is never retried as an id.
    if (RValue_Kind(args[at]) == KIND_OBJECT) {
        QXObjectBase* object = args[at].obj;
        return object != nullptr && object->objectKind == SEQ_KIND_CURVE ? static_cast<CAnimCurve*>(object) : nullptr;
    }
    return AnimCurveManager::GetCurve(Arg_AsInt32(args, at));
}

// The first channel named `name` (empty entries and unnamed channels skipped); -1 when none.
int32_t find_channel(const CAnimCurve* curve, const char* name)
{
    for (size_t i = 0; i < curve->channels.size(); ++i) {
        const CAnimCurveChannel* channel = curve->channels[i];
        // The match is exact, and the index counts skipped entries too. For channels null, "a",
        // "a" the name "a" gives 1. An empty name never matches.
        if (channel != nullptr && !channel->name.empty() && channel->name == name) return int32_t(i);
    }
    return -1;
}

}  // namespace

QXObjectBase* AnimCurve_ScriptObject(QXObjectBase* object)
{
    // An object that already has a prototype returns at once, so this may be called on every read.
    if (object == nullptr || object->prototype != nullptr) return object;
    switch (object->objectKind) {
    case SEQ_KIND_CURVE:
        QXObjectBase_InitPrototype(object, &g_curvePrototype, "AnimationCurve", "AnimationCurvePrototype",
                                   kCurveAccessors, int32_t(std::size(kCurveAccessors)));
        break;
    case SEQ_KIND_CHANNEL:
        QXObjectBase_InitPrototype(object, &g_channelPrototype, "AnimationCurveChannel",
                                   "AnimationCurveChannelPrototype", kChannelAccessors,
                                   int32_t(std::size(kChannelAccessors)));
        break;
    case SEQ_KIND_POINT:
        QXObjectBase_InitPrototype(object, &g_pointPrototype, "CurvePoint", "CurvePointPrototype", kPointAccessors,
                                   int32_t(std::size(kPointAccessors)));
        break;
    default: break;
    }
    return object;
}

// Without this, objects made after a reset would be given prototypes that the reset had freed.
void reset_anim_curve_script_state()
{
    g_curvePrototype = nullptr;
    g_channelPrototype = nullptr;
    g_pointPrototype = nullptr;
}

namespace sequences {

void Fanimcurve_get(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (count_refused(argc, 1, "animcurve_get() - requires a curve ID")) return;
    CAnimCurve* curve = curve_arg(args, 0);
    if (curve == nullptr) {
        // Set before the error is raised, because the call may return and the script then goes on
        // with this value.
        result = RValue_MakeReal(-1);
        VM_ThrowErrorText("animcurve_get() - specified curve not valid");
        return;
    }
    result = object_value(curve);
}

void Fanimcurve_get_channel(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Set first, so each early return below reports -1.
    result = RValue_MakeReal(-1);
    if (count_refused(argc, 2, "animcurve_get_channel() - wrong number of arguments")) return;
    const QXObjectBase* object = object_arg(args[0]);
    // A wrong object raises an error here, before curve_arg turns it into a plain null. An id
    // without a curve passes this test and ends below as a silent -1.
    if (RValue_Kind(args[0]) == KIND_OBJECT && (object == nullptr || object->objectKind != SEQ_KIND_CURVE)) {
        VM_ThrowErrorText("animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
        return;
    }
    const CAnimCurve* curve = curve_arg(args, 0);
    if (curve == nullptr) return;
    if (RValue_Kind(args[1]) == KIND_STRING) {
        // A name that is not found gives -1 without an error, unlike an index out of range. A
        // found entry is never null, since find_channel skips those.
        const int32_t i = find_channel(curve, RValue_StringTextOrEmpty(&args[1]));
        if (i >= 0) result = object_value(curve->channels[size_t(i)]);
        return;
    }
    const int32_t index = Arg_AsInt32(args, 1);
    // With three channels, 0 to 2 pass and 3 raises the error.
    if (index < 0 || index >= int32_t(curve->channels.size())) {
        VM_ThrowErrorText("animcurve_get_channel() - specified channel index out of range");
        return;
    }
    if (curve->channels[size_t(index)] == nullptr) {
        VM_ThrowErrorText("animcurve_get_channel() - specified channel is invalid");
        return;
    }
    result = object_value(curve->channels[size_t(index)]);
}

void Fanimcurve_get_channel_index(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (count_refused(argc, 2, "animcurve_get_channel_index() - wrong number of arguments")) return;
    const CAnimCurve* curve = curve_arg(args, 0);
    if (curve == nullptr) {
        VM_ThrowErrorText("animcurve_get() - specified curve not valid");
        return;
    }
    if (RValue_Kind(args[1]) != KIND_STRING) {
        VM_ThrowErrorText("animcurve_get_channel() - second parameter must be channel name");
        return;
    }
    // The same search as in animcurve_get_channel, so the index found here names the same channel
    // there. An unknown name gives -1 without an error.
    result = RValue_MakeReal(find_channel(curve, RValue_StringTextOrEmpty(&args[1])));
}

void Fanimcurve_channel_evaluate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Errors give 0 here, not -1.
    result = RValue_MakeReal(0);
    if (count_refused(argc, 2, "animcurvechannel_evaluate() - wrong number of arguments")) return;
    QXObjectBase* object = object_arg(args[0]);
    // Covers both a value that is not an object and an object of another kind; the cast below
    // depends on it.
    if (object == nullptr || object->objectKind != SEQ_KIND_CHANNEL) {
        VM_ThrowErrorText("animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
        return;
    }
    result = RValue_MakeReal(static_cast<CAnimCurveChannel*>(object)->Evaluate(Arg_AsFloat(args, 1)));
}

void Fanimcurve_create(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    CAnimCurve* curve = AnimCurveManager::NewCurve();
    if (curve == nullptr) {
        result = RValue_MakeReal(-1);
        VM_ThrowErrorText("animcurve_create() - could not create new curve");
        return;
    }
    // The script gets the curve's struct, not its id.
    result = object_value(curve);
}

void Fanimcurve_destroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The result stays -1 on success too, so it does not tell whether the curve was destroyed.
    result = RValue_MakeReal(-1);
    // Unlike the other builtins, this one goes on after a count error while errors are suppressed.
    if (argc != 1) VM_ThrowErrorText("animcurve_destroy() - requires a curve ID or object");
    // With no arguments there is no args[0] to read.
    if (argc < 1) return;
    CAnimCurve* curve = curve_arg(args, 0);
    if (curve == nullptr) {
        VM_ThrowErrorText("animcurve_destroy() - specified curve not valid");
        return;
    }
    if (curve->fromData) {
        VM_ThrowErrorText("animcurve_destroy() - can't delete a curve created in the IDE");
        return;
    }
    // Out of the table (when it is there); the collector frees it once nothing holds it.
    AnimCurveManager::Forget(curve);
}

void Fanimcurve_exists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (count_refused(argc, 1, "animcurve_exists() - requires an animcurve ID or struct")) return;
    if (RValue_Kind(args[0]) == KIND_OBJECT) {
        const QXObjectBase* object = args[0].obj;
        if (object == nullptr || object->objectKind != SEQ_KIND_CURVE) return;
        const auto* curve = static_cast<const CAnimCurve*>(object);
        // A struct exists only while the table holds that very object at its id. Once a curve with
        // id 7 is destroyed, its struct gives 0, even if another curve has since taken id 7,
        // because the pointers differ.
        result = RValue_MakeReal(AnimCurveManager::GetCurve(curve->curveId) == curve ? 1 : 0);
        return;
    }
    result = RValue_MakeReal(AnimCurveManager::Exists(Arg_AsInt32(args, 0)) ? 1 : 0);
}

void Fanimcurve_channel_new(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // The channel belongs to no curve yet; a script attaches it by assigning an array that
    // contains it to a curve's channels.
    result = object_value(new CAnimCurveChannel());
}

void Fanimcurve_point_new(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Likewise unattached until it is part of an array assigned to a channel's points.
    result = object_value(new CCurvePoint());
}

}  // namespace sequences
