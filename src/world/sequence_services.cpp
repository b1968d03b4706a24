/*
 * Connects sequence playback and room code by filling their callback tables with the functions
 * defined here. install_sequence_services stores the functions; afterwards they are called with
 * ids and look the element, instance or sequence up afresh, so a stale id yields nothing, false or
 * -1 instead of a dangling pointer. A sequence element's instance goes through separate steps:
 * create, start (event 0) and destroy (event 12, then removal). The shared state is one map id,
 * which deliver_message sets around the events it raises and event_data reads.
 */
#include "world/sequence_services.h"

#include "data/ds_map.h"
#include "runtime/gc_barrier.h"
#include "sequences/sequence_playback.h"
#include "sequences/sequence_room.h"
#include "sequences/sequence_services.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"
#include "world/builtin_variables.h"
#include "world/event_dispatch.h"
#include "world/game_flow.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/instance_target.h"
#include "world/layer.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_draw_services.h"
#include "world/room_services.h"
#include "world/sequence_draw.h"

namespace {

int32_t g_eventData = -1;

// The kind is tested before the downcast, so the id of another kind of element gives null. The
// layer argument may be null when the caller has no use for it, as in clear_force_mask.
SequenceElement* find_sequence_element(int32_t elementId, Layer** layer)
{
    LayerElement* e = CurrentRoom != nullptr ? Room_FindElement(CurrentRoom, elementId, layer) : nullptr;
    return e != nullptr && e->kind == LAYER_ELEMENT_SEQUENCE ? static_cast<SequenceElement*>(e) : nullptr;
}

bool room_sequence_elements(const int32_t** ids, int32_t* count)
{
    // On false neither output is written. On true the caller borrows the room's own array, so the
    // pointer holds only until that list changes.
    if (CurrentRoom == nullptr) return false;
    *ids = CurrentRoom->sequenceElements.items;
    *count = CurrentRoom->sequenceElements.count;
    return true;
}

// Copies the element's values into the view. The layer offset is reported beside x and y, not
// added to them, so the reader has to combine the two.
bool find_element(int32_t elementId, sequences::ElementView* out)
{
    Layer* layer = nullptr;
    const SequenceElement* e = find_sequence_element(elementId, &layer);
    if (e == nullptr) return false;
    out->instanceId = e->instanceId;
    out->layerId = layer != nullptr ? layer->id : -1;
    out->x = e->x;
    out->y = e->y;
    out->xscale = e->xscale;
    out->yscale = e->yscale;
    out->angle = e->angle;
    out->layerX = layer != nullptr ? layer->x : 0.0f;
    out->layerY = layer != nullptr ? layer->y : 0.0f;
    out->blend = e->blend;
    out->alpha = e->alpha;
    out->forceMask = e->changedFlags;
    return true;
}

// Zeroes the whole mask, so it must run after the forceMask from find_element has been used; bits
// set between the two calls are lost as well.
void clear_force_mask(int32_t elementId)
{
    SequenceElement* e = find_sequence_element(elementId, nullptr);
    if (e != nullptr) e->changedFlags = 0;
}

// An instance flagged as destroyed counts as missing even while the lookup still finds it, which
// keeps the callbacks below from changing it.
CInstance* live_instance(int32_t id)
{
    CInstance* i = Instance_FindById(id);
    return i != nullptr && (i->instanceFlags & INSTANCE_DESTROYED) == 0 ? i : nullptr;
}

int32_t instance_create(int32_t object, int32_t layerId, CSequenceInstance* creator)
{
    // A layer id of -1 selects creation at depth 0 instead. Both paths create at (0, 0);
    // instance_apply can move the instance later.
    CInstance* i = layerId != -1 ? Instance_CreateLayer(object, 0, 0, layerId, creator)
                                 : Instance_CreateDepth(object, 0, 0, 0, creator);
    return i != nullptr ? i->id : -1;
}

void instance_destroy(int32_t id)
{
    if (CInstance* i = live_instance(id)) Instance_Destroy(i);
}

// The flag and the pointer change together, so INSTANCE_IN_SEQUENCE is set here exactly when the
// link is not null.
void instance_link(int32_t id, CSequenceInstance* link)
{
    CInstance* i = live_instance(id);
    if (i == nullptr) return;
    if (link != nullptr) {
        i->instanceFlags |= INSTANCE_IN_SEQUENCE;
        i->sequenceInstance = link;
        // Tells the garbage collector about the new reference from instance to sequence instance.
        // Clearing the link adds no reference and needs no barrier.
        GC_WriteBarrier(i, link);
    } else {
        i->instanceFlags &= ~INSTANCE_IN_SEQUENCE;
        i->sequenceInstance = nullptr;
    }
}

void instance_set_visible(int32_t id, bool visible)
{
    CInstance* i = live_instance(id);
    if (i == nullptr) return;
    if (visible) i->instanceFlags |= INSTANCE_VISIBLE;
    else i->instanceFlags &= ~INSTANCE_VISIBLE;
}

int32_t instance_sprite(int32_t id)
{
    CInstance* i = live_instance(id);
    return i != nullptr ? i->sprite_index : -1;
}

// Writes only the groups whose bit is in u.set. With kPosition and kScale set, position and both
// scales change while angle, colour and image keep their values. simpleDraw is read only together
// with kColour.
void instance_apply(int32_t id, const sequences::InstanceUpdate& u)
{
    using U = sequences::InstanceUpdate;
    CInstance* i = live_instance(id);
    if (i == nullptr) return;
    if ((u.set & U::kPosition) != 0) i->SetPosition(u.x, u.y);
    if ((u.set & U::kAngle) != 0) i->SetImageAngle(u.angle);
    if ((u.set & U::kScale) != 0) {
        i->SetImageXscale(u.xscale);
        i->SetImageYscale(u.yscale);
    }
    if ((u.set & U::kColour) != 0) {
        i->image_blend = u.blend;
        i->image_alpha = u.alpha;
        if (u.simpleDraw) i->instanceFlags |= INSTANCE_SIMPLE_DRAW;
        else i->instanceFlags &= ~INSTANCE_SIMPLE_DRAW;
    }
    if ((u.set & U::kImageSpeed) != 0) i->image_speed = u.imageSpeed;
    if ((u.set & U::kImageIndex) != 0) i->image_index = u.imageIndex;
}

int32_t create_sequence_instance(Room*, SequenceElement* element)
{
    CSequenceInstance* in =
        SequenceManager::NewElementInstance(element->sequence, element->headPos, element->speed, element->id);
    return in != nullptr ? in->instanceId : -1;
}

// Kept apart from creation, which lets a caller store the new id before the event's code runs.
void start_sequence_instance(int32_t id)
{
    if (CSequenceInstance* in = SequenceManager::GetInstance(id)) SequenceManager::CallSequenceEvent(in, 0, 0);
}

void destroy_sequence_instance(int32_t id)
{
    CSequenceInstance* in = SequenceManager::GetInstance(id);
    if (in == nullptr) return;
    // The event comes first, while the instance still exists for its handlers.
    SequenceManager::CallSequenceEvent(in, 12, 0);
    SequenceManager::DestroyInstance(in);
}

// One broadcast message: the map in event_data for the sequences' event_broadcast_message and
// for Other 76 of every instance that handles it (not those made during the delivery).
void deliver_message(const char* eventType, int32_t id, const char* message)
{
    const DsMapPair pairs[] = {{"event_type", 0, eventType}, {"element_id", double(id), nullptr}, {"message", 0, message}};
    const int32_t map = DsMap_CreateFromPairs(3, pairs);
    // The id must be in place before either round of events, and the map may go only after both
    // have finished reading it.
    g_eventData = map;
    SequenceManager::CallEventForRoomSequences(7, 76);
    PerformEvent_ListedObjects(EVENT_OTHER, 76, EventPassCounter++);
    DsMap_DestroyByIndex(map);
    g_eventData = -1;
}

// A sprite element whose sprite plays its own sequence: the head moves by the sequence's speed
// times the element's image speed, the loop mode folds it, the image follows the frames track and
// the messages crossed are queued as sprite events of the element.
bool advance_sprite_sequence(int32_t sprite, float* headPos, float* headDir, float* imageIndex, float imageSpeed,
                             double fps, int32_t elementId)
{
    const CSequence* s = SequenceManager::GetSpriteSequence(sprite);
    if (s == nullptr) return false;
    // Speed type 0 counts frames per second, other types frames per game step. Speed 30 at 60 fps,
    // with direction and image speed 1, moves the head 30 / 60 = 0.5; with another type it moves
    // 30.
    const float d = s->playbackSpeedType == 0 ? float(fps) : 1.0f;
    const float previous = *headPos;
    // A frame rate of 0 leaves the head where it is instead of dividing by zero.
    if (d != 0.0f) *headPos += (s->playbackSpeed / d) * *headDir * imageSpeed;
    bool finished = false, wrapped = false;
    Sequence_ApplyLoopMode(s, headPos, headDir, &finished, &wrapped);
    CSequenceBaseTrack* frames = s->tracksHead;
    if (frames != nullptr && frames->type == TRACK_SPRITE_FRAMES && frames->store != nullptr &&
        frames->store->GetKeyCount() > 0)
        *imageIndex = SpriteFramesTrack_EvaluateImageIndex(frames, *headPos);
    // Runs after the loop mode, so it gets the folded head and the possibly changed direction,
    // along with the position saved before the move.
    Sequence_QueueMessageEvents(s, elementId, float(fps), imageSpeed, *headDir, previous, *headPos);
    return true;
}

// Where the play head of an instance showing `sprite` starts when its sprite is set: the first
// key of the sprite's sequence's frames track.
bool sprite_sequence_start(int32_t sprite, float* start)
{
    // The first track must be a frames track with at least one key, otherwise *start stays
    // untouched. A first key at frame 5 gives 5.
    const CSequence* s = SequenceManager::GetSpriteSequence(sprite);
    const CSequenceBaseTrack* frames = s != nullptr ? s->tracksHead : nullptr;
    if (frames == nullptr || frames->type != TRACK_SPRITE_FRAMES || frames->store == nullptr ||
        frames->store->GetKeyCount() == 0)
        return false;
    *start = frames->store->Get(0)->frame;
    return true;
}

}  // namespace

int32_t world::event_data() { return g_eventData; }
void world::set_event_data(int32_t map) { g_eventData = map; }

void world::install_sequence_services()
{
    // Only stores functions, and those read CurrentRoom when called, so this can run before a room
    // exists.
    sequences::WorldServices& s = sequences::world_services();
    s.room_sequence_elements = room_sequence_elements;
    s.find_element = find_element;
    s.clear_force_mask = clear_force_mask;
    s.instance_exists = [](int32_t id) { return live_instance(id) != nullptr; };
    s.instance_create = instance_create;
    s.instance_destroy = instance_destroy;
    s.instance_link = instance_link;
    s.instance_set_visible = instance_set_visible;
    s.instance_sprite = instance_sprite;
    s.instance_apply = instance_apply;
    s.event_data = world::event_data;
    // Looks the service up on each call, so it may be filled in after this installation; until
    // then the answer is -1.
    s.async_load = [] {
        const BuiltinVarServices& vars = builtin_var_services();
        return vars.async_load != nullptr ? vars.async_load() : -1;
    };

    RoomServices& r = room_services();
    r.create_sequence_instance = create_sequence_instance;
    r.start_sequence_instance = start_sequence_instance;
    r.destroy_sequence_instance = destroy_sequence_instance;
    r.sequence_exists = SequenceManager::Exists;
    r.advance_sprite_sequence = advance_sprite_sequence;
    room_draw_services().sequence_draw = Layer_DrawSequence;
    instance_services().sprite_sequence_start = sprite_sequence_start;

    Sequence_SetMessageDelivery(deliver_message);
    builtin_var_services().event_data = event_data;
}
