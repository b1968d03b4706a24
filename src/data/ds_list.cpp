// CDS_List: growth, insertion and deletion by raw moves, search, sort, shuffle and copy.
#include "data/ds_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/random.h"

namespace {
// Keeps an ordered run of values in one growable array, where the first `count` cells are the list
// and the rest up to `capacity` are spare. Additions make room first, put a real 0 into the new
// cell and only then call Store, so Store never replaces stale bits. Sorting, shuffling and
// shifting move cells as raw memory and take no new references.
constexpr int32_t kMaxListIndex = 1 << 28;
}  // namespace

CDS_List::~CDS_List()
{
    Clear();
    // Clear keeps the array for reuse, so the storage itself is given back here by resizing it to
    // nothing.
    cells = DsCells_Resize(cells, capacity, 0);
    capacity = 0;
}

void CDS_List::MarkValues() const { DsCells_Mark(cells, count); }

void CDS_List::grow_to(int32_t newCapacity)
{
    cells = DsCells_Resize(cells, capacity, newCapacity);
    capacity = newCapacity;
}

void CDS_List::Reserve(int32_t n) { grow_to(n); }

void CDS_List::Add(const RValue* value)
{
    // Capacity 112 grows to 128, and 160 grows to 180.
    if (count >= capacity) grow_to(capacity + (capacity < 128 ? 16 : capacity / 8));
    cells[count] = RValue_MakeReal(0.0);
    Store(&cells[count], value);
    ++count;
}

void CDS_List::Insert(int32_t index, const RValue* value)
{
    if (index < 0 || index > count) return;
    if (index == count) {
        Add(value);
        return;
    }
    if (count >= capacity) grow_to(capacity + 16);
    std::memmove(&cells[index + 1], &cells[index], size_t(count - index) * sizeof(RValue));
    // After the move this cell still has the same bits as its right neighbour. Overwriting it
    // without a release keeps Store from releasing a value the neighbour now owns.
    cells[index] = RValue_MakeReal(0.0);
    ++count;
    Store(&cells[index], value);
}

void CDS_List::Delete(int32_t index)
{
    if (index < 0 || index >= count) return;
    // The value is released first, because the move below overwrites its bits.
    DsCell_Clear(&cells[index]);
    std::memmove(&cells[index], &cells[index + 1], size_t(count - index - 1) * sizeof(RValue));
    // Unless the last cell was the one deleted, its bits now also sit one place to the left;
    // zeroing without a release leaves one owner.
    cells[count - 1] = RValue_MakeReal(0.0);
    --count;
}

void CDS_List::Replace(int32_t index, const RValue* value)
{
    if (index >= 0 && index < count) Store(&cells[index], value);
}

void CDS_List::Set(int32_t index, const RValue* value, RValue* old)
{
    if (index < 0) {
        VM_ThrowError("DS_LIST index is negative (%d)\n", index);
        return;
    }
    // A position past 2^28 cells (4 GB) would overflow the growth or exhaust memory.
    if (index > kMaxListIndex) {
        VM_ThrowError("DS_LIST index is too large (%d)\n", index);
        return;
    }
    if (index >= count) {
        if (index >= capacity) grow_to(index + 16);
        count = index + 1;
    }
    if (old != nullptr) DsCell_CopyOut(old, &cells[index]);
    Store(&cells[index], value);
}

int32_t CDS_List::FindIndex(const RValue* value) const
{
    for (int32_t i = 0; i < count; ++i)
        if (Ds_Compare(&cells[i], value) == 0) return i;
    return -1;
}

void CDS_List::Sort(bool ascending)
{
    const int32_t sign = ascending ? 1 : -1;
    // Values that do not order (NaN, mismatched kinds) compare "greater" both ways: a pair
    // counts as ordered only when the two answers agree, so the merge sort never misbehaves.
    std::vector<RValue> copy(cells, cells + count);
    std::stable_sort(copy.begin(), copy.end(), [sign](const RValue& a, const RValue& b) {
        return Ds_Compare(&a, &b) * sign < 0 && Ds_Compare(&b, &a) * sign > 0;
    });
    // The same values return in a new order, so no reference counts change.
    if (count > 0) std::memcpy(cells, copy.data(), size_t(count) * sizeof(RValue));
}

void CDS_List::Shuffle()
{
    if (count <= 0) return;
    // At 2^28 cells the product is 2^31, too large for int32_t, hence the 64-bit counter.
    for (int64_t n = 0; n < int64_t(count) * 8; ++n) {
        const uint32_t a = Random_Int(count);
        const uint32_t b = Random_Int(count);
        std::swap(cells[a], cells[b]);
    }
}

void CDS_List::CopyFrom(const CDS_List* source)
{
    // Without this test the Clear below would release the source's own cells before they were
    // copied.
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    Clear();
    grow_to(source->capacity);
    count = source->count;
    ShareProxyRule(*source);
    GC_PushContainer(proxy);
    for (int32_t i = 0; i < source->capacity; ++i) RValue_CopyOver(&cells[i], &source->cells[i]);
    GC_PopContainers(1);
}

void CDS_List::Clear()
{
    DsCells_Release(cells, count);
    count = 0;
    DetachProxy();
}
