// Effect objects and the fx_* builtins.
#include "render/effect_instance.h"

#include <cstring>
#include <string>

#include "render/effect_info.h"
#include "render/filter_host.h"
#include "render/shaders.h"
#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/ref_string.h"
#include "runtime/script_ref.h"

namespace {

// Makes effect objects from their descriptions and lets scripts read and change the parameters.
// Creation fetches the description, builds a host (a FilterHost, or a struct from the installed
// maker), wraps it in an EffectInstance and then writes the defaults. Parameter values go through
// Store(), so when there is a host they become its members, which is where a FilterHost looks for
// them while drawing. The builtins check the argument count before they read an argument, and
// check parameter names against the description. The sprite lookup and the scripted host maker are
// shared by the effects made here and have to be installed before creation needs them.
constexpr const char* kSingleLayer = "vnAffectsSingleLayerOnly";

// Number given to the next effect object; after a wrap, numbers can repeat.
int32_t g_next_unique = 0;
QXObjectBase* g_parameter_prototype = nullptr;  // "[[EffectParameterObject]]", kept by the object container
// While this is null, sampler names turn into -1.
SpriteIndexFn g_sprite_lookup = nullptr;
// While this is null, EffectInstance_Create returns null for scripted effects.
ScriptedHostFn g_scripted_host_maker = nullptr;

// A new array value holding copies of `values` (reference count 1); undefined when it cannot be made.
RValue NewArray(const RValue* values, int32_t count) {
    RValue out = RValue_MakeUndefined();
    RefDynamicArrayOfRValue* array = Array_New();
    if (array == nullptr) return out;
    if (!Array_SetLength(array, count)) {
        // No RValue holds the array yet, so it has to be freed directly here.
        Array_Free(array);
        return out;
    }
    for (int32_t i = 0; i < count; ++i) RValue_Copy(Array_GetElement(array, i), &values[i]);
    Array_StampOwner(array);
    // The reference from Array_New passes to the returned value; the caller has to release it.
    out.arr = array;
    out.flags = 0;
    out.kind = KIND_ARRAY;
    return out;
}

// Argument `index` as an effect object, else null after "<builtin>() - <what>".
EffectInstance* FxArg(const RValue* args, int index, const char* builtin, const char* what) {
    // Reads args[index] without knowing argc, so callers check the argument count first.
    EffectInstance* fx = EffectInstance_FromValue(&args[index]);
    if (fx == nullptr) VM_ThrowError("%s() - %s", builtin, what);
    return fx;
}

// A copy of a parameter value: an array becomes a new array of the same elements, so that the copy
// can change without changing the effect.
RValue CopyParameter(const RValue* value) {
    if (RValue_Kind(*value) == KIND_ARRAY && value->arr != nullptr) {
        const int32_t n = Array_GetLength(value->arr);
        // The elements are gathered in temporary cells that NewArray copies once more. Only the
        // outer array is rebuilt: an element that is itself an array goes through RValue_Copy, not
        // through this function again.
        std::vector<RValue> cells(size_t(n), RValue_MakeUndefined());
        for (int32_t i = 0; i < n; ++i) RValue_Copy(&cells[size_t(i)], Array_GetElement(value->arr, i));
        RValue out = NewArray(cells.data(), n);
        // NewArray made its own copies, so the ones held by the temporary cells are dropped here.
        for (RValue& c : cells) RValue_Release(&c);
        return out;
    }
    RValue out = RValue_MakeUndefined();
    RValue_Copy(&out, value);
    return out;
}

// Callers return when this is false, so they never index past the arguments they were given.
bool CountIs(int32_t argc, int32_t want, const char* builtin) {
    if (argc == want) return true;
    VM_ThrowError("%s() - wrong number of arguments", builtin);
    return false;
}

}  // namespace

EffectInstance::EffectInstance(const EffectInfo* effect) : QXObjectBase(0, KIND_UNSET), info(effect) {
    RegisterWithCollector(OBJECT_KIND_EFFECT_INSTANCE);
    unique = g_next_unique;
    // Starts again at 0 after 0x7FFFFFFF, because adding 1 there would overflow a signed int.
    g_next_unique = g_next_unique == 0x7FFFFFFF ? 0 : g_next_unique + 1;
}

// The host is not freed here: it is a separate object that Mark reports to the collector, and
// ClearWeakRefs only drops the pointer to it.
void EffectInstance::Free(bool keepMap) {
    ClearWeakRefs();
    QXObjectBase_FreeMembers(this, keepMap, nullptr);
    delete this;
}

// Hands `list` on to the release of the members, where Free passes null.
void EffectInstance::FreeDeferred(bool keepMap, runtime::GCDeferralList* list) {
    QXObjectBase_FreeMembers(this, keepMap, list);
    delete this;
}

bool EffectInstance::Mark(uint32_t* bitset, int32_t capacity) {
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    // The host is a plain pointer field and not a script member, so it has to be reported by hand;
    // otherwise the collector could free a host that this effect still uses.
    if (host != nullptr) GC_MarkObject(host, false);
    return true;
}

// Once this has run, Store() gives the effect itself instead of the host.
void EffectInstance::ClearWeakRefs() {
    host = nullptr;
    QXObjectBase::ClearWeakRefs();
}

// Exact, case-sensitive match against the description. The single-layer flag therefore does not
// count as a parameter unless a description lists that name.
bool EffectInstance::IsParameter(const char* name) const {
    if (info == nullptr || name == nullptr) return false;
    for (const EffectParam& p : info->params) {
        if (p.name == name) return true;
    }
    return false;
}

void EffectInstance::SetDefaults() {
    if (info == nullptr) return;
    for (const EffectParam& p : info->params) {
        // No member is made for such a parameter, so fx_get_parameter gives -1 and
        // fx_get_parameters leaves it out until a value is set.
        if (!p.has_defaults) continue;
        std::vector<RValue> values;
        if (p.type == kParamSampler) {
            for (const std::string& t : p.texts)
                values.push_back(RValue_MakeInt32(g_sprite_lookup != nullptr ? g_sprite_lookup(t.c_str()) : -1));
        } else {
            // Int and bool defaults lose their fraction: 2.7 is stored as 2, while a float
            // parameter keeps 2.7.
            for (double d : p.defaults)
                values.push_back(p.type == kParamFloat ? RValue_MakeReal(d) : RValue_MakeInt32(int32_t(d)));
        }
        // Without this check an empty default list would be stored as an array of length 0.
        if (values.empty()) continue;
        // One value is stored bare and not as an array of one: a parameter with 1 element gives a
        // number, one with 4 elements gives an array of 4.
        if (values.size() == 1) {
            Struct_AddValue(Store(), p.name.c_str(), &values[0], 0);
        } else {
            RValue array = NewArray(values.data(), int32_t(values.size()));
            Struct_AddValue(Store(), p.name.c_str(), &array, 0);
            // The reference made by NewArray belongs to this function, so it is released once the
            // member is set.
            RValue_Release(&array);
        }
    }
}

// `values` must point to `count` items of the C type that `type` selects, since the pointer is
// untyped: a count of 3 reads 12 bytes for type 2 but 3 bytes for type 3. The type is not compared
// with the one in the description.
void EffectInstance::SetParameterValue(const char* name, int32_t type, int32_t count, const void* values) {
    if (!IsParameter(name) || count < 1 || values == nullptr) return;
    std::vector<RValue> cells;
    for (int32_t i = 0; i < count; ++i) {
        switch (type) {
            case 1: cells.push_back(RValue_MakeReal(static_cast<const float*>(values)[i])); break;
            case 2: cells.push_back(RValue_MakeInt32(static_cast<const int32_t*>(values)[i])); break;
            case 3: cells.push_back(RValue_MakeInt32(static_cast<const uint8_t*>(values)[i])); break;
            case 4: {
                const char* sprite = static_cast<const char* const*>(values)[i];
                // A null entry in the name list gives -1 as well, without calling the lookup.
                cells.push_back(RValue_MakeInt32(g_sprite_lookup != nullptr && sprite != nullptr ? g_sprite_lookup(sprite) : -1));
                break;
            }
            // An unknown type is met on the first pass, before anything is stored, so the old
            // value stays.
            default: return;
        }
    }
    if (cells.size() == 1) {
        Struct_AddValue(Store(), name, &cells[0], 0);
        return;
    }
    RValue array = NewArray(cells.data(), int32_t(cells.size()));
    Struct_AddValue(Store(), name, &array, 0);
    RValue_Release(&array);
}

EffectInstance* EffectInstance_FromValue(const RValue* value) {
    if (value == nullptr || RValue_Kind(*value) != KIND_OBJECT || value->obj == nullptr) return nullptr;
    // The kind check is what makes the downcast below valid; other script objects give null.
    if (value->obj->objectKind != OBJECT_KIND_EFFECT_INSTANCE) return nullptr;
    return static_cast<EffectInstance*>(value->obj);
}

// The host is made before the effect object, so a missing shader or constructor returns null
// without leaving a half-built effect behind.
EffectInstance* EffectInstance_Create(const char* name) {
    if (name == nullptr) return nullptr;
    // The result is used without a null check because a description is made up for an unknown
    // name. With nothing stored and no global text, "blur" becomes a filter with the shader
    // "blur_shader", and creation then fails only if no such shader is found.
    const EffectInfo* info = Effects_GetInfo(name);
    QXObjectBase* host = nullptr;
    if (info->kind == kEffectFilter) {
        const int32_t shader = Shader_FindByName(info->program.c_str());
        if (shader < 0) return nullptr;
        host = new FilterHost(shader, info);
    } else if (info->kind == kEffectScripted) {
        host = g_scripted_host_maker != nullptr ? g_scripted_host_maker(info) : nullptr;
        if (host == nullptr) return nullptr;
    } else {
        return nullptr;
    }
    auto* fx = new EffectInstance(info);
    fx->host = host;
    // Has to follow the host assignment: before it, Store() is the effect itself and the host
    // would never see the defaults.
    fx->SetDefaults();
    // The flag is written as 0 from the start, because FilterHost::BeginLayer looks for it as a
    // member of the host.
    Struct_AddInt(fx->Store(), kSingleLayer, 0, 0);
    return fx;
}

QXObjectBase* EffectValue_GetHost(const RValue* value) {
    EffectInstance* fx = EffectInstance_FromValue(value);
    return fx != nullptr ? fx->host : nullptr;
}

bool Effect_CallMethod(const RValue* value, const char* name, int32_t argc, RValue* args) {
    return Object_CallMethodByName(EffectValue_GetHost(value), name, argc, args);
}

// Only drops the pointer to the prototype, which the object container keeps. The sprite lookup and
// the host maker stay installed.
void EffectInstance_ResetState() {
    g_next_unique = 0;
    g_parameter_prototype = nullptr;
}

void EffectInstance_SetSpriteLookup(SpriteIndexFn lookup) { g_sprite_lookup = lookup; }
void EffectInstance_SetScriptedHostMaker(ScriptedHostFn maker) { g_scripted_host_maker = maker; }

// ---- Builtins ----------------------------------------------------------------------------------

void Ffx_create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Set first so that a failed creation gives the script -1.
    result = RValue_MakeReal(-1.0);
    if (!CountIs(argc, 1, "fx_create")) return;
    if (EffectInstance* fx = EffectInstance_Create(Arg_AsString(args, 0))) result = RValue_MakeObject(fx);
}

void Ffx_get_name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (!CountIs(argc, 1, "fx_get_name")) return;
    const EffectInstance* fx = FxArg(args, 0, "fx_get_name", "parameter should be an FX object");
    if (fx != nullptr) RValue_AssignString(&result, fx->info->name.c_str());
}

void Ffx_get_parameter_names(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (!CountIs(argc, 1, "fx_get_parameter_names")) return;
    const EffectInstance* fx = FxArg(args, 0, "fx_get_parameter_names", "parameter should be an FX object");
    if (fx == nullptr) return;
    // An effect without parameters gives -1, not an empty array.
    result = RValue_MakeReal(-1.0);
    if (fx->info->params.empty()) return;
    std::vector<RValue> names(fx->info->params.size(), RValue_MakeUndefined());
    for (size_t i = 0; i < names.size(); ++i) RValue_AssignString(&names[i], fx->info->params[i].name.c_str());
    result = NewArray(names.data(), int32_t(names.size()));
    for (RValue& n : names) RValue_Release(&n);
}

// Gives -1 both for an unknown name and for a parameter that has no value yet. The value does not
// pass through CopyParameter as it does in fx_get_parameters.
void Ffx_get_parameter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (!CountIs(argc, 2, "fx_get_parameter")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_parameter", "first parameter should be an FX object");
    if (fx == nullptr) return;
    result = RValue_MakeReal(-1.0);
    const char* name = Arg_AsString(args, 1);
    if (!fx->IsParameter(name)) return;
    if (RValue* cell = fx->Store()->FindMemberByName(name)) RValue_Copy(&result, cell);
}

void Ffx_get_single_layer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (!CountIs(argc, 1, "fx_get_single_layer")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_single_layer", "parameter should be an FX object");
    if (fx == nullptr) return;
    QXObjectBase* store = fx->Store();
    // A missing flag reads as false, so an effect that never had it set gives 0.
    const RValue* cell = store->HasMember(kSingleLayer) ? store->FindMemberByName(kSingleLayer) : nullptr;
    result = RValue_MakeReal(cell != nullptr && Arg_AsBool(cell, 0) ? 1.0 : 0.0);
}

// With three arguments the value is stored as given; with more, the values from the third on
// become one array. A call with the effect, a name and 1, 0, 0, 1 has argc 6 and stores an array
// of 4. The result is -1 whether or not the parameter was set.
void Ffx_set_parameter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    result = RValue_MakeReal(-1.0);
    if (argc < 3) {
        VM_ThrowError("fx_set_parameter() - wrong number of arguments");
        return;
    }
    EffectInstance* fx = FxArg(args, 0, "fx_set_parameter", "first parameter should be an FX object");
    if (fx == nullptr) return;
    const char* name = Arg_AsString(args, 1);
    if (!fx->IsParameter(name)) return;
    if (argc == 3) {
        Struct_AddValue(fx->Store(), name, &args[2], 0);
        return;
    }
    RValue array = NewArray(&args[2], argc - 2);
    Struct_AddValue(fx->Store(), name, &array, 0);
    RValue_Release(&array);
}

// Stores 1 or 0 whatever true or false value the script passed.
void Ffx_set_single_layer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    result = RValue_MakeReal(-1.0);
    if (!CountIs(argc, 2, "fx_set_single_layer")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_set_single_layer", "first parameter should be an FX object");
    if (fx != nullptr) Struct_AddInt(fx->Store(), kSingleLayer, Arg_AsBool(args, 1) ? 1 : 0, 0);
}

// The struct is a snapshot: its arrays are rebuilt by CopyParameter, so editing them does not
// change the effect until the struct is given to fx_set_parameters.
void Ffx_get_parameters(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (!CountIs(argc, 1, "fx_get_parameters")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_parameters", "parameter should be an FX object");
    if (fx == nullptr) return;
    result = RValue_MakeReal(-1.0);
    if (fx->info->params.empty()) return;
    RValue_NewStruct(&result);
    // The structs made here share one prototype, reached through g_parameter_prototype.
    QXObjectBase_InitPrototype(result.obj, &g_parameter_prototype, "EffectParameterObject",
                               "[[EffectParameterObject]]", nullptr, 0);
    QXObjectBase* store = fx->Store();
    for (const EffectParam& p : fx->info->params) {
        if (!store->HasMember(p.name.c_str())) continue;
        RValue copy = CopyParameter(store->FindMemberByName(p.name.c_str()));
        Struct_AddValue(result.obj, p.name.c_str(), &copy, 0);
        RValue_Release(&copy);
    }
}

void Ffx_set_parameters(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    result = RValue_MakeReal(-1.0);
    if (!CountIs(argc, 2, "fx_set_parameters")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_set_parameters", "first parameter should be an FX object");
    if (fx == nullptr) return;
    // Any object is accepted, not just one made by fx_get_parameters; only its member names
    // matter.
    if (RValue_Kind(args[1]) != KIND_OBJECT || args[1].obj == nullptr) {
        VM_ThrowError("fx_set_parameters() - second parameter should be a parameter struct");
        return;
    }
    QXObjectBase* from = args[1].obj;
    // Walks the description and not the struct, so members that are no parameter are ignored, and
    // parameters the struct lacks keep their values. A struct naming one of three parameters
    // changes just that one.
    for (const EffectParam& p : fx->info->params) {
        if (!from->HasMember(p.name.c_str())) continue;
        RValue copy = CopyParameter(from->FindMemberByName(p.name.c_str()));
        Struct_AddValue(fx->Store(), p.name.c_str(), &copy, 0);
        RValue_Release(&copy);
    }
}
