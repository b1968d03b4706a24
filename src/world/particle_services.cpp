/*
 * Fills three service tables with callbacks, so that the particle code and the room code can call
 * each other through them. The functions defined here look up the current or target room at each
 * call, so one installation serves every later room. Without a room or layer they answer -1 or
 * false, or do nothing. An element travels from the pool into a room or layer, and goes back to
 * the pool when the room refuses it.
 */
#include "world/particle_services.h"

#include "particles/particle_effects.h"
#include "particles/particle_layers.h"
#include "particles/particle_services.h"
#include "world/instance_lists.h"
#include "world/layer.h"
#include "world/room.h"
#include "world/room_draw_services.h"
#include "world/room_services.h"

namespace {

// A new element of the kind that draws a particle system, naming `system`.
ParticleSystemElement* new_element(int32_t system)
{
    ParticleSystemElement* element = ElementPool_AllocParticleSystem();
    element->systemId = system;
    return element;
}

// The room is tested before the pool is asked, so the early -1 leaves no element to give back.
// Afterwards -1 means the room did not take the element, and this function frees it.
int32_t add_element_at_depth(int32_t system, int32_t depth)
{
    if (CurrentRoom == nullptr) return -1;
    ParticleSystemElement* element = new_element(system);
    const int32_t id = Room_AddElementAtDepth(CurrentRoom, depth, element, false, true);
    if (id == -1) ElementPool_Free(element);
    return id;
}

// The layer id is looked up in the current room only; an unknown id gives -1 before an element is
// allocated.
int32_t add_element_to_layer(int32_t system, int32_t layerId)
{
    Layer* layer = CurrentRoom != nullptr ? Room_FindLayerById(CurrentRoom, layerId) : nullptr;
    if (layer == nullptr) return -1;
    ParticleSystemElement* element = new_element(system);
    const int32_t id = Layer_AddElement(CurrentRoom, layer, element, false);
    if (id == -1) ElementPool_Free(element);
    return id;
}

void delete_element(int32_t elementId)
{
    if (CurrentRoom != nullptr) Room_DeleteElement(CurrentRoom, elementId, false, false);
}

bool find_element(int32_t elementId, particles::ElementLayer* out)
{
    // Starts as null so that an element found without a layer also counts as not found; `out` is
    // then left untouched.
    Layer* layer = nullptr;
    if (CurrentRoom == nullptr || Room_FindElement(CurrentRoom, elementId, &layer) == nullptr || layer == nullptr)
        return false;
    out->layerId = layer->id;
    out->depth = layer->depth;
    out->dynamic = layer->dynamic != 0;
    out->name = layer->name;
    return true;
}

// An existing layer of that name wins whatever its depth; `depth` matters only when the layer has
// to be created.
int32_t layer_named(const char* name, int32_t depth)
{
    if (CurrentRoom == nullptr) return -1;
    Layer* layer = Room_FindLayerByName(CurrentRoom, name);
    if (layer == nullptr) layer = Room_CreateLayer(CurrentRoom, depth, name);
    return layer->id;
}

// The target room can differ from the current one, so the caller is told whether they match. Both
// outputs are written only on success.
bool target_layer(int32_t layerId, int32_t* depth, bool* inCurrentRoom)
{
    Room* room = Layer_GetTargetRoom();
    Layer* layer = room != nullptr ? Room_FindLayerById(room, layerId) : nullptr;
    if (layer == nullptr) return false;
    *depth = layer->depth;
    *inCurrentRoom = room == CurrentRoom;
    return true;
}

int32_t target_layer_by_name(const char* name)
{
    Room* room = Layer_GetTargetRoom();
    Layer* layer = room != nullptr ? Room_FindLayerByName(room, name) : nullptr;
    return layer != nullptr ? layer->id : -1;
}

// The outputs keep their old values when there is no current room.
bool current_room(int32_t* width, int32_t* height, int32_t* speed)
{
    if (CurrentRoom == nullptr) return false;
    *width = CurrentRoom->width;
    *height = CurrentRoom->height;
    *speed = CurrentRoom->speed;
    return true;
}

}  // namespace

void world::install_particle_services()
{
    particles::RoomServices& p = particles::room_services();
    p.layers_in_use = world::layers_enabled;
    p.current_room = current_room;
    p.add_element_at_depth = add_element_at_depth;
    p.add_element_to_layer = add_element_to_layer;
    p.delete_element = delete_element;
    p.find_element = find_element;
    p.layer_named = layer_named;
    p.target_layer = target_layer;
    p.target_layer_by_name = target_layer_by_name;

    RoomServices& r = room_services();
    r.particles_enter_room = ParticleSystem_AttachAllToRoom;
    r.particles_leave_room = ParticleSystem_DetachAllFromRoom;
    r.effects_clear = Effect_Clear;

    RoomDrawServices& d = room_draw_services();
    // The room drawing side counts depth in double and the particle side in float, so these
    // wrappers convert both ways.
    d.particle_max_depth = [] { return double(ParticleSystem_GetMaxDepth()); };
    d.particle_next_depth_below = [](double depth) { return double(ParticleSystem_GetNextDepthBelow(float(depth))); };
    d.particle_draw_at_depth = [](double depth) { ParticleSystem_DrawAtDepth(float(depth)); };
    d.particle_draw_element = ParticleSystem_DrawIfAutomatic;
}
