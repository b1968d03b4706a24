// Native user shaders: a pair of shader blobs (a vertex and a pixel stage) from the data file
// becomes a D3DShader, with GPU shader objects made from the GLSL 330 text the blob carries as
// its program, one CPU copy and one GPU buffer per constant buffer, uniforms and samplers by
// name, the input semantics, and input layouts cached per vertex format.
//
// Blob layout (little-endian u32 words, offsets from the blob's start, 0 = none): a header of
// 13 words (word 0 kept, then the counts of constant-buffer, variable, sampler, texture and
// input-signature records and the program's length, then the offsets of the five record arrays
// and of the program); records: constant buffer {name, slot, -, -, size}, variable {name, buffer,
// offset, size, class, columns, rows, elements}, sampler {name, slot, -}, input {semantic name,
// index, -, -, -}. Names are offsets of NUL-terminated texts. The GLSL declares each constant
// buffer as a `layout(std140)` uniform block named as its record, input record k at location k,
// and samplers by the sampler record's name.
//
// Every count, offset and name is checked against the blob's size: a blob that does not fit is
// refused as a whole (D3DShader_Create gives -1 or -2 as for a shader the device refuses).
//
// Ownership: the native shader table owns every D3DShader; entries are only appended and live
// until D3DShader_FreeAll. Thread: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/device.h"

struct ShaderBlobInfo {
    uint32_t word0 = 0;
    struct ConstantBuffer {
        std::string name;
        int32_t slot = 0;
        uint32_t size = 0;
    };
    struct Variable {
        std::string name;
        int32_t buffer = 0, offset = 0, size = 0, klass = 0, columns = 0, rows = 0, elements = 0;
    };
    struct Sampler {
        std::string name;
        int32_t slot = 0;
    };
    struct Input {
        std::string name;
        uint32_t index = 0;
    };
    std::vector<ConstantBuffer> buffers;
    std::vector<Variable> variables;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::string program;  // GLSL 330 text
};

// Parses a blob of `size` bytes; false (out untouched) when a count, an offset or a name does not
// fit in it.
bool ShaderBlob_Parse(const uint8_t* blob, uint32_t size, ShaderBlobInfo* out);

struct ShaderConstantBuffer {
    int32_t slot = -1;
    uint32_t size = 0;
    uint32_t stage = 0;  // 0 vertex, 1 pixel
    std::vector<uint8_t> cpu;
    std::unique_ptr<platform::gpu::Buffer> buffer;
    bool dirty = true;
};

struct ShaderUniform {
    std::string name;
    int32_t buffer = -1;
    int32_t offset = 0;
    int32_t size = 4;
    int32_t klass = 5;
    int32_t columns = 1;
    int32_t rows = 0;
    int32_t elements = 1;
};

struct ShaderSampler {
    std::string name;
    int32_t slot = -1;
    int32_t stage = 0;
};

struct D3DShader {
    std::unique_ptr<platform::gpu::VertexShader> vs;
    std::unique_ptr<platform::gpu::PixelShader> ps;
    ShaderBlobInfo vertex, pixel;
    int32_t word = 0;
    std::vector<ShaderConstantBuffer> buffers;  // vertex stage first
    std::vector<ShaderSampler> samplers;
    std::vector<ShaderUniform> uniforms;
    std::vector<std::pair<int32_t, uint32_t>> semantics;  // usage code, index
    struct LayoutEntry {
        int32_t format;
        std::unique_ptr<platform::gpu::InputLayout> layout;
    };
    std::vector<LayoutEntry> layouts;
    int32_t last_layout = -1;
};

// Builds a native shader from two blobs: its index in the native table, -1 when the vertex stage
// is refused (bad blob, no device, or the GLSL does not compile), -2 for the pixel stage.
int32_t D3DShader_Create(const uint8_t* vertex_blob, uint32_t vertex_size, const uint8_t* pixel_blob,
                         uint32_t pixel_size, int32_t word);
D3DShader* D3DShader_Get(int32_t index);
// Drops every native shader (game end, reset).
void D3DShader_FreeAll();
// Device loss: releases a shader's GPU objects (both stages, the constant buffers' GPU buffers, the
// cached input layouts) and its sampler, uniform and semantic lists; keeps the parsed blobs and
// the CPU copies of the constant buffers with the values last set.
void D3DShader_ReleaseGPU(D3DShader* shader);
void D3DShader_ReleaseAll();
// Device reset: every native shader's GPU objects again, the lists rebuilt in the same order (so
// stored uniform and sampler handles stay valid) and every CPU copy uploaded again at its next
// use. A shader the device now refuses stays released (it draws nothing).
void D3DShader_RecreateAll();

// Index of the first uniform named `name` or "_" + name; -1 when none.
int32_t D3DShader_FindUniform(const D3DShader* shader, const char* name);
// Bind slot of the first sampler named `name` or "sampler__" + name; -1 when none.
int32_t D3DShader_FindSampler(const D3DShader* shader, const char* name);
// Packs `length` bytes into uniform `index` (16-byte array stride; 4 x 4 matrices of class 5 are
// transposed when `transpose_matrices`); messages on the output console for too little or too
// much data. False when nothing was stored.
bool D3DShader_SetUniformData(D3DShader* shader, int32_t index, const void* bytes, int32_t length,
                              bool transpose_matrices);
// Uploads the dirty constant buffers and binds all of them to their stages.
void D3DShader_CommitConstants(D3DShader* shader);
// The input layout of the shader's inputs fed by a vertex format (cached; null when none).
const platform::gpu::InputLayout* D3DShader_GetInputLayout(D3DShader* shader, int32_t format);
