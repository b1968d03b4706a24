// GrowingText: an owner for the growing text of Text_Append and RValue_AppendText
// (runtime/conversions.h), for callers that build a text form piece by piece.
//
// Ownership: the owner holds a memory-manager block, 16 bytes to start with unless the maker asks
// for another first size (null with capacity 0 when that cannot be allocated; appending then
// allocates as Text_Append does), and frees it when it ends, also when a conversion raises,
// unless release() handed the block on.
// Thread: one thread; the text form of values runs on the main thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/conversions.h"
#include "runtime/memory_manager.h"

namespace runtime {

struct GrowingText {
    char* start = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;

    explicit GrowingText(int32_t firstBlock = 16)
    {
        start = static_cast<char*>(QX_ALLOC(static_cast<size_t>(firstBlock), true));
        cursor = start;
        capacity = start ? firstBlock : 0;
    }
    ~GrowingText() { QX_FREE(start); }
    GrowingText(const GrowingText&) = delete;
    GrowingText& operator=(const GrowingText&) = delete;

    void append(const char* piece) { Text_Append(&cursor, &start, &capacity, piece, std::strlen(piece)); }
    // The text form of `value`; raises what RValue_AppendText raises.
    void append(const RValue* value) { RValue_AppendText(&cursor, &start, &capacity, value); }
    // Hands the block to the caller (who frees it with QX_FREE); the owner is left empty.
    char* release()
    {
        char* text = start;
        start = nullptr;
        return text;
    }
};

}  // namespace runtime
