// The renderer's stored matrices: view, projection and world, with the products world x view and
// world x view x projection recomputed on every set. The matrix builtins read and write them; the
// state manager sends world, world x view and world x view x projection to the built-in shaders.
//
// All five start as the identity. Ownership: static storage of the program.
// Thread: main thread only.
#pragma once

#include <cstdint>

enum MatrixKind : int32_t {
    MATRIX_VIEW = 0,
    MATRIX_PROJECTION = 1,
    MATRIX_WORLD = 2,
    MATRIX_WORLD_VIEW = 3,
    MATRIX_WORLD_VIEW_PROJECTION = 4,
};

// Copies stored matrix `kind` (0 to 4) into `out` (16 floats); other kinds leave `out` alone.
void Matrix_Get(int32_t kind, float* out);
// Flushes the vertex batch, stores matrix `kind` (0 to 2; others do nothing) and recomputes
// both products.
void Matrix_Set(int32_t kind, const float* matrix);
// Flushes the vertex batch and stores the given matrices at once (null keeps one); world x view is recomputed when the world or
// the view was given, the full product always.
void Matrix_SetAll(const float* world, const float* view, const float* projection);
// True when a setter ran since the last call (the matrices must be sent again); clears the mark.
bool Matrix_TakeDirty();

// Marks the world cull rectangle of sprite drawing for recomputation (a change of the world
// matrix or the view); Graphics_TakeViewBoundsInvalid reads and clears the mark.
void Graphics_InvalidateViewBounds();
bool Graphics_TakeViewBoundsInvalid();

namespace render {

// The stored world, view and projection kept aside while a draw gives its vertices in clip
// space: the constructor keeps them and sets all three to the identity, restore() stores the
// kept ones again. Both flush the vertex batch first, as Matrix_SetAll does.
class ClipSpaceMatrices {
public:
    ClipSpaceMatrices();
    void restore() const;

private:
    float world_[16];
    float view_[16];
    float projection_[16];
};

}  // namespace render
