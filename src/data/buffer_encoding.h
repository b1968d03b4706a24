// Encoding of one script value as the bytes of a buffer element, shared by the typed writes,
// Poke and Fill of IBuffer. Internal to src/data.
//
// Lifetime: the encoded bytes point either into the record's own storage or at the text of the
// string value; they are valid while both the record and the value are unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/rvalue.h"

namespace data {

struct BufferEncoded {
    const uint8_t* bytes = nullptr;
    int32_t length = 0;        // element size; strings: text (+ 1 for buffer_string)
    uint8_t inline_bytes[8];   // numeric elements, little-endian
    char text_form[400];       // text form of a number written as a string ("%.2f" of 1e308 fits)
};

// Converts the value by the element type's rule. False for an unknown type, or a string value
// without text for buffer_string or buffer_text.
bool encode_element(int32_t type, const RValue* value, BufferEncoded* out);

// Text form of a non-string value written as a string: integral reals as integers, other reals
// with two decimals, bools "0"/"1", int32 and int64 in decimal; other kinds the empty text.
// Returns `text` or a static text.
const char* text_form(const RValue* value, char* text, size_t capacity);

}  // namespace data
