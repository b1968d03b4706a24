// CDS_Queue, CDS_Stack and CDS_Priority.
#include "data/ds_queue.h"

#include "runtime/gc.h"

// ---- queue ----

CDS_Queue::~CDS_Queue()
{
    // Releases by the allocated count and not by capacity, because a cleared queue has capacity 0
    // while its block is still there.
    DsCells_Release(cells, allocated_);
    cells = DsCells_Resize(cells, allocated_, 0);
}

// Marks the whole capacity and not just head to tail: the cell that Dequeue handed out lies
// outside that range and its value must stay alive.
void CDS_Queue::MarkValues() const { DsCells_Mark(cells, capacity); }

void CDS_Queue::Enqueue(const RValue* value)
{
    // After a clear the capacity starts again from 0 over the old block. With 48 cells allocated
    // and tail 0, grown is 16, so only capacity changes and no resize takes place.
    if (tail >= capacity) {
        const int32_t grown = tail + 16;
        if (grown > allocated_) {
            cells = DsCells_Resize(cells, allocated_, grown);
            allocated_ = grown;
        }
        capacity = grown;
    }
    Store(&cells[tail], value);
    ++tail;
}

RValue* CDS_Queue::Dequeue()
{
    if (head == tail) return nullptr;
    RValue* out = &cells[head];
    ++head;
    // Example: with tail 33, the 17th dequeue makes head 17, which is above 16 and above 33 / 2 =
    // 16. The 16 live cells 17 to 32 move to 0 to 15, and the cell handed out is 16, just past
    // them. Since head is more than half of tail, fewer than head cells are live, so the copy ends
    // below head - 1.
    if (head > 16 && head > tail / 2) {
        // The copies below store into this queue's cells, so its proxy is pushed as the current
        // container for that time; each push needs its matching pop.
        GC_PushContainer(proxy);
        for (int32_t i = head; i < tail; ++i) RValue_Copy(&cells[i - head], &cells[i]);
        GC_PopContainers(1);
        tail -= head;
        head = 0;
    }
    return out;
}

void CDS_Queue::Clear()
{
    DsCells_Release(cells, allocated_);
    head = tail = 0;
    capacity = 0;
}

void CDS_Queue::Reset(int32_t newTail, int32_t newHead, int32_t newCapacity)
{
    DsCells_Release(cells, allocated_);
    cells = DsCells_Resize(cells, 0, newCapacity);
    allocated_ = capacity = newCapacity;
    tail = newTail;
    head = newHead;
}

void CDS_Queue::CopyFrom(const CDS_Queue* source)
{
    // A copy onto itself must stop here, because Reset would release the very cells that are to be
    // read.
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    // Takes over positions and capacity unchanged, dead cells included, so that index i means the
    // same cell in both queues.
    Reset(source->tail, source->head, source->capacity);
    ShareProxyRule(*source);
    GC_PushContainer(proxy);
    for (int32_t i = 0; i < capacity; ++i) RValue_CopyOver(&cells[i], &source->cells[i]);
    GC_PopContainers(1);
}

// ---- stack ----

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::MarkValues() const { DsCells_Mark(cells, count); }

void CDS_Stack::Push(const RValue* value)
{
    if (count >= capacity) {
        cells = DsCells_Resize(cells, capacity, count + 16);
        capacity = count + 16;
    }
    Store(&cells[count], value);
    ++count;
}

bool CDS_Stack::Pop(RValue* out)
{
    if (count == 0) return false;
    // The value is moved, not copied: the mask strips the mark bits from the kind, and the vacated
    // cell becomes a plain 0 so that the reference is not held twice.
    --count;
    *out = cells[count];
    out->kind &= KIND_MASK;
    cells[count] = RValue_MakeReal(0.0);
    return true;
}

void CDS_Stack::Clear()
{
    DsCells_Release(cells, count);
    cells = DsCells_Resize(cells, capacity, 0);
    count = capacity = 0;
    DetachProxy();
}

void CDS_Stack::Reset(int32_t n)
{
    // Clear has already given up the old block, hence the resize from null. The count is n at once
    // because the reader then stores into cells by index and does not push.
    Clear();
    cells = DsCells_Resize(nullptr, 0, n);
    count = capacity = n;
}

void CDS_Stack::CopyFrom(const CDS_Stack* source)
{
    if (source == this) return;
    Clear();
    if (source == nullptr) return;
    cells = DsCells_Resize(nullptr, 0, source->capacity);
    capacity = source->capacity;
    count = source->count;
    ShareProxyRule(*source);
    GC_PushContainer(proxy);
    for (int32_t i = 0; i < count; ++i) RValue_CopyOver(&cells[i], &source->cells[i]);
    GC_PopContainers(1);
}

// ---- priority queue ----

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::MarkValues() const
{
    DsCells_Mark(values, valueCapacity);
    DsCells_Mark(priorities, priorityCapacity);
}

void CDS_Priority::Add(const RValue* value, const RValue* priority)
{
    // The two arrays are parallel: index i in both is one pair. They therefore grow together, even
    // when only one of them is full.
    if (count >= valueCapacity || count >= priorityCapacity) {
        values = DsCells_Resize(values, valueCapacity, count + 16);
        priorities = DsCells_Resize(priorities, priorityCapacity, count + 16);
        valueCapacity = priorityCapacity = count + 16;
    }
    Store(&values[count], value);
    Store(&priorities[count], priority);
    ++count;
}

// Linear scan; when a value was added twice, the lowest position is found, so changing, deleting
// and looking up act on that pair alone.
int32_t CDS_Priority::find(const RValue* value) const
{
    for (int32_t i = 0; i < count; ++i)
        if (Ds_Compare(&values[i], value) == 0) return i;
    return -1;
}

// Expects count above 0, which the callers check. Only a strictly better priority replaces the
// candidate: for priorities 5, 9, 9 the largest is at position 1.
int32_t CDS_Priority::best(bool max) const
{
    int32_t b = 0;
    for (int32_t i = 1; i < count; ++i) {
        const int32_t cmp = Ds_Compare(&priorities[i], &priorities[b]);
        if (max ? cmp >= 1 : cmp < 0) b = i;
    }
    return b;
}

// Needs 0 <= i < count. The last pair fills the gap, so removing A from A, B, C leaves C, B:
// positions, and with them the order among ties, are not insertion order.
void CDS_Priority::remove_at(int32_t i)
{
    DsCell_Clear(&values[i]);
    DsCell_Clear(&priorities[i]);
    const int32_t last = count - 1;
    if (i != last) {
        values[i] = values[last];
        priorities[i] = priorities[last];
    }
    // The last pair's references now belong to cell i, so the old cells are overwritten without a
    // release; releasing them would drop references still in use.
    values[last] = RValue_MakeReal(0.0);
    priorities[last] = RValue_MakeReal(0.0);
    --count;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority)
{
    const int32_t i = find(value);
    if (i >= 0) Store(&priorities[i], priority);
}

void CDS_Priority::DeleteValue(const RValue* value)
{
    const int32_t i = find(value);
    if (i >= 0) remove_at(i);
}

// The pointer goes into the array itself, so it holds only until the next change of the queue: an
// Add may move the block and a removal may put another pair there.
RValue* CDS_Priority::FindPriority(const RValue* value)
{
    const int32_t i = find(value);
    return i >= 0 ? &priorities[i] : nullptr;
}

void CDS_Priority::delete_best(RValue* out, bool max)
{
    *out = RValue_MakeReal(0.0);
    if (count == 0) return;
    const int32_t b = best(max);
    // The copy must come before remove_at, which clears the cell it is taken from.
    DsCell_CopyOut(out, &values[b]);
    remove_at(b);
}

void CDS_Priority::Clear()
{
    DsCells_Release(values, valueCapacity);
    DsCells_Release(priorities, priorityCapacity);
    values = DsCells_Resize(values, valueCapacity, 0);
    priorities = DsCells_Resize(priorities, priorityCapacity, 0);
    count = valueCapacity = priorityCapacity = 0;
    DetachProxy();
}

void CDS_Priority::Reset(int32_t n)
{
    Clear();
    values = DsCells_Resize(nullptr, 0, n);
    priorities = DsCells_Resize(nullptr, 0, n);
    count = valueCapacity = priorityCapacity = n;
}

void CDS_Priority::CopyFrom(const CDS_Priority* source)
{
    if (source == this) return;
    Clear();
    if (source == nullptr) return;
    values = DsCells_Resize(nullptr, 0, source->valueCapacity);
    priorities = DsCells_Resize(nullptr, 0, source->priorityCapacity);
    valueCapacity = source->valueCapacity;
    priorityCapacity = source->priorityCapacity;
    count = source->count;
    ShareProxyRule(*source);
    GC_PushContainer(proxy);
    for (int32_t i = 0; i < valueCapacity; ++i) RValue_CopyOver(&values[i], &source->values[i]);
    for (int32_t i = 0; i < priorityCapacity; ++i) RValue_CopyOver(&priorities[i], &source->priorities[i]);
    GC_PopContainers(1);
}
