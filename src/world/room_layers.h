// Room layers across room changes: copying a room's layers into another room (the running room
// made from its template, room_duplicate, room_assign), the room-start pass that creates the
// elements' run-time parts and puts every instance on a layer, the room-end pass that releases
// them, freeing all of a room's layers, and restoring a layer from a saved game.
//
// Order over a room visit: the running room is made from its template (Room_InstantiateFrom calls
// Room_CopyLayers); the room's instances are made; Room_InstantiateLayers; the room runs; at room
// end Room_ReleaseLayerElements. A persistent room keeps its layers and elements un-instantiated
// until it is entered again.
//
// Ownership: as in world/layer.h; copies own everything they hold except names inside the game
// data, which are shared. Thread: main thread only.
// Failure: a missing room makes every operation do nothing. Room_RestoreLayer checks every size it
// reads against the bytes left in the buffer and stops at a record that does not fit.
#pragma once

class IBuffer;
struct Room;
struct Layer;
struct LayerEffectInfo;

// Replaces every layer of `destination` by copies of the layers and elements of `source`, keeping
// layer and element ids. Copied layers are ordinary (not dynamic); the elements of each copied
// layer come out in the reverse of the source's order (the placement rule).
void Room_CopyLayers(Room* destination, Room* source);
// A new effect info owning copies of everything; null for null.
LayerEffectInfo* LayerEffectInfo_Copy(const LayerEffectInfo* source);
// Room start: every element instantiated, then every instance that is not on a layer placed (its
// layer when it exists, else a dynamic layer of its depth); deactivated instances to the back.
// Nothing without layers.
void Room_InstantiateLayers(Room* room);
// Room end: every element's run-time part released (instances leave their layers); the layer
// script instance is released.
void Room_ReleaseLayerElements(Room* room);
// Deletes every layer and element of the room (instances are not destroyed) and frees the buckets
// of its three maps.
void Room_FreeLayers(Room* room);
// Reads one layer (the saved-game layer record) with its background, tilemap, sprite and tile
// elements, which get new element ids; with a room, the layer joins it by depth. Returns the
// layer, or null when the record does not fit in the buffer (nothing is added then).
Layer* Room_RestoreLayer(Room* room, IBuffer* buffer);
