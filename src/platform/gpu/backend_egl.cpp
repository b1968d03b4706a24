// Headless back end: a GL 3.3 core context on EGL's surfaceless platform, with no surface at all;
// every target is a framebuffer object. The EGL display is initialised once per process and
// kept (terminating it while another context lives would pull the driver from under it).
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <cstring>

#include "platform/gpu/core.h"

namespace platform::gpu::detail {
namespace {

EGLDisplay g_display = EGL_NO_DISPLAY;

// Mesa picks the software rasteriser for the surfaceless platform when LIBGL_ALWAYS_SOFTWARE is
// set at the time the display is initialised; later requests cannot change the choice.
EGLDisplay Display(DriverType driver, std::string* error) {
    if (g_display != EGL_NO_DISPLAY) return g_display;
    if (driver == DriverType::Software) setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!extensions || !std::strstr(extensions, "EGL_MESA_platform_surfaceless")) {
        *error = "EGL has no surfaceless platform";
        return EGL_NO_DISPLAY;
    }
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_platform_display) {
        *error = "eglGetPlatformDisplayEXT is missing";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        *error = "eglInitialize failed on the surfaceless platform";
        return EGL_NO_DISPLAY;
    }
    g_display = display;
    return display;
}

class EglBackend final : public Backend {
public:
    EglBackend(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
    ~EglBackend() override { destroy_context(); }

    bool make_current() override {
        if (context_ == EGL_NO_CONTEXT) return false;
        if (eglGetCurrentContext() == context_) return true;
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }
    void destroy_context() override {
        if (context_ == EGL_NO_CONTEXT) return;
        if (eglGetCurrentContext() == context_) {
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(display_, context_);
        context_ = EGL_NO_CONTEXT;
    }
    bool has_window() const override { return false; }
    void drawable_size(int* width, int* height) override { *width = *height = 0; }
    void swap(uint32_t) override { glFlush(); }
    HResult set_fullscreen(bool) override { return kOk; }
    OutputDesc output() const override {
        OutputDesc out;
        out.desktop = {0, 0, 1920, 1080};
        out.current = {1920, 1080, 60, 1};
        out.modes.push_back(out.current);
        return out;
    }

private:
    EGLDisplay display_;
    EGLContext context_;
};

}  // namespace

std::unique_ptr<Backend> CreateEglBackend(DriverType driver, std::string* error) {
    EGLDisplay display = Display(driver, error);
    if (display == EGL_NO_DISPLAY) return nullptr;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = "EGL cannot bind the OpenGL API";
        return nullptr;
    }
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION, 3,
        EGL_CONTEXT_MINOR_VERSION, 3,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_NONE,
    };
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        *error = "eglCreateContext failed for GL 3.3 core";
        return nullptr;
    }
    auto backend = std::make_unique<EglBackend>(display, context);
    if (!backend->make_current()) {
        *error = "eglMakeCurrent failed";
        return nullptr;
    }
    return backend;
}

}  // namespace platform::gpu::detail
