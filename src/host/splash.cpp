/*
 * Decides whether a splash picture is shown, picks its source for each frame and passes it to the
 * installed drawer, which does the drawing. A splash file is read once, and its bytes are kept
 * until Splash_DrawFrame is called with frame -1. That call ends the splash: it frees the bytes
 * and runs the release callback.
 */
#include "host/splash.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "data/game_header.h"
#include "host/data_file.h"
#include "runtime/memory_manager.h"

namespace host {

namespace {

constexpr const char* kSplashFile = "splash.png";
constexpr int32_t kBuiltinSplashImage = 17;
constexpr auto kFramePause = std::chrono::milliseconds(500);

SplashDrawer g_drawer = nullptr;
SplashRelease g_release = nullptr;
uint8_t* g_file_data = nullptr;
size_t g_file_size = 0;
bool g_file_read = false;
int32_t g_frames = 0;

bool uses_kept_texture()
{
    const data::GameHeader& h = data::game_header();
    return h.splash_mode == 1 || h.splash_mode == 4 || (h.option_flags & data::kOptionBuiltinSplash) != 0;
}

// Joined without a separator, so the bundle directory has to end in one.
std::string splash_path() { return File_GetBundleDirectory() + kSplashFile; }

}  // namespace

SplashRect splash_fit(float window_width, float window_height, float image_width, float image_height)
{
    // Centres the image at its own proportions. An 800x600 image in a 1920x1080 window gives b / a
    // = 0.75, so left is 240 and right 1680 at full height. A size of zero or less gives the whole
    // window and avoids dividing by zero.
    SplashRect r{0, 0, window_width, window_height};
    if (window_width <= 0 || window_height <= 0 || image_width <= 0 || image_height <= 0) return r;
    const float a = window_width / window_height;
    const float b = image_width / image_height;
    if (a > b) {
        r.left = window_width * (1 - b / a) / 2;
        r.right = window_width - r.left;
    } else if (a < b) {
        r.top = window_height * (1 - a / b) / 2;
        r.bottom = window_height - r.top;
    }
    return r;
}

void set_splash_drawer(SplashDrawer drawer, SplashRelease release)
{
    g_drawer = drawer;
    g_release = release;
}

int32_t splash_frames_drawn() { return g_frames; }

}  // namespace host

bool Splash_IsWanted()
{
    if (host::uses_kept_texture()) return true;
    std::error_code ec;
    // With the error code, a file system error counts as no splash instead of throwing.
    return std::filesystem::exists(host::splash_path(), ec);
}

void Splash_DrawFrame(int32_t frame)
{
    using namespace host;
    if (frame == -1) {
        MemoryManager_Free(g_file_data);
        g_file_data = nullptr;
        g_file_size = 0;
        g_file_read = false;
        // The argument is true only when the picture came from the splash file.
        if (g_release != nullptr) g_release(!uses_kept_texture());
        return;
    }
    const data::GameHeader& h = data::game_header();
    SplashImage image;
    // Tested first, so the mode wins when the builtin option is set as well.
    if (h.splash_mode == 1 || h.splash_mode == 4) {
        image.source = SplashImage::Source::ExistingTexture;
        image.bottom_v = 0.75f;
    } else if (h.option_flags & data::kOptionBuiltinSplash) {
        image.source = SplashImage::Source::BuiltinImage;
        image.builtin_image = kBuiltinSplashImage;
    } else {
        if (!g_file_read) {
            // Set before reading, so a failed read is not repeated on each frame.
            g_file_read = true;
            g_file_data = read_whole_file(splash_path(), &g_file_size);
        }
        image.file_data = g_file_data;
        image.file_size = g_file_size;
    }
    if (g_drawer == nullptr || !g_drawer(image, frame)) return;
    // Only frames the drawer accepted count. The first one passes without a wait and each later
    // one blocks for 500 ms, so three frames take one second of waiting.
    if (g_frames++ > 0) std::this_thread::sleep_for(kFramePause);
}
