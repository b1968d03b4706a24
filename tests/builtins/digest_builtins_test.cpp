// The text digest builtins, called as compiled code calls them.
#include "builtins/digest_builtins.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"

namespace {

using Routine = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// Hands one text to a digest or base64 builtin through the signature compiled code uses, and
// returns the answer as a string. The argument and the result are released here, after the text
// has been copied out. The tests compare these strings with known digests and then look at the
// 16-bit unit conversion on its own.
std::string digest(Routine routine, const char* text)
{
    RValue arg = RValue_MakeUndefined();
    RValue_InitString(&arg, text);
    RValue result = RValue_MakeReal(0);
    routine(result, nullptr, nullptr, 1, &arg);
    std::string out = RValue_StringTextOrEmpty(&result);
    RValue_Release(&result);
    RValue_Release(&arg);
    return out;
}

TEST(DigestBuiltins, TextsDigestAsUtf8BytesOrAs16BitUnits)
{
    runtime::reset_state();
    using namespace builtins;
    // The unicode form hashes two bytes per character, low byte first: 61 00 62 00 63 00 for
    // "abc".
    EXPECT_EQ(digest(Fmd5_string_unicode, "abc"), "ce1473cf80c6b3fda8e3dfc006adc315");
    EXPECT_EQ(digest(Fmd5_string_utf8, "abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(digest(Fsha1_string_utf8, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(digest(Fsha1_string_unicode, "abc").size(), 40u);
    EXPECT_EQ(digest(Fmd5_string_unicode, ""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(digest(Fbase64_encode, "abc\xC3\xA9"), "YWJjw6k=");
    EXPECT_EQ(digest(Fbase64_decode, "YWJjw6k="), "abc\xC3\xA9");
    // The text decodes to 61 00 62, and the string result stops before the 00.
    EXPECT_EQ(digest(Fbase64_decode, "YQBi"), "a") << "the decoded bytes end at the first zero";
    // A code point above U+FFFF gives its low 16 bits, then its high 16 bits.
    const std::vector<uint8_t> units = Utf8_ToUnits16("\xC3\xA9\xF0\x9F\x98\x80");  // U+00E9 U+1F600
    // U+1F600 becomes F600 and then 0001, stored low byte first as 00 F6 01 00; it is not split
    // into a surrogate pair.
    EXPECT_EQ(units, (std::vector<uint8_t>{0xE9, 0x00, 0x00, 0xF6, 0x01, 0x00}));
    runtime::reset_state();
}

}  // namespace
