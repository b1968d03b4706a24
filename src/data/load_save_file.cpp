/*
 * Offers stdio-like calls over a byte vector: opening fills or creates it, reads, writes and seeks
 * share one position in it, and closing a writable file hands the whole vector to the save area.
 * Nothing reaches the disk in between, so written data survives only through LoadSave_FClose. The
 * position may stand past the end, where reads give nothing and a write first fills the gap.
 * Writes and seeks keep it within INT32_MAX, which is what lets the size be cast to int32_t at
 * close.
 */
#include "data/load_save_file.h"

#include <cstdlib>
#include <cstring>

#include "data/save_area.h"
#include "runtime/memory_manager.h"

namespace {

bool has_letter(const char* mode, char letter) { return std::strchr(mode, letter) != nullptr; }

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

LoadSaveFile* LoadSave_FOpen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    const bool text = has_letter(mode, 't');
    const bool append = has_letter(mode, 'a');
    // "a" counts as reading too, because the old bytes must be in memory for the save at close to
    // write them back along with the new ones.
    const bool reads = has_letter(mode, 'r') || append;
    const bool writes = has_letter(mode, 'w') || append || has_letter(mode, '+');
    auto* file = new LoadSaveFile;
    file->text_mode = text;
    bool loaded = false;
    if (reads) {
        int32_t size = 0;
        char* whole = File_ReadAllFromBundle(path, &size);
        if (whole == nullptr) whole = File_ReadAllFromSaveArea(path, &size);
        if (whole != nullptr) {
            file->bytes.assign(reinterpret_cast<uint8_t*>(whole), reinterpret_cast<uint8_t*>(whole) + size);
            // The vector holds its own copy by now, so the buffer from the file helper is released
            // here.
            QX_FREE(whole);
            loaded = true;
            // Only the position skips the mark; its three bytes stay in the vector, so offsets
            // count them and a later save writes them back.
            if (text && size > 2 && std::memcmp(file->bytes.data(), "\xEF\xBB\xBF", 3) == 0) file->position = 3;
        }
    }
    if (writes) {
        // Overrides the start after a byte order mark. With "r+" the position stays at the start,
        // so writes replace old bytes in place and the rest of the file is kept.
        if (loaded && append) file->position = int64_t(file->bytes.size());
        file->name = path;
        // A writable mode succeeds even when nothing was loaded: "r+" on a missing path gives an
        // empty file, while plain "r" falls to the branch below and gives null.
        file->writable = true;
    } else if (!loaded) {
        delete file;
        return nullptr;
    }
    return file;
}

LoadSaveFile* LoadSave_FromBytes(const void* bytes, size_t count, const char* name) {
    auto* file = new LoadSaveFile;
    const auto* first = static_cast<const uint8_t*>(bytes);
    if (count > 0) file->bytes.assign(first, first + count);
    // The writable flag keeps its default of false, so LoadSave_FClose just deletes this file and
    // the name never becomes a save target.
    file->text_mode = true;
    file->name = name != nullptr ? name : "";
    return file;
}

bool LoadSave_FClose(LoadSaveFile* file) {
    if (file == nullptr) return true;
    bool saved = true;
    if (file->writable && !file->name.empty())
        saved = File_WriteAllToSaveArea(file->name.c_str(), file->bytes.data(), int32_t(file->bytes.size()));
    // The file is deleted even when the save failed, so the pointer is dead after either result
    // and a close can't be retried.
    delete file;
    return saved;
}

int32_t LoadSave_FRead(void* destination, int32_t size, int32_t count, LoadSaveFile* file) {
    if (file == nullptr || size <= 0 || count <= 0) return 0;
    // Widened before multiplying, since the product of two int32_t values can overflow 32 bits.
    const int64_t wanted = int64_t(size) * count;
    const int64_t available = int64_t(file->bytes.size()) - file->position;
    // Negative when the position lies past the end, so this test also keeps the copy from starting
    // outside the vector.
    if (available <= 0) return 0;
    const int64_t n = wanted < available ? wanted : available;
    std::memcpy(destination, file->bytes.data() + file->position, size_t(n));
    file->position += n;
    // Counts bytes, not items: size 4 and count 3 with 10 bytes left copies and returns 10.
    return int32_t(n);
}

int32_t LoadSave_FWrite(const void* source, int32_t size, int32_t count, LoadSaveFile* file) {
    if (file == nullptr || size <= 0 || count <= 0) return 0;
    const int64_t n = int64_t(size) * count;
    // A write that would pass the limit is refused whole, leaving bytes and position as they were.
    if (file->position + n > INT32_MAX) return 0;
    // Grows only when needed, so overwriting in the middle keeps the tail. With 4 bytes, position
    // 10 and n = 3, the size becomes 13 and bytes 4 to 9 are zero.
    if (size_t(file->position + n) > file->bytes.size()) file->bytes.resize(size_t(file->position + n), 0);
    std::memcpy(file->bytes.data() + file->position, source, size_t(n));
    file->position += n;
    return int32_t(n);
}

int64_t LoadSave_FSeek(LoadSaveFile* file, int64_t offset, int32_t origin) {
    if (file == nullptr) return 0;
    int64_t base = 0;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = file->position; break;
        case 2: base = int64_t(file->bytes.size()); break;
        default: return file->position;
    }
    int64_t target = base + offset;
    if (target < 0) target = 0;
    if (target > INT32_MAX) target = INT32_MAX;
    file->position = target;
    return target;
}

int64_t LoadSave_FTell(const LoadSaveFile* file) { return file != nullptr ? file->position : 0; }

bool LoadSave_FEof(const LoadSaveFile* file) {
    return file == nullptr || file->position >= int64_t(file->bytes.size());
}

bool LoadSave_FEoln(const LoadSaveFile* file) {
    // Covers null as well as the end, so the index below is always inside the vector.
    if (LoadSave_FEof(file)) return true;
    const uint8_t c = file->bytes[size_t(file->position)];
    return c == '\r' || c == '\n';
}

int32_t LoadSave_ReadByte(LoadSaveFile* file) {
    if (file == nullptr) return 255;
    if (LoadSave_FEof(file)) {
        // Stops at INT32_MAX, the same ceiling that seeks and writes keep.
        if (file->position < INT32_MAX) ++file->position;
        // A stored 0xFF byte gives 255 too, so only LoadSave_FEof asked beforehand tells the end
        // from data.
        return 255;
    }
    return file->bytes[size_t(file->position++)];
}

int32_t LoadSave_WriteText(LoadSaveFile* file, const char* text) {
    if (file == nullptr || text == nullptr) return 0;
    std::string out;
    char previous = '\0';
    for (const char* p = text; *p != '\0'; ++p) {
        // "a\nb\r\n" becomes "a\r\nb\r\n": the first LF gains a CR, the second already has one,
        // and the result is 6.
        if (*p == '\n' && previous != '\r') out += '\r';
        out += *p;
        previous = *p;
    }
    return LoadSave_FWrite(out.data(), 1, int32_t(out.size()), file);
}

int32_t LoadSave_ReadReal(LoadSaveFile* file, double* out) {
    *out = 0;
    if (file == nullptr) return 0;
    const int64_t size = int64_t(file->bytes.size());
    const uint8_t* b = file->bytes.data();
    int64_t at = file->position;
    while (at < size && is_space(b[at])) ++at;
    const int64_t skipped = at - file->position;
    // Stored before any digit is seen, so the white space stays consumed even when no number
    // follows and the result is 0.
    file->position = at;
    // The number's characters are copied out (bounded by the data) before the conversion, so
    // that the parse never looks past the last byte.
    int64_t end = at;
    if (end < size && (b[end] == '+' || b[end] == '-')) ++end;
    int64_t digits = 0;
    while (end < size && is_digit(b[end])) ++end, ++digits;
    if (end < size && b[end] == '.') {
        ++end;
        while (end < size && is_digit(b[end])) ++end, ++digits;
    }
    // Digits on either side of the point are enough: "5." and ".5" pass, while "-" or "." alone
    // stops here.
    if (digits == 0) return 0;
    if (end < size && (b[end] == 'e' || b[end] == 'E')) {
        // The exponent is taken only if a digit follows, so "12e+" reads as 12 and leaves the
        // position on the "e".
        int64_t e = end + 1;
        if (e < size && (b[e] == '+' || b[e] == '-')) ++e;
        if (e < size && is_digit(b[e])) {
            while (e < size && is_digit(b[e])) ++e;
            end = e;
        }
    }
    const std::string number(reinterpret_cast<const char*>(b + at), size_t(end - at));
    *out = std::strtod(number.c_str(), nullptr);
    file->position = end;
    // For "  -1.5e3x" this is 2 skipped plus 6 parsed, so 8, with the position on the "x".
    return int32_t(skipped + (end - at));
}
