// Shader blobs and the "SHDR" shader chunk.
#include "datafile/shdr.h"

namespace datafile {

// Builds shader blobs as byte vectors and a chunk that places them behind its shader records.
// Offsets inside a blob count from the blob's own start, so it can be built before its place in
// the chunk is known. The chunk writer first works out where the records will lie, then writes
// them while queuing blobs and error texts and handing out their future positions, and at the end
// appends the queue in the same order. No offset is patched afterwards, so the computed sizes must
// match the bytes written.
std::vector<uint8_t> build_shader_blob(const ShaderBlobDefinition& def) {
    const uint32_t records_at = 13 * 4;
    const uint32_t buffers_at = records_at;
    // The strides 20, 32, 12 and 20 are the five, eight, three and five words that the loops below
    // append per record, and must change with them. With one buffer and two variables, the buffers
    // start at 52, the variables at 72 and the samplers at 136.
    const uint32_t variables_at = buffers_at + 20 * uint32_t(def.buffers.size());
    const uint32_t samplers_at = variables_at + 32 * uint32_t(def.variables.size());
    const uint32_t inputs_at = samplers_at + 12 * uint32_t(def.samplers.size());
    uint32_t names_at = inputs_at + 20 * uint32_t(def.inputs.size());
    std::vector<uint8_t> names;
    // Returns the blob offset the text will have once the names are placed after the records. That
    // works before the records exist because names_at depends only on their counts.
    auto name = [&](const std::string& text) {
        const uint32_t at = names_at + uint32_t(names.size());
        names.insert(names.end(), text.begin(), text.end());
        names.push_back(0);
        return at;
    };
    std::vector<uint8_t> records;
    for (const auto& b : def.buffers) {
        for (uint32_t w : {name(b.name), b.slot, 0u, 0u, b.size}) append_word(records, w);
    }
    for (const auto& v : def.variables) {
        for (uint32_t w : {name(v.name), v.buffer, v.offset, v.size, v.klass, v.columns, v.rows, v.elements})
            append_word(records, w);
    }
    for (const auto& s : def.samplers) {
        for (uint32_t w : {name(s.name), s.slot, 0u}) append_word(records, w);
    }
    for (const auto& in : def.inputs) {
        for (uint32_t w : {name(in.name), in.index, 0u, 0u, 0u}) append_word(records, w);
    }
    // Valid only after the record loops, which have by now collected every name.
    const uint32_t program_at = names_at + uint32_t(names.size());
    std::vector<uint8_t> out;
    // An empty array would otherwise get the start of whatever follows it; it is written as 0
    // instead.
    auto at_or_zero = [](uint32_t at, size_t count) { return count ? at : 0u; };
    // These must stay 13 words, the 52 bytes that records_at assumes. The program length includes
    // the NUL appended at the end.
    for (uint32_t w : {def.word0, uint32_t(def.buffers.size()), uint32_t(def.variables.size()),
                       uint32_t(def.samplers.size()), 0u, uint32_t(def.inputs.size()), uint32_t(def.program.size() + 1),
                       at_or_zero(buffers_at, def.buffers.size()), at_or_zero(variables_at, def.variables.size()),
                       at_or_zero(samplers_at, def.samplers.size()), 0u, at_or_zero(inputs_at, def.inputs.size()),
                       program_at})
        append_word(out, w);
    out.insert(out.end(), records.begin(), records.end());
    out.insert(out.end(), names.begin(), names.end());
    out.insert(out.end(), def.program.begin(), def.program.end());
    out.push_back(0);
    return out;
}

ChunkBody& write_shdr(DataFileWriter& writer, const std::vector<std::optional<ShaderDefinition>>& shaders) {
    ChunkBody& b = writer.add_chunk("SHDR");
    b.u32(uint32_t(shaders.size()));
    // Records follow the offset list, then every blob or error text in record order.
    std::vector<std::vector<uint8_t>> payloads;
    uint32_t record_at = b.size() + 4 * uint32_t(shaders.size());
    for (const auto& s : shaders) {
        if (!s) {
            b.u32(0);
            continue;
        }
        b.offset_to(Location{b.index(), record_at});
        // Eleven fixed words: name, type, six zeros, two stage offsets and the attribute count.
        // Each attribute adds one, so a shader with two attributes takes 52 bytes.
        record_at += 4 * (11 + uint32_t(s->attributes.size()));
    }
    uint32_t payload_at = record_at;
    // Reserves the next position and queues the bytes. The returned position holds only because
    // the queue is written after all records, in call order.
    auto payload = [&](std::vector<uint8_t> bytes) {
        const uint32_t at = payload_at;
        payload_at += uint32_t(bytes.size());
        payloads.push_back(std::move(bytes));
        return at;
    };
    auto text = [](const std::string& t) {
        std::vector<uint8_t> v(t.begin(), t.end());
        v.push_back(0);
        return v;
    };
    for (const auto& s : shaders) {
        if (!s) continue;
        b.string(writer.intern(s->name));
        b.u32(s->type);
        for (int i = 0; i < 6; ++i) b.u32(0);
        // A blob wins over an error text when both are given; with neither, the stage's offset is
        // 0.
        auto stage = [&](const std::optional<ShaderBlobDefinition>& blob, const std::optional<std::string>& error) {
            if (blob) {
                b.offset_to(Location{b.index(), payload(build_shader_blob(*blob))});
            } else if (error) {
                b.offset_to(Location{b.index(), payload(text(*error))});
            } else {
                b.u32(0);
            }
        };
        stage(s->vertex, s->vertex_error);
        stage(s->pixel, s->pixel_error);
        b.u32(uint32_t(s->attributes.size()));
        for (const std::string& a : s->attributes) b.string(writer.intern(a));
    }
    for (const auto& p : payloads) b.bytes(p.data(), p.size());
    return b;
}

}  // namespace datafile
