// INI text: parsed, looked up and written back.
#include <string>

#include "data/ini_file.h"

// Edits the parsed text, serialises it and parses that output into a second IniFile, so text in
// the writer's own form reaches the parser too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    IniFile ini;
    ini.ParseText(text.c_str());
    ini.GetValue("General", "Name", "");
    ini.SetValue("General", "Name", "x");
    ini.DeleteKey("General", "Other");
    const std::string written = ini.Serialise();
    IniFile again;
    again.ParseText(written.c_str());
    return 0;
}
