// The extension package chunk "EXTN".
#include "datafile/extn.h"

namespace datafile {

namespace {

// Optional texts are written as offset 0 when empty.
void text(DataFileWriter& writer, ChunkBody& b, const std::string& s)
{
    // Both branches write one 4-byte word, which the fixed sizes in write_extn rely on.
    if (s.empty()) {
        b.u32(0);
    } else {
        b.string(writer.intern(s));
    }
}

}  // namespace

ChunkBody& write_extn(DataFileWriter& writer, const std::vector<ExtensionPackageDefinition>& packages)
{
    ChunkBody& b = writer.add_chunk("EXTN");
    // Layout: the package table, then each package followed by its files, each file followed by
    // its functions. Every record's body offset is known from the sizes before it is written.
    auto function_size = [](const ExtensionFunctionDefinition& f) { return 24 + 4 * uint32_t(f.argument_types.size()); };
    // Five fixed words, one offset per function, then the functions themselves. A function has six
    // fixed words and one per argument type, so one function with two arguments takes 32 bytes and
    // its file 20 + 4 + 32 = 56.
    auto file_size = [&](const ExtensionFileDefinition& f) {
        uint32_t n = 20 + 4 * uint32_t(f.functions.size());
        for (const auto& fn : f.functions) n += function_size(fn);
        return n;
    };
    // Four fixed words, one offset per file, then the files with their functions. These sizes must
    // change together with the writing loops below, since the offsets are derived from them.
    auto package_size = [&](const ExtensionPackageDefinition& p) {
        uint32_t n = 16 + 4 * uint32_t(p.files.size());
        for (const auto& f : p.files) n += file_size(f);
        return n;
    };
    b.u32(uint32_t(packages.size()));
    // The first package starts right after the table. With two packages that is 12; if the first
    // holds only the 56-byte file above, it takes 76 bytes and the second starts at 88.
    uint32_t at = 4 + 4 * uint32_t(packages.size());
    for (const auto& p : packages) {
        b.offset_to(Location{b.index(), at});
        at += package_size(p);
    }
    for (const auto& p : packages) {
        text(writer, b, p.name);
        text(writer, b, p.second_text);
        text(writer, b, p.third_text);
        b.u32(uint32_t(p.files.size()));
        // The file count has just been written, so the first file starts where its offset table
        // will end. Each further file lies beyond the previous one's functions, hence the step by
        // the full file_size.
        uint32_t file_at = b.size() + 4 * uint32_t(p.files.size());
        for (const auto& f : p.files) {
            b.offset_to(Location{b.index(), file_at});
            file_at += file_size(f);
        }
        for (const auto& f : p.files) {
            text(writer, b, f.file_name);
            text(writer, b, f.final_function);
            text(writer, b, f.init_function);
            b.i32(f.kind);
            b.u32(uint32_t(f.functions.size()));
            // Same scheme one level down: the functions begin behind this file's offset table.
            uint32_t function_at = b.size() + 4 * uint32_t(f.functions.size());
            for (const auto& fn : f.functions) {
                b.offset_to(Location{b.index(), function_at});
                function_at += function_size(fn);
            }
            for (const auto& fn : f.functions) {
                text(writer, b, fn.name);
                b.i32(fn.id);
                b.i32(fn.kind);
                b.i32(fn.result_type);
                text(writer, b, fn.external_name);
                b.u32(uint32_t(fn.argument_types.size()));
                for (int32_t t : fn.argument_types) b.i32(t);
            }
        }
    }
    return b;
}

}  // namespace datafile
