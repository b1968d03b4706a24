// String values: the RefString record, its release lock and the plain text utilities.
//
// Invariant: a record's count equals the number of values sharing it; the record and its text
// are freed together when the count reaches zero. Adding a reference is a plain increment (only
// the main thread copies strings); releasing one takes the string lock, because the collector's
// worker thread may release too. The string lock is distinct from the memory manager's lock;
// the memory manager's lock is taken inside it when a text is freed, never the other way round.
#include "runtime/ref_string.h"

#include <climits>
#include <cstring>

#include "runtime/conversions.h"
#include "runtime/memory_manager.h"
#include "runtime/threads.h"

namespace {

// The string lock, made on first use (or ahead of it by RefString_CreateMutex). It is never
// destroyed, so that a release late in shut-down still finds it.
NamedMutex& StringLock()
{
    static NamedMutex* lock = new NamedMutex("MemoryManagerMutex");
    return *lock;
}

// A new record with count 1 holding a copy of `length` bytes of `text` (null text: no text).
// Null when the record cannot be allocated; a text that cannot be copied leaves the record
// without text.
RefString* NewRecord(const char* text, size_t length)
{
    if (length > size_t(INT32_MAX) - 1) return nullptr;
    auto* record = static_cast<RefString*>(QX_ALLOC(sizeof(RefString), true));
    if (!record) return nullptr;
    record->refCount = 1;
    if (text) {
        auto* copy = static_cast<char*>(QX_ALLOC(length + 1, false));
        if (copy) {
            std::memcpy(copy, text, length);
            copy[length] = '\0';
            record->text = copy;
            record->length = int32_t(length);
        }
    }
    return record;
}

void SetString(RValue* value, RefString* record)
{
    value->str = record;
    value->kind = KIND_STRING;
}

}  // namespace

void RValue_InitString(RValue* value, const char* text)
{
    SetString(value, NewRecord(text, text ? std::strlen(text) : 0));
}

void RValue_AssignString(RValue* value, const char* text)
{
    // The copy is made before the old content goes, so that `text` may be the value's own text.
    RefString* record = NewRecord(text, text ? std::strlen(text) : 0);
    if (RValue_OwnsRef(*value)) RValue_Release(value);
    value->i64 = 0;
    value->kind = KIND_UNDEFINED;
    SetString(value, record);
}

void RValue_AssignStringRecord(RValue* value, RefString* record)
{
    // Adding the reference first keeps the record alive when the value already shares it.
    if (record) ++record->refCount;
    if (RValue_OwnsRef(*value)) RValue_Release(value);
    SetString(value, record);
}

void RefString_Release(RefString* record)
{
    if (!record) return;
    NamedMutexGuard guard(StringLock());
    if (--record->refCount != 0) return;
    QX_FREE(record->text);
    record->text = nullptr;
    record->length = 0;
    QX_FREE(record);
}

void RefString_ReleaseMany(RefString* const* records, int32_t count)
{
    constexpr int32_t kChunk = 128;
    void* dead[2 * kChunk];
    for (int32_t from = 0; from < count; from += kChunk) {
        const int32_t to = count - from < kChunk ? count : from + kChunk;
        int32_t deadCount = 0;
        {
            NamedMutexGuard guard(StringLock());
            for (int32_t i = from; i < to; ++i) {
                RefString* record = records[i];
                if (record == nullptr || --record->refCount != 0) continue;
                dead[deadCount++] = record->text;
                dead[deadCount++] = record;
            }
        }
        if (deadCount > 0) MemoryManager_FreeBatch(dead, deadCount);
    }
}

void RefString_CreateMutex() { StringLock(); }

const char* RValue_StringText(const RValue* value)
{
    if (RValue_Kind(*value) != KIND_STRING || !value->str) return nullptr;
    return value->str->text;
}

const char* RValue_StringTextOrEmpty(const RValue* value)
{
    const char* text = RValue_StringText(value);
    return text ? text : "";
}

char* String_Duplicate(const char* text)
{
    if (!text) return nullptr;
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(QX_ALLOC(size, false));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

char* String_Concat(const char* a, const char* b)
{
    if (!a) return String_Duplicate(b);
    if (!b) return String_Duplicate(a);
    const size_t lengthA = std::strlen(a);
    const size_t sizeB = std::strlen(b) + 1;
    auto* joined = static_cast<char*>(QX_ALLOC(lengthA + sizeB, false));
    if (!joined) return nullptr;
    std::memcpy(joined, a, lengthA);
    std::memcpy(joined + lengthA, b, sizeB);
    return joined;
}

void RValue_RepeatString(RValue* value, const RValue* stringValue)
{
    const int32_t count = RValue_ToInt32(value);
    const char* text = RValue_StringTextOrEmpty(stringValue);
    const size_t length = std::strlen(text);

    // The new record is complete before the old content goes (stringValue may be the value
    // itself). A text too long for a record gives a string without a record, as a failed
    // allocation does.
    RefString* record = nullptr;
    if (count <= 0 || length == 0) {
        record = NewRecord("", 0);
    } else if (length <= (size_t(INT32_MAX) - 1) / size_t(count)) {
        const size_t total = length * size_t(count);
        record = NewRecord(nullptr, 0);
        char* repeated = record ? static_cast<char*>(QX_ALLOC(total + 1, false)) : nullptr;
        if (repeated) {
            for (int32_t i = 0; i < count; ++i) std::memcpy(repeated + size_t(i) * length, text, length);
            repeated[total] = '\0';
            record->text = repeated;
            record->length = int32_t(total);
        }
    }
    if (RValue_OwnsRef(*value)) RValue_Release(value);
    SetString(value, record);
}

size_t String_BoundedLength(const char* text, size_t n)
{
    const void* zero = std::memchr(text, 0, n);
    return zero ? size_t(static_cast<const char*>(zero) - text) : n;
}

const char* VM_GetCallstackText() { return ""; }
