// What every data structure shares: the kind codes, the comparison precision, the lock, the
// collector proxy through which the collector sees the values a structure holds, the store rule
// of every cell write, and the nested-structure marks of list cells and map values.
//
// Ownership: a structure owns its cells (strings hold a reference, arrays a reference, objects are
// kept alive through the proxy). The proxy belongs to the collector; the structure only points at
// it, and detaches it (kind -1, out of the root set) when it is emptied or destroyed.
// Thread: the structures belong to the main thread; "DsMutex" guards the map and list pools (the
// runner's worker threads build maps and take ids under it).
// Failure: nothing here raises; allocation failures end in the memory manager.
#pragma once

#include <cstdint>

#include "runtime/object_base.h"
#include "runtime/rvalue.h"
#include "runtime/threads.h"

// The kinds of data structure, as ds_exists takes them and the proxies record them.
enum DsKind : int32_t {
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};

// The comparison epsilon of every search, sort and key lookup (1e-08 at start).
extern double DsPrecision;

// Holds "DsMutex" for the guard's lifetime (re-entrant).
class DsLock {
public:
    DsLock() { DsMutex_Lock(); }
    ~DsLock() { DsMutex_Unlock(); }
    DsLock(const DsLock&) = delete;
    DsLock& operator=(const DsLock&) = delete;
};

// RValue_Compare of two cells under the ds precision (marks ignored); not strict.
int32_t Ds_Compare(const RValue* a, const RValue* b);
// True for the kinds a proxy must see: array, object, accessor.
inline bool DsValue_NeedsProxy(const RValue& value)
{
    const uint32_t kind = RValue_Kind(value);
    return kind == KIND_ARRAY || kind == KIND_OBJECT || kind == KIND_ACCESSOR;
}

class DsContainer;

// The collector's view of one structure (object kind 7): a root while its structure lives; its
// mark greys every array, object and accessor the structure holds.
class DS_GCProxy : public QXObjectBase {
public:
    DS_GCProxy(int32_t kind, DsContainer* owner);
    ~DS_GCProxy() override;
    bool Mark(uint32_t* bitset, int32_t capacity) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, runtime::GCDeferralList* list) override;
    // Kind -1, no owner, out of the root set: the collector frees it later.
    void Detach();

    int32_t kind;           // DsKind, -1 once the structure is gone
    DsContainer* owner;     // the structure, null once gone
};

// The base of the six containers: the proxy and the store rule.
class DsContainer {
public:
    explicit DsContainer(int32_t kind);
    virtual ~DsContainer();
    DsContainer(const DsContainer&) = delete;
    DsContainer& operator=(const DsContainer&) = delete;

    // Greys every value the proxy must keep alive (called from the proxy's mark).
    virtual void MarkValues() const = 0;

    // The store of every cell write: makes the proxy when the value needs one, then copies the
    // value into the cell (old content released) with the proxy as the collector's container.
    void Store(RValue* cell, const RValue* value);
    // Makes the proxy when there is none.
    void EnsureProxy();
    // A copy target gets a proxy when it has none and the source has one.
    void ShareProxyRule(const DsContainer& source);
    // Detaches the proxy (see DS_GCProxy::Detach) and forgets it.
    void DetachProxy();

    int32_t kind;
    DS_GCProxy* proxy = nullptr;
    // A number no other structure made in this process has: a nested-structure mark records the
    // serial of the structure it names, so that an id freed and reused is never taken for it.
    uint32_t serial;
};

// ---- nested-structure marks ----
// The mark bits of a cell's kind word; the serial of the named structure is kept in the cell's
// flags word while a mark is set.
inline bool DsCell_IsMarked(const RValue& cell) { return (cell.kind & (KIND_MARK_MAP | KIND_MARK_LIST)) != 0; }
// Adds `mark` (KIND_MARK_MAP or KIND_MARK_LIST) to the cell and records the serial of the
// structure its number names (0 when it names none now: such a mark never destroys anything).
// A cell with both marks names a map (the map mark wins), so it keeps the map's serial.
void DsCell_Mark(RValue* cell, uint32_t mark);
// `out` (overwritten, not released) becomes a copy of the cell without marks.
void DsCell_CopyOut(RValue* out, const RValue* cell);
// Releases the cell's content and leaves it undefined (marks cleared).
void DsCell_Clear(RValue* cell);

// ---- switches ----
// The checking flag: the mixed-kind warnings of the grid statistics (on at start).
extern bool DsChecking;

// A cell array of `newCapacity` cells: the first min(old, new) cells moved raw from `cells`
// (which is freed), the rest zero (the real 0). Null for a capacity of 0 or less.
RValue* DsCells_Resize(RValue* cells, int32_t oldCapacity, int32_t newCapacity);
// Releases cells 0 .. n-1 (left undefined).
void DsCells_Release(RValue* cells, int32_t n);
// Greys the array, object and accessor values of cells 0 .. n-1.
void DsCells_Mark(const RValue* cells, int32_t n);
