// The neighbour services of the renderer's device layer and their behaviour when absent.
#include "render/render_hooks.h"

#include <cstdarg>
#include <cstdio>

#include "render/batcher.h"
#include "render/gpu_state.h"
#include "runtime/console.h"

// Constant-initialised members leave every hook null until a provider sets its entry.
RenderHooks g_RenderHooks;

namespace render {

void batch_flush() { VertexBuilder_Flush(); }

void batch_forget_texture(GPUTexture* texture) { VertexBuilder_ForgetTexture(texture); }

int32_t stage_mip_mode(int32_t stage) { return GPUState_GetAppliedSamplerState(stage, SS_MIPENABLE); }

bool in_game_data(const void* pointer) {
    const char* p = static_cast<const char*>(pointer);
    // The range is half open, so an address equal to game_data_end is outside; with both bounds
    // null no pointer passes.
    return p && p >= static_cast<const char*>(g_RenderHooks.game_data_begin) &&
           p < static_cast<const char*>(g_RenderHooks.game_data_end);
}

void log_debugger_event(int32_t category, const char* format, ...) {
    if (g_RenderHooks.debugger_event == nullptr) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text lives on this function's stack, so a hook that keeps the entry past the call must
    // copy it.
    g_RenderHooks.debugger_event(category, text);
}

}  // namespace render
