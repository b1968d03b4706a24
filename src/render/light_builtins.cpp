// The draw_light_* builtins. Light indices are read as int32 and compared unsigned, so negative
// indices are refused with the same text as indices above 7.
#include "render/light_builtins.h"

#include <cstdint>

#include "render/gpu_state.h"
#include "render/lights.h"
#include "render/render_hooks.h"
#include "render/script_arrays.h"
#include "runtime/builtin_table.h"
#include "runtime/conversions.h"
#include "runtime/error.h"

namespace render {
namespace {

// Shared by the three setters that take a light index; draw_light_get raises its own texts
// instead.
constexpr const char* kIndexError = "Light index out of range - must be between 0 and 7 (inclusive)";

// Must pass before an index reaches the per-light arrays of the light state. The cast lets one
// comparison cover both ends: -1 becomes 4294967295 and fails just as 8 does.
bool index_in_range(int32_t index) { return static_cast<uint32_t>(index) < kLightCount; }

// Script reals are doubles, so values are narrowed to float precision here.
float real_arg(const RValue* args, int index) { return static_cast<float>(Arg_AsReal(args, index)); }

void draw_light_define_ambient(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Too few arguments end the call silently, with the light state untouched; the other setters
    // do the same.
    if (argc < 1) {
        return;
    }
    const uint32_t colour = static_cast<uint32_t>(Arg_AsInt32(args, 0));
    // This stored copy is what draw_light_get_ambient reports, so it has to change together with
    // the value given to Light_SetAmbient.
    Light_GetState().ambient = colour;
    Light_SetAmbient(colour);
}

void draw_light_define_direction(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 5) {
        return;
    }
    const int32_t index = Arg_AsInt32(args, 0);
    if (!index_in_range(index)) {
        VM_ThrowError("%s", kIndexError);
        return;
    }
    // Arguments 1 to 3 are passed as floats, while the colour is read as an integer because its 32
    // bits are packed channels.
    define_directional_light(index, real_arg(args, 1), real_arg(args, 2), real_arg(args, 3),
                             static_cast<uint32_t>(Arg_AsInt32(args, 4)));
}

void draw_light_define_point(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 6) {
        return;
    }
    const int32_t index = Arg_AsInt32(args, 0);
    if (!index_in_range(index)) {
        VM_ThrowError("%s", kIndexError);
        return;
    }
    // Takes one more float than the directional form, which moves the colour to argument 5.
    define_point_light(index, real_arg(args, 1), real_arg(args, 2), real_arg(args, 3), real_arg(args, 4),
                       static_cast<uint32_t>(Arg_AsInt32(args, 5)));
}

void draw_light_enable(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 2) {
        return;
    }
    const int32_t index = Arg_AsInt32(args, 0);
    if (!index_in_range(index)) {
        VM_ThrowError("%s", kIndexError);
        return;
    }
    const bool enable = Arg_AsBool(args, 1);
    // Kept as a float, 1.0 or 0.0, and returned by draw_light_get as its first element.
    Light_GetState().enabled[index] = enable ? 1.0f : 0.0f;
    Light_SetEnabled(index, enable);
}

// The lighting render state (kind 21) picks the lit or unlit built-in shader. It is requested
// through the render-state cache, which keeps it across state pushes and full re-sends; the flush
// then draws the pending batch with the old value and sends the new one at once.
void draw_set_lighting(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1) {
        return;
    }
    // Reduced to exactly 0 or 1, so the stored state and the requested render state agree.
    const uint8_t enable = Arg_AsBool(args, 0) ? 1 : 0;
    Light_GetState().lighting = enable;
    GPUState_SetLighting(enable);
    batch_flush();
}

void draw_get_lighting(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = RValue_MakeReal(Light_GetState().lighting != 0 ? 1.0 : 0.0);
}

void draw_light_get_ambient(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = RValue_MakeReal(static_cast<double>(Light_GetState().ambient));
}

// A float colour channel 0..1 as a byte: the product with 255 truncated.
uint32_t channel_byte(float value) { return static_cast<uint32_t>(static_cast<int32_t>(value * 255.0f)) & 0xFF; }

void draw_light_get(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Unlike the setters, a wrong count raises an error here, and extra arguments are refused too.
    if (argc != 1) {
        VM_ThrowError("draw_light_get() - wrong number of arguments - should take light index");
        return;
    }
    const int32_t index = Arg_AsInt32(args, 0);
    if (!index_in_range(index)) {
        VM_ThrowError("draw_light_get() - light index out of range");
        return;
    }
    const LightState& state = Light_GetState();
    // Every kind other than LIGHT_POINT reports its direction.
    const float* place = state.kind[index] == LIGHT_POINT ? state.position[index] : state.direction[index];
    const float* c = state.colour[index];
    // The first channel lands in the lowest byte: {1.0, 0.5, 0.0, 1.0} gives bytes 255, 127, 0,
    // 255, packed as 0xFF007FFF.
    const uint32_t colour = channel_byte(c[0]) | channel_byte(c[1]) << 8 | channel_byte(c[2]) << 16 |
                            channel_byte(c[3]) << 24;
    // Scripts see this order: enabled, kind, four position or direction components, colour. The
    // colour is unsigned, so 0xFF007FFF arrives as 4278222847, not as a negative number.
    const double values[7] = {state.enabled[index], static_cast<double>(state.kind[index]),
                              place[0], place[1], place[2], place[3], static_cast<double>(colour)};
    set_real_array(result, values, 7);
}

// The last column matches the argument count each function checks for; draw_light_get has -1 and
// tests argc itself.
const runtime::BuiltinRow kBuiltins[] = {
    {"draw_light_define_ambient", draw_light_define_ambient, 1},
    {"draw_light_define_direction", draw_light_define_direction, 5},
    {"draw_light_define_point", draw_light_define_point, 6},
    {"draw_light_enable", draw_light_enable, 2},
    {"draw_set_lighting", draw_set_lighting, 1},
    {"draw_light_get_ambient", draw_light_get_ambient, 0},
    {"draw_light_get", draw_light_get, -1},
    {"draw_get_lighting", draw_get_lighting, 0},
};

}  // namespace

void register_light_builtins()
{
    // The table has static storage, so its rows stay valid after this call returns.
    runtime::register_builtin_rows(kBuiltins);
}

}  // namespace render
