// Particle systems in the room: drawing a system's particles, the depth queries of the room drawing
// of rooms without layers, and (when the rooms have layers) each system's particle-system layer
// element: made with the system, moved when its depth or layer changes, taken off the room at
// room end and put back at the next room start. The built-in shape textures live here too.
//
// Ownership: the depth-change list and the remembered layer names are owned here; layer elements
// belong to the room and are made and deleted through particles::room_services().
// Thread: main thread only.
#pragma once

#include <cstdint>

struct ParticleSystem;

// Draws its particles in its draw order, whatever the automatic-draw flag.
void ParticleSystem_Draw(int32_t index);
// Draws it when its automatic-draw flag is set (a particle-system layer element's draw).
void ParticleSystem_DrawIfAutomatic(int32_t index);
// Draws every automatically drawn system whose depth is within 0.01 of `depth`, in slot order.
void ParticleSystem_DrawAtDepth(float depth);
// The greatest depth of the automatically drawn systems, and the greatest below `depth`; -1e9
// when there is none.
float ParticleSystem_GetMaxDepth();
float ParticleSystem_GetNextDepthBelow(float depth);
// Stores the depth and records the system in the depth-change list; its element moves at the next
// active-list refresh (ParticleSystem_ApplyDepthChanges).
void ParticleSystem_SetDepth(int32_t index, float depth);
// Moves the system's element to a layer at its depth (layers in use).
void ParticleSystem_ApplyDepthChange(int32_t index);
// ParticleSystem_ApplyDepthChange for every recorded system, then empties the list.
void ParticleSystem_ApplyDepthChanges();
// Moves the system's element to the layer of that id in the current room.
void ParticleSystem_SetLayer(int32_t index, int32_t layerId);
// The id of the layer that holds the system's element in the current room, -1 when none.
int32_t ParticleSystem_GetLayer(int32_t index);
// Room end: every element taken off the room; systems to destroy at room end destroyed; the
// others remember the name of a named, non-dynamic layer they were on.
void ParticleSystem_DetachAllFromRoom();
// Room start: every system without an element goes back on the layer of its remembered name
// (made at its depth when missing), else on a dynamic layer at its depth.
void ParticleSystem_AttachAllToRoom();

// Start-up: the 14 built-in shape textures from the runner's built-in images 1 to 14.
void Particle_CreateShapeTextures();
// After the embedded images are read: the first image whose name contains a shape's name
// ("pt_shape_pixel" .. "pt_shape_snow") replaces that shape; a missing one stays unset.
void Particle_FindShapeImages();
// The name of a shape (0..13), null outside.
const char* Particle_ShapeName(int32_t shape);

namespace particles {

// The layer element of a system about to be made (its index `system`).
struct NewElement {
    int32_t elementId = -1;
    bool onLayer = false;  // made on a given layer: the system takes its depth
    int32_t layerDepth = 0;
};
// Makes the element of a new system on layer `layerId` (-1: the current room at depth 0); false
// when it cannot be made.
bool make_element(int32_t system, int32_t layerId, NewElement* out);
// After a clear with the re-layer flag: the element stays when it is on a depth-0 layer, else it
// is made again at depth 0.
void relayer_after_clear(int32_t index, ParticleSystem& system);
// Deletes the system's element: element id -1, destroy at room end cleared.
void drop_element(ParticleSystem& system);
// Takes a destroyed system out of the depth-change list.
void forget_depth_change(int32_t index);
// Empties the depth-change list and the remembered names.
void reset_layer_state();
// Frees the built-in shape textures and forgets the embedded shape images.
void free_shape_textures();

}  // namespace particles
