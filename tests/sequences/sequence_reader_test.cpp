// The "SEQN" and "ACRV" readers over files written by the data-file writer: what the tracks,
// keys and curves read as, and damaged chunks failing cleanly.
#include "sequence_fixture.h"

#include <cstring>
#include <limits>

#include "chunk_loading.h"
#include "datafile/seqn.h"
#include "sequences/anim_curve.h"
#include "sequences/sequence_reader.h"

namespace {

using datafile::SequenceWord;
using sequence_test::SequenceTest;
using W = datafile::SequenceWord;
using sequence_test::reset_sequences_and_below;

// Builds sequence and curve definitions in memory, has the data-file writer turn them into bytes,
// and loads those bytes through the curve and sequence chunk readers. The tests then inspect the
// objects and global tables the load produced. `load_one` is the usual path: it writes one
// sequence, loads it and returns slot 0. A second group of tests shortens a loadable file or
// overwrites single words in it and expects the load to return false. Where those tests load in a
// loop, they reset the global tables and forget the chunks themselves between rounds.
datafile::SequenceTrackDefinition track(const std::string& model, const std::string& name = "")
{
    datafile::SequenceTrackDefinition t;
    t.model = "GM" + model;
    t.name = name;
    return t;
}

// Each channel is a flat list of words whose first word is the channel number. The words after it
// depend on the track type, so a key fits only the kind of track it is written for.
datafile::SequenceKeyframeDefinition key(float frame, float length, std::vector<datafile::SequenceChannel> channels,
                                         bool stretch = false)
{
    datafile::SequenceKeyframeDefinition k;
    k.frame = frame;
    k.length = length;
    k.stretch = stretch;
    k.channels = std::move(channels);
    return k;
}

class SequenceReaderTest : public SequenceTest {
protected:
    std::vector<uint8_t> file;

    void TearDown() override
    {
        test_chunks::forget();
        SequenceTest::TearDown();
    }
    std::vector<uint8_t> build(const std::vector<datafile::SequenceDefinition>& sequences,
                               const std::vector<datafile::CurveDefinition>& curves = {})
    {
        datafile::DataFileWriter w;
        // The string table first, so that the sequence chunk is the file's last.
        w.add_string_table();
        if (!curves.empty()) datafile::write_acrv(w, curves);
        std::vector<std::optional<datafile::SequenceDefinition>> list(sequences.begin(), sequences.end());
        datafile::write_seqn(w, list);
        return w.finish();
    }
    bool load(std::vector<uint8_t>& bytes)
    {
        return test_chunks::load(bytes, {{"ACRV", AnimCurve_ReadACRV}, {"SEQN", Sequence_Load}});
    }
    // The first sequence of a file of one sequence.
    CSequence* load_one(const datafile::SequenceDefinition& s, const std::vector<datafile::CurveDefinition>& curves = {})
    {
        file = build({s}, curves);
        // EXPECT, as the fatal ASSERT macros cannot be used in a function that returns a value.
        // Callers check the pointer for null before they use it.
        EXPECT_TRUE(load(file));
        return SequenceManager::GetSequence(0);
    }
};

TEST_F(SequenceReaderTest, SequenceFieldsAndEventKeyframes)
{
    datafile::SequenceDefinition s;
    s.name = "seq_intro";
    s.mode = 2;
    s.speed = 12;
    s.speed_type = 1;
    s.length = 60;
    s.xorigin = -3;
    s.yorigin = 4;
    s.volume = 0.5f;
    // Frames close to a whole number snap to it: 59.9999 is about 0.0001 away and reads as 60,
    // while 59.9997 is about 0.0003 away and stays. The later key is written first, so the order
    // checked below comes from sorting by frame. The length of 7 reads back as 0.
    s.messages = {key(59.9999f, 7, {datafile::message_channel(0, {"a", "b"})}), key(59.9997f, 0, {datafile::message_channel(0, {"c"})})};
    s.moments = {key(3, 9, {datafile::moment_channel(0, "scr_moment")}), key(4, 0, {{W::i(0), W::i(0)}, {W::i(1), W::i(0)}})};
    CSequence* seq = load_one(s);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->name, "seq_intro");
    EXPECT_EQ(seq->playbackMode, 2);
    EXPECT_EQ(seq->playbackSpeedType, 1);
    EXPECT_FLOAT_EQ(seq->xorigin, -3);
    EXPECT_TRUE(seq->fromData);
    ASSERT_EQ(seq->messageEventKeyframes->GetKeyCount(), 2);
    EXPECT_FLOAT_EQ(seq->messageEventKeyframes->Get(0)->frame, 59.9997f);
    EXPECT_EQ(seq->messageEventKeyframes->Get(1)->frame, 60.0f);
    EXPECT_EQ(seq->messageEventKeyframes->Get(1)->length, 0.0f);
    auto* messages = static_cast<CMessageEventKey*>(Keyframe_GetFirstChannelKey(seq->messageEventKeyframes->Get(1)));
    EXPECT_EQ(messages->messages, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(seq->momentKeyframes->GetKeyCount(), 2);
    auto* moment = static_cast<CMomentEventKey*>(Keyframe_GetFirstChannelKey(seq->momentKeyframes->Get(0)));
    EXPECT_EQ(moment->pendingName, "scr_moment");
    EXPECT_EQ(seq->momentKeyframes->Get(0)->length, 0.0f);
    EXPECT_EQ(seq->momentKeyframes->Get(1)->channels.count(), 2);
}

TEST_F(SequenceReaderTest, TracksReadInReverseOrderWithTagsAndSubTracks)
{
    datafile::SequenceDefinition s;
    auto a = track("GroupTrack", "A");
    auto real = track("RealTrack", "position");
    real.parameter = true;
    real.keys = {key(0, 1, {{W::i(0), W::real(1), W::i(0), W::i(-1)}})};
    a.sub_tracks = {real};
    auto b = track("GraphicTrack", "B");
    // Tag 1 makes a track invisible and tag 2 makes it not enabled; `A`, without tags, is both
    // visible and enabled.
    b.tags = {{1, 0}, {7, 0}};
    auto c = track("BoolTrack", "C");
    c.tags = {{2, 0}};
    s.tracks = {a, b, c};
    CSequence* seq = load_one(s);
    ASSERT_NE(seq, nullptr);
    std::vector<std::string> names;
    // The head is the last track written. `prevSibling` leads from head to tail and `nextSibling`
    // back again, so A, B, C comes out as C, B, A.
    for (CSequenceBaseTrack* t = seq->tracksHead; t != nullptr; t = t->prevSibling) names.push_back(t->name);
    EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "A"}));
    CSequenceBaseTrack* ta = seq->tracksTail;
    EXPECT_EQ(ta->tags, nullptr);
    EXPECT_TRUE(ta->IsVisible());
    EXPECT_TRUE(ta->IsEnabled());
    ASSERT_NE(ta->subTracksHead, nullptr);
    EXPECT_EQ(ta->subTracksHead->parent, ta);
    EXPECT_TRUE(ta->subTracksHead->parameterFlag);
    EXPECT_FALSE(ta->nextSibling->IsVisible());
    EXPECT_FALSE(seq->tracksHead->IsEnabled());
}

TEST_F(SequenceReaderTest, ConstantKeysBakePerTrackType)
{
    datafile::SequenceDefinition s;
    s.length = 60;
    auto real = track("RealTrack");
    // After the channel number and the value come two curve words: 0 for no embedded curve and -1
    // for no curve from the table. Without a curve the value 4 holds across the key.
    real.keys = {key(0, 10, {{W::i(0), W::real(4), W::i(0), W::i(-1)}})};
    auto colour = track("ColourTrack");
    // Each of the four channels repeats the full packed colour, and a row bakes a single component
    // of it: row 1 gives 1.0 and row 3 gives 0.0 from the same 0xFF0000FF.
    colour.keys = {key(0, 10,
                       {{W::i(0), W::u32(0xFF0000FFu), W::i(0), W::i(-1)},
                        {W::i(1), W::u32(0xFF0000FFu), W::i(0), W::i(-1)},
                        {W::i(2), W::u32(0xFF0000FFu), W::i(0), W::i(-1)},
                        {W::i(3), W::u32(0xFF0000FFu), W::i(0), W::i(-1)}})};
    s.tracks = {real, colour};
    CSequence* seq = load_one(s);
    ASSERT_NE(seq, nullptr);
    auto* r = static_cast<CSequenceParameterTrack*>(seq->tracksTail);
    auto* c = static_cast<CSequenceParameterTrack*>(seq->tracksHead);
    float v = 0;
    uint32_t packed = 0;
    ASSERT_TRUE(r->EvaluateChannel(0, 5, 60, &v, nullptr));
    EXPECT_FLOAT_EQ(v, 4);
    ASSERT_EQ(r->BakedRow(0)->size(), 2u);
    EXPECT_EQ(r->BakedRow(0)->at(1).x, 10);
    ASSERT_TRUE(c->EvaluateChannel(0, 5, 60, nullptr, &packed));
    EXPECT_EQ(packed, 0xFF0000FFu);
    ASSERT_EQ(c->BakedRow(1)->size(), 2u);
    // A colour row ends on the key's last frame, 0 + 10 - 1 = 9, whereas the real row above ends
    // at 0 + 10 = 10.
    EXPECT_EQ(c->BakedRow(1)->at(1).x, 9);
    EXPECT_FLOAT_EQ(c->BakedRow(1)->at(1).y, 1.0f);
    EXPECT_FLOAT_EQ(c->BakedRow(3)->at(0).y, 0.0f);
}

TEST_F(SequenceReaderTest, CurveKeysBakeThroughTheirCurves)
{
    // The curve rises from 0 at position 0 to 10 at position 1. A key of 20 frames starting at 0
    // puts frame 5 at 5 / 20 = 0.25, which gives 2.5.
    datafile::CurveDefinition ramp{"ramp", {{"x", 0, 16, {{0, 0, 0, 0, 0, 0}, {1, 10, 0, 0, 0, 0}}}}};
    datafile::SequenceDefinition s;
    auto table = track("RealTrack");
    // The last word picks curve 0 of the table. The value word is 0, so a result of 2.5 can only
    // have come through the curve.
    table.keys = {key(0, 20, {{W::i(0), W::real(0), W::i(0), W::i(0)}})};
    auto embedded = track("RealTrack");
    // Here the third word is 1, the table index is -1, and the curve itself follows inside the
    // key.
    embedded.keys = {key(0, 20, {{W::i(0), W::real(0), W::i(1), W::i(-1), W::embedded({"", ramp.channels})}})};
    embedded.curves = {ramp};
    s.tracks = {table, embedded};
    CSequence* seq = load_one(s, {ramp});
    ASSERT_NE(seq, nullptr);
    // Only the curve from the ACRV chunk is counted here; the one the track owns gets an id but
    // stays out of this number.
    EXPECT_EQ(AnimCurveManager::DataFileCurveCount(), 1);
    EXPECT_TRUE(AnimCurveManager::GetCurve(0)->fromData);
    // The track's owned curve took the next table slot.
    ASSERT_EQ(seq->tracksHead->ownedCurves.size(), 1u);
    EXPECT_EQ(seq->tracksHead->ownedCurves[0]->curveId, 1);
    for (CSequenceBaseTrack* t : {seq->tracksHead, seq->tracksTail}) {
        float v = 0;
        ASSERT_TRUE(static_cast<CSequenceParameterTrack*>(t)->EvaluateChannel(0, 5, 60, &v, nullptr));
        EXPECT_FLOAT_EQ(v, 2.5f);
    }
}

TEST_F(SequenceReaderTest, SpriteFramesImageIndexBetweenKeys)
{
    datafile::SequenceDefinition s;
    auto frames = track("SpriteFramesTrack");
    frames.keys = {key(0, 5, {{W::i(0), W::i(2)}}), key(10, 4, {{W::i(0), W::i(6)}})};
    auto stretched = frames;
    stretched.keys[0].stretch = true;
    s.tracks = {frames, stretched};
    CSequence* seq = load_one(s);
    ASSERT_NE(seq, nullptr);
    CSequenceBaseTrack* t = seq->tracksTail;
    // The index moves toward the next key's image over the distance between the two starts, not
    // over the key's own length: 2 + 2.5 / 10 x (6 - 2) = 3. Frame 7 lies past the first key's end
    // and before the second, which gives -1.
    EXPECT_FLOAT_EQ(SpriteFramesTrack_EvaluateImageIndex(t, 2.5f), 3);
    EXPECT_FLOAT_EQ(SpriteFramesTrack_EvaluateImageIndex(t, 7), -1);
    // The last key has no successor, so it advances one image over its own length: 6 + (11 - 10) /
    // 4 = 6.25.
    EXPECT_FLOAT_EQ(SpriteFramesTrack_EvaluateImageIndex(t, 11), 6.25f);
    EXPECT_FLOAT_EQ(SpriteFramesTrack_EvaluateImageIndex(seq->tracksHead, 7), 2 + 0.7f * 4);
}

TEST_F(SequenceReaderTest, EveryKeyedTrackTypeReadsItsChannelLayout)
{
    datafile::SequenceDefinition s;
    auto audio = track("AudioTrack");
    audio.keys = {key(0, 1, {{W::i(0), W::i(5), W::i(-1), W::i(1)}})};
    auto text = track("TextTrack");
    // The wrap word is 2 and reads as false, so it is not a plain nonzero test. The bool key's
    // 0x100 below reads as false too.
    text.keys = {key(0, 1, {{W::i(0), W::t("hello"), W::i(2), W::i(0x0102), W::i(3)}})};
    auto str = track("StringTrack");
    // Of two keys at the same frame, the first stays and the second is dropped.
    str.keys = {key(0, 1, {{W::i(0), W::t("s")}}), key(0, 1, {{W::i(0), W::t("dropped")}})};
    auto boolean = track("BoolTrack");
    boolean.keys = {key(0, 1, {{W::i(0), W::i(0x100)}})};
    auto nested = track("SequenceTrack");
    // Two entries for the same channel within one keyframe go the other way: the later one, 9,
    // wins.
    nested.keys = {key(0, 1, {{W::i(0), W::i(4)}, {W::i(0), W::i(9)}})};
    auto inst = track("InstanceTrack");
    inst.keys = {key(0, 1, {{W::i(0), W::i(3)}})};
    auto clip = track("ClipMaskTrack");
    clip.sub_tracks = {track("ClipMask_Mask"), track("ClipMask_Subject")};
    clip.other_resources = {"GMSomethingElse"};
    s.tracks = {audio, text, str, boolean, nested, inst, clip};
    CSequence* seq = load_one(s);
    ASSERT_NE(seq, nullptr);
    std::vector<CSequenceBaseTrack*> t;
    for (CSequenceBaseTrack* at = seq->tracksTail; at != nullptr; at = at->nextSibling) t.push_back(at);
    ASSERT_EQ(t.size(), 7u);
    auto first = [&](int i) { return Keyframe_GetFirstChannelKey(t[size_t(i)]->store->Get(0)); };
    EXPECT_EQ(static_cast<CAudioTrackKey*>(first(0))->soundIndex, 5);
    EXPECT_EQ(static_cast<CAudioTrackKey*>(first(0))->playbackMode, 1);
    auto* tk = static_cast<CTextTrackKey*>(first(1));
    EXPECT_EQ(tk->text, "hello");
    EXPECT_FALSE(tk->wrap);
    EXPECT_EQ(tk->alignment, 0x0102);
    EXPECT_EQ(tk->fontIndex, 3);
    EXPECT_EQ(t[2]->store->GetKeyCount(), 1);
    EXPECT_EQ(static_cast<CStringTrackKey*>(first(2))->value, "s");
    EXPECT_FALSE(static_cast<CBoolTrackKey*>(first(3))->value);
    EXPECT_EQ(static_cast<CSequenceTrackKey*>(first(4))->sequence, 9);
    EXPECT_EQ(static_cast<CInstanceTrackKey*>(first(5))->objectIndex, 3);
    EXPECT_EQ(t[6]->type, TRACK_CLIPMASK);
    // A clip mask track gets no key store, so the `first` helper above must not be called for it.
    EXPECT_EQ(t[6]->store, nullptr);
}

TEST_F(SequenceReaderTest, LinkTagsFollowChainsAndALoopCountsAsUnlinked)
{
    // Track ids follow construction order: A 0, B 1, C 2, then D 3 and E 4 linking each other.
    datafile::SequenceDefinition s;
    auto a = track("GraphicTrack", "A");
    a.keys = {key(0, 1, {{W::i(0), W::i(1)}})};
    auto b = track("GraphicTrack", "B");
    // Tag 0 carries the id of the track to link to. C names B and B names A, so resolving C takes
    // two steps.
    b.tags = {{0, 0}};
    auto c = track("GraphicTrack", "C");
    c.tags = {{0, 1}};
    c.keys = {key(5, 1, {{W::i(0), W::i(2)}})};
    auto d = track("GraphicTrack", "D");
    d.tags = {{0, 4}};
    auto e = track("GraphicTrack", "E");
    e.tags = {{0, 3}};
    s.tracks = {a, b, c, d, e};
    CSequence* seq = load_one(s);
    ASSERT_NE(seq, nullptr);
    CSequenceBaseTrack* ta = SequenceTrackTable_Find(0);
    CSequenceBaseTrack* tc = SequenceTrackTable_Find(2);
    EXPECT_EQ(tc->GetEffectiveKeyframeStore(), ta->store);
    // C's keys went to A's store.
    EXPECT_EQ(ta->store->GetKeyCount(), 2);
    CSequenceBaseTrack* td = SequenceTrackTable_Find(3);
    // D and E name each other, so following the links never reaches an end. D then falls back to
    // its own store, which is empty.
    EXPECT_EQ(td->GetEffectiveKeyframeStore(), td->store);
    EXPECT_EQ(td->GetKeyframeCount(), 0);
}

TEST_F(SequenceReaderTest, ALinkToATrackOfAnotherKeyClassCountsAsUnlinked)
{
    // Track ids: A 0 (bool keys), T 1 (text keys, linked to A). Every reader of T's keys takes
    // them as text keys, so T must never be handed A's bool keys, nor A be given T's.
    datafile::SequenceDefinition s;
    auto a = track("BoolTrack", "A");
    a.keys = {key(0, 1, {{W::i(0), W::i(1)}})};
    auto t = track("TextTrack", "T");
    t.tags = {{0, 0}};
    t.keys = {key(5, 1, {{W::i(0), W::t("hello"), W::i(0), W::i(0), W::i(-1)}})};
    s.tracks = {a, t};
    ASSERT_NE(load_one(s), nullptr);
    CSequenceBaseTrack* ta = SequenceTrackTable_Find(0);
    CSequenceBaseTrack* tt = SequenceTrackTable_Find(1);
    ASSERT_EQ(tt->type, TRACK_TEXT);
    IKeyframeStore* store = tt->GetEffectiveKeyframeStore();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->keyType, KeyType::Text);
    ASSERT_EQ(store->GetKeyCount(), 1);
    EXPECT_EQ(static_cast<CTextTrackKey*>(Keyframe_GetFirstChannelKey(store->Get(0)))->text, "hello");
    // A keeps its single bool key: the refused link also keeps T's text key from being added to
    // A's store.
    ASSERT_EQ(ta->store->GetKeyCount(), 1);
    EXPECT_EQ(Keyframe_GetFirstChannelKey(ta->store->Get(0))->keyType, KeyType::Bool);
}

TEST_F(SequenceReaderTest, PreparationBindsOnlyResolvableNames)
{
    datafile::SequenceDefinition s;
    s.events = {{0, "no_such_function"}, {3, ""}, {-1, "x"}};
    s.moments = {key(1, 0, {datafile::moment_channel(0, "no_such_function")})};
    CSequence* seq = load_one(s);
    ASSERT_NE(seq, nullptr);
    // Of the three events two are counted and none is bound; an unknown function name does not
    // fail the load.
    EXPECT_EQ(seq->eventFunctionCount, 2);
    EXPECT_EQ(seq->eventFunctions.count(), 0);
    // Preparation succeeds even when a name resolves to nothing. The moment's pending name is
    // cleared all the same, and its `event` member becomes the number -1.
    EXPECT_TRUE(Sequence_PrepareAll());
    auto* moment = static_cast<CMomentEventKey*>(Keyframe_GetFirstChannelKey(seq->momentKeyframes->Get(0)));
    EXPECT_TRUE(moment->pendingName.empty());
    RValue* event = moment->FindMemberByName("event");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->kind, KIND_REAL);
    EXPECT_EQ(event->real, -1.0);
}

// A file with every kind of record, cut or damaged, must fail to load without reading outside.
class DamagedSequenceTest : public SequenceReaderTest {
protected:
    // The message keyframe must keep its one channel with two texts, because
    // HugeCountsAndFarTextOffsetsFail reaches into it by fixed byte offsets.
    std::vector<uint8_t> full()
    {
        datafile::CurveDefinition ramp{"ramp", {{"x", 2, 4, {{0, 0, 0, 0, 0.1f, 1}, {1, 10, -0.1f, 0, 0, 0}}}}};
        datafile::SequenceDefinition s;
        s.name = "s";
        s.messages = {key(1, 0, {datafile::message_channel(0, {"m1", "m2"})})};
        auto group = track("GroupTrack", "g");
        auto real = track("RealTrack", "position");
        real.curves = {ramp};
        // The link tag names track 99, which does not exist, and the file still has to load.
        real.tags = {{0, 99}, {1, 0}};
        real.keys = {key(0, 10, {{W::i(0), W::real(0), W::i(1), W::i(-1), W::embedded({"", ramp.channels})}})};
        group.sub_tracks = {real};
        auto text = track("TextTrack");
        text.keys = {key(0, 1, {{W::i(0), W::t("t"), W::i(1), W::i(0), W::i(0)}})};
        s.tracks = {group, text};
        s.events = {{3, "f"}};
        s.moments = {key(2, 0, {datafile::moment_channel(0, "f")})};
        return build({s}, {ramp});
    }
    // Rewrites the chunk size words so the file ends `cut` bytes into the SEQN body.
    static std::vector<uint8_t> cut_seqn(std::vector<uint8_t> bytes, size_t cut)
    {
        // Both size words are rewritten to match the shortened file, so a failure comes from the
        // sequence data ending early and not from sizes that disagree. With the body at 100 and a
        // cut of 10, the file has 110 bytes, the chunk size is 10 and the outer size is 102.
        const uint32_t body = seqn_body(bytes);
        bytes.resize(body + cut);
        put(bytes, body - 4, uint32_t(cut));
        put(bytes, 4, uint32_t(bytes.size() - 8));
        return bytes;
    }
    // Chunks start at byte 8, each with a four-byte name and a four-byte size that leaves out
    // those eight bytes: a chunk at 8 with size 20 is followed by one at 36. Returns where the
    // body begins, or 0 when there is no such chunk.
    static uint32_t seqn_body(const std::vector<uint8_t>& bytes)
    {
        for (size_t at = 8; at + 8 <= bytes.size();) {
            const uint32_t size = get(bytes, at + 4);
            if (std::memcmp(&bytes[at], "SEQN", 4) == 0) return uint32_t(at + 8);
            at += 8 + size;
        }
        return 0;
    }
    // Low byte first. Bytes are widened to unsigned before the shift, since a byte of 0x80 or more
    // shifted by 24 would not fit an int. Four bytes must exist from `at` on.
    static uint32_t get(const std::vector<uint8_t>& b, size_t at)
    {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    }
    static void put(std::vector<uint8_t>& b, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
};

// The control for the damage tests: the same bytes must load untouched, or the failures would show
// nothing.
TEST_F(DamagedSequenceTest, TheWholeFileLoads)
{
    file = full();
    EXPECT_TRUE(load(file));
}

TEST_F(DamagedSequenceTest, TheChunkCutAnywhereFails)
{
    // The SEQN chunk is the file's last: cutting the file cuts the chunk.
    const std::vector<uint8_t> whole = full();
    const uint32_t body = seqn_body(whole);
    ASSERT_GT(body, 0u);
    const uint32_t size = get(whole, body - 4);
    // Stops one byte short of the full size, since the complete chunk loads. `bytes` lives for one
    // round, and the chunks are forgotten before it goes away.
    for (uint32_t cut = 0; cut < size; ++cut) {
        std::vector<uint8_t> bytes = cut_seqn(whole, cut);
        reset_sequences_and_below();
        if (cut == 0) continue;  // an empty chunk is skipped by the walk
        EXPECT_FALSE(load(bytes)) << "cut at " << cut;
        test_chunks::forget();
    }
}

TEST_F(DamagedSequenceTest, HugeCountsAndFarTextOffsetsFail)
{
    const std::vector<uint8_t> whole = full();
    const uint32_t body = seqn_body(whole);
    const uint32_t record = get(whole, body + 8);
    // One word is damaged per case. The first message keyframe starts at record + 36, with its
    // channel count 16 bytes in, its text count at 24 and its first text offset at 28. Adding 16
    // to 0xFFFFFFF0 wraps to 0 in 32 bits, so a bounds check cannot simply add and compare at that
    // width.
    const struct {
        uint32_t at;
        uint32_t value;
        const char* what;
    } damage[] = {
        {body + 4, 1000000000u, "sequence count"},
        {record + 32, 1000000000u, "message keyframe count"},
        {record + 36 + 16, 1000000000u, "message channel count"},
        {record + 36 + 24, 1000000000u, "message text count"},
        {record + 36 + 28, 0xFFFFFFF0u, "message text offset"},
        {record, uint32_t(whole.size()) + 100, "sequence name offset"},
        {body + 8, uint32_t(whole.size()) + 100, "record offset"},
    };
    for (const auto& d : damage) {
        std::vector<uint8_t> bytes = whole;
        put(bytes, d.at, d.value);
        reset_sequences_and_below();
        EXPECT_FALSE(load(bytes)) << d.what;
        test_chunks::forget();
    }
}

TEST_F(DamagedSequenceTest, AnUnknownTrackTypeFailsTheLoad)
{
    datafile::SequenceDefinition s;
    s.tracks = {track("WobbleTrack")};
    file = build({s});
    EXPECT_FALSE(load(file));
}

TEST_F(DamagedSequenceTest, DamagedCurveChunkFails)
{
    datafile::DataFileWriter w;
    datafile::write_acrv(w, {{"c", {{"x", 0, 16, {{0, 0}, {1, 1}}}}}});
    std::vector<uint8_t> whole = w.finish();
    size_t body = 0;
    for (size_t at = 8; at + 8 <= whole.size(); at += 8 + get(whole, at + 4))
        if (std::memcmp(&whole[at], "ACRV", 4) == 0) body = at + 8;
    ASSERT_GT(body, 0u);
    const uint32_t record = get(whole, body + 8);
    // Two words at the start of the chunk body, then three inside the record that body + 8 points
    // to. A record offset of 0 must be refused as well, not read as a record at the start of the
    // file.
    for (auto [at, value] : std::vector<std::pair<size_t, uint32_t>>{
             {body + 4, 1000000000u}, {body + 8, 0u}, {record + 8, 1000000000u}, {record + 12 + 12, 1000000000u},
             {record, 0xFFFFFF00u}}) {
        std::vector<uint8_t> bytes = whole;
        put(bytes, at, value);
        reset_sequences_and_below();
        EXPECT_FALSE(test_chunks::load(bytes, {{"ACRV", AnimCurve_ReadACRV}})) << at;
        test_chunks::forget();
    }
    // The undamaged bytes load after the failed rounds, which shows that the damage caused the
    // failures and that they left nothing behind to block a later load.
    reset_sequences_and_below();
    ASSERT_TRUE(test_chunks::load(whole, {{"ACRV", AnimCurve_ReadACRV}}));
    ASSERT_NE(AnimCurveManager::GetCurve(0), nullptr);
    ASSERT_EQ(AnimCurveManager::GetCurve(0)->channels.size(), 1u);
    EXPECT_EQ(AnimCurveManager::GetCurve(0)->channels[0]->points.size(), 2u);
}

}  // namespace
