// The shape drawing builtins: points, lines, rectangles, round rectangles, triangles, circles,
// ellipses, arrows, buttons, health bars and the user primitive built vertex by vertex. Each reads
// its arguments (numbers as floats, colours as int32, outline flags as booleans except where
// noted) and calls one shape of the 2D primitives (render/primitives.h). None returns a value. The
// _colour and _color spellings share one routine. draw_path lives with the paths (world).
//
// Outline flags: read with Arg_AsBool (true above 0.5), except draw_roundrect_ext and
// draw_triangle, which test the number for being above 0.
//
// Thread: main thread only. Failure: only the argument accessors raise errors, and
// draw_primitive_begin_texture with a value that is not a texture ("Illegal texture supplied.").
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

namespace render {

#define QX_SHAPE_BUILTIN(name) void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_SHAPE_BUILTIN(draw_point);
QX_SHAPE_BUILTIN(draw_point_colour);
QX_SHAPE_BUILTIN(draw_line);
QX_SHAPE_BUILTIN(draw_line_colour);
QX_SHAPE_BUILTIN(draw_line_width);
QX_SHAPE_BUILTIN(draw_line_width_colour);
QX_SHAPE_BUILTIN(draw_rectangle);
QX_SHAPE_BUILTIN(draw_rectangle_colour);
QX_SHAPE_BUILTIN(draw_roundrect);
QX_SHAPE_BUILTIN(draw_roundrect_ext);
QX_SHAPE_BUILTIN(draw_roundrect_colour);
QX_SHAPE_BUILTIN(draw_roundrect_colour_ext);
QX_SHAPE_BUILTIN(draw_triangle);
QX_SHAPE_BUILTIN(draw_triangle_colour);
QX_SHAPE_BUILTIN(draw_circle);
QX_SHAPE_BUILTIN(draw_circle_colour);
QX_SHAPE_BUILTIN(draw_ellipse);
QX_SHAPE_BUILTIN(draw_ellipse_colour);
QX_SHAPE_BUILTIN(draw_arrow);
QX_SHAPE_BUILTIN(draw_button);
QX_SHAPE_BUILTIN(draw_healthbar);
QX_SHAPE_BUILTIN(draw_primitive_begin);
QX_SHAPE_BUILTIN(draw_primitive_begin_texture);
QX_SHAPE_BUILTIN(draw_primitive_end);
QX_SHAPE_BUILTIN(draw_vertex);
QX_SHAPE_BUILTIN(draw_vertex_colour);
QX_SHAPE_BUILTIN(draw_vertex_texture);
QX_SHAPE_BUILTIN(draw_vertex_texture_colour);
#undef QX_SHAPE_BUILTIN

}  // namespace render
