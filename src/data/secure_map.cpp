// ds_map_secure_save / _load and their buffer forms: a map kept as 80 hexadecimal key characters
// followed by the base64 of its JSON text (with the text's terminating zero byte). Only files
// and buffers that begin with this installation's key load back.
//
// The key: a random secret made once per installation (32 bytes from the system's random
// source) and kept in the user's configuration folder, outside every save area, as a file only
// its owner may read (mode 0600). The 80 characters are the SHA-1 digests of the secret followed
// by the byte 1 and by the byte 2, ten 32-bit words written as eight hexadecimal digits each. A
// built-in or machine-derived key would let anyone who knows it forge files; a per-install secret
// does not.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_builtins.h"
#include "data/json.h"
#include "data/load_save_file.h"
#include "data/save_area.h"
#include "data/secure_map.h"
#include "platform/known_folders.h"
#include "runtime/conversions.h"
#include "runtime/digests.h"
#include "runtime/error.h"
#include "runtime/hash.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"

namespace {

constexpr size_t kSecretBytes = 32;
constexpr int32_t kKeyLength = 80;

bool read_exactly(int fd, uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, bytes + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

// Reads the installation's secret, making it on first use. False when it can be neither read
// nor made.
bool install_secret(uint8_t secret[kSecretBytes]) {
    const std::string path = data::secure_map_secret_path();
    if (path.empty()) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            const bool ok = read_exactly(fd, secret, kSecretBytes);
            ::close(fd);
            return ok;
        }
        if (errno != ENOENT) return false;
        uint8_t made[kSecretBytes];
        if (::getrandom(made, sizeof made, 0) != ssize_t(sizeof made)) return false;
        ::mkdir(platform::user_config_folder().c_str(), 0700);
        // Written to a private temporary name and linked into place, so that a reader never
        // sees half a secret and two first runs agree on one.
        const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
        const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) return false;
        const bool written = ::write(out, made, sizeof made) == ssize_t(sizeof made) && ::fsync(out) == 0;
        ::close(out);
        const bool linked = written && (::link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
        ::unlink(temporary.c_str());
        if (!linked) return false;
    }
    return false;
}

// The 80 key characters in a new memory-manager block (terminated), or null.
char* build_secure_key() {
    uint8_t secret[kSecretBytes];
    if (!install_secret(secret)) return nullptr;
    auto* key = static_cast<char*>(QX_ALLOC(kKeyLength + 1, false));
    if (key == nullptr) return nullptr;
    for (uint8_t part = 1; part <= 2; ++part) {
        Sha1Context context;
        Sha1_Begin(&context);
        Sha1_AddBytes(&context, secret, int32_t(sizeof secret));
        Sha1_AddBytes(&context, &part, 1);
        uint32_t digest[5];
        Sha1_Finish(&context, digest);
        for (int i = 0; i < 5; ++i) std::snprintf(key + (part - 1) * 40 + i * 8, 9, "%08x", digest[i]);
    }
    std::memset(secret, 0, sizeof secret);
    return key;
}

// Key and base64 of the map's JSON text (a map that is not live is the empty object); empty
// when no key can be built.
std::string secure_bytes(int32_t mapId) {
    char* key = build_secure_key();
    if (key == nullptr) return {};
    std::string json = "{ }";
    DsMap_ToJsonText(mapId, json);
    std::string out(key, kKeyLength);
    std::memset(key, 0, kKeyLength);
    QX_FREE(key);
    std::vector<char> base64(4 * ((json.size() + 1 + 2) / 3) + 1);
    Base64_Encode(json.c_str(), int32_t(json.size() + 1), base64.data());
    out += base64.data();
    return out;
}

// The map of stored bytes: the key must be this installation's; -1 otherwise.
int32_t load_secure_bytes(const uint8_t* bytes, int64_t size) {
    if (size < kKeyLength) return -1;
    const std::string stored(reinterpret_cast<const char*>(bytes), kKeyLength);
    if (!DsMap_CheckSecureKey(stored.c_str())) return -1;
    const std::string text(reinterpret_cast<const char*>(bytes) + kKeyLength, size_t(size - kKeyLength));
    const int64_t capacity = (size - 79) * 3 / 4 + 4;
    std::vector<uint8_t> decoded(size_t(capacity), 0);
    Base64_Decode(text.c_str(), int32_t(capacity), decoded.data(), true);
    decoded.back() = 0;
    return DsMap_FromJsonText(reinterpret_cast<const char*>(decoded.data()), -1);
}

void Fds_map_secure_save(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    result = RValue_MakeReal(0);
    const int32_t mapId = Arg_AsInt32(args, 0);
    const char* name = Arg_AsString(args, 1);
    const std::string bytes = secure_bytes(mapId);
    if (!bytes.empty()) File_WriteAllToSaveArea(name, bytes.data(), int32_t(bytes.size()));
}

void Fds_map_secure_save_buffer(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    result = RValue_MakeReal(-1);
    const int32_t mapId = Arg_AsInt32(args, 0);
    const int32_t bufferId = Arg_AsInt32(args, 1);
    IBuffer* buffer = BufferManager_GetBuffer(bufferId);
    if (buffer == nullptr) {
        VM_ThrowError("Illegal Buffer Index %d", bufferId);
        return;
    }
    const std::string bytes = secure_bytes(mapId);
    RValue text;
    RValue_InitString(&text, bytes.c_str());
    result = RValue_MakeReal(buffer->Write(buffer_text, &text));
    RValue_Release(&text);
}

void Fds_map_secure_load(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    result = RValue_MakeReal(-1);
    char path[data::kFilePathCapacity];
    File_ResolveSavePath(path, Arg_AsString(args, 0));
    if (path[0] == '\0') return;
    LoadSaveFile* file = LoadSave_FOpen(path, "rb");
    if (file == nullptr) return;
    result = RValue_MakeReal(load_secure_bytes(file->bytes.data(), int64_t(file->bytes.size())));
    LoadSave_FClose(file);
}

void Fds_map_secure_load_buffer(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    result = RValue_MakeReal(-1);
    IBuffer* buffer = BufferManager_GetBuffer(Arg_AsInt32(args, 0));
    if (buffer == nullptr) return;
    // The key is read at the cursor; the size counted is the buffer's. A wrap buffer gives the
    // key's bytes even when it is shorter, going round its end, so the block holds a key at least.
    std::vector<uint8_t> bytes(size_t(std::max(buffer->size, kKeyLength)), 0);
    const int32_t got = buffer->ReadBlock(bytes.data(), 1, kKeyLength);
    if (got < kKeyLength) return;
    buffer->ReadBlock(bytes.data() + kKeyLength, 1, buffer->size - kKeyLength);
    result = RValue_MakeReal(load_secure_bytes(bytes.data(), buffer->size));
}

}  // namespace

namespace data {

std::string secure_map_secret_path() {
    const std::string folder = platform::user_config_folder();
    if (folder.empty()) return {};
    return (folder == "/" ? "" : folder) + "/qx-runner-secure-map.key";
}

void install_secure_key_builder() { DsMap_SetSecureKeyBuilder(build_secure_key); }

void append_secure_map_rows(std::vector<runtime::BuiltinRow>& rows) {
    install_secure_key_builder();
    rows.push_back({"ds_map_secure_save", Fds_map_secure_save, 2});
    rows.push_back({"ds_map_secure_save_buffer", Fds_map_secure_save_buffer, 2});
    rows.push_back({"ds_map_secure_load", Fds_map_secure_load, 1});
    rows.push_back({"ds_map_secure_load_buffer", Fds_map_secure_load_buffer, 1});
}

}  // namespace data
