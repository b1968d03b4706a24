// The digest builtins of digest_builtins.h.
#include "builtins/digest_builtins.h"

#include <cstring>

#include "data/save_area.h"
#include "platform/utf8.h"
#include "runtime/conversions.h"
#include "runtime/digests.h"
#include "runtime/hash.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"

namespace builtins {

namespace {

// Computes MD5 and SHA-1 texts and base64 conversions for script calls. Each digest builtin pairs
// a source of bytes (a file, a text's UTF-8 bytes or its 16-bit units) with md5_text or sha1_text,
// which share one signature so that the source helpers can take either as a function pointer. Both
// run begin, add, finish and text in that order on a local context, so no state passes from one
// call to the next.
void md5_text(RValue& result, const void* bytes, size_t count)
{
    Md5Context context;
    Md5_Begin(&context);
    Md5_AddBytes(&context, bytes, int32_t(count));
    uint8_t digest[16];
    Md5_Finish(&context, digest);
    char text[33];
    Md5_Text(digest, text);
    RValue_AssignString(&result, text);
}

void sha1_text(RValue& result, const void* bytes, size_t count)
{
    Sha1Context context;
    Sha1_Begin(&context);
    Sha1_AddBytes(&context, bytes, int32_t(count));
    uint32_t digest[5];
    Sha1_Finish(&context, digest);
    // Five 32-bit words make 40 hexadecimal digits, plus the terminating zero.
    char text[41];
    Sha1_Text(digest, text);
    RValue_AssignString(&result, text);
}

// The digest of a file of the save area, else of the bundle; the empty string for neither.
void file_digest(RValue& result, const RValue* args, void (*digest)(RValue&, const void*, size_t))
{
    const char* name = Arg_AsString(args, 0);
    int32_t size = 0;
    // The save area is asked first, so a saved file hides a bundled one of the same name.
    char* block = File_ExistsInSaveArea(name) ? File_ReadAllFromSaveArea(name, &size)
                                              : File_ReadAllFromBundle(name, &size);
    if (block == nullptr) {
        RValue_AssignString(&result, "");
        return;
    }
    digest(result, block, size_t(size));
    // The block belongs to this routine and is released only after the digest has read it.
    QX_FREE(block);
}

using Digest = void (*)(RValue&, const void*, size_t);

// The digest of the text's 16-bit units / of its UTF-8 bytes.
void units_digest(RValue& result, const RValue* args, Digest digest)
{
    const std::vector<uint8_t> units = Utf8_ToUnits16(Arg_AsString(args, 0));
    digest(result, units.data(), units.size());
}
void utf8_digest(RValue& result, const RValue* args, Digest digest)
{
    const char* text = Arg_AsString(args, 0);
    digest(result, text, std::strlen(text));
}

}  // namespace

std::vector<uint8_t> Utf8_ToUnits16(const char* text)
{
    std::vector<uint8_t> units;
    auto put = [&units](uint32_t unit) {
        // Low byte first, whatever the byte order of the machine.
        units.push_back(uint8_t(unit));
        units.push_back(uint8_t(unit >> 8));
    };
    while (text != nullptr && *text != 0) {
        // The loop relies on utf8_decode moving text past the code point it read.
        const uint32_t codePoint = platform::utf8_decode(&text);
        put(codePoint & 0xFFFF);
        // U+1F600 gives the units F600 and 0001, stored as the bytes 00 F6 01 00.
        if (codePoint >= 0x10000) put(codePoint >> 16);
    }
    return units;
}

void Fbase64_encode(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    const char* text = Arg_AsString(a, 0);
    const size_t length = std::strlen(text);
    // Base64 writes four characters for each started group of three bytes; the 4 covers the
    // rounding and the 1 a terminating zero. One byte gives 1 + 4 + 1 = 6, enough for four
    // characters and the zero.
    std::vector<char> out(length * 4 / 3 + 4 + 1, 0);
    Base64_Encode(text, int32_t(length), out.data());
    RValue_AssignString(&r, out.data());
}
void Fbase64_decode(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    const char* text = Arg_AsString(a, 0);
    // Four characters decode to at most three bytes. The four spare bytes start as zero and end
    // the text below: "YWJj" gets 7 bytes for its 3 decoded ones.
    const size_t size = std::strlen(text) * 3 / 4 + 4;
    std::vector<uint8_t> out(size, 0);
    Base64_Decode(text, int32_t(size), out.data(), true);
    RValue_AssignString(&r, reinterpret_cast<const char*>(out.data()));
}
void Fmd5_string_unicode(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { units_digest(r, a, md5_text); }
void Fmd5_string_utf8(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { utf8_digest(r, a, md5_text); }
void Fmd5_file(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { file_digest(r, a, md5_text); }
void Fsha1_string_unicode(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { units_digest(r, a, sha1_text); }
void Fsha1_string_utf8(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { utf8_digest(r, a, sha1_text); }
void Fsha1_file(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { file_digest(r, a, sha1_text); }

}  // namespace builtins
