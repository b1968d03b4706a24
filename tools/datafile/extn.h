// Writer of "EXTN", the extension packages: uint32 package count, the package offsets; a package
// is {name, second text, third text, file count, file offsets}; a file is {file name, final
// function, init function, kind, function count, function offsets}; a function is {name, id,
// kind, result type, external name, argument count, argument types}. Texts are string offsets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace datafile {

struct ExtensionFunctionDefinition {
    std::string name;
    int32_t id = 0;
    int32_t kind = 1;         // 12: the call type 0 of the define
    int32_t result_type = 2;  // 1 string, otherwise real
    std::string external_name;
    std::vector<int32_t> argument_types;  // 1 string, otherwise real
};

struct ExtensionFileDefinition {
    std::string file_name;
    std::string final_function;
    std::string init_function;
    int32_t kind = 1;
    std::vector<ExtensionFunctionDefinition> functions;
};

struct ExtensionPackageDefinition {
    std::string name;
    std::string second_text;
    std::string third_text;
    std::vector<ExtensionFileDefinition> files;
};

ChunkBody& write_extn(DataFileWriter& writer, const std::vector<ExtensionPackageDefinition>& packages);

}  // namespace datafile
