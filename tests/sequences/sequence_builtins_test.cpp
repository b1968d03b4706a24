// The sequence builtins that make, find, destroy and set up sequences: the stored values, the
// lookups by object, name and index, and their errors.
#include <string>
#include <vector>

#include "data/data_state.h"
#include "data/ds_map.h"
#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "sequence_fixture.h"
#include "sequences/sequence_builtins.h"

namespace sequence_test {
namespace {

// Calls the sequence builtins directly with argument lists and checks the results, the stored
// state and the error texts. The helpers turn a result into a plain number or an error into a
// string, so most checks fit on one line. Sequences are made with Fsequence_create and then
// addressed by object, id or name, while tracks are built in C++ and passed to the builtins as
// objects or ids. The track tests also read keyframes back as ds maps and collect the objects used
// by nested sequences.
double real(Builtin f, std::vector<RValue> args)
{
    RValue r = call_builtin(f, std::move(args));
    // Anything but a real becomes -999, which keeps an undefined or string result apart from the
    // -1 that the builtins return. The number is copied out before the release.
    const double v = RValue_Kind(r) == KIND_REAL ? r.real : -999.0;
    RValue_Release(&r);
    return v;
}

// Gives an empty text when nothing is raised, so a search for the expected message then fails.
// Exceptions of other types pass through to the test framework.
std::string error_of(Builtin f, std::vector<RValue> args)
{
    try {
        real(f, std::move(args));
    } catch (const QXVNLException& e) {
        return e.what();
    }
    return "";
}

RValue text(const char* s)
{
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, s);
    return v;
}

using SequenceBuiltinsTest = SequenceTest;

TEST_F(SequenceBuiltinsTest, SettersStoreTheirRulesAndGettersReadThem)
{
    using namespace sequences;
    RValue made = RValue_MakeUndefined();
    // Called directly and not through real, which would release the object and return only a
    // number.
    Fsequence_create(made, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(RValue_Kind(made), uint32_t(KIND_OBJECT));
    auto* sequence = static_cast<CSequence*>(made.obj);
    const RValue id = RValue_MakeReal(sequence->sequenceId);

    // A length loses its fraction, so 12.9 is stored as 12 and 0.5 as 0, while a speed keeps it,
    // as 12.5 shows. Negative lengths and speeds both become 0.
    const struct {
        Builtin set;
        double value;
        Builtin get;
        double stored;
    } cases[] = {
        {Fsequence_length, 12.9, Fsequence_get_length, 12},
        {Fsequence_length, 0.5, Fsequence_get_length, 0},
        {Fsequence_length, -5, Fsequence_get_length, 0},
        {Fsequence_fps, -5, Fsequence_get_fps, 0},
        {Fsequence_fps, 12.5, Fsequence_get_fps, 12.5},
        {Fsequence_loopmode, 7, Fsequence_get_loopmode, 7},  // not validated here
    };
    for (const auto& c : cases) {
        // Setters return -1 on success too, so only reading the value back shows that it was
        // stored.
        EXPECT_EQ(real(c.set, {id, RValue_MakeReal(c.value)}), -1);
        EXPECT_DOUBLE_EQ(real(c.get, {id}), c.stored) << c.value;
    }
    // The name is set through the object and then read through the name itself, which covers two
    // of the lookup forms; the table above used the id.
    EXPECT_EQ(real(Fsequence_name, {made, text("seq_a")}), -1);
    RValue name = RValue_MakeUndefined();
    RValue byName = text("seq_a");
    // The result is a string, which real would turn into -999, so the builtin is called directly
    // and both strings are released afterwards.
    Fsequence_get_name(name, nullptr, nullptr, 1, &byName);
    EXPECT_STREQ(RValue_StringTextOrEmpty(&name), "seq_a");
    RValue_Release(&name);
    RValue_Release(&byName);

    // A sequence that is not found: -1 without an error.
    EXPECT_EQ(real(Fsequence_get_length, {RValue_MakeReal(99)}), -1);
    EXPECT_EQ(real(Fsequence_length, {RValue_MakeReal(99), RValue_MakeReal(3)}), -1);
}

TEST_F(SequenceBuiltinsTest, ExistsDestroyAndTheirErrors)
{
    using namespace sequences;
    RValue made = RValue_MakeUndefined();
    Fsequence_create(made, nullptr, nullptr, 0, nullptr);
    auto* sequence = static_cast<CSequence*>(made.obj);
    const RValue id = RValue_MakeReal(sequence->sequenceId);
    EXPECT_EQ(real(Fsequence_exists, {made}), 1);
    EXPECT_EQ(real(Fsequence_exists, {id}), 1);

    // A sequence from the game data must survive destroy. The check by id confirms that it does,
    // and clearing the flag lets the destroy at the end of the test succeed.
    sequence->fromData = true;
    EXPECT_NE(error_of(Fsequence_destroy, {id}).find("sequence_destroy() - can't delete a sequence created in the IDE"),
              std::string::npos);
    EXPECT_EQ(real(Fsequence_exists, {id}), 1);
    sequence->fromData = false;

    // Destroy and get raise an error for the unknown id 99, unlike the length getter and setter,
    // which answer -1. The setters given only an id are one argument short, and the empty lists
    // check each builtin's own count message.
    const struct {
        Builtin f;
        std::vector<RValue> args;
        const char* error;
    } cases[] = {
        {Fsequence_destroy, {RValue_MakeReal(99)}, "sequence_destroy() - specified sequence not valid"},
        {Fsequence_destroy, {}, "sequence_destroy() - requires a sequence ID or object"},
        {Fsequence_get, {RValue_MakeReal(99)}, "sequence_get() - specified sequence not valid"},
        {Fsequence_get, {}, "sequence_get() - requires a sequence ID"},
        {Fsequence_exists, {}, "sequence_exists() - requires a sequence ID or struct"},
        {Fsequence_get_length, {}, "sequence_get_length() - wrong number of arguments"},
        {Fsequence_length, {id}, "sequence_length() - wrong number of arguments"},
        {Fsequence_name, {id}, "sequence_name() - wrong number of arguments"},
    };
    for (const auto& c : cases) EXPECT_NE(error_of(c.f, c.args).find(c.error), std::string::npos) << c.error;

    // Destroyed through the object this time. Afterwards neither the id nor the object counts as
    // an existing sequence.
    EXPECT_EQ(real(Fsequence_destroy, {made}), -1);
    EXPECT_EQ(real(Fsequence_exists, {id}), 0);
    EXPECT_EQ(real(Fsequence_exists, {made}), 0);
}

class SequenceTrackBuiltinsTest : public SequenceTest {
protected:
    // The keyframe builtin returns the index of a ds map that the tests never destroy themselves,
    // so the data state is reset after each one, before the base class tears down.
    void TearDown() override
    {
        data::reset_state();
        SequenceTest::TearDown();
    }
    // Reads a builtin's array of ids as plain numbers, copied before the array is released. A
    // result that is not an array gives an empty list, which then fails the comparison with the
    // expected ids.
    static std::vector<double> ids(Builtin f, RValue arg)
    {
        RValue r = RValue_MakeUndefined();
        f(r, nullptr, nullptr, 1, &arg);
        std::vector<double> out;
        if (RValue_Kind(r) == KIND_ARRAY)
            for (int32_t i = 0; i < Array_GetLength(r.arr); ++i) out.push_back(Array_GetElement(r.arr, i)->real);
        RValue_Release(&r);
        return out;
    }
};

TEST_F(SequenceTrackBuiltinsTest, ANestedSequenceKeyframeMapHoldsExactlyItsFields)
{
    using namespace sequences;
    auto* nested = new CSequenceBaseTrack(TRACK_SEQUENCE);
    // Frame 5, length 2 and stretched. These are the values the map must report under "key",
    // "length" and "stretch".
    auto* key = add_key<CSequenceTrackKey>(nested->store, 5, 2, true);
    key->sequence = 3;
    const RValue track = RValue_MakeObject(nested);
    EXPECT_EQ(real(Fsequence_track_get_numkeyframes, {track}), 1);
    const double id = real(Fsequence_track_get_keyframe, {track, RValue_MakeReal(0)});
    // A missing keyframe is reported as -1, so the id is checked before it is used as a map index.
    ASSERT_GE(id, 0);
    const DsMap* map = DsMap_FromIndex(int32_t(id));
    ASSERT_NE(map, nullptr);
    // The size check together with the five lookups below shows that the map holds these fields
    // and no others.
    EXPECT_EQ(map->GetSize(), 5);
    const struct {
        const char* key;
        double value;
    } fields[] = {{"key", 5}, {"length", 2}, {"stretch", 1}, {"disabled", 0}, {"sequence_index", 3}};
    for (const auto& f : fields) {
        const RValue* v = map->FindValue(f.key);
        ASSERT_NE(v, nullptr) << f.key;
        EXPECT_DOUBLE_EQ(v->real, f.value) << f.key;
    }
    // The track has one keyframe, so 1 and -1 are the nearest indexes outside the range. Both give
    // -1 without an error.
    EXPECT_EQ(real(Fsequence_track_get_keyframe, {track, RValue_MakeReal(1)}), -1);
    EXPECT_EQ(real(Fsequence_track_get_keyframe, {track, RValue_MakeReal(-1)}), -1);

    // A group track has no keyframes; a real key reports its value and no curve.
    auto* group = new CSequenceBaseTrack(TRACK_GROUP);
    EXPECT_EQ(real(Fsequence_track_get_keyframe, {RValue_MakeObject(group), RValue_MakeReal(0)}), -1);
    EXPECT_EQ(real(Fsequence_track_get_numkeyframes, {RValue_MakeObject(group)}), 0);
    auto* realTrack = new CSequenceBaseTrack(TRACK_REAL);
    add_key<CRealTrackKey>(realTrack->store, 0)->value = 0.5f;
    // This time the track is passed by its id instead of as an object.
    const DsMap* realMap = DsMap_FromIndex(
        int32_t(real(Fsequence_track_get_keyframe, {RValue_MakeReal(realTrack->trackId), RValue_MakeReal(0)})));
    ASSERT_NE(realMap, nullptr);
    // The four fields shared with the nested-sequence key, "key", "length", "stretch" and
    // "disabled", plus "value" and "curve_index" make six.
    EXPECT_EQ(realMap->GetSize(), 6);
    EXPECT_DOUBLE_EQ(realMap->FindValue("value")->real, 0.5);
    EXPECT_DOUBLE_EQ(realMap->FindValue("curve_index")->real, -1);
}

TEST_F(SequenceTrackBuiltinsTest, TrackListsNamesAndTypes)
{
    using namespace sequences;
    RValue made = RValue_MakeUndefined();
    Fsequence_create(made, nullptr, nullptr, 0, nullptr);
    auto* sequence = static_cast<CSequence*>(made.obj);
    auto* a = new CSequenceBaseTrack(TRACK_GROUP);
    auto* b = new CSequenceBaseTrack(TRACK_REAL);
    auto* c = new CSequenceBaseTrack(TRACK_BOOL);
    b->name = "pos";
    sequence->AddTrack(a);
    sequence->AddTrack(b);
    a->AddSubTrack(c);
    // The track added last comes first, so b precedes a. The subtrack c is missing because only
    // the top level is listed.
    EXPECT_EQ(ids(Fsequence_get_tracks, made), (std::vector<double>{double(b->trackId), double(a->trackId)}));
    // Asking the group track for its own tracks is what reveals c.
    EXPECT_EQ(ids(Fsequence_track_get_tracks, RValue_MakeObject(a)), (std::vector<double>{double(c->trackId)}));
    EXPECT_EQ(real(Fsequence_track_get_type, {RValue_MakeReal(b->trackId)}), TRACK_REAL);
    RValue name = RValue_MakeUndefined();
    RValue arg = RValue_MakeObject(b);
    Fsequence_track_get_name(name, nullptr, nullptr, 1, &arg);
    EXPECT_STREQ(RValue_StringTextOrEmpty(&name), "pos");
    RValue_Release(&name);
    // No track has the id -5; the lookup answers -1 instead of raising an error.
    EXPECT_EQ(real(Fsequence_track_get_type, {RValue_MakeReal(-5)}), -1);
    EXPECT_NE(error_of(Fsequence_track_get_tracks, {}).find("sequence_track_get_numkeyframes() - wrong number of arguments"),
              std::string::npos);
}

// A sequence whose nested-sequence track names it from two keys: the walk branches at every
// level, so without memory of what it has walked it would take 2^64 steps.
TEST_F(SequenceTrackBuiltinsTest, ObjectsOfASequenceThatNestsItselfTwiceAreFoundOnce)
{
    using namespace sequences;
    RValue made = RValue_MakeUndefined();
    Fsequence_create(made, nullptr, nullptr, 0, nullptr);
    auto* self = static_cast<CSequence*>(made.obj);
    RValue madeOther = RValue_MakeUndefined();
    Fsequence_create(madeOther, nullptr, nullptr, 0, nullptr);
    auto* other = static_cast<CSequence*>(madeOther.obj);
    auto* otherObjects = new CSequenceBaseTrack(TRACK_INSTANCE);
    // Object 7 is used only by the other sequence, so finding it proves that the walk enters
    // nested sequences.
    add_key<CInstanceTrackKey>(otherObjects->store, 0)->objectIndex = 7;
    other->AddTrack(otherObjects);
    auto* objects = new CSequenceBaseTrack(TRACK_INSTANCE);
    add_key<CInstanceTrackKey>(objects->store, 0)->objectIndex = 4;
    self->AddTrack(objects);
    auto* nested = new CSequenceBaseTrack(TRACK_SEQUENCE);
    // The key names its sequence by id, which is how a sequence can contain itself.
    add_key<CSequenceTrackKey>(nested->store, 0)->sequence = self->sequenceId;
    add_key<CSequenceTrackKey>(nested->store, 5)->sequence = other->sequenceId;
    // The two references to itself surround the one to the other sequence. On meeting the first,
    // the walk must skip only that key and go on, or it would never reach object 7.
    add_key<CSequenceTrackKey>(nested->store, 10)->sequence = self->sequenceId;
    self->AddTrack(nested);
    // Object 4 belongs to the sequence itself and is listed once, although two keys lead back to
    // it.
    EXPECT_EQ(ids(Fsequence_get_objects, made), (std::vector<double>{4, 7}));
}

}  // namespace
}  // namespace sequence_test
