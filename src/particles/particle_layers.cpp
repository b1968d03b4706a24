// The layer elements of particle systems, the depth-change list and the room end and start.
#include <algorithm>
#include <string>
#include <vector>

#include "particles/particle_layers.h"
#include "particles/particle_services.h"
#include "particles/particle_systems.h"
#include "particles/particle_types.h"

namespace {

// Each index is held at most once, in the order of the first change, until
// ParticleSystem_ApplyDepthChanges takes the list.
std::vector<int32_t> g_depthChanges;
// Filled at room end and used up at the next room start; it carries the layer across because
// element and layer ids belong to the old room.
std::vector<std::string> g_rememberedNames;  // one per system slot; empty: none

// All members start null. The three helpers below turn a missing member into -1, nothing or false,
// so their callers need no checks of their own.
particles::RoomServices g_services;

int32_t add_at_depth(int32_t system, int32_t depth)
{
    return g_services.add_element_at_depth != nullptr ? g_services.add_element_at_depth(system, depth) : -1;
}

void delete_element(int32_t elementId)
{
    if (elementId != -1 && g_services.delete_element != nullptr) g_services.delete_element(elementId);
}

bool find_element(int32_t elementId, particles::ElementLayer* out)
{
    // When the id is -1 or the service is missing, `out` is not touched and keeps the caller's
    // defaults.
    return elementId != -1 && g_services.find_element != nullptr && g_services.find_element(elementId, out);
}

}  // namespace

particles::RoomServices& particles::room_services() { return g_services; }
bool particles::layers_in_use() { return g_services.layers_in_use != nullptr && g_services.layers_in_use(); }

bool particles::make_element(int32_t system, int32_t layerId, NewElement* out)
{
    *out = NewElement{};
    if (layerId == -1) {
        out->elementId = add_at_depth(system, 0);
        return out->elementId != -1;
    }
    int32_t depth = 0;
    bool inCurrentRoom = false;
    if (g_services.target_layer == nullptr || !g_services.target_layer(layerId, &depth, &inCurrentRoom)) return false;
    // Set before the room is compared: for a layer of a room that is not current, the element goes
    // to depth 0 of the current room, while the caller still learns the depth of the layer asked
    // for.
    out->onLayer = true;
    out->layerDepth = depth;
    if (!inCurrentRoom) {
        out->elementId = add_at_depth(system, 0);
        return out->elementId != -1;
    }
    out->elementId = g_services.add_element_to_layer != nullptr ? g_services.add_element_to_layer(system, layerId) : -1;
    return out->elementId != -1;
}

void particles::relayer_after_clear(int32_t index, ParticleSystem& s)
{
    ElementLayer layer;
    // Keeping a fitting element avoids a needless delete and add, which would give the system a
    // new element id.
    if (find_element(s.elementId, &layer) && layer.depth == 0) return;
    delete_element(s.elementId);
    s.elementId = add_at_depth(index, 0);
}

void particles::drop_element(ParticleSystem& s)
{
    delete_element(s.elementId);
    s.elementId = -1;
    s.destroyAtRoomEnd = false;
}

void particles::forget_depth_change(int32_t index)
{
    // Without this, a new system in the freed slot would inherit the pending move of the old one.
    g_depthChanges.erase(std::remove(g_depthChanges.begin(), g_depthChanges.end(), index), g_depthChanges.end());
}

void particles::reset_layer_state()
{
    g_depthChanges.clear();
    g_depthChanges.shrink_to_fit();
    g_rememberedNames.clear();
    g_rememberedNames.shrink_to_fit();
}

void ParticleSystem_SetDepth(int32_t index, float depth)
{
    ParticleSystem* s = ParticleSystem_Get(index);
    if (s == nullptr) return;
    s->depth = depth;
    if (g_depthChanges.empty()) g_depthChanges.reserve(32);
    // Several changes before the next refresh cost one move, to the last depth stored, since the
    // list holds only the index and the depth is read when the move is made.
    if (std::find(g_depthChanges.begin(), g_depthChanges.end(), index) == g_depthChanges.end())
        g_depthChanges.push_back(index);
}

// The old element is deleted and a new one made, so the element id changes, and a system that was
// on a named layer moves to a dynamic one. Without layers only the stored depth counts, and
// drawing by depth reads it directly.
void ParticleSystem_ApplyDepthChange(int32_t index)
{
    ParticleSystem* s = ParticleSystem_Get(index);
    if (s == nullptr || !particles::layers_in_use()) return;
    delete_element(s->elementId);
    s->elementId = add_at_depth(index, particles::clamp_to_int32(s->depth));
}

void ParticleSystem_ApplyDepthChanges()
{
    // Taken out first: a move may not add to the list, but the list must be empty afterwards.
    std::vector<int32_t> changes;
    changes.swap(g_depthChanges);
    for (int32_t index : changes) ParticleSystem_ApplyDepthChange(index);
}

void ParticleSystem_SetLayer(int32_t index, int32_t layerId)
{
    ParticleSystem* s = ParticleSystem_Get(index);
    if (s == nullptr || !particles::layers_in_use()) return;
    // When the layer is not found in the current room, or the add fails, the system goes on a
    // dynamic layer at its depth, so that it is never left without an element.
    delete_element(s->elementId);
    // From here -1 means "not placed yet"; the last line of the function tests it to choose the
    // fallback.
    s->elementId = -1;
    int32_t depth = 0;
    bool inCurrentRoom = false;
    if (g_services.target_layer != nullptr && g_services.target_layer(layerId, &depth, &inCurrentRoom) &&
        inCurrentRoom && g_services.add_element_to_layer != nullptr) {
        const int32_t element = g_services.add_element_to_layer(index, layerId);
        if (element != -1) {
            s->elementId = element;
            // The depth is stored directly and not through ParticleSystem_SetDepth, which would
            // queue a move and take the system off this layer again at the next refresh.
            s->depth = float(depth);
        }
    }
    if (s->elementId == -1) s->elementId = add_at_depth(index, particles::clamp_to_int32(s->depth));
}

int32_t ParticleSystem_GetLayer(int32_t index)
{
    const ParticleSystem* s = ParticleSystem_Get(index);
    particles::ElementLayer layer;
    if (s == nullptr || !find_element(s->elementId, &layer)) return -1;
    return layer.layerId;
}

void ParticleSystem_DetachAllFromRoom()
{
    if (!particles::layers_in_use()) return;
    // One empty name for every slot, which also discards names left from an earlier room end.
    g_rememberedNames.assign(size_t(ParticleSystem_TableSize()), std::string());
    for (int32_t k = 0; k < ParticleSystem_TableSize(); ++k) {
        ParticleSystem* s = ParticleSystem_Get(k);
        if (s == nullptr) continue;
        particles::ElementLayer layer;
        const bool found = find_element(s->elementId, &layer);
        // Copied into a string before the element is deleted, because the layer's name is borrowed
        // and may not outlive a change to the layer. Dynamic and unnamed layers give an empty
        // name, which sends the system to its depth at room start.
        std::string name = found && !layer.dynamic && layer.name != nullptr ? layer.name : "";
        delete_element(s->elementId);
        s->elementId = -1;
        if (s->destroyAtRoomEnd) {
            // The element is already deleted and its id cleared at this point. `s` must not be
            // used after the call, so the loop goes straight on and the slot keeps its empty name.
            ParticleSystem_Destroy(k);
            continue;
        }
        g_rememberedNames[size_t(k)] = std::move(name);
    }
}

void ParticleSystem_AttachAllToRoom()
{
    if (!particles::layers_in_use()) return;
    for (int32_t k = 0; k < ParticleSystem_TableSize(); ++k) {
        ParticleSystem* s = ParticleSystem_Get(k);
        // A system that already has an element in the new room keeps it and is not placed a second
        // time.
        if (s == nullptr || s->elementId != -1) continue;
        // A slot added since the room end lies beyond the remembered names, so the index is
        // checked before it is used.
        const std::string* name = size_t(k) < g_rememberedNames.size() ? &g_rememberedNames[size_t(k)] : nullptr;
        if (name != nullptr && !name->empty() && g_services.layer_named != nullptr &&
            g_services.add_element_to_layer != nullptr) {
            const int32_t layer = g_services.layer_named(name->c_str(), particles::clamp_to_int32(s->depth));
            if (layer != -1) s->elementId = g_services.add_element_to_layer(k, layer);
        }
        // Catches every way the named layer can fail: no name, no service, no layer or a failed
        // add.
        if (s->elementId == -1) s->elementId = add_at_depth(k, particles::clamp_to_int32(s->depth));
    }
    // The names serve one room start only; kept longer, they could put a later system in the same
    // slot on a layer it was never on.
    g_rememberedNames.clear();
    g_rememberedNames.shrink_to_fit();
}
