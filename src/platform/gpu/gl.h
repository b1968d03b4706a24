// The GL 3.3 core entry points and enums of the GPU layer. Only the .cpp files of
// src/platform/gpu include this. Entry points come from libOpenGL (the vendor-neutral dispatch
// library), which forwards to whichever context is current, made by EGL or by SDL.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#ifndef GL_TEXTURE_MAX_ANISOTROPY
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#define GL_MAX_TEXTURE_MAX_ANISOTROPY 0x84FF
#endif

// S3TC (the block formats BC1 to BC3); Mesa, llvmpipe included, has them built in.
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
