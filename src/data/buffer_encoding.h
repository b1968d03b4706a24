// Encoding of one script value as the bytes of a buffer element, shared by the typed writes,
// Poke and Fill of IBuffer. Internal to src/data.
//
// Lifetime: the encoded bytes point into the record's own storage, at the text of the string
// value, or (for other kinds written as text) into the scratch text pool of the builtin
// arguments; they are valid while the record and the value are unchanged and the pool is not
// rewound. Conversion errors are the script errors of the builtin argument conversions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/rvalue.h"

namespace data {

struct BufferEncoded {
    const uint8_t* bytes = nullptr;
    int32_t length = 0;        // element size; strings: text (+ 1 for buffer_string)
    uint8_t inline_bytes[8];   // numeric elements, little-endian
};

// Converts the value by the element type's rule. False for an unknown type, or a string value
// without text for buffer_string or buffer_text.
bool encode_element(int32_t type, const RValue* value, BufferEncoded* out);

}  // namespace data
