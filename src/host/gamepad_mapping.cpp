// Gamepad mapping lines and their registry.
#include "host/gamepad_mapping.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "data/save_area.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"

namespace {

// Turns mapping text into GamepadMapping records and keeps the registered ones in a linked list
// whose head is this pointer. GamepadMapping_LoadFile passes a file's bytes to
// GamepadMapping_ParseText, which cuts them into lines, has GamepadMapping_Parse build a record
// from each and registers it. New records go in at the head, so GamepadMapping_FindByGuid meets
// the newest match first. The registered flag decides who deletes a record: the registry when it
// is set, otherwise the holder through GamepadMapping_FreeIfOwned.
GamepadMapping* g_registry = nullptr;

// A key's position is its index in GamepadMapping::entries, so the order must not change: "a" is
// 0, "leftx" is 16 and "back" comes last at 20.
const char* const kKeys[GAMEPAD_MAPPING_SLOTS] = {
    "a",        "b",         "x",    "y",      "leftshoulder", "rightshoulder", "lefttrigger",
    "righttrigger", "guide", "start", "leftstick", "rightstick", "dpup",        "dpdown",
    "dpleft",   "dpright",   "leftx", "lefty", "rightx",       "righty",        "back",
};

// The controller rows this runner knows without a file: DirectInput product GUIDs (vendor and
// product, each little-endian, then "PIDVID"), which the joysticks of slots 4 to 11 carry.
const char kBuiltinText[] =
    "# Windows - DINPUT\n"
    "8f0e1200000000000000504944564944,Acme,platform:Windows,x:b2,a:b0,b:b1,y:b3,back:b8,start:b9,dpleft:h0.8,"
    "dpdown:h0.4,dpright:h0.2,dpup:h0.1,leftshoulder:b4,lefttrigger:b5,rightshoulder:b6,righttrigger:b7,"
    "leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a3,righty:a2,\n"
    "4c05c405000000000000504944564944,Sony DualShock 4,a:b1,b:b2,y:b3,x:b0,start:b9,guide:b12,back:b13,"
    "leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,"
    "dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,lefttrigger:a3,righttrigger:a4,platform:Windows,\n";

// Ignores case. An unknown name gives 0, the running platform's code, so lookups still find such a
// line.
int32_t platform_code(const std::string& value)
{
    if (strcasecmp(value.c_str(), "mac os x") == 0) return 1;
    if (strcasecmp(value.c_str(), "android") == 0) return 4;
    if (strcasecmp(value.c_str(), "linux") == 0) return 6;
    return 0;   // "windows" and anything else
}

// The reverse of platform_code; a code added to one must be added to the other.
const char* platform_name(int32_t code)
{
    switch (code) {
    case 1: return "Mac OS X";
    case 4: return "android";
    case 6: return "linux";
    default: return "Windows";
    }
}

int32_t key_slot(const std::string& key)
{
    for (int32_t i = 0; i < GAMEPAD_MAPPING_SLOTS; ++i)
        if (strcasecmp(key.c_str(), kKeys[i]) == 0) return i;
    // The parser skips an unknown key without a message.
    return -1;
}

// One value ("b3", "-a1", "a2~", "h0.4") into an entry; false for another kind letter.
bool parse_value(const std::string& value, GamepadMappingEntry* entry)
{
    // Filled locally and copied out at the end, so a rejected value leaves the entry as it was.
    GamepadMappingEntry e;
    size_t at = 0;
    if (value[at] == '+') {
        e.flags |= 1;
        ++at;
    } else if (value[at] == '-') {
        e.flags |= 2;
        ++at;
    }
    // A lone "+" or "-" ends here, before a kind letter is read.
    if (at >= value.size()) return false;
    const char kind = value[at];
    const char* number = value.c_str() + at + 1;
    switch (kind) {
    case 'a':
        e.kind = 1;
        // atoi stops at the first character that is not a digit, so "a2~" gives 2.
        e.index = std::atoi(number);
        // Looks right after a one-digit index: in "-a2~" at is 1, and value[3] is the "~".
        if (at + 2 < value.size() && value[at + 2] == '~') e.flags |= 4;
        break;
    case 'b':
        e.kind = 2;
        e.index = std::atoi(number);
        break;
    case 'h':
        e.kind = 3;
        e.index = std::atoi(number);
        // The mask starts three places after the "h", past a one-digit index and the dot: "h0.4"
        // gives index 0 and mask 4, while "h0" gives mask 0.
        e.hatMask = at + 3 < value.size() ? std::atoi(value.c_str() + at + 3) : 0;
        break;
    default: return false;
    }
    *entry = e;
    return true;
}

}  // namespace

const char* GamepadMapping_Key(int32_t slot) { return slot >= 0 && slot < GAMEPAD_MAPPING_SLOTS ? kKeys[slot] : ""; }

int32_t GamepadMapping_RunningPlatform() { return 0; }

GamepadMapping* GamepadMapping_Parse(const char* text)
{
    if (text == nullptr) return nullptr;
    const std::string line(text);
    const size_t first = line.find(',');
    if (first == std::string::npos) return nullptr;
    const size_t second = line.find(',', first + 1);
    // Both commas are checked before the record is allocated, so a failed parse has nothing to
    // free.
    if (second == std::string::npos) return nullptr;
    auto* mapping = new GamepadMapping;
    mapping->guid = line.substr(0, first);
    // For "abc,Pad,a:b1" first is 3 and second is 7, so the name is the 3 characters from 4, and
    // the fields start at 8.
    mapping->name = line.substr(first + 1, second - first - 1);
    // A line without a platform field counts as one for the running platform.
    mapping->platform = GamepadMapping_RunningPlatform();
    size_t at = second + 1;
    // After a trailing comma at equals line.size(), where substr still gives an empty field. After
    // a last field without a comma it is one more, and the loop must stop because substr would
    // throw.
    while (at <= line.size()) {
        size_t end = line.find(',', at);
        if (end == std::string::npos) end = line.size();
        const std::string field = line.substr(at, end - at);
        const size_t colon = field.find(':');
        // Ends the whole parse, not just this field: "x:b2,junk,y:b3" keeps only x.
        if (colon == std::string::npos) break;   // also the empty field after a trailing ","
        const std::string key = field.substr(0, colon);
        const std::string value = field.substr(colon + 1);
        if (strcasecmp(key.c_str(), "platform") == 0) {
            mapping->platform = platform_code(value);
        } else if (!value.empty()) {
            const int32_t slot = key_slot(key);
            // A bad value costs only its own entry; the rest of the line is still read. When a key
            // comes twice, the later valid value wins.
            if (slot >= 0 && !parse_value(value, &mapping->entries[slot]))
                OutputConsole_Printf("Unable to parse gamepad mapping value - %s", value.c_str());
        }
        at = end + 1;
    }
    return mapping;
}

void GamepadMapping_Register(GamepadMapping* mapping)
{
    if (mapping == nullptr) return;
    // From here on GamepadMapping_FreeIfOwned leaves the record alone. A mapping may be registered
    // only once, as linking it again would make the list loop.
    mapping->registered = true;
    mapping->next = g_registry;
    g_registry = mapping;
}

int32_t GamepadMapping_ParseText(const char* text, int32_t length)
{
    if (text == nullptr) return 0;
    int32_t added = 0;
    int32_t at = 0;
    while (at < length) {
        int32_t end = at;
        while (end < length && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
        const std::string line(text + at, size_t(end - at));
        if (line.empty() || line[0] != '#') {
            GamepadMapping* mapping = GamepadMapping_Parse(line.c_str());
            if (mapping == nullptr) {
                OutputConsole_Printf("Unable to parse mapping string - %s\n", line.c_str());
            } else {
                GamepadMapping_Register(mapping);
                ++added;
            }
        }
        // A NUL ends the text even when length reaches further.
        if (end < length && text[end] == '\0') break;
        // The loop below skips a whole run of line ends, so "\r\n" counts as one break and blank
        // lines between mappings are passed over.
        at = end;
        while (at < length && (text[at] == '\r' || text[at] == '\n')) ++at;
    }
    return added;
}

int32_t GamepadMapping_LoadFile(const char* name)
{
    if (name == nullptr) return 0;
    int32_t size = 0;
    char* text = File_ExistsInSaveArea(name) ? File_ReadAllFromSaveArea(name, &size) : nullptr;
    // Also tried when the save area has the file but reading it gave null.
    if (text == nullptr && File_ExistsInBundle(name)) text = File_ReadAllFromBundle(name, &size);
    if (text == nullptr) return 0;
    const int32_t added = GamepadMapping_ParseText(text, size);
    // The records hold their own string copies, so the buffer can go.
    QX_FREE(text);
    return added;
}

GamepadMapping* GamepadMapping_FindByGuid(const uint8_t guid[16])
{
    char hex[33];
    // Each call writes two digits and a terminator that the next call overwrites, hence 33
    // characters: bytes 0x4c, 0x05 become "4c05".
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", guid[i]);
    for (GamepadMapping* m = g_registry; m != nullptr; m = m->next)
        if (m->platform == GamepadMapping_RunningPlatform() && strcasecmp(m->guid.c_str(), hex) == 0) return m;
    return nullptr;
}

std::string GamepadMapping_ToString(const GamepadMapping* mapping)
{
    if (mapping == nullptr) return "";
    std::string text = mapping->guid + "," + mapping->name + ",platform:" + platform_name(mapping->platform) + ",";
    for (int32_t slot = 0; slot < GAMEPAD_MAPPING_SLOTS; ++slot) {
        const GamepadMappingEntry& e = mapping->entries[slot];
        if (e.kind == 0) continue;
        text += kKeys[slot];
        text += ':';
        // An entry of kind 3 with index 0 and mask 4 in slot 13 comes out as "dpdown:h0.4,".
        if (e.kind == 1) text += "a" + std::to_string(e.index);
        else if (e.kind == 2) text += "b" + std::to_string(e.index);
        else text += "h" + std::to_string(e.index) + "." + std::to_string(e.hatMask);
        text += ',';
    }
    return text;
}

void GamepadMapping_FreeIfOwned(GamepadMapping* mapping)
{
    if (mapping != nullptr && !mapping->registered) delete mapping;
}

GamepadMapping* GamepadMapping_Registry() { return g_registry; }

void GamepadMapping_ClearRegistry()
{
    while (g_registry != nullptr) {
        // Read before the delete, which destroys the link. A pad must not keep a pointer to a
        // registered mapping past this call.
        GamepadMapping* next = g_registry->next;
        delete g_registry;
        g_registry = next;
    }
}

const char* GamepadMapping_BuiltinText() { return kBuiltinText; }
