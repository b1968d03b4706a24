// The script side of sequences: the accessor properties of sequences, keyframes, key data,
// tracks, sequence instances and evaluation nodes, read and written through the real "Property"
// members of their prototypes on objects made by the sequence builtins, and the constructor and
// object-listing builtins.
#include <string>
#include <vector>

#include "sequence_fixture.h"
#include "sequences/anim_curve_script.h"
#include "sequences/sequence_builtins.h"
#include "sequences/sequence_eval.h"
#include "sequences/sequence_playback.h"
#include "sequences/sequence_room.h"
#include "sequences/sequence_script.h"

namespace sequence_test {
namespace {

// Creates sequence objects through the script builtins, writes and reads their properties the way
// a script does, and compares what comes back. Refused input shows up in one of two ways: a script
// error, caught by `error_of`, or a line on the console, caught by `printed`. After a refusal the
// tests usually read the property again to show that the old value survived. Where the script view
// is not enough, the object is cast to its C++ type and its fields are checked directly. The small
// helpers turn returned values into plain pointers and numbers and release them.
class SequenceScriptTest : public ScriptPropertyTest {
protected:
    static QXObjectBase* made(Builtin f, double type) { return object(f, {RValue_MakeReal(type)}); }
    static QXObjectBase* track(int32_t type) { return made(sequences::Fsequence_track_new, type); }
    static QXObjectBase* keyframe(int32_t type) { return made(sequences::Fsequence_keyframe_new, type); }
    static QXObjectBase* key(int32_t type) { return made(sequences::Fsequence_keyframedata_new, type); }

    // The objects of an array value, in order (null for other elements).
    static std::vector<QXObjectBase*> objects_of(RValue value)
    {
        // The value is released before returning, so the pointers in the result own nothing. A
        // value that is not an array gives an empty list, just as an empty array does.
        std::vector<QXObjectBase*> out;
        if (RValue_Kind(value) == KIND_ARRAY)
            for (int32_t i = 0; i < Array_GetLength(value.arr); ++i) {
                const RValue* e = Array_GetElement(value.arr, i);
                out.push_back(RValue_Kind(*e) == KIND_OBJECT ? e->obj : nullptr);
            }
        RValue_Release(&value);
        return out;
    }
    static std::vector<double> reals_of(RValue value)
    {
        // Elements are read as numbers without a look at their kind, so the array must hold reals.
        // The value is released here.
        std::vector<double> out;
        if (RValue_Kind(value) == KIND_ARRAY)
            for (int32_t i = 0; i < Array_GetLength(value.arr); ++i) out.push_back(Array_GetElement(value.arr, i)->real);
        RValue_Release(&value);
        return out;
    }
    // Without an index the property is read whole. A result that is not a number gives -999, which
    // keeps it apart from the -1 that several properties return when nothing is set.
    static double num(QXObjectBase* o, const char* name, int32_t index = runtime::kNoArrayIndex)
    {
        RValue v = get(o, name, index);
        const double r = RValue_Kind(v) == KIND_REAL ? v.real : -999.0;
        RValue_Release(&v);
        return r;
    }
};

using Objects = std::vector<QXObjectBase*>;

TEST_F(SequenceScriptTest, SequenceSettersRefuseOutOfBoundsModesAndClampLengthAndVolume)
{
    QXObjectBase* seq = object(sequences::Fsequence_create);
    ASSERT_NE(seq, nullptr);
    set(seq, "loopmode", RValue_MakeReal(2));
    const std::string out = printed([&] { set(seq, "loopmode", RValue_MakeReal(3)); });
    EXPECT_NE(out.find("Trying to set loopmode property of sequence to out-of-bounds value 3.000000"), std::string::npos)
        << out;
    EXPECT_EQ(num(seq, "loopmode"), 2);
    // The lower bound is refused too. The message is captured and dropped, and the mode still
    // reads as the last accepted value.
    printed([&] { set(seq, "loopmode", RValue_MakeReal(-1)); });
    EXPECT_EQ(num(seq, "loopmode"), 2);
    const std::string speed = printed([&] { set(seq, "playbackSpeedType", RValue_MakeReal(2)); });
    EXPECT_NE(speed.find("Trying to set playbackSpeedType property of sequence to out-of-bounds value 2.000000"),
              std::string::npos);

    set(seq, "length", RValue_MakeReal(-5));
    // Length and volume accept a negative number and clamp it to 0, whereas the two modes above
    // print a message and refuse the write.
    EXPECT_EQ(num(seq, "length"), 0);
    set(seq, "volume", RValue_MakeReal(-1));
    EXPECT_EQ(num(seq, "volume"), 0);
    set(seq, "volume", RValue_MakeReal(0.5));
    EXPECT_EQ(num(seq, "volume"), 0.5);
    set(seq, "name", text("intro"));
    RValue name = get(seq, "name");
    EXPECT_STREQ(RValue_StringTextOrEmpty(&name), "intro");
    RValue_Release(&name);
    // Giving an index for a plain value raises a script error, even for index 0.
    EXPECT_NE(error_of([&] { get(seq, "length", 0); }).find("trying to index a property which is not an array"),
              std::string::npos);
}

TEST_F(SequenceScriptTest, TracksWrittenAsABReadAsBAWithTheirIndexErrors)
{
    QXObjectBase* seq = object(sequences::Fsequence_create);
    QXObjectBase* a = track(1);
    QXObjectBase* b = track(2);
    set(seq, "tracks", array_of({a, b}));
    // A sequence reads its tracks in the reverse of the order they were written. An index counts
    // in that reversed order, so index 1 is `a`.
    EXPECT_EQ(objects_of(get(seq, "tracks")), (Objects{b, a}));
    EXPECT_EQ(get(seq, "tracks", 1).obj, a);
    EXPECT_NE(error_of([&] { get(seq, "tracks", 5); }).find("trying to access index 5 from an array with 2 elements"),
              std::string::npos);
    EXPECT_NE(error_of([&] { set(seq, "tracks", array_of({a}), 0); })
                  .find("Can't currently set an individual element of the tracks property"),
              std::string::npos);
    // The first entry is a good track and the second is a key. The whole array has to be checked
    // before any track is linked, or this write would leave a half-changed list.
    EXPECT_NE(error_of([&] { set(seq, "tracks", array_of({a, key(1)})); })
                  .find("Entry 1 in array passed to tracks property is not a track"),
              std::string::npos);
    EXPECT_EQ(objects_of(get(seq, "tracks")), (Objects{b, a})) << "a refused write changes nothing";

    // A track's own sub-tracks read in array order.
    QXObjectBase* group = track(11);
    QXObjectBase* c = track(5);
    set(group, "tracks", array_of({c, track(6)}));
    EXPECT_EQ(get(group, "tracks", 0).obj, c);
}

// A track belongs to one list: writing it into another list takes it out of the first, and a
// track's own ancestors cannot become its sub-tracks.
TEST_F(SequenceScriptTest, ATracksWriteMovesEachTrackOutOfItsOldListAndRefusesAncestors)
{
    QXObjectBase* first = object(sequences::Fsequence_create);
    QXObjectBase* second = object(sequences::Fsequence_create);
    QXObjectBase* a = track(1);
    QXObjectBase* b = track(1);
    QXObjectBase* c = track(1);
    set(first, "tracks", array_of({a, b, c}));
    set(second, "tracks", array_of({b}));
    EXPECT_EQ(objects_of(get(first, "tracks")), (Objects{c, a}));
    EXPECT_EQ(objects_of(get(second, "tracks")), (Objects{b}));
    // The linked list is checked as well: its tail is the first track written, and taking `b` out
    // must leave it there.
    auto* seq = static_cast<CSequence*>(first);
    EXPECT_EQ(seq->tracksTail, static_cast<CSequenceBaseTrack*>(a));

    QXObjectBase* group = track(11);
    set(group, "tracks", array_of({a, b}));
    // `a` came from the first sequence and `b` from the second, so a single write to the group has
    // taken tracks out of two lists.
    EXPECT_EQ(objects_of(get(first, "tracks")), (Objects{c}));
    EXPECT_EQ(objects_of(get(second, "tracks")), Objects{});
    EXPECT_EQ(objects_of(get(group, "tracks")), (Objects{a, b}));

    // The same track twice ends up once.
    set(first, "tracks", array_of({c, c}));
    EXPECT_EQ(objects_of(get(first, "tracks")), (Objects{c}));

    set(a, "tracks", array_of({c}));
    // By now `group` holds `a` and `a` holds `c`. Putting either one under `c` would close a ring,
    // so the parent and the grandparent are both refused.
    for (QXObjectBase* loop : {a, group}) {
        EXPECT_NE(error_of([&] { set(c, "tracks", array_of({loop})); })
                      .find("Entry 0 in array passed to tracks property is not a track"),
                  std::string::npos);
    }
    EXPECT_EQ(objects_of(get(c, "tracks")), Objects{});
    EXPECT_EQ(objects_of(get(a, "tracks")), (Objects{c}));
}

TEST_F(SequenceScriptTest, KeyColourReadsBackAsWrittenAndClampsEachComponent)
{
    QXObjectBase* k = key(4);
    auto* colourKey = static_cast<CColorTrackKey*>(k);
    set(k, "colour", reals({1, 1, 0, 0}));
    EXPECT_EQ(reals_of(get(k, "colour")), (std::vector<double>{1, 1, 0, 0}));
    // The array is written as alpha, red, green, blue, while the packed number has alpha in the
    // top byte and red in the lowest: 1, 1, 0, 0 becomes 0xFF0000FF.
    EXPECT_EQ(colourKey->colour, 0xFF0000FFu);
    // An index on a key follows the order of the whole array, so 1 is red. Evaluation nodes
    // differ: there index 0 is red. Both spellings reach the same colour.
    EXPECT_EQ(num(k, "color", 1), 1);
    EXPECT_NE(error_of([&] { get(k, "colour", 4); }).find("trying to access index 4 from an array with 4 elements"),
              std::string::npos);
    // 1.5 x 255 is above a byte: it clamps to 255 (not the low bits of 382); below 0 gives 0.
    set(k, "color", reals({1.5, -0.5, 0.5, 1}));
    // Alpha 1.5 gives FF, red -0.5 gives 00, green 0.5 gives 127.5, cut to 7F, and blue 1 gives
    // FF. Packed as alpha, blue, green, red that is 0xFFFF7F00.
    EXPECT_EQ(colourKey->colour, 0xFFFF7F00u);
    EXPECT_NE(error_of([&] { set(k, "colour", reals({1, 1, 0})); }).find("Invalid array passed to color property"),
              std::string::npos);
    EXPECT_EQ(colourKey->colour, 0xFFFF7F00u);
    // A number is the packed colour; either write detaches the curve.
    colourKey->curveId = 3;
    set(k, "colour", RValue_MakeReal(255));
    // The number is taken as it is: 255 fills only the lowest byte, red, and leaves alpha at 0.
    EXPECT_EQ(colourKey->colour, 255u);
    EXPECT_EQ(colourKey->curveId, -1);
}

TEST_F(SequenceScriptTest, OtherKeyDataFieldsAndTheirRules)
{
    QXObjectBase* real = key(3);
    QXObjectBase* curve = object(sequences::Fanimcurve_create);
    ASSERT_NE(curve, nullptr);
    set(real, "curve", RValue_MakeReal(static_cast<CAnimCurve*>(curve)->curveId));
    // The curve is written as an id and reads back as the curve object; with none attached it
    // reads -1.
    EXPECT_EQ(get(real, "curve").obj, curve);
    set(real, "value", RValue_MakeReal(2.5));
    EXPECT_EQ(num(real, "value"), 2.5);
    EXPECT_EQ(num(real, "curve"), -1) << "a written value detaches the curve";
    EXPECT_NE(error_of([&] { set(real, "curve", RValue_MakeReal(77)); })
                  .find("Invalid curve passed to curve property of keyframe channel"),
              std::string::npos);

    QXObjectBase* txt = key(17);
    set(txt, "alignmentH", RValue_MakeReal(1));
    set(txt, "alignmentV", RValue_MakeReal(2));
    // Read after both writes, so it also shows that setting the vertical part leaves the
    // horizontal part alone.
    EXPECT_EQ(num(txt, "alignmentH"), 1);
    EXPECT_EQ(num(txt, "alignmentV"), 2);

    QXObjectBase* message = key(15);
    set(message, "events", array_of({}));
    set(message, "events", [] {
        // Starts from an array holding one number, then releases that element before a string is
        // put in its place.
        RValue v = reals({0});
        RValue_Release(Array_GetElement(v.arr, 0));
        RValue_InitString(Array_GetElement(v.arr, 0), "hello");
        return v;
    }());
    RValue first = get(message, "events", 0);
    EXPECT_STREQ(RValue_StringTextOrEmpty(&first), "hello");
    RValue_Release(&first);
    EXPECT_NE(error_of([&] { set(message, "events", reals({1})); })
                  .find("Entry 0 in array passed to events property is not a string"),
              std::string::npos);
    EXPECT_EQ(static_cast<CMessageEventKey*>(message)->messages.size(), 1u);

    QXObjectBase* nested = key(7);
    EXPECT_NE(error_of([&] { set(nested, "sequence", RValue_MakeReal(40)); })
                  .find("Invalid sequence passed to sequence property of keyframe channel"),
              std::string::npos);
    QXObjectBase* seq = object(sequences::Fsequence_create);
    set(nested, "sequence", RValue_MakeObject(seq));
    EXPECT_EQ(get(nested, "sequence").obj, seq);
}

// Keyframes and keys carry their key class: a list of another class is refused with the
// property's own error, and nothing changes.
TEST_F(SequenceScriptTest, KeyframesOfAnotherKeyClassAreRefused)
{
    QXObjectBase* realTrack = track(3);
    QXObjectBase* k1 = keyframe(3);
    QXObjectBase* k2 = keyframe(3);
    set(k1, "channels", array_of({key(3)}));
    set(realTrack, "keyframes", array_of({k2, k1}));
    EXPECT_EQ(objects_of(get(realTrack, "keyframes")), (Objects{k2, k1})) << "array order, no sorting";

    const char* invalid = "Invalid value found in keyframe array passed to keyframes property";
    QXObjectBase* colour = keyframe(4);
    // `k1` is valid and comes first, so the class of each entry has to be checked before the old
    // list is replaced.
    EXPECT_NE(error_of([&] { set(realTrack, "keyframes", array_of({k1, colour})); }).find(invalid), std::string::npos);
    EXPECT_EQ(objects_of(get(realTrack, "keyframes")), (Objects{k2, k1}));
    EXPECT_NE(error_of([&] { set(realTrack, "keyframes", reals({1})); }).find(invalid), std::string::npos);

    // The sequence's message and moment stores take only their own class.
    QXObjectBase* seq = object(sequences::Fsequence_create);
    QXObjectBase* message = keyframe(15);
    QXObjectBase* moment = keyframe(16);
    set(seq, "messageEventKeyframes", array_of({message}));
    EXPECT_EQ(objects_of(get(seq, "messageEventKeyframes")), (Objects{message}));
    EXPECT_NE(error_of([&] { set(seq, "momentKeyframes", array_of({message})); }).find(invalid), std::string::npos);
    EXPECT_NE(error_of([&] { set(seq, "messageEventKeyframes", array_of({moment})); }).find(invalid), std::string::npos);
    EXPECT_EQ(objects_of(get(seq, "messageEventKeyframes")), (Objects{message}));
    EXPECT_EQ(objects_of(get(seq, "momentKeyframes")), Objects{});

    // A key of another class in a keyframe's channels.
    EXPECT_NE(error_of([&] { set(k1, "channels", array_of({key(4)})); })
                  .find("Entry 0 in array passed to channels property is not an keyframe channel"),
              std::string::npos);
    EXPECT_EQ(objects_of(get(k1, "channels")).size(), 1u);

    // The store's own "keyframes" member follows the same rule.
    IKeyframeStore* store = static_cast<CSequenceBaseTrack*>(realTrack)->store;
    // Gives the store its script members, which must be there before `FindMemberByName` can find
    // the property. The write below then goes through the store's own property and not through the
    // track's.
    Sequence_ScriptObject(store);
    RValue* cell = store->FindMemberByName("keyframes");
    ASSERT_NE(cell, nullptr);
    QXObjectBase* property = Property_FromValue(cell);
    ASSERT_NE(property, nullptr);
    RValue bad = array_of({colour});
    EXPECT_NE(error_of([&] { Property_Set(property, store, runtime::kNoArrayIndex, &bad); }).find(invalid),
              std::string::npos);
    RValue_Release(&bad);
    EXPECT_EQ(store->GetKeyCount(), 2);
}

TEST_F(SequenceScriptTest, KeyframeChannelsSortWholeAndRefillByChannel)
{
    QXObjectBase* k = keyframe(5);
    QXObjectBase* three = key(5);
    QXObjectBase* one = key(5);
    set(three, "channel", RValue_MakeReal(3));
    set(one, "channel", RValue_MakeReal(1));
    set(k, "channels", array_of({three, one}));
    // Written as 3, 1 and read as 1, 3: channels come back sorted by number, unlike keyframes,
    // which keep the order of the array.
    EXPECT_EQ(objects_of(get(k, "channels")), (Objects{one, three}));
    set(k, "frame", RValue_MakeReal(4.5));
    set(k, "stretch", RValue_MakeReal(1));
    EXPECT_EQ(num(k, "frame"), 4.5);
    EXPECT_EQ(num(k, "stretch"), 1);
}

// Tracks without keys read -1 and refuse a keyframes write.
TEST_F(SequenceScriptTest, AGroupTracksKeyframesReadMinusOneAndRefuseWrites)
{
    // These four types have no keys. A read gives the number -1 in place of an array, and a write
    // raises an error even though the array holds a real keyframe.
    for (int32_t type : {8, 9, 10, 11}) {
        QXObjectBase* t = track(type);
        EXPECT_EQ(num(t, "keyframes"), -1) << type;
        EXPECT_NE(error_of([&] { set(t, "keyframes", array_of({keyframe(1)})); }).find("Track data is corrupted"),
                  std::string::npos)
            << type;
    }
}

TEST_F(SequenceScriptTest, TrackFlagsPartsAndInterpolation)
{
    QXObjectBase* t = track(1);
    set(t, "visible", RValue_MakeReal(0));
    set(t, "visible", RValue_MakeReal(0));
    EXPECT_EQ(num(t, "visible"), 0);
    set(t, "visible", RValue_MakeReal(1));
    EXPECT_EQ(num(t, "visible"), 1);
    // Visibility is stored as a tag that marks the track invisible. It was switched off twice, so
    // one write of 1 has to remove whatever those two writes left.
    EXPECT_FALSE(static_cast<CSequenceBaseTrack*>(t)->HasTag(TAG_INVISIBLE));
    EXPECT_EQ(num(t, "type"), 1);
    EXPECT_EQ(num(t, "linkedTrack"), -1);

    QXObjectBase* clip = track(8);
    QXObjectBase* mask = track(9);
    // `mask` is a track, but of the wrong type for a subject. The refusal leaves the subject at
    // -1, as read below.
    EXPECT_NE(error_of([&] { set(clip, "subject", RValue_MakeObject(mask)); })
                  .find("Attempting to set subject track to an invalid value"),
              std::string::npos);
    set(clip, "mask", RValue_MakeObject(mask));
    EXPECT_EQ(get(clip, "mask").obj, mask);
    EXPECT_EQ(num(clip, "subject"), -1);

    QXObjectBase* real = track(3);
    const std::string out = printed([&] { set(real, "interpolation", RValue_MakeReal(2)); });
    EXPECT_NE(out.find("Trying to set interpolation property of track to out-of-bounds value 2.000000"),
              std::string::npos);
    set(real, "interpolation", RValue_MakeReal(1));
    EXPECT_EQ(num(real, "interpolation"), 1);
    set(real, "name", text("rotation"));
    // The sub-type is not written here; it follows from the name "rotation" set just before.
    EXPECT_EQ(num(real, "subType"), PARAM_ROTATION);
}

// Colour values: whole as (alpha, red, green, blue), indexed as (red, green, blue, alpha); the
// node keeps floats.
TEST_F(SequenceScriptTest, NodeColourMultiplyReadsWholeAsWrittenAndIndexedAsRedFirst)
{
    auto* node = new TrackEvalNode();
    // The node is made in C++ and not by a builtin, so its script members have to be set up before
    // `set` and `get` can reach them.
    Sequence_ScriptObject(node);
    set(node, "colormultiply", reals({0.5, 1, 0, 0}));
    EXPECT_EQ(reals_of(get(node, "colormultiply")), (std::vector<double>{0.5, 1, 0, 0}));
    // Indexed access puts red first: index 0 is the 1 that was written second, and alpha, written
    // first, sits at index 3.
    EXPECT_EQ(num(node, "colourmultiply", 0), 1);
    EXPECT_EQ(num(node, "colormultiply", 3), 0.5);
    EXPECT_NE(node->setMask & (1 << PARAM_BLEND_MULTIPLY), 0);
    EXPECT_NE(error_of([&] { get(node, "colormultiply", 4); }).find("trying to access index 4 from an array with 4 elements"),
              std::string::npos);
    EXPECT_NE(error_of([&] { set(node, "coloradd", reals({1, 1})); }).find("Invalid array passed to colorAdd property"),
              std::string::npos);
    set(node, "colouradd", RValue_MakeReal(0.3), 1);
    // A byte could hold only 76 / 255 = 0.298 or 77 / 255 = 0.302, so reading 0.3 back shows that
    // the float itself was kept.
    EXPECT_FLOAT_EQ(node->colourAdd[1], 0.3f) << "not rounded to a byte";

    set(node, "posx", RValue_MakeReal(10));
    // Element 12 holds the x translation. The write to `posx` updates it at once, with no
    // evaluation of the sequence in between.
    EXPECT_FLOAT_EQ(node->matrix[12], 10.0f) << "the local matrix is rebuilt";
    EXPECT_EQ(num(node, "instanceID"), -4);
    EXPECT_EQ(num(node, "frameSizeX"), -1);
    set(node, "frameSizeX", RValue_MakeReal(5));
    EXPECT_EQ(num(node, "frameSizeX"), -1) << "only text-track nodes take it";
}

// The head jumps: head and previous head both take the clamped value, so no moment between the
// old and the new position runs at the next step.
TEST_F(SequenceScriptTest, InstanceHeadPositionClampsAndTheJumpRunsNoMoment)
{
    QXObjectBase* seqObject = object(sequences::Fsequence_create);
    auto* seq = static_cast<CSequence*>(seqObject);
    seq->length = 20;
    // With this type and a speed of 1 the head moves one frame per step, which the move from 5 to
    // 6 below relies on.
    seq->playbackSpeedType = 1;
    seq->playbackSpeed = 1;
    IntHashMap<CTrackKeyBase*> map;
    map.Init(1);
    auto* moment = TrackKey_Create(KeyType::MomentEvent);
    moment->channel = 0;
    map.Insert(0, moment);
    ASSERT_TRUE(seq->momentKeyframes->AddKeyframe(3, 1, false, false, map));

    CSequenceInstance* in = SequenceManager::NewInstance();
    // The sequence is attached before any head position is written, since the upper limit, 20
    // here, is that sequence's length.
    in->sequenceIndex = seq->sequenceId;
    Sequence_ScriptObject(in);
    set(in, "headPosition", RValue_MakeReal(-5));
    EXPECT_EQ(num(in, "headPosition"), 0);
    set(in, "headPosition", RValue_MakeReal(50));
    EXPECT_EQ(num(in, "headPosition"), 20);
    set(in, "headPosition", RValue_MakeReal(5));
    EXPECT_EQ(in->previousHeadPosition, 5.0f);
    // A sweep from 0 would cross the moment at 3; the step after the jump sweeps 5 -> 6 only.
    Sequence_ClearStepQueues();
    SequenceInstance_Step(in, 0, 60);
    EXPECT_TRUE(SequenceMomentQueue().empty()) << "the jump over the moment at 3 queued it";
    EXPECT_EQ(num(in, "headPosition"), 6);

    set(in, "headDirection", RValue_MakeReal(0));
    // Only the sign counts, and zero is taken as forward: 0 gives 1 and -0.1 gives -1.
    EXPECT_EQ(num(in, "headDirection"), 1);
    set(in, "headDirection", RValue_MakeReal(-0.1));
    EXPECT_EQ(num(in, "headDirection"), -1);
    EXPECT_EQ(get(in, "sequence").obj, seqObject);
    const std::string out = printed([&] { set(in, "sequence", RValue_MakeReal(99)); });
    EXPECT_NE(out.find("sequence property - specified sequence does not exist"), std::string::npos);
    // An unknown sequence id prints a message and leaves the instance on the sequence it had.
    EXPECT_EQ(in->sequenceIndex, seq->sequenceId);
    EXPECT_EQ(num(in, "elementID"), -1) << "no room";
}

TEST_F(SequenceScriptTest, ConstructorsRefuseUnsupportedTypesAndObjectsAreListedOnce)
{
    EXPECT_NE(error_of([] { call(sequences::Fsequence_keyframe_new, {RValue_MakeReal(12)}); }).find("Unsupported keyframe type"),
              std::string::npos);
    // Type 15 is accepted for keyframes and keys, as the message tests above use it, but not for a
    // track.
    EXPECT_NE(error_of([] { call(sequences::Fsequence_track_new, {RValue_MakeReal(15)}); }).find("Unsupported track type"),
              std::string::npos);
    EXPECT_NE(error_of([] { call(sequences::Fsequence_keyframedata_new, {}); })
                  .find("sequencekeyframedata_new() - requires a type parameter"),
              std::string::npos);

    // Two instance tracks (one inside a group) naming objects 4, 2 and 4 again.
    QXObjectBase* seq = object(sequences::Fsequence_create);
    // Wraps an object index in a key and the key in a keyframe, since a track's `keyframes`
    // property takes keyframes and not bare indexes.
    auto keyframe_with = [&](double objectIndex) {
        QXObjectBase* k = keyframe(14);
        QXObjectBase* data = key(14);
        set(data, "objectIndex", RValue_MakeReal(objectIndex));
        set(k, "channels", array_of({data}));
        return k;
    };
    QXObjectBase* first = track(14);
    set(first, "keyframes", array_of({keyframe_with(4), keyframe_with(-1)}));
    QXObjectBase* second = track(14);
    set(second, "keyframes", array_of({keyframe_with(2), keyframe_with(4)}));
    QXObjectBase* group = track(11);
    set(group, "tracks", array_of({second}));
    set(seq, "tracks", array_of({group, first}));
    // The sequence holds its tracks in reverse, so `first` is visited before the group. It gives
    // 4, and its -1 is left out because it names no object. The group's inner track then adds 2,
    // and its 4 is already listed. Going through the tracks as written would give 2, 4 instead.
    EXPECT_EQ(reals_of(call(sequences::Fsequence_get_objects, {RValue_MakeObject(seq)})), (std::vector<double>{4, 2}));
}

}  // namespace
}  // namespace sequence_test
