// The gpu_* getters and setters, push and pop, the ds_map snapshots, and the flush builtins.
#include "render/gpu_state_builtins.h"

#include <cstdio>
#include <cstring>

#include "data/ds_core.h"
#include "data/ds_map.h"
#include "render/batcher.h"
#include "render/gpu_state.h"
#include "render/gpu_texture.h"
#include "render/render_hooks.h"
#include "render/script_arrays.h"
#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace render {
namespace {

using Args = RValue*;

// Reinterprets 32 bits as a float without changing them; memcpy does this without the aliasing
// trouble of a pointer cast. Render and sampler states are stored as int32_t, so a float state
// such as fog start travels as its bit pattern: 0x3F800000 comes back as 1.0.
float AsFloat(int32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The inverse of AsFloat. The double is narrowed to float first, so a script value can come back
// slightly changed: 0.1 is read back as about 0.100000001. A value that float holds exactly, such
// as 2.0 (0x40000000), survives the round trip.
int32_t FloatBits(double value)
{
    const float f = float(value);
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// The _ext getters and setters test a script's stage number here before they touch the sampler
// states, so a negative number or kSamplerStages itself is turned away.
bool IsStage(int32_t stage) { return stage >= 0 && stage < kSamplerStages; }

// ---- Keys of gpu_get_state and gpu_set_state ---------------------------------------------------

struct StateKey {
    // For a render key this is the whole ds_map key; for a sampler key it is only the front part,
    // and the stage number follows it.
    const char* name;
    // An RS_ number in kRenderKeys and an SS_ number in kSamplerKeys. The two tables must stay
    // apart, because the kind alone doesn't tell which state function to call.
    int32_t kind;
    // True when the state holds float bits. With the wrong flag a snapshot would show the bit
    // pattern as a number, 1065353216 in place of 1.0.
    bool is_float;
};

// gpu_get_state writes one entry for each row and gpu_set_state looks the same rows up by name, so
// a state added here is both saved and restored. The names are seen by scripts as ds_map keys, so
// a renamed row no longer matches maps that were filled with the old name.
const StateKey kRenderKeys[] = {
    {"blendenable", RS_BLENDENABLE, false},       {"ztestenable", RS_ZTESTENABLE, false},
    {"zfunc", RS_ZFUNC, false},                   {"zwriteenable", RS_ZWRITEENABLE, false},
    {"fogenable", RS_FOGENABLE, false},           {"fogcolor", RS_FOGCOLOR, false},
    {"fogstart", RS_FOGSTART, true},              {"fogend", RS_FOGEND, true},
    {"cullmode", RS_CULLMODE, false},             {"srcblend", RS_SRCBLEND, false},
    {"destblend", RS_DESTBLEND, false},           {"srcblendalpha", RS_SRCBLENDALPHA, false},
    {"destblendalpha", RS_DESTBLENDALPHA, false}, {"sepalphaenable", RS_SEPARATEALPHABLENDENABLE, false},
    {"colorwriteenable", RS_COLORWRITEENABLE, false}, {"alphatestenable", RS_ALPHATESTENABLE, false},
    {"alphatestref", RS_ALPHAREF, false},         {"alphatestfunc", RS_ALPHAFUNC, false},
};

// Each row stands for kSamplerStages map entries, one for each stage. gpu_set_state matches these
// names as prefixes and stops at the first hit, so no name here may be the beginning of another
// one.
const StateKey kSamplerKeys[] = {
    {"magfilter", SS_MAGFILTER, false}, {"minfilter", SS_MINFILTER, false}, {"mipfilter", SS_MIPFILTER, false},
    {"addressu", SS_ADDRESSU, false},   {"addressv", SS_ADDRESSV, false},   {"mipmip", SS_MINMIP, true},
    {"maxmip", SS_MAXMIP, true},        {"mipbias", SS_MIPBIAS, true},      {"maxaniso", SS_MAXANISO, false},
    {"mipenable", SS_MIPENABLE, false},
};

// Turns stored bits into the number a script sees. Whole-number states go through uint32_t, so a
// fog colour with its top byte set stays positive: 0xFF0000FF reads as 4278190335 and not as
// -16776961.
double KeyValue(const StateKey& key, int32_t bits)
{
    return key.is_float ? double(AsFloat(bits)) : double(uint32_t(bits));
}

// The way back from a map value to state bits, picked by the same is_float flag as KeyValue, so
// that a snapshot made by gpu_get_state can be given to gpu_set_state.
int32_t KeyBits(const StateKey& key, const RValue& value)
{
    // The Arg_ conversions take a pointer to mutable arguments and an index, so the const map
    // value is copied and passed as a list of one.
    RValue copy = value;
    return key.is_float ? FloatBits(Arg_AsReal(&copy, 0)) : Arg_AsInt32(&copy, 0);
}

// ---- Getters -----------------------------------------------------------------------------------

// A getter without arguments: `preset` when called with any, after `message`.
bool NoArgs(RValue& result, int32_t argc, double preset, const char* message)
{
    // The preset goes in before the count is checked. VM_ThrowError can return when errors are
    // suppressed, and the script then gets the preset as its result.
    result = RValue_MakeReal(preset);
    if (argc == 0) return true;
    VM_ThrowError("%s", message);
    return false;
}

// An _ext getter: true with the stage when there is exactly one argument and it names a stage.
bool OneStage(RValue& result, int32_t argc, Args args, double preset, const char* message, int32_t* stage)
{
    // As in NoArgs, the preset is stored first, so it is the result on each path that returns
    // false.
    result = RValue_MakeReal(preset);
    if (argc != 1) {
        VM_ThrowError("%s", message);
        return false;
    }
    *stage = Arg_AsInt32(args, 0);
    // A stage out of range is no error: the caller skips its read and the script gets the preset
    // without a message.
    return IsStage(*stage);
}

// Defines a getter that reduces a state to 1 or 0, so a state stored as 2 is still reported as 1.
// The error text is built from the function name by the # operator, so a renamed getter changes
// its message too.
#define QX_GET_FLAG(name, state)                                                              \
    void name(RValue& r, CInstance*, CInstance*, int32_t argc, Args)                          \
    {                                                                                         \
        if (NoArgs(r, argc, 0, #name "() - shouldn't take any arguments"))                    \
            r = RValue_MakeReal(GPUState_GetRenderState(state) != 0 ? 1.0 : 0.0);             \
    }
// Like QX_GET_FLAG, but gives the stored number itself, read as unsigned.
#define QX_GET_VALUE(name, state)                                                             \
    void name(RValue& r, CInstance*, CInstance*, int32_t argc, Args)                          \
    {                                                                                         \
        if (NoArgs(r, argc, 0, #name "() - shouldn't take any arguments"))                    \
            r = RValue_MakeReal(double(uint32_t(GPUState_GetRenderState(state))));            \
    }

// The rows below differ only in the choice between flag and value. A state with more than two
// meaningful values, such as the depth function or the cull mode, has to use QX_GET_VALUE or it
// would collapse to 1.
QX_GET_FLAG(gpu_get_blendenable, RS_BLENDENABLE)
QX_GET_FLAG(gpu_get_ztestenable, RS_ZTESTENABLE)
QX_GET_FLAG(gpu_get_zwriteenable, RS_ZWRITEENABLE)
QX_GET_VALUE(gpu_get_zfunc, RS_ZFUNC)
QX_GET_VALUE(gpu_get_cullmode, RS_CULLMODE)
QX_GET_FLAG(gpu_get_alphatestenable, RS_ALPHATESTENABLE)
QX_GET_VALUE(gpu_get_alphatestref, RS_ALPHAREF)
QX_GET_VALUE(gpu_get_blendmode_src, RS_SRCBLEND)
QX_GET_VALUE(gpu_get_blendmode_dest, RS_DESTBLEND)
QX_GET_VALUE(gpu_get_blendmode_srcalpha, RS_SRCBLENDALPHA)
QX_GET_VALUE(gpu_get_blendmode_destalpha, RS_DESTBLENDALPHA)

#undef QX_GET_FLAG
#undef QX_GET_VALUE

// The blend-mode table: mode number -> source and destination factor.
constexpr int32_t kBlendModes[4][2] = {{5, 6}, {5, 2}, {5, 4}, {1, 4}};

// Works backwards from the four blend factors to a mode number. The result stays -1 when the alpha
// factors differ from the colour factors, or when the pair is in no row of kBlendModes. For
// example, source 5 and destination 2 for both colour and alpha give mode 1.
void gpu_get_blendmode(RValue& r, CInstance*, CInstance*, int32_t argc, Args)
{
    if (!NoArgs(r, argc, -1, "gpu_get_blendmode() - shouldn't take any arguments")) return;
    const int32_t src = GPUState_GetRenderState(RS_SRCBLEND), dest = GPUState_GetRenderState(RS_DESTBLEND);
    if (src != GPUState_GetRenderState(RS_SRCBLENDALPHA) || dest != GPUState_GetRenderState(RS_DESTBLENDALPHA)) return;
    for (int32_t mode = 0; mode < 4; ++mode) {
        // The loop needs no break, because the four rows are all different and at most one can
        // match.
        if (kBlendModes[mode][0] == src && kBlendModes[mode][1] == dest) r = RValue_MakeReal(mode);
    }
}

// Reads the listed states in order and returns them as a script array. The buffer holds four
// values, so count must not go above 4.
void return_states(RValue& r, const int32_t* kinds, int32_t count)
{
    double values[4];
    for (int32_t i = 0; i < count; ++i) values[i] = double(uint32_t(GPUState_GetRenderState(kinds[i])));
    set_real_array(r, values, count);
}

void gpu_get_blendmode_ext(RValue& r, CInstance*, CInstance*, int32_t argc, Args)
{
    // The order is part of the script interface: source, then destination, the same order in which
    // gpu_set_blendmode_ext takes them. The array can therefore be handed straight back to the
    // setter.
    static const int32_t kinds[] = {RS_SRCBLEND, RS_DESTBLEND};
    if (NoArgs(r, argc, -1, "gpu_get_blendmode_ext() - shouldn't take any arguments")) return_states(r, kinds, 2);
}

void gpu_get_blendmode_ext_sepalpha(RValue& r, CInstance*, CInstance*, int32_t argc, Args)
{
    // Colour factors come first, then alpha factors, matching the argument order of
    // gpu_set_blendmode_ext_sepalpha.
    static const int32_t kinds[] = {RS_SRCBLEND, RS_DESTBLEND, RS_SRCBLENDALPHA, RS_DESTBLENDALPHA};
    if (NoArgs(r, argc, -1, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments")) return_states(r, kinds, 4);
}

void gpu_get_colourwriteenable(RValue& r, CInstance*, CInstance*, int32_t argc, Args)
{
    if (!NoArgs(r, argc, 0, "gpu_get_colorwriteenable_r() - shouldn't take any arguments")) return;
    const int32_t mask = GPUState_GetRenderState(RS_COLORWRITEENABLE);
    // Unpacks the mask from the lowest bit up, one array element for each bit. A mask of 5 gives
    // [1, 0, 1, 0]; gpu_set_colourwriteenable packs the same four elements back into 5.
    const double values[4] = {double(mask & 1), double((mask >> 1) & 1), double((mask >> 2) & 1), double((mask >> 3) & 1)};
    set_real_array(r, values, 4);
}

// Doesn't look at the argument count, unlike the getters that go through NoArgs. The array has the
// layout that gpu_set_fog accepts: enable, colour, start, end.
void gpu_get_fog(RValue& r, CInstance*, CInstance*, int32_t, Args)
{
    // Each element needs its own conversion: the flag becomes 1 or 0, the colour is read as
    // unsigned to stay positive, and start and end are float bits that must go through AsFloat.
    const double values[4] = {GPUState_GetRenderState(RS_FOGENABLE) != 0 ? 1.0 : 0.0,
                              double(uint32_t(GPUState_GetRenderState(RS_FOGCOLOR))),
                              double(AsFloat(GPUState_GetRenderState(RS_FOGSTART))),
                              double(AsFloat(GPUState_GetRenderState(RS_FOGEND)))};
    set_real_array(r, values, 4);
}

// Sampler getters: a whole-number state, a float state, or a 1/0 test of the state.
enum class SamplerRead { kValue, kFloat, kIsOne, kIsZero };

// Fetches one sampler state and converts it in the way the getter asked for. kIsZero serves the
// repeat getter, where the stored 0 means true; kValue keeps the sign, unlike the render-state
// getters.
double ReadSampler(int32_t stage, int32_t kind, SamplerRead how)
{
    const int32_t v = GPUState_GetSamplerState(stage, kind);
    switch (how) {
        case SamplerRead::kFloat: return double(AsFloat(v));
        case SamplerRead::kIsOne: return v == 1 ? 1.0 : 0.0;
        case SamplerRead::kIsZero: return v == 0 ? 1.0 : 0.0;
        default: return double(v);
    }
}

// Defines a pair of getters over one sampler state. The plain one reads stage 0 and stands for all
// stages, which holds as long as the plain setter was used; after an _ext setter the stages can
// differ, and only the _ext getter shows it.
#define QX_GET_SAMPLER(name, kind, how, preset, message, ext_name, ext_message)                          \
    void name(RValue& r, CInstance*, CInstance*, int32_t argc, Args)                                      \
    {                                                                                                     \
        if (NoArgs(r, argc, preset, message)) r = RValue_MakeReal(ReadSampler(0, kind, how));            \
    }                                                                                                     \
    void ext_name(RValue& r, CInstance*, CInstance*, int32_t argc, Args args)                             \
    {                                                                                                     \
        int32_t stage = 0;                                                                                \
        if (OneStage(r, argc, args, preset, ext_message, &stage)) r = RValue_MakeReal(ReadSampler(stage, kind, how)); \
    }

// The matching setters write two states, mag and min filter or address U and V, but these getters
// look at the first of each pair only. If gpu_set_state gave the two different values, the result
// follows SS_MAGFILTER or SS_ADDRESSU.
QX_GET_SAMPLER(gpu_get_texfilter, SS_MAGFILTER, SamplerRead::kIsOne, 0, "gpu_get_texfilter() - shouldn't take any arguments",
               gpu_get_texfilter_ext, "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index")
QX_GET_SAMPLER(gpu_get_texrepeat, SS_ADDRESSU, SamplerRead::kIsZero, 0, "gpu_get_texrepeat() - shouldn't take any arguments",
               gpu_get_texrepeat_ext, "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index")
QX_GET_SAMPLER(gpu_get_tex_mip_filter, SS_MIPFILTER, SamplerRead::kValue, -1,
               "gpu_get_texmipfilter() - shouldn't take any arguments", gpu_get_tex_mip_filter_ext,
               "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index")
QX_GET_SAMPLER(gpu_get_tex_mip_bias, SS_MIPBIAS, SamplerRead::kFloat, -1,
               "gpu_get_texmipbias() - shouldn't take any parameters", gpu_get_tex_mip_bias_ext,
               "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index")
QX_GET_SAMPLER(gpu_get_tex_min_mip, SS_MINMIP, SamplerRead::kFloat, -1, "gpu_get_texminmip() - shouldn't take any parameters",
               gpu_get_tex_min_mip_ext, "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index")
QX_GET_SAMPLER(gpu_get_tex_max_mip, SS_MAXMIP, SamplerRead::kFloat, -1, "gpu_get_texmaxmip() - shouldn't take any parameters",
               gpu_get_tex_max_mip_ext, "gpu_get_texmaxmip_ext() - should take stage index")
QX_GET_SAMPLER(gpu_get_tex_max_aniso, SS_MAXANISO, SamplerRead::kValue, -1,
               "gpu_get_texmaxaniso() - shouldn't take any parameters", gpu_get_tex_max_aniso_ext,
               "gpu_get_texmaxaniso_ext() - should take stage index")
QX_GET_SAMPLER(gpu_get_tex_mip_enable, SS_MIPENABLE, SamplerRead::kValue, -1,
               "gpu_get_texmipenable() - shouldn't take any parameters", gpu_get_tex_mip_enable_ext,
               "gpu_get_texmipenable_ext() - should take stage index")

#undef QX_GET_SAMPLER

void gpu_get_state(RValue& r, CInstance*, CInstance*, int32_t, Args)
{
    // Held until the function returns, so it covers creating the map, looking it up and filling
    // it.
    DsLock lock;
    const int32_t id = DsMap_CreateFromPairs(0, nullptr);
    DsMap* map = DsMap_FromIndex(id);
    // The script receives the index of a new map on each call. Nothing here destroys that map, so
    // it stays until the script does so.
    r = RValue_MakeReal(id);
    if (map == nullptr) return;
    for (const StateKey& key : kRenderKeys) {
        map->AddNumberOrString(key.name, KeyValue(key, GPUState_GetRenderState(key.kind)), nullptr);
    }
    // Room for the longest sampler name, nine letters, with a stage number and the closing zero.
    char name[32];
    for (const StateKey& key : kSamplerKeys) {
        for (int32_t stage = 0; stage < kSamplerStages; ++stage) {
            // Joins name and stage without a separator, so the address state of stage 3 gets the
            // key addressu3. gpu_set_state takes the key apart again, so the two formats must
            // change together.
            std::snprintf(name, sizeof name, "%s%d", key.name, stage);
            map->AddNumberOrString(name, KeyValue(key, GPUState_GetSamplerState(stage, key.kind)), nullptr);
        }
    }
}

// ---- Setters -----------------------------------------------------------------------------------

// Exactly `count` arguments, else `message`; the result is -1 either way.
bool Count(RValue& r, int32_t argc, int32_t count, const char* message)
{
    // Set before the check, so that setters which later refuse a bad stage or range also end with
    // -1 and need no result of their own.
    r = RValue_MakeReal(-1.0);
    if (argc == count) return true;
    VM_ThrowError("%s", message);
    return false;
}

// The `read` argument is pasted in as an expression and runs only after Count has agreed. A call
// without arguments therefore never reaches args[0].
#define QX_SET_STATE(name, state, read, message)                                   \
    void name(RValue& r, CInstance*, CInstance*, int32_t argc, Args args)          \
    {                                                                              \
        if (Count(r, argc, 1, message)) GPUState_SetRenderState(state, read);      \
    }

// The integer reads store the script's number as it is, while the Arg_AsBool rows store exactly 1
// or 0. The flag getters hide the difference, since they only test for non-zero.
QX_SET_STATE(gpu_set_blendenable, RS_BLENDENABLE, Arg_AsInt32(args, 0),
             "gpu_set_blendenable() - wrong number of parameters (takes a single true\\false parameter)")
QX_SET_STATE(gpu_set_ztestenable, RS_ZTESTENABLE, Arg_AsInt32(args, 0),
             "gpu_set_ztestenable() - wrong number of parameters (takes a single true\\false parameter)")
QX_SET_STATE(gpu_set_zwriteenable, RS_ZWRITEENABLE, Arg_AsBool(args, 0) ? 1 : 0,
             "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\\false parameter)")
QX_SET_STATE(gpu_set_zfunc, RS_ZFUNC, Arg_AsInt32(args, 0), "gpu_set_zfunc() - should be passed a single parameter")
QX_SET_STATE(gpu_set_cullmode, RS_CULLMODE, Arg_AsInt32(args, 0), "gpu_set_cullmode() - should be passed a single parameter")
QX_SET_STATE(gpu_set_alphatestenable, RS_ALPHATESTENABLE, Arg_AsBool(args, 0) ? 1 : 0,
             "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\\false parameter)")
QX_SET_STATE(gpu_set_alphatestref, RS_ALPHAREF, Arg_AsInt32(args, 0),
             "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)")

#undef QX_SET_STATE

void gpu_set_blendmode(RValue& r, CInstance*, CInstance*, int32_t argc, Args args)
{
    // The mode number is handed on unchecked to GPUState_SetBlendModeType. The separate alpha
    // switch is then turned off, so that an earlier gpu_set_blendmode_ext_sepalpha doesn't stay in
    // force.
    if (!Count(r, argc, 1, "gpu_set_blendmode() - should be passed a single parameter")) return;
    GPUState_SetBlendModeType(Arg_AsInt32(args, 0));
    GPUState_SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
}

// The values of a setter that takes `count` arguments or one array of them: false after the
// error that applies. With `at_least`, a longer array is good too.
bool ArgsOrArray(int32_t argc, Args args, int32_t count, bool at_least, const char* count_message,
                 const char* array_message, RValue* out)
{
    // The plain argument form is tried first. `out` must have room for `count` values, and it is
    // filled only on the paths that return true.
    if (argc == count) {
        for (int32_t i = 0; i < count; ++i) out[i] = args[i];
        return true;
    }
    // Only a single argument can be the array form. Any other count, or one argument that isn't an
    // array, ends in the count message; an array of the wrong length gets the array message.
    RefDynamicArrayOfRValue* array = argc == 1 ? array_argument(argc, args, 0) : nullptr;
    if (array == nullptr) {
        VM_ThrowError("%s", count_message);
        return false;
    }
    const int32_t length = Array_GetLength(array);
    // With a count of 2 and `at_least` set, an array of three passes and its third value is
    // ignored. Without `at_least`, an array of five fails where four are wanted.
    if (at_least ? length < count : length != count) {
        VM_ThrowError("%s", array_message);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) out[i] = *Array_GetElement(array, i);
    return true;
}

void gpu_set_blendmode_ext(RValue& r, CInstance*, CInstance*, int32_t argc, Args args)
{
    r = RValue_MakeReal(-1.0);
    RValue v[2];
    // The only caller that passes `at_least`, so an array from gpu_get_blendmode_ext_sepalpha is
    // accepted too and only its first two values are used.
    if (!ArgsOrArray(argc, args, 2, true, "gpu_set_blendmode_ext() - should be passed two parameters",
                     "gpu_set_blendmode_ext() - invalid array (must be 2 values)", v))
        return;
    // Both values are converted once and written to colour and alpha alike. Equal pairs are what
    // gpu_get_blendmode needs to recognise a mode: after factors 1 and 4 it finds row 3.
    const int32_t src = Arg_AsInt32(v, 0), dest = Arg_AsInt32(v, 1);
    GPUState_SetRenderState(RS_SRCBLEND, src);
    GPUState_SetRenderState(RS_DESTBLEND, dest);
    GPUState_SetRenderState(RS_SRCBLENDALPHA, src);
    GPUState_SetRenderState(RS_DESTBLENDALPHA, dest);
    GPUState_SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
}

void gpu_set_blendmode_ext_sepalpha(RValue& r, CInstance*, CInstance*, int32_t argc, Args args)
{
    r = RValue_MakeReal(-1.0);
    RValue v[4];
    if (!ArgsOrArray(argc, args, 4, false, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                     "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)", v))
        return;
    GPUState_SetRenderState(RS_SRCBLEND, Arg_AsInt32(v, 0));
    GPUState_SetRenderState(RS_DESTBLEND, Arg_AsInt32(v, 1));
    GPUState_SetRenderState(RS_SRCBLENDALPHA, Arg_AsInt32(v, 2));
    GPUState_SetRenderState(RS_DESTBLENDALPHA, Arg_AsInt32(v, 3));
    // This switch must be 1 here, while the two other blend setters put it back to 0. It tells the
    // state cache that the alpha factors written above stand apart from the colour factors.
    GPUState_SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
}

void gpu_set_colourwriteenable(RValue& r, CInstance*, CInstance*, int32_t argc, Args args)
{
    r = RValue_MakeReal(-1.0);
    RValue v[4];
    if (!ArgsOrArray(argc, args, 4, false, "gpu_set_colourwriteenable() - should be passed four parameters",
                     "gpu_set_colourwriteenable() - invalid array (must be 4 values)", v))
        return;
    int32_t mask = 0;
    for (int32_t i = 0; i < 4; ++i) {
        // Element i sets bit i when it isn't zero, so [1, 0, 1, 0] becomes 5. The test is made on
        // the real value, so 0.5 counts as on, and a negative number does too.
        if (Arg_AsReal(v, i) != 0.0) mask |= 1 << i;
    }
    GPUState_SetRenderState(RS_COLORWRITEENABLE, mask);
}

void gpu_set_fog(RValue& r, CInstance*, CInstance*, int32_t argc, Args args)
{
    r = RValue_MakeReal(-1.0);
    RValue v[4];
    if (!ArgsOrArray(argc, args, 4, false, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                     "gpu_set_fog() - invalid array (must be 4 values)", v))
        return;
    const int32_t enable = Arg_AsInt32(v, 0);
    GPUState_SetRenderState(RS_FOGENABLE, enable);
    // Turning fog off leaves the stored colour, start and end as they were, and the last three
    // arguments are not used. They must still be given, because the count was checked before.
    if (enable == 0) return;
    // Drops whatever the script has in the top byte and sets it to 0xFF, so 0x123456 is stored as
    // 0xFF123456. gpu_get_fog returns the stored form, with that top byte.
    GPUState_SetRenderState(RS_FOGCOLOR, int32_t(0xFF000000u | (Arg_AsUInt32(v, 1) & 0xFFFFFFu)));
    // Start and end are stored as float bits, which is why kRenderKeys marks them as float and
    // gpu_get_fog reads them through AsFloat. A plain integer written here would be read back as a
    // quite different number.
    GPUState_SetRenderState(RS_FOGSTART, FloatBits(Arg_AsReal(v, 2)));
    GPUState_SetRenderState(RS_FOGEND, FloatBits(Arg_AsReal(v, 3)));
}

// Sampler setters: one value for all stages, or (_ext) a stage and a value.
void SetAllStages(int32_t kind, int32_t value)
{
    for (int32_t stage = 0; stage < kSamplerStages; ++stage) GPUState_SetSamplerState(stage, kind, value);
}

// These four readers share one signature so that QX_SET_SAMPLER can take any of them by name. The
// index is 0 in the plain setters and 1 in the _ext ones, where the stage comes first.
int32_t FilterValue(Args args, int32_t i) { return Arg_AsBool(args, i) ? 1 : 0; }
// Inverted on purpose of the state's meaning: repeat on is stored as 0 and off as 1, which is the
// reverse of the kIsZero test in gpu_get_texrepeat.
int32_t RepeatValue(Args args, int32_t i) { return Arg_AsBool(args, i) ? 0 : 1; }
int32_t IntValue(Args args, int32_t i) { return Arg_AsInt32(args, i); }
// The getters for these states use SamplerRead::kFloat, and the two sides must agree. A bias of 1
// is stored as 0x3F800000.
int32_t FloatValue(Args args, int32_t i) { return FloatBits(Arg_AsReal(args, i)); }

// The anisotropy range check: false after the console line.
bool AnisoInRange(int32_t value)
{
    // Both ends are allowed, so 1 and 16 pass while 0 and 17 are refused. A refusal only prints a
    // line: no script error is raised and the state keeps its old value.
    if (value >= 1 && value <= 16) return true;
    DebugConsole_Printf("gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
    return false;
}

// Defines a plain setter for all stages and an _ext setter for one. The value is converted once
// and written to one or two states. In the _ext form a stage out of range ends the call silently,
// before the value is read.
#define QX_SET_SAMPLER(name, ext_name, message, ext_message, read, kind2)                         \
    void name(RValue& r, CInstance*, CInstance*, int32_t argc, Args args)                          \
    {                                                                                             \
        if (!Count(r, argc, 1, message)) return;                                                  \
        const int32_t value = read(args, 0);                                                      \
        SetAllStages(kind2[0], value);                                                            \
        if (kind2[1] >= 0) SetAllStages(kind2[1], value);                                         \
    }                                                                                             \
    void ext_name(RValue& r, CInstance*, CInstance*, int32_t argc, Args args)                      \
    {                                                                                             \
        if (!Count(r, argc, 2, ext_message)) return;                                              \
        const int32_t stage = Arg_AsInt32(args, 0);                                               \
        if (!IsStage(stage)) return;                                                              \
        const int32_t value = read(args, 1);                                                      \
        GPUState_SetSamplerState(stage, kind2[0], value);                                         \
        if (kind2[1] >= 0) GPUState_SetSamplerState(stage, kind2[1], value);                      \
    }

// The states a setter writes, in the order of the writes. A pair like this one keeps both filters
// equal when a script sets texture filtering.
constexpr int32_t kFilterKinds[2] = {SS_MAGFILTER, SS_MINFILTER};
constexpr int32_t kRepeatKinds[2] = {SS_ADDRESSU, SS_ADDRESSV};
// The -1 marks an empty second slot; the macro writes the second state only when its number is 0
// or more.
constexpr int32_t kMipFilterKinds[2] = {SS_MIPFILTER, -1};
constexpr int32_t kMipBiasKinds[2] = {SS_MIPBIAS, -1};
constexpr int32_t kMinMipKinds[2] = {SS_MINMIP, -1};
constexpr int32_t kMaxMipKinds[2] = {SS_MAXMIP, -1};
constexpr int32_t kMipEnableKinds[2] = {SS_MIPENABLE, -1};

// The reader named in each row must fit the way the state is read elsewhere: FloatValue belongs to
// the states marked as float in kSamplerKeys, and FilterValue, RepeatValue and IntValue to the
// whole-number ones.
QX_SET_SAMPLER(gpu_set_texfilter, gpu_set_texfilter_ext, "gpu_set_texfilter() - should be passed a single parameter",
               "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)", FilterValue,
               kFilterKinds)
QX_SET_SAMPLER(gpu_set_texrepeat, gpu_set_texrepeat_ext, "gpu_set_texrepeat() - should be passed a single parameter",
               "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)", RepeatValue,
               kRepeatKinds)
QX_SET_SAMPLER(gpu_set_tex_mip_filter, gpu_set_tex_mip_filter_ext,
               "gpu_set_texmipfilter() - should be passed a single parameter",
               "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)", IntValue,
               kMipFilterKinds)
QX_SET_SAMPLER(gpu_set_tex_mip_bias, gpu_set_tex_mip_bias_ext, "gpu_set_texmipbias() - should be passed a single parameter",
               "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)", FloatValue,
               kMipBiasKinds)
QX_SET_SAMPLER(gpu_set_tex_min_mip, gpu_set_tex_min_mip_ext, "gpu_set_texminmip() - should be passed a single parameter",
               "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)", FloatValue,
               kMinMipKinds)
QX_SET_SAMPLER(gpu_set_tex_max_mip, gpu_set_tex_max_mip_ext, "gpu_set_texmaxmip() - should be passed a single parameter",
               "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)", FloatValue,
               kMaxMipKinds)
QX_SET_SAMPLER(gpu_set_tex_mip_enable, gpu_set_tex_mip_enable_ext,
               "gpu_set_texmipenable() - should be passed a single parameter",
               "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)", IntValue,
               kMipEnableKinds)

#undef QX_SET_SAMPLER

void gpu_set_tex_max_aniso(RValue& r, CInstance*, CInstance*, int32_t argc, Args args)
{
    // Written out by hand because the value can be refused, which QX_SET_SAMPLER has no step for.
    if (!Count(r, argc, 1, "gpu_set_texmaxaniso() - should be passed a single parameter")) return;
    const int32_t value = Arg_AsInt32(args, 0);
    if (AnisoInRange(value)) SetAllStages(SS_MAXANISO, value);
}

void gpu_set_tex_max_aniso_ext(RValue& r, CInstance*, CInstance*, int32_t argc, Args args)
{
    if (!Count(r, argc, 2, "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"))
        return;
    const int32_t stage = Arg_AsInt32(args, 0);
    const int32_t value = Arg_AsInt32(args, 1);
    // The stage is tested first, so a call with a bad stage ends silently even when the value is
    // out of range too; the console line appears only for a valid stage.
    if (IsStage(stage) && AnisoInRange(value)) GPUState_SetSamplerState(stage, SS_MAXANISO, value);
}

void gpu_set_state(RValue& r, CInstance*, CInstance*, int32_t argc, Args args)
{
    if (!Count(r, argc, 1, "gpu_set_state() - wrong number of arguments - should take ds_map")) return;
    // Keeps the lock through the lookup and the whole walk over the map, until the function
    // returns.
    DsLock lock;
    DsMap* map = DsMap_FromIndex(Arg_AsInt32(args, 0));
    if (map == nullptr) {
        VM_ThrowError("gpu_set_state() - ds_map index is invalid");
        return;
    }
    // Applies the entries one by one in the map's own order. States whose keys are absent keep
    // their values, so a script may pass a map with just a few entries. A `return` inside the
    // lambda ends the work on one entry, not the walk.
    map->ForEach([](const DsMapNode& node) {
        if (RValue_Kind(node.key) != KIND_STRING) return;  // only text keys name states
        const char* key = node.key.str != nullptr ? node.key.str->text : nullptr;
        if (key == nullptr) return;
        for (const StateKey& k : kRenderKeys) {
            // Render keys must match in full, and they are tried before the sampler prefixes. A
            // key found in neither table is passed over without an error.
            if (std::strcmp(key, k.name) == 0) {
                GPUState_SetRenderState(k.kind, KeyBits(k, node.value));
                return;
            }
        }
        for (const StateKey& k : kSamplerKeys) {
            const size_t n = std::strlen(k.name);
            // Only the first n characters are compared here, because the stage number follows the
            // name. For addressu3 the name addressu matches with n = 8.
            if (std::strncmp(key, k.name, n) != 0) continue;
            const char* digits = key + n;
            int32_t stage = 0;
            bool any = false;
            // Reads the decimal stage number: the digits 1 and 2 give 1 * 10 + 2 = 12. The test
            // against 1000 ends the loop after at most one more digit than that, so a long run of
            // digits can't overflow the integer.
            for (; *digits >= '0' && *digits <= '9' && stage < 1000; ++digits, any = true) stage = stage * 10 + (*digits - '0');
            if (any) GPUState_SetSamplerState(stage, k.kind, KeyBits(k, node.value));
            return;
        }
    });
}

// Push and pop leave the result as it was passed in and ignore their arguments; the stack itself
// belongs to GPUState.
void gpu_push_state(RValue&, CInstance*, CInstance*, int32_t, Args) { GPUState_Push(); }
void gpu_pop_state(RValue&, CInstance*, CInstance*, int32_t, Args) { GPUState_Pop(); }

void draw_flush(RValue& r, CInstance*, CInstance*, int32_t, Args)
{
    // Sends out the vertices gathered so far, so that they are drawn ahead of whatever the script
    // does next.
    VertexBuilder_Flush();
    r = RValue_MakeReal(0.0);
}

void draw_texture_flush(RValue& r, CInstance*, CInstance*, int32_t, Args)
{
    // The pending vertices go first, while the textures they use still have their GPU side; the
    // texture flush after it takes that away.
    VertexBuilder_Flush();
    // With false, textures marked to be spared on flush keep their GPU resources. The screen
    // target is one of them.
    GPUTexture_FlushAll(false);
    render::log_debugger_event(4, "Flushed all textures");
    r = RValue_MakeReal(0.0);
}

// Kept apart from the gpu_* rows so that the two flush builtins can be registered on their own.
const runtime::BuiltinRow kFlushRows[] = {
    {"draw_texture_flush", draw_texture_flush, 0},
    {"draw_flush", draw_flush, 0},
};

// Each row gives the script name, the function and the argument count, with -1 for the setters
// that take either separate values or one array. Several names share one function, such as the two
// spellings of colour, so a change in the function reaches both. The functions mostly check the
// count again themselves.
const runtime::BuiltinRow kGpuStateRows[] = {
    // Getters.
    {"gpu_get_blendenable", gpu_get_blendenable, 0},
    {"gpu_get_ztestenable", gpu_get_ztestenable, 0},
    {"gpu_get_zwriteenable", gpu_get_zwriteenable, 0},
    {"gpu_get_zfunc", gpu_get_zfunc, 0},
    {"gpu_get_cullmode", gpu_get_cullmode, 0},
    {"gpu_get_alphatestenable", gpu_get_alphatestenable, 0},
    {"gpu_get_alphatestref", gpu_get_alphatestref, 0},
    {"gpu_get_blendmode", gpu_get_blendmode, 0},
    {"gpu_get_blendmode_src", gpu_get_blendmode_src, 0},
    {"gpu_get_blendmode_dest", gpu_get_blendmode_dest, 0},
    {"gpu_get_blendmode_srcalpha", gpu_get_blendmode_srcalpha, 0},
    {"gpu_get_blendmode_destalpha", gpu_get_blendmode_destalpha, 0},
    {"gpu_get_blendmode_ext", gpu_get_blendmode_ext, 0},
    {"gpu_get_blendmode_ext_sepalpha", gpu_get_blendmode_ext_sepalpha, 0},
    {"gpu_get_colourwriteenable", gpu_get_colourwriteenable, 0},
    {"gpu_get_colorwriteenable", gpu_get_colourwriteenable, 0},
    {"gpu_get_fog", gpu_get_fog, 0},
    {"gpu_get_texfilter", gpu_get_texfilter, 0},
    {"gpu_get_tex_filter", gpu_get_texfilter, 0},
    {"gpu_get_texfilter_ext", gpu_get_texfilter_ext, 1},
    {"gpu_get_tex_filter_ext", gpu_get_texfilter_ext, 1},
    {"gpu_get_texrepeat", gpu_get_texrepeat, 0},
    {"gpu_get_tex_repeat", gpu_get_texrepeat, 0},
    {"gpu_get_texrepeat_ext", gpu_get_texrepeat_ext, 1},
    {"gpu_get_tex_repeat_ext", gpu_get_texrepeat_ext, 1},
    {"gpu_get_tex_mip_filter", gpu_get_tex_mip_filter, 0},
    {"gpu_get_tex_mip_filter_ext", gpu_get_tex_mip_filter_ext, 1},
    {"gpu_get_tex_mip_bias", gpu_get_tex_mip_bias, 0},
    {"gpu_get_tex_mip_bias_ext", gpu_get_tex_mip_bias_ext, 1},
    {"gpu_get_tex_min_mip", gpu_get_tex_min_mip, 0},
    {"gpu_get_tex_min_mip_ext", gpu_get_tex_min_mip_ext, 1},
    {"gpu_get_tex_max_mip", gpu_get_tex_max_mip, 0},
    {"gpu_get_tex_max_mip_ext", gpu_get_tex_max_mip_ext, 1},
    {"gpu_get_tex_max_aniso", gpu_get_tex_max_aniso, 0},
    {"gpu_get_tex_max_aniso_ext", gpu_get_tex_max_aniso_ext, 1},
    {"gpu_get_tex_mip_enable", gpu_get_tex_mip_enable, 0},
    {"gpu_get_tex_mip_enable_ext", gpu_get_tex_mip_enable_ext, 1},
    {"gpu_get_state", gpu_get_state, 0},
    // Setters.
    {"gpu_set_blendenable", gpu_set_blendenable, 1},
    {"gpu_set_ztestenable", gpu_set_ztestenable, 1},
    {"gpu_set_zwriteenable", gpu_set_zwriteenable, 1},
    {"gpu_set_zfunc", gpu_set_zfunc, 1},
    {"gpu_set_cullmode", gpu_set_cullmode, 1},
    {"gpu_set_alphatestenable", gpu_set_alphatestenable, 1},
    {"gpu_set_alphatestref", gpu_set_alphatestref, 1},
    {"gpu_set_blendmode", gpu_set_blendmode, 1},
    {"gpu_set_blendmode_ext", gpu_set_blendmode_ext, -1},
    {"gpu_set_blendmode_ext_sepalpha", gpu_set_blendmode_ext_sepalpha, -1},
    {"gpu_set_colourwriteenable", gpu_set_colourwriteenable, -1},
    {"gpu_set_colorwriteenable", gpu_set_colourwriteenable, -1},
    {"gpu_set_fog", gpu_set_fog, -1},
    {"gpu_set_texfilter", gpu_set_texfilter, 1},
    {"gpu_set_tex_filter", gpu_set_texfilter, 1},
    {"gpu_set_texfilter_ext", gpu_set_texfilter_ext, 2},
    {"gpu_set_tex_filter_ext", gpu_set_texfilter_ext, 2},
    {"gpu_set_texrepeat", gpu_set_texrepeat, 1},
    {"gpu_set_tex_repeat", gpu_set_texrepeat, 1},
    {"gpu_set_texrepeat_ext", gpu_set_texrepeat_ext, 2},
    {"gpu_set_tex_repeat_ext", gpu_set_texrepeat_ext, 2},
    {"gpu_set_tex_mip_filter", gpu_set_tex_mip_filter, 1},
    {"gpu_set_tex_mip_filter_ext", gpu_set_tex_mip_filter_ext, 2},
    {"gpu_set_tex_mip_bias", gpu_set_tex_mip_bias, 1},
    {"gpu_set_tex_mip_bias_ext", gpu_set_tex_mip_bias_ext, 2},
    {"gpu_set_tex_min_mip", gpu_set_tex_min_mip, 1},
    {"gpu_set_tex_min_mip_ext", gpu_set_tex_min_mip_ext, 2},
    {"gpu_set_tex_max_mip", gpu_set_tex_max_mip, 1},
    {"gpu_set_tex_max_mip_ext", gpu_set_tex_max_mip_ext, 2},
    {"gpu_set_tex_max_aniso", gpu_set_tex_max_aniso, 1},
    {"gpu_set_tex_max_aniso_ext", gpu_set_tex_max_aniso_ext, 2},
    {"gpu_set_tex_mip_enable", gpu_set_tex_mip_enable, 1},
    {"gpu_set_tex_mip_enable_ext", gpu_set_tex_mip_enable_ext, 2},
    {"gpu_set_state", gpu_set_state, 1},
    // Push and pop.
    {"gpu_push_state", gpu_push_state, 0},
    {"gpu_pop_state", gpu_pop_state, 0},
};

}  // namespace

void register_flush_builtins() { runtime::register_builtin_rows(kFlushRows); }
void register_gpu_state_builtins() { runtime::register_builtin_rows(kGpuStateRows); }

}  // namespace render
