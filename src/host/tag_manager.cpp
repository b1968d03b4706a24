/*
 * Keeps the tags of each asset as lists of interned text pointers, so that two tags are the same
 * exactly when their pointers are. Tag_Load clears the shared tables, sets up both maps and fills
 * them from the chunk; edits and queries then work on those same tables. Tags handed in by a
 * caller go through TagManager_NormaliseTags first, which swaps them for the interned pointers,
 * and only then are compared with the lists. The asset map finds one asset by its packed key,
 * while searches by tag walk the whole map.
 */
#include "host/tag_manager.h"

#include <cstring>
#include <vector>

#include "host/data_file.h"
#include "runtime/chunk_reader.h"
#include "runtime/console.h"
#include "runtime/hash_map.h"
#include "runtime/memory_manager.h"

namespace {

using TagSet = runtime::RobinHoodMap<const char*, const char*, runtime::TextKeyTraits, 128>;
using AssetTagMap = runtime::RobinHoodMap<int32_t, TagList*, runtime::IntKeyTraits, 128>;

// Must stay above zero, since append_result grows by doubling and twice zero adds no room.
constexpr int32_t kResultStart = 256;

// The set maps each text to itself, so an entry's value is the one pointer that stands for that
// text. It mixes file texts with allocated copies, which is why the copies are also listed apart
// for freeing.
struct TagTables {
    TagSet tags;
    AssetTagMap assets;
    std::vector<char*> owned_texts;  // interned copies made at run time
    host::AssetNameLookup name_lookup = nullptr;
};

TagTables& tables() {
    static TagTables t;
    return t;
}

// Type 1 with index 5 gives 0x01000005. The shift is done unsigned so that a type of 128 or more
// does not overflow a signed integer. Only the low 24 bits of the index are kept.
int32_t asset_key(int32_t index, int32_t type) {
    return static_cast<int32_t>((static_cast<uint32_t>(type) << 24) | (static_cast<uint32_t>(index) & 0xFFFFFFu));
}

TagList* find_list(int32_t index, int32_t type) {
    // Without this test the mask would turn index -1 into 0xFFFFFF, the key of a real index.
    if (index < 0) return nullptr;
    AssetTagMap::Entry* entry = tables().assets.Find(asset_key(index, type));
    return entry != nullptr ? entry->value : nullptr;
}

// Frees the list and its array but not the texts, which other lists may share.
void free_list(TagList* list) {
    if (list == nullptr) return;
    QX_FREE(list->tags);
    delete list;
}

// Compares pointers, not characters, so the tag must already be interned; an equal text at another
// address is not found.
bool list_has(const TagList& list, const char* tag) {
    for (int32_t i = 0; i < list.count; ++i)
        if (list.tags[i] == tag) return true;
    return false;
}

bool list_has_any(const TagList& list, const char* const* tags, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (list_has(list, tags[i])) return true;
    return false;
}

// The interned text equal to `text`, interning `text` itself (a text of the loaded file) when new.
const char* intern_file_text(const char* text) {
    TagSet::Entry* found = tables().tags.Find(text);
    if (found != nullptr) return found->value;
    tables().tags.Insert(text, text);
    return text;
}

// Appends to a result array that starts with room for 256 items and doubles when full.
template <typename T>
bool append_result(T*& array, int32_t& count, int32_t& capacity, T item) {
    if (count == capacity) {
        // The array pointer is replaced only after the grow succeeded, so on failure the caller
        // still holds its array and count, without the new item.
        void* grown = QX_REALLOC(array, sizeof(T) * size_t(capacity) * 2);
        if (grown == nullptr) return false;
        array = static_cast<T*>(grown);
        capacity *= 2;
    }
    array[count++] = item;
    return true;
}

// Walks every asset that carries any of the (normalised) tags, in bucket order.
template <typename Fn>
void for_each_tagged_asset(const char* const* tags, int32_t count, Fn&& fn) {
    tables().assets.for_each([&](const AssetTagMap::Entry& entry) {
        if (entry.value != nullptr && list_has_any(*entry.value, tags, count)) {
            // Back to unsigned before the shift, so that a high type is not sign-extended. Key
            // 0x0B000003 splits into type 11 and index 3.
            const uint32_t key = static_cast<uint32_t>(entry.key);
            fn(static_cast<int32_t>(key >> 24), static_cast<int32_t>(key & 0xFFFFFFu));
        }
    });
}

bool load_tables(runtime::ChunkReader& chunk) {
    if (!chunk.has(4, 4)) return false;
    const uint32_t tag_count = chunk.u32(4);
    // The extra 4 bytes cover the record count that follows the offsets. The product is taken in
    // 64 bits because a damaged count such as 0x40000000 times 4 would wrap to 0 in 32 bits and
    // pass.
    if (!chunk.has(8, uint64_t(tag_count) * 4 + 4)) return false;
    for (uint32_t i = 0; i < tag_count; ++i) {
        const char* text = chunk.text(chunk.u32(8 + i * 4));
        if (text == nullptr) return false;
        intern_file_text(text);
    }
    // With 3 tags the offsets fill bytes 8 to 19, so the record count is at 20 and the record
    // offsets start at 24.
    const uint32_t records_at = 8 + tag_count * 4;
    const uint32_t record_count = chunk.u32(records_at);
    if (!chunk.has(records_at + 4, uint64_t(record_count) * 4)) return false;
    for (uint32_t r = 0; r < record_count; ++r) {
        const uint32_t record = chunk.u32(records_at + 4 + r * 4);
        // Records are file offsets; read them through a reader of the whole file.
        runtime::ChunkReader file = chunk.whole_file();
        if (!file.has(record, 8)) return false;
        const int32_t key = file.i32(record);
        const uint32_t count = file.u32(record + 4);
        // The upper limit is there because the list stores its count as a signed 32-bit value.
        if (!file.has(uint64_t(record) + 8, uint64_t(count) * 4) || count > uint32_t(INT32_MAX)) return false;
        auto* list = new TagList;
        list->count = list->capacity = int32_t(count);
        list->tags = count > 0 ? static_cast<const char**>(QX_ALLOC(sizeof(const char*) * count, false)) : nullptr;
        for (uint32_t t = 0; t < count; ++t) {
            const char* text = file.text(file.u32(record + 8 + t * 4));
            if (text == nullptr) {
                list->count = int32_t(t);
                free_list(list);
                return false;
            }
            // Interned through the set, so that every tag is one pointer even when a record
            // names a text that the tag list does not hold.
            list->tags[t] = intern_file_text(text);
        }
        // When two records carry the same key the later one wins, and the earlier list is freed
        // here because the map holds only its pointer.
        if (AssetTagMap::Entry* old = tables().assets.Find(key)) {
            free_list(old->value);
            old->value = list;
        } else {
            tables().assets.Insert(key, list);
        }
    }
    return true;
}

}  // namespace

namespace host {

void set_asset_name_lookup(AssetNameLookup lookup) { tables().name_lookup = lookup; }

void tag_manager_reset() {
    // The name lookup is left in place, so it does not have to be installed again after a reload.
    TagTables& t = tables();
    t.assets.for_each([](const AssetTagMap::Entry& entry) { free_list(entry.value); });
    t.assets.Free();
    t.tags.Free();
    // The copies go last, after the set whose keys point at them.
    for (char* text : t.owned_texts) QX_FREE(text);
    t.owned_texts.clear();
}

}  // namespace host

bool Tag_Load(uint8_t* body, uint32_t size, uint8_t*) {
    host::tag_manager_reset();
    tables().tags.Init();
    tables().assets.Init();
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    // A chunk too short to hold a version counts as version -1 and is refused with the same
    // message.
    const int32_t version = chunk.has(0, 4) ? chunk.i32(0) : -1;
    if (version != 1) {
        OutputConsole_Printf("unknown TAGS_VERSION:%d expected:%d\n", version, 1);
        return false;
    }
    if (!load_tables(chunk)) {
        runtime::report_bad_chunk("TAGS", "a table, record or text outside the file");
        return false;
    }
    return true;
}

int32_t TagManager_NormaliseTags(const char** tags, int32_t count, bool add) {
    if (tags == nullptr) return 0;
    // The write position never passes the read position, so the array can be rewritten in place.
    // With red and blue known and add off, red, zzz, blue becomes red, blue and returns 2; the
    // third slot keeps its old pointer and must be ignored. Repeated tags are kept.
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* tag = tags[i];
        if (tag == nullptr) continue;
        if (TagSet::Entry* found = tables().tags.Find(tag)) {
            tags[kept++] = found->value;
        } else if (add && tag[0] != '\0') {
            const size_t length = std::strlen(tag);
            char* copy = static_cast<char*>(QX_ALLOC(length + 1, false));
            if (copy == nullptr) continue;
            std::memcpy(copy, tag, length + 1);
            tables().owned_texts.push_back(copy);
            tables().tags.Insert(copy, copy);
            tags[kept++] = copy;
        }
    }
    return kept;
}

bool TagManager_AddTags(int32_t index, int32_t type, const char** tags, int32_t count) {
    if (index < 0) return false;
    TagList* list = find_list(index, type);
    if (list == nullptr) {
        list = new TagList;
        tables().assets.Insert(asset_key(index, type), list);
    }
    const int32_t n = TagManager_NormaliseTags(tags, count, true);
    // Reserves for the case that every tag is new. A full list of a, b given b, c grows to 4
    // places and ends with 3 used.
    if (list->capacity < list->count + n) {
        void* grown = QX_REALLOC(list->tags, sizeof(const char*) * size_t(list->count + n));
        if (grown == nullptr) return false;
        list->tags = static_cast<const char**>(grown);
        list->capacity = list->count + n;
    }
    const int32_t before = list->count;
    // The test also sees tags appended earlier in this loop, so a tag given twice is added once.
    for (int32_t i = 0; i < n; ++i)
        if (!list_has(*list, tags[i])) list->tags[list->count++] = tags[i];
    return list->count > before;
}

bool TagManager_RemoveTags(int32_t index, int32_t type, const char** tags, int32_t count) {
    TagList* list = find_list(index, type);
    if (list == nullptr) return false;
    const int32_t n = TagManager_NormaliseTags(tags, count, false);
    bool removed = false;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t at = 0; at < list->count; ++at) {
            if (list->tags[at] != tags[i]) continue;
            // Removing a from a, b, c leaves c, b. The capacity is unchanged, so a later add can
            // use the free place.
            list->tags[at] = list->tags[--list->count];
            removed = true;
            break;
        }
    }
    return removed;
}

bool TagManager_ClearTags(int32_t index, int32_t type) {
    TagList* list = find_list(index, type);
    if (list == nullptr) return false;
    // The array and the map entry stay for later adds, so clearing an already empty list still
    // returns true.
    list->count = 0;
    return true;
}

const TagList* TagManager_GetAssetTags(int32_t index, int32_t type) { return find_list(index, type); }

bool TagManager_HasTags(int32_t index, int32_t type, const char** tags, int32_t count, bool all) {
    const TagList* list = find_list(index, type);
    if (list == nullptr) return false;
    const int32_t n = TagManager_NormaliseTags(tags, count, false);
    // Unknown tags were dropped above and do not count against the asset: asking for all of red
    // and zzz, with zzz unknown, succeeds when the list has red.
    if (n == 0) return all;
    for (int32_t i = 0; i < n; ++i) {
        const bool has = list_has(*list, tags[i]);
        if (all && !has) return false;
        if (!all && has) return true;
    }
    // The loop decided nothing: with all set no tag was missing, otherwise none was found.
    return all;
}

const char** TagManager_GetAssetNames(const char** tags, int32_t count, int32_t* n) {
    *n = 0;
    const int32_t known = TagManager_NormaliseTags(tags, count, false);
    if (known == 0) return nullptr;
    int32_t capacity = kResultStart;
    auto* names = static_cast<const char**>(QX_ALLOC(sizeof(const char*) * size_t(capacity), false));
    if (names == nullptr) return nullptr;
    const host::AssetNameLookup lookup = tables().name_lookup;
    for_each_tagged_asset(tags, known, [&](int32_t type, int32_t index) {
        const char* name = lookup != nullptr ? lookup(type, index) : nullptr;
        if (name != nullptr) append_result(names, *n, capacity, name);
    });
    // May be a non-null array with a count of 0, when the tags are known but no named asset
    // carries them; the caller still has to free it.
    return names;
}

int32_t* TagManager_GetAssetIds(const char** tags, int32_t type, int32_t count, int32_t* n) {
    *n = 0;
    const int32_t known = TagManager_NormaliseTags(tags, count, false);
    if (known == 0) return nullptr;
    int32_t capacity = kResultStart;
    auto* ids = static_cast<int32_t*>(QX_ALLOC(sizeof(int32_t) * size_t(capacity), false));
    if (ids == nullptr) return nullptr;
    for_each_tagged_asset(tags, known, [&](int32_t asset_type, int32_t index) {
        // The index comes from the packed key, so ids of different types can be equal when type is
        // -1.
        if (type == -1 || asset_type == type) append_result(ids, *n, capacity, index);
    });
    return ids;
}
