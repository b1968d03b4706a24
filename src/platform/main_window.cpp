#include "platform/main_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

namespace platform::main_window {

namespace {

bool g_video = false;

bool start_video(bool headless, std::string* error)
{
    if (g_video) return true;
    // An explicit SDL_VIDEODRIVER wins (tests pick "offscreen" or "x11" themselves).
    if (headless && std::getenv("SDL_VIDEODRIVER") == nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error != nullptr) *error = SDL_GetError();
        return false;
    }
    g_video = true;
    // SDL unloads the GL library when its last GL window is destroyed. Holding one load of our
    // own keeps the driver in the process as long as the video is up (see the header).
    if (!headless) SDL_GL_LoadLibrary(nullptr);
    return true;
}

}  // namespace

void* create(const WindowRequest& request, std::string* error)
{
    if (!start_video(request.headless, error)) return nullptr;
    const int width = std::max<int32_t>(request.width, 1);
    const int height = std::max<int32_t>(request.height, 1);
    // Headless windows get no GL surface: the renderer draws on its surfaceless device instead.
    const Uint32 flags = request.headless ? SDL_WINDOW_HIDDEN : SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    SDL_Window* window = SDL_CreateWindow(request.title != nullptr ? request.title : "", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (window == nullptr && error != nullptr) *error = SDL_GetError();
    return window;
}

void destroy(void* window)
{
    if (window != nullptr) SDL_DestroyWindow(static_cast<SDL_Window*>(window));
}

bool pump_events()
{
    if (!g_video) return false;
    bool quit = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) quit = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
    }
    return quit;
}

bool video_started() { return g_video; }

}  // namespace platform::main_window
