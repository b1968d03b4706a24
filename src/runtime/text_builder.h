// TextBuilder: a growable zero-terminated text for messages built piece by piece (operand texts
// of operator errors, call-stack lines).
//
// Ownership: the builder owns its text, a memory-manager block of `capacity` bytes (null with
// capacity 0 until the first append); the destructor frees it and zeroes the three fields.
// `text` stays valid until the next append or the builder's end.
// Growth: an append of n bytes with fewer than n + 1 bytes free grows the block to 3/2 of its
// capacity (n + 1 when it is empty), or to 3/2 of the needed size when that is still too small.
// A growth that fails drops the piece and keeps the text.
// Thread: a builder is used by one thread; AppendValue only on the main thread (text form).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/rvalue.h"

struct TextBuilder {
    char* text = nullptr;   // zero-terminated once anything was appended; else null
    int32_t capacity = 0;   // bytes of the block
    int32_t length = 0;     // bytes of text, without the terminator

    TextBuilder() = default;
    ~TextBuilder();
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    // Appends `size` bytes of `piece` (which may not point into this builder's own text).
    void Append(const char* piece, size_t size);
    // Appends a zero-terminated text; null appends nothing.
    void Append(const char* piece);
    // Appends the text form of `value` (RValue_AppendText). An undefined value raises the script
    // error "unable to add undefined to a string" and appends nothing; the text form's own
    // errors (an unset value, a toString that raises) propagate with the builder unchanged.
    void AppendValue(const RValue* value);
    // The text, or "" while nothing was appended.
    const char* c_str() const { return text ? text : ""; }
};
