// The three small containers: CDS_Queue (first in, first out, with head compaction), CDS_Stack
// (last in, first out) and CDS_Priority (pairs of value and priority in unordered arrays, the
// smallest or largest priority found by a scan; ties keep the lowest position).
//
// Ownership: each owns its cells; the cell handed out by Dequeue keeps its value (it still takes
// part in marking and the text form) until a later enqueue reuses it. Thread: main thread.
#pragma once

#include <cstdint>

#include "data/ds_core.h"

class CDS_Queue : public DsContainer {
public:
    CDS_Queue() : DsContainer(DS_KIND_QUEUE) {}
    ~CDS_Queue() override;
    void MarkValues() const override;

    void Enqueue(const RValue* value);
    // The head cell (head moves on), null when empty; compacts when more than half the used
    // range and more than 16 cells are dead, never over the cell handed out.
    RValue* Dequeue();
    RValue* Head() { return tail == head ? nullptr : &cells[head]; }
    RValue* Tail() { return tail == head ? nullptr : &cells[tail - 1]; }
    int32_t Size() const { return tail - head; }
    bool IsEmpty() const { return tail == head; }
    // head = tail = 0, every cell released, capacity 0 (the array is kept for reuse).
    void Clear();
    void CopyFrom(const CDS_Queue* source);
    // Sets the storage for the text-form reader: `capacity` cells of the real 0.
    void Reset(int32_t newTail, int32_t newHead, int32_t newCapacity);

    int32_t tail = 0;
    int32_t head = 0;
    int32_t capacity = 0;
    RValue* cells = nullptr;

private:
    int32_t allocated_ = 0;  // cells in the block (the capacity may be smaller after a clear)
};

class CDS_Stack : public DsContainer {
public:
    CDS_Stack() : DsContainer(DS_KIND_STACK) {}
    ~CDS_Stack() override;
    void MarkValues() const override;

    void Push(const RValue* value);
    // Moves the top value into `out` (overwritten, not released; it takes the stack's reference)
    // and count - 1; false (out untouched) when empty.
    bool Pop(RValue* out);
    RValue* Top() { return count == 0 ? nullptr : &cells[count - 1]; }
    int32_t Size() const { return count; }
    bool IsEmpty() const { return count == 0; }
    void Clear();
    void CopyFrom(const CDS_Stack* source);
    void Reset(int32_t n);  // text-form reader: n cells of the real 0, count n

    int32_t count = 0;
    int32_t capacity = 0;
    RValue* cells = nullptr;
};

class CDS_Priority : public DsContainer {
public:
    CDS_Priority() : DsContainer(DS_KIND_PRIORITY) {}
    ~CDS_Priority() override;
    void MarkValues() const override;

    void Add(const RValue* value, const RValue* priority);
    void ChangePriority(const RValue* value, const RValue* priority);
    void DeleteValue(const RValue* value);
    // `out` (overwritten, not released) becomes the real 0, or the value of the pair with the
    // largest (smallest) priority, which is removed.
    void DeleteMax(RValue* out) { delete_best(out, true); }
    void DeleteMin(RValue* out) { delete_best(out, false); }
    RValue* FindMax() { return count == 0 ? nullptr : &values[best(true)]; }
    RValue* FindMin() { return count == 0 ? nullptr : &values[best(false)]; }
    RValue* FindPriority(const RValue* value);
    int32_t Size() const { return count; }
    bool IsEmpty() const { return count == 0; }
    void Clear();
    void CopyFrom(const CDS_Priority* source);
    void Reset(int32_t n);  // text-form reader: n pairs of the real 0

    int32_t count = 0;
    int32_t valueCapacity = 0;
    RValue* values = nullptr;
    int32_t priorityCapacity = 0;
    RValue* priorities = nullptr;

private:
    int32_t best(bool max) const;
    int32_t find(const RValue* value) const;
    void remove_at(int32_t i);
    void delete_best(RValue* out, bool max);
};
