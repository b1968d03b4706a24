// Layer effects over the rooms: the effects made for layers at game start (from the room data's
// effect description, or from a layer named "effect_..." or "filter_..."), the per-step update of
// the current room's effects, the methods called on every layer effect at room start and end, and
// the services through which room drawing runs a layer's effect around the layer.
//
// Ownership: layers hold their effect values; effect objects belong to the collector.
// Thread: main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct Room;
struct Layer;

namespace world {
// Installs the effect entries of the room and room-drawing services.
void install_layer_effect_services();
// Forgets that the effects were prepared (a new game; tests).
void reset_layer_effects();
// The self of scripted-effect constructors while the effects are prepared, else null.
CInstance* effects_script_instance();
}  // namespace world

// Game start: makes the effect of every layer of every room that asks for one (once until
// LayerEffects_Shutdown).
void LayerEffects_Prepare();
// Makes a layer's effect: from its effect description, or, for a layer named "effect_..." or
// "filter_..." without one, the effect named "_" followed by the layer name.
void LayerEffects_CreateLayerEffect(Room* room, Layer* layer);
// Once per step, before the step events: copies each layer's enabled flag into its active flag,
// steps the effects of visible active layers once per frame, and prunes the temporary surfaces.
void LayerEffects_Step();
// Game end: every layer of every room lets go of its effect; temporary surfaces are freed.
void LayerEffects_Shutdown();
// Calls the method (no arguments) on the effect of every layer of the room (null: the current
// room), skipping invisible layers when asked.
void LayerEffects_CallMethod(const char* method, Room* room, bool visibleOnly);
