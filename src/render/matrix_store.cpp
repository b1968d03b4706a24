/*
 * Holds the renderer's current matrices in one static store and keeps the two derived products in
 * step with them. Each effective set flushes the queued vertices, copies the new values,
 * recomputes the products and raises a dirty mark that the sender takes and clears.
 * ClipSpaceMatrices is built on the same calls to swap in identities and later put the old
 * matrices back.
 */
#include "render/matrix_store.h"

#include <cstring>

#include "render/matrix.h"
#include "render/render_hooks.h"

namespace {

struct MatrixStore {
    float m[5][16];
    // Starts set, so the first Matrix_TakeDirty reports true and the initial identities get sent.
    bool dirty = true;
    bool view_bounds_invalid = true;

    MatrixStore()
    {
        for (float* matrix : m) {
            Matrix_Identity(matrix);
        }
    }
};

MatrixStore& store()
{
    static MatrixStore s;
    return s;
}

void recompute(bool world_view)
{
    MatrixStore& s = store();
    if (world_view) {
        // Must come first, since the full product below is built from this result.
        Matrix_Multiply(s.m[MATRIX_WORLD_VIEW], s.m[MATRIX_WORLD], s.m[MATRIX_VIEW]);
    }
    Matrix_Multiply(s.m[MATRIX_WORLD_VIEW_PROJECTION], s.m[MATRIX_WORLD_VIEW], s.m[MATRIX_PROJECTION]);
    s.dirty = true;
}

}  // namespace

void Matrix_Get(int32_t kind, float* out)
{
    if (kind >= MATRIX_VIEW && kind <= MATRIX_WORLD_VIEW_PROJECTION) {
        std::memcpy(out, store().m[kind], 16 * sizeof(float));
    }
}

void Matrix_Set(int32_t kind, const float* matrix)
{
    if (kind < MATRIX_VIEW || kind > MATRIX_WORLD) {
        return;
    }
    render::batch_flush();  // what was queued before is drawn with the old matrices
    std::memcpy(store().m[kind], matrix, 16 * sizeof(float));
    recompute(true);
}

void Matrix_SetAll(const float* world, const float* view, const float* projection)
{
    render::batch_flush();
    MatrixStore& s = store();
    // Ordered by MatrixKind (view 0, projection 1, world 2), not by parameter order, because the
    // loop uses kind as the index.
    const float* given[3] = {view, projection, world};
    for (int kind = MATRIX_VIEW; kind <= MATRIX_WORLD; ++kind) {
        if (given[kind] != nullptr) {
            std::memcpy(s.m[kind], given[kind], 16 * sizeof(float));
        }
    }
    recompute(world != nullptr || view != nullptr);
}

bool Matrix_TakeDirty()
{
    const bool dirty = store().dirty;
    store().dirty = false;
    return dirty;
}

void Graphics_InvalidateViewBounds() { store().view_bounds_invalid = true; }

bool Graphics_TakeViewBoundsInvalid()
{
    const bool invalid = store().view_bounds_invalid;
    store().view_bounds_invalid = false;
    return invalid;
}

namespace render {

ClipSpaceMatrices::ClipSpaceMatrices()
{
    Matrix_Get(MATRIX_WORLD, world_);
    Matrix_Get(MATRIX_VIEW, view_);
    Matrix_Get(MATRIX_PROJECTION, projection_);
    float identity[16];
    Matrix_Identity(identity);
    Matrix_SetAll(identity, identity, identity);
}

// There is no destructor to do this, so the caller must call it after the clip-space draw.
void ClipSpaceMatrices::restore() const { Matrix_SetAll(world_, view_, projection_); }

}  // namespace render
