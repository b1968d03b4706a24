// Window back end: a GL 3.3 core context on an SDL window that the caller made with
// SDL_WINDOW_OPENGL. The window's default framebuffer receives only the presented back buffer.
#include <SDL.h>

#include "platform/gpu/core.h"

namespace platform::gpu::detail {
namespace {

class SdlBackend final : public Backend {
public:
    SdlBackend(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~SdlBackend() override { destroy_context(); }

    bool make_current() override {
        if (!context_) return false;
        if (SDL_GL_GetCurrentContext() == context_) return true;
        return SDL_GL_MakeCurrent(window_, context_) == 0;
    }
    void destroy_context() override {
        if (!context_) return;
        if (SDL_GL_GetCurrentContext() == context_) SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
    }
    bool has_window() const override { return true; }
    void drawable_size(int* width, int* height) override { SDL_GL_GetDrawableSize(window_, width, height); }
    void swap(uint32_t sync_interval) override {
        // The interval is asked for only when it changes (the call costs a driver round trip).
        // A driver that refuses an interval above 1 gets 1; one without swap control keeps its
        // own pacing, which the display notices by timing the presents.
        const int wanted = static_cast<int>(sync_interval);
        if (wanted != interval_) {
            if (SDL_GL_SetSwapInterval(wanted) != 0 && wanted > 1) SDL_GL_SetSwapInterval(1);
            interval_ = wanted;
        }
        SDL_GL_SwapWindow(window_);
    }
    HResult set_fullscreen(bool fullscreen) override {
        Uint32 flags = fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
        return SDL_SetWindowFullscreen(window_, flags) == 0 ? kOk : kNotCurrentlyAvailable;
    }
    OutputDesc output() const override {
        OutputDesc out;
        int index = SDL_GetWindowDisplayIndex(window_);
        SDL_Rect bounds;
        SDL_DisplayMode mode;
        if (index < 0 || SDL_GetDisplayBounds(index, &bounds) != 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0) {
            out.desktop = {0, 0, 1920, 1080};
            out.current = {1920, 1080, 60, 1};
            return out;
        }
        out.attached = true;
        out.desktop = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
        // A display that reports no rate counts as 60 Hz.
        out.current = {static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h),
                       static_cast<uint32_t>(mode.refresh_rate > 0 ? mode.refresh_rate : 60), 1};
        int count = SDL_GetNumDisplayModes(index);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(index, i, &m) != 0) continue;
            out.modes.push_back({static_cast<uint32_t>(m.w), static_cast<uint32_t>(m.h),
                                 static_cast<uint32_t>(m.refresh_rate > 0 ? m.refresh_rate : 60), 1});
        }
        return out;
    }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
    int interval_ = -2;  // the swap interval last asked for; none yet
};

}  // namespace

std::unique_ptr<Backend> CreateSdlBackend(void* sdl_window, DriverType driver, std::string* error) {
    auto* window = static_cast<SDL_Window*>(sdl_window);
    if (!window) {
        *error = "no window";
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, driver == DriverType::Hardware ? 1 : 0);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        *error = SDL_GetError();
        return nullptr;
    }
    auto backend = std::make_unique<SdlBackend>(window, context);
    if (!backend->make_current()) {
        *error = SDL_GetError();
        return nullptr;
    }
    return backend;
}

}  // namespace platform::gpu::detail
