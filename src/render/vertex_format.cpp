/*
 * Builds vertex layouts element by element and keeps the finished ones in a table of 128 chained
 * buckets keyed by id. A registry has at most one layout under construction: begin allocates it,
 * add appends to it, and end describes it for the device, numbers it and hands it to the table,
 * which owns it until remove or free_all. The VertexFormat_* functions that take a format work on
 * that record alone and know nothing of the table. Lookups remember the last hit, so whatever
 * frees a stored format must also drop that pointer.
 */
#include "render/vertex_format.h"

#include <utility>

#include "render/render_hooks.h"
#include "runtime/memory_manager.h"

// The order must follow VertexUsage, since a usage value is the index. Input elements keep these
// pointers uncopied, so the texts must have static lifetime.
const char* const kVertexSemanticNames[kVertexUsageCount] = {
    "INVALID", "POSITION", "COLOR",      "NORMAL",    "TEXCOORD", "BLENDWEIGHT", "BLENDINDICES", "PSIZE",
    "TANGENT", "BINORMAL", "TESSFACTOR", "POSITIONT", "FOG",      "DEPTH",       "SAMPLE",
};

namespace {

struct ElementTypeInfo {
    int32_t size;
    int32_t input_format;
};

// Indexed by VertexElementType; entry 0 stands for every value outside 1..6.
constexpr ElementTypeInfo kElementTypes[] = {
    {0, VERTEX_INPUT_UNKNOWN},
    {4, VERTEX_INPUT_R32_FLOAT},
    {8, VERTEX_INPUT_R32G32_FLOAT},
    {12, VERTEX_INPUT_R32G32B32_FLOAT},
    {16, VERTEX_INPUT_R32G32B32A32_FLOAT},
    {4, VERTEX_INPUT_R8G8B8A8_UNORM},
    {4, VERTEX_INPUT_R8G8B8A8_UINT},
};

// The range test keeps an arbitrary value from game code inside the table. A new element type
// needs both a row there and a wider range here.
const ElementTypeInfo& type_info(int32_t type)
{
    return (type >= VERTEX_TYPE_FLOAT1 && type <= VERTEX_TYPE_UBYTE4) ? kElementTypes[type] : kElementTypes[0];
}

void free_format(VertexFormat* format)
{
    VertexFormat_FreeInputElements(format);
    QX_FREE(format->elements);
    QX_FREE(format);
}

}  // namespace

int32_t VertexElementType_Size(int32_t type) { return type_info(type).size; }
int32_t VertexElementType_InputFormat(int32_t type) { return type_info(type).input_format; }

// Offsets are summed afresh from the earlier types: after a FLOAT3 (12) and a COLOUR (4), a FLOAT2
// lands at offset 16 and makes the stride 24.
bool VertexFormat_AddElement(VertexFormat* format, int32_t type, int32_t usage, uint32_t bit)
{
    const int32_t index = format->element_count;
    auto* grown = static_cast<VertexElement*>(
        QX_REALLOC(format->elements, static_cast<size_t>(index + 1) * sizeof(VertexElement)));
    // The old array still belongs to the format here, which is why the result went into a local
    // first.
    if (grown == nullptr) {
        return false;
    }
    format->elements = grown;
    format->element_count = index + 1;

    int32_t offset = 0;
    for (int32_t i = 0; i < index; ++i) {
        offset += VertexElementType_Size(grown[i].type);
    }
    grown[index] = VertexElement{offset, type, usage, bit};
    format->element_mask |= bit;
    format->stride = offset + VertexElementType_Size(type);
    // Masking with 31 keeps the shift defined for an out-of-range usage, which then shares a bit:
    // 33 sets the same one as 1.
    format->usage_mask |= 1u << (usage & 31);
    return true;
}

// An empty format succeeds with no input elements. The old description goes first, so a failed
// allocation leaves null rather than stale entries.
bool VertexFormat_BuildInputElements(VertexFormat* format)
{
    VertexFormat_FreeInputElements(format);
    if (format->element_count == 0) {
        return true;
    }
    auto* inputs = static_cast<VertexInputElement*>(
        QX_ALLOC(static_cast<size_t>(format->element_count) * sizeof(VertexInputElement), true));
    if (inputs == nullptr) {
        return false;
    }
    // Counts the uses of each name so far: POSITION, TEXCOORD, TEXCOORD get the indices 0, 0 and
    // 1.
    uint32_t seen[kVertexUsageCount] = {};
    for (int32_t i = 0; i < format->element_count; ++i) {
        const VertexElement& element = format->elements[i];
        // Usages outside the name table cannot be stored by the builtins; name them INVALID.
        const int32_t usage = (element.usage >= 0 && element.usage < kVertexUsageCount) ? element.usage : 0;
        inputs[i] = VertexInputElement{kVertexSemanticNames[usage],
                                       seen[usage]++,
                                       VertexElementType_InputFormat(element.type),
                                       0,
                                       static_cast<uint32_t>(element.offset),
                                       0,
                                       0};
    }
    format->input_elements = inputs;
    return true;
}

void VertexFormat_FreeInputElements(VertexFormat* format)
{
    QX_FREE(format->input_elements);
    format->input_elements = nullptr;
}

void VertexFormat_SwapEndianness(const VertexFormat* format, uint8_t* data, int32_t vertex_count,
                                 int32_t start_offset, int32_t buffer_size, bool wrapping)
{
    if (format == nullptr || data == nullptr || format->stride <= 0 || vertex_count <= 0 || start_offset < 0) {
        return;
    }
    const int64_t stride = format->stride;
    if (buffer_size > 0 && !wrapping) {
        // Example: 100 bytes, start 10 and stride 24 leave 90 / 24 = 3 whole vertices. A start at
        // or past the end leaves none.
        const int64_t fit = start_offset < buffer_size ? (buffer_size - start_offset) / stride : 0;
        if (fit < vertex_count) {
            vertex_count = static_cast<int32_t>(fit);
        }
    }
    // With a buffer_size of 0 or less nothing is cut or wrapped, so the caller must ensure that
    // the block holds every vertex.
    const bool wrap = buffer_size > 0 && wrapping;
    for (int64_t v = 0; v < vertex_count; ++v) {
        for (int32_t e = 0; e < format->element_count; ++e) {
            const VertexElement& element = format->elements[e];
            // Colours and UBYTE4 count as one word and are reversed too; an unknown type has size
            // 0 and is passed over.
            const int32_t words = VertexElementType_Size(element.type) / 4;
            for (int32_t w = 0; w < words; ++w) {
                int64_t position = start_offset + v * stride + element.offset + 4 * w;
                uint8_t* bytes[4];
                for (int k = 0; k < 4; ++k) {
                    // Wrapping is done per byte because a word may straddle the end: in a 10-byte
                    // buffer, position 8 touches bytes 8, 9, 0 and 1.
                    const int64_t at = wrap ? (position + k) % buffer_size : position + k;
                    bytes[k] = data + at;
                }
                std::swap(*bytes[0], *bytes[3]);
                std::swap(*bytes[1], *bytes[2]);
            }
        }
    }
}

namespace render {

VertexFormatRegistry::~VertexFormatRegistry()
{
    free_all();
    // A layout still under construction is not in the table, so free_all does not reach it.
    if (building_ != nullptr) {
        free_format(building_);
    }
}

VertexFormatRegistry::Status VertexFormatRegistry::begin()
{
    if (building_ != nullptr) {
        return Status::kAlreadyBuilding;
    }
    // No field is set here, yet add reads the count and ORs into the masks, so the block has to
    // come back zeroed.
    auto* format = static_cast<VertexFormat*>(QX_ALLOC(sizeof(VertexFormat), true));
    if (format == nullptr) {
        return Status::kOutOfMemory;
    }
    building_ = format;
    next_bit_ = 1;
    return Status::kOk;
}

VertexFormatRegistry::Status VertexFormatRegistry::add(int32_t type, int32_t usage, bool check_bit)
{
    if (building_ == nullptr) {
        return Status::kNotBuilding;
    }
    if (check_bit && next_bit_ == 0) {
        return Status::kTooManyElements;
    }
    if (!VertexFormat_AddElement(building_, type, usage, next_bit_)) {
        return Status::kOutOfMemory;
    }
    // Advances only after success, so a retried add reuses its bit. After the 32nd element the
    // shift yields 0, which marks the format as full.
    next_bit_ <<= 1;
    return Status::kOk;
}

VertexFormatRegistry::Status VertexFormatRegistry::end(int32_t* id)
{
    if (building_ == nullptr) {
        return Status::kNotBuilding;
    }
    auto* entry = static_cast<Entry*>(QX_ALLOC(sizeof(Entry), true));
    // Both allocations come before any change to the registry, so on failure the layout stays
    // under construction, no number is used up and end can be called again.
    if (entry == nullptr || !VertexFormat_BuildInputElements(building_)) {
        QX_FREE(entry);
        return Status::kOutOfMemory;
    }
    VertexFormat* format = building_;
    format->id = kVertexFormatCustomBit | next_number_++;

    // The low seven bits pick the bucket, which needs kBuckets to be a power of two: number 130
    // goes to bucket 2. Negative ids also stay in range.
    Bucket& bucket = buckets_[format->id & (kBuckets - 1)];
    *entry = Entry{bucket.last, nullptr, format->id, format};
    if (bucket.last != nullptr) {
        bucket.last->next = entry;
    } else {
        bucket.first = entry;
    }
    bucket.last = entry;
    ++count_;

    building_ = nullptr;
    next_bit_ = 0;
    *id = format->id;
    return Status::kOk;
}

VertexFormatRegistry::Entry* VertexFormatRegistry::find_entry(int32_t id) const
{
    for (Entry* entry = buckets_[id & (kBuckets - 1)].first; entry != nullptr; entry = entry->next) {
        if (entry->key == id) {
            return entry;
        }
    }
    return nullptr;
}

// A miss clears the remembered format, so the next lookup walks its chain again.
VertexFormat* VertexFormatRegistry::find(int32_t id)
{
    if (last_hit_ != nullptr && last_hit_->id == id) {
        return last_hit_;
    }
    Entry* entry = find_entry(id);
    last_hit_ = entry != nullptr ? entry->format : nullptr;
    return last_hit_;
}

// Joins the neighbours, or moves the bucket's ends when there is none on that side. The entry and
// its format are left for the caller to free.
void VertexFormatRegistry::unlink(Entry* entry)
{
    Bucket& bucket = buckets_[entry->key & (kBuckets - 1)];
    (entry->previous != nullptr ? entry->previous->next : bucket.first) = entry->next;
    (entry->next != nullptr ? entry->next->previous : bucket.last) = entry->previous;
    --count_;
}

void VertexFormatRegistry::remove(int32_t id)
{
    Entry* entry = find_entry(id);
    if (entry == nullptr) {
        return;
    }
    // Must happen before the free, or find would read the id of a freed format.
    if (last_hit_ == entry->format) {
        last_hit_ = nullptr;
    }
    unlink(entry);
    free_format(entry->format);
    QX_FREE(entry);
}

void VertexFormatRegistry::free_all()
{
    for (Bucket& bucket : buckets_) {
        // Each unlink moves bucket.first on, which ends the loop. The number counter is not reset,
        // so later formats still get fresh ids.
        while (bucket.first != nullptr) {
            Entry* entry = bucket.first;
            unlink(entry);
            free_format(entry->format);
            QX_FREE(entry);
        }
    }
    last_hit_ = nullptr;
}

VertexFormatRegistry& vertex_formats()
{
    // Never destroyed: the store outlives static destruction of the memory manager; shutdown
    // empties it through VertexFormat_FreeAll.
    static VertexFormatRegistry* registry = new VertexFormatRegistry;
    return *registry;
}

}  // namespace render

VertexFormat* VertexFormat_Find(int32_t id) { return render::vertex_formats().find(id); }

void VertexFormat_FreeAll()
{
    // Queued vertices may still refer to a format, so they are drawn before the formats go.
    render::batch_flush();
    render::vertex_formats().free_all();
}
