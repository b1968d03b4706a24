#include "data/ds_map.h"

#include <cstring>

#include "runtime/threads.h"

namespace {

// Holds DsMutex (runtime/threads.h) for the guard's lifetime.
struct DsLock {
    DsLock() { DsMutex_Lock(); }
    ~DsLock() { DsMutex_Unlock(); }
    DsLock(const DsLock&) = delete;
    DsLock& operator=(const DsLock&) = delete;
};

std::vector<DsMap*>& pool()
{
    static std::vector<DsMap*> maps;
    return maps;
}

// Caller holds DsMutex.
int32_t free_slot()
{
    std::vector<DsMap*>& maps = pool();
    for (size_t i = 0; i < maps.size(); ++i)
        if (maps[i] == nullptr) return int32_t(i);
    maps.push_back(nullptr);
    return int32_t(maps.size() - 1);
}

}  // namespace

bool DsMap::AddNumberOrString(const char* key, double real, const char* text)
{
    if (key == nullptr || Find(key) != nullptr) return false;
    Value value;
    value.isString = text != nullptr;
    value.real = text != nullptr ? 0.0 : real;
    if (text != nullptr) value.text = text;
    entries_.emplace_back(key, std::move(value));
    return true;
}

const DsMap::Value* DsMap::Find(const char* key) const
{
    if (key == nullptr) return nullptr;
    for (const auto& entry : entries_)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

int32_t DsMap_CreateFromPairs(int32_t count, const DsMapPair* pairs)
{
    auto* map = new DsMap();
    for (int32_t i = 0; i < count; ++i) map->AddNumberOrString(pairs[i].key, pairs[i].real, pairs[i].text);
    DsLock guard;
    const int32_t slot = free_slot();
    pool()[size_t(slot)] = map;
    return slot;
}

int32_t DsMap_AllocSlot()
{
    DsLock guard;
    return free_slot();
}

int32_t DsMap_Create() { return DsMap_CreateFromPairs(0, nullptr); }

void DsMap_DestroyByIndex(int32_t index)
{
    DsMap* map = nullptr;
    {
        DsLock guard;
        std::vector<DsMap*>& maps = pool();
        if (index < 0 || size_t(index) >= maps.size()) return;
        map = maps[size_t(index)];
        maps[size_t(index)] = nullptr;
    }
    delete map;
}

DsMap* DsMap_FromIndex(int32_t index)
{
    DsLock guard;
    const std::vector<DsMap*>& maps = pool();
    return index >= 0 && size_t(index) < maps.size() ? maps[size_t(index)] : nullptr;
}

bool DsMap_AddReal(int32_t index, const char* key, double value)
{
    DsLock guard;
    DsMap* map = DsMap_FromIndex(index);
    return map != nullptr && map->AddNumberOrString(key, value, nullptr);
}

bool DsMap_AddBool(int32_t index, const char* key, bool value) { return DsMap_AddReal(index, key, value ? 1.0 : 0.0); }

int32_t DsMap_Count()
{
    DsLock guard;
    int32_t count = 0;
    for (DsMap* map : pool()) count += map != nullptr ? 1 : 0;
    return count;
}

void DsMap_FreeAll()
{
    DsLock guard;
    for (DsMap*& map : pool()) {
        delete map;
        map = nullptr;
    }
    pool().clear();
    pool().shrink_to_fit();
}
