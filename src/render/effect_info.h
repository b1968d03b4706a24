// Effect descriptions: what the FEDS chunk says about each layer effect (a filter drawn through a
// shader, or a scripted effect made by a constructor script) and its parameters, parsed from the
// JSON text of each entry, and the descriptions made up for effects that have none.
//
// A parameter whose value count (elements x max(array size, 1)) is negative, overflows, or
// passes the values its defaults give is logged as malformed and left out, as is a parameter
// entry that is not an object.
//
// Ownership: the store owns every description. Thread: main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum EffectKind : int32_t { kEffectOther = 0, kEffectFilter = 1, kEffectScripted = 2 };
enum EffectParamType : int32_t { kParamFloat = 1, kParamInt = 2, kParamBool = 3, kParamSampler = 4 };

struct EffectParam {
    std::string name;
    std::string display_name;
    int32_t type = 0;
    int32_t elements = 0;
    int32_t array_size = 0;
    // elements x max(array size, 1) values of the type (samplers: sprite names in `texts`).
    std::vector<double> defaults;
    std::vector<std::string> texts;
    bool has_defaults = false;
    std::vector<double> minimums, maximums;  // float and int parameters only
    bool repeat = false;
    bool filter = false;
};

struct EffectInfo {
    std::string name;
    std::string display_name;
    int32_t kind = kEffectOther;
    std::string program;  // filter: the shader's name; scripted effect: the constructor script's
    std::vector<EffectParam> params;
};

// Parses one description; false (after the script error "JSON parse error") for text that is not
// JSON.
bool EffectInfo_Parse(const char* name, const char* json, EffectInfo* out);
// The FEDS reader: every entry parsed and stored under its name (a later one replaces an earlier
// one). False for a chunk whose count or offsets do not fit in the file.
bool Effects_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base);
// The stored description; else, when the global variable named like the effect followed by "_info"
// holds a text, that text (logged on the debug console, then parsed; invalid JSON raises "JSON
// parse error") stored as its description; else one made and stored now: a scripted effect named
// after itself when the name begins with "effect_" or "_effect_", else a filter whose shader is
// the name followed by "_shader".
const EffectInfo* Effects_GetInfo(const std::string& name);
// Reads a global variable by name: true, with `text` set, when it exists and holds a text. The
// host installs it (global variables belong to the code above); without it no global is read.
using GlobalTextFn = bool (*)(const char* name, std::string* text);
void Effects_SetGlobalTextLookup(GlobalTextFn lookup);
// Stores a description under its name (replacing one of the same name).
const EffectInfo* Effects_StoreInfo(EffectInfo info);
void Effects_FreeInfos();
