// Gamepad mappings: text lines that tell how the raw buttons, axes and hats of one controller
// model form the standard layout (17 buttons, 4 axes), and the registry of every mapping read.
//
// A line: GUID text, name, then "key:value" entries ("a:b1", "dpup:h0.1", "lefttrigger:a3", with
// an optional leading "+" or "-" and a "~" after a one-digit axis), "platform:NAME" anywhere among
// them. The registry is newest first and never shrinks; a lookup by GUID takes the newest mapping
// for the running platform.
//
// Ownership: registry mappings belong to the registry (freed by GamepadMapping_ClearRegistry at
// shutdown); a mapping made by GamepadMapping_Parse belongs to its caller until registered.
// Thread: main thread. Failure: unparsable lines log "Unable to parse mapping string - %s\n".
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t GAMEPAD_MAPPING_SLOTS = 21;

struct GamepadMappingEntry {
    int32_t kind = 0;      // 0 none, 1 axis, 2 button, 3 hat
    int32_t index = -1;
    int32_t hatMask = -1;
    int32_t flags = 0;     // bit 0 "+", bit 1 "-", bit 2 "~"
};

struct GamepadMapping {
    GamepadMapping* next = nullptr;
    std::string guid;
    std::string name;
    int32_t platform = 0;
    bool registered = false;
    GamepadMappingEntry entries[GAMEPAD_MAPPING_SLOTS];
};

// The keys in slot order ("a" .. "back").
const char* GamepadMapping_Key(int32_t slot);

// One line as a new unregistered mapping; null when it has fewer than two ",".
GamepadMapping* GamepadMapping_Parse(const char* text);
// Every line of a text, each added to the registry; the number added.
int32_t GamepadMapping_ParseText(const char* text, int32_t length);
// Adds a parsed mapping at the registry's head (marks it registered).
void GamepadMapping_Register(GamepadMapping* mapping);
// The file from the save area, else the game's bundle; the number added (0 when in neither).
int32_t GamepadMapping_LoadFile(const char* name);
// The newest registry mapping for the 16 GUID bytes and the running platform; null when none.
GamepadMapping* GamepadMapping_FindByGuid(const uint8_t guid[16]);
// The text form: GUID, name, platform, then the set entries in slot order, each followed by ",".
std::string GamepadMapping_ToString(const GamepadMapping* mapping);
// Frees a mapping that is not registered (registered ones stay with the registry).
void GamepadMapping_FreeIfOwned(GamepadMapping* mapping);
// The registry's head (newest first).
GamepadMapping* GamepadMapping_Registry();
// Empties the registry (shutdown and state reset).
void GamepadMapping_ClearRegistry();
// The built-in mapping text.
const char* GamepadMapping_BuiltinText();
// The platform code of the running platform (0, as os_type reports).
int32_t GamepadMapping_RunningPlatform();
