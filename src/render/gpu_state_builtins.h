// The gpu_* builtins over the requested values of the render-state cache (render/gpu_state.h),
// and draw_flush / draw_texture_flush. The 3D family registrar decides when they are registered.
//
// Thread: main thread only.
#pragma once

namespace render {

// draw_texture_flush, draw_flush.
void register_flush_builtins();
// Every gpu_* builtin: the getters, the setters, then gpu_push_state and gpu_pop_state.
void register_gpu_state_builtins();

}  // namespace render
