/*
 * Puts the renderer back to its start-up state in one ordered pass. The state stack is popped and
 * targets, shaders and textures are freed while the device still exists; then the device is shut
 * down, and the cached state, display requests, draw settings and matrices take their defaults.
 * The hooks are cleared at the end.
 */
#include "render/render_state.h"

#include "render/clip_stack.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/draw_state_builtins.h"
#include "render/effect_info.h"
#include "render/effect_instance.h"
#include "render/filter_host.h"
#include "render/frame.h"
#include "render/gpu_state.h"
#include "render/lights.h"
#include "render/matrix.h"
#include "render/matrix_stack.h"
#include "render/matrix_store.h"
#include "render/primitives.h"
#include "render/render_hooks.h"
#include "render/shaders.h"
#include "render/state_manager.h"
#include "render/surfaces.h"
#include "render/texture_chunks.h"
#include "render/texture_groups.h"
#include "render/texture_stages.h"
#include "render/texture_table.h"
#include "render/transforms.h"
#include "render/vertex_buffers.h"

void render::reset_state()
{
    while (GPUState_GetStackDepth() > 0) GPUState_Pop();
    reset_clip_stack();
    Surface_ClearTargetStack();
    EffectsManager_FreeTempSurfaces();
    FilterHost_ResetState();
    // Targets are dropped before the textures behind them, the textures before the device.
    VertexBuffer_DeleteAll();
    Shader_FreeAll();
    Effects_FreeInfos();
    EffectInstance_ResetState();
    Texture_FreeAll();
    TextureGroup_Clear();
    EmbeddedImage_Clear();
    TextureGroup_SetSkeletonSource({});
    clear_texture_records();
    GR_D3D_Shutdown();
    GPUState_Reset();
    GPUState_ApplyDirty();
    D3DState_Reset();
    GPUTarget_Reset();
    Display_SetFullscreenWanted(false);
    Display_SetPendingSize(-1, -1);
    Display_SetResetCountdown(0);
    Draw_ResetState();
    Draw_ResetShapeState();
    reset_draw_state_builtins();
    Light_Reset();
    // One identity matrix serves all three arguments of Matrix_SetAll.
    float identity[16];
    Matrix_Identity(identity);
    Matrix_SetAll(identity, identity, identity);
    Graphics_InvalidateViewBounds();
    Transforms_Reset();
    matrix_stack().clear();
    Surface_SetViewHooks({});
    // Cleared after the device shutdown because the release hooks belong to the teardown.
    // Assigning a fresh record also resets the legacy flag and the game data bounds.
    g_RenderHooks = RenderHooks{};
    texture_chunk_hooks() = TextureChunkHooks{};
}
