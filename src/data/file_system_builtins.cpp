// File-system, file-name and search builtins: exists, delete, rename and copy of files, directories,
// the file search, attributes, file-name pieces, the environment and load_csv. Every name goes
// through the save-area sandbox (data/save_area.h): the save area is where files change, the
// bundle is only read; a refused name counts as missing.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/csv_grid.h"
#include "data/file_family.h"
#include "data/file_services.h"
#include "data/save_area.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"

namespace {

using Args = RValue*;

// One bit each, so a request mask can combine them and attributes_of can report several at once: a
// folder that cannot be written gives 0x10 | 0x01 = 0x11.
constexpr int32_t kAttrReadOnly = 0x01;
constexpr int32_t kAttrHidden = 0x02;
constexpr int32_t kAttrDirectory = 0x10;
constexpr int32_t kAttrArchive = 0x20;

void set_real(RValue& result, double value) { result = RValue_MakeReal(value); }

// The attribute bits of a path (0 when it does not exist): directory, not writable, a dot name,
// regular file.
int32_t attributes_of(const std::string& path, const char* leaf) {
    struct stat info;
    // stat follows symbolic links, so a link reports the bits of what it points at, and a dangling
    // link gives 0 like a missing path.
    if (path.empty() || ::stat(data::system_path(path.c_str()).c_str(), &info) != 0) return 0;
    int32_t bits = 0;
    if (S_ISDIR(info.st_mode)) bits |= kAttrDirectory;
    if (S_ISREG(info.st_mode)) bits |= kAttrArchive;
    // The system is asked instead of reading the mode bits, so ownership and read-only mounts
    // count too: a plain file on a read-only mount gives 0x21 whatever its mode says.
    if (::access(data::system_path(path.c_str()).c_str(), W_OK) != 0) bits |= kAttrReadOnly;
    if (leaf != nullptr && leaf[0] == '.') bits |= kAttrHidden;
    return bits;
}

std::string save_path(const char* name) {
    // The buffer starts uninitialised, so the resolver has to leave a terminated text in it.
    // Callers that create, list or remove something stop when the returned text is empty.
    char path[data::kFilePathCapacity];
    File_ResolveSavePath(path, name);
    return path;
}

std::string bundle_path(const char* name) {
    char path[data::kFilePathCapacity];
    File_ResolveBundlePath(path, name);
    return path;
}

// The save-area path when the file exists there, else the bundle path when it exists there.
std::string existing_path(const char* name) {
    // The order decides which copy wins: a file in the save area hides a bundled file of the same
    // name from file_copy and from the folder lookup of bare names.
    if (File_ExistsInSaveArea(name)) return save_path(name);
    if (File_ExistsInBundle(name)) return bundle_path(name);
    return {};
}

void Ffile_exists(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    const char* name = Arg_AsString(args, 0);
    set_real(result, File_ExistsInBundle(name) || File_ExistsInSaveArea(name) ? 1 : 0);
}

void Ffile_delete(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    set_real(result, 0);
    const char* name = Arg_AsString(args, 0);
    // Only the save area is touched. A name found only in the bundle gives 0, and deleting a saved
    // copy of a bundled file leaves file_exists at 1.
    if (File_ExistsInSaveArea(name)) set_real(result, File_DeleteInSaveArea(name) ? 1 : 0);
}

void Ffile_rename(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    const char* from = Arg_AsString(args, 0);
    if (!File_ExistsInSaveArea(from)) return;  // the result stays undefined
    const std::string oldPath = save_path(from);
    const std::string newPath = save_path(Arg_AsString(args, 1));
    // File_Rename answers 0 for success, so the comparison turns it into the script's 1. It
    // refuses to replace a file: renaming "a.sav" to an existing "b.sav" gives 0 and leaves both.
    set_real(result, !newPath.empty() && File_Rename(oldPath.c_str(), newPath.c_str()) == 0 ? 1 : 0);
}

// file_copy: the source is read from the save area or the bundle, the copy written into the save
// area. The source is closed on every road, and a copy that could not be written whole is -1.
void Ffile_copy(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    // The failure value goes in first, so the early returns below already carry it; only a
    // complete copy replaces it with 0.
    set_real(result, -1);
    const char* source = Arg_AsString(args, 0);
    const char* destination = Arg_AsString(args, 1);
    const std::string from = existing_path(source);
    FILE* in = File_OpenUtf8(from.c_str(), "rb");
    char* whole = nullptr;
    int32_t wholeSize = 0;
    // Without an open file the bundle is asked for the contents as one block. This function owns
    // that block and frees it with QX_FREE. Past the next check exactly one of `in` and `whole` is
    // set.
    if (in == nullptr) whole = File_ReadAllFromBundle(source, &wholeSize);
    if (in == nullptr && whole == nullptr) {
        DebugConsole_Printf("Unable to open source file %s\n", source != nullptr ? source : "");
        return;
    }
    const std::string to = save_path(destination);
    FILE* out = nullptr;
    // Mode "wb" creates a file but not its folders, so the parent is made first. The test order
    // keeps an empty path from reaching either call.
    if (!to.empty() && File_EnsureParentDirectory(to.c_str())) out = File_OpenUtf8(to.c_str(), "wb");
    if (out == nullptr) {
        DebugConsole_Printf("Unable to open destination file %s\n", destination != nullptr ? destination : "");
        if (in != nullptr) std::fclose(in);
        QX_FREE(whole);
        return;
    }
    bool ok = true;
    if (in != nullptr) {
        char block[4096];
        size_t got = 0;
        // Block-wise copying keeps memory use fixed: a 10000-byte file goes over as 4096, 4096 and
        // 1808 bytes, then fread gives 0 and ends the loop.
        while ((got = std::fread(block, 1, sizeof block, in)) > 0)
            if (std::fwrite(block, 1, got, out) != got) {
                ok = false;
                break;
            }
        // fread gives 0 at the end of the file and on a read error alike; without this test a copy
        // cut short by an error would count as whole.
        if (std::ferror(in)) ok = false;
        std::fclose(in);
    } else {
        ok = wholeSize == 0 || std::fwrite(whole, 1, size_t(wholeSize), out) == size_t(wholeSize);
        QX_FREE(whole);
    }
    // Written data may still sit in the stream's buffer, so a full disk can show up only when
    // fclose flushes it. Success is therefore decided after closing.
    if (std::fclose(out) != 0) ok = false;
    if (ok) set_real(result, 0);
}

void Fdirectory_exists(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    const char* name = Arg_AsString(args, 0);
    const std::string save = save_path(name);
    if (!save.empty() && Directory_Exists(save.c_str())) {
        set_real(result, 1);
        return;
    }
    const std::string bundle = bundle_path(name);
    set_real(result, !bundle.empty() && Directory_Exists(bundle.c_str()) ? 1 : 0);
}

void Fdirectory_create(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    set_real(result, 0);
    std::string path = save_path(Arg_AsString(args, 0));
    if (path.empty()) return;
    // The callee edits the characters in place, hence the non-const local string. path.size() does
    // not follow such a change, so the string should not be reused after this call.
    set_real(result, Directory_CreateRecursive(path.data()) ? 1 : 0);
}

// The save area's own folder is never removed; links inside are removed, never followed.
void Fdirectory_destroy(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    const char* name = Arg_AsString(args, 0);
    if (name == nullptr) return;
    std::string path = save_path(name);
    if (path.empty()) return;
    // Trailing slashes come off both texts so that "/save/" and "/save" compare equal; the size
    // test keeps "/" itself from becoming empty.
    std::string root = File_GetSaveDirectory();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (path == root) {
        DebugConsole_Printf("Error! not allowing file operation with filename '%s'.\n", name);
        return;
    }
    Directory_DeleteRecursive(path.c_str());
}

// ---- search ----

struct FileFindList {
    // Index of the name handed out last. file_find_first gives out names[0] and leaves this at 0,
    // so file_find_next steps before it reads.
    int32_t cursor = 0;
    std::vector<std::string> names;
    // True only after a search that found something; while false, file_find_next answers the empty
    // text and leaves the cursor alone.
    bool active = false;
};

// The find builtins share this one search: a new file_find_first discards the one in progress, so
// searches cannot be nested.
FileFindList g_find;

// Appends the matching entries of one folder to g_find.names. Only the last part of the pattern
// may hold wildcards; the folder part is opened literally and subfolders are not entered.
void collect_matches(const std::string& pattern, int32_t requested) {
    if (pattern.empty()) return;
    const std::string directory = Path_GetDirectory(pattern.c_str(), true);
    const std::string leaf = Filename_GetName(pattern.c_str());
    // A pattern without a folder part searches the current directory. The temporary text from
    // system_path lives until the whole expression ends, so its pointer is still valid inside
    // opendir.
    DIR* dir = ::opendir(directory.empty() ? "." : data::system_path(directory.c_str()).c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // fnmatch gives 0 for a match. With no flags set, '*' also matches a leading dot, and
        // "*.*" needs a real dot: "readme" is passed over.
        if (::fnmatch(leaf.c_str(), name, 0) != 0) continue;
        const int32_t bits = attributes_of(directory + name, name) & 0x37;
        bool taken;
        // A directory needs the directory bit in the request. A file is taken when the request
        // holds no other bit, or shares one with the file: 0 and 0x10 take any file, while 0x02
        // takes a writable ".cfg" (0x22) but not "a.txt" (0x20).
        if ((bits & kAttrDirectory) != 0) taken = (requested & kAttrDirectory) != 0;
        else taken = (requested & ~kAttrDirectory) == 0 || (requested & bits) != 0;
        if (!taken) continue;
        // The list is shared by both areas, so a name present in the save area and in the bundle
        // must be kept from appearing twice.
        bool known = false;
        for (const std::string& n : g_find.names) known = known || n == name;
        if (!known) g_find.names.emplace_back(name);
    }
    ::closedir(dir);
}

void Ffile_find_first(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    RValue_AssignString(&result, "");
    g_find = FileFindList{};
    const char* pattern = Arg_AsString(args, 0);
    const int32_t requested = int32_t(Arg_AsReal(args, 1));
    // Everything is collected now, save area first and in the order readdir delivers, unsorted.
    // Files created or deleted during the walk do not change the list.
    collect_matches(save_path(pattern), requested);
    collect_matches(bundle_path(pattern), requested);
    if (g_find.names.empty()) return;
    g_find.active = true;
    RValue_AssignString(&result, g_find.names[0].c_str());
}

void Ffile_find_next(RValue& result, CInstance*, CInstance*, int32_t, Args) {
    RValue_AssignString(&result, "");
    if (!g_find.active) return;
    // With two names found, the first call moves to 1 and gives names[1]; the next moves to 2,
    // past the end, and gives the empty text, as do later calls.
    ++g_find.cursor;
    if (g_find.cursor < int32_t(g_find.names.size())) RValue_AssignString(&result, g_find.names[size_t(g_find.cursor)].c_str());
}

void Ffile_find_close(RValue&, CInstance*, CInstance*, int32_t, Args) { g_find = FileFindList{}; }

void Ffile_attributes(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    const char* name = Arg_AsString(args, 0);
    const std::string leaf = name != nullptr ? Filename_GetName(name) : std::string();
    int32_t bits = attributes_of(save_path(name), leaf.c_str());
    // Zero bits is what a missing path yields, so the bundle is asked only then and a saved file's
    // attributes take precedence.
    if (bits == 0) bits = attributes_of(bundle_path(name), leaf.c_str());
    // The caller's mask selects the bits: for a writable plain file (0x20), asking for 0x20 gives
    // 32 and asking for 0x10 gives 0.
    set_real(result, double(Arg_AsInt32(args, 1) & bits));
}

// ---- file-name pieces ----

size_t last_separator(const std::string& name) { return name.find_last_of("/\\"); }

void Ffilename_name(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    const char* name = Arg_AsString(args, 0);
    RValue_AssignString(&result, name != nullptr ? Filename_GetName(name).c_str() : "");
}

// The folder of the file's resolved path (save area first), when the name has no separator.
std::string resolved_directory(const char* name) {
    const std::string path = existing_path(name);
    return path.empty() ? std::string() : Path_GetDirectory(path.c_str(), true);
}

void Ffilename_path(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    RValue_AssignString(&result, "");
    const char* given = Arg_AsString(args, 0);
    if (given == nullptr) {
        VM_ThrowError("null string passed to filename_path");
        return;
    }
    const std::string name = given;
    if (name.empty()) return;
    const size_t at = last_separator(name);
    // A folder in the name is taken as written, whether or not it exists: "maps/a.txt" gives
    // "maps/". A bare name is looked up and gives the folder it was found in, or nothing when
    // neither area has it.
    std::string path = at != std::string::npos ? name.substr(0, at + 1) : resolved_directory(given);
    if (path.empty()) return;
    if (!data::is_path_separator(path.back())) path += '/';
    RValue_AssignString(&result, path.c_str());
}

void Ffilename_dir(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    RValue_AssignString(&result, "");
    const char* given = Arg_AsString(args, 0);
    if (given == nullptr) {
        VM_ThrowError("null string passed to filename_dir");
        return;
    }
    const std::string name = given;
    const size_t at = last_separator(name);
    std::string dir = at != std::string::npos ? name.substr(0, at) : resolved_directory(given);
    // A looked-up folder arrives with its separator, which filename_dir does not keep; the size
    // test preserves a lone "/".
    if (dir.size() > 1 && data::is_path_separator(dir.back())) dir.pop_back();
    RValue_AssignString(&result, dir.c_str());
}

void Ffilename_drive(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    RValue_AssignString(&result, Filename_GetDrive(Arg_AsString(args, 0)).c_str());
}

void Ffilename_ext(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    const char* name = Arg_AsString(args, 0);
    RValue_AssignString(&result, name != nullptr ? Filename_GetExtension(name).c_str() : "");
}

void Ffilename_change_ext(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    RValue_AssignString(&result, "");
    const char* given = Arg_AsString(args, 0);
    const char* ext = Arg_AsString(args, 1);
    if (given == nullptr) return;
    const std::string name = given;
    const std::string extension = ext != nullptr ? ext : "";
    const size_t dot = name.rfind('.');
    std::string changed;
    // "save.dat" with ".bak" becomes "save.bak". A name without a dot is extended instead: "save"
    // gives "save.bak" for both "bak" and ".bak", and stays "save" for an empty extension.
    if (dot != std::string::npos) changed = name.substr(0, dot) + extension;
    else if (!extension.empty() && extension[0] != '.') changed = name + "." + extension;
    else changed = name + extension;
    RValue_AssignString(&result, changed.c_str());
}

void Fenvironment_get_variable(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    RValue_AssignString(&result, "");
    const char* name = Arg_AsString(args, 0);
    // A null name is kept from getenv. An unset variable and one set to an empty text look the
    // same to the script.
    const char* value = name != nullptr ? std::getenv(name) : nullptr;
    if (value != nullptr) RValue_AssignString(&result, value);
}

void Fload_csv(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    set_real(result, -1);
    if (RValue_Kind(args[0]) != KIND_STRING) {
        VM_ThrowError("load_csv - parameter should be a filename");
        return;
    }
    set_real(result, CsvGrid_Load(Arg_AsString(args, 0)));
}

}  // namespace

namespace data {

// parameter_count, parameter_string and zip_unzip are the host's: their rows are filled there.
void append_file_system_rows(std::vector<runtime::BuiltinRow>& rows) {
    // The handlers ignore the argument count they are passed and index args directly, so the
    // number in a row must cover the highest index its handler reads.
    const runtime::BuiltinRow kRows[] = {
        {"file_exists", Ffile_exists, 1},
        {"file_delete", Ffile_delete, 1},
        {"file_rename", Ffile_rename, 2},
        {"file_copy", Ffile_copy, 2},
        {"directory_exists", Fdirectory_exists, 1},
        {"directory_create", Fdirectory_create, 1},
        {"directory_destroy", Fdirectory_destroy, 1},
        {"file_find_first", Ffile_find_first, 2},
        {"file_find_next", Ffile_find_next, 0},
        {"file_find_close", Ffile_find_close, 0},
        {"file_attributes", Ffile_attributes, 2},
        {"filename_name", Ffilename_name, 1},
        {"filename_path", Ffilename_path, 1},
        {"filename_dir", Ffilename_dir, 1},
        {"filename_drive", Ffilename_drive, 1},
        {"filename_ext", Ffilename_ext, 1},
        {"filename_change_ext", Ffilename_change_ext, 2},
        {"parameter_count", nullptr, 0},
        {"parameter_string", nullptr, 1},
        {"environment_get_variable", Fenvironment_get_variable, 1},
        {"load_csv", Fload_csv, 1},
        {"zip_unzip", nullptr, 2},
    };
    rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
}

// The search state is private to this file, so other code drops a search through here.
void reset_file_search() { g_find = FileFindList{}; }

}  // namespace data
