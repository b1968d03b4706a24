// The splash screen of the start-up: whether one is wanted, which image it shows and where it
// sits in the window. Drawing needs the window and the renderer's frame, so the drawing layer
// plugs in as the splash drawer; until it does, Splash_DrawFrame draws nothing and does not
// wait.
//
// Image: splash modes 1 and 4 use the texture that already exists (its image fills 1024 x 768 of
// it: bottom texture coordinate 0.75); option bit 16 the built-in image 17; otherwise the file
// "splash.png" of the bundle, read once (bottom coordinate 1.0).
//
// Ownership: the splash file's data is owned here until Splash_DrawFrame(-1).
// Thread: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

struct SplashImage {
    enum class Source { ExistingTexture, BuiltinImage, File };
    Source source = Source::File;
    int32_t builtin_image = -1;           // the built-in image's number for Source::BuiltinImage
    const uint8_t* file_data = nullptr;   // "splash.png" for Source::File
    size_t file_size = 0;
    float bottom_v = 1.0f;
};

// The image's rectangle in window pixels, fitted with its aspect kept and centred.
struct SplashRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};
SplashRect splash_fit(float window_width, float window_height, float image_width, float image_height);

// Draws one splash frame; true when a frame was drawn.
using SplashDrawer = bool (*)(const SplashImage& image, int32_t frame);
// Releases the splash texture; `free_texture` is false for the texture of modes 1 and 4 and the
// built-in image, which stay.
using SplashRelease = void (*)(bool free_texture);
void set_splash_drawer(SplashDrawer drawer, SplashRelease release);

// Frames drawn so far.
int32_t splash_frames_drawn();

}  // namespace host

// True when the header's splash mode is 1 or 4 or its option bit 16 is set, else when
// "splash.png" exists in the bundle.
bool Splash_IsWanted();
// Draws frame `frame` (every drawn frame after the first waits 500 ms); -1 releases the image.
void Splash_DrawFrame(int32_t frame);
