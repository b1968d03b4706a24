// The shared parts of the data structures: precision, compare, the collector proxy, the store
// rule and the cell helpers.
#include "data/ds_core.h"

#include <atomic>
#include <cstring>

#include "runtime/compare.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"

double DsPrecision = 1e-08;
bool DsChecking = true;

namespace {
// Worker threads build maps (asynchronous results) while the main thread makes structures.
std::atomic<uint32_t> g_nextSerial{1};
}  // namespace

int32_t Ds_Compare(const RValue* a, const RValue* b)
{
    RValue left = *a;
    RValue right = *b;
    left.kind &= KIND_MASK;
    right.kind &= KIND_MASK;
    return RValue_Compare(&left, &right, DsPrecision, false);
}

// ---- proxy ----

DS_GCProxy::DS_GCProxy(int32_t kind_, DsContainer* owner_) : QXObjectBase(0, KIND_UNSET), kind(kind_), owner(owner_)
{
    RegisterWithCollector(OBJECT_KIND_CONTAINER);
    GC_AddRoot(this);
}

DS_GCProxy::~DS_GCProxy() = default;

bool DS_GCProxy::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    if (kind != -1 && owner != nullptr) owner->MarkValues();
    return true;
}

void DS_GCProxy::Free(bool keepMap)
{
    QXObjectBase_FreeMembers(this, keepMap, nullptr);
    delete this;
}

void DS_GCProxy::FreeDeferred(bool keepMap, runtime::GCDeferralList* list)
{
    QXObjectBase_FreeMembers(this, keepMap, list);
    delete this;
}

void DS_GCProxy::Detach()
{
    kind = -1;
    owner = nullptr;
    GC_RemoveRoot(this);
}

// ---- container base ----

DsContainer::DsContainer(int32_t kind_) : kind(kind_), serial(g_nextSerial.fetch_add(1))
{
    if (serial == 0) serial = g_nextSerial.fetch_add(1);  // 0 means "no structure" in a mark
}

DsContainer::~DsContainer() { DetachProxy(); }

void DsContainer::EnsureProxy()
{
    if (proxy == nullptr) proxy = new DS_GCProxy(kind, this);
}

void DsContainer::Store(RValue* cell, const RValue* value)
{
    // Only collector values need the proxy as their container; texts and numbers leave the
    // collector alone, so worker threads may fill maps of them (asynchronous results).
    if (!DsValue_NeedsProxy(*value)) {
        RValue_Copy(cell, value);
        return;
    }
    EnsureProxy();
    GC_PushContainer(proxy);
    RValue_Copy(cell, value);
    GC_PopContainers(1);
}

void DsContainer::ShareProxyRule(const DsContainer& source)
{
    if (proxy == nullptr && source.proxy != nullptr) EnsureProxy();
}

void DsContainer::DetachProxy()
{
    if (proxy == nullptr) return;
    proxy->Detach();
    proxy = nullptr;
}

// ---- cells ----

void DsCell_CopyOut(RValue* out, const RValue* cell)
{
    RValue plain = *cell;
    if (DsCell_IsMarked(plain)) {
        plain.kind &= KIND_MASK;
        plain.flags = 0;
    }
    plain.kind &= KIND_MASK;
    RValue_CopyOver(out, &plain);
}

void DsCell_Clear(RValue* cell)
{
    cell->kind &= KIND_MASK;
    if (RValue_OwnsRef(*cell)) RValue_Release(cell);
    *cell = RValue_MakeUndefined();
}

RValue* DsCells_Resize(RValue* cells, int32_t oldCapacity, int32_t newCapacity)
{
    RValue* grown = nullptr;
    if (newCapacity > 0) {
        grown = static_cast<RValue*>(QX_ALLOC(size_t(newCapacity) * sizeof(RValue), true));
        const int32_t keep = oldCapacity < newCapacity ? oldCapacity : newCapacity;
        if (keep > 0 && cells != nullptr) std::memcpy(grown, cells, size_t(keep) * sizeof(RValue));
    }
    if (cells != nullptr) QX_FREE(cells);
    return grown;
}

void DsCells_Release(RValue* cells, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) DsCell_Clear(&cells[i]);
}

void DsCells_Mark(const RValue* cells, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) GC_MarkValue(&cells[i]);
}
