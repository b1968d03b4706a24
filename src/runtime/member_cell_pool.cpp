// Member cells of script objects: 16-byte RValue cells taken from the memory manager's private
// member-cell pool, plus a list of returned cells (singly linked through their first word) that
// is used first. Cells are never given back to the pool's own free list: a returned cell waits on
// the returned list, and the collector's worker splices whole chains onto it through the main
// thread (MemberCellPool_ReturnChain).
//
// Thread: main thread only; the pool and the list are not locked.
#include <cstdint>
#include <new>

#include "runtime/memory_manager.h"
#include "runtime/object_base.h"

namespace {

RValue* g_returnedHead = nullptr;
int32_t g_returnedCount = 0;

RValue*& link_of(RValue* cell) { return *reinterpret_cast<RValue**>(cell); }

}  // namespace

RValue* MemberCellPool_Alloc()
{
    if (g_returnedHead != nullptr) {
        RValue* cell = g_returnedHead;
        g_returnedHead = link_of(cell);
        --g_returnedCount;
        return cell;
    }
    return static_cast<RValue*>(runtime::member_cell_pool.AllocElement(false));
}

void MemberCellPool_Return(RValue* cell)
{
    if (cell == nullptr) return;
    link_of(cell) = g_returnedHead;
    g_returnedHead = cell;
    ++g_returnedCount;
}

void MemberCellPool_ReturnChain(RValue* head, RValue* tail, int32_t count)
{
    if (head == nullptr || tail == nullptr) return;
    link_of(tail) = g_returnedHead;
    g_returnedHead = head;
    g_returnedCount += count;
}

int32_t MemberCellPool_ReturnedCount() { return g_returnedCount; }

// Replaces the memory manager's weak default, which cannot see the returned-cell list.
uint64_t MemberCellPool_GetFreeBytes()
{
    const int64_t cells = static_cast<int64_t>(runtime::member_cell_pool.FreeCount()) + g_returnedCount;
    return static_cast<uint64_t>(cells) * 16;
}
