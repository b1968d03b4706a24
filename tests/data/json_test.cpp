// JSON: the exact text the writer gives (checked by jq as well), the int64 form, the map
// builder's wrapping rules, ids and marks, and json_parse's values and errors.
#include <cmath>
#include <cstdio>
#include <random>

#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/json.h"
#include "file_fixture.h"

using namespace file_test;

namespace {

using Json = FileTest;

// True when jq accepts the text as JSON.
bool jq_accepts(const std::string& text)
{
    // The process id keeps test programs running at the same time from overwriting each other's
    // file.
    const fs::path path = fs::temp_directory_path() / ("qx-json-" + std::to_string(::getpid()) + ".json");
    write_file(path, text);
    // With -e the exit status follows the value as well as the syntax, which is why 1 has to be
    // accepted below. The quotes keep the shell from splitting a path with blanks.
    const std::string command = "jq -e . < '" + path.string() + "' > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    fs::remove(path);
    // std::system returns a wait status, so the exit code has to be taken out of it. A missing jq
    // gives 127 from the shell and counts as a refusal.
    return status == 0 || WEXITSTATUS(status) == 1;  // 1: the value is false or null, still JSON
}

Value int64(int64_t v) { return Value(RValue_MakeInt64(v), false); }
Value ptr(void* p) { return Value(RValue_MakePtr(p), false); }

// The kind decides the form, not just the value: the real 1 gets ".0" while the int32 -7 does not.
// JSON has no numbers for nan and the infinities, so they become strings. An int64 such as 2^40 is
// written like a real; 2^62 + 1, which no double can hold exactly, becomes a tagged string with 16
// hexadecimal digits.
TEST_F(Json, StringifyWritesTheFixedLayout)
{
    const struct {
        Value value;
        const char* text;
    } cases[] = {
        {1, "1.0"},
        {0.5, "0.5"},
        {std::nan(""), "\"nan\""},
        {INFINITY, "\"infinity\""},
        {-INFINITY, "\"-infinity\""},
        {Value::int32(-7), "-7"},
        {int64(int64_t(1) << 40), "1099511627776.0"},
        {int64((int64_t(1) << 62) + 1), "\"@i64@4000000000000001$i64$\""},
        {int64(-2147483648LL), "-2147483648.0"},
        {Value::boolean(true), "true"},
        {Value::undefined(), "null"},
        {ptr(nullptr), "null"},
        {"q\"\\/\b\t\n\r\x01", "\"q\\\"\\\\\\/\\b\\t\\n\\r\\u0001\""},
        {array({}), "[ ]"},
        {array({1, "a", array({2})}), "[ 1.0, \"a\", [ 2.0 ] ]"},
    };
    for (const auto& c : cases) {
        const std::string out = text("json_stringify", {c.value});
        EXPECT_EQ(out, c.text);
        EXPECT_TRUE(jq_accepts(out)) << out;
    }
    // The parameter is required: an empty argument list raises.
    EXPECT_EQ(error_of("json_stringify", {}), "json_stringify expects a parameter");
}

// Reals are written as "%.32g" prints them (".0" added without a "."), whichever way the digits
// are made: integers, short binary fractions, tiny, huge and inexact values.
TEST_F(Json, RealsMatchThePrintfForm)
{
    std::vector<double> values = {0.0, -0.0, 1e-4, 0.0001220703125, 1e-5, 3.0517578125e-05, 0.1, 1.0 / 3, -2.75,
                                  123456.5, 4503599627370495.5, 9007199254740991.0, 9007199254740992.0, 1e22,
                                  1e300, -5e-324, 65535.9999847412109375};
    // A fixed seed, so a value that fails comes up again in the next run of the same build.
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) {
        // Whole numbers from -1000000 to 1000000 divided by 2^0 to 2^19, which a double holds
        // exactly.
        values.push_back(double(int64_t(random() % 2000001) - 1000000) / double(1 << (random() % 20)));
        // The shift leaves 53 bits, as many as a double keeps, and ldexp scales them by 2^-80 to
        // 2^39.
        values.push_back(std::ldexp(double(random() >> 11), int(random() % 120) - 80));
    }
    for (double v : values) {
        // Large enough for the longest form: sign, 32 digits, point and an exponent such as e-324
        // make 39 characters.
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.32g", v);
        std::string text = expected;
        // "%.32g" prints a whole value without a point, so 3 becomes "3.0" and negative zero
        // "-0.0".
        if (text.find('.') == std::string::npos) text += ".0";
        // The local string hides the helper of the same name, hence the leading colons.
        EXPECT_EQ(::text("json_stringify", {v}), text) << expected;
    }
}

TEST_F(Json, TheInt64FormComesBackAsAnInt64)
{
    const Value back = call("json_parse", {"\"@i64@4000000000000001$i64$\""});
    ASSERT_EQ(back.kind(), KIND_INT64);
    EXPECT_EQ(back.v.i64, (int64_t(1) << 62) + 1);
    // INT64_MIN + 1 has no exact double either, so the writer picks the tagged form. The sign must
    // survive in its hexadecimal digits.
    const Value negative = call("json_parse", {text("json_stringify", {int64(INT64_MIN + 1)}).c_str()});
    ASSERT_EQ(negative.kind(), KIND_INT64);
    EXPECT_EQ(negative.v.i64, INT64_MIN + 1);
    // The reader takes fewer digits than the 16 the writer gives; one is enough. With none, the
    // text stays an ordinary string.
    EXPECT_EQ(call("json_parse", {"\"@i64@1$i64$\""}).kind(), KIND_INT64);
    EXPECT_EQ(call("json_parse", {"\"@i64@$i64$\""}).kind(), KIND_STRING) << "too short for the form";
}

TEST_F(Json, EncodeWritesMapsWithTheirNestedMarks)
{
    const double m = real("ds_map_create");
    EXPECT_EQ(text("json_encode", {m}), "{ }");
    call("ds_map_add", {m, "a", 1});
    EXPECT_EQ(text("json_encode", {m}), "{ \"a\": 1.0 }");
    const double inner = real("ds_map_create");
    // A real key is written as text with two decimals, so 2.5 appears as "2.50" below.
    call("ds_map_add", {inner, 2.5, "x"});
    const double list = real("ds_list_create");
    call("ds_list_add", {list, 1, "two"});
    call("ds_map_add_map", {m, "m", inner});
    call("ds_map_add_list", {m, "l", list});
    // The same list as under "l", added without a mark, so one id appears in both forms in the
    // output.
    call("ds_map_add", {m, "plain", list});  // an unmarked id is a number
    const std::string out = text("json_encode", {m});
    EXPECT_TRUE(jq_accepts(out)) << out;
    // Each member is searched for by itself, so the order of the map's entries does not matter.
    EXPECT_NE(out.find("\"m\": { \"2.50\": \"x\" }"), std::string::npos) << out;
    EXPECT_NE(out.find("\"l\": [ 1.0, \"two\" ]"), std::string::npos) << out;
    EXPECT_NE(out.find("\"plain\": " + std::to_string(int(list)) + ".0"), std::string::npos) << out;
    // A map holding its own id is written once more inside itself before the repeat is null.
    const double self = real("ds_map_create");
    call("ds_map_add_map", {self, "me", self});
    EXPECT_EQ(text("json_encode", {self}), "{ \"me\": { \"me\": null } }");
    EXPECT_EQ(text("json_encode", {99}), "") << "not a live map: the empty text, no error";
}

TEST_F(Json, DecodeWrapsWhatIsNotAnObject)
{
    // The result must be a map, so a value that is not an object is stored under the key
    // "default".
    const double hello = real("json_decode", {"hello"});
    EXPECT_EQ(text("ds_map_find_value", {hello, "default"}), "hello");
    const double three = real("json_decode", {3});
    // The number 3 is turned into text first and comes back as "3.00", not as "3".
    EXPECT_EQ(text("ds_map_find_value", {three, "default"}), "3.00");
    // A byte order mark and blanks around the text are skipped. The list goes under "default" with
    // its mark, so it can be followed as a structure.
    const double listed = real("json_decode", {"\xEF\xBB\xBF [1,2] "});
    DsMap* map = DsMap_FromIndex(int32_t(listed));
    ASSERT_NE(map, nullptr);
    const RValue* value = map->FindValue("default");
    ASSERT_NE(value, nullptr);
    EXPECT_NE(value->kind & KIND_MARK_LIST, 0u);
    EXPECT_EQ(DS_Lists().Get(int32_t(value->real))->GetCount(), 2);
    // Text that fails as it stands is wrapped as a string once more; failing again gives -1.
    const double braces = real("json_decode", {"{a}"});
    EXPECT_EQ(text("ds_map_find_value", {braces, "default"}), "{a}");
    // Unlike "{a}", this text has quotes of its own, and it fails as a string too.
    EXPECT_EQ(real("json_decode", {"{\"a\":"}), -1);
}

TEST_F(Json, NestedStructuresGetTheirIdsFirst)
{
    // The inner map is made before the outer one, so it gets id 0 and the outer gets 1. This holds
    // only while no other map is live, so it has to be the first decode in this test.
    EXPECT_EQ(real("json_decode", {"{\"a\":{}}"}), 1);
    const RValue* inner = DsMap_FromIndex(1)->FindValue("a");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->real, 0);
    EXPECT_NE(inner->kind & KIND_MARK_MAP, 0u);
    const double nulls = real("json_decode", {"{\"n\":null,\"l\":[null,true,\"@i64@ffffffffffffffff$i64$\"]}"});
    DsMap* map = DsMap_FromIndex(int32_t(nulls));
    // A null depends on its place: a pointer as a map's member, undefined inside a list.
    EXPECT_EQ(RValue_Kind(*map->FindValue("n")), KIND_PTR);
    CDS_List* list = DS_Lists().Get(int32_t(map->FindValue("l")->real));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(RValue_Kind(list->cells[0]), KIND_UNDEFINED);
    // true is stored as the real 1, and sixteen f digits are the int64 -1.
    EXPECT_EQ(list->cells[1].real, 1);
    EXPECT_EQ(RValue_Kind(list->cells[2]), KIND_INT64);
    EXPECT_EQ(list->cells[2].i64, -1);
}

TEST_F(Json, ParseBuildsValuesAndRefusesWhatIsNotJson)
{
    EXPECT_EQ(real("json_parse", {"1"}), 1);
    EXPECT_EQ(error_of("json_parse", {"x"}), "JSON parse error");
    EXPECT_EQ(error_of("json_parse", {5}), "json_parse : expects a string argument");
    // A null at the top level is a pointer kind too, not undefined.
    EXPECT_EQ(call("json_parse", {"null"}).kind(), KIND_PTR);
    const Value parsed = call("json_parse", {"{\"a\":[3,{\"b\":\"c\"}],\"t\":true}"});
    ASSERT_EQ(parsed.kind(), KIND_OBJECT);
    EXPECT_STREQ(parsed.v.obj->className, "___struct___");
    // Round trip through the writer (members in the struct's own order).
    const std::string again = text("json_stringify", {parsed});
    EXPECT_TRUE(jq_accepts(again)) << again;
    EXPECT_NE(again.find("\"a\": [ 3.0, { \"b\": \"c\" } ]"), std::string::npos) << again;
    // The parsed true is written as a number, so the round trip does not keep booleans.
    EXPECT_NE(again.find("\"t\": 1.0"), std::string::npos) << again;

    // A struct holding itself: the repeat is null.
    Struct_AddValue(parsed.v.obj, "self", &parsed.v, 0);
    const std::string cyclic = text("json_stringify", {parsed});
    // The struct is null at its first repeat, whereas json_encode writes a map once more before it
    // stops.
    EXPECT_NE(cyclic.find("\"self\": null"), std::string::npos) << cyclic;
    EXPECT_TRUE(jq_accepts(cyclic)) << cyclic;
    // Replaces the member that points back, so the struct no longer holds itself when the test
    // ends.
    Value none = Value::undefined();
    Struct_AddValue(parsed.v.obj, "self", &none.v, 0);
}

}  // namespace
