// The renderer's current transform beyond the stored matrices of render/matrix_store.h: the
// viewport, the render size, the view area that games older than header version 2 set as a 2D
// rectangle with an angle, and the two cull rectangles that sprite and tile drawing test against.
//
// Units: room coordinates for the view area and cull rectangles, pixels of the current target for
// the viewport, degrees for angles. Ownership: static state of the program.
// Device: the viewport setters and Display_SetRenderSize need a device for the device call; the
// stored values change either way, except Graphics_SetViewport, which needs one.
// Thread: main thread only.
#pragma once

#include <cstdint>

struct ViewArea {
    float x = 0, y = 0, width = 0, height = 0, angle = 0;
};

struct CullRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

struct GraphicsViewport {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Inverts `m` in place by cofactors; false (m unchanged) when the determinant is 0.
bool Matrix_Invert(float* m);
// Matrix_Set (index 0 to 2) with a device, and the world cull rectangle marked for recomputation
// always.
void Matrix_SetAndInvalidate(int32_t index, const float* matrix);

// The cull rectangle of an area: with |angle| < 0.001 the area grown by 0.999 on every side, else
// the bounding box of the area rotated about its centre.
void Graphics_SetCullRect(float x, float y, float width, float height, float angle);
// Makes `rect` the cull rectangle as it is (a rectangle already made by Graphics_SetCullRect, which
// must not be grown again).
void Graphics_StoreCullRect(const CullRect& rect);
const CullRect& Graphics_GetCullRect();
// Recomputes the world cull rectangle when marked: the corners of the cull rectangle carried
// through the inverse of the world matrix (the world matrix itself when it is singular), each
// truncated to an integer, and their bounding box.
void Graphics_UpdateCullRect();
// min x, min y, max x, max y of the world cull rectangle (as last recomputed).
const CullRect& Graphics_GetWorldCullRect();

// Stores the view area and its cull rectangle, and sets a view matrix looking down +z at the
// area's centre with the area's angle and an orthographic projection of width x -height (y grows
// downwards), near 1, far 32000.
void View_SetArea(float x, float y, float width, float height, float angle);
const ViewArea& View_GetArea();
// The view area, the cull rectangles, the viewport and the render size as at start-up (no
// matrix changes; the matrices are the matrix store's).
void Transforms_Reset();

// Flushes the batch, then Graphics_SetViewportRaw (which stores the rectangle). Nothing without a
// device.
void Graphics_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// Stores the rectangle and sets the device viewport (depth 0 to 1) and the scissor rectangle to it.
void Graphics_SetViewportRaw(int32_t x, int32_t y, int32_t width, int32_t height);
const GraphicsViewport& Graphics_GetViewport();

// Limits the size to the display's largest render size; when it changed, stores it, sets the
// viewport to it (with a device) and View_SetArea(0, 0, w, h, 0).
void Display_SetRenderSize(int32_t width, int32_t height);
// Stores the render size without the viewport or view area (graphics start-up).
void Graphics_StoreRenderSize(int32_t width, int32_t height);
void Graphics_GetRenderSize(int32_t* width, int32_t* height);

// The pixel (red in the low byte) at (x, y) of the screen target; 0 outside it or without one.
uint32_t Graphics_ReadScreenPixel(int32_t x, int32_t y);
