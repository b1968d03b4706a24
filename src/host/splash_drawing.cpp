#include "host/splash_drawing.h"

#include <cstring>

#include "host/splash.h"
#include "host/window.h"
#include "render/batcher.h"
#include "render/builtin_images.h"
#include "render/display.h"
#include "render/gpu_texture.h"
#include "render/matrix.h"
#include "render/matrix_store.h"
#include "runtime/memory_manager.h"

namespace host {

namespace {

GPUTexture* g_texture = nullptr;

constexpr uint32_t kWhite = 0xFFFFFFFFu;

GPUTexture* splash_texture(const SplashImage& image)
{
    if (g_texture != nullptr) return g_texture;
    if (image.source == SplashImage::Source::BuiltinImage) {
        g_texture = Texture_CreateFromBuiltinImage(image.builtin_image);
    } else if (image.source == SplashImage::Source::File && image.file_data != nullptr && image.file_size > 0) {
        // The texture takes its source block as its own and frees it; the splash frees the file's
        // bytes itself, so the texture gets a copy.
        void* copy = QX_ALLOC(image.file_size, false);
        if (copy == nullptr) return nullptr;
        std::memcpy(copy, image.file_data, image.file_size);
        TextureInfo info;
        g_texture = Texture_CreateFromEncodedData(copy, uint32_t(image.file_size), &info, 0, false);
        if (g_texture == nullptr) QX_FREE(copy);
    }
    return g_texture;
}

bool draw_splash(const SplashImage& image, int32_t)
{
    GPUTexture* texture = splash_texture(image);
    if (texture == nullptr || texture->width <= 0 || texture->height <= 0) return false;
    float width = float(Window_GetClientWidth());
    float height = float(Window_GetClientHeight());
    if (width <= 0 || height <= 0) {
        width = float(Display_GetWidth());
        height = float(Display_GetHeight());
    }
    const SplashRect r = splash_fit(width, height, float(texture->width), float(texture->height));

    // Window pixels: the orthographic projection is centred, so the view moves the window's
    // top-left corner to the projection's.
    float projection[16], view[16], world[16];
    Matrix_BuildOrtho(projection, width, -height, 1.0f, 32000.0f);
    Matrix_Identity(world);
    Matrix_Identity(view);
    view[12] = -width / 2;
    view[13] = -height / 2;
    Matrix_SetAll(world, view, projection);

    auto* v = static_cast<Vertex24*>(VertexBuilder_Alloc(kPrimTriangleFan, texture, kVertexFormatTextured, 4));
    if (v == nullptr) return false;
    const float bottom = image.bottom_v;
    v[0] = Vertex24{0, 0, kWhite, r.left, r.top, 1};
    v[1] = Vertex24{1, 0, kWhite, r.right, r.top, 1};
    v[2] = Vertex24{1, bottom, kWhite, r.right, r.bottom, 1};
    v[3] = Vertex24{0, bottom, kWhite, r.left, r.bottom, 1};
    return true;
}

// The built-in image's texture is kept for the next splash; a texture of the file is freed.
void release_splash(bool free_texture)
{
    if (!free_texture) return;
    if (g_texture != nullptr) GPUTexture_Free(g_texture);
    g_texture = nullptr;
}

}  // namespace

void install_splash_drawer() { set_splash_drawer(draw_splash, release_splash); }

}  // namespace host
