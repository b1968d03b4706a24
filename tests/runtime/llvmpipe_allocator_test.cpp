// The runner's allocator under a real GL driver in the same process: Mesa's llvmpipe compiles
// shaders with LLVM, whose C++ allocations go through the replacement operators new and delete.
// A context on EGL's surfaceless platform compiles shader programs, draws into a framebuffer
// object and reads the pixels back.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "runtime/memory_manager.h"

namespace {

constexpr int kSize = 32;

class LlvmpipeContext {
public:
    bool open(std::string* error)
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        setenv("EGL_PLATFORM", "surfaceless", 1);
        display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY) return fail(error, "no surfaceless display");
        if (!eglInitialize(display_, nullptr, nullptr)) return fail(error, "eglInitialize");
        if (!eglBindAPI(EGL_OPENGL_API)) return fail(error, "eglBindAPI");
        const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(display_, config_attributes, &config, 1, &count) || count == 0) {
            return fail(error, "eglChooseConfig");
        }
        const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                             EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                             EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attributes);
        if (context_ == EGL_NO_CONTEXT) return fail(error, "eglCreateContext");
        if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) return fail(error, "eglMakeCurrent");
        return true;
    }

    ~LlvmpipeContext()
    {
        // The display stays initialised: other tests of this process may share it.
        if (context_ != EGL_NO_CONTEXT) {
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display_, context_);
        }
    }

private:
    static bool fail(std::string* error, const char* what)
    {
        *error = std::string(what) + " failed, EGL error " + std::to_string(eglGetError());
        return false;
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
};

GLuint compile(GLenum stage, const char* source, std::string* log)
{
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[2048] = {};
        glGetShaderInfoLog(shader, sizeof text, nullptr, text);
        *log += text;
    }
    return shader;
}

const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)";

// A fragment shader with enough work in it (loops, branches, a uniform array) to keep LLVM's
// optimiser busy; `variant` changes the constants so that every program is compiled anew.
std::string fragment_shader(int variant)
{
    return "#version 330 core\n"
           "uniform float weights[8];\n"
           "out vec4 colour;\n"
           "void main() {\n"
           "    float acc = 0.0;\n"
           "    for (int i = 0; i < 8; ++i) {\n"
           "        float w = weights[i] * float(i + " + std::to_string(variant) + ");\n"
           "        acc += (w > 0.5) ? sin(w) : cos(w);\n"
           "    }\n"
           "    colour = vec4(0.25, 0.5, 0.75, 1.0) + vec4(acc * 0.0001, acc * 0.0001, acc * 0.0001, 0.0);\n"
           "}\n";
}

TEST(LlvmpipeAllocatorTest, OperatorsInForceAreTheRunners)
{
    // The driver's libraries bind new and delete by name in the global scope: the executable's
    // definitions must be the ones found there.
    void* (*plain_new)(std::size_t) = &::operator new;
    void (*plain_delete)(void*) noexcept = &::operator delete;
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "_Znwm"), reinterpret_cast<void*>(plain_new));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "_ZdlPv"), reinterpret_cast<void*>(plain_delete));
}

// Compiles four programs, draws with each into a framebuffer and reads the pixels back; 0 when
// every step worked, else 1 with the reason on standard error.
int draw_and_read_back()
{
    MemoryManager_Init();
    LlvmpipeContext context;
    std::string error;
    auto failed = [](const std::string& why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    };
    if (!context.open(&error)) return failed(error);
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer == nullptr || std::strstr(renderer, "llvmpipe") == nullptr)
        return failed(std::string("not llvmpipe: ") + (renderer != nullptr ? renderer : "(none)"));

    GLuint texture = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return failed("framebuffer incomplete");

    // One triangle that covers the whole target.
    const float corners[] = {-1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f};
    GLuint vertex_array = 0;
    GLuint buffer = 0;
    glGenVertexArrays(1, &vertex_array);
    glBindVertexArray(vertex_array);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glViewport(0, 0, kSize, kSize);

    for (int variant = 0; variant < 4; ++variant) {
        std::string log;
        GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader, &log);
        std::string fragment_text = fragment_shader(variant);
        GLuint fragment = compile(GL_FRAGMENT_SHADER, fragment_text.c_str(), &log);
        if (!log.empty()) return failed("variant " + std::to_string(variant) + ": " + log);
        GLuint program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) return failed("variant " + std::to_string(variant) + " does not link");
        glUseProgram(program);
        const float weights[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
        glUniform1fv(glGetUniformLocation(program, "weights"), 8, weights);

        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 3);  // the draw makes llvmpipe compile the shaders with LLVM
        std::vector<unsigned char> pixels(kSize * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        if (glGetError() != GL_NO_ERROR) return failed("GL error after the draw");
        for (int at : {0, (kSize * kSize / 2 + kSize / 2) * 4, (kSize * kSize - 1) * 4}) {
            const unsigned char* p = &pixels[size_t(at)];
            if (std::abs(p[0] - 64) > 1 || std::abs(p[1] - 128) > 1 || std::abs(p[2] - 191) > 1 || p[3] != 255)
                return failed("variant " + std::to_string(variant) + ": pixel " + std::to_string(at / 4) + " is " +
                              std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
                              std::to_string(p[3]));
        }

        glUseProgram(0);
        glDeleteProgram(program);
        glDeleteShader(vertex);
        glDeleteShader(fragment);
    }

    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertex_array);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    return 0;
}

// The driver runs in a child process of its own: its blocks from the runner's allocator and its
// worker threads must not outlive the test in a process whose other tests reset the allocator.
TEST(LlvmpipeAllocatorTest, CompilesShadersDrawsAndReadsBack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(draw_and_read_back()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
