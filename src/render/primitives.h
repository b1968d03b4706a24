// 2D primitives: points, lines, thick lines, arrows, rectangles, round rectangles, triangles,
// ellipses and circles, buttons and health bars, written into the vertex batcher with the white
// texture (so that they batch with each other), plus the user primitive that scripts build vertex
// by vertex.
//
// The draw offset: every point, line, arrow, triangle, ellipse and round-rectangle coordinate is
// shifted by (+1, +1); rectangles shift only their second corner; user-primitive vertices are not
// shifted. Every vertex gets z = the drawing depth (draw_state.h). Colours given as arguments get
// the current alpha byte on top (0xAABBGGRR); the "current colour" is the draw colour with its
// alpha.
//
// Ownership: the user primitive's store of 1001 vertices is static. Thread: main thread only.
#pragma once

#include <cstdint>

struct TexturePageEntry;

void Draw_Point(float x, float y);
void Draw_PointColour(float x, float y, uint32_t colour);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
// A quad of width w around the line as a 4-vertex fan; nothing when the ends coincide.
void Draw_LineWidth(float x1, float y1, float x2, float y2, float w);
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2);
// The line and a head of min(length, size); nothing when the ends coincide.
void Draw_Arrow(float x1, float y1, float x2, float y2, float size);
// The second corner moves by +1; the corners are sorted; a right or bottom edge that is a whole
// number gains 0.01. Filled: a 5-vertex fan; outline: a 5-vertex line strip and the 4 corners as
// points. c1..c4 at top-left, top-right, bottom-right, bottom-left.
void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          bool outline);
// rx and ry are the full size of the corner ellipse (a corner is rounded by r / 2), limited to the
// rectangle's size.
void Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline);
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t c1, uint32_t c2,
                          bool outline);
// Sorted corners in; c1 at the centre, c2 on the rim, used as given.
void Draw_RoundRectImpl(float left, float top, float right, float bottom, float rx, float ry, uint32_t c1, uint32_t c2,
                        bool outline);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline);
void Draw_Circle(float x, float y, float r, bool outline);
void Draw_CircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline);
void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline);
// Rim points (cx + rx cos[i], cy + ry sin[i]) of the circle table: outline a line strip of p + 1
// points in c2; filled p triangles from the centre (c1). Colours used as given. A filled shape of
// one colour is drawn, where the state allows, as one quad with the same pixels where
// Draw_CircleCoverage holds, and as its fan's triangles in quads of the same batch where it does
// not (see FilledAsCoverageQuad in the source); an outline, where the state and its place allow,
// as one quad with the pixels of its lines (OutlineAsCoverageQuad).
void Draw_EllipseImpl(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline);
// The pixels a one-coloured fan over the centre (cx, cy) and its p + 1 rim points (cx + rx cos[i],
// cy + ry sin[i]) of the circle table covers, as edge equations: the pixel (x, y) of the render
// target (rows from the top) inside the box left..right, top..bottom is covered exactly when
// a[e] * (x - left) + b[e] * (y - top) + k[e] > 0 for every edge e < count. Each corner is mapped
// in float as the world-view-projection matrix and the viewport map it, snapped to 1/256 pixel,
// and the edges of the rim polygon are tested at pixel centres, a centre on an edge kept when the
// edge goes up the rows or leftward along one (the rasteriser's rule); the fan's
// inner edges split the polygon without gaps or overlaps. False (nothing written) where that
// model is not known to hold or the sums could leave 32 bits: a matrix that is not affine in x
// and y or moves z with them, corners less than a quarter pixel inside the viewport's edges
// (where the fan may be clipped), a rim polygon that is not convex around its centre, not
// closed, or empty.
struct CircleCoverage {
    int32_t left, top, right, bottom;
    int32_t count;
    int32_t a[64], b[64], k[64];
};
bool Draw_CircleCoverage(float cx, float cy, float rx, float ry, int32_t p, CircleCoverage* out);
// Forgets which shape was drawn last (the choice between two ways of writing the same pixels of
// an outline depends on it) and the last circles' coverage models (kept to give the next circles
// of their shapes the same edges without working them out again); render::reset_state.
void Draw_ResetShapeState();
void Draw_Button(float x1, float y1, float x2, float y2, bool up);
// amount 0..100 of the rectangle from the left (direction 0 and others), right (1), top (2) or
// bottom (3), coloured between min, mid and max.
void Draw_Healthbar(float x1, float y1, float x2, float y2, double amount, uint32_t back, uint32_t min, uint32_t mid,
                    uint32_t max, int32_t direction, bool show_back, bool show_border);

// ---- The user primitive --------------------------------------------------------------------------
// Starts a primitive of `type` (1..6; others draw nothing) with no texture (texture_id -1, entry
// null), a texture id, or a texture-page entry (entry not null; texture_id not read). A texture id
// that is not a texture in use raises "Illegal texture supplied." and the primitive has no texture.
void Draw_PrimitiveBegin(int32_t type, int32_t texture_id, TexturePageEntry* entry);
// Each appends a vertex while the store holds at most 1000 (so 1001 at most): position (x, y,
// depth) without the draw offset; the current colour or c with the alpha; uv (0, 0), (u, v), or
// with a page entry the page position of (u, v) across the stored part.
void Draw_Vertex(float x, float y);
void Draw_VertexColour(float x, float y, uint32_t colour, double alpha);
void Draw_VertexTexture(float x, float y, float u, float v);
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, double alpha);
// Hands every stored vertex to the batcher in order when they make at least one whole primitive.
// The count is kept.
void Draw_PrimitiveEnd();
int32_t Draw_GetPrimitiveVertexCount();
