// The shape drawing builtins over the 2D primitives.
#include "render/shape_builtins.h"

#include "render/draw_state.h"
#include "render/primitives.h"
#include "render/texture_value.h"
#include "runtime/conversions.h"

namespace render {

namespace {

// Connects the script's drawing calls to the 2D primitives: each routine reads its arguments by
// fixed position, converts them and passes them on in one call. The routines keep no state of
// their own. A user primitive spans several calls, so its begin, vertex and end routines rely on
// the primitives to remember it in between. Argument counts are not checked here, so a routine
// reads as many values as its shape needs.
float num(const RValue* a, int i) { return Arg_AsFloat(a, i); }
// The cast keeps the bits of the int32, so a colour given as -1 arrives as 0xFFFFFFFF.
uint32_t col(const RValue* a, int i) { return static_cast<uint32_t>(Arg_AsInt32(a, i)); }
// The outline flag of draw_roundrect_ext and draw_triangle: any number above 0.
bool above_zero(const RValue* a, int i) { return Arg_AsReal(a, i) > 0.0; }

// Used for both radii by the two round rectangles that take none from the script; the _ext forms
// read theirs from arguments 4 and 5.
constexpr float kRoundRectRadius = 10.0f;

}  // namespace

// Names only the argument array, since no shape uses the result, the instances or the count. The
// signature must match the one declared in the header.
#define QX_SHAPE(name) void F##name(RValue&, CInstance*, CInstance*, int32_t, RValue* a)

QX_SHAPE(draw_point) { Draw_Point(num(a, 0), num(a, 1)); }
QX_SHAPE(draw_point_colour) { Draw_PointColour(num(a, 0), num(a, 1), col(a, 2)); }
QX_SHAPE(draw_line) { Draw_Line(num(a, 0), num(a, 1), num(a, 2), num(a, 3)); }
QX_SHAPE(draw_line_colour) { Draw_LineColour(num(a, 0), num(a, 1), num(a, 2), num(a, 3), col(a, 4), col(a, 5)); }
QX_SHAPE(draw_line_width) { Draw_LineWidth(num(a, 0), num(a, 1), num(a, 2), num(a, 3), num(a, 4)); }
QX_SHAPE(draw_line_width_colour)
{
    Draw_LineWidthColour(num(a, 0), num(a, 1), num(a, 2), num(a, 3), num(a, 4), col(a, 5), col(a, 6));
}
QX_SHAPE(draw_rectangle) { Draw_Rectangle(num(a, 0), num(a, 1), num(a, 2), num(a, 3), Arg_AsBool(a, 4)); }
QX_SHAPE(draw_rectangle_colour)
{
    Draw_RectangleColour(num(a, 0), num(a, 1), num(a, 2), num(a, 3), col(a, 4), col(a, 5), col(a, 6), col(a, 7),
                         Arg_AsBool(a, 8));
}
QX_SHAPE(draw_roundrect)
{
    Draw_RoundRect(num(a, 0), num(a, 1), num(a, 2), num(a, 3), kRoundRectRadius, kRoundRectRadius, Arg_AsBool(a, 4));
}
QX_SHAPE(draw_roundrect_ext)
{
    Draw_RoundRect(num(a, 0), num(a, 1), num(a, 2), num(a, 3), num(a, 4), num(a, 5), above_zero(a, 6));
}
QX_SHAPE(draw_roundrect_colour)
{
    Draw_RoundRectColour(num(a, 0), num(a, 1), num(a, 2), num(a, 3), kRoundRectRadius, kRoundRectRadius, col(a, 4),
                         col(a, 5), Arg_AsBool(a, 6));
}
QX_SHAPE(draw_roundrect_colour_ext)
{
    Draw_RoundRectColour(num(a, 0), num(a, 1), num(a, 2), num(a, 3), num(a, 4), num(a, 5), col(a, 6), col(a, 7),
                         Arg_AsBool(a, 8));
}
QX_SHAPE(draw_triangle)
{
    Draw_Triangle(num(a, 0), num(a, 1), num(a, 2), num(a, 3), num(a, 4), num(a, 5), above_zero(a, 6));
}
QX_SHAPE(draw_triangle_colour)
{
    // Its flag follows the boolean rule: 0.3 means filled here but outline in draw_triangle.
    Draw_TriangleColour(num(a, 0), num(a, 1), num(a, 2), num(a, 3), num(a, 4), num(a, 5), col(a, 6), col(a, 7),
                        col(a, 8), Arg_AsBool(a, 9));
}
QX_SHAPE(draw_circle) { Draw_Circle(num(a, 0), num(a, 1), num(a, 2), Arg_AsBool(a, 3)); }
QX_SHAPE(draw_circle_colour)
{
    Draw_CircleColour(num(a, 0), num(a, 1), num(a, 2), col(a, 3), col(a, 4), Arg_AsBool(a, 5));
}
QX_SHAPE(draw_ellipse) { Draw_Ellipse(num(a, 0), num(a, 1), num(a, 2), num(a, 3), Arg_AsBool(a, 4)); }
QX_SHAPE(draw_ellipse_colour)
{
    Draw_EllipseColour(num(a, 0), num(a, 1), num(a, 2), num(a, 3), col(a, 4), col(a, 5), Arg_AsBool(a, 6));
}
QX_SHAPE(draw_arrow) { Draw_Arrow(num(a, 0), num(a, 1), num(a, 2), num(a, 3), num(a, 4)); }
QX_SHAPE(draw_button) { Draw_Button(num(a, 0), num(a, 1), num(a, 2), num(a, 3), Arg_AsBool(a, 4)); }

// The middle colour is the even merge of the two ends; the shape picks between them by amount.
QX_SHAPE(draw_healthbar)
{
    const float x1 = num(a, 0), y1 = num(a, 1), x2 = num(a, 2), y2 = num(a, 3);
    // Kept as a double, unlike the corners, because the primitive takes the amount in that
    // precision.
    const double amount = Arg_AsReal(a, 4);
    const uint32_t back = col(a, 5), low = col(a, 6), high = col(a, 7);
    const int32_t direction = Arg_AsInt32(a, 8);
    const bool show_back = Arg_AsBool(a, 9), show_border = Arg_AsBool(a, 10);
    const uint32_t middle = Colour_Merge(low, high, 0.5);
    Draw_Healthbar(x1, y1, x2, y2, amount, back, low, middle, high, direction, show_back, show_border);
}

// The id -1 with a null entry starts a primitive without a texture.
QX_SHAPE(draw_primitive_begin) { Draw_PrimitiveBegin(Arg_AsInt32(a, 0), -1, nullptr); }
QX_SHAPE(draw_primitive_begin_texture)
{
    const int32_t kind = Arg_AsInt32(a, 0);
    // Both parts are passed on, as the value may name a texture by id or by entry.
    const TextureValue texture = arg_texture_value(a, 1);
    Draw_PrimitiveBegin(kind, texture.id, texture.entry);
}
QX_SHAPE(draw_primitive_end) { Draw_PrimitiveEnd(); }
QX_SHAPE(draw_vertex) { Draw_Vertex(num(a, 0), num(a, 1)); }
// The last argument, alpha, is read as a double and not through num.
QX_SHAPE(draw_vertex_colour) { Draw_VertexColour(num(a, 0), num(a, 1), col(a, 2), Arg_AsReal(a, 3)); }
QX_SHAPE(draw_vertex_texture) { Draw_VertexTexture(num(a, 0), num(a, 1), num(a, 2), num(a, 3)); }
QX_SHAPE(draw_vertex_texture_colour)
{
    Draw_VertexTextureColour(num(a, 0), num(a, 1), num(a, 2), num(a, 3), col(a, 4), Arg_AsReal(a, 5));
}

#undef QX_SHAPE

}  // namespace render
