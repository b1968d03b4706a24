// LoadSaveFile: a file held whole in memory. Opening reads the whole file (bundle first, then the
// save area); reads, writes and seeks work on the bytes in memory; a file opened for writing
// reaches the disk (the save area, data/save_area.h) only when it is closed. The file builtins,
// the secure map load and other runner code open files through it.
//
// Ownership: LoadSave_FOpen returns a new file that LoadSave_FClose deletes.
// Thread: main thread.
// Failure: LoadSave_FOpen gives null when a file to be read is missing and the mode creates none;
// a close whose save fails reports false (the bytes are lost, but never reported as written).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LoadSaveFile {
    std::vector<uint8_t> bytes;  // the whole file; its size is the used size
    int64_t position = 0;        // may lie past the end after a read at the end
    bool text_mode = false;
    bool writable = false;
    std::string name;            // where a writable file is saved at close
};

// Mode letters anywhere in the text: "t" text, "r" read, "w" write, "a" append (read and write,
// position at the end), "+" update (write). A text-mode file of more than 2 bytes that begins
// with the UTF-8 byte order mark starts at position 3.
LoadSaveFile* LoadSave_FOpen(const char* path, const char* mode);
// A read-only file over a copy of the bytes (file_text_open_from_string); never saved.
LoadSaveFile* LoadSave_FromBytes(const void* bytes, size_t count, const char* name);
// Saves a writable, named file to the save area, then deletes the file. False when the save
// failed; null: nothing, true.
bool LoadSave_FClose(LoadSaveFile* file);
// Copies up to size x count bytes from the position; returns the bytes copied.
int32_t LoadSave_FRead(void* destination, int32_t size, int32_t count, LoadSaveFile* file);
// Writes size x count bytes at the position (zero-filling a gap past the end); returns the bytes.
int32_t LoadSave_FWrite(const void* source, int32_t size, int32_t count, LoadSaveFile* file);
// Origin 0 start, 1 position, 2 end; the position never goes below 0; other origins move nothing.
int64_t LoadSave_FSeek(LoadSaveFile* file, int64_t offset, int32_t origin);
int64_t LoadSave_FTell(const LoadSaveFile* file);
bool LoadSave_FEof(const LoadSaveFile* file);
// At the end, or at a CR or LF byte.
bool LoadSave_FEoln(const LoadSaveFile* file);
// The byte at the position, advancing by one; at the end the position still advances and the
// result is 255.
int32_t LoadSave_ReadByte(LoadSaveFile* file);
// The text's bytes with every LF that does not follow a CR written as CR LF; the bytes written.
int32_t LoadSave_WriteText(LoadSaveFile* file, const char* text);
// Skips white space and parses a decimal number (sign, digits, fraction, exponent) from the
// bytes, never past the end of the data; `out` gets it (0 when there is none). Returns the
// characters consumed, white space included, or 0 when no number followed.
int32_t LoadSave_ReadReal(LoadSaveFile* file, double* out);

namespace data {

// Closes every open text and binary file of the file builtins without saving text files and
// with saving binary ones (game end), and frees the handles.
void close_all_files();

}  // namespace data
