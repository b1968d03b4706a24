#include "host/zip_extract.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/file_services.h"
#include "data/save_area.h"
#include "runtime/console.h"

namespace host {

bool zip_entry_name_is_safe(const char* name) { return data::name_stays_below(name); }

}  // namespace host

namespace {

// The first block for an entry's bytes; it doubles as the bytes come, up to the declared size.
constexpr zip_uint64_t kFirstBlock = 64 * 1024;

// Reads the entry: at most its declared `size` bytes, into a block that grows with what the
// archive really gives, so that an entry declaring more than the archive holds costs no more
// than it holds. `length` gets the bytes read; a short read is logged and only those bytes count.
// Null when the entry cannot be opened or the block cannot grow.
char* read_entry(zip_t* archive, const char* name, zip_uint64_t size, zip_uint64_t* length)
{
    zip_file_t* file = zip_fopen(archive, name, ZIP_FL_NOCASE | ZIP_FL_ENC_RAW);
    if (file == nullptr) return nullptr;
    zip_uint64_t capacity = std::min(size, kFirstBlock);
    char* bytes = static_cast<char*>(std::malloc(size_t(capacity)));
    zip_uint64_t done = 0;
    while (bytes != nullptr && done < size) {
        if (done == capacity) {
            capacity = std::min(size, capacity * 2);
            char* grown = static_cast<char*>(std::realloc(bytes, size_t(capacity)));
            if (grown == nullptr) {
                std::free(bytes);
                bytes = nullptr;
                break;
            }
            bytes = grown;
        }
        const zip_int64_t got = zip_fread(file, bytes + done, capacity - done);
        if (got <= 0) break;
        done += zip_uint64_t(got);
    }
    zip_fclose(file);
    if (bytes != nullptr && done < size) DebugConsole_Printf("read underflow detected\n");
    *length = done;
    return bytes;
}

}  // namespace

int32_t Zip_ExtractAll(const char* zipPath, const char* destination, int32_t maxNames, int32_t nameStride,
                       char* nameBuffer)
{
    if (zipPath == nullptr) zipPath = "";
    if (destination == nullptr) destination = "";
    int error = 0;
    zip_t* archive = zip_open(zipPath, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        DebugConsole_Printf("Unable to open %s for decompression\n", zipPath);
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (name == nullptr) continue;
        if (i < maxNames && nameBuffer != nullptr && nameStride > 0)
            std::snprintf(nameBuffer + i * nameStride, size_t(nameStride), "%s/%s", destination, name);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(archive, name, ZIP_FL_NOCASE | ZIP_FL_ENC_RAW, &stat) != 0) continue;
        if ((stat.valid & ZIP_STAT_SIZE) == 0 || stat.size == 0) continue;
        if (!host::zip_entry_name_is_safe(name)) {
            DebugConsole_Printf("UNZIP: refused entry \"%s\": its name leaves the destination\n", name);
            continue;
        }
        if (stat.size > 0x7ffffffeu) {
            DebugConsole_Printf("UNZIP: Failed to write compressed file entry :o");
            continue;
        }
        zip_uint64_t length = 0;
        char* bytes = read_entry(archive, name, stat.size, &length);
        if (bytes == nullptr) continue;
        char path[1024];
        std::snprintf(path, sizeof path, "%s/%s", destination, name);
        if (!File_WriteAllToSaveArea(path, bytes, int32_t(length)))
            DebugConsole_Printf("UNZIP: Failed to write compressed file entry :o");
        std::free(bytes);
    }
    zip_close(archive);
    return int32_t(count);
}
