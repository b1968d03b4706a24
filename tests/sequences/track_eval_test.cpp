// Track evaluation into evaluation nodes: parameter tracks combined down the node tree, and audio
// keys that start their voices at the head's offset into the sound (against a recording audio
// service).
#include <cmath>
#include <tuple>

#include "render/matrix.h"
#include "runtime/gc.h"
#include "runtime/gc_barrier.h"
#include "sequence_fixture.h"
#include "sequences/sequence_builtins.h"
#include "sequences/sequence_eval.h"
#include "sequences/sequence_room.h"
#include "sequences/sequence_services.h"

namespace {

using sequence_test::SequenceTest;

struct AudioCall {
    std::string what;
    int32_t a;
    float b;
};
std::vector<AudioCall> g_audio;

class TrackEvalTest : public SequenceTest {
protected:
    CSequence* seq = nullptr;
    CSequenceInstance* in = nullptr;

    void SetUp() override
    {
        SequenceTest::SetUp();
        g_audio.clear();
        sequences::audio_services() = sequences::AudioServices{};
        sequences::world_services() = sequences::WorldServices{};
        seq = SequenceManager::NewSequence();
        seq->length = 100;
        in = SequenceManager::NewInstance();
        in->sequenceIndex = seq->sequenceId;
    }
    void TearDown() override
    {
        sequences::audio_services() = sequences::AudioServices{};
        sequences::world_services() = sequences::WorldServices{};
        SequenceTest::TearDown();
    }

    // An instance track whose one key names object 3 for the whole sequence, and its instance made.
    void create_instance_of_object_3()
    {
        CSequenceBaseTrack* track = SequenceTrack_Create(TRACK_INSTANCE);
        add_channels<CInstanceTrackKey>(track, 0, 100, 1, [](CInstanceTrackKey* k, int32_t) { k->objectIndex = 3; });
        seq->AddTrack(track);
        SequencePathScope scope(seq);
        SequenceInstance_CreateTrackInstances(in, seq, -1, -1, -1);
    }

    // A keyframe at `frame` with keys on channels 0 .. channels-1, each set by `fill`.
    template <typename Key, typename Fill>
    static void add_channels(CSequenceBaseTrack* track, float frame, float length, int32_t channels, Fill fill)
    {
        IntHashMap<CTrackKeyBase*> map;
        map.Init(1);
        for (int32_t c = 0; c < channels; ++c) {
            auto* key = static_cast<Key*>(TrackKey_Create(track->store->keyType));
            key->channel = c;
            fill(key, c);
            map.Insert(c, key);
        }
        ASSERT_TRUE(track->store->AddKeyframe(frame, length, false, false, map));
    }
    // A colour parameter track named `name` holding one constant colour over the whole sequence.
    static CSequenceBaseTrack* colour_track(const char* name, uint32_t colour)
    {
        CSequenceBaseTrack* t = SequenceTrack_Create(TRACK_COLOUR);
        t->name = name;
        add_channels<CColorTrackKey>(t, 0, 100, 4, [&](CColorTrackKey* k, int32_t) { k->colour = colour; });
        return t;
    }
    // Evaluates the sequence at `head` (coming from `previous`) with the sequence on the path.
    void evaluate(float head, float previous, float direction)
    {
        SequencePathScope scope(seq);
        float world[16];
        Matrix_Identity(world);
        SequenceEvalContext cx;
        cx.top = seq;
        cx.instance = in;
        SequenceManager_EvaluateTracks(cx, &in->rootNode, in, world, nullptr, seq->tracksHead, head, previous,
                                       direction, false);
    }
};

// Packed 0xAABBGGRR of four channel values in 0..255.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | b << 16 | g << 8 | r; }

TEST_F(TrackEvalTest, ColourMultiplyMultipliesUnderItsParentAndAParentOnlyColourAddIsCopied)
{
    CSequenceBaseTrack* parent = SequenceTrack_Create(TRACK_GROUP);
    parent->name = "parent";
    parent->AddSubTrack(colour_track("blend_multiply", rgba(128, 128, 255, 255)));
    parent->AddSubTrack(colour_track("blend_add", rgba(51, 0, 102, 0)));
    CSequenceBaseTrack* child = SequenceTrack_Create(TRACK_GROUP);
    child->AddSubTrack(colour_track("image_blend", rgba(128, 255, 255, 255)));
    parent->AddSubTrack(child);
    seq->AddTrack(parent);

    evaluate(5, 4, 1);
    const TrackEvalNode* p = in->rootNode;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->track, parent);
    const TrackEvalNode* c = p->firstChild;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->track, child);
    EXPECT_EQ(c->parent, p);
    const float half = 128.0f / 255.0f;  // the nearest byte to 0.5
    const float want[4] = {half * half, half, 1, 1};
    for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(c->colourMultiply[i], want[i], 1e-6f) << i;
    EXPECT_NEAR(c->colourMultiply[0], 0.25f, 0.005f);
    EXPECT_NEAR(c->colourMultiply[1], 0.5f, 0.005f);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(c->colourAdd[i], p->colourAdd[i]) << i;
    EXPECT_NEAR(c->colourAdd[0], 0.2f, 1e-6f);
    EXPECT_EQ(c->setMask & (1 << PARAM_BLEND_ADD), 1 << PARAM_BLEND_ADD);
}

TEST_F(TrackEvalTest, PositionTracksFlaggedOrNotAndTheMatrixFollowTheParent)
{
    auto position = [](float x, float y, bool flagged) {
        CSequenceBaseTrack* t = SequenceTrack_Create(TRACK_REAL);
        t->name = "Position";  // letter case does not matter
        t->parameterFlag = flagged;
        add_channels<CRealTrackKey>(t, 0, 100, 2, [&](CRealTrackKey* k, int32_t c) { k->value = c == 0 ? x : y; });
        return t;
    };
    // The list is walked from the last added: unflagged (10, 20) first, then a flagged (99, 99).
    CSequenceBaseTrack* a = SequenceTrack_Create(TRACK_GROUP);
    a->AddSubTrack(position(99, 99, true));
    a->AddSubTrack(position(10, 20, false));
    // Flagged (5, 5) first, then unflagged (30, 40), which overrides it.
    CSequenceBaseTrack* b = SequenceTrack_Create(TRACK_GROUP);
    b->AddSubTrack(position(30, 40, false));
    b->AddSubTrack(position(5, 5, true));
    a->AddSubTrack(b);
    seq->AddTrack(a);

    evaluate(1, 0, 1);
    const TrackEvalNode* na = in->rootNode;
    ASSERT_NE(na, nullptr);
    EXPECT_EQ(na->x, 10);
    EXPECT_EQ(na->y, 20);
    const TrackEvalNode* nb = na->firstChild;
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ(nb->x, 30);
    EXPECT_EQ(nb->y, 40);
    EXPECT_EQ(na->matrix[12], 10);
    EXPECT_EQ(nb->matrix[13], 40);
    // Unchanged head, no force: the node is reused and keeps its values.
    in->rootNode->x = 77;
    evaluate(1, 1, 1);
    EXPECT_EQ(in->rootNode, na);
    EXPECT_EQ(na->x, 77);
    evaluate(2, 1, 1);
    EXPECT_EQ(na->x, 10);
}

TEST_F(TrackEvalTest, AnAudioKeyStartsItsVoiceAtTheHeadsOffsetInEitherDirection)
{
    sequences::AudioServices& audio = sequences::audio_services();
    audio.emitter_create = [] { return 7; };
    audio.play = [](int32_t emitter, int32_t sound, bool loop, int32_t priority) {
        g_audio.push_back({"play", emitter * 1000 + sound, float(loop ? 10 + priority : priority)});
        return 40 + int32_t(g_audio.size());
    };
    audio.stop = [](int32_t voice) { g_audio.push_back({"stop", voice, 0}); };
    audio.set_track_position = [](int32_t voice, float seconds) { g_audio.push_back({"seek", voice, seconds}); };
    audio.emitter_free = [](int32_t emitter) { g_audio.push_back({"free", emitter, 0}); };

    seq->playbackSpeed = 30;
    in->speedScale = 2;  // 60 sequence frames a second
    CSequenceBaseTrack* track = SequenceTrack_Create(TRACK_AUDIO);
    add_channels<CAudioTrackKey>(track, 10, 20, 1, [](CAudioTrackKey* k, int32_t) { k->soundIndex = 3; });
    seq->AddTrack(track);
    {
        SequencePathScope scope(seq);
        SequenceInstance_CreateAudioEmitters(in, seq);
    }
    ASSERT_EQ(in->soundMap.size(), 1u);

    // Entered backwards at 25: (10 + 20 - 1 - 25) / (30 x 2) seconds in.
    evaluate(25, 26, -1);
    ASSERT_EQ(g_audio.size(), 2u);
    EXPECT_EQ(g_audio[0].what, "play");
    EXPECT_EQ(g_audio[0].a, 7003);
    EXPECT_EQ(g_audio[0].b, 11.0f) << "looping (playback mode 0), priority 1";
    EXPECT_EQ(g_audio[1].what, "seek");
    EXPECT_FLOAT_EQ(g_audio[1].b, 4.0f / 60.0f);
    EXPECT_EQ(in->rootNode->kindSlot1, 7);
    EXPECT_EQ(in->rootNode->kindSlot2, 41);

    // Still backwards: the voice plays on. Turning forwards restarts it (head - key frame) in.
    evaluate(24, 25, -1);
    EXPECT_EQ(g_audio.size(), 2u);
    evaluate(15, 24, 1);
    ASSERT_EQ(g_audio.size(), 5u);
    EXPECT_EQ(g_audio[2].what, "stop");
    EXPECT_EQ(g_audio[2].a, 41);
    EXPECT_EQ(g_audio[4].what, "seek");
    EXPECT_FLOAT_EQ(g_audio[4].b, 5.0f / 60.0f);

    // Leaving the key stops the voice; destroying the instance frees the emitter.
    evaluate(40, 39, 1);
    ASSERT_EQ(g_audio.size(), 6u);
    EXPECT_EQ(g_audio[5].what, "stop");
    SequenceManager::DestroyInstance(in);
    ASSERT_EQ(g_audio.size(), 7u);
    EXPECT_EQ(g_audio[6].what, "free");
    EXPECT_EQ(g_audio[6].a, 7);
}

TEST_F(TrackEvalTest, ACollectedInstanceStopsItsVoicesAndFreesItsEmitters)
{
    sequences::AudioServices& audio = sequences::audio_services();
    audio.emitter_create = [] { return 9; };
    audio.play = [](int32_t, int32_t, bool, int32_t) { return 50; };
    audio.stop = [](int32_t voice) { g_audio.push_back({"stop", voice, 0}); };
    audio.emitter_free = [](int32_t emitter) { g_audio.push_back({"free", emitter, 0}); };
    CSequenceBaseTrack* track = SequenceTrack_Create(TRACK_AUDIO);
    add_channels<CAudioTrackKey>(track, 0, 20, 1, [](CAudioTrackKey* k, int32_t) { k->soundIndex = 1; });
    seq->AddTrack(track);
    {
        SequencePathScope scope(seq);
        SequenceInstance_CreateAudioEmitters(in, seq);
    }
    evaluate(5, 4, 1);
    // Dropped without DestroyInstance: the collector's free stops the sound.
    SequenceManager::Clear();
    GC_CollectAll();
    ASSERT_EQ(g_audio.size(), 2u);
    EXPECT_EQ(g_audio[0].what, "stop");
    EXPECT_EQ(g_audio[0].a, 50);
    EXPECT_EQ(g_audio[1].what, "free");
    EXPECT_EQ(g_audio[1].a, 9);
}

TEST_F(TrackEvalTest, ACollectedTrackLeavesTheTrackTableAndLetsItsCurvesGo)
{
    // The collector frees on its deferred road (slot 8 on the main thread, then slot 7): a track
    // must leave the track table there, or a later link to its id finds freed memory.
    GC_CreateObjectContainer();  // the tables root what they hold
    SequenceManager::Clear();     // the fixture's, made before there were roots
    CSequence* other = SequenceManager::NewSequence();
    CSequenceBaseTrack* track = SequenceTrack_Create(TRACK_REAL);
    CAnimCurve* owned = AnimCurveManager::NewCurve();
    track->ownedCurves.push_back(owned);
    other->AddTrack(track);
    const int32_t id = track->trackId;
    ASSERT_EQ(SequenceTrackTable_Find(id), track);
    SequenceManager::DestroySequence(other);
    GC_CollectAll();
    EXPECT_EQ(SequenceTrackTable_Find(id), nullptr);
    EXPECT_EQ(AnimCurveManager::LiveCount(), 0) << "the owned curve left the curve table with its track";
    EXPECT_EQ(AnimCurveManager::GetCurve(0), nullptr);
}

TEST_F(TrackEvalTest, ANodeHeldAloneKeepsItsParentNode)
{
    // Script can hold a child node and read its "parent" after the instance has gone.
    GC_CreateObjectContainer();
    CSequenceBaseTrack* group = SequenceTrack_Create(TRACK_GROUP);
    group->AddSubTrack(SequenceTrack_Create(TRACK_GROUP));
    seq->AddTrack(group);
    evaluate(1, 0, 1);
    TrackEvalNode* child = in->rootNode->firstChild;
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->parent, in->rootNode);
    GC_AddRoot(child);
    SequenceManager::DestroyInstance(in);
    SequenceManager::Clear();  // the fixture's sequence, made before there were roots
    GC_CollectAll();
    ASSERT_NE(child->parent, nullptr);
    EXPECT_EQ(child->parent->firstChild, child);
    EXPECT_EQ(child->parent->track, group);
    GC_RemoveRoot(child);
}

TEST_F(TrackEvalTest, ALinkedClipMaskKeepsItsMaskAndSubjectAlive)
{
    // "mask" and "subject" are set by script and held by the clip-mask track alone.
    GC_CreateObjectContainer();
    SequenceManager::Clear();  // the fixture's, made before there were roots: seq is held below
    GC_AddRoot(seq);
    CSequenceBaseTrack* target = SequenceTrack_Create(TRACK_CLIPMASK);
    seq->AddTrack(target);
    CSequenceBaseTrack* clip = SequenceTrack_Create(TRACK_CLIPMASK);
    clip->SetTag(new TagLink(target->trackId));
    seq->AddTrack(clip);
    ASSERT_EQ(clip->GetLinkedTrack(), target);
    CSequenceBaseTrack* mask = SequenceTrack_Create(TRACK_CLIPMASK_MASK);
    CSequenceBaseTrack* subject = SequenceTrack_Create(TRACK_CLIPMASK_SUBJECT);
    clip->maskTrack = mask;
    clip->subjectTrack = subject;
    GC_WriteBarrier(clip, mask);
    GC_WriteBarrier(clip, subject);
    const int32_t maskId = mask->trackId, subjectId = subject->trackId;
    GC_CollectAll();
    EXPECT_EQ(SequenceTrackTable_Find(maskId), mask);
    EXPECT_EQ(SequenceTrackTable_Find(subjectId), subject);
    GC_RemoveRoot(seq);
}

TEST_F(TrackEvalTest, ANestedSequenceIsEvaluatedAtItsLocalHeadInEitherDirection)
{
    CSequence* nested = SequenceManager::NewSequence();
    nested->length = 40;
    nested->playbackSpeed = 60;  // twice the top sequence's 30: two nested frames a frame
    nested->xorigin = 3;
    CSequenceBaseTrack* inner = SequenceTrack_Create(TRACK_GROUP);
    nested->AddTrack(inner);
    CSequenceBaseTrack* track = SequenceTrack_Create(TRACK_SEQUENCE);
    add_channels<CSequenceTrackKey>(track, 10, 10, 1, [&](CSequenceTrackKey* k, int32_t) { k->sequence = nested->sequenceId; });
    seq->AddTrack(track);

    for (const auto& [head, previous, direction, local] :
         std::vector<std::tuple<float, float, float, float>>{{15, 14, 1, 10}, {12, 13, -1, 4}}) {
        evaluate(head, previous, direction);
        const TrackEvalNode* node = in->rootNode;
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->sequence, nested) << head;
        EXPECT_EQ(node->kindSlot2, nested->sequenceId) << head;
        EXPECT_EQ(node->xorigin, 3) << "the nested sequence's origin";
        ASSERT_NE(node->firstChild, nullptr) << head;
        EXPECT_EQ(node->firstChild->track, inner);
        EXPECT_EQ(node->firstChild->lastHead, local) << head;
    }
    evaluate(25, 24, 1);
    EXPECT_EQ(in->rootNode->sequence, nullptr) << "past the key";
}

TEST_F(TrackEvalTest, ASequenceIsNotEvaluatedInsideItself)
{
    // seq nests other, and other's key (as script may set it) names seq again.
    CSequence* other = SequenceManager::NewSequence();
    other->length = 100;
    CSequenceBaseTrack* back = SequenceTrack_Create(TRACK_SEQUENCE);
    add_channels<CSequenceTrackKey>(back, 0, 100, 1, [&](CSequenceTrackKey* k, int32_t) { k->sequence = seq->sequenceId; });
    other->AddTrack(back);
    CSequenceBaseTrack* track = SequenceTrack_Create(TRACK_SEQUENCE);
    add_channels<CSequenceTrackKey>(track, 0, 100, 1, [&](CSequenceTrackKey* k, int32_t) { k->sequence = other->sequenceId; });
    seq->AddTrack(track);
    evaluate(5, 4, 1);
    const TrackEvalNode* node = in->rootNode;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->sequence, other);
    ASSERT_NE(node->firstChild, nullptr);
    EXPECT_EQ(node->firstChild->track, back);
    EXPECT_EQ(node->firstChild->sequence, nullptr) << "seq is being evaluated already";
    EXPECT_EQ(node->firstChild->firstChild, nullptr);
}

TEST_F(TrackEvalTest, ASequenceNestedInItselfGetsTheEmittersOfItsOwnKeysOnly)
{
    sequences::audio_services().emitter_create = [] { return 3; };
    CSequenceBaseTrack* audio = SequenceTrack_Create(TRACK_AUDIO);
    add_channels<CAudioTrackKey>(audio, 0, 20, 1, [](CAudioTrackKey* k, int32_t) { k->soundIndex = 1; });
    seq->AddTrack(audio);
    CSequenceBaseTrack* self = SequenceTrack_Create(TRACK_SEQUENCE);
    add_channels<CSequenceTrackKey>(self, 0, 100, 1, [&](CSequenceTrackKey* k, int32_t) { k->sequence = seq->sequenceId; });
    seq->AddTrack(self);
    {
        SequencePathScope scope(seq);
        SequenceInstance_CreateAudioEmitters(in, seq);
    }
    // The nested copy is never evaluated (the sequence is on the path already): no emitters for it.
    EXPECT_EQ(in->soundMap.size(), 1u);
}

// The destroy event of an instance that a sequence drives may call sequence_instance_override_object
// on the sequence instance being destroyed, changing its instance map under DestroyInstance.
CSequenceInstance* g_overrideIn = nullptr;
CSequence* g_overrideSeq = nullptr;
bool g_overrideOnDestroy = false;

TEST_F(TrackEvalTest, ADestroyEventMayOverrideTheInstancesOfTheSequenceInstanceBeingDestroyed)
{
    sequences::WorldServices& w = sequences::world_services();
    w.instance_exists = [](int32_t id) { return id >= 100; };
    w.instance_create = [](int32_t, int32_t, CSequenceInstance*) { return 100; };
    w.instance_destroy = [](int32_t) {
        if (!g_overrideOnDestroy) return;
        g_overrideOnDestroy = false;
        SequencePathScope scope(g_overrideSeq);  // as the builtin does
        SequenceInstance_CreateTrackInstances(g_overrideIn, g_overrideSeq, 3, 5, -1);
    };
    g_overrideIn = in;
    g_overrideSeq = seq;
    create_instance_of_object_3();
    ASSERT_EQ(in->instanceMap.size(), 1u);
    ASSERT_EQ(in->instanceMap.begin()->second.instanceId, 100);
    g_overrideOnDestroy = true;
    SequenceManager::DestroyInstance(in);
    EXPECT_FALSE(g_overrideOnDestroy) << "the created instance was destroyed";
    ASSERT_EQ(in->instanceMap.size(), 1u);
    EXPECT_EQ(in->instanceMap.begin()->second.objectOverride, 5) << "the override made during the destroy stays";
}

// sequence_instance_override_object called from the destroy event that an override runs: the
// inner call keys its entry by the instance's own path (not the outer walk's), and the entry
// the outer call was replacing is already out of the map.
int32_t g_innerOverride = -1;

TEST_F(TrackEvalTest, AnOverrideFromTheDestroyEventOfAnOverrideKeepsOneEntry)
{
    sequences::WorldServices& w = sequences::world_services();
    w.instance_exists = [](int32_t id) { return id >= 100; };
    static auto inner = [] {
        if (g_innerOverride < 0) return;
        RValue args[3] = {RValue_MakeObject(g_overrideIn), RValue_MakeReal(3), RValue_MakeReal(g_innerOverride)};
        g_innerOverride = -1;
        RValue result = RValue_MakeUndefined();
        sequences::Fsequence_instance_override_object(result, nullptr, nullptr, 3, args);
    };
    w.instance_create = [](int32_t, int32_t, CSequenceInstance*) {
        inner();
        return 100;
    };
    w.instance_destroy = [](int32_t) { inner(); };
    g_overrideIn = in;
    create_instance_of_object_3();
    ASSERT_EQ(in->instanceMap.size(), 1u);
    g_innerOverride = 6;
    RValue args[3] = {RValue_MakeObject(in), RValue_MakeReal(3), RValue_MakeReal(5)};
    RValue result = RValue_MakeUndefined();
    sequences::Fsequence_instance_override_object(result, nullptr, nullptr, 3, args);
    EXPECT_EQ(g_innerOverride, -1) << "the created instance was destroyed";
    ASSERT_EQ(in->instanceMap.size(), 1u);
    EXPECT_EQ(in->instanceMap.begin()->second.objectOverride, 6) << "the override made during the destroy stays";
    EXPECT_EQ(SequencePath_Depth(), 0);

    // The create event of the override object overrides again: the new entry is left as made.
    g_innerOverride = 7;
    {
        SequencePathScope scope(seq);
        SequenceInstance_CreateTrackInstances(in, seq, -1, -1, -1);
    }
    EXPECT_EQ(g_innerOverride, -1) << "the override object was created";
    ASSERT_EQ(in->instanceMap.size(), 1u);
    EXPECT_EQ(in->instanceMap.begin()->second.objectOverride, 7);
    EXPECT_EQ(in->instanceMap.begin()->second.instanceId, -1) << "the instance made for object 6 is not filed as 7's";
}

TEST_F(TrackEvalTest, AnImageSpeedTrackIntegratesFromTheActiveKey)
{
    CSequenceBaseTrack* speed = SequenceTrack_Create(TRACK_REAL);
    speed->name = "image_speed";
    add_channels<CRealTrackKey>(speed, 0, 100, 1, [](CRealTrackKey* k, int32_t) { k->value = 2; });
    CSequenceBaseTrack* graphic = SequenceTrack_Create(TRACK_GRAPHIC);
    add_channels<CGraphicTrackKey>(graphic, 4, 50, 1, [](CGraphicTrackKey* k, int32_t) { k->spriteIndex = -1; });
    graphic->AddSubTrack(speed);
    seq->AddTrack(graphic);
    evaluate(10, 9, 1);
    EXPECT_EQ(in->rootNode->imageSpeed, 2);
    EXPECT_FLOAT_EQ(in->rootNode->framesAdvanced, 12) << "2 frames a frame from the key at 4 to 10";
    EXPECT_EQ(in->rootNode->kindSlot1, -1) << "no sprite";

    float out = -5;
    auto* real = static_cast<CSequenceParameterTrack*>(speed);
    EXPECT_TRUE(CSequenceRealTrack_IntegrateChannel(real, 0, 6, 3, &out));
    EXPECT_EQ(out, 0) << "backwards integrates to 0";
    EXPECT_FALSE(CSequenceRealTrack_IntegrateChannel(real, 5, 0, 3, &out)) << "no baked points on channel 5";
}

}  // namespace
