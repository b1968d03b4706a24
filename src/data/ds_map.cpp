// DsMap: hashing, the chained buckets, key lookup, iteration and copy; the map helpers by id.
#include "data/ds_map.h"

#include <cstring>

#include "data/ds_pools.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/hash.h"
#include "runtime/ref_string.h"

namespace {

// Stores entries as nodes chained in a fixed array of buckets and finds them by hash, then by
// comparison. Add, Set, Replace and Delete all go through FindEntry; new nodes enter through
// append, except in CopyFrom, and leave through unlink_and_free, which keep the bucket links and
// count_ in step. First and After walk the table for ForEach, which garbage-collector marking and
// copying rely on. The functions by id at the end look a map up in the shared pool under DsLock
// and then use the same methods.
uint32_t hash_real(double d) { return Crc32_Compute(&d, 8); }

// Hashes the pointer's own bytes, not what it points to, so two arrays with equal contents are
// still different keys.
uint32_t hash_address(const void* p) { return Crc32_Compute(&p, int32_t(sizeof p)); }

// The kinds ds_map_set takes as keys.
bool legal_key_kind(uint32_t kind)
{
    // Set is where this list is applied; Hash also accepts vectors, accessors and unset values,
    // which are refused here.
    switch (kind) {
    case KIND_REAL: case KIND_STRING: case KIND_ARRAY: case KIND_PTR: case KIND_UNDEFINED:
    case KIND_OBJECT: case KIND_INT32: case KIND_INT64: case KIND_BOOL:
        return true;
    default:
        return false;
    }
}

RValue string_value(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text);
    return v;
}

}  // namespace

DsMap::DsMap(int32_t buckets) : DsContainer(DS_KIND_MAP)
{
    // A power of two shares no bit with the number below it: 256 & 255 is 0, but 100 & 99 is 96,
    // so 100 becomes 256. The mask below depends on this, since hash & mask_ reaches every bucket
    // only when mask_ is all ones.
    if (buckets < 1 || (buckets & (buckets - 1)) != 0) buckets = 256;
    buckets_.resize(size_t(buckets));
    mask_ = uint32_t(buckets - 1);
}

DsMap::~DsMap() { Clear(); }

uint32_t DsMap::Hash(const RValue* key)
{
    switch (RValue_Kind(*key)) {
    case KIND_STRING:
        return Crc32_ComputeString(key->str != nullptr ? key->str->text : nullptr);
    case KIND_REAL:
    case KIND_BOOL:
        return hash_real(key->real);
    // Integers are widened to a real first so that int32 5 and real 5.0 feed the same eight bytes
    // to the CRC and land in the same bucket.
    case KIND_INT32:
        return hash_real(double(key->i32));
    case KIND_INT64:
        return hash_real(double(key->i64));
    case KIND_UNDEFINED:
    case KIND_UNSET:
        return 0;
    case KIND_ARRAY: case KIND_PTR: case KIND_VEC3: case KIND_OBJECT: case KIND_VEC4: case KIND_VEC44:
    case KIND_ACCESSOR:
        // All eight address bytes: keys that differ only in the upper half stay apart.
        return hash_address(key->ptr);
    default:
        return hash_real(double(key->i64));
    }
}

void DsMap::MarkValues() const
{
    ForEach([](const DsMapNode& n) {
        GC_MarkValue(&n.key);
        GC_MarkValue(&n.value);
    });
}

void DsMap::append(uint32_t hash, const RValue* key, const RValue* value)
{
    auto* node = new DsMapNode();
    node->hash = hash;
    // Both cells get a defined value before Store writes over them.
    node->key = RValue_MakeReal(0.0);
    node->value = RValue_MakeReal(0.0);
    Store(&node->key, key);
    Store(&node->value, value);
    // The low bits of the hash choose the bucket: with 256 buckets, hash 0x1234ABCD goes to bucket
    // 0xCD, which is 205. Adding at the tail keeps the bucket in insertion order.
    Bucket& b = buckets_[hash & mask_];
    node->prev = b.tail;
    if (b.tail != nullptr) b.tail->next = node;
    else b.head = node;
    b.tail = node;
    ++count_;
}

// The bucket must be the one that holds the node, because its head or tail is rewritten when the
// node is at an end of the chain. The node is gone on return, so callers must read its links
// beforehand.
void DsMap::unlink_and_free(uint32_t bucket, DsMapNode* node)
{
    Bucket& b = buckets_[bucket];
    if (node->prev != nullptr) node->prev->next = node->next;
    else b.head = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    else b.tail = node->prev;
    DsCell_Clear(&node->key);
    DsCell_Clear(&node->value);
    delete node;
    --count_;
}

DsMapNode* DsMap::FindEntry(const RValue* key) const
{
    const uint32_t hash = Hash(key);
    // The hash is tested before the costlier comparison, and it also decides identity: two reals
    // that compare equal within the precision but have different hashes remain separate keys.
    for (DsMapNode* n = buckets_[hash & mask_].head; n != nullptr; n = n->next)
        if (n->hash == hash && Ds_Compare(&n->key, key) == 0) return n;
    return nullptr;
}

const RValue* DsMap::FindValue(const char* key) const
{
    if (key == nullptr) return nullptr;
    RValue k = string_value(key);
    const DsMapNode* n = FindEntry(&k);
    // The temporary key can go before the return because the result points into the node. That
    // pointer is valid until the entry is removed or the map is cleared.
    RValue_Release(&k);
    return n != nullptr ? &n->value : nullptr;
}

bool DsMap::Add(const RValue* key, const RValue* value)
{
    if (FindEntry(key) != nullptr) return false;
    append(Hash(key), key, value);
    return true;
}

bool DsMap::AddNumberOrString(const char* key, double real, const char* text)
{
    if (key == nullptr) return false;
    RValue k = string_value(key);
    RValue v = RValue_MakeReal(real);
    if (text != nullptr) RValue_InitString(&v, text);
    const bool added = Add(&k, &v);
    RValue_Release(&k);
    RValue_Release(&v);
    return added;
}

void DsMap::Set(const RValue* key, const RValue* value, RValue* old)
{
    if (!legal_key_kind(RValue_Kind(*key))) {
        VM_ThrowError("Illegal key type for ds_map");
        return;
    }
    DsMapNode* n = FindEntry(key);
    if (n == nullptr) {
        // With no previous value to report, the caller gets the new one.
        if (old != nullptr) RValue_CopyOver(old, value);
        append(Hash(key), key, value);
        return;
    }
    // The old value has to be copied out before Store replaces it.
    if (old != nullptr) DsCell_CopyOut(old, &n->value);
    // The node can stay in its bucket, since FindEntry matched on an equal hash. A stored int32 5
    // set again with real 5.0 becomes the real 5.0.
    Store(&n->key, key);
    Store(&n->value, value);
}

bool DsMap::Replace(const RValue* key, const RValue* value)
{
    DsMapNode* n = FindEntry(key);
    if (n == nullptr) {
        Add(key, value);
        return false;
    }
    Store(&n->value, value);
    return true;
}

void DsMap::Delete(const RValue* key)
{
    DsMapNode* n = FindEntry(key);
    if (n != nullptr) unlink_and_free(n->hash & mask_, n);
}

DsMapNode* DsMap::First() const
{
    for (const Bucket& b : buckets_)
        if (b.head != nullptr) return b.head;
    return nullptr;
}

DsMapNode* DsMap::Last() const
{
    // The index is tested before it is decremented, so bucket 0 is visited and the unsigned
    // counter still ends the loop.
    for (size_t i = buckets_.size(); i-- > 0;)
        if (buckets_[i].tail != nullptr) return buckets_[i].tail;
    return nullptr;
}

DsMapNode* DsMap::After(const DsMapNode* node) const
{
    if (node->next != nullptr) return node->next;
    // The node's stored hash tells which bucket it is in, so the search resumes one bucket further
    // on.
    for (uint32_t i = (node->hash & mask_) + 1; i <= mask_; ++i)
        if (buckets_[i].head != nullptr) return buckets_[i].head;
    return nullptr;
}

DsMapNode* DsMap::Before(const DsMapNode* node) const
{
    if (node->prev != nullptr) return node->prev;
    // The first decrement already steps below the node's own bucket: from bucket 3 the loop visits
    // 2, 1 and 0, and from bucket 0 it does not run.
    for (uint32_t i = node->hash & mask_; i-- > 0;)
        if (buckets_[i].tail != nullptr) return buckets_[i].tail;
    return nullptr;
}

const RValue* DsMap::NextKey(const RValue* key) const
{
    // This walks the table from the start, so stepping through a whole map by key takes quadratic
    // time; After works directly from a node.
    for (DsMapNode* n = First(); n != nullptr; n = After(n)) {
        if (Ds_Compare(&n->key, key) != 0) continue;
        DsMapNode* next = After(n);
        return next != nullptr ? &next->key : nullptr;
    }
    return nullptr;
}

const RValue* DsMap::PrevKey(const RValue* key) const
{
    for (DsMapNode* n = First(); n != nullptr; n = After(n)) {
        if (Ds_Compare(&n->key, key) != 0) continue;
        DsMapNode* before = Before(n);
        return before != nullptr ? &before->key : nullptr;
    }
    return nullptr;
}

void DsMap::CopyFrom(const DsMap& source)
{
    // Emptying a map onto itself first would lose every entry.
    if (&source == this) return;
    Clear();
    // Must follow Clear, which detaches the proxy.
    ShareProxyRule(source);
    source.ForEach([this](const DsMapNode& n) {
        auto* node = new DsMapNode();
        // The hash is reused, not computed again, but the bucket is chosen with this map's own
        // mask, as the two maps may differ in bucket count.
        node->hash = n.hash;
        GC_PushContainer(proxy);
        RValue_CopyOver(&node->key, &n.key);
        RValue_CopyOver(&node->value, &n.value);
        GC_PopContainers(1);
        Bucket& b = buckets_[n.hash & mask_];
        node->prev = b.tail;
        if (b.tail != nullptr) b.tail->next = node;
        else b.head = node;
        b.tail = node;
        ++count_;
    });
}

void DsMap::Clear()
{
    // Each call moves the bucket's tail back to the previous node, so the inner loop ends when the
    // chain is empty.
    for (uint32_t i = mask_ + 1; i-- > 0;) {
        while (buckets_[i].tail != nullptr) unlink_and_free(i, buckets_[i].tail);
    }
    DetachProxy();
}

// May leave two equal keys in one bucket; FindEntry then returns the earlier one, and Delete
// removes that one and uncovers the next.
void DsMap::AppendUnchecked(const RValue* key, const RValue* value) { append(Hash(key), key, value); }

// ---- helpers by id ----

int32_t DsMap_CreateFromPairs(int32_t count, const DsMapPair* pairs)
{
    auto* map = new DsMap();
    // The map is filled before it gets an id, so no other thread can reach it by index yet. A
    // count of 0 leaves pairs untouched, which is why DsMap_Create may pass null.
    for (int32_t i = 0; i < count; ++i) map->AddNumberOrString(pairs[i].key, pairs[i].real, pairs[i].text);
    return DS_AddMap(map);
}

int32_t DsMap_Create() { return DsMap_CreateFromPairs(0, nullptr); }

void DsMap_DestroyByIndex(int32_t index) { DS_DestroyMap(index); }

DsMap* DsMap_FromIndex(int32_t index)
{
    DsLock guard;
    return DS_Maps().Get(index);
}

namespace {

bool add_to(int32_t index, const char* key, const RValue& value)
{
    if (key == nullptr) return false;
    // Held from the lookup to the end of the insertion, so a destroy by id, which takes the same
    // lock, cannot delete the map in between.
    DsLock guard;
    DsMap* map = DS_Maps().Get(index);
    if (map == nullptr) return false;
    RValue k = string_value(key);
    const bool added = map->Add(&k, &value);
    RValue_Release(&k);
    return added;
}

}  // namespace

bool DsMap_AddReal(int32_t index, const char* key, double value) { return add_to(index, key, RValue_MakeReal(value)); }

bool DsMap_AddBool(int32_t index, const char* key, bool value) { return add_to(index, key, RValue_MakeBool(value)); }

int32_t DsMap_Count()
{
    DsLock guard;
    return DS_Maps().Live();
}
