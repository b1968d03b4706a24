// The GPU layer's window back end: a GL context on an SDL window (SDL's offscreen video driver,
// whose window surface is a single EGL buffer), presenting the top-down back buffer upright into
// the window's bottom-up framebuffer.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>

#include <cstdlib>

#include "platform/gpu_test_util.h"

namespace {

using namespace gpu_test;

class GpuWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL terminates its EGL display when video shuts down, and Mesa then unloads its driver;
        // LeakSanitizer would report the blocks the driver still held as lost. The layer's
        // surfaceless display, once made, is never terminated and keeps the driver loaded.
        ASSERT_TRUE(MakeHeadlessDevice());
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("gpu", 0, 0, 8, 4, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (window_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SDL_Window* window_ = nullptr;
};

TEST_F(GpuWindowTest, PresentShowsTheBackBufferUprightInTheWindow) {
    std::unique_ptr<gpu::Device> device;
    gpu::DeviceOptions options;
    options.backend = gpu::Backend::Window;
    options.sdl_window = window_;
    options.driver = gpu::DriverType::Software;
    std::string error;
    ASSERT_EQ(gpu::Device::create(options, &device, &error), gpu::kOk) << error;
    EXPECT_TRUE(device->output().attached);
    std::unique_ptr<gpu::SwapChain> chain;
    ASSERT_EQ(device->create_swap_chain(8, 4, &chain), gpu::kOk);

    // Top row of the back buffer red, the rest blue.
    gpu::Context& ctx = device->immediate_context();
    const float blue[4] = {0, 0, 1, 1};
    ctx.clear_render_target_view(chain->render_target_view(), blue);
    uint32_t red[8];
    for (uint32_t& t : red) t = 0xFF0000FF;
    gpu::Box top_row{0, 0, 0, 8, 1, 1};
    ASSERT_EQ(ctx.update_subresource(chain->buffer(), 0, &top_row, red, 32), gpu::kOk);
    ASSERT_EQ(chain->present(0), gpu::kOk);

    // GL's window rows run bottom-up: the top of the picture is the last row read.
    uint32_t pixels[8 * 4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, 8, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(pixels[3 * 8 + 2], 0xFF0000FFu);
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(chain->set_fullscreen_state(false), gpu::kOk);
}

}  // namespace
