// The file_text_* and file_bin_* builtins: 31 text and 31 binary handles over LoadSaveFile.
//
// Names resolve through the save-area sandbox (data/save_area.h): a refused name resolves to
// nothing and is treated as a missing file. Handle errors are runtime errors; with errors
// suppressed the builtin ends with its preset result.
#include <cstring>
#include <string>

#include "data/file_family.h"
#include "data/load_save_file.h"
#include "data/save_area.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"

namespace {

using Args = RValue*;

// Each handle check refuses 0, so valid handles run from 1 to 31.
constexpr int32_t kHandles = 32;  // entry 0 never used

// An entry owns its file from store_text_handle until the handle is closed or the tables are
// cleared. A free entry is a default one, so assigning TextEntry{} is what releases a handle.
struct TextEntry {
    int32_t state = 0;  // 0 free, 1 reading, 2 writing
    LoadSaveFile* file = nullptr;
};

// Unlike a text entry it keeps the resolved path, which file_bin_rewrite needs to open the same
// file again.
struct BinaryEntry {
    std::string path;
    // The mode as the script gave it: 0 opens "rb", 1 "wb" and other values "rw". Reading a byte
    // needs 0 or 2, writing one needs 1 or 2.
    int32_t mode = 0;
    LoadSaveFile* file = nullptr;
    bool in_use = false;
};

TextEntry g_text[kHandles];
BinaryEntry g_binary[kHandles];

void set_real(RValue& result, double value) { result = RValue_MakeReal(value); }

// Gives the lowest free number: with 1, 2 and 3 open, closing 2 makes the next open return 2, and
// an old copy of that number then means the new file.
int32_t free_text_handle() {
    for (int32_t i = 1; i < kHandles; ++i)
        if (g_text[i].state == 0) return i;
    return -1;
}

int32_t free_binary_handle() {
    for (int32_t i = 1; i < kHandles; ++i)
        if (!g_binary[i].in_use) return i;
    return -1;
}

// The text entry of argument 0 when it is in `state`; otherwise raises `error` and gives null.
TextEntry* text_entry(Args args, int32_t state, const char* error) {
    const int32_t handle = Arg_AsInt32(args, 0);
    // The range is tested before the table is indexed. A free entry has state 0 and callers pass 1
    // or 2, so a closed handle fails the same test as one opened the other way.
    if (handle < 1 || handle >= kHandles || g_text[handle].state != state) {
        VM_ThrowError("%s", error);
        // VM_ThrowError returns when errors are suppressed, so callers must test for null and
        // leave the result they set beforehand.
        return nullptr;
    }
    return &g_text[handle];
}

BinaryEntry* binary_entry(Args args, const char* error) {
    const int32_t handle = Arg_AsInt32(args, 0);
    if (handle < 1 || handle >= kHandles || !g_binary[handle].in_use) {
        VM_ThrowError("%s", error);
        return nullptr;
    }
    return &g_binary[handle];
}

// Raises the table-full error; true when there is no free handle.
bool table_full(int32_t handle) {
    if (handle >= 0) return false;
    VM_ThrowError("Cannot open another file (maximum exceeded).");
    return true;
}

// A failed close is reported for writable files only. The name and the flag are copied first
// because the message comes after the close, when the file object may be gone.
void close_file(LoadSaveFile* file) {
    if (file == nullptr) return;
    const std::string name = file->name;
    const bool writable = file->writable;
    if (!LoadSave_FClose(file) && writable) DebugConsole_Printf("ERROR!!! :: Failed to save file: %s\n", name.c_str());
}

void store_text_handle(RValue& result, int32_t handle, LoadSaveFile* file, int32_t state) {
    g_text[handle].file = file;
    g_text[handle].state = state;
    set_real(result, handle);
}

// ---- text files ----

void Ffile_text_open_read(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    // The failure value is set before anything can go wrong, so each early return below already
    // carries it.
    set_real(result, -1);
    const int32_t handle = free_text_handle();
    if (table_full(handle)) return;
    const char* name = Arg_AsString(args, 0);
    char path[data::kFilePathCapacity];
    // No resolver runs for a name found in neither place, so the path must start empty for the
    // test below to see a missing file. The save area is asked first, so a saved file hides a
    // bundled one of the same name.
    path[0] = '\0';
    if (File_ExistsInSaveArea(name)) File_ResolveSavePath(path, name);
    else if (File_ExistsInBundle(name)) File_ResolveBundlePath(path, name);
    LoadSaveFile* file = path[0] != '\0' ? LoadSave_FOpen(path, "rt") : nullptr;
    if (file == nullptr) {
        DebugConsole_Printf("ERROR!!! :: Failed to open file: %s\n", name != nullptr ? name : "");
        return;
    }
    store_text_handle(result, handle, file, 1);
}

void Ffile_text_open_write(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    set_real(result, -1);
    const int32_t handle = free_text_handle();
    if (table_full(handle)) return;
    char path[data::kFilePathCapacity];
    // Writing looks at the save area alone, not at a bundled file of that name. A refused name
    // leaves the path empty and the open is skipped.
    File_ResolveSavePath(path, Arg_AsString(args, 0));
    LoadSaveFile* file = nullptr;
    if (path[0] != '\0' && File_EnsureParentDirectory(path)) file = LoadSave_FOpen(path, "w");
    if (file == nullptr) {
        DebugConsole_Printf("ERROR!!! :: Failed to open file: %s\n", path);
        return;
    }
    store_text_handle(result, handle, file, 2);
}

void Ffile_text_open_append(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    set_real(result, -1);
    const int32_t handle = free_text_handle();
    if (table_full(handle)) return;
    const char* name = Arg_AsString(args, 0);
    char path[data::kFilePathCapacity];
    File_ResolveSavePath(path, name);
    if (path[0] == '\0') {
        DebugConsole_Printf("ERROR!!! :: Failed to open file: %s\n", path);
        return;
    }
    // A file of the bundle is continued in the save area: its bytes are copied there first.
    if (!File_ExistsInSaveArea(name) && File_ExistsInBundle(name)) {
        int32_t size = 0;
        // The buffer is this function's to free. The copy has to be in place before the "a+" open
        // so that new text follows the bundled bytes. Later appends find the file in the save area
        // and do not copy again.
        char* bytes = File_ReadAllFromBundle(name, &size);
        if (bytes != nullptr) {
            File_WriteAllToSaveArea(path, bytes, size);
            QX_FREE(bytes);
        }
    }
    LoadSaveFile* file = File_EnsureParentDirectory(path) ? LoadSave_FOpen(path, "a+") : nullptr;
    if (file == nullptr) {
        DebugConsole_Printf("ERROR!!! :: Failed to open file: %s\n", path);
        return;
    }
    store_text_handle(result, handle, file, 2);
}

void Ffile_text_open_from_string(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    set_real(result, -1);
    const int32_t handle = free_text_handle();
    if (table_full(handle)) return;
    if (args[0].kind != KIND_STRING) {
        DebugConsole_Printf("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const char* text = Arg_AsString(args, 0);
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    store_text_handle(result, handle, LoadSave_FromBytes(text, length, "FileFromString"), 1);
}

void Ffile_text_close(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    const int32_t handle = Arg_AsInt32(args, 0);
    if (handle < 1 || handle >= kHandles) {
        VM_ThrowError("Trying to close text file that has not been opened.");
        return;
    }
    TextEntry& entry = g_text[handle];
    // Closing a handle that is already free does nothing; only a number outside 1 to 31 raises the
    // error. file_bin_close is stricter and raises for a free handle too.
    if (entry.state == 0) return;
    LoadSaveFile* file = entry.file;
    entry = TextEntry{};
    close_file(file);
}

constexpr const char kNotForReading[] = "File is not opened for reading.";
constexpr const char kNotForWriting[] = "File not opened for writing.";

void Ffile_text_read_string(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    RValue_AssignString(&result, "");
    TextEntry* entry = text_entry(args, 1, kNotForReading);
    if (entry == nullptr) return;
    LoadSaveFile* file = entry->file;
    std::string text;
    // Bytes are gathered up to a CR, an LF or the end of the file. With ab, CR, LF, cd in the
    // file, the first call gives ab and a second gives an empty string, because it meets the same
    // CR; file_text_readln must take the line end before cd can be read.
    for (;;) {
        const int32_t c = LoadSave_ReadByte(file);
        const bool line_end = c == '\r' || c == '\n';
        if (!line_end && c != 255) text += char(c);
        if (line_end) {
            --file->position;  // the line end stays unread
            break;
        }
        if (LoadSave_FEof(file)) break;
    }
    RValue_AssignString(&result, text.c_str());
}

void Ffile_text_read_real(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    set_real(result, 0);
    TextEntry* entry = text_entry(args, 1, kNotForReading);
    if (entry == nullptr) return;
    double value = 0;
    LoadSave_ReadReal(entry->file, &value);
    set_real(result, value);
}

void Ffile_text_readln(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    RValue_AssignString(&result, "");
    TextEntry* entry = text_entry(args, 1, kNotForReading);
    if (entry == nullptr) return;
    LoadSaveFile* file = entry->file;
    std::string text;
    // The line end is part of the result, and only LF ends a line; a lone CR is kept like other
    // characters. A last line without LF ends with the file.
    while (!LoadSave_FEof(file)) {
        const int32_t c = LoadSave_ReadByte(file);
        text += char(c);
        if (c == '\n') break;
    }
    RValue_AssignString(&result, text.c_str());
}

void Ffile_text_eof(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    set_real(result, 0);
    TextEntry* entry = text_entry(args, 1, kNotForReading);
    if (entry != nullptr) set_real(result, LoadSave_FEof(entry->file) ? 1 : 0);
}

void Ffile_text_eoln(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    set_real(result, 0);
    TextEntry* entry = text_entry(args, 1, kNotForReading);
    if (entry != nullptr) set_real(result, LoadSave_FEoln(entry->file) ? 1 : 0);
}

void Ffile_text_write_string(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    TextEntry* entry = text_entry(args, 2, kNotForWriting);
    if (entry == nullptr) return;
    const char* text = Arg_AsString(args, 1);
    if (text != nullptr) LoadSave_WriteText(entry->file, text);
}

void Ffile_text_write_real(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    TextEntry* entry = text_entry(args, 2, kNotForWriting);
    if (entry == nullptr) return;
    char text[64];
    // The trailing space separates numbers written one after another. %g keeps six significant
    // digits: 0.5 is written as "0.5 " and 1234567 as "1.23457e+06 ", far below the buffer's 64
    // bytes.
    std::snprintf(text, sizeof text, "%g ", Arg_AsReal(args, 1));
    LoadSave_WriteText(entry->file, text);
}

void Ffile_text_writeln(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    TextEntry* entry = text_entry(args, 2, kNotForWriting);
    if (entry != nullptr) LoadSave_WriteText(entry->file, "\r\n");
}

// ---- binary files ----

void Ffile_bin_open(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    set_real(result, -1);
    const int32_t handle = free_binary_handle();
    if (table_full(handle)) return;
    const char* name = Arg_AsString(args, 0);
    const int32_t mode = Arg_AsInt32(args, 1);
    char path[data::kFilePathCapacity];
    // Each branch calls a resolver, so the path needs no initial value here. A name found in
    // neither place goes to the save area, where a writing mode can create it.
    if (File_ExistsInSaveArea(name)) File_ResolveSavePath(path, name);
    else if (File_ExistsInBundle(name)) File_ResolveBundlePath(path, name);
    else File_ResolveSavePath(path, name);
    LoadSaveFile* file = nullptr;
    if (path[0] != '\0') {
        if (mode == 0) file = LoadSave_FOpen(path, "rb");
        else if (File_EnsureParentDirectory(path)) file = LoadSave_FOpen(path, mode == 1 ? "wb" : "rw");
    }
    if (file == nullptr) {
        DebugConsole_Printf("Error opening binary file %s\n", name != nullptr ? name : "");
        return;
    }
    BinaryEntry& entry = g_binary[handle];
    entry.path = path;
    entry.mode = mode;
    entry.file = file;
    entry.in_use = true;
    set_real(result, handle);
}

void Ffile_bin_rewrite(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    BinaryEntry* entry = binary_entry(args, "Trying to rewrite unopened file.");
    if (entry == nullptr) return;
    // The old file is closed before the path is opened again, so that its save cannot land on top
    // of the newly emptied file.
    close_file(entry->file);
    entry->file = LoadSave_FOpen(entry->path.c_str(), "wb+");
    // From here the handle is for writing only, even if it was opened with mode 0:
    // file_bin_read_byte raises its error.
    entry->mode = 1;
}

void Ffile_bin_close(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    BinaryEntry* entry = binary_entry(args, "Trying to close unopened file.");
    if (entry == nullptr) return;
    LoadSaveFile* file = entry->file;
    *entry = BinaryEntry{};
    close_file(file);
}

constexpr const char kNotOpened[] = "File is not opened.";

void Ffile_bin_position(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    set_real(result, 0);
    BinaryEntry* entry = binary_entry(args, kNotOpened);
    if (entry != nullptr) set_real(result, double(LoadSave_FTell(entry->file)));
}

void Ffile_bin_size(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    set_real(result, 0);
    BinaryEntry* entry = binary_entry(args, kNotOpened);
    if (entry == nullptr) return;
    // The size is what the seek to the end returns (2 counts from the end, 0 from the start). The
    // old position is taken first and put back: at byte 4 of a 10-byte file this gives 10 and
    // stays at 4.
    const int64_t position = LoadSave_FTell(entry->file);
    set_real(result, double(LoadSave_FSeek(entry->file, 0, 2)));
    LoadSave_FSeek(entry->file, position, 0);
}

void Ffile_bin_seek(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    BinaryEntry* entry = binary_entry(args, kNotOpened);
    if (entry != nullptr) LoadSave_FSeek(entry->file, Arg_AsInt32(args, 1), 0);
}

void Ffile_bin_read_byte(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
    set_real(result, 0);
    BinaryEntry* entry = binary_entry(args, kNotOpened);
    if (entry == nullptr) return;
    uint8_t byte = 0;
    // The mode is tested before the read, so a write-only handle does not reach the file. That
    // case and a read that yields no byte raise the same error.
    if ((entry->mode == 0 || entry->mode == 2) && LoadSave_FRead(&byte, 1, 1, entry->file) == 1) {
        set_real(result, byte);
        return;
    }
    VM_ThrowError("Error reading byte.");
}

void Ffile_bin_write_byte(RValue&, CInstance*, CInstance*, int32_t, Args args) {
    BinaryEntry* entry = binary_entry(args, kNotOpened);
    if (entry == nullptr) return;
    if (entry->mode != 1 && entry->mode != 2) return;
    // Only the low eight bits are written: 256 becomes 0, 300 becomes 44 and -1 becomes 255.
    const uint8_t byte = uint8_t(Arg_AsInt32(args, 1) & 0xFF);
    LoadSave_FWrite(&byte, 1, 1, entry->file);
}

}  // namespace

namespace data {

void append_file_rows(std::vector<runtime::BuiltinRow>& rows) {
    // The builtins ignore the count they are called with and read arguments by index, so the
    // number in a row must be one more than the highest index its function reads.
    const runtime::BuiltinRow kRows[] = {
        {"file_text_open_read", Ffile_text_open_read, 1},
        {"file_text_open_write", Ffile_text_open_write, 1},
        {"file_text_open_append", Ffile_text_open_append, 1},
        {"file_text_open_from_string", Ffile_text_open_from_string, 1},
        {"file_text_close", Ffile_text_close, 1},
        {"file_text_read_string", Ffile_text_read_string, 1},
        {"file_text_read_real", Ffile_text_read_real, 1},
        {"file_text_readln", Ffile_text_readln, 1},
        {"file_text_eof", Ffile_text_eof, 1},
        {"file_text_eoln", Ffile_text_eoln, 1},
        {"file_text_write_string", Ffile_text_write_string, 2},
        {"file_text_write_real", Ffile_text_write_real, 2},
        {"file_text_writeln", Ffile_text_writeln, 1},
        {"file_bin_open", Ffile_bin_open, 2},
        {"file_bin_rewrite", Ffile_bin_rewrite, 1},
        {"file_bin_close", Ffile_bin_close, 1},
        {"file_bin_position", Ffile_bin_position, 1},
        {"file_bin_size", Ffile_bin_size, 1},
        {"file_bin_seek", Ffile_bin_seek, 2},
        {"file_bin_read_byte", Ffile_bin_read_byte, 1},
        {"file_bin_write_byte", Ffile_bin_write_byte, 2},
    };
    rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
}

// Binary files are saved as file_bin_close saves them; text files are dropped unsaved.
void close_all_files() {
    for (int32_t i = 1; i < kHandles; ++i) {
        // The save must come before the reset, which drops the pointer. Deleting null has no
        // effect, so free text entries need no test.
        if (g_binary[i].in_use) close_file(g_binary[i].file);
        g_binary[i] = BinaryEntry{};
        delete g_text[i].file;
        g_text[i] = TextEntry{};
    }
}

// Registration clears both tables; files still open are dropped unsaved.
void clear_file_tables() {
    for (int32_t i = 1; i < kHandles; ++i) {
        delete g_binary[i].file;
        g_binary[i] = BinaryEntry{};
        delete g_text[i].file;
        g_text[i] = TextEntry{};
    }
}

}  // namespace data
