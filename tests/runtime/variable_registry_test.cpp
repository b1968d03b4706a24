/*
 * Checks the tables that turn variable names into ids and back. Builtin variables are numbered
 * from 0 in the order of registration and user variables from 100000 by slot, so the range of an
 * id tells one from the other; global names have slot numbers of their own. The tables are shared
 * runtime state, so the fixture resets them before and after a test. The last part feeds a small
 * hand-built file to the reader of local names.
 */
#include "runtime/variable_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"

namespace {

class VariableRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() { runtime::reset_state(); }
};

bool get_seven(CInstance*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(7);
    return true;
}

// At file level because the setter is registered as a plain function, which cannot carry a
// reference to a test's local variable.
double g_written = 0;
bool set_value(CInstance*, int32_t, RValue* value)
{
    g_written = value->real;
    return true;
}

// ---- builtin variables ----

TEST_F(VariableRegistryTest, BuiltinVariablesReadWriteAndRefuseWhatTheyCannot)
{
    ASSERT_TRUE(BuiltinVar_Register("x", get_seven, set_value, false));
    ASSERT_TRUE(BuiltinVar_Register("room", get_seven, nullptr, false));
    EXPECT_EQ(BuiltinVar_Find("x"), 0);
    EXPECT_EQ(BuiltinVar_Find("room"), 1);
    EXPECT_EQ(BuiltinVar_Find("y"), -1);
    EXPECT_STREQ(BuiltinVar_GetName(1), "room");
    EXPECT_FALSE(runtime::builtin_var_entry(1)->settable);

    RValue out = RValue_MakeReal(1);
    EXPECT_TRUE(BuiltinVar_Read(nullptr, 1, runtime::kNoArrayIndex, &out));
    EXPECT_EQ(out.real, 7.0);
    RValue value = RValue_MakeReal(3);
    EXPECT_TRUE(BuiltinVar_Write(nullptr, 0, runtime::kNoArrayIndex, &value));
    EXPECT_EQ(g_written, 3.0);
    EXPECT_FALSE(BuiltinVar_Write(nullptr, 1, runtime::kNoArrayIndex, &value));  // read-only

    // Ids that name no registered variable: out is left unset and nothing is called.
    for (int32_t id : {2, 499, 10000, 100000, -1}) {
        // Refilled with a real on each pass, so the unset kind shows that the failed read itself
        // cleared out.
        out = RValue_MakeReal(1);
        EXPECT_FALSE(BuiltinVar_Read(nullptr, id, runtime::kNoArrayIndex, &out)) << id;
        EXPECT_EQ(RValue_Kind(out), KIND_UNSET) << id;
        EXPECT_FALSE(BuiltinVar_Write(nullptr, id, runtime::kNoArrayIndex, &value)) << id;
        EXPECT_STREQ(BuiltinVar_GetName(id), "<unknown built-in variable>") << id;
    }
}

TEST_F(VariableRegistryTest, SplitSeparatesPerInstanceFromGlobalBuiltins)
{
    BuiltinVar_Register("x", get_seven, set_value, false);
    BuiltinVar_Register("y", get_seven, set_value, false);
    runtime::fix_builtin_var_split();
    // Registered after the split was fixed at 2, so room gets id 2 and falls on the global side;
    // the split stays while the count goes to 3.
    BuiltinVar_Register("room", get_seven, nullptr, false);
    EXPECT_EQ(runtime::builtin_var_split(), 2);
    EXPECT_EQ(runtime::builtin_var_count(), 3);
}

TEST_F(VariableRegistryTest, TheFiveHundredAndFirstBuiltinVariableIsRefusedWithAMessage)
{
    for (int i = 0; i < runtime::kBuiltinVarMax; ++i)
        ASSERT_TRUE(BuiltinVar_Register(("v" + std::to_string(i)).c_str(), get_seven, nullptr, false));
    // Static because the lambda below captures nothing; cleared next since it outlives a single
    // run of the test.
    static std::vector<std::string> shown;
    shown.clear();
    runtime::set_message_box([](const char* text) { shown.emplace_back(text); });
    EXPECT_FALSE(BuiltinVar_Register("one_too_many", get_seven, nullptr, false));
    runtime::set_message_box(nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{"INTERNAL ERROR: Adding too many variables"});
    EXPECT_EQ(runtime::builtin_var_count(), 500);
    EXPECT_EQ(BuiltinVar_Find("one_too_many"), -1);
    EXPECT_EQ(BuiltinVar_Find("v499"), 499);

    BuiltinVar_FreeTable();
    EXPECT_EQ(runtime::builtin_var_count(), 0);
    EXPECT_EQ(BuiltinVar_Find("v0"), -1);  // the name map went with the names
}

// ---- user variables ----

TEST_F(VariableRegistryTest, FindOrAddIdGivesStableIdsAndReusesFreeSlots)
{
    BuiltinVar_Register("x", get_seven, set_value, false);
    Variable_InitTables(4, 4);
    const int32_t money = Variable_FindOrAddId("money");
    // A user id is 100000 plus the slot: money takes slot 0 and bet slot 1.
    EXPECT_EQ(money, 100000);
    EXPECT_EQ(Variable_FindOrAddId("bet"), 100001);
    EXPECT_EQ(Variable_FindOrAddId("money"), money);
    EXPECT_EQ(Variable_FindOrAddId("x"), 0);  // a builtin variable keeps its own id
    EXPECT_EQ(Variable_FindId("bet"), 100001);
    EXPECT_EQ(Variable_FindIdByName("nothing"), -1);
    EXPECT_STREQ(Variable_GetName(100001), "bet");

    // A null slot below the count is free and taken first.
    cARRAY_CLASS& names = runtime::instance_variable_names();
    QX_FREE(names.entries[0]);
    names.entries[0] = nullptr;
    EXPECT_EQ(Variable_FindOrAddId("dice"), 100000);
    EXPECT_EQ(names.count, 2);

    // Past the capacity the table grows by 8 entries.
    for (int i = 0; i < 3; ++i) Variable_FindOrAddId(("extra" + std::to_string(i)).c_str());
    // Two names plus three make 5, one more than the capacity of 4, so one step of 8 gives 12.
    EXPECT_EQ(names.capacity, 12);
    EXPECT_EQ(names.count, 5);
}

TEST_F(VariableRegistryTest, NamesOfIdsComeFromTheSlotTableTheMapOrTheLegacyList)
{
    Variable_InitTables(0, 4);
    Variable_FindOrAddId("first");
    Variable_MapNameToId("mapped_only", 100050);
    EXPECT_STREQ(Variable_GetName(100000), "first");
    EXPECT_STREQ(Variable_GetName(100050), "mapped_only");  // found by the reverse search
    EXPECT_STREQ(Variable_GetName(100051), "<unknown variable>");
    // Below 100000 an id is taken as a builtin number, so the text differs although this test
    // registers no builtin.
    EXPECT_STREQ(Variable_GetName(3), "<unknown built-in variable>");
    EXPECT_EQ(Variable_FindId("mapped_only"), 100050);

    // Older data files name user variables through the legacy list.
    EXPECT_EQ(Variable_FindOrAddLegacyId("old_a"), 100000);
    EXPECT_EQ(Variable_FindOrAddLegacyId("old_b"), 100001);
    EXPECT_EQ(Variable_FindOrAddLegacyId("old_a"), 100000);
    runtime::set_legacy_variable_names(true);
    EXPECT_STREQ(Variable_GetName(100001), "old_b");
    EXPECT_STREQ(Variable_GetName(100002), "<unknown variable>");
}

TEST_F(VariableRegistryTest, LoadedNamesResolveToGlobalsThenMapThenBuiltinsThenNewSlots)
{
    BuiltinVar_Register("x", get_seven, set_value, false);
    Variable_InitTables(2, 4);
    EXPECT_EQ(runtime::add_global_variable_name("score"), 0);
    EXPECT_EQ(runtime::add_global_variable_name("lives"), 1);
    Variable_MapNameToId("known", 100003);

    EXPECT_EQ(Variable_ResolveLoadedName("lives"), 1);
    EXPECT_EQ(Variable_ResolveLoadedName("known"), 100003);
    // 0 is also the slot of score, so the number returned does not by itself tell a builtin from a
    // global.
    EXPECT_EQ(Variable_ResolveLoadedName("x"), 0);
    // A new name is appended at the table's count, even past a free slot.
    Variable_FindOrAddId("a");
    Variable_FindOrAddId("b");
    cARRAY_CLASS& names = runtime::instance_variable_names();
    QX_FREE(names.entries[0]);
    names.entries[0] = nullptr;
    // a and b took slots 0 and 1, and slot 0 has been freed. Variable_FindOrAddId would hand out
    // 100000 again, while this call takes slot 2.
    EXPECT_EQ(Variable_ResolveLoadedName("fresh", 1, 1), 100002);
    EXPECT_EQ(Variable_FindId("fresh"), 100002);
}

TEST_F(VariableRegistryTest, DebuggerLookupTakesBuiltinsFirstAndTheMapForSomeKinds)
{
    BuiltinVar_Register("x", get_seven, set_value, false);
    Variable_MapNameToId("seat", 100004);
    for (int32_t kind : {0, 1, 2, 4}) EXPECT_EQ(Variable_FindIdForDebugger("seat", kind), 100004) << kind;
    for (int32_t kind : {3, 5, -1}) EXPECT_EQ(Variable_FindIdForDebugger("seat", kind), -1) << kind;
    // Kind 3 does not consult the name map, yet x is found, because the builtins are searched
    // before the kind matters.
    EXPECT_EQ(Variable_FindIdForDebugger("x", 3), 0);
}

TEST_F(VariableRegistryTest, GlobalFlagsAreZeroOutsideTheTable)
{
    EXPECT_EQ(Variable_IsGlobalName(100000), 0);  // no table before preparation
    Variable_InitGlobalFlags();
    // The table covers 10000 ids, so 100000 + 9999 is the last one with a flag.
    runtime::set_global_name_flag(100000 + 9999, true);
    runtime::set_global_name_flag(100000 + 10000, true);  // outside: ignored
    EXPECT_EQ(Variable_IsGlobalName(100000 + 9999), 1);
    EXPECT_EQ(Variable_IsGlobalName(100000 + 10000), 0);
    EXPECT_EQ(Variable_IsGlobalName(5), 0);
    // Taking 100000 from INT32_MIN would overflow a signed 32-bit number, so the lookup must
    // settle the range without relying on that difference.
    EXPECT_EQ(Variable_IsGlobalName(INT32_MIN), 0);
}

// ---- local names ----

void put_u32(std::vector<uint8_t>& bytes, uint32_t value)
{
    // Low byte first: 48 becomes the bytes 48, 0, 0, 0.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

TEST_F(VariableRegistryTest, LocalNamesAreCopiedFromTheFileAndBadOffsetsRefused)
{
    // The file: 16 bytes, the tail at 16, then the two texts (the local's name last).
    constexpr uint32_t kTailAt = 16, kTailSize = 16;
    const uint32_t codeName = kTailAt + kTailSize;
    // The tail fills bytes 16 to 31, so the code name starts at 32. Its 15 characters and
    // terminator end at 47, which puts the local's name at 48 and the size of the file at 58. Both
    // offsets count from the start of the file, not of the tail.
    const uint32_t local = codeName + uint32_t(std::strlen("gml_Script_roll")) + 1;
    std::vector<uint8_t> file(kTailAt, 0);
    put_u32(file, 1);
    put_u32(file, codeName);
    put_u32(file, 1);
    put_u32(file, local);
    for (char c : std::string("gml_Script_roll")) file.push_back(static_cast<uint8_t>(c));
    file.push_back(0);
    for (char c : std::string("arguments")) file.push_back(static_cast<uint8_t>(c));
    file.push_back(0);
    auto tail = [&](const std::vector<uint8_t>& f, size_t fileSize, uint32_t tailSize) {
        return runtime::ChunkReader(runtime::FileView{const_cast<uint8_t*>(f.data()), fileSize}, f.data() + kTailAt,
                                    tailSize);
    };

    ASSERT_TRUE(Code_LoadLocalNames(tail(file, file.size(), kTailSize)));
    ASSERT_EQ(runtime::local_names_count(), 1);
    EXPECT_STREQ(runtime::local_names(0)->codeName, "gml_Script_roll");
    ASSERT_EQ(runtime::local_names(0)->count, 1);
    EXPECT_STREQ(runtime::local_names(0)->names[0], "arguments");

    std::vector<uint8_t> bad = file;
    // Changes the low byte of the last offset from 48 to 255, past the 58 bytes of the file.
    bad[kTailAt + 12] = 0xFF;  // the local's name offset leaves the file
    EXPECT_FALSE(Code_LoadLocalNames(tail(bad, bad.size(), kTailSize)));
    // A failed load leaves no names at all, not even those of the good load before it.
    EXPECT_EQ(runtime::local_names_count(), 0);
    EXPECT_FALSE(Code_LoadLocalNames(tail(file, file.size(), kTailSize - 1)));  // cut short
    // A text without its terminator inside the file is refused too.
    EXPECT_FALSE(Code_LoadLocalNames(tail(file, file.size() - 1, kTailSize)));
}

}  // namespace
