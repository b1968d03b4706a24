// Extension packages: the "EXTN" chunk read into packages, files and functions; preparation
// defines the library functions through the external-call table (libraries from the game folder
// only, as every define); lookup of an extension function's id by name.
//
// Packages named "QuillonGames" are loaded and searched by name, but their functions are never
// defined and their ids do not count towards the highest id. Files whose name ends in the "vnl"
// extension are script files and are never loaded as libraries.
//
// Thread: main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ExtensionFunction {
    std::string name;
    std::string external_name;
    int32_t kind = 0;
    int32_t id = 0;
    int32_t argument_count = -1;
    int32_t argument_types[16] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    int32_t result_type = 2;
    // Positions above 15 read 2 and are not stored.
    int32_t argument_type(int32_t i) const { return i >= 0 && i < 16 ? argument_types[i] : 2; }
};

struct ExtensionFile {
    std::string file_name;
    int32_t kind = 0;
    std::string init_function;
    std::string final_function;
    std::vector<ExtensionFunction> functions;
};

struct ExtensionPackage {
    std::string second_text;
    std::string name;
    std::string third_text;
    std::vector<ExtensionFile> files;
};

// The chunk reader: false (and no packages) for a chunk whose tables or texts leave the file.
bool Extension_Load(uint8_t* body, uint32_t size, uint8_t* fileBase);
// Defines every library function; always true.
bool Extension_Prepare();
// The id of the first function named `name` (packages, files and functions in order); -1.
int32_t Extension_FindFunctionId(const char* name);
// The external-call index of an id after preparation (-1 when its define failed or for ids out
// of range), and the highest id.
int32_t Extension_DllIndex(int32_t id);
int32_t Extension_MaxId();
const std::vector<ExtensionPackage>& Extension_Packages();
void Extension_Reset();
