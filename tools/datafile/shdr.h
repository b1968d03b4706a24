// Writer of shader blobs and of the shader chunk "SHDR".
//
// A blob (one per stage): 13 header words (a kept word, the counts of constant-buffer, variable,
// sampler, texture (always 0) and input records, the program's length, then the offsets of the
// five record arrays and of the program, all from the blob's start), the records (u32 words; names
// as blob offsets of NUL-terminated texts), the names, and the program: GLSL 330 text.
//
// SHDR body: shader count, one file offset per record (0 = none), then per shader the record:
// name, type, six program texts (written as 0), vertex blob, pixel blob (each a file offset of a
// blob placed after the records, or of an error text), attribute count and attribute names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct ShaderBlobDefinition {
    struct ConstantBuffer {
        std::string name;
        uint32_t slot = 0;
        uint32_t size = 0;
    };
    struct Variable {
        std::string name;
        uint32_t buffer = 0, offset = 0, size = 0, klass = 0, columns = 0, rows = 0, elements = 0;
    };
    struct Sampler {
        std::string name;
        uint32_t slot = 0;
    };
    struct Input {
        std::string name;
        uint32_t index = 0;
    };
    uint32_t word0 = 0;
    std::vector<ConstantBuffer> buffers;
    std::vector<Variable> variables;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::string program;
};

std::vector<uint8_t> build_shader_blob(const ShaderBlobDefinition& def);

struct ShaderDefinition {
    std::string name;
    uint32_t type = 1;
    // A blob each; a stage given as `error_text` instead (and the other stage left empty) writes
    // that text where the blob would be.
    std::optional<ShaderBlobDefinition> vertex, pixel;
    std::optional<std::string> vertex_error, pixel_error;
    std::vector<std::string> attributes;
};

ChunkBody& write_shdr(DataFileWriter& writer, const std::vector<std::optional<ShaderDefinition>>& shaders);

}  // namespace datafile
