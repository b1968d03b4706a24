// The two areas that game code's file names are confined to, and the whole-file services that
// the rest of the runner uses on top of them.
//
// - The bundle: the game data file's folder (read-only in practice).
// - The save area: $XDG_DATA_HOME/<game name>/ (default ~/.local/share), or, when the header's
//   option bit 13 asks for the roaming folder, $XDG_CONFIG_HOME/<game name>/ (default
//   ~/.config); everything the game writes goes there.
//
// Two resolvers turn a name from game code into a full path inside one of the areas: a name
// inside the current directory or the game's working directory is re-rooted into the area, a
// name already inside the area stays, and anything else is refused (empty output), unless the
// options switch the sandbox off or the path was granted (data/path_grants.h). Names are UTF-8;
// '/' is the separator and game code's backslashes are accepted as separators. Directory prefix
// tests compare bytes, case-sensitive, and match only at a path-component boundary.
//
// Ownership: resolvers write into the caller's buffer of kFilePathCapacity bytes; blocks from
// File_ReadAll* are the caller's (MemoryManager_Free / QX_FREE).
// Thread: main thread. The directories are fixed once the game file is loaded; the save
// directory is built on the main thread during loading.
// Failure: a refused name gives an empty output path, so every operation on it fails as a
// missing file; the debug console tells the reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class IniFile;

namespace data {

// Bytes of a resolver's output buffer: at most 2,047 bytes of path and the terminator. Longer
// resolved paths are refused.
constexpr size_t kFilePathCapacity = 2048;

// The name made a full path: backslashes become '/', a relative name counts from `current`,
// "." and empty components are dropped and ".." removes the component before it (never going
// above the root). A trailing separator is kept. The empty name gives the empty text.
std::string full_path(const char* name, std::string_view current);

// The state that the resolvers read, set by the game-file loader:
// the game's name (names the save folder) and whether the header asks for the roaming folder
// (option bit 13). Takes effect when the save directory is next built. A name that is not a
// plain folder name (see save_area_game_name) is taken as empty: no save directory, and every
// name that the save area would hold is refused.
void set_save_area_game(std::string_view gameName, bool roaming);
// The name of the game's save folder: the header's game name when it is a plain folder name (not
// empty, not ".", no "/", "\" or ".."), else the data file's name without its folder and its
// extension when that is one, else empty. So a header can never move the save area out of the
// user's data folder, and a game without a name still saves inside it.
std::string save_area_game_name(std::string_view headerName, std::string_view dataFile);
// The bundle directory (the game file's folder), made a full path with a trailing '/'. Empty:
// no bundle known, and only granted or unsandboxed paths resolve into it.
void set_bundle_directory(std::string_view directory);
const std::string& bundle_directory();
// The `working_directory` value (the game file's folder with its trailing separator); empty
// until the game file is known.
void set_working_directory(std::string_view directory);
const std::string& working_directory();
// Forgets the built save directory (the restart of the runner), so that the next call of
// File_GetSaveDirectory builds it for the new game.
void reset_save_directory();

}  // namespace data

// The save directory with its trailing '/', built (and logged as "SavePrePend = %s\n" on the
// start-up console) on the first call that finds the game name not empty. Before that, and
// when the user's folder cannot be found, the empty text.
std::string File_GetSaveDirectory();

// Resolves `name` into the save area. Returns -1 for a null or empty name (output empty), else
// 0; the output is empty when the name is refused ("Error! not allowing file operation with
// filename '%s'.\n" on the debug console). Without a save directory nothing resolves into the
// save area. A path inside the save area is also refused when one of its existing parts below
// the save directory is a symbolic link that leads out of the save area (or nowhere), unless the
// sandbox is off or the path was granted. A granted path that is re-rooted or already inside
// the save area is logged as "Warning! Save location - redirected to: '%s'\n". `output` holds
// kFilePathCapacity bytes.
int32_t File_ResolveSavePath(char* output, const char* name);
// Resolves `name` into the bundle. Returns -1 for a null name (output empty), else 0; a refused
// name (the empty name included) gives an empty output, without a message.
int32_t File_ResolveBundlePath(char* output, const char* name);

// True when the path names a file that can be opened for binary reading (closed at once).
bool File_TestOpenRead(const char* path);
bool File_ExistsInBundle(const char* name);
bool File_ExistsInSaveArea(const char* name);
// fopen of a UTF-8 path and mode.
FILE* File_OpenUtf8(const char* path, const char* mode);

// Reads a whole file into a new block of size + 1 bytes whose last byte is 0; stores the size
// through `size` when given. Null (size untouched) when the file cannot be opened or read, is
// a directory, or is larger than 2 GiB - 2 bytes. A read that stops short keeps what it read and
// reports that size.
char* File_ReadAll(const char* path, int32_t* size);
char* File_ReadAllFromBundle(const char* name, int32_t* size);
char* File_ReadAllFromSaveArea(const char* name, int32_t* size);
// Resolves the name into the save area, creates the missing directories of the resolved path,
// and replaces the file with the bytes. False when the name is refused, the file cannot be
// opened, or writing or closing it fails (a lost save is never reported as success).
bool File_WriteAllToSaveArea(const char* name, const void* bytes, int32_t count);
// Deletes the file that the name resolves to in the save area; true when it was deleted.
bool File_DeleteInSaveArea(const char* name);
// Creates the directory part of the path (up to its last separator) with its missing parents;
// nothing, and true, when the path has no separator. False when the path does not fit in
// kFilePathCapacity bytes or a directory cannot be created.
bool File_EnsureParentDirectory(const char* path);

// Hooks that other platforms fill; empty here. IO_OptionsIniHook gets options.ini right after it
// is loaded; Cloud_PlatformHook runs after cloud saves have read their data; Cloud_SyncHook gets
// the completion routine of a cloud synchronisation and never calls it.
void IO_OptionsIniHook(IniFile* ini);
void Cloud_PlatformHook();
void Cloud_SyncHook(void (*completion)(void* context), void* context);
