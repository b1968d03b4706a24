// The buffer form of a value (saved games and game_save_buffer).
//
// Pointers never travel: a ptr is written as 0 and read back null, since an address saved to a
// file or carried across a load means nothing to the process that reads it. The u64 item stays
// in the form so that its layout does not change.
#include <algorithm>
#include <cmath>
#include <vector>

#include "data/rvalue_buffer.h"
#include "runtime/array.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"

namespace {

void WriteValue(const RValue* value, IBuffer* buffer, std::vector<const RefDynamicArrayOfRValue*>& path)
{
    buffer->Write(buffer_u32, double(value->kind));
    switch (value->kind) {
    case KIND_REAL:
    case KIND_BOOL: buffer->Write(buffer_f64, value->real); break;
    case KIND_STRING: buffer->WriteString(RValue_StringTextOrEmpty(value)); break;
    case KIND_ARRAY: {
        const RefDynamicArrayOfRValue* array = value->arr;
        const bool cyclic = std::find(path.begin(), path.end(), array) != path.end();
        if (!array || cyclic || path.size() >= size_t(RVALUE_BUFFER_MAX_NESTING)) {
            buffer->Write(buffer_s32, 0.0);
            break;
        }
        buffer->Write(buffer_s32, double(array->length));
        path.push_back(array);
        for (int32_t i = 0; i < array->length; ++i) WriteValue(&array->elements[i], buffer, path);
        path.pop_back();
        break;
    }
    case KIND_PTR: buffer->WriteInt64(buffer_u64, 0); break;
    case KIND_INT32: buffer->Write(buffer_s32, double(value->i32)); break;
    case KIND_INT64: buffer->WriteInt64(buffer_u64, value->i64); break;
    default: break;
    }
}

// One integer item into *out; false (and *out 0) when it cannot be read.
bool ReadInteger(IBuffer* buffer, int32_t type, int64_t* out)
{
    *out = 0;
    RValue item = RValue_MakeUndefined();
    if (buffer->Read(type, &item) != BUFFER_OK) return false;
    switch (RValue_Kind(item)) {
    case KIND_INT32: *out = item.i32; return true;
    case KIND_INT64: *out = item.i64; return true;
    case KIND_REAL:
        if (!std::isfinite(item.real) || std::fabs(item.real) >= 9.2e18) return false;
        *out = int64_t(item.real);
        return true;
    default: return false;
    }
}

int64_t ReadInteger(IBuffer* buffer, int32_t type)
{
    int64_t item;
    ReadInteger(buffer, type, &item);
    return item;
}

double ReadDouble(IBuffer* buffer)
{
    RValue item = RValue_MakeUndefined();
    if (buffer->Read(buffer_f64, &item) != BUFFER_OK || RValue_Kind(item) != KIND_REAL) return 0.0;
    return item.real;
}

// One read of a value in the buffer form. Every value takes at least its 4-byte kind word, so no
// more values can be read than kind words fit in the bytes that remain when the read starts.
// Each array takes its elements from that allowance as soon as its count is read, so the whole
// read stays within it even where the bytes never end (a wrap buffer reads round and round, and a
// few bytes there could otherwise describe arrays nested in arrays without end).
struct ValueReader {
    IBuffer* buffer;
    int64_t valuesLeft;  // array elements that may still be made
};

void ReadValue(RValue* out, ValueReader& reader, int depth);

void ReadArray(RValue* out, ValueReader& reader, int depth)
{
    IBuffer* buffer = reader.buffer;
    int64_t count = ReadInteger(buffer, buffer_s32);
    // A count beyond what is left is damaged input: it is cut rather than allocated.
    if (count < 0 || depth >= RVALUE_BUFFER_MAX_NESTING) count = 0;
    count = std::min({count, data::buffer_items_left(buffer, 4), reader.valuesLeft});
    reader.valuesLeft -= count;

    RefDynamicArrayOfRValue* array = Array_New();
    out->arr = array;
    if (array && !Array_SetLength(array, int32_t(count))) count = 0;
    for (int32_t i = 0; i < int32_t(count); ++i) {
        if (array) {
            ReadValue(Array_GetElement(array, i), reader, depth + 1);
        } else {
            RValue skipped = RValue_MakeUndefined();
            ReadValue(&skipped, reader, depth + 1);
            if (RValue_OwnsRef(skipped)) RValue_Release(&skipped);
        }
    }
}

void ReadValue(RValue* out, ValueReader& reader, int depth)
{
    out->i64 = 0;
    IBuffer* buffer = reader.buffer;
    int64_t kind;
    out->kind = ReadInteger(buffer, buffer_s32, &kind) ? uint32_t(kind) : uint32_t(KIND_UNDEFINED);
    switch (out->kind) {
    case KIND_REAL:
    case KIND_BOOL: out->real = ReadDouble(buffer); break;
    case KIND_STRING: {
        char* text = buffer->ReadStringDup();
        RValue_InitString(out, text);
        QX_FREE(text);
        break;
    }
    case KIND_ARRAY: ReadArray(out, reader, depth); break;
    case KIND_PTR: ReadInteger(buffer, buffer_u64); break;  // the saved item is skipped; out stays null
    case KIND_INT32: out->i32 = int32_t(ReadInteger(buffer, buffer_s32)); break;
    case KIND_INT64: out->i64 = ReadInteger(buffer, buffer_u64); break;
    default: break;
    }
}

// Walks one value of the buffer form; false when an item lies past the end, an array count does
// not fit in the bytes left, or arrays nest deeper than a writer makes them.
bool CheckValue(IBuffer* buffer, int depth)
{
    int64_t kind = 0;
    if (!ReadInteger(buffer, buffer_s32, &kind)) return false;
    RValue item = RValue_MakeUndefined();
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL: return buffer->Read(buffer_f64, &item) == BUFFER_OK;
    case KIND_STRING: {
        if (buffer->Read(buffer_string, &item) != BUFFER_OK) return false;
        RValue_Release(&item);
        return buffer->cursor <= buffer->size;
    }
    case KIND_ARRAY: {
        int64_t count = 0;
        if (!ReadInteger(buffer, buffer_s32, &count) || count < 0 || depth >= RVALUE_BUFFER_MAX_NESTING) return false;
        if (count > data::buffer_items_left(buffer, 4)) return false;
        for (int64_t i = 0; i < count; ++i)
            if (!CheckValue(buffer, depth + 1)) return false;
        return true;
    }
    case KIND_PTR:
    case KIND_INT64: return buffer->Read(buffer_u64, &item) == BUFFER_OK;
    case KIND_INT32: return buffer->Read(buffer_s32, &item) == BUFFER_OK;
    default: return true;
    }
}

}  // namespace

bool RValue_CheckInBuffer(IBuffer* buffer) { return buffer != nullptr && CheckValue(buffer, 0); }

int64_t data::buffer_items_left(const IBuffer* buffer, int32_t itemBytes)
{
    // A wrap buffer has no end, but what was written into it is at most one lap: its size.
    const int64_t left = buffer->kind == buffer_wrap ? int64_t{buffer->size} : int64_t{buffer->size} - buffer->cursor;
    return left > 0 ? left / itemBytes : 0;
}

void RValue_WriteToBuffer(const RValue* value, IBuffer* buffer)
{
    std::vector<const RefDynamicArrayOfRValue*> path;
    WriteValue(value, buffer, path);
}

void RValue_ReadFromBuffer(RValue* out, IBuffer* buffer)
{
    // The value itself takes one kind word of the allowance.
    ValueReader reader{buffer, std::max<int64_t>(data::buffer_items_left(buffer, 4) - 1, 0)};
    ReadValue(out, reader, 0);
}
