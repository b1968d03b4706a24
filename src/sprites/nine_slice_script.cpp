// The collector side of nine-slice data and its script struct "NineSlice": the accessor members
// left, top, right, bottom, enabled and tilemode.
#include <iterator>

#include "runtime/array.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/script_ref.h"
#include "runtime/variable_registry.h"
#include "sprites/nine_slice.h"

namespace {

// Connects nine-slice data to the collector and to scripts. The constructor registers the object
// and hands the accessor table to the shared prototype; script reads and writes then arrive at the
// getters and setters here. Each of these recovers the data from self, checks the index argument,
// and does nothing when self is another kind of object. Changing a border or a mode marks the tile
// cache stale, which makes the next tiled draw rebuild its triangles.
QXObjectBase* g_prototype = nullptr;
// Must equal the length of CNineSliceData::tile_modes, since it bounds every index into that array
// here.
constexpr int32_t kModes = 5;

// The kind tag is what makes the static_cast valid; another kind of object gives null, which
// callers treat as nothing to do.
CNineSliceData* self_data(CInstance* self)
{
    QXObjectBase* object = runtime::as_object(self);
    return object != nullptr && object->objectKind == OBJECT_KIND_NINE_SLICE ? static_cast<CNineSliceData*>(object)
                                                                             : nullptr;
}

// Reads the integer payload without looking at the value's kind. Getters find the index at
// args[0]; setters find it at args[1], after the new value.
int32_t index_arg(RValue** args, int32_t at) { return int32_t(args[at]->i64); }

// A scalar member read or written with an index: the error, and nothing changes.
bool scalar_index_refused(int32_t index)
{
    if (index == runtime::kNoArrayIndex) return false;
    VM_ThrowError("trying to index a property which is not an array");
    return true;
}

// True means the error has been raised and the caller must return without touching tile_modes.
// Callers handle kNoArrayIndex first, as this would refuse it unless it lay in 0 to 4.
bool mode_index_refused(int32_t index)
{
    if (index >= 0 && index < kModes) return false;
    VM_ThrowError("trying to access index %d from an array with %d elements", index, kModes);
    return true;
}

// The member pointer is a template argument, so each border gets a plain function of its own that
// fits the accessor table.
template <int32_t CNineSliceData::*Border>
void get_border(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    CNineSliceData* data = self_data(self);
    if (data == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    *result = RValue_MakeReal(data->*Border);
}

template <int32_t CNineSliceData::*Border>
void set_border(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    CNineSliceData* data = self_data(self);
    if (data == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    data->*Border = RValue_ToInt32(args[0]);
    // Draw does not compare borders with the cached ones, so without this the old tiles would stay
    // on screen.
    data->cache_stale = true;
}

void get_enabled(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    CNineSliceData* data = self_data(self);
    if (data == nullptr || scalar_index_refused(index_arg(args, 0))) return;
    *result = RValue_MakeReal(data->enabled ? 1.0 : 0.0);
}

// Switching the drawing on or off leaves the cached tiles alone.
void set_enabled(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    CNineSliceData* data = self_data(self);
    if (data == nullptr || scalar_index_refused(index_arg(args, 1))) return;
    // Draw does not test this flag; a caller that wants it honoured has to check it first.
    data->enabled = RValue_ToBool(args[0]);
}

void get_tilemode(CInstance* self, CInstance*, RValue* result, int32_t, RValue** args)
{
    CNineSliceData* data = self_data(self);
    if (data == nullptr) return;
    const int32_t index = index_arg(args, 0);
    if (index != runtime::kNoArrayIndex) {
        if (!mode_index_refused(index)) *result = RValue_MakeReal(data->tile_modes[index]);
        return;
    }
    // A whole read returns a new array of copied values. Changing its elements leaves the sprite
    // as it was until the array is assigned back to tilemode.
    RefDynamicArrayOfRValue* array = Array_New();
    result->kind = KIND_ARRAY;
    result->flags = 0;
    result->arr = array;
    // The result already refers to the array, so when it cannot be sized the script gets it
    // without the modes.
    if (!Array_SetLength(array, kModes)) return;
    for (int32_t i = 0; i < kModes; ++i) *Array_GetElement(array, i) = RValue_MakeReal(data->tile_modes[i]);
}

// An indexed write stores the mode as it is (a mode outside 0 .. 4 draws as a single tile); a whole
// array needs five elements, and a mode outside 0 .. 4 there falls back to stretch.
void set_tilemode(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    CNineSliceData* data = self_data(self);
    if (data == nullptr) return;
    const int32_t index = index_arg(args, 1);
    if (index != runtime::kNoArrayIndex) {
        if (mode_index_refused(index)) return;
        data->tile_modes[index] = RValue_ToInt32(args[0]);
        data->cache_stale = true;
        return;
    }
    // A value that is not an array is ignored without an error.
    if (RValue_Kind(*args[0]) != KIND_ARRAY || args[0]->arr == nullptr) return;
    RefDynamicArrayOfRValue* array = args[0]->arr;
    // Checked before the loop below reads the elements. An empty array without storage passes here
    // and is refused by the length test.
    if (array->length >= 1 && array->elements == nullptr) {
        VM_ThrowError("Invalid array passed to tilemode property");
        return;
    }
    // Longer arrays are accepted, and elements after the fifth are ignored.
    if (array->length < kModes) {
        VM_ThrowError("Array passed to tilemode property is too small - should have %d elements", kModes);
        return;
    }
    for (int32_t i = 0; i < kModes; ++i) {
        int32_t mode = RValue_ToInt32(&array->elements[i]);
        if (mode < kNineSliceStretch || mode > kNineSliceHidden) {
            DebugConsole_Printf(
                "Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n", mode);
            mode = kNineSliceStretch;
        }
        data->tile_modes[i] = mode;
    }
    data->cache_stale = true;
}

// The names scripts use, each with its getter and setter. A new member needs a row here; the count
// passed on follows from the table's size.
const ObjectAccessor kAccessors[] = {
    {"left", get_border<&CNineSliceData::left>, set_border<&CNineSliceData::left>},
    {"top", get_border<&CNineSliceData::top>, set_border<&CNineSliceData::top>},
    {"right", get_border<&CNineSliceData::right>, set_border<&CNineSliceData::right>},
    {"bottom", get_border<&CNineSliceData::bottom>, set_border<&CNineSliceData::bottom>},
    {"enabled", get_enabled, set_enabled},
    {"tilemode", get_tilemode, set_tilemode},
};

}  // namespace

CNineSliceData::CNineSliceData() : QXObjectBase(0, KIND_UNSET)
{
    RegisterWithCollector(OBJECT_KIND_NINE_SLICE);
    // Passes the address of g_prototype, so the pointer can be filled once and shared by later
    // objects.
    QXObjectBase_InitPrototype(this, &g_prototype, "NineSlice", "NineSlicePrototype", kAccessors,
                               int32_t(std::size(kAccessors)));
}

CNineSliceData::~CNineSliceData() = default;

// The base cleanup must run before the delete, while the object still exists. Nothing may use the
// object after this call.
void CNineSliceData::Free(bool keepMap)
{
    QXObjectBase::Free(keepMap);
    delete this;
}

void CNineSliceData::FreeDeferred(bool keepMap, runtime::GCDeferralList* list)
{
    QXObjectBase::FreeDeferred(keepMap, list);
    delete this;
}

// The value's kind is tested before obj is read, and the object's own kind before the cast.
CNineSliceData* NineSlice_FromValue(const RValue* value)
{
    if (value == nullptr || RValue_Kind(*value) != KIND_OBJECT || value->obj == nullptr) return nullptr;
    return value->obj->objectKind == OBJECT_KIND_NINE_SLICE ? static_cast<CNineSliceData*>(value->obj) : nullptr;
}

// Only drops the pointer and frees nothing. If it were skipped at a reset, the next object would
// be given a prototype that no longer exists.
void reset_nine_slice_script_state() { g_prototype = nullptr; }
