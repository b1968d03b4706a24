// The ds_map services that extension packages receive.
#include "builtins/extension_services.h"

#include <gtest/gtest.h>

#include "data/data_state.h"
#include "data/ds_map.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"

namespace {

// Adds values to a map through the service table that extensions are given, then reads the same
// map directly to show that both reach the same data. A key that exists keeps its first value, and
// a null key or an unknown map index changes nothing.
TEST(ExtensionServices, MapAdditionsReachTheRunnersMapsAndKeepExistingKeys)
{
    runtime::reset_state();
    const ExtensionServices& services = Extension_GetServices();
    const int32_t map = DsMap_Create();
    RValue text = RValue_MakeUndefined();
    RValue_InitString(&text, "value");
    services.map_add_value(map, "k", &text);
    RValue other = RValue_MakeReal(2);
    services.map_add_value(map, "k", &other);  // the key exists: nothing
    services.map_add_value(map, nullptr, &other);
    services.map_add_value(map + 1, "k", &other);
    // Answers whether the value was added: true for a new key, false for one already there.
    EXPECT_TRUE(services.map_add_bool(map, "b", true));
    EXPECT_FALSE(services.map_add_bool(map, "b", false));
    const DsMap* m = DsMap_FromIndex(map);
    // Two keys remain, "k" and "b", so the refused additions left no trace.
    EXPECT_EQ(m->GetSize(), 2);
    EXPECT_STREQ(RValue_StringTextOrEmpty(m->FindValue("k")), "value");
    EXPECT_EQ(RValue_Kind(*m->FindValue("b")), uint32_t(KIND_BOOL));
    RValue_Release(&text);
    data::reset_state();
    runtime::reset_state();
}

}  // namespace
