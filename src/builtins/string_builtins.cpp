// The text builtins of the "Math.." family.
#include "builtins/string_builtins.h"

#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace builtins {

namespace {

// True when the builtin got at least `needed` arguments; else the result stays undefined.
bool has_args(int32_t argc, int32_t needed) { return argc >= needed; }

// The text goes through c_str(), so a zero byte inside it ends the stored string there.
void set_text(RValue& result, const std::string& text) { RValue_AssignString(&result, text.c_str()); }
void set_real(RValue& result, double value) { result = RValue_MakeReal(value); }

// Four bytes hold the longest UTF-8 form of a code point; utf8_encode reports how many of them it
// filled, and just those are appended.
void append_code_point(std::string& out, uint32_t codePoint)
{
    char bytes[4];
    out.append(bytes, static_cast<size_t>(platform::utf8_encode(bytes, codePoint)));
}

// Moves past up to `count` code points, stopping at the terminator.
const char* skip_chars(const char* text, int64_t count)
{
    // The terminator is tested before each decode, so a count past the end leaves the pointer on
    // the terminator, and a count of zero or less does not move it.
    for (int64_t i = 0; i < count && *text != 0; ++i) platform::utf8_decode(&text);
    return text;
}

// Byte offsets of the code points of `text`, in order.
std::vector<const char*> char_starts(const char* text)
{
    // The entries point into the text itself and own nothing, so they may be used only while that
    // text is alive and unchanged.
    std::vector<const char*> starts;
    while (*text != 0) {
        starts.push_back(text);
        platform::utf8_decode(&text);
    }
    return starts;
}

// needleLength is the result of Utf8_Length, not strlen. Callers compute it once before their loop
// instead of at every position.
bool matches_at(const char* needle, int32_t needleLength, const char* at)
{
    return Utf8_CompareN(needle, at, needleLength) == 0;
}

// The backward search of string_last_pos and string_last_pos_ext: from character c (1-based; the
// cursor on the first character when c <= 1) back to the first character. The count c goes down
// with every step back, so a search that passes the first character gives c - 1.
int64_t last_match(const char* needle, const char* text, int64_t c)
{
    // The decoder only moves forward, so the starts are collected first and then walked from the
    // back.
    const std::vector<const char*> starts = char_starts(text);
    if (starts.empty()) return 0;
    const int32_t needleLength = Utf8_Length(needle);
    // Only the index is clamped; c keeps the caller's value, because c is what gets returned.
    // Searching "z" in "abc" with c = 3 tries indexes 2, 1 and 0 while c falls to 0, the usual
    // "not found". With c = 0 a match on the first character gives 0 and a miss gives -1.
    int64_t index = std::clamp<int64_t>(c, 1, static_cast<int64_t>(starts.size())) - 1;
    for (;;) {
        if (matches_at(needle, needleLength, starts[static_cast<size_t>(index)])) return c;
        // The count drops before the test for the first character, so a miss there still lowers c
        // once more.
        --c;
        if (index == 0) return c;
        --index;
    }
}

// The per-thread character classes of case mapping (see the header).
class CaseLocale {
public:
    // An empty locale name asks newlocale for the locale set in the environment. The handle may
    // still be null after both attempts, and to_upper and to_lower check for that.
    CaseLocale()
    {
        locale_ = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        // The mapping hands code points straight to the wide character functions, so a locale with
        // another code set is given back and replaced.
        if (locale_ != nullptr && std::strcmp(nl_langinfo_l(CODESET, locale_), "UTF-8") != 0) {
            freelocale(locale_);
            locale_ = nullptr;
        }
        // Reached both when the user's locale could not be opened and when it was rejected above.
        if (locale_ == nullptr) locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    }
    ~CaseLocale()
    {
        if (locale_ != nullptr) freelocale(locale_);
    }
    // The destructor frees the handle, so a copy would free the same locale twice.
    CaseLocale(const CaseLocale&) = delete;
    CaseLocale& operator=(const CaseLocale&) = delete;
    locale_t get() const { return locale_; }

private:
    locale_t locale_ = nullptr;
};

locale_t case_locale()
{
    // Built on the first call in each thread and freed when that thread ends. A later change of
    // the environment does not affect a thread that already has its locale.
    thread_local CaseLocale locale;
    return locale.get();
}

// Each code point is replaced by exactly one other, so a letter whose other case needs two letters
// cannot expand. The reserved size is only a starting guess, since the mapped character may need
// more or fewer bytes.
template <typename Map>
void map_text(RValue& result, const char* text, Map map)
{
    std::string out;
    out.reserve(std::strlen(text));
    while (*text != 0) append_code_point(out, map(platform::utf8_decode(&text)));
    set_text(result, out);
}

// Keeps the code points for which keep returns true, in their order; when none qualifies the
// result is the empty text.
template <typename Keep>
void filter_text(RValue& result, const char* text, Keep keep)
{
    std::string out;
    out.reserve(std::strlen(text));
    while (*text != 0) {
        const uint32_t c = platform::utf8_decode(&text);
        if (keep(c)) append_code_point(out, c);
    }
    set_text(result, out);
}

// Only the 26 unaccented Latin letters in both cases count, independent of the locale, so
// string_letters drops an accented letter.
bool is_letter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }

// string_replace / string_replace_all: the needle's bytes are compared at the start of each code
// point; replaced text is not searched again.
void replace_text(RValue& result, const char* text, const char* needle, const char* replacement, bool all)
{
    const size_t needleBytes = std::strlen(needle);
    // An empty needle would match everywhere and move the text by zero bytes, so replacing all
    // would never end. The text is returned unchanged instead.
    if (needleBytes == 0) {
        set_text(result, text);
        return;
    }
    std::string out;
    out.reserve(std::strlen(text));
    while (*text != 0) {
        // strncmp stops at the terminator, so a needle longer than the remaining text simply does
        // not match.
        if (std::strncmp(text, needle, needleBytes) == 0) {
            out += replacement;
            // Skipping the whole needle keeps matches from overlapping: replacing "aa" by "b" in
            // "aaa" gives "ba".
            text += needleBytes;
            // For a single replacement the rest is appended in one piece, without decoding it.
            if (!all) {
                out += text;
                break;
            }
        } else {
            // Advancing by a whole code point keeps the next comparison from starting in the
            // middle of a character.
            append_code_point(out, platform::utf8_decode(&text));
        }
    }
    set_text(result, out);
}

}  // namespace

uint32_t to_upper(uint32_t c)
{
    // ASCII is answered without a locale, so these letters map the same way under every user
    // setting: 'a' (97) gives 'A' (65).
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
    const locale_t locale = case_locale();
    // Without a locale, or above the last Unicode code point, the value passes through unchanged.
    if (locale == nullptr || c > 0x10FFFF) return c;
    const auto wide = static_cast<wint_t>(c);
    return iswlower_l(wide, locale) ? static_cast<uint32_t>(towupper_l(wide, locale)) : c;
}

uint32_t to_lower(uint32_t c)
{
    // The mirror of to_upper: 'A' (65) plus 32 gives 'a' (97), and the locale is consulted only
    // from 0x80 on.
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    const locale_t locale = case_locale();
    if (locale == nullptr || c > 0x10FFFF) return c;
    const auto wide = static_cast<wint_t>(c);
    return iswupper_l(wide, locale) ? static_cast<uint32_t>(towlower_l(wide, locale)) : c;
}

// ---- conversions ----

void Freal(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 1)) return;
    // A value that is already a real is taken directly; only other kinds go through the
    // conversion.
    set_real(result, RValue_Kind(args[0]) == KIND_REAL ? args[0].real : RValue_ToReal(&args[0]));
}

void Fbool(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (has_args(argc, 1)) result = RValue_MakeBool(RValue_ToBool(&args[0]));
}

void Fint64(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (has_args(argc, 1)) result = RValue_MakeInt64(RValue_ToInt64(&args[0]));
}

void Fptr(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (has_args(argc, 1)) result = RValue_MakePtr(RValue_ToPointer(&args[0]));
}

// Raises "STRING argument is unset" for an unset value (the text form's error).
void Fstring(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (has_args(argc, 1)) set_text(result, runtime::text_form(args[0]));
}

// A string is returned as it is; any other value is read as a real and written in fixed notation
// with P = max(decimals, 0) decimals, right-aligned in W = max(total, 0) + P (+1 when P > 0)
// characters.
void Fstring_format(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 3)) return;
    // For a string the total and decimals arguments are not even read.
    if (RValue_Kind(args[0]) == KIND_STRING) {
        set_text(result, Arg_AsString(args, 0));
        return;
    }
    const double value = RValue_ToReal(&args[0]);
    // Both limits of 1024 bound the padding and the buffer: the width is at most 1024 + 1024 + 1 =
    // 2049.
    const int32_t total = std::clamp(Arg_AsInt32(args, 1), 0, 1024);
    const int32_t decimals = std::clamp(Arg_AsInt32(args, 2), 0, 1024);
    // The extra place is for the decimal point. With total 5 and decimals 2 the width is 8, so
    // 3.14159 becomes "3.14" behind four spaces.
    const int32_t width = total + decimals + (decimals > 0 ? 1 : 0);
    // The largest finite double has 309 digits before the point, so 400 plus the decimals leaves
    // room for the sign and the point as well.
    std::string digits(400 + static_cast<size_t>(decimals), '\0');
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                       std::chars_format::fixed, decimals);
    // to_chars writes no terminator, so the length comes from its end pointer. A failed conversion
    // leaves no digits, and the result is then padding only.
    digits.resize(written.ec == std::errc() ? static_cast<size_t>(written.ptr - digits.data()) : 0);
    // The width is a minimum: a longer number is kept whole, never cut.
    if (static_cast<int32_t>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), ' ');
    set_text(result, digits);
}

// ---- characters and code points ----

// A code below 128 (zero and negative codes included) gives the byte code AND 0x7F.
void Fchr(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 1)) return;
    const int32_t code = Arg_AsInt32(args, 0);
    std::string out;
    // The signed comparison sends negative codes here too: -1 gives byte 127, while 0 and -128
    // both mask to 0 and give the empty text.
    if (code < 128) {
        if ((code & 0x7F) != 0) out.push_back(static_cast<char>(code & 0x7F));
    } else {
        append_code_point(out, static_cast<uint32_t>(code));
    }
    set_text(result, out);
}

void Fansi_char(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 1)) return;
    // The low eight bits become one raw byte without UTF-8 encoding: 233 gives the single byte
    // 0xE9, where chr would append the encoded code point. 300 wraps to 44, a comma.
    const char byte = static_cast<char>(Arg_AsInt32(args, 0) & 0xFF);
    set_text(result, byte == 0 ? std::string() : std::string(1, byte));
}

void Ford(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 1)) return;
    const char* text = Arg_AsString(args, 0);
    // Only the first code point is read; the rest of the text is ignored.
    set_real(result, platform::utf8_decode(&text));
}

void Fstring_ord_at(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 2)) return;
    // A position below 1 counts as 1. One past the end leaves the pointer on the terminator, which
    // the next line reports as -1.
    const char* at = skip_chars(Arg_AsString(args, 0), std::max<int64_t>(Arg_AsInt32(args, 1), 1) - 1);
    set_real(result, *at == 0 ? -1.0 : static_cast<double>(platform::utf8_decode(&at)));
}

void Fstring_char_at(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 2)) return;
    const char* at = skip_chars(Arg_AsString(args, 0), std::max<int64_t>(Arg_AsInt32(args, 1), 1) - 1);
    std::string out;
    // Past the end nothing is appended, so the result is the empty text.
    if (*at != 0) append_code_point(out, platform::utf8_decode(&at));
    set_text(result, out);
}

// The byte at max(position, 1), or the last byte past the end; 0 for the empty text.
void Fstring_byte_at(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 2)) return;
    const char* text = Arg_AsString(args, 0);
    const int64_t length = static_cast<int64_t>(std::strlen(text));
    // std::clamp needs its lower bound not above its upper one, so the upper bound is raised to 1
    // for the empty text.
    const int64_t position = std::clamp<int64_t>(Arg_AsInt32(args, 1), 1, std::max<int64_t>(length, 1));
    // The unsigned cast makes bytes from 128 up read as 128 to 255 rather than as negative
    // numbers.
    set_real(result, length == 0 ? 0.0 : static_cast<unsigned char>(text[position - 1]));
}

// Raises "string_set_byte_at : index beyond end of string" outside 1 to the byte length (the
// unchanged copy when errors are suppressed).
void Fstring_set_byte_at(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 3)) return;
    // A private copy is edited, so the argument's own text stays as it was.
    std::string text = Arg_AsString(args, 0);
    const int32_t position = Arg_AsInt32(args, 1);
    const int32_t byte = Arg_AsInt32(args, 2);
    // Positions below 1 are ruled out first, because a negative number cast to size_t would become
    // huge.
    if (position < 1 || static_cast<size_t>(position) > text.size()) {
        VM_ThrowError("string_set_byte_at : index beyond end of string");
    } else {
        // Only the low eight bits are stored. Writing 0 shortens the result, since set_text stops
        // at the first zero byte.
        text[static_cast<size_t>(position) - 1] = static_cast<char>(byte & 0xFF);
    }
    set_text(result, text);
}

// ---- length and search ----

void Fstring_length(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (has_args(argc, 1)) set_real(result, Utf8_Length(Arg_AsString(args, 0)));
}

void Fstring_byte_length(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (has_args(argc, 1)) set_real(result, static_cast<double>(std::strlen(Arg_AsString(args, 0))));
}

void Fstring_pos(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 2)) return;
    const char* needle = Arg_AsString(args, 0);
    const char* text = Arg_AsString(args, 1);
    // Set before the search, so both the early exit and a loop without a match report 0.
    set_real(result, 0.0);
    if (*needle == 0 || *text == 0) return;
    const int32_t needleLength = Utf8_Length(needle);
    // The position counts code points while the pointer moves by their bytes: "b" in "éb" is found
    // at 2.
    for (int64_t position = 1; *text != 0; ++position) {
        if (matches_at(needle, needleLength, text)) {
            set_real(result, static_cast<double>(position));
            return;
        }
        platform::utf8_decode(&text);
    }
}

void Fstring_pos_ext(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 3)) return;
    const char* needle = Arg_AsString(args, 0);
    const char* text = Arg_AsString(args, 1);
    const int64_t start = Arg_AsInt32(args, 2);
    set_real(result, 0.0);
    if (start < 0) return;
    const int32_t needleLength = Utf8_Length(needle);
    for (int64_t index = 0; *text != 0; ++index) {
        // The start is compared with a zero-based index but the result is 1-based. For "ab" in
        // "abab", start 0 gives 1, while start 1 skips the first character and gives 3.
        if (index >= start && matches_at(needle, needleLength, text)) {
            set_real(result, static_cast<double>(index + 1));
            return;
        }
        platform::utf8_decode(&text);
    }
}

void Fstring_last_pos(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 2)) return;
    const char* needle = Arg_AsString(args, 0);
    const char* text = Arg_AsString(args, 1);
    // The search begins at the last character: for "ab" in "abab" c = 4 fails and c = 3 matches.
    // An empty text gives 0.
    set_real(result, static_cast<double>(last_match(needle, text, Utf8_Length(text))));
}

// 0 for a negative start or a needle longer than the text; for start 0, 0 when the text begins
// with the needle and -1 otherwise (the backward search passes the first character).
void Fstring_last_pos_ext(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 3)) return;
    const char* needle = Arg_AsString(args, 0);
    const char* text = Arg_AsString(args, 1);
    const int64_t start = Arg_AsInt32(args, 2);
    const int64_t needleLength = Utf8_Length(needle);
    const int64_t length = Utf8_Length(text);
    if (start < 0 || needleLength > length) {
        set_real(result, 0.0);
        return;
    }
    // length - needleLength + 1 is the last position where the needle still fits, 3 for "ab" in
    // "abab", so a larger start is lowered to it.
    set_real(result, static_cast<double>(last_match(needle, text, std::min(start, length - needleLength + 1))));
}

// Overlapping occurrences count: after a match the search goes on one byte after its start.
void Fstring_count(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 2)) return;
    const char* needle = Arg_AsString(args, 0);
    const char* p = Arg_AsString(args, 1);
    const int32_t needleLength = Utf8_Length(needle);
    int64_t count = 0;
    while (*p != 0) {
        const char* at = p;
        while (*at != 0 && !matches_at(needle, needleLength, at)) platform::utf8_decode(&at);
        // Stopping on the terminator means that no further occurrence was found.
        if (*at == 0) break;
        // For "aa" in "aaa" this is reached at the first and second letters, giving 2.
        ++count;
        p = at + 1;
    }
    set_real(result, static_cast<double>(count));
}

// ---- building new texts ----

void Fstring_copy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 3)) return;
    const char* from = skip_chars(Arg_AsString(args, 0), std::max<int64_t>(Arg_AsInt32(args, 1), 1) - 1);
    // A negative count copies nothing and one that is too large stops at the end. Position 2 and
    // count 3 in "hello" give "ell".
    const char* to = skip_chars(from, std::max<int64_t>(Arg_AsInt32(args, 2), 0));
    set_text(result, std::string(from, to));
}

void Fstring_delete(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 3)) return;
    const char* text = Arg_AsString(args, 0);
    // Widened before the subtraction, so the smallest 32-bit position cannot overflow.
    const int64_t p = static_cast<int64_t>(Arg_AsInt32(args, 1)) - 1;
    const int64_t count = Arg_AsInt32(args, 2);
    const int64_t length = Utf8_Length(text);
    // Unlike string_copy, a position below 1 is not moved to 1; it leaves the text unchanged.
    if (count <= 0 || p < 0 || p >= length) {
        set_text(result, text);
        return;
    }
    const char* cut = skip_chars(text, p);
    std::string out(text, cut);
    // Deleting 3 characters at position 2 of "hello" keeps "h", skips "ell" and appends "o".
    out += skip_chars(cut, std::min(count, length - p));
    set_text(result, out);
}

void Fstring_insert(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 3)) return;
    const char* insert = Arg_AsString(args, 0);
    const char* text = Arg_AsString(args, 1);
    // Position 1 or lower inserts in front, and one past the end appends. Inserting "bc" into "ad"
    // at 2 gives k = 1 and "abcd".
    const int64_t k = std::clamp<int64_t>(static_cast<int64_t>(Arg_AsInt32(args, 2)) - 1, 0, Utf8_Length(text));
    const char* cut = skip_chars(text, k);
    std::string out(text, cut);
    out += insert;
    out += cut;
    set_text(result, out);
}

void Fstring_replace(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (has_args(argc, 3)) replace_text(result, Arg_AsString(args, 0), Arg_AsString(args, 1), Arg_AsString(args, 2), false);
}

void Fstring_replace_all(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (has_args(argc, 3)) replace_text(result, Arg_AsString(args, 0), Arg_AsString(args, 1), Arg_AsString(args, 2), true);
}

void Fstring_repeat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 2)) return;
    const std::string text = Arg_AsString(args, 0);
    const int32_t count = Arg_AsInt32(args, 1);
    std::string out;
    // The guard keeps a negative count from turning into a huge size_t; the loop then adds nothing
    // and the result is empty.
    if (count > 0) out.reserve(text.size() * static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) out += text;
    set_text(result, out);
}

void Fstring_lower(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (has_args(argc, 1)) map_text(result, Arg_AsString(args, 0), to_lower);
}

void Fstring_upper(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (has_args(argc, 1)) map_text(result, Arg_AsString(args, 0), to_upper);
}

void Fstring_letters(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (has_args(argc, 1)) filter_text(result, Arg_AsString(args, 0), is_letter);
}

void Fstring_digits(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (has_args(argc, 1)) filter_text(result, Arg_AsString(args, 0), is_digit);
}

void Fstring_lettersdigits(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (has_args(argc, 1)) filter_text(result, Arg_AsString(args, 0), [](uint32_t c) { return is_letter(c) || is_digit(c); });
}

// Each '#' not after a backslash becomes a carriage return and a line feed; "\#" stays.
void Fstring_hash_to_newline(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!has_args(argc, 1)) return;
    const char* text = Arg_AsString(args, 0);
    std::string out;
    out.reserve(std::strlen(text));
    bool afterBackslash = false;
    while (*text != 0) {
        const uint32_t c = platform::utf8_decode(&text);
        if (c == '#' && !afterBackslash) {
            out += "\r\n";
        } else {
            append_code_point(out, c);
        }
        // Every backslash sets the flag, even one that follows another, so a '#' after two
        // backslashes also stays.
        afterBackslash = c == '\\';
    }
    set_text(result, out);
}

}  // namespace builtins
