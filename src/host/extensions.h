// Extension packages: the "EXTN" chunk read into packages, files and functions; preparation
// defines the library functions through the external-call table (libraries from the game folder
// only, as every define) and hands each library the runner's routine table
// (host/extension_interface.h); lookup of an extension function's id by name; calls of extension
// functions by id (game code calls id n as function 500000 + n); the init functions at every game
// start and the final functions at every game end.
//
// Loading installs the name lookup of Function_LookupByName (after scripts, before builtins) and
// preparation the calls by id of the runtime.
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

#include "runtime/rvalue.h"

class CInstance;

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
// Init and final passes, packages and files in order: the file's init (or final) name runs the
// script "vnl_Script_" + name when there is one, else the function of that name of the same
// package, with a temporary instance (of the internal object for init, of object 0 for final) as
// self and other and no arguments. A name found nowhere raises "Could not locate initialization
// function %s" (or "... finalization ...") and ends the pass with false; so does a failing script.
bool Extension_RunInitFunctions();
bool Extension_RunFinalFunctions();
// Calls extension function `id` through the runtime's call by number: false for an id below 0 or
// above the highest id, or one that preparation did not define as a library function.
bool Extension_CallById(CInstance* self, CInstance* other, int32_t globalIndex, int32_t argc, RValue* args,
                        RValue* result);
// The external-call index of an id after preparation (-1 when its define failed or for ids out
// of range), and the highest id.
int32_t Extension_DllIndex(int32_t id);
int32_t Extension_MaxId();
const std::vector<ExtensionPackage>& Extension_Packages();
void Extension_Reset();
