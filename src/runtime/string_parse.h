// Number reading shared by the text parsers of the runtime (string_parse.cpp), for callers that
// need to know where a number ends. The parsers of whole values are declared in ref_string.h.
//
// Thread: pure functions, any thread. Locale: none; the "C" forms are read whatever the process
// locale is.
#pragma once

namespace runtime {

// The value of a hexadecimal digit ('0' to '9', 'a' to 'f', 'A' to 'F'), or -1 for any other
// character.
inline int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a number as the C library's strtod does in the "C" locale: leading blanks (space, tab,
// line feed, carriage return, vertical tab, form feed), an optional sign, then a decimal number
// with optional exponent, "inf", "infinity", "nan" (with an optional "(...)" part) in any case,
// or a hexadecimal float after "0x". An overflow gives an infinity of the sign, an underflow
// zero. Returns the end of the number, or `text` when nothing was read (then *out is 0).
const char* parse_real_prefix(const char* text, double* out);

}  // namespace runtime
