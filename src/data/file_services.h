// File services below the save-area sandbox: directory tests, creation and recursive deletion,
// file tests, renaming, the current and temporary directories, the pieces of a file name and the
// open-file dialog that the start-up uses when no game file is named.
//
// Paths are UTF-8 texts taken as they are: confinement to the save area and the bundle is the
// callers' business (data/save_area.h). '/' is the separator; game code's backslashes are
// accepted as separators too, wherever a path is split or handed to the system.
// Ownership: texts returned by value are the caller's.
// Thread: main thread. The temporary directory is written once at start-up.
// Failure: reported through the results only (false, nonzero, empty); nothing is logged.
#pragma once

#include <cstdint>
#include <string>

// True when the path exists and is a directory (a symbolic link counts as what it points at).
bool Directory_Exists(const char* path);
// True when the path exists and is a regular file: not a directory, device, pipe or socket.
bool File_IsPlainFile(const char* path);
// Creates one directory (its parent must exist; mode 0777 less the umask). False when the
// system refuses, also when the path already exists.
bool Directory_Create(const char* path);
// Creates a directory with its missing parents. Changes the caller's text in place: one
// trailing separator is removed. A null or empty path gives false; the root and existing
// directories give true at once. A bare relative name ("saves", no separator) has no parent to
// start from and gives false without creating anything; "./saves" creates it.
bool Directory_CreateRecursive(char* path);
// Deletes a directory with everything in it. Entries without the owner's write permission are
// made writable before they are removed; symbolic links are removed, never followed. The first
// failure ends the walk and leaves the rest. False for a null path or a path that cannot be
// listed; otherwise whether the directory itself was removed.
bool Directory_DeleteRecursive(const char* path);
// Renames or moves a file. An existing file at `newPath` is never replaced (the rename fails).
// 0 on success, else nonzero (the system's error number).
int32_t File_Rename(const char* oldPath, const char* newPath);
// The process's current directory without a trailing separator ("/" for the root); the empty
// text when it cannot be read.
std::string File_GetCurrentDirectory();
// Called once by the start-up initialisation: takes $TMPDIR, else "/tmp", keeps it (without a
// trailing separator) as the temporary directory, replacing an earlier one, and returns a copy.
std::string File_InitTempDirectory();
// A copy of the temporary directory (the `temp_directory` value); empty before the init.
std::string File_GetTempDirectory();
// The path up to its last '/' or '\\' (with that separator when `keepSeparator`); the empty
// text when there is none or the result would be empty ("/file" without the separator).
std::string Path_GetDirectory(const char* path, bool keepSeparator);
// The drive part of a path: file systems here have no drives, so always the empty text.
std::string Filename_GetDrive(const char* path);
// The rest of the path from its last '.', the dot included ("archive.tar.gz" gives ".gz"); the
// empty text when there is none.
std::string Filename_GetExtension(const char* path);
// The rest after the last '/' or '\\', or the whole path when there is none.
std::string Filename_GetName(const char* path);
// Shut-down hook of the file services; nothing to do on this platform.
void File_PlatformShutdownHook();
// Shows the desktop's open-file dialog (one filter "All Files (*.*)"; the file must exist) and
// returns the chosen file's full path; the empty text when the user cancels or no dialog can be
// shown. Blocks the main thread while the dialog is open.
std::string File_OpenDialog();

namespace data {

// True for '/' and for game code's '\\'.
inline bool is_path_separator(char c) { return c == '/' || c == '\\'; }
// The path with every '\\' turned into '/', as the system expects it.
std::string system_path(const char* path);
// True when a relative name stays below the folder it is joined to: not empty, not absolute, no
// drive prefix ("C:") and no ".." part ('/' and '\\' both separate parts).
bool name_stays_below(const char* name);

}  // namespace data
