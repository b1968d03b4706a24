// Vertex formats: the element layouts that game code builds with the vertex_format_* builtins,
// the store that keeps finished formats by id, and the input-element descriptions the device
// layer makes its vertex input from.
//
// Ids: a custom format's id is 0x1000000 | n, n counting the formats finished since start-up, so
// an id is never given out twice in one run. The built-in formats of the renderer's own drawing
// are named by their stride (16, 24, 36), carry no 0x1000000 bit and are not in the store.
//
// Ownership: the store owns every finished format, its element array and its input elements;
// VertexFormat_Find lends a pointer that stays valid until the format is deleted or the store is
// emptied. Memory comes from the memory manager; a failed allocation leaves the format or element
// unadded.
// Thread: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kVertexFormatCustomBit = 0x1000000;

// Data types of an element (the value game code passes to vertex_format_add_custom).
enum VertexElementType : int32_t {
    VERTEX_TYPE_FLOAT1 = 1,
    VERTEX_TYPE_FLOAT2 = 2,
    VERTEX_TYPE_FLOAT3 = 3,
    VERTEX_TYPE_FLOAT4 = 4,
    VERTEX_TYPE_COLOUR = 5,  // one 32-bit word, bytes R, G, B, A
    VERTEX_TYPE_UBYTE4 = 6,
};

// What an element means; indexes kVertexSemanticNames.
enum VertexUsage : int32_t {
    VERTEX_USAGE_INVALID = 0,
    VERTEX_USAGE_POSITION = 1,
    VERTEX_USAGE_COLOR = 2,
    VERTEX_USAGE_NORMAL = 3,
    VERTEX_USAGE_TEXCOORD = 4,
    VERTEX_USAGE_BLENDWEIGHT = 5,
    VERTEX_USAGE_BLENDINDICES = 6,
    VERTEX_USAGE_PSIZE = 7,
    VERTEX_USAGE_TANGENT = 8,
    VERTEX_USAGE_BINORMAL = 9,
    VERTEX_USAGE_TESSFACTOR = 10,
    VERTEX_USAGE_POSITIONT = 11,
    VERTEX_USAGE_FOG = 12,
    VERTEX_USAGE_DEPTH = 13,
    VERTEX_USAGE_SAMPLE = 14,
};
constexpr int kVertexUsageCount = 15;
extern const char* const kVertexSemanticNames[kVertexUsageCount];

// Device formats of an element in the vertex input, numbered as the device layer takes them.
enum VertexInputFormat : int32_t {
    VERTEX_INPUT_UNKNOWN = 0,
    VERTEX_INPUT_R32G32B32A32_FLOAT = 2,
    VERTEX_INPUT_R32G32B32_FLOAT = 6,
    VERTEX_INPUT_R32G32_FLOAT = 16,
    VERTEX_INPUT_R8G8B8A8_UNORM = 28,
    VERTEX_INPUT_R8G8B8A8_UINT = 30,
    VERTEX_INPUT_R32_FLOAT = 41,
};

// Size in bytes of an element type; 0 for a value outside 1..6.
int32_t VertexElementType_Size(int32_t type);
// Device format of an element type; VERTEX_INPUT_UNKNOWN for a value outside 1..6.
int32_t VertexElementType_InputFormat(int32_t type);

struct VertexElement {
    int32_t offset;  // bytes from the start of the vertex
    int32_t type;    // VertexElementType
    int32_t usage;   // VertexUsage
    uint32_t bit;    // 1 << position in the format; 0 past the 32nd element
};

// One entry of a format's vertex input description (per-vertex data from input slot 0).
struct VertexInputElement {
    const char* semantic_name;  // static text of kVertexSemanticNames
    uint32_t semantic_index;    // number of earlier elements of the same usage
    int32_t format;             // VertexInputFormat
    uint32_t input_slot;
    uint32_t aligned_byte_offset;
    uint32_t per_instance;      // 0: per-vertex data
    uint32_t instance_step_rate;
};

struct VertexFormat {
    int32_t id;             // 0x1000000 | n once finished; 0 while being built
    int32_t element_count;
    VertexElement* elements;
    VertexInputElement* input_elements;  // element_count entries once finished; null before
    uint32_t element_mask;  // OR of the element bits: a vertex is complete when all are written
    int32_t stride;         // bytes per vertex
    uint32_t usage_mask;    // bit (1 << usage) for every usage present
};

// The format of a custom id, or null for an unknown id and for every built-in id.
VertexFormat* VertexFormat_Find(int32_t id);
// Appends an element of `type` and `usage` with element bit `bit`; its offset is the sum of the
// sizes of the earlier elements. False (format unchanged) when the element array cannot grow.
bool VertexFormat_AddElement(VertexFormat* format, int32_t type, int32_t usage, uint32_t bit);
// Builds the input elements of a finished format (replacing any it had); false when they cannot
// be allocated. VertexFormat_FreeInputElements frees them and clears the pointer.
bool VertexFormat_BuildInputElements(VertexFormat* format);
void VertexFormat_FreeInputElements(VertexFormat* format);
// Reverses the bytes of each 4-byte component of `vertex_count` vertices from `start_offset`.
// Callers use it only when Platform_IsBigEndian() holds, when vertex data moves between vertex
// buffers and byte buffers. With `buffer_size` > 0: wrapping makes positions wrap modulo the
// size, otherwise the count is cut to the whole vertices that fit. A null format or data, or a
// format of stride 0, does nothing.
void VertexFormat_SwapEndianness(const VertexFormat* format, uint8_t* data, int32_t vertex_count,
                                 int32_t start_offset, int32_t buffer_size, bool wrapping);
// Flushes the vertex batch, then empties the store and frees every format (shutdown).
void VertexFormat_FreeAll();

namespace render {

// The format builder and store behind the vertex_format_* builtins. One registry serves the
// program (vertex_formats()); tests may make their own. Calls made in the wrong builder state
// return the status and change nothing.
class VertexFormatRegistry {
public:
    enum class Status { kOk, kNotBuilding, kAlreadyBuilding, kTooManyElements, kOutOfMemory };

    VertexFormatRegistry() = default;
    ~VertexFormatRegistry();
    VertexFormatRegistry(const VertexFormatRegistry&) = delete;
    VertexFormatRegistry& operator=(const VertexFormatRegistry&) = delete;

    bool building() const { return building_ != nullptr; }
    Status begin();
    // Adds an element with the next element bit (0 once 32 elements were added). With
    // `check_bit`, a format whose next bit is already 0 refuses with kTooManyElements.
    Status add(int32_t type, int32_t usage, bool check_bit);
    // Finishes the format under construction and stores it; its id goes to `id`.
    Status end(int32_t* id);
    // Deletes a stored format; an unknown or built-in id does nothing.
    void remove(int32_t id);
    VertexFormat* find(int32_t id);
    void free_all();
    int32_t count() const { return count_; }

private:
    struct Entry {
        Entry* previous;
        Entry* next;
        int32_t key;
        VertexFormat* format;
    };
    struct Bucket {
        Entry* first;
        Entry* last;
    };
    static constexpr int32_t kBuckets = 128;

    Entry* find_entry(int32_t id) const;
    void unlink(Entry* entry);

    Bucket buckets_[kBuckets] = {};
    int32_t count_ = 0;
    VertexFormat* last_hit_ = nullptr;
    VertexFormat* building_ = nullptr;
    uint32_t next_bit_ = 0;
    int32_t next_number_ = 0;
};

VertexFormatRegistry& vertex_formats();

}  // namespace render
