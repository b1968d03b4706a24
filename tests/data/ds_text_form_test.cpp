// The text forms of the data structures: the exact records, round trips with nested arrays,
// the older versions and the legacy map text, pointers that never cross a text, and damaged
// texts that leave an empty structure and a console line.
#include <string>

#include "data/ds_list.h"
#include "data/ds_queue.h"
#include "data/ds_text_form.h"
#include "ds_fixture.h"

using namespace ds_test;

namespace {

using DsTextForms = DsTest;

// Writes the four bytes with the lowest first and two digits per byte, high half first, as the
// text forms store their numbers: 1 gives "01000000" and 100000 gives "A0860100".
std::string hex_u32(uint32_t v)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 4; ++i, v >>= 8) {
        out += digits[(v >> 4) & 15];
        out += digits[v & 15];
    }
    return out;
}

// Exact texts pin the format for the simple lists. The mixed list is written, read and written
// again, and equal texts then show that no kind or nested value was lost on the way.
TEST_F(DsTextForms, ListRecordsAreExactAndReadBackEqualNestedArraysIncluded)
{
    const double l = real("ds_list_create");
    // Eight digits of version are followed by eight digits of count, here zero.
    EXPECT_EQ(text("ds_list_write", {l}), "2F01000000000000");
    call("ds_list_add", {l, 1.0});
    // The record adds eight digits for the kind, zero for a real, and sixteen for the bytes of
    // 1.0, lowest first.
    EXPECT_EQ(text("ds_list_write", {l}), "2F0100000100000000000000000000000000F03F");
    call("ds_list_add", {l, "abc", array({2, array({3, "x", Value::int32(-4)})}), Value(RValue_MakeInt64(1) , false),
                         Value::boolean(true), Value::undefined()});
    const std::string written = text("ds_list_write", {l});
    const double back = real("ds_list_create");
    call("ds_list_read", {back, written.c_str()});
    EXPECT_EQ(text("ds_list_write", {back}), written);
    EXPECT_EQ(text("ds_list_find_value", {back, 2}), "[ 2,[ 3,\"x\",-4 ] ]");
    // Position 4 holds the boolean, which must come back as a boolean and not as the number 1.
    EXPECT_EQ(call("ds_list_find_value", {back, 4}).kind(), uint32_t(KIND_BOOL));
    // With the legacy flag every record is read as {kind, real, text}: not the same list.
    call("ds_list_read", {back, written.c_str(), 1});
    EXPECT_NE(text("ds_list_write", {back}), written);
}

// A text can outlive the run that wrote it, so neither a mark nor an address in it may be acted
// upon after reading.
TEST_F(DsTextForms, MarksArePlainNumbersInTheTextAndPointersNeverCrossIt)
{
    const double l = real("ds_list_create");
    const double inner = real("ds_list_create");
    call("ds_list_add", {l, inner});
    call("ds_list_mark_as_list", {l, 0});
    CDS_List* list = DS_Lists().Get(int32_t(l));
    // The pointer goes in through the list itself; it holds a real address, so zeros in the text
    // prove that it was left out.
    RValue pointer = RValue_MakePtr(list);
    list->Add(&pointer);
    const std::string written = text("ds_list_write", {l});
    EXPECT_NE(written.find("0300000000000000" "00000000"), std::string::npos) << "a ptr is written as zeros";
    const double back = real("ds_list_create");
    call("ds_list_read", {back, written.c_str()});
    EXPECT_EQ(call("ds_list_is_list", {back, 0}).v.real, 0) << "the mark does not come back";
    EXPECT_EQ(real("ds_list_find_value", {back, 0}), inner);
    // A record whose ptr holds an address reads back as a null ptr.
    const std::string forged = "2F010000" + hex_u32(1) + "03000000" + "EFBEADDE00000000";
    call("ds_list_read", {back, forged.c_str()});
    Value p = call("ds_list_find_value", {back, 0});
    EXPECT_EQ(p.kind(), uint32_t(KIND_PTR));
    EXPECT_EQ(p.v.ptr, nullptr);
}

TEST_F(DsTextForms, QueueGridPriorityAndStackRecords)
{
    const double q = real("ds_queue_create");
    for (int i = 0; i < 3; ++i) call("ds_queue_enqueue", {q, i + 1});
    call("ds_queue_dequeue", {q});
    const std::string qt = text("ds_queue_write", {q});
    // After the version come the tail 3, the head 1 and the 16 cells of the array: three values
    // went in and one came out.
    EXPECT_EQ(qt.substr(0, 32), "CB000000" + hex_u32(3) + hex_u32(1) + hex_u32(16));
    // A record of a real takes 24 digits, 8 for the kind and 16 for the value, and the four header
    // fields take 32.
    EXPECT_EQ(qt.size(), 32u + 16 * 24) << "every cell of the array, the dequeued one at cell 0";
    // The dequeued 1 is still in cell 0; the head of 1 is what keeps it out of the queue when the
    // text is read back.
    EXPECT_EQ(qt.substr(32, 24), "00000000000000000000F03F");
    const double q2 = real("ds_queue_create");
    call("ds_queue_read", {q2, qt.c_str()});
    EXPECT_EQ(real("ds_queue_head", {q2}), 2);
    EXPECT_EQ(real("ds_queue_size", {q2}), 2);

    const double g = real("ds_grid_create", {2, 3});
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y) call("ds_grid_set", {g, x, y, x * 10 + y});
    const std::string gt = text("ds_grid_write", {g});
    // Column by column: (0,0), (0,1), (0,2), (1,0) ... : the second record is cell (0,1) = 1.
    EXPECT_EQ(gt.substr(24 + 24, 24), "00000000000000000000F03F");
    // The target starts as 1 by 1, so finding 12 at (1,2) shows that reading takes over the size
    // as well.
    const double g2 = real("ds_grid_create", {1, 1});
    call("ds_grid_read", {g2, gt.c_str()});
    EXPECT_EQ(real("ds_grid_get", {g2, 1, 2}), 12);

    const double p = real("ds_priority_create");
    call("ds_priority_add", {p, "low", 1});
    call("ds_priority_add", {p, "high", 9});
    const double p2 = real("ds_priority_create");
    call("ds_priority_read", {p2, text("ds_priority_write", {p}).c_str()});
    EXPECT_EQ(text("ds_priority_find_max", {p2}), "high");

    const double s = real("ds_stack_create");
    call("ds_stack_push", {s, "a", "b"});
    const double s2 = real("ds_stack_create");
    call("ds_stack_read", {s2, text("ds_stack_write", {s}).c_str()});
    EXPECT_EQ(text("ds_stack_pop", {s2}), "b");
    // A version that does not belong to a stack leaves the values in place, whereas a damaged text
    // with the right version empties the structure.
    call("ds_stack_read", {s2, "2F01000000000000"});  // a list's version: refused, unchanged
    EXPECT_EQ(text("ds_stack_top", {s2}), "a");
}

TEST_F(DsTextForms, OlderVersionsLowerCaseDigitsAndTheLegacyMapText)
{
    const double l = real("ds_list_create");
    // Version 302, one value: an array record of 1 row is a flat array ...
    const std::string oneRow = "2e010000" + hex_u32(1) + "02000000" + hex_u32(1) + hex_u32(2) + "00000000" +
                               "000000000000f03f" + "00000000" + "0000000000000040";
    call("ds_list_read", {l, oneRow.c_str()});
    EXPECT_EQ(text("ds_list_find_value", {l, 0}), "[ 1,2 ]");
    // ... and of 2 rows an array of two arrays.
    const std::string twoRows = "2E010000" + hex_u32(1) + "02000000" + hex_u32(2) + hex_u32(1) + "00000000" +
                                "000000000000F03F" + hex_u32(0);
    call("ds_list_read", {l, twoRows.c_str()});
    EXPECT_EQ(text("ds_list_find_value", {l, 0}), "[ [ 1 ],[  ] ]");

    const double m = real("ds_map_create");
    // In this text the leading digit tells which parts are texts: 1 for the key alone, 3 for key
    // and value, 0 for neither. Numbers are written with the highest byte first, the reverse of
    // the binary records, so 40 and zeros is 2.0.
    call("ds_map_read", {m, "1:61:4000000000000000"});
    EXPECT_EQ(real("ds_map_find_value", {m, "a"}), 2.0);
    // The same key comes twice and both entries stay, so the size is 2, unlike with ds_map_add.
    call("ds_map_read", {m, "1:61:40,1:61:3F"});
    EXPECT_EQ(real("ds_map_size", {m}), 2) << "the legacy text adds without looking for the key";
    call("ds_map_read", {m, "3:6162:6364,0:3FF0000000000000000000:40"});  // a long number field is clipped
    EXPECT_EQ(text("ds_map_find_value", {m, "ab"}), "cd");
    EXPECT_EQ(real("ds_map_find_value", {m, 1.0}), 2.0);
    call("ds_map_read", {m, "zz"});
    EXPECT_EQ(real("ds_map_size", {m}), 0) << "a map is emptied before any text is judged";
}

// One case: the builtin that reads the text, the one that makes the structure, and the text to be
// refused.
struct Damaged {
    const char* reader;
    const char* create;
    std::string text;
};

// The cases lie about their own length: a count far larger than the data, a record cut short, a
// negative or enormous size. A reader must check such numbers against the text before it makes
// room for them.
TEST_F(DsTextForms, ADamagedTextLeavesAnEmptyStructureAndAConsoleLine)
{
    // Two records are promised. The first is the real 1.0, and the second a string of 3 bytes of
    // which only 2 follow.
    const std::string list = "2F010000" + hex_u32(2) + "00000000000000000000F03F" + "01000000" + hex_u32(3) + "6162";
    const std::string huge = hex_u32(1000000000);
    const std::vector<Damaged> cases = {
        {"ds_list_read", "ds_list_create", list},                                   // cut inside a string
        {"ds_list_read", "ds_list_create", "2F010000" + huge},                      // a count of 10^9
        {"ds_list_read", "ds_list_create", "2F010000" + hex_u32(1) + "02000000" + huge},  // an array of 10^9
        {"ds_map_read", "ds_map_create", "93010000" + huge},
        {"ds_map_read", "ds_map_create", "93010000" + hex_u32(1) + "00000000000000000000F03F"},  // a key alone
        {"ds_grid_read", "ds_grid_create", "5B020000" + hex_u32(100000) + hex_u32(100000)},
        {"ds_grid_read", "ds_grid_create", "5B020000" + hex_u32(0xFFFFFFFF) + hex_u32(2)},
        {"ds_queue_read", "ds_queue_create", "CB000000" + hex_u32(1) + hex_u32(0) + huge},
        {"ds_queue_read", "ds_queue_create", "CB000000" + hex_u32(5) + hex_u32(0) + hex_u32(1) + "05000000"},
        {"ds_stack_read", "ds_stack_create", "67000000" + huge},
        {"ds_priority_read", "ds_priority_create", "F7010000" + huge},
        {"ds_priority_read", "ds_priority_create", "F7010000" + hex_u32(1) + "05000000"},
    };
    for (const Damaged& c : cases) {
        // A grid needs a size to be made; it starts with cells, so the check below also shows that
        // old content is gone.
        const double id = std::string(c.create) == "ds_grid_create" ? real(c.create, {2, 2}) : real(c.create);
        testing::internal::CaptureStdout();
        call(c.reader, {id, c.text.c_str()});
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string(c.reader) + ": damaged text form, the structure is left empty"), std::string::npos)
            << c.text;
        // The writer's name comes from the reader's by changing its last four letters, so
        // ds_list_read becomes ds_list_write.
        const std::string writer = std::string(c.reader).replace(std::string(c.reader).size() - 4, 4, "write");
        const std::string empty = text(writer.c_str(), {id});
        // An empty structure writes only its header. The longest is the queue's, with four fields
        // of eight digits, which gives the limit of 32.
        EXPECT_LE(empty.size(), 32u) << c.reader << " " << empty;
    }
    // Arrays nested past the limit are refused too, without exhausting the stack.
    std::string deep = "2F010000" + hex_u32(1);
    // Each step opens an array whose single element is the next array, 5000 deep, so a reader that
    // followed them all would call itself that many times.
    for (int i = 0; i < 5000; ++i) deep += "02000000" + hex_u32(1);
    const double l = real("ds_list_create");
    testing::internal::CaptureStdout();
    call("ds_list_read", {l, deep.c_str()});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("damaged"), std::string::npos);
    EXPECT_EQ(real("ds_list_size", {l}), 0);
}

// Writing must notice that it is already inside this array, since following the reference would
// never end.
TEST_F(DsTextForms, AnArrayInsideItselfIsWrittenEmptyThere)
{
    Value a = array({1});
    // The array's only element becomes the array itself, replacing the 1.
    RValue_Copy(Array_GetElement(a.v.arr, 0), &a.v);
    const double l = real("ds_list_create");
    call("ds_list_add", {l, a});
    const double back = real("ds_list_create");
    call("ds_list_read", {back, text("ds_list_write", {l}).c_str()});
    // The outer array comes back with its one element, and the place where it met itself holds an
    // empty array.
    EXPECT_EQ(text("ds_list_find_value", {back, 0}), "[ [  ] ]");
}

}  // namespace
