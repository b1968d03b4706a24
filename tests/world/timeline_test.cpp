// Timelines: the moment lists and their lookups, the table's add, delete and names, the "TMLN"
// chunk with moments bound to EventCode records, the builtins over the table, and damaged chunks.
#include <optional>
#include <string>

#include "chunk_loading.h"
#include "datafile/tmln.h"
#include "instance_fixture.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "sequences/sequences_state.h"
#include "sequences/timeline.h"
#include "sequences/timeline_builtins.h"
#include "world/timeline_services.h"

namespace world_test {
namespace {

// Tests timelines from the bare moment list up to the script builtins. Code reaches a moment in
// two forms: a script index stored as the odd number 2 * index + 1, or a pointer to an EventCode
// record bound by the chunk loader. The fixture empties the timeline table before and after a
// test, since indices are handed out from 0 and the tests rely on them. load writes a TMLN chunk
// in memory and runs the real loader over it, while call and error_of run a builtin without an
// instance and return its number or its error text.
class TimeLineTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        sequences::reset_state();
        world::install_timeline_services();
    }
    void TearDown() override
    {
        // The table is emptied while the code services are still installed, and only then are they
        // replaced by an empty set.
        sequences::reset_state();
        timeline_code_services() = TimeLineCodeServices{};
        test_chunks::forget();
        WorldTest::TearDown();
    }

    // The loaded file's bytes, kept as a member so that they outlive load. The damage test also
    // takes its copies from here.
    std::vector<uint8_t> file;

    // An entry of nullopt writes a timeline slot without a record, which leaves a gap in the
    // table.
    bool load(const std::vector<std::optional<datafile::TimelineDefinition>>& timelines)
    {
        datafile::DataFileWriter w;
        w.add_string_table();
        datafile::write_tmln(w, timelines);
        file = w.finish();
        return test_chunks::load(file, {{"TMLN", TimeLine_Load}});
    }

    using Builtin = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);
    static double call(Builtin f, std::vector<RValue> args)
    {
        RValue r = RValue_MakeUndefined();
        f(r, nullptr, nullptr, int32_t(args.size()), args.data());
        // A result that isn't a real becomes -999, which no test expects, so a wrong kind fails
        // the comparison.
        const double v = RValue_Kind(r) == KIND_REAL ? r.real : -999.0;
        RValue_Release(&r);
        return v;
    }
    static std::string error_of(Builtin f, std::vector<RValue> args)
    {
        try {
            call(f, std::move(args));
        } catch (const QXVNLException& e) {
            return e.what();
        }
        return "";
    }
};

RValue real(double v) { return RValue_MakeReal(v); }

// Moment times and their code sit in two parallel lists, so an insertion or removal has to change
// both at the same index.
TEST_F(TimeLineTest, MomentLookupsAndRemovalShrinkBothLists)
{
    CTimeLine line;
    // The searches mark a miss differently: at-or-after gives the moment count, here 0, and
    // at-or-before gives -1.
    EXPECT_EQ(line.FindMomentAtOrAfter(1), 0);
    EXPECT_EQ(line.FindMomentAtOrBefore(1), -1);
    line.RemoveMoment(3);  // empty: nothing happens
    // Inserted out of order on purpose: the list must end up as 0, 10, 20. The script is t + 1, so
    // the code at index 1 is script 11, stored as 23.
    for (int32_t t : {20, 0, 10}) line.InsertMoment(t, t + 1);
    ASSERT_EQ(line.GetMomentCount(), 3);
    EXPECT_EQ(line.GetMomentTime(0), 0);
    EXPECT_EQ(line.GetMomentTime(2), 20);
    EXPECT_EQ(line.GetMomentEvent(1), uintptr_t(2 * 11 + 1));
    const struct {
        double t;
        // With moments at 0, 10 and 20, time 5 lies between indices 0 and 1. Time 20.5 is past the
        // end, so after is the count 3 and before is 2.
        int32_t after, before;
    } cases[] = {{5, 1, 0}, {10, 1, 1}, {20.5, 3, 2}, {-1, 0, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(line.FindMomentAtOrAfter(c.t), c.after) << c.t;
        EXPECT_EQ(line.FindMomentAtOrBefore(c.t), c.before) << c.t;
    }
    EXPECT_EQ(line.FindMomentByTime(10), 1);
    EXPECT_EQ(line.FindMomentByTime(11), -1);

    // A second script at 10 replaces the moment's code; no moment is added.
    line.InsertMoment(10, 99);
    EXPECT_EQ(line.GetMomentCount(), 3);
    line.SetMomentScript(10, 7);
    EXPECT_EQ(line.GetMomentEvent(1), uintptr_t(2 * 7 + 1));

    line.RemoveMoment(15);  // no moment there
    line.RemoveMoment(25);  // after the last
    EXPECT_EQ(line.GetMomentCount(), 3);
    line.RemoveMoment(10);
    ASSERT_EQ(line.GetMomentCount(), 2);
    EXPECT_EQ(line.GetMomentTime(1), 20);
    // The code of moment 20 has moved down together with its time. If just the times had shrunk,
    // script 7 would still be found here.
    EXPECT_EQ(line.GetMomentEvent(1), uintptr_t(2 * 21 + 1));
    // An index past the end gives 0, the value for no code.
    EXPECT_EQ(line.GetMomentEvent(2), 0u);
    EXPECT_EQ(line.FindMomentAtOrAfter(20.5), 2);
}

TEST_F(TimeLineTest, TableAddDeleteAndNames)
{
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(TimeLine_Add(), i);
    EXPECT_STREQ(TimeLine_GetName(2), "__newtimeline2");
    // Puts a moment into entry 1, so the test can see it move when entry 0 is deleted.
    TimeLine_Get(1)->InsertMoment(4, 0);
    EXPECT_EQ(TimeLine_FindByName("__newtimeline1"), 1);
    EXPECT_EQ(TimeLine_FindByName("__NEWTIMELINE1"), -1);

    // Deletion shifts the later timelines down one index and leaves an empty entry at the end. The
    // count therefore stays 3, while the live count drops to 2.
    EXPECT_TRUE(TimeLine_Delete(0));
    EXPECT_EQ(TimeLine_Count(), 3);
    EXPECT_EQ(TimeLine_CountLive(), 2);
    EXPECT_STREQ(TimeLine_GetName(0), "__newtimeline1");
    EXPECT_EQ(TimeLine_Get(0)->GetMomentCount(), 1);
    EXPECT_STREQ(TimeLine_GetName(1), "__newtimeline2");
    EXPECT_FALSE(TimeLine_Exists(2));
    EXPECT_STREQ(TimeLine_GetName(2), "<undefined>");
    EXPECT_STREQ(TimeLine_GetName(-1), "<undefined>");
    EXPECT_FALSE(TimeLine_Delete(2));
    EXPECT_EQ(TimeLine_Add(), 3);  // the emptied entry is not reused
}

TEST_F(TimeLineTest, ChunkBindsMomentCodeAndPrepareNamesTheMoments)
{
    datafile::TimelineDefinition a;
    a.name = "tl_intro";
    // A moment here is its time, its code index and whether it has an event record. The three
    // cover a record with code, a record without code and no record.
    a.moments = {{0, 5, true}, {10, -1, true}, {20, 6, false}};
    datafile::TimelineDefinition b;
    b.moments = {{3, 7, true}};
    ASSERT_TRUE(load({a, std::nullopt, b}));

    EXPECT_EQ(TimeLine_Count(), 3);
    EXPECT_EQ(TimeLine_CountLive(), 2);
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_STREQ(TimeLine_GetName(0), "tl_intro");
    EXPECT_STREQ(TimeLine_GetName(2), "<undefined>");  // no name
    EXPECT_EQ(TimeLine_FindByName("tl_intro"), 0);
    const CTimeLine* line = TimeLine_Get(0);
    ASSERT_EQ(line->GetMomentCount(), 3);
    EXPECT_EQ(line->GetMomentTime(2), 20);
    // A loaded moment holds the address of an EventCode record, so the cast is valid here but not
    // for moments added by script, which hold an odd number.
    const auto* first = reinterpret_cast<const EventCode*>(line->GetMomentEvent(0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->code, nullptr);
    EXPECT_EQ(first->code->index, 5);
    const auto* second = reinterpret_cast<const EventCode*>(line->GetMomentEvent(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->code, nullptr);        // an empty action list: no code
    EXPECT_EQ(line->GetMomentEvent(2), 0u);  // no event record

    EXPECT_TRUE(TimeLine_Prepare());
    const runtime::ErrorEventContext& context = runtime::error_event_context();
    // Prepare leaves the error context at the last moment it visited, which is time 3 of timeline
    // 2.
    EXPECT_EQ(context.eventType, runtime::kEventTypeTimeline);
    EXPECT_EQ(context.objectIndex, 2);
    EXPECT_EQ(context.eventNumber, 3);

    // A runtime error raised in a moment names the timeline through the report seam.
    runtime::ErrorReportNames names = runtime::error_report_names();
    names.timeline_name = TimeLine_GetName;
    runtime::set_error_report_names(names);
    // Points the context by hand at timeline 0, step 10, as if that moment were running when the
    // error is raised.
    runtime::error_event_context().objectIndex = 0;
    runtime::error_event_context().eventNumber = 10;
    std::string report;
    try {
        VM_ThrowError("oops");
    } catch (const QXVNLException& e) {
        RValue* cell = RValue_Kind(e.GetValue()) == KIND_OBJECT ? e.GetValue().obj->FindMemberByName("longMessage") : nullptr;
        if (cell != nullptr) report = RValue_StringTextOrEmpty(cell);
    }
    EXPECT_NE(report.find("at time step10\nof time line tl_intro:"), std::string::npos) << report;
    // Puts back the empty set, so the callback isn't left behind for later tests.
    runtime::set_error_report_names({});

    // Clearing and deleting free the loaded EventCode records (ASan sees a leak otherwise).
    TimeLine_Get(0)->Clear();
    EXPECT_EQ(TimeLine_Get(0)->GetMomentCount(), 0);
    EXPECT_TRUE(TimeLine_Delete(0));
    // The delete moved every later entry down one, gap included, so the timeline loaded at index 2
    // is now at 1.
    EXPECT_EQ(TimeLine_Get(1)->GetMomentCount(), 1);
}

TEST_F(TimeLineTest, DamagedChunkFailsCleanly)
{
    datafile::TimelineDefinition a;
    a.name = "tl";
    a.moments = {{0, 5, true}, {10, 6, true}};
    ASSERT_TRUE(load({a}));
    const std::vector<uint8_t> good = file;
    // The record's moment count (body: count, offset; record: name, m) set huge, and the record
    // offset pointed past the file.
    const uint32_t body = uint32_t(std::string(reinterpret_cast<const char*>(good.data()), good.size()).find("TMLN")) + 8;
    const uint32_t record = runtime::FileView::load_u32(good.data() + body + 4);
    std::vector<uint8_t> huge = good;
    // The count is little-endian, so setting its first and last bytes turns 2 into 0x3F0000FF.
    huge[record + 4] = 0xFF;
    huge[record + 7] = 0x3F;
    EXPECT_FALSE(test_chunks::load(huge, {{"TMLN", TimeLine_Load}}));
    // The table entry is counted although its record was refused.
    EXPECT_EQ(TimeLine_Count(), 1);
    std::vector<uint8_t> far = good;
    far[body + 4] = 0xF0;
    far[body + 7] = 0x7F;
    EXPECT_FALSE(test_chunks::load(far, {{"TMLN", TimeLine_Load}}));
    std::vector<uint8_t> many = good;
    // Turns the count of 1 into 0x40000001. This load is refused before the table gets an entry,
    // so the count afterwards is 0.
    many[body + 3] = 0x40;  // a timeline count far beyond the chunk
    EXPECT_FALSE(test_chunks::load(many, {{"TMLN", TimeLine_Load}}));
    EXPECT_EQ(TimeLine_Count(), 0);
}

TEST_F(TimeLineTest, BuiltinsOverTheTable)
{
    using namespace sequences;
    EXPECT_EQ(call(Ftimeline_add, {}), 0);
    // Script ids from 100000 up are stored without that base: 100020 is kept as script 20, which
    // the check on moment 2 below reads as 41. A small id such as 4 is kept as it is.
    for (int32_t t : {0, 10, 20}) call(Ftimeline_moment_add_script, {real(0), real(t), real(100000 + t)});
    EXPECT_EQ(call(Ftimeline_size, {real(0)}), 3);
    EXPECT_EQ(call(Ftimeline_max_moment, {real(0)}), 20);
    call(Ftimeline_moment_add_script, {real(0), real(10), real(4)});  // replaces the code at 10
    EXPECT_EQ(call(Ftimeline_size, {real(0)}), 3);
    EXPECT_EQ(TimeLine_Get(0)->GetMomentEvent(1), uintptr_t(2 * 4 + 1));
    EXPECT_EQ(TimeLine_Get(0)->GetMomentEvent(2), uintptr_t(2 * 20 + 1));
    call(Ftimeline_moment_clear, {real(0), real(10)});
    EXPECT_EQ(call(Ftimeline_size, {real(0)}), 2);
    EXPECT_EQ(call(Ftimeline_max_moment, {real(0)}), 20);
    call(Ftimeline_clear, {real(0)});
    EXPECT_EQ(call(Ftimeline_size, {real(0)}), 0);
    EXPECT_EQ(call(Ftimeline_exists, {real(0)}), 1);
    EXPECT_EQ(call(Ftimeline_exists, {real(1)}), 0);
    // An existing timeline without moments gives 0, while a missing one gives -1.
    EXPECT_EQ(call(Ftimeline_max_moment, {real(0)}), 0) << "no moments";
    // A missing timeline: size and last moment -1; delete gives 1 when it deletes.
    EXPECT_EQ(call(Ftimeline_size, {real(5)}), -1);
    EXPECT_EQ(call(Ftimeline_max_moment, {real(5)}), -1);
    EXPECT_EQ(call(Ftimeline_delete, {real(0)}), 1);
    EXPECT_EQ(call(Ftimeline_exists, {real(0)}), 0);
    EXPECT_NE(error_of(Ftimeline_delete, {real(0)}).find("Trying to delete non-existing timeline."), std::string::npos);
    ::testing::internal::CaptureStdout();
    // This builtin just prints its notice, so it raises nothing even though timeline 0 has been
    // deleted.
    call(Ftimeline_moment_add, {real(0), real(1), real(2)});
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("timeline_moment_add :: deprecated function"),
              std::string::npos);
}

}  // namespace
}  // namespace world_test
