// The text form of values, with the visited set that finds cycles, and the scratch text pool that
// Arg_AsString hands its texts out of.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

#include "runtime/array.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/growing_text.h"
#include "runtime/memory_manager.h"
#include "runtime/object_values.h"
#include "runtime/property.h"
#include "runtime/ref_string.h"

// ---- scratch text pool ----
//
// A chain of blocks, newest first. A request that does not fit the newest block opens a larger
// one instead of moving the old (texts already handed out point into it); the older blocks are
// freed at the next rewind, which keeps only the newest, largest block.

namespace {

struct ScratchBlock {
    ScratchBlock* older;
    size_t capacity;
    size_t used;
    char* data() { return reinterpret_cast<char*>(this + 1); }
};

constexpr size_t kScratchFirstCapacity = 1024;

ScratchBlock* g_scratch = nullptr;

}  // namespace

void Arg_ResetScratchText()
{
    if (g_scratch == nullptr) return;
    ScratchBlock* older = g_scratch->older;
    while (older != nullptr) {
        ScratchBlock* next = older->older;
        QX_FREE(older);
        older = next;
    }
    g_scratch->older = nullptr;
    g_scratch->used = 0;
}

char* Arg_ScratchAlloc(size_t size)
{
    ScratchBlock* block = g_scratch;
    if (block == nullptr || block->capacity - block->used < size) {
        // 1.5 times the old capacity, or 1.5 times the total that was needed when that is larger.
        const size_t old_capacity = block ? block->capacity : 0;
        const size_t needed = (block ? block->used : 0) + size;
        size_t capacity = std::max(old_capacity + old_capacity / 2, needed + needed / 2);
        capacity = std::max(capacity, kScratchFirstCapacity);
        if (capacity < size || capacity > std::numeric_limits<size_t>::max() - sizeof(ScratchBlock)) return nullptr;
        auto* fresh = static_cast<ScratchBlock*>(QX_ALLOC(sizeof(ScratchBlock) + capacity, false));
        if (fresh == nullptr) return nullptr;
        fresh->older = block;
        fresh->capacity = capacity;
        fresh->used = 0;
        g_scratch = block = fresh;
    }
    char* text = block->data() + block->used;
    block->used += size;
    return text;
}

// ---- visited set ----

namespace {

const void** g_visited = nullptr;
int g_visitedCount = 0;
int g_visitedCapacity = 0;

}  // namespace

int VisitedSet_Insert(const void* address)
{
    if (g_visitedCount == g_visitedCapacity) {
        const int capacity = g_visitedCapacity == 0 ? 10 : g_visitedCapacity + g_visitedCapacity / 2;
        auto* grown = static_cast<const void**>(QX_REALLOC(g_visited, sizeof(void*) * capacity));
        if (grown == nullptr) return -1;
        g_visited = grown;
        g_visitedCapacity = capacity;
    }
    const void** end = g_visited + g_visitedCount;
    const void** at = std::lower_bound(g_visited, end, address, std::less<const void*>());
    std::memmove(at + 1, at, sizeof(void*) * (end - at));
    *at = address;
    ++g_visitedCount;
    return static_cast<int>(at - g_visited);
}

bool VisitedSet_Contains(const void* address)
{
    const void** end = g_visited + g_visitedCount;
    const void** at = std::lower_bound(g_visited, end, address, std::less<const void*>());
    return at != end && *at == address;
}

void VisitedSet_RemoveAt(int position, const void* address)
{
    if (position < 0 || position >= g_visitedCount || g_visited[position] != address) {
        DebugConsole_Printf("This should not happen\n");
        return;
    }
    std::memmove(g_visited + position, g_visited + position + 1, sizeof(void*) * (g_visitedCount - position - 1));
    --g_visitedCount;
}

void VisitedSet_Clear() { g_visitedCount = 0; }

// ---- text form ----

void Text_Append(char** cursor, char** start, int32_t* capacity, const char* piece, size_t length)
{
    const size_t used = *start ? static_cast<size_t>(*cursor - *start) : 0;
    const size_t needed = used + length + 1;
    if (needed > static_cast<size_t>(*capacity)) {
        const size_t grown = std::max(needed, static_cast<size_t>(*capacity) * 2);
        if (grown > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return;
        auto* block = static_cast<char*>(QX_REALLOC(*start, grown));
        if (block == nullptr) return;
        *start = block;
        *capacity = static_cast<int32_t>(grown);
        *cursor = block + used;
    }
    std::memcpy(*cursor, piece, length);
    *cursor += length;
    **cursor = '\0';
}

namespace {

// Nesting of the text form: 0 outside it, 1 while the outermost value is converted. Strings
// deeper than 1 are quoted.
int g_textDepth = 0;

struct DepthScope {
    DepthScope() { ++g_textDepth; }
    ~DepthScope() { --g_textDepth; }
};

void append(char** cursor, char** start, int32_t* capacity, const char* text)
{
    Text_Append(cursor, start, capacity, text, std::strlen(text));
}

void append_real(char** cursor, char** start, int32_t* capacity, double x)
{
    if (std::isnan(x)) return append(cursor, start, capacity, "NaN");
    if (std::isinf(x)) return append(cursor, start, capacity, x < 0 ? "-inf" : "inf");
    // Whole numbers print as integers, everything else with two decimals (all integer digits of a
    // large value, exactly as printf's "%.2f" would).
    char text[400];
    std::to_chars_result result;
    const bool in_range = x >= -9223372036854775808.0 && x < 9223372036854775808.0;
    if (in_range && static_cast<double>(static_cast<int64_t>(x)) == x) {
        result = std::to_chars(text, text + sizeof text, static_cast<int64_t>(x));
    } else {
        result = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, 2);
    }
    Text_Append(cursor, start, capacity, text, static_cast<size_t>(result.ptr - text));
}

void append_pointer(char** cursor, char** start, int32_t* capacity, const void* p)
{
    if (p == nullptr) return append(cursor, start, capacity, "null");
    char text[2 * sizeof(void*)];
    uintptr_t bits = reinterpret_cast<uintptr_t>(p);
    for (int i = static_cast<int>(sizeof text) - 1; i >= 0; --i, bits >>= 4) text[i] = "0123456789ABCDEF"[bits & 15];
    Text_Append(cursor, start, capacity, text, sizeof text);
}

// An element as script code reads it: a "Property" object held in the element reads through its
// getter, and the result is owned by `out` (true); anything else is the element itself, borrowed
// (false).
bool read_element(RefDynamicArrayOfRValue* array, int32_t index, RValue* out)
{
    const RValue* element = Array_GetElement(array, index);
    if (QXObjectBase* property = Property_FromValue(element)) {
        *out = RValue_MakeUndefined();
        Property_Get(property, nullptr, index, out);
        return true;
    }
    *out = *element;
    return false;
}

// One array being written: its visited-set position (-1 while it is not in the set), the next
// element, and the element value through which it was reached when that value is owned (a
// getter's result), so that it stays alive until the array is written.
struct ArrayFrame {
    RefDynamicArrayOfRValue* array;
    int position;
    int32_t next;
    RValue owned;
};

// The arrays being written, outermost first. A cycle among them is found in the path's own set;
// they enter the shared visited set (sorted, so each insertion moves the entries above it) only
// when an element may run code that converts values itself (a struct's toString), which must see
// them there. So a deep chain of arrays costs linear time.
class ArrayPath {
public:
    ArrayPath() = default;
    ArrayPath(const ArrayPath&) = delete;
    ArrayPath& operator=(const ArrayPath&) = delete;
    // Left early by a raise (an unset element, a toString that fails): the arrays still on the
    // path leave the visited set innermost first, so that a conversion that catches the raise
    // finds neither them nor its own entries at the wrong places.
    ~ArrayPath()
    {
        while (!empty()) {
            RValue owned = pop();
            if (RValue_OwnsRef(owned)) RValue_Release(&owned);
        }
    }
    bool contains(const RefDynamicArrayOfRValue* array) const
    {
        return onPath_.count(array) != 0 || VisitedSet_Contains(array);
    }
    void push(RefDynamicArrayOfRValue* array, const RValue& owned)
    {
        frames_.push_back(ArrayFrame{array, -1, 0, owned});
        onPath_.insert(array);
    }
    void publish()
    {
        for (; published_ < frames_.size(); ++published_)
            frames_[published_].position = VisitedSet_Insert(frames_[published_].array);
    }
    // Removes the innermost array; returns the value it owned.
    RValue pop()
    {
        const ArrayFrame frame = frames_.back();
        if (published_ == frames_.size()) {
            VisitedSet_RemoveAt(frame.position, frame.array);
            --published_;
        }
        onPath_.erase(frame.array);
        frames_.pop_back();
        return frame.owned;
    }
    bool empty() const { return frames_.empty(); }
    ArrayFrame& innermost() { return frames_.back(); }

private:
    std::vector<ArrayFrame> frames_;
    std::unordered_set<const void*> onPath_;
    size_t published_ = 0;
};

// Nested arrays are walked with a stack of their own instead of by recursion: game code can nest
// arrays far deeper than the machine stack allows (a = [a] in a loop). Everything else (strings,
// numbers, structs) still goes through RValue_AppendText.
void append_array(char** cursor, char** start, int32_t* capacity, RefDynamicArrayOfRValue* array)
{
    ArrayPath path;
    auto enter = [&](RefDynamicArrayOfRValue* inner, const RValue& owned) {
        if (inner == nullptr || path.contains(inner)) {
            append(cursor, start, capacity, "\"Warning: recursive array found\"");
            return false;
        }
        path.push(inner, owned);
        append(cursor, start, capacity, "[ ");
        return true;
    };
    enter(array, RValue_MakeUndefined());
    while (!path.empty()) {
        ArrayFrame& frame = path.innermost();
        // The length is read on every pass: a toString called for an element may change the array.
        if (frame.next >= Array_GetLength(frame.array)) {
            append(cursor, start, capacity, " ]");
            RValue owned = path.pop();
            if (RValue_OwnsRef(owned)) RValue_Release(&owned);
            continue;
        }
        const int32_t i = frame.next++;
        if (i > 0) append(cursor, start, capacity, ",");
        // A getter runs code, which may convert values itself.
        if (Property_FromValue(Array_GetElement(frame.array, i)) != nullptr) path.publish();
        RValue element;
        const bool owned = read_element(frame.array, i, &element);
        if (RValue_Kind(element) == KIND_ARRAY) {
            if (enter(element.arr, owned ? element : RValue_MakeUndefined())) continue;
        } else {
            if (RValue_Kind(element) == KIND_OBJECT) path.publish();
            RValue_AppendText(cursor, start, capacity, &element);
        }
        if (owned && RValue_OwnsRef(element)) RValue_Release(&element);
    }
}

void append_object(char** cursor, char** start, int32_t* capacity, QXObjectBase* object)
{
    if (VisitedSet_Contains(object)) return append(cursor, start, capacity, "\"Warning: recursive struct found\"");
    // The object leaves the set also when its toString raises: a conversion that catches the
    // raise must not see it as a cycle later.
    struct Visit {
        QXObjectBase* object;
        int position;
        ~Visit() { VisitedSet_RemoveAt(position, object); }
    } visit{object, VisitedSet_Insert(object)};
    RValue result = RValue_MakeUndefined();
    if (runtime::call_to_string(object, &result)) {
        const char* text = RValue_Kind(result) == KIND_STRING ? RValue_StringText(&result) : nullptr;
        if (text != nullptr) append(cursor, start, capacity, text);
        if (RValue_OwnsRef(result)) RValue_Release(&result);
    }
}

}  // namespace

void RValue_AppendText(char** cursor, char** start, int32_t* capacity, const RValue* value)
{
    if (g_textDepth == 0) VisitedSet_Clear();
    DepthScope depth;
    char number[32];
    switch (RValue_Kind(*value)) {
    case KIND_REAL:
        append_real(cursor, start, capacity, value->real);
        break;
    case KIND_BOOL:
        append(cursor, start, capacity, value->real == 0.0 ? "0" : "1");
        break;
    case KIND_INT32:
        Text_Append(cursor, start, capacity, number,
                    static_cast<size_t>(std::to_chars(number, number + sizeof number, value->i32).ptr - number));
        break;
    case KIND_INT64:
        Text_Append(cursor, start, capacity, number,
                    static_cast<size_t>(std::to_chars(number, number + sizeof number, value->i64).ptr - number));
        break;
    case KIND_PTR:
        append_pointer(cursor, start, capacity, value->ptr);
        break;
    case KIND_UNDEFINED:
        append(cursor, start, capacity, "undefined");
        break;
    case KIND_STRING: {
        const char* text = RValue_StringText(value);
        if (text == nullptr) break;
        const bool quoted = g_textDepth > 1;
        if (quoted) append(cursor, start, capacity, "\"");
        append(cursor, start, capacity, text);
        if (quoted) append(cursor, start, capacity, "\"");
        break;
    }
    case KIND_ARRAY:
        append_array(cursor, start, capacity, value->arr);
        break;
    case KIND_OBJECT:
        if (value->obj == nullptr) append(cursor, start, capacity, "null");
        else append_object(cursor, start, capacity, value->obj);
        break;
    case KIND_UNSET:
        VM_ThrowError("STRING argument is unset");
        break;
    default:
        break;
    }
}

char* runtime::text_form_dup(const RValue& value)
{
    GrowingText text;
    if (text.start == nullptr) return nullptr;
    text.append(&value);
    return text.release();
}

std::string runtime::text_form(const RValue& value)
{
    GrowingText text;
    if (text.start == nullptr) return std::string();
    text.append(&value);
    return std::string(text.start, text.cursor);
}
