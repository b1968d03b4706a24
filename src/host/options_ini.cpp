// options.ini: the "DEFAULT" keys, the pre-graphics library calls and the "Windows" keys.
// Section names and keys compare case-sensitively (the INI file's rule), so they are spelled
// exactly as the file must spell them.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "data/file_services.h"
#include "data/ini_file.h"
#include "data/save_area.h"
#include "host/command_line.h"
#include "host/external_calls.h"
#include "host/options.h"
#include "runtime/clock.h"
#include "runtime/console.h"

namespace {

// "True" is 1, "False" is 0, otherwise the value read as an integer, any nonzero value being 1.
int32_t orientation_value(const char* text) {
    if (std::strcmp(text, "True") == 0) return 1;
    if (std::strcmp(text, "False") == 0) return 0;
    return host::parse_integer(text) != 0 ? 1 : 0;
}

// A library name that names a file directly inside the game's folder: no separator of either
// kind, and not a reference to the folder itself or its parent.
bool is_bare_file_name(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char* c = name; *c != '\0'; ++c)
        if (data::is_path_separator(*c)) return false;
    return true;
}

// The value of the first entry of `key` in this very section (two sections may share a name).
const char* section_value(const IniSection* section, const char* key) {
    for (const IniEntry* e = section->entries; e != nullptr; e = e->next)
        if (e->key == key) return e->value.c_str();
    return nullptr;
}

}  // namespace

namespace host {

int32_t call_pre_graphics_init(const char* fileName, const char* argument) {
    const std::string& bundle = data::bundle_directory();
    if (!is_bare_file_name(fileName) || bundle.empty() || bundle[0] != '/') {
        DebugConsole_Printf("PreGraphicsInitFile '%s' refused: only a file in the game's folder may be loaded\n",
                            fileName != nullptr ? fileName : "");
        return -1;
    }
    const std::string path = bundle + fileName;
    if (!File_IsPlainFile(path.c_str())) {
        DebugConsole_Printf("PreGraphicsInitFile '%s' not found in the game's folder\n", fileName);
        return -1;
    }
    // Loaded like an external library (never entered into the table, never freed).
    if (DLL_CallOnce(fileName, "PreGraphicsInitialisation", argument) != 0) {
        DebugConsole_Printf("Library %s: PreGraphicsInitialisation could not be called\n", path.c_str());
        return -1;
    }
    return 0;
}

namespace {

// The sections of the last options file read, in file order: name and entries.
struct KeptSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
};
std::vector<KeptSection>& kept_sections() {
    static std::vector<KeptSection> sections;
    return sections;
}

void keep_sections(const IniFile* ini) {
    std::vector<KeptSection>& kept = kept_sections();
    kept.clear();
    for (const IniSection* s = ini->sections(); s != nullptr; s = s->next) {
        KeptSection section{s->name, {}};
        for (const IniEntry* e = s->entries; e != nullptr; e = e->next) section.entries.emplace_back(e->key, e->value);
        kept.insert(kept.begin(), std::move(section));  // the list runs last to first
    }
}

}  // namespace

bool options_ini_lookup(const char* section, const char* key, const char** value) {
    *value = nullptr;
    for (const KeptSection& s : kept_sections()) {
        if (s.name != section) continue;
        for (const auto& [k, v] : s.entries)
            if (k == key) {
                *value = v.c_str();
                break;
            }
        return true;
    }
    return false;
}

}  // namespace host

void Options_ReadIni(IniFile* ini) {
    if (ini == nullptr) return;
    host::keep_sections(ini);
    runtime::GameOptions& o = runtime::options();
    host::CommandLineOptions& cl = host::command_line();

    static const char* const kOrientationKeys[4] = {"OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait",
                                                    "OrientPortraitFlipped"};
    std::array<int32_t, 4> orientations = o.orientations;
    for (size_t i = 0; i < 4; ++i) {
        const char* text = ini->GetValue("DEFAULT", kOrientationKeys[i], nullptr);
        if (text != nullptr) orientations[i] = orientation_value(text);
    }
    // Applied together; the platform has no orientation lock, so they are only kept.
    o.orientations = orientations;

    if (const char* debug = ini->GetValue("DEFAULT", "Debug", nullptr)) {
        if (host::parse_integer(debug) != 0) {
            cl.debug_mode = true;
            cl.debug_flags = 2;
            cl.physics_assert_reports = true;
        } else {
            cl.debug_mode = false;
        }
    }
    if (const char* trace = ini->GetValue("DEFAULT", "Trace", nullptr)) cl.trace = host::parse_integer(trace) != 0;

    Options_ReadWindowsIni(ini);
}

void Options_ReadWindowsIni(IniFile* ini) {
    if (ini == nullptr) return;
    // Sections are kept front-first, so walking the list visits the file's sections last to first.
    // The calls go in the file's order.
    std::vector<const IniSection*> sections;
    for (const IniSection* s = ini->sections(); s != nullptr; s = s->next) sections.insert(sections.begin(), s);
    for (const IniSection* s : sections) {
        const char* file = section_value(s, "PreGraphicsInitFile");
        if (file == nullptr) continue;
        const char* argument = section_value(s, "PreGraphicsInitArg");
        host::call_pre_graphics_init(file, argument != nullptr ? argument : "");
    }

    host::CommandLineOptions& cl = host::command_line();
    if (const char* method = ini->GetValue("Windows", "VertexBufferMethod", nullptr); method != nullptr && !cl.vertex_buffer_method_given) {
        switch (host::parse_integer(method)) {
            case 0: cl.single_buffer = true; cl.no_buffer = false; break;
            case 1: cl.single_buffer = false; cl.no_buffer = false; break;
            case 2: cl.single_buffer = false; cl.no_buffer = true; break;
            default: break;
        }
    }
    // "-manualvsync" turns the switch on; the file may not turn it off again.
    if (const char* sync = ini->GetValue("Windows", "AlternateSyncMethod", nullptr); sync != nullptr && !cl.alternate_sync)
        cl.alternate_sync = host::parse_integer(sync) != 0;
    if (const char* margin = ini->GetValue("Windows", "SleepMargin", nullptr); margin != nullptr && !cl.sleep_margin_given) {
        host::set_sleep_margin(host::parse_integer(margin));
    }
}
