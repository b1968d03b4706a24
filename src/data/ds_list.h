// CDS_List: the ordered list of values behind ds_list. Cells may carry the nested-structure marks
// of ds_core.h; copies inside the list keep them.
//
// Ownership: the list owns its cells. Destroying or clearing the structures that marked cells
// name is the pools' business (ds_pools.h); the list's own clear only releases its cells.
// Thread: main thread. Failure: a negative index to Set raises "DS_LIST index is negative (%d)\n",
// one above 2^28 "DS_LIST index is too large (%d)\n".
#pragma once

#include <cstdint>

#include "data/ds_core.h"

class CDS_List : public DsContainer {
public:
    CDS_List() : DsContainer(DS_KIND_LIST) {}
    ~CDS_List() override;

    void MarkValues() const override;

    // Appends (grows by 16 cells below 128, then by an eighth).
    void Add(const RValue* value);
    // Index 0 .. count (count appends); other indices do nothing.
    void Insert(int32_t index, const RValue* value);
    // Index 0 .. count-1; the vacated last cell is left as the real 0.
    void Delete(int32_t index);
    // Index 0 .. count-1 only.
    void Replace(int32_t index, const RValue* value);
    // Grows the list to index + 1 when shorter (cells brought in keep what the array holds);
    // `old` (when given; overwritten, not released) receives a copy of the cell before the store.
    void Set(int32_t index, const RValue* value, RValue* old);
    RValue* GetItem(int32_t index) { return index >= 0 && index < count ? &cells[index] : nullptr; }
    int32_t GetCount() const { return count; }
    bool IsEmpty() const { return count == 0; }
    // First index whose cell compares equal, else -1.
    int32_t FindIndex(const RValue* value) const;
    void Sort(bool ascending);
    void Shuffle();
    // Takes the source's count and capacity and copies every cell (marks included); a copy of the
    // list itself changes nothing; null source: Clear.
    void CopyFrom(const CDS_List* source);
    // Releases every cell up to the capacity (left undefined), count 0, proxy detached.
    void Clear();
    // Makes the capacity exactly `n` cells (new ones the real 0), for the text-form reader.
    void Reserve(int32_t n);

    int32_t count = 0;
    int32_t capacity = 0;
    RValue* cells = nullptr;

private:
    void grow_to(int32_t newCapacity);
};
