// Record pools of the layer system, the id counters, definition blocks, legacy tile conversion and
// the layer script instance.
//
// Each record type has a free list of its own. An empty pool allocates as many records as its
// growth number (at first the start count) and doubles the growth number, so creating and deleting
// elements allocates nothing once the pools have grown to the game's needs. A record going back is
// reset to its initial values first. Chunks of records are freed only by free_layer_pools.
#include <cstring>
#include <new>
#include <vector>

#include "runtime/game_file_view.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_internal.h"
#include "world/object_table.h"

CInstance* LayerScriptInstance = nullptr;
int32_t LayerTargetRoom = -1;
// Every bit but the top one is set. The first LayerPools_Init call puts this value back.
uint32_t GlobalTileMask = 0x7FFFFFFF;

namespace world {

namespace {

// Lets free_layer_pools empty pools of different record types through one list.
class PoolBase {
public:
    virtual ~PoolBase() = default;
    virtual void release_all() = 0;
};

// Made on first use, because the pool constructors add themselves to it while the statics below
// are being initialised.
std::vector<PoolBase*>& all_pools()
{
    static auto* pools = new std::vector<PoolBase*>();
    return *pools;
}

// Hands out constructed records of one type and takes them back for reuse. A record keeps its
// address while it is out, because growing adds a chunk and moves none. The pool does not track
// records that are out, so each must be given back once, to the pool it came from.
template <typename T>
class RecordPool : public PoolBase {
public:
    explicit RecordPool(int32_t start) : start_(start), growth_(start) { all_pools().push_back(this); }

    T* take()
    {
        if (free_.empty()) refill();
        // The record given back last goes out first, so a stale pointer to a freed record may soon
        // point at a live one.
        T* record = free_.back();
        free_.pop_back();
        return record;
    }
    void give(T* record)
    {
        // Destroying and rebuilding in place puts every field back to its initial value.
        // Separately allocated memory that a record holds by raw pointer must be freed before
        // this, as ElementPool_Free does, or the pointer is lost.
        record->~T();
        new (record) T();
        free_.push_back(record);
    }
    void fill_once()
    {
        // Tests the chunks and not the free list, so a pool that has already grown through take()
        // is not grown again.
        if (chunks_.empty()) refill();
    }
    // Frees the chunks without running record destructors, and every record still handed out
    // becomes invalid. The pool stays usable: the next take() finds the free list empty and starts
    // again at the start count.
    void release_all() override
    {
        for (void* chunk : chunks_) QX_FREE(chunk);
        chunks_.clear();
        free_.clear();
        growth_ = start_;
    }

private:
    void refill()
    {
        void* chunk = QX_ALLOC(sizeof(T) * size_t(growth_), true);
        chunks_.push_back(chunk);
        T* records = static_cast<T*>(chunk);
        // Pushed from the highest index down, so that take(), which pops from the back, hands out
        // records[0] first and goes on in address order.
        for (int32_t i = growth_ - 1; i >= 0; --i) free_.push_back(new (&records[i]) T());
        // A pool that starts at 32 allocates chunks of 32, 64 and 128 records, 224 in all after
        // three refills.
        growth_ *= 2;
    }

    int32_t start_;
    int32_t growth_;
    std::vector<T*> free_;
    std::vector<void*> chunks_;
};

// The pools live until the process ends (free_layer_pools empties them at shutdown); they are made
// on first use so that no static destructor runs after the memory manager is gone.
template <typename T>
RecordPool<T>& pool(int32_t start)
{
    // One pool exists for each record type, so `start` counts only in the first call for that
    // type.
    static RecordPool<T>* p = new RecordPool<T>(start);
    return *p;
}
RecordPool<Layer>& g_layers = pool<Layer>(32);
RecordPool<BackgroundElement>& g_backgrounds = pool<BackgroundElement>(32);
RecordPool<InstanceElement>& g_instances = pool<InstanceElement>(256);
RecordPool<OldTilesElement>& g_oldTiles = pool<OldTilesElement>(32);
RecordPool<SpriteElement>& g_sprites = pool<SpriteElement>(64);
RecordPool<TilemapElement>& g_tilemaps = pool<TilemapElement>(32);
RecordPool<ParticleSystemElement>& g_particles = pool<ParticleSystemElement>(32);
RecordPool<TileElement>& g_tiles = pool<TileElement>(1024);
RecordPool<SequenceElement>& g_sequences = pool<SequenceElement>(32);
RecordPool<TileBlock>& g_tileBlocks = pool<TileBlock>(32);

int32_t g_nextElementId = 0;
int32_t g_loadedLayerIds = 0;
int32_t g_runtimeLayerIds = 0;

// Text inside the loaded game data is borrowed and must not reach QX_FREE. The check works on the
// address alone, so it serves for tilemap cells too.
bool owned_text(const void* text) { return text != nullptr && !GameData_ContainsPointer(text); }

}  // namespace

// Peeks at the id that take_element_id would hand out next, without using it up.
int32_t next_element_id() { return g_nextElementId; }
int32_t take_element_id() { return g_nextElementId++; }

int32_t take_layer_id()
{
    // Starting from the higher counter keeps new ids clear of both loaded and restored layers.
    // With loaded 5 and run-time 0 the ids are 6, then 7; if a load then raises the loaded counter
    // to 10, the next is 11.
    g_runtimeLayerIds = (g_loadedLayerIds > g_runtimeLayerIds ? g_loadedLayerIds : g_runtimeLayerIds) + 1;
    return g_runtimeLayerIds;
}

void note_loaded_layer_id(int32_t id)
{
    if (id > g_loadedLayerIds) g_loadedLayerIds = id;
}

void note_restored_layer_id(int32_t id)
{
    if (id > g_runtimeLayerIds) g_runtimeLayerIds = id;
}

// After this, element ids start at 0 and run-time layer ids at 1 again, so a layer or element kept
// across the call could share its id with a new one.
void reset_layer_id_counters()
{
    g_nextElementId = 0;
    g_loadedLayerIds = 0;
    g_runtimeLayerIds = 0;
}

void free_layer_pools()
{
    for (PoolBase* pool : all_pools()) pool->release_all();
}

void free_owned_text(const void* text)
{
    if (owned_text(text)) QX_FREE(const_cast<void*>(text));
}

bool collector_frees_objects() { return runtime::gc_switches.builtIn && runtime::gc_switches.enabled; }

// A scratch instance of the internal object, kept alive as a root until released.
CInstance* make_scratch_instance()
{
    CInstance* instance = new CInstance(0.0f, 0.0f, 0, InternalObjectIndex, false);
    GC_AddRoot(instance);
    return instance;
}

void release_scratch_instance(CInstance* instance)
{
    if (instance == nullptr) return;
    GC_RemoveRoot(instance);
    // With the root gone, a running collector reclaims the instance by itself; freeing it here as
    // well would delete it twice.
    if (!collector_frees_objects()) GC_FreeObject(instance, false);
}

void ensure_layer_script_instance()
{
    if (LayerScriptInstance == nullptr) LayerScriptInstance = make_scratch_instance();
}

void release_layer_script_instance()
{
    CInstance* instance = LayerScriptInstance;
    // The global is cleared first, so nothing that runs during the release can reach the instance
    // through it.
    LayerScriptInstance = nullptr;
    release_scratch_instance(instance);
}

}  // namespace world

// ---- definition blocks ----

TileDefinition TileDefinition_Load(const uint8_t* record)
{
    TileDefinition d;
    // Copied bytewise, so the record may sit at any alignment; it must have sizeof(TileDefinition)
    // readable bytes.
    std::memcpy(&d, record, sizeof d);
    return d;
}

// Allocates the header and a table of `count` record pointers. The records themselves are not part
// of this block, and the caller has to set the pointers.
DefinitionBlock* DefinitionBlock_New(int64_t count)
{
    auto* block = static_cast<DefinitionBlock*>(QX_ALLOC(sizeof(DefinitionBlock) + sizeof(uint8_t*) * size_t(count), true));
    block->count = count;
    return block;
}

// Builds one allocation holding header, pointer table and 48-byte records, so a single free
// releases it all. With count 2 and extra 1 the table has three entries, pointing at offsets 0, 48
// and 96 past the table; the first two are copied and the third is room for a new record. A null
// source or a null source record copies nothing, but the entry still gets its pointer.
DefinitionBlock* DefinitionBlock_Copy(const DefinitionBlock* source, int64_t count, int64_t extra)
{
    const int64_t total = count + extra;
    const size_t head = sizeof(DefinitionBlock) + sizeof(uint8_t*) * size_t(total);
    auto* block = static_cast<DefinitionBlock*>(QX_ALLOC(head + 48 * size_t(total), true));
    block->count = total;
    uint8_t* records = reinterpret_cast<uint8_t*>(block) + head;
    for (int64_t i = 0; i < total; ++i) {
        block->records()[i] = records + 48 * i;
        if (i < count && source != nullptr && source->records()[i] != nullptr)
            std::memcpy(records + 48 * i, source->records()[i], 48);
    }
    return block;
}

// Frees the one allocation. Records that a DefinitionBlock_New table points to lie outside it and
// are left alone.
void DefinitionBlock_Free(DefinitionBlock* block)
{
    if (block != nullptr) QX_FREE(block);
}

OldTile OldTile_FromDefinition(const TileDefinition& d)
{
    OldTile t;
    t.x = float(d.x);
    t.y = float(d.y);
    t.background = d.background;
    t.left = d.left;
    t.top = d.top;
    t.width = d.width;
    t.height = d.height;
    t.depth = float(d.depth);
    t.id = d.id;
    t.xscale = d.xscale;
    t.yscale = d.yscale;
    // The colour packs blend in the low 24 bits and alpha in the top byte: 0x40FFFFFF gives blend
    // 0xFFFFFF and alpha 64/255, about 0.25.
    t.blend = int32_t(d.colour & 0xFFFFFF);
    t.alpha = float(d.colour >> 24) / 255.0f;
    t.visible = 1;
    return t;
}

// ---- effect info ----

void LayerEffectParam_Free(LayerEffectParam* param)
{
    if (param == nullptr) return;
    if (param->name != nullptr) QX_FREE(param->name);
    // For type 4, `values` is an array of separately allocated texts, which must go before the
    // array; for other types it is one flat block. The reset at the end makes a second call
    // harmless.
    if (param->type == 4 && param->values != nullptr) {
        char** texts = static_cast<char**>(param->values);
        for (int32_t i = 0; i < param->count; ++i)
            if (texts[i] != nullptr) QX_FREE(texts[i]);
    }
    if (param->values != nullptr) QX_FREE(param->values);
    *param = LayerEffectParam{};
}

// Frees the info block itself too, so the caller must drop its pointer. There is no game data
// check here, unlike free_owned_text: everything reached must be a heap copy.
void LayerEffectInfo_Free(LayerEffectInfo* info)
{
    if (info == nullptr) return;
    if (info->type != nullptr) QX_FREE(info->type);
    for (int32_t i = 0; i < info->paramCount; ++i) LayerEffectParam_Free(&info->params[i]);
    if (info->params != nullptr) QX_FREE(info->params);
    QX_FREE(info);
}

// ---- pools ----

void LayerPools_Init()
{
    using namespace world;
    // The work is done once per process. Pools emptied later by free_layer_pools are not filled
    // again here but grow on demand in take().
    static bool filled = false;
    if (!filled) {
        filled = true;
        g_layers.fill_once();
        g_backgrounds.fill_once();
        g_instances.fill_once();
        g_oldTiles.fill_once();
        g_sprites.fill_once();
        g_tilemaps.fill_once();
        g_particles.fill_once();
        g_tiles.fill_once();
        g_sequences.fill_once();
        g_tileBlocks.fill_once();
        GlobalTileMask = 0x7FFFFFFF;
        release_layer_script_instance();
    }
}

// Sets the counter outright and can lower it, where note_loaded_layer_id can only raise it.
void Layers_SetLoadedLayerIdCounter(int32_t value) { world::g_loadedLayerIds = value; }

Layer* LayerPool_Alloc() { return world::g_layers.take(); }

// Frees what the layer holds, its elements included, then returns the record. It does not touch
// the room: the room's layer list and its id maps must be cleaned up by the caller.
void LayerPool_Free(Layer* layer)
{
    if (layer == nullptr) return;
    world::free_owned_text(layer->name);
    layer->name = nullptr;
    LayerEffectInfo_Free(layer->effectInfo);
    layer->effectInfo = nullptr;
    // The proxy may outlive the layer, so it is detached before the record can be reused for
    // another layer.
    if (layer->proxy != nullptr) layer->proxy->DetachLayer();
    layer->proxy = nullptr;
    for (LayerElement* e = layer->first; e != nullptr;) {
        // Read before the free, because giving the element back resets its links.
        LayerElement* next = e->next;
        ElementPool_Free(e);
        e = next;
    }
    // The values were kept alive by the proxy; the layer lets go of its references.
    RValue_Release(&layer->scriptBegin);
    RValue_Release(&layer->scriptEnd);
    RValue_Release(&layer->effect);
    world::g_layers.give(layer);
}

// Records come out at their constructor values. Id and list links are up to the caller, as
// Layer_AddInstance does with take_element_id and Layer_InsertElement.
BackgroundElement* ElementPool_AllocBackground() { return world::g_backgrounds.take(); }
InstanceElement* ElementPool_AllocInstance() { return world::g_instances.take(); }
OldTilesElement* ElementPool_AllocOldTiles() { return world::g_oldTiles.take(); }
SpriteElement* ElementPool_AllocSprite() { return world::g_sprites.take(); }
TilemapElement* ElementPool_AllocTilemap() { return world::g_tilemaps.take(); }
ParticleSystemElement* ElementPool_AllocParticleSystem() { return world::g_particles.take(); }
TileElement* ElementPool_AllocTile() { return world::g_tiles.take(); }
SequenceElement* ElementPool_AllocSequence() { return world::g_sequences.take(); }
TileBlock* TileBlockPool_Alloc() { return world::g_tileBlocks.take(); }
void TileBlockPool_Free(TileBlock* block)
{
    if (block != nullptr) world::g_tileBlocks.give(block);
}
void ElementPool_FreeInstance(InstanceElement* element)
{
    if (element != nullptr) world::g_instances.give(element);
}

// Chooses the pool by `kind`, which must match the real record type because the casts are
// unchecked. The element is not unlinked from its layer, so the caller either does that first or,
// like LayerPool_Free, discards the whole list.
void ElementPool_Free(LayerElement* element)
{
    using namespace world;
    if (element == nullptr) return;
    free_owned_text(element->name);
    element->name = nullptr;
    switch (element->kind) {
    case LAYER_ELEMENT_BACKGROUND: {
        auto* e = static_cast<BackgroundElement*>(element);
        if (e->background != nullptr) QX_FREE(e->background);
        g_backgrounds.give(e);
        break;
    }
    case LAYER_ELEMENT_INSTANCE: g_instances.give(static_cast<InstanceElement*>(element)); break;
    case LAYER_ELEMENT_OLD_TILES: {
        auto* e = static_cast<OldTilesElement*>(element);
        // The tile definitions and the chain of tile blocks belong to this element, so both go
        // before the reset wipes the pointers to them.
        DefinitionBlock_Free(e->tileDefs);
        for (TileBlock* b = e->firstBlock; b != nullptr;) {
            TileBlock* next = b->next;
            TileBlockPool_Free(b);
            b = next;
        }
        g_oldTiles.give(e);
        break;
    }
    case LAYER_ELEMENT_SPRITE: g_sprites.give(static_cast<SpriteElement*>(element)); break;
    case LAYER_ELEMENT_TILEMAP: {
        auto* e = static_cast<TilemapElement*>(element);
        // Cells may point straight into the loaded game data; just a separately allocated array is
        // freed.
        if (owned_text(e->cells)) QX_FREE(e->cells);
        g_tilemaps.give(e);
        break;
    }
    case LAYER_ELEMENT_PARTICLE_SYSTEM: g_particles.give(static_cast<ParticleSystemElement*>(element)); break;
    case LAYER_ELEMENT_TILE: g_tiles.give(static_cast<TileElement*>(element)); break;
    case LAYER_ELEMENT_SEQUENCE: g_sequences.give(static_cast<SequenceElement*>(element)); break;
    default: break;
    }
}
