// The layer system: a room's depth-sorted layers, their elements of eight kinds, the per-kind record
// pools, the element and layer id counters, and the operations that create, find, move and delete
// layers and elements and put instances on and take them off layers.
//
// Every instance of a room that uses layers (world::layers_enabled()) sits on exactly one layer
// through an instance element; an instance whose depth matches no layer gets a "dynamic" layer of
// its depth, which goes away when its last instance leaves it. Element ids come from one counter
// that is never reset, so an element id is never reused in a run. Layers read from room data keep
// their ids; a layer made at run time gets max(loaded-layer-id counter, run-time counter) + 1.
//
// Ownership: a room owns its layers (Room::layers) and a layer owns its elements; both are records
// from the pools below and go back to them when deleted. A layer owns its effect info and its name
// unless the name lies inside the loaded game data; a tilemap owns its cells likewise. Instance
// elements borrow their instances. Layer_GCProxy is a collector object that keeps the layer's
// script and effect values alive; the layer detaches it when freed.
// Thread: main thread only; nothing is locked.
// Failure: a null room, layer or element makes every operation return its empty result (null, -1,
// 0 or nothing). Diagnostics go to the debug console. A script value that is neither a number nor
// a method raises "%s :: invalid script reference" (ScriptRef_Validate).
#pragma once

#include <cstdint>

#include "runtime/object_base.h"
#include "runtime/rvalue.h"

class CInstance;
struct Room;
struct Layer;
class Layer_GCProxy;

// ---- element kinds (the numbers scripts see) ----
constexpr int32_t LAYER_ELEMENT_BACKGROUND = 1;
constexpr int32_t LAYER_ELEMENT_INSTANCE = 2;
constexpr int32_t LAYER_ELEMENT_OLD_TILES = 3;
constexpr int32_t LAYER_ELEMENT_SPRITE = 4;
constexpr int32_t LAYER_ELEMENT_TILEMAP = 5;
constexpr int32_t LAYER_ELEMENT_PARTICLE_SYSTEM = 6;
constexpr int32_t LAYER_ELEMENT_TILE = 7;
constexpr int32_t LAYER_ELEMENT_SEQUENCE = 8;

// Bits of SequenceElement::changedFlags set by the element builtins.
constexpr uint32_t SEQUENCE_ELEMENT_ANGLE_CHANGED = 0x100;
constexpr uint32_t SEQUENCE_ELEMENT_POSITION_CHANGED = 0x4000;
constexpr uint32_t SEQUENCE_ELEMENT_SCALE_CHANGED = 0x8000;

// A 48-byte tile definition of the room data, as it lies in the file (read it with
// TileDefinition_Load; the file may hold it unaligned).
struct TileDefinition {
    int32_t x, y, background, left, top, width, height, depth, id;
    float xscale, yscale;
    uint32_t colour;  // blend in the low 24 bits, alpha x 255 in the top byte
};
static_assert(sizeof(TileDefinition) == 48, "tile definitions are 48 bytes");
TileDefinition TileDefinition_Load(const uint8_t* record);

// A block of definitions: one allocation holding the count, pointers to the 48-byte records, and,
// when the block owns them, the records themselves after the pointers. Pointers of a block that
// does not own its records point into the loaded game data.
struct DefinitionBlock {
    int64_t count;
    uint8_t** records() { return reinterpret_cast<uint8_t**>(this + 1); }
    const uint8_t* const* records() const { return reinterpret_cast<const uint8_t* const*>(this + 1); }
};
// A block of `count` pointers (all null) without records.
DefinitionBlock* DefinitionBlock_New(int64_t count);
// A block that owns copies of the first `count` records of `source` (null counts as empty) and,
// when `extra` > 0, room for that many more zeroed records after them.
DefinitionBlock* DefinitionBlock_Copy(const DefinitionBlock* source, int64_t count, int64_t extra);
void DefinitionBlock_Free(DefinitionBlock* block);
inline int64_t DefinitionBlock_Count(const DefinitionBlock* block) { return block != nullptr ? block->count : 0; }

// The run-time form of a legacy tile (the room's own tiles and the tile blocks of layers).
struct OldTile {
    float x = 0.0f, y = 0.0f;
    int32_t background = 0, left = 0, top = 0, width = 0, height = 0;
    float depth = 0.0f;
    int32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    int32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    uint8_t visible = 1;
};
OldTile OldTile_FromDefinition(const TileDefinition& definition);

struct TileBlock {
    OldTile tiles[32];
    int32_t used = 0;
    TileBlock* next = nullptr;
    TileBlock* prev = nullptr;
};

struct LayerBackground {
    uint8_t visible = 0, foreground = 0;
    int32_t sprite = 0;
    uint8_t htiled = 0, vtiled = 0;
    float xscale = 0.0f, yscale = 0.0f;
    uint8_t stretch = 0;
    uint32_t blend = 0;
    float alpha = 0.0f;
    float imageIndex = 0.0f, imageSpeed = 0.0f;
    int32_t speedType = 0;  // 1 frames per game step, otherwise frames per second
};

// The header every element kind begins with.
struct LayerElement {
    explicit LayerElement(int32_t k) : kind(k) {}
    int32_t kind;
    int32_t id = -1;
    uint8_t instantiated = 0;  // the run-time part exists
    const char* name = nullptr;  // inside the game data, or owned (freed with the element)
    Layer* layer = nullptr;
    LayerElement* next = nullptr;
    LayerElement* prev = nullptr;
};

struct BackgroundElement : LayerElement {
    BackgroundElement() : LayerElement(LAYER_ELEMENT_BACKGROUND) {}
    LayerBackground* background = nullptr;  // owned
};

struct InstanceElement : LayerElement {
    InstanceElement() : LayerElement(LAYER_ELEMENT_INSTANCE) {}
    int32_t instanceId = -1;
    CInstance* instance = nullptr;  // borrowed; null until the instance is linked
};

struct OldTilesElement : LayerElement {
    OldTilesElement() : LayerElement(LAYER_ELEMENT_OLD_TILES) {}
    DefinitionBlock* tileDefs = nullptr;  // owned
    int32_t tileCount = 0;
    TileBlock* firstBlock = nullptr;
    TileBlock* lastBlock = nullptr;
    int32_t blockCount = 0;
};

struct SpriteElement : LayerElement {
    SpriteElement() : LayerElement(LAYER_ELEMENT_SPRITE) {}
    int32_t sprite = -1;
    float headPos = 0.0f, headDir = 1.0f;
    float imageIndex = 0.0f, imageSpeed = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f, yscale = 1.0f, angle = 0.0f;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    float x = 0.0f, y = 0.0f;
};

struct TilemapElement : LayerElement {
    TilemapElement() : LayerElement(LAYER_ELEMENT_TILEMAP) {}
    int32_t tileset = -1;
    float x = 0.0f, y = 0.0f;
    int32_t width = 0, height = 0;
    float frame = 0.0f;
    uint32_t* cells = nullptr;  // width x height words, row by row; inside the game data or owned
    uint32_t mask = 0x7FFFFFFF;
};

struct ParticleSystemElement : LayerElement {
    ParticleSystemElement() : LayerElement(LAYER_ELEMENT_PARTICLE_SYSTEM) {}
    int32_t systemId = -1;
};

struct TileElement : LayerElement {
    TileElement() : LayerElement(LAYER_ELEMENT_TILE) {}
    uint8_t visible = 0;
    int32_t sprite = -1;
    float x = 0.0f, y = 0.0f;
    int32_t width = 0, height = 0;
    float xscale = 1.0f, yscale = 1.0f;
    float reserved = 0.0f;  // always 0; kept for the saved-game record
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    int32_t left = 0, top = 0;
};

struct SequenceElement : LayerElement {
    SequenceElement() : LayerElement(LAYER_ELEMENT_SEQUENCE) {}
    int32_t sequence = -1;
    int32_t instanceId = -1;  // sequence instance id
    float speed = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f, yscale = 1.0f, angle = 0.0f;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    float x = 0.0f, y = 0.0f;
    float headPos = 0.0f;
    uint32_t changedFlags = 0;
};

// A layer's effect parameter: type 1 floats, 4 texts (copies also carry 2 words, 3 bytes).
struct LayerEffectParam {
    char* name = nullptr;
    int32_t type = 0;
    int32_t count = 0;
    void* values = nullptr;  // floats, words, bytes, or an array of owned texts
};

struct LayerEffectInfo {
    char* type = nullptr;
    int32_t paramCount = 0;
    LayerEffectParam* params = nullptr;
    uint8_t appliesToLayer = 0;  // 0 for an effect layer (type 6)
};
// Frees a parameter's name, its texts and its value array (not the parameter record).
void LayerEffectParam_Free(LayerEffectParam* param);
void LayerEffectInfo_Free(LayerEffectInfo* info);

struct Layer {
    int32_t id = -1;
    int32_t depth = 0;
    float x = 0.0f, y = 0.0f;
    float hspeed = 0.0f, vspeed = 0.0f;
    uint8_t visible = 1;
    uint8_t deleting = 0;
    uint8_t dynamic = 0;
    const char* name = nullptr;  // inside the game data or owned
    RValue scriptBegin = RValue_MakeReal(-1.0);
    RValue scriptEnd = RValue_MakeReal(-1.0);
    uint8_t fxActive = 1;
    uint8_t fxEnabled = 1;
    RValue effect = RValue_MakeUndefined();
    LayerEffectInfo* effectInfo = nullptr;
    int32_t shader = -1;
    LayerElement* first = nullptr;
    LayerElement* last = nullptr;
    int32_t elementCount = 0;
    Layer* next = nullptr;
    Layer* prev = nullptr;
    Layer_GCProxy* proxy = nullptr;
};

// The collector's handle of a layer (object kind 7): a root while the layer exists, it keeps the
// layer's two scripts and its effect alive. Made the first time an object value is stored in one
// of them.
class Layer_GCProxy : public QXObjectBase {
public:
    explicit Layer_GCProxy(Layer* layer);
    ~Layer_GCProxy() override;
    bool Mark(uint32_t* bitset, int32_t capacity) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, runtime::GCDeferralList* list) override;
    // Forgets the layer and leaves the collector's roots (the layer is being freed).
    void DetachLayer();
    Layer* layer;
};

// ---- globals ----
// The instance that is self and other while layer scripts run (made on demand, internal object).
extern CInstance* LayerScriptInstance;
// The room index the layer builtins act on; -1 the current room.
extern int32_t LayerTargetRoom;
// ANDed with every tilemap cell (and each tilemap's own mask) when drawn and when the tile-setting
// builtins check an index; 0x7FFFFFFF at start.
extern uint32_t GlobalTileMask;

namespace world {
// The id counters (never reset between rooms).
int32_t next_element_id();         // the id the next element will get
// Puts the counters back to 0 (a new game data load; tests).
void reset_layer_id_counters();
// Frees every pooled record (process exit; tests).
void free_layer_pools();
// Makes LayerScriptInstance when it does not exist.
void ensure_layer_script_instance();
// Deletes LayerScriptInstance at once when the collector is off, leaves it to the collector when it
// is on; the global is cleared either way.
void release_layer_script_instance();
}  // namespace world

// First use of the pools by room loading: fills them, sets the global tile mask to 0x7FFFFFFF and
// discards LayerScriptInstance.
void LayerPools_Init();
void Layers_SetLoadedLayerIdCounter(int32_t value);

// ---- pools ----
Layer* LayerPool_Alloc();
// Frees the layer's owned parts (name unless inside the game data, effect info, proxy detached,
// remaining element records), resets it and returns it to the pool.
void LayerPool_Free(Layer* layer);
BackgroundElement* ElementPool_AllocBackground();
InstanceElement* ElementPool_AllocInstance();
OldTilesElement* ElementPool_AllocOldTiles();
SpriteElement* ElementPool_AllocSprite();
TilemapElement* ElementPool_AllocTilemap();
ParticleSystemElement* ElementPool_AllocParticleSystem();
TileElement* ElementPool_AllocTile();
SequenceElement* ElementPool_AllocSequence();
TileBlock* TileBlockPool_Alloc();
void TileBlockPool_Free(TileBlock* block);
void ElementPool_FreeInstance(InstanceElement* element);
// Resets any element (its owned parts freed as its kind's clean-up does) and returns it to its pool.
void ElementPool_Free(LayerElement* element);

// ---- lookups ----
Layer* Room_FindLayerById(Room* room, int32_t id);
// The first layer (smallest depth first) whose name equals `name` ignoring letter case.
Layer* Room_FindLayerByName(Room* room, const char* name);
LayerElement* Room_FindElement(Room* room, int32_t elementId, Layer** outLayer);
int32_t Room_GetInstanceLayerId(Room* room, int32_t instanceId);
Room* Layer_GetTargetRoom();
bool Layer_HasScriptBegin(const Layer* layer);
bool Layer_HasScriptEnd(const Layer* layer);

// ---- layers ----
// A layer with a new run-time id; with a room, linked into its list by depth (a new layer goes
// after those of equal depth) and into its layer-id map.
Layer* Room_CreateLayer(Room* room, int32_t depth, const char* name);
Layer* Room_CreateDynamicLayer(Room* room, int32_t depth);
// Moves a layer to a new depth; with `merge`, a dynamic layer raised onto an equal-depth dynamic
// layer is merged into it (and returned to the pool).
void Room_SetLayerDepth(Room* room, Layer* layer, int32_t depth, bool merge);
// Deletes a layer: the elements it holds when called first (instances on it are destroyed, with
// their events), then any added meanwhile; instances created for it meanwhile go on no layer.
void Room_DeleteLayer(Room* room, int32_t layerId);
// Links a layer made elsewhere into the room's list by the depth rule and into the layer-id map.
void Room_InsertLayer(Room* room, Layer* layer);
// Appends a layer at the back of the room's list and enters it in the layer-id map.
void Room_AppendLayer(Room* room, Layer* layer);
void Room_UnlinkLayer(Room* room, Layer* layer);

// ---- elements ----
void Layer_InsertElement(Room* room, Layer* layer, LayerElement* element, bool atBack);
int32_t Layer_AddElement(Room* room, Layer* layer, LayerElement* element, bool instantiate);
int32_t Room_AddElementAtDepth(Room* room, int32_t depth, LayerElement* element, bool instantiate, bool dynamicOnly);
void Room_DeleteElement(Room* room, int32_t elementId, bool deleteEmptyDynamicLayer, bool destroyInstance);
void Layer_DeleteElement(Room* room, Layer* layer, LayerElement* element, bool destroyInstance);
void Room_InstantiateElement(Room* room, Layer* layer, LayerElement* element);
void Room_ReleaseElement(Room* room, LayerElement* element);
// Sizes below 1 become 1; the overlap of the old cells is kept, the rest is zero. A grid of more
// cells than TilemapElement_FitsCellCount allows is refused (false, the tilemap unchanged).
bool TilemapElement_Resize(TilemapElement* element, int32_t width, int32_t height);
// Whether a grid of width x height cells (both at least 1) can be held and indexed: at most
// kMaxTilemapCells cells.
constexpr int64_t kMaxTilemapCells = int64_t(INT32_MAX) / 4;
inline bool TilemapElement_FitsCellCount(int32_t width, int32_t height)
{
    return width >= 1 && height >= 1 && int64_t(width) * int64_t(height) <= kMaxTilemapCells;
}

// ---- instances ----
void Room_AddInstanceToLayer(Room* room, CInstance* instance);
// Puts the instance on the layer; onto a layer that Room_DeleteLayer is emptying it goes nowhere
// (layer id -1, not on a layer).
void Layer_AddInstance(Room* room, Layer* layer, CInstance* instance);
void Room_RemoveInstanceFromLayer(Room* room, CInstance* instance);
void Layer_RemoveInstance(Room* room, Layer* layer, CInstance* instance);
// After a depth change: moves the instance (or its lone dynamic layer) to the new depth.
void Room_UpdateInstanceLayer(Room* room, CInstance* instance);
// Re-links the instance's element: at the back when deactivated, else at the front.
void Layer_PlaceInstanceElement(Room* room, CInstance* instance);
void Layer_MoveDeactivatedToBack(Layer* layer);

// ---- scripts and effect ----
// Raises "<operation> :: invalid script reference" unless the value is a number (real, int32,
// int64, bool) or a method object. False for a bad value (when the error is suppressed and returns).
bool ScriptRef_Validate(const RValue* value, const char* operation);
void Layer_SetScriptBegin(Layer* layer, const RValue* value);
void Layer_SetScriptEnd(Layer* layer, const RValue* value);
void Layer_SetEffect(Layer* layer, const RValue* value);
