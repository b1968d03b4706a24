// The game's shaders: the shader table read from the SHDR chunk, the current and pending shader,
// the uniform setters and the shader_* / texture_* builtins of the "Shaders.." step.
//
// A shader's program data are the two blobs of render/shader_objects.h; a record whose blob is
// refused, or whose offsets do not lie in the data file, leaves its shader unusable with the
// error text "Invalid shader" (shader_is_compiled gives 0).
//
// Ownership: the table owns its Shader records; names and texts point into the loaded game data.
// Thread: main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct D3DShader;

struct Shader {
    int32_t index = 0;
    std::string name;
    int32_t type = 0;
    std::string error;   // empty when usable
    bool has_error = false;
    int32_t error_stage = 0;
    std::vector<std::string> attributes;
    int32_t native = -1;
    int32_t base_texture_stage = -1;
    int32_t u_matrices = -1;
    int32_t u_lights_direction = -1, u_lights_pos_range = -1, u_lights_colour = -1;
    int32_t u_ambient = -1, u_lighting_enabled = -1;
};

// The SHDR reader: empties the table and reads every record (see above). False only for a chunk
// whose count or offsets do not fit in it.
bool Shader_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base);
// Appends a shader built from two blobs (either may be null, making the other an error text) and
// returns its index; the loader and tests use it.
int32_t Shader_Add(const char* name, int32_t type, const uint8_t* vertex, uint32_t vertex_size, const uint8_t* pixel,
                   uint32_t pixel_size);
void Shader_FreeAll();
bool Shader_IsValid(int32_t index);
Shader* Shader_Get(int32_t index);
int32_t Shader_FindByName(const char* name);
int32_t Shader_GetCount();
// Raises the shader's error text, when it has one, as a runtime error reported as a compile
// error of the shader (its name and failing stage). The text is raised as it stands, never used
// as a format. Without an error text (or for null) nothing happens.
void Shader_ReportCompileError(const Shader* shader);

// Pending and current shader (-1: the built-in shaders).
void Shader_SetPending(int32_t index);
void Shader_ApplyPending();
int32_t Shader_GetPending();
int32_t Shader_GetCurrent();
// The native shader the next draw uses, or null.
D3DShader* Shader_CurrentNative();

// Uniform and sampler handles of a shader (-1 when absent or unusable).
int32_t Shader_GetUniform(int32_t shader, const char* name);
int32_t Shader_GetSamplerIndex(int32_t shader, const char* name);
// Uniform setters on the current shader: false when it has no such uniform.
bool Shader_SetUniformF(int32_t handle, int32_t count, const float* values);
bool Shader_SetUniformI(int32_t handle, int32_t count, const int32_t* values);
bool Shader_SetUniformBytes(int32_t handle, const void* bytes, int32_t length);

// Registers the 17 shader and texture-stage builtins.
void Shader_RegisterBuiltins();
