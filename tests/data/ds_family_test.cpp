// The "DS.." family's table: 136 rows in the family's order, every one built, and registration
// appends them all.
#include <string>

#include "ds_fixture.h"

using namespace ds_test;

namespace {

// The lengths of the runs add up to 136, the number of rows, so the loop below visits each row
// once. A row added to the family needs its run and the total changed together.
TEST(DsFamily, RowsComeInTheFamilysOrderWithTheirArgumentCounts)
{
    const std::vector<runtime::BuiltinRow> rows = data::ds_family_rows();
    ASSERT_EQ(rows.size(), 136u);
    // Runs of the same prefix, in order, with their lengths.
    const std::vector<std::pair<std::string, int>> runs = {
        {"ds_set_precision", 1}, {"ds_exists", 1}, {"ds_list_", 23}, {"ds_map_", 28}, {"ds_map_secure_", 4},
        {"ds_queue_", 12},       {"ds_stack_", 11}, {"ds_priority_", 16}, {"ds_grid_", 40},
    };
    // The row index runs on across the prefixes, which ties each run to its place in the table.
    size_t row = 0;
    for (const auto& [prefix, length] : runs) {
        for (int i = 0; i < length; ++i, ++row) {
            const std::string name = rows[row].name;
            EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0) << "row " << row << " " << name;
            EXPECT_NE(rows[row].routine, nullptr) << name;
        }
    }
    auto count_of = [&](const char* name) {
        for (const runtime::BuiltinRow& r : rows)
            if (std::string(r.name) == name) return r.argCount;
        // A missing name must not look like a real count, and -1 is already used by rows that take
        // varying numbers of arguments.
        return -99;
    };
    EXPECT_EQ(count_of("ds_list_add"), -1);
    EXPECT_EQ(count_of("ds_map_create"), 0);
    EXPECT_EQ(count_of("ds_map_keys_to_array"), -1);
    EXPECT_EQ(count_of("ds_grid_set_grid_region"), 8);
    EXPECT_EQ(count_of("ds_priority_read"), 2);
}

TEST(DsFamily, RegistrationAppendsTheBuiltRowsInOrder)
{
    // This test has no fixture, so it empties the table itself before counting and again at the
    // end.
    runtime::reset_state();
    DS_RegisterBuiltins();
    EXPECT_EQ(runtime::builtin_count(), 136);
    BuiltinFunction* first = nullptr;
    BuiltinFunction* last = nullptr;
    Builtin_GetEntry(0, &first, nullptr, nullptr);
    Builtin_GetEntry(135, &last, nullptr, nullptr);
    EXPECT_STREQ(first->name, "ds_set_precision");
    EXPECT_STREQ(last->name, "ds_grid_read");
    runtime::reset_state();
}

}  // namespace
