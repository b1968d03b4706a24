// Extraction of a zip archive into the save area (zip_unzip).
//
// Every entry is written as "<destination>/<entry name>" through the save-area resolver, which
// confines the write to the save area unless the file sandbox is off or the path is granted. An
// entry whose name is absolute, has a drive prefix ("C:") or a ".." part ('/' and '\' both
// separate parts) is never written, whatever those settings: an archive could otherwise place
// files anywhere the user can write. Such an entry is reported on the debug console and still
// counted and listed, so the caller sees the archive's entries as stored.
//
// Thread: main thread (the save area's settings are read without a lock).
// Failure: an archive that cannot be opened prints "Unable to open %s for decompression\n" and
// gives 0; a failed write prints "UNZIP: Failed to write compressed file entry :o".
#pragma once

#include <cstdint>

// Extracts every entry of the archive at `zipPath` to "<destination>/<name>" in the save area
// and returns the archive's entry count. The first `maxNames` entries' "<destination>/<name>"
// texts are written into `nameBuffer`, one every `nameStride` bytes (at most nameStride - 1
// characters, terminated); a null buffer or a stride of 0 writes none. Entries of size 0
// (folders) create nothing.
int32_t Zip_ExtractAll(const char* zipPath, const char* destination, int32_t maxNames, int32_t nameStride,
                       char* nameBuffer);

namespace host {

// True when an entry name may be written below a destination: not empty, not absolute, no drive
// prefix and no ".." part.
bool zip_entry_name_is_safe(const char* name);

}  // namespace host
