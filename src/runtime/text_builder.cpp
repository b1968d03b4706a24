// TextBuilder: growth by half again, so that a text built from many small pieces is copied a
// logarithmic number of times.
#include "runtime/text_builder.h"

#include <cstring>
#include <limits>

#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/growing_text.h"
#include "runtime/memory_manager.h"

namespace {

// The first block of a value's text form; most operand texts fit in it.
constexpr int32_t kValueTextFirstBlock = 256;

}  // namespace

TextBuilder::~TextBuilder()
{
    QX_FREE(text);
    text = nullptr;
    capacity = 0;
    length = 0;
}

void TextBuilder::Append(const char* piece, size_t size)
{
    constexpr size_t kMax = size_t(std::numeric_limits<int32_t>::max());
    const size_t needed = size_t(length) + size + 1;
    if (needed > kMax) return;
    if (size_t(capacity) - size_t(length) < size + 1) {
        size_t grown = capacity == 0 ? size + 1 : size_t(capacity) * 3 / 2;
        if (grown < needed) grown = needed * 3 / 2;
        if (grown > kMax) grown = needed;
        auto* block = static_cast<char*>(QX_REALLOC(text, grown));
        if (block == nullptr) return;
        text = block;
        capacity = int32_t(grown);
    }
    std::memcpy(text + length, piece, size);
    length += int32_t(size);
    text[length] = '\0';
}

void TextBuilder::Append(const char* piece)
{
    if (piece) Append(piece, std::strlen(piece));
}

void TextBuilder::AppendValue(const RValue* value)
{
    if (RValue_Kind(*value) == KIND_UNDEFINED) {
        VM_ThrowError("unable to add undefined to a string");
        return;
    }
    // The scratch text is freed however the conversion ends (its toString may raise).
    runtime::GrowingText scratch(kValueTextFirstBlock);
    scratch.append(value);
    if (scratch.start) Append(scratch.start, size_t(scratch.cursor - scratch.start));
}
