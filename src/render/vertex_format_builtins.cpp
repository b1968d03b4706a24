// The vertex_format_* builtins over the program's format registry. Each checks the builder state
// and raises its error text before it changes anything.
#include "render/vertex_format_builtins.h"

#include <cstdint>

#include "render/render_hooks.h"
#include "render/vertex_format.h"
#include "runtime/builtin_table.h"
#include "runtime/conversions.h"
#include "runtime/error.h"

namespace render {
namespace {

// Adds one element with the state checks of the fixed add builtins; `name` is the name their
// errors carry (one per element kind, whichever spelling was called).
void add_fixed(const char* name, int32_t type, int32_t usage)
{
    VertexFormatRegistry& formats = vertex_formats();
    if (!formats.building()) {
        VM_ThrowError("%s(): haven't started a new format.", name);
        return;
    }
    if (formats.add(type, usage, true) == VertexFormatRegistry::Status::kTooManyElements) {
        VM_ThrowError("%s(): Too many elements", name);
    }
}

void vertex_format_begin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*)
{
    if (argc != 0) {
        VM_ThrowError("vertex_format_begin(): Illegal argument count");
        return;
    }
    if (vertex_formats().building()) {
        VM_ThrowError("vertex_format_begin(): Can't start a new format, still creating another one.");
        return;
    }
    vertex_formats().begin();
    result = RValue_MakeReal(-1.0);
}

void vertex_format_add_position(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    add_fixed("vertex_format_add_position", VERTEX_TYPE_FLOAT2, VERTEX_USAGE_POSITION);
}

void vertex_format_add_position_3d(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    add_fixed("vertex_format_add_position_3d", VERTEX_TYPE_FLOAT3, VERTEX_USAGE_POSITION);
}

void vertex_format_add_colour(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    add_fixed("vertex_format_add_colour", VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOR);
}

void vertex_format_add_normal(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    add_fixed("vertex_format_add_normal", VERTEX_TYPE_FLOAT3, VERTEX_USAGE_NORMAL);
}

void vertex_format_add_textcoord(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    add_fixed("vertex_format_add_textcoord", VERTEX_TYPE_FLOAT2, VERTEX_USAGE_TEXCOORD);
}

// Outside a format under construction, or past the 32nd element, this builtin refuses with the
// texts of its sister builtins rather than touching a format that does not exist.
void vertex_format_add_custom(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 2) {
        return;
    }
    const int32_t type = Arg_AsInt32(args, 0);
    const int32_t usage = Arg_AsInt32(args, 1);
    if (type < VERTEX_TYPE_FLOAT1 || type > VERTEX_TYPE_UBYTE4) {
        VM_ThrowError("vertex_format_add_custom(): illegal types");
        return;
    }
    if (usage < VERTEX_USAGE_POSITION || usage > VERTEX_USAGE_SAMPLE) {
        VM_ThrowError("vertex_format_add_custom(): illegal usage");
        return;
    }
    // Blend weights and indices reach the shaders as texture coordinates.
    const int32_t stored_usage =
        (usage == VERTEX_USAGE_BLENDWEIGHT || usage == VERTEX_USAGE_BLENDINDICES) ? VERTEX_USAGE_TEXCOORD : usage;
    add_fixed("vertex_format_add_custom", type, stored_usage);
}

void vertex_format_end(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    int32_t id = 0;
    switch (vertex_formats().end(&id)) {
    case VertexFormatRegistry::Status::kOk:
        result = RValue_MakeReal(id);
        break;
    case VertexFormatRegistry::Status::kNotBuilding:
        VM_ThrowError("vertex_format_end(): Can't end format, you haven't started one yet.");
        break;
    default:
        break;  // out of memory, reported by the memory manager; the format stays under construction
    }
}

void vertex_format_delete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1) {
        return;
    }
    const auto id = static_cast<int32_t>(Arg_AsUInt32(args, 0));
    // No vertices still queued may refer to the format when it goes.
    batch_flush();
    vertex_formats().remove(id);
}

const runtime::BuiltinRow kBuiltins[] = {
    {"vertex_format_begin", vertex_format_begin, -1},
    {"vertex_format_add_position", vertex_format_add_position, 0},
    {"vertex_format_add_position_3d", vertex_format_add_position_3d, 0},
    {"vertex_format_add_colour", vertex_format_add_colour, 0},
    {"vertex_format_add_color", vertex_format_add_colour, 0},
    {"vertex_format_add_normal", vertex_format_add_normal, 0},
    {"vertex_format_add_textcoord", vertex_format_add_textcoord, 0},
    {"vertex_format_add_texcoord", vertex_format_add_textcoord, 0},
    {"vertex_format_add_custom", vertex_format_add_custom, 2},
    {"vertex_format_end", vertex_format_end, 0},
    {"vertex_format_delete", vertex_format_delete, 1},
};

}  // namespace

void register_vertex_format_builtins()
{
    runtime::register_builtin_rows(kBuiltins);
}

}  // namespace render
