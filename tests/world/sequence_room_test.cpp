// Sequence elements in a real room through the world's sequence services: the room pass moves
// each element's head by its playback mode, delivers broadcast messages as Other 76 with the
// message in event_data, runs moments in crossing order, and drives the instances of instance
// tracks (made at the start, shown while their key is active, released when the sequence
// instance goes, destroyed only when the sequence made them).
#include <string>

#include "data/ds_map.h"
#include "room_fixture.h"
#include "runtime/ref_string.h"
#include "runtime/script_ref.h"
#include "sequences/sequence_playback.h"
#include "sequences/sequence_room.h"
#include "sequences/sequence_services.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"
#include "sequences/sequences_state.h"
#include "world/game_flow.h"
#include "world/sequence_services.h"
#include "world/sprite_info.h"
#include "runtime/conversions.h"
#include "runtime/array.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"

namespace world_test {
namespace {

// Drives sequence elements one game step at a time and checks what the step leaves behind. SetUp
// makes a current room with one layer and a 10-frame sequence at a fixed 60 fps; a test then picks
// speed and mode, hangs keys, tracks or event methods on the sequence, and adds an element, which
// makes its instance. Head movement is read from that instance after calls to UpdateRoomSequences,
// while sprite elements go through Room_UpdateLayers. The event routines capture nothing, so they
// pass results back through the globals between the tests, which outlive a single test and have to
// be set or cleared first. TearDown undoes the current room and the service tables for later
// tests.
class SequenceRoom : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        sequences::reset_state();
        world::set_layers_enabled(true);
        world::install_sequence_services();
        // Set after the install, so that nothing the install puts there can replace it. The fixed
        // rate makes per-second speeds exact: 30 frames per second is 30 / 60 = 0.5 frames a step.
        sequences::world_services().fps = [] { return 60.0; };
        room_ = Room_Construct();
        // The event routines below delete through CurrentRoom, so the room under test has to be
        // the current one.
        world::set_current_room(room_, 0);
        layer_ = Room_CreateLayer(room_, 0, "Sequences");
        seq_ = SequenceManager::NewSequence();
        seq_->length = 10;
    }
    void TearDown() override
    {
        // The room stops being current before it is freed, so the global is not left pointing at a
        // freed room.
        world::set_current_room(nullptr, -1);
        Room_Free(room_);
        sequences::reset_state();
        // Fresh tables drop the fixed fps and the installed callbacks, which would otherwise stay
        // in force for the next test.
        sequences::world_services() = sequences::WorldServices{};
        world::room_services() = world::RoomServices{};
        RoomTest::TearDown();
    }

    // Frames per game step (speed type 1).
    void per_step(float speed, int32_t mode)
    {
        // With type 1 the game's fps plays no part: speed 1 moves the head one whole frame per
        // update. Mode 1 wraps at the end and mode 2 turns back; the tests passing mode 0 stop
        // before the head reaches the length.
        seq_->playbackSpeedType = 1;
        seq_->playbackSpeed = speed;
        seq_->playbackMode = mode;
    }
    // A sequence element of seq_ on the layer, its instance made.
    SequenceElement* add_element(float head = 0)
    {
        SequenceElement* e = ElementPool_AllocSequence();
        e->sequence = seq_->sequenceId;
        // Set before the add, because the instance made there starts from this head:
        // add_element(9.5f) stands at 10.5 after one frame, before any wrap or bounce.
        e->headPos = head;
        // The last argument asks for the instance at once, so create events run inside this call.
        // With false the element waits for Room_InstantiateLayers.
        EXPECT_NE(Layer_AddElement(room_, layer_, e, true), -1);
        EXPECT_GE(e->instanceId, 0);
        return e;
    }
    // Looks the instance up by id, so the element must still be alive when this is called.
    static CSequenceInstance* instance_of(const SequenceElement* e) { return SequenceManager::GetInstance(e->instanceId); }

    // A keyframe with one key on channel 0 of the store's type.
    template <typename Key>
    static Key* add_key(IKeyframeStore* store, float frame, float length = 0)
    {
        IntHashMap<CTrackKeyBase*> map;
        map.Init(1);
        // The store's keyType decides which class is made, and the cast is unchecked: Key has to
        // be the class belonging to that store.
        auto* key = static_cast<Key*>(TrackKey_Create(store->keyType));
        key->channel = 0;
        // The map is keyed by channel, so this 0 has to agree with key->channel above.
        map.Insert(0, key);
        EXPECT_TRUE(store->AddKeyframe(frame, length, false, false, map));
        // Callers fill in the key's fields after it has joined the store, so the store has to hold
        // this very object and the pointer stays good after the local map is gone.
        return key;
    }
    // Sets a member of a sequence object to a method running `routine`.
    static void set_method(QXObjectBase* holder, const char* name, ScriptRoutine routine)
    {
        RValue method = RValue_MakeUndefined();
        Method_CreateForRoutine(&method, routine, nullptr);
        Struct_AddValue(holder, name, &method, 0);
        // Drops only the local value; the tests count on the member still being callable
        // afterwards.
        RValue_Release(&method);
    }

    Room* room_ = nullptr;
    Layer* layer_ = nullptr;
    CSequence* seq_ = nullptr;
};

TEST_F(SequenceRoom, PlayOnceAtHalfTheGameSpeedEndsWithTheHeadExactlyOnTheLength)
{
    seq_->playbackSpeed = 30;  // frames per second in a 60 fps game: 0.5 a step
    SequenceElement* e = add_element();
    CSequenceInstance* in = instance_of(e);
    // 19 steps of 0.5 bring the head to 9.5, one step short of the end.
    for (int32_t step = 1; step <= 19; ++step) SequenceManager::UpdateRoomSequences();
    EXPECT_FALSE(in->finished);
    EXPECT_FLOAT_EQ(in->headPosition, 9.5f);
    SequenceManager::UpdateRoomSequences();
    EXPECT_TRUE(in->finished);
    // Compared exactly, not as a near float: the twentieth step has to leave the head on the
    // length itself and finish the instance in the same update.
    EXPECT_EQ(in->headPosition, 10.0f);
    SequenceManager::UpdateRoomSequences();
    EXPECT_EQ(in->headPosition, 10.0f) << "finished instances are skipped";
}

TEST_F(SequenceRoom, PingPongBouncesOffTheEndAndComesBack)
{
    per_step(1, 2);
    CSequenceInstance* in = instance_of(add_element(9.5f));
    SequenceManager::UpdateRoomSequences();
    EXPECT_FLOAT_EQ(in->headPosition, 9.5f);
    // The step goes to 10.5, and the 0.5 past the end is folded back to 10 - 0.5 = 9.5. That
    // equals the starting head, so only the direction shows that the bounce took place; the next
    // step then gives 8.5.
    EXPECT_EQ(in->headDirection, -1.0f);
    SequenceManager::UpdateRoomSequences();
    EXPECT_FLOAT_EQ(in->headPosition, 8.5f);
}

// Filled by the event routines in the order they run; a test using it clears it first.
std::vector<std::string> g_log;

TEST_F(SequenceRoom, ALoopRunsTheMomentBeforeTheWrapThenTheOneAfter)
{
    per_step(1, 1);
    g_log.clear();
    set_method(add_key<CMomentEventKey>(seq_->momentKeyframes, 0.2f), "event",
               [](CInstance* self, CInstance*, RValue*, int32_t, RValue**) {
                   // The event runs with the sequence instance as self, hence the cast; the id in
                   // the log proves which instance it was.
                   g_log.push_back("0.2 " + std::to_string(reinterpret_cast<CSequenceInstance*>(self)->instanceId));
               });
    set_method(add_key<CMomentEventKey>(seq_->momentKeyframes, 9.8f), "event",
               [](CInstance*, CInstance*, RValue*, int32_t, RValue**) { g_log.push_back("9.8"); });
    // One step covers 9.5 to 10 and then 0 to 0.5, so it crosses both moments.
    CSequenceInstance* in = instance_of(add_element(9.5f));
    SequenceManager::UpdateRoomSequences();
    EXPECT_FLOAT_EQ(in->headPosition, 0.5f);
    // The expected order is the reverse of both the keys' frame order and the order they were
    // added, so running them in store order would fail here.
    EXPECT_EQ(g_log, (std::vector<std::string>{"9.8", "0.2 " + std::to_string(in->instanceId)}));
}

TEST_F(SequenceRoom, EachMessageOfAKeyIsItsOwnOther76WithItsOwnEventData)
{
    per_step(1, 0);
    // Both messages share one key at frame 3, so a single crossing has to produce two separate
    // deliveries.
    add_key<CMessageEventKey>(seq_->messageEventKeyframes, 3)->messages = {"one", "two"};
    g_log.clear();
    // The sequence's own method hears a message before the objects do, which puts its lines at 0
    // and 2 of the log and the listener's at 1 and 3.
    set_method(seq_, "event_broadcast_message", [](CInstance*, CInstance*, RValue*, int32_t, RValue**) {
        g_log.push_back("sequence sees " + std::to_string(world::event_data()));
    });
    ObjectDefinition* listener = make_object(0, "oListener");
    add_event(listener, EVENT_OTHER, 76, [](CInstance* self, CInstance*) {
        const int32_t map = world::event_data();
        const DsMap* m = DsMap_FromIndex(map);
        // A failed assertion only leaves this routine. The missing log line then also fails the
        // size check in the test body.
        ASSERT_NE(m, nullptr);
        // The line reads: instance id, map index, event type, element id, message.
        g_log.push_back(std::to_string(self->id) + " " + std::to_string(map) + " " +
                        RValue_StringTextOrEmpty(m->FindValue("event_type")) + " " +
                        std::to_string(int32_t(m->FindValue("element_id")->real)) + " " +
                        RValue_StringTextOrEmpty(m->FindValue("message")));
    });
    ObjectLists_Build();
    make_instance(0, 100001);
    // From 2.5 a step of 1 ends at 3.5 and crosses the key at 3 once.
    SequenceElement* e = add_element(2.5f);

    SequenceManager::UpdateRoomSequences();
    const std::string element = std::to_string(e->id);
    // Two messages times two receivers. It has to be an assertion, since the lines below index the
    // log.
    ASSERT_EQ(g_log.size(), 4u);
    // Cutting off the prefix leaves the map index as text, so the listener's line can be required
    // to name the same map as the sequence saw for that message.
    const std::string first = g_log[0].substr(std::string("sequence sees ").size());
    const std::string second = g_log[2].substr(std::string("sequence sees ").size());
    EXPECT_NE(first, "-1");
    EXPECT_EQ(g_log[1], "100001 " + first + " sequence event " + element + " one");
    EXPECT_EQ(g_log[3], "100001 " + second + " sequence event " + element + " two");
    // Outside a delivery event_data is -1, so a later event cannot pick up the index of a
    // destroyed map.
    EXPECT_EQ(world::event_data(), -1);
    EXPECT_EQ(DsMap_Count(), 0) << "each message's map is destroyed after its delivery";
}

// The create event of an element's sequence runs once the element holds its instance (game code
// there may look the instance up through the element, or delete the element).
SequenceElement* g_created = nullptr;
// Starts at -2, which is neither a usable id nor the -1 of an element without an instance, so a
// create event that never ran cannot pass for one that did.
int32_t g_seenInstance = -2;
bool g_destroyOnCreate = false;

TEST_F(SequenceRoom, TheCreateEventSeesTheElementsInstanceAndMayDeleteTheElement)
{
    set_method(seq_, "event_create", [](CInstance*, CInstance*, RValue*, int32_t, RValue**) {
        // Reads through the element rather than self, so the id is right only if the element was
        // given its instance before the event ran.
        g_seenInstance = g_created->instanceId;
        if (g_destroyOnCreate) Room_DeleteElement(CurrentRoom, g_created->id, false, false);
    });
    g_destroyOnCreate = false;
    // Goes straight into the global, not through add_element, because the event needs the pointer
    // while Layer_AddElement is still running.
    g_created = ElementPool_AllocSequence();
    g_created->sequence = seq_->sequenceId;
    ASSERT_NE(Layer_AddElement(room_, layer_, g_created, true), -1);
    EXPECT_GE(g_created->instanceId, 0);
    EXPECT_EQ(g_seenInstance, g_created->instanceId);

    // Deleted by its own create event: its instance goes with it, and the record back in the pool
    // keeps nothing of the element.
    const int32_t listed = room_->sequenceElements.count;
    g_destroyOnCreate = true;
    g_created = ElementPool_AllocSequence();
    g_created->sequence = seq_->sequenceId;
    // The add still returns the element's id although the element is gone by then. From here on
    // g_created refers to a record back in the pool, so the checks use the id and g_seenInstance
    // instead.
    const int32_t id = Layer_AddElement(room_, layer_, g_created, true);
    ASSERT_NE(id, -1);
    EXPECT_EQ(Room_FindElement(room_, id, nullptr), nullptr);
    ASSERT_GE(g_seenInstance, 0);
    // Also catches an event that did not run the second time: g_seenInstance would still name the
    // first element's instance, which is alive.
    EXPECT_EQ(SequenceManager::GetInstance(g_seenInstance), nullptr);
    EXPECT_EQ(room_->sequenceElements.count, listed);
    // The pool may hand back the record just freed, so its fields have to be those of a new
    // element.
    SequenceElement* next = ElementPool_AllocSequence();
    EXPECT_EQ(next->instantiated, 0);
    EXPECT_EQ(next->instanceId, -1);
    ElementPool_Free(next);
}

// Room start instantiates every element of every layer; an element deleted by its own create event
// there does not end the walk over its layer.
TEST_F(SequenceRoom, RoomStartGoesOnPastAnElementDeletedByItsCreateEvent)
{
    CSequence* other = SequenceManager::NewSequence();
    other->length = 10;
    set_method(other, "event_create", [](CInstance* self, CInstance*, RValue*, int32_t, RValue**) {
        // The event finds its element through the instance's elementId, so it needs no global.
        Room_DeleteElement(CurrentRoom, reinterpret_cast<CSequenceInstance*>(self)->elementId, false, false);
    });
    auto element = [&](const CSequence* sequence) {
        SequenceElement* e = ElementPool_AllocSequence();
        e->sequence = sequence->sequenceId;
        // Added without an instance, so that the create events run only during the walk in
        // Room_InstantiateLayers.
        EXPECT_NE(Layer_AddElement(room_, layer_, e, false), -1);
        return e;
    };
    SequenceElement* kept = element(seq_);
    // The id is taken right away, because the record goes back to the pool during the walk.
    const int32_t gone = element(other)->id;  // in front of `kept`
    Room_InstantiateLayers(room_);
    EXPECT_EQ(Room_FindElement(room_, gone, nullptr), nullptr);
    // `kept` comes after the deleted element, so it gets an instance only if the walk does not
    // depend on the deleted record to find its next element.
    EXPECT_TRUE(kept->instantiated);
    EXPECT_NE(SequenceManager::GetInstance(kept->instanceId), nullptr);
}

// The clean-up event of a deleted element's sequence deletes the element's layer: the element is
// deleted once, and its record goes back to the pool once.
int32_t g_layerToDelete = -1;

TEST_F(SequenceRoom, ACleanUpEventDeletingTheElementsLayerLeavesThePoolWhole)
{
    set_method(seq_, "event_clean_up", [](CInstance*, CInstance*, RValue*, int32_t, RValue**) {
        // Runs while Room_DeleteElement is still busy with the element, so the layer's deletion
        // meets an element that is already being deleted.
        Room_DeleteLayer(CurrentRoom, g_layerToDelete);
    });
    // Kept by id, since the layer's record is no longer valid once the event has run.
    g_layerToDelete = layer_->id;
    SequenceElement* e = add_element();
    Room_DeleteElement(room_, e->id, false, false);
    EXPECT_EQ(Room_FindLayerById(room_, g_layerToDelete), nullptr);
    layer_ = nullptr;
    // A record returned twice would come out of the pool twice, so two allocations in a row with
    // nothing freed between them reveal it.
    SequenceElement* a = ElementPool_AllocSequence();
    SequenceElement* b = ElementPool_AllocSequence();
    EXPECT_NE(a, b) << "one record handed out twice";
    ElementPool_Free(a);
    // The expectation above does not stop the test, so this guard keeps a failure from returning
    // the same record twice.
    if (b != a) ElementPool_Free(b);
    // This may be the record of the layer just deleted, whose element count has to be back at
    // zero.
    Layer* x = LayerPool_Alloc();
    EXPECT_EQ(x->elementCount, 0);
    LayerPool_Free(x);

    // The same event while the room frees all its layers.
    layer_ = Room_CreateLayer(room_, 0, "Sequences");
    // Gives the room another layer to free besides the one the event deletes in the middle of the
    // walk.
    Room_CreateLayer(room_, 10, "Behind");
    g_layerToDelete = layer_->id;
    add_element();
    Room_FreeLayers(room_);
    layer_ = nullptr;
    EXPECT_EQ(room_->firstLayer, nullptr);
    EXPECT_EQ(room_->layerCount, 0);
    Layer* p = LayerPool_Alloc();
    Layer* q = LayerPool_Alloc();
    EXPECT_NE(p, q) << "one layer record handed out twice";
    LayerPool_Free(p);
    if (q != p) LayerPool_Free(q);
}

// At room end a sequence's clean-up event that deletes its own element runs once.
int32_t g_cleanUps = 0;

TEST_F(SequenceRoom, ACleanUpEventDeletingItsOwnElementAtRoomEndRunsOnce)
{
    set_method(seq_, "event_clean_up", [](CInstance* self, CInstance*, RValue*, int32_t, RValue**) {
        ++g_cleanUps;
        // Deletes the element whose release is already under way; that inner call must not start
        // the clean-up event again.
        Room_DeleteElement(CurrentRoom, reinterpret_cast<CSequenceInstance*>(self)->elementId, false, false);
    });
    g_cleanUps = 0;
    const int32_t id = add_element()->id;
    SequenceElement* other = add_element();
    Room_ReleaseLayerElements(room_);
    // Two elements share the sequence, so one run each makes 2; a delete that ran the event again
    // would push the count higher.
    EXPECT_EQ(g_cleanUps, 2) << "once for each element";
    EXPECT_EQ(Room_FindElement(room_, id, nullptr), nullptr);
    EXPECT_EQ(Room_FindElement(room_, other->id, nullptr), nullptr);
    // Both elements' records are back in the pool, so two allocations would show a double return
    // or a leftover instantiated flag.
    SequenceElement* a = ElementPool_AllocSequence();
    SequenceElement* b = ElementPool_AllocSequence();
    EXPECT_NE(a, b) << "one record handed out twice";
    EXPECT_EQ(a->instantiated, 0);
    EXPECT_EQ(b->instantiated, 0);
    ElementPool_Free(a);
    if (b != a) ElementPool_Free(b);
}

TEST_F(SequenceRoom, DrivenInstancesShowWhileTheirKeyIsActiveAndOnlyThoseTheSequenceMadeAreDestroyed)
{
    per_step(1, 0);
    make_object(0, "oMade");
    make_object(1, "oSupplied");
    CSequenceBaseTrack* made = SequenceTrack_Create(TRACK_INSTANCE);
    // Active for frames 0 to 5 only, while the supplied track's key lasts the full 10, so after
    // six steps just one of the two should be hidden.
    add_key<CInstanceTrackKey>(made->store, 0, 5)->objectIndex = 0;
    CSequenceBaseTrack* supplied = SequenceTrack_Create(TRACK_INSTANCE);
    add_key<CInstanceTrackKey>(supplied->store, 0, 10)->objectIndex = 1;
    seq_->AddTrack(made);
    seq_->AddTrack(supplied);
    CInstance* own = Instance_CreateLayer(1, 0, 0, layer_->id, nullptr);
    ASSERT_NE(own, nullptr);

    SequenceElement* e = add_element();
    CSequenceInstance* in = instance_of(e);
    {
        // The supplied track's object is replaced by an instance of the game's own.
        SequencePathScope scope(seq_);
        // Done before the first update, so the pass finds an instance in place for object 1 and
        // makes one only for object 0. The scope names the sequence being worked on and ends with
        // the block, before the update.
        SequenceInstance_CreateTrackInstances(in, seq_, 1, own->id, layer_->id);
    }
    SequenceManager::UpdateRoomSequences();
    ASSERT_EQ(in->instanceMap.size(), 2u);
    CInstance* driven = nullptr;
    // `created` tells an instance the sequence made from one handed to it, and it decides which is
    // destroyed at the end.
    for (const auto& entry : in->instanceMap)
        if (entry.second.created) driven = Instance_FindById(entry.second.instanceId);
    ASSERT_NE(driven, nullptr);
    EXPECT_EQ(driven->object_index, 0);
    EXPECT_EQ(driven->layer, layer_->id);
    EXPECT_EQ(driven->sequenceInstance, in);
    EXPECT_NE(driven->instanceFlags & INSTANCE_IN_SEQUENCE, 0u);
    EXPECT_NE(driven->instanceFlags & INSTANCE_VISIBLE, 0u);
    EXPECT_EQ(own->sequenceInstance, in);

    // Five more steps after the first put the head at 6, past the end of the key at 5.
    for (int32_t step = 0; step < 5; ++step) SequenceManager::UpdateRoomSequences();
    EXPECT_FLOAT_EQ(in->headPosition, 6.0f);
    EXPECT_EQ(driven->instanceFlags & INSTANCE_DESTROYED, 0u) << "the key ended: the instance stays";
    EXPECT_EQ(driven->instanceFlags & INSTANCE_VISIBLE, 0u) << "... invisible";
    EXPECT_NE(own->instanceFlags & INSTANCE_VISIBLE, 0u);

    Room_DeleteElement(room_, e->id, false, false);
    EXPECT_EQ(SequenceManager::GetInstance(in->instanceId), nullptr);
    EXPECT_NE(driven->instanceFlags & INSTANCE_DESTROYED, 0u);
    // The back pointer is cleared on both instances, the destroyed and the surviving one, so
    // neither refers to the sequence instance that is gone.
    EXPECT_EQ(driven->sequenceInstance, nullptr);
    EXPECT_EQ(own->instanceFlags & INSTANCE_DESTROYED, 0u) << "supplied instances live on";
    EXPECT_EQ(own->instanceFlags & INSTANCE_IN_SEQUENCE, 0u);
    EXPECT_EQ(own->sequenceInstance, nullptr);
}

TEST_F(SequenceRoom, ASpriteElementWhoseSpritePlaysASequenceFollowsItsFramesTrack)
{
    // Sprite 3 plays a looping 4-frame sequence, one frame per step; frame f shows image 10 f.
    CSequence* own = SequenceManager::NewSequence();
    own->length = 4;
    own->playbackMode = 1;
    own->playbackSpeedType = 1;
    own->playbackSpeed = 1;
    CSequenceBaseTrack* frames = SequenceTrack_Create(TRACK_SPRITE_FRAMES);
    for (int32_t f = 0; f < 4; ++f) add_key<CSpriteFramesTrackKey>(frames->store, float(f), 1)->imageIndex = 10 * f;
    own->AddTrack(frames);
    SequenceManager::SetSpriteSequence(3, own);

    SpriteElement* e = ElementPool_AllocSprite();
    e->sprite = 3;
    // Multiplies the sequence's own speed: 2 times 1 frame a step moves the head 2 frames per
    // update.
    e->imageSpeed = 2;
    ASSERT_NE(Layer_AddElement(room_, layer_, e, true), -1);
    SpriteElement* plain = ElementPool_AllocSprite();
    plain->sprite = 4;  // no sequence: the ordinary frame step (no such sprite: no frames, the index just grows)
    plain->imageSpeed = 1;
    plain->speedType = 1;
    ASSERT_NE(Layer_AddElement(room_, layer_, plain, true), -1);

    Room_UpdateLayers(room_, 60);
    EXPECT_FLOAT_EQ(e->headPos, 2);
    // Head 2 falls in the key for f = 2, whose image is 10 * 2 = 20.
    EXPECT_FLOAT_EQ(e->imageIndex, 20);
    Room_UpdateLayers(room_, 60);
    // The second update reaches 4, which equals the length; a looping head wraps there to 0
    // instead of resting on the end.
    EXPECT_FLOAT_EQ(e->headPos, 0) << "looped";
    EXPECT_FLOAT_EQ(e->imageIndex, 0);
    // Without a sequence the head is left alone and the image index itself advances, by 1 in each
    // of the two updates.
    EXPECT_FLOAT_EQ(plain->headPos, 0);
    EXPECT_FLOAT_EQ(plain->imageIndex, 2);
}

TEST_F(SequenceRoom, SpriteInfoListsTheMessagesAndFramesOfTheSpritesOwnSequence)
{
    auto* sprite = new CSprite();
    sprite->has_sequence = true;
    const int32_t index = sprites::add_sprite(sprite, "spr_sequenced");
    CSequence* own = SequenceManager::NewSequence();
    own->length = 4;
    // Two messages on one key and one on the next: the info lists them flat, a struct per message,
    // so three entries come from two keys.
    add_key<CMessageEventKey>(own->messageEventKeyframes, 1)->messages = {"one", "two"};
    add_key<CMessageEventKey>(own->messageEventKeyframes, 3)->messages = {"three"};
    CSequenceBaseTrack* frames = SequenceTrack_Create(TRACK_SPRITE_FRAMES);
    add_key<CSpriteFramesTrackKey>(frames->store, 0, 2)->imageIndex = 5;
    add_key<CSpriteFramesTrackKey>(frames->store, 2, 2)->imageIndex = 7;
    own->AddTrack(SequenceTrack_Create(TRACK_REAL));  // the frames track need not be the last added
    own->AddTrack(frames);
    own->AddTrack(SequenceTrack_Create(TRACK_REAL));
    SequenceManager::SetSpriteSequence(index, own);

    RValue result = RValue_MakeUndefined();
    RValue arg = RValue_MakeReal(index);
    Fsprite_get_info(result, nullptr, nullptr, 1, &arg);
    ASSERT_EQ(RValue_Kind(result), KIND_OBJECT);
    auto member = [](const RValue& holder, const char* name) -> const RValue* {
        // Gives null for a holder that is no object or lacks the member, so the same helper can
        // check that a member is absent.
        if (RValue_Kind(holder) != KIND_OBJECT || !holder.obj->HasMember(name)) return nullptr;
        return holder.obj->FindMemberByName(name);
    };
    const RValue* messages = member(result, "messages");
    ASSERT_NE(messages, nullptr);
    ASSERT_EQ(Array_GetLength(messages->arr), 3);
    const RValue* second = Array_GetElement(messages->arr, 1);
    // Entry 1 is the second message of the first key: it repeats that key's frame 1 and carries
    // the text "two".
    EXPECT_EQ(RValue_ToReal(member(*second, "frame")), 1.0);
    EXPECT_EQ(RValue_StringTextOrEmpty(member(*second, "message")), std::string("two"));
    EXPECT_EQ(RValue_ToReal(member(*Array_GetElement(messages->arr, 2), "frame")), 3.0);
    const RValue* info = member(result, "frame_info");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(Array_GetLength(info->arr), 2);
    // Entry 1 stands for the second key, which starts at frame 2 and shows image 7.
    EXPECT_EQ(RValue_ToReal(member(*Array_GetElement(info->arr, 1), "frame")), 2.0);
    EXPECT_EQ(RValue_ToReal(member(*Array_GetElement(info->arr, 1), "image_index")), 7.0);
    // Releases the first struct before `result` is used again for the second call.
    RValue_Release(&result);

    // Without a sequence neither member is there.
    sprite->has_sequence = false;
    // The sequence is still attached to the sprite at this point, so the has_sequence flag alone
    // takes the two members away.
    Fsprite_get_info(result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(member(result, "messages"), nullptr);
    EXPECT_EQ(member(result, "frame_info"), nullptr);
    RValue_Release(&result);
    // Detaches the sequence while the index still names this sprite, then deletes the sprite.
    SequenceManager::SetSpriteSequence(index, nullptr);
    Sprite_Delete(index);
}

}  // namespace
}  // namespace world_test
