// The header texts of HTTP requests and responses: the lines read from a header map with the
// Content-Length rules, refused lines, and response header blocks split into a map.
#include <gtest/gtest.h>

#include <string>

#include "data/ds_map.h"
#include "data/ds_pools.h"
#include "data/http_headers.h"
#include "ds_fixture.h"

namespace {

using HttpHeaders = ds_test::DsTest;

// The number is read like C's strtol does it: leading blanks and one sign are passed over, and
// reading stops at the first character that is not a digit, so "  42abc" gives 42. Text with no
// leading number gives 0, not an error. Values beyond 32 bits are held at its limits, although the
// type here is int64_t.
TEST(HttpHeaderNumber, ReadsTheLeadingInteger)
{
    struct Case {
        const char* text;
        int64_t number;
    };
    const Case cases[] = {{"10", 10},   {"  42abc", 42},         {"-5", -5},  {"+7", 7},
                          {"abc", 0},   {"", 0},                 {"99999999999", 2147483647},
                          {"\t3", 3},   {"-99999999999", -2147483648LL}};
    for (const Case& c : cases) EXPECT_EQ(HTTP_HeaderNumber(c.text), c.number) << c.text;
}

TEST_F(HttpHeaders, LinesFollowTheMapAndTheLengthTakesTheSmallerNumber)
{
    const int32_t map = DsMap_Create();
    DsMap_AddStringLocked(map, "X-One", "1");
    DsMap_AddRealLocked(map, "X-Number", 2.5);
    DsMap_AddStringLocked(map, "Content-Length", "10");
    struct Case {
        int32_t start;
        int32_t result;
    };
    // Unknown length: the header's number; a larger known length: cut to it; a smaller: kept.
    for (const Case c : {Case{-1, 10}, Case{100, 10}, Case{5, 5}}) {
        // A fresh variable for each case, because the call both reads the length and rewrites it:
        // 100 goes in and 10 comes out.
        int32_t length = c.start;
        const HttpHeaderLines lines = HTTP_BuildHeaderText(map, &length);
        EXPECT_EQ(length, c.result);
        ASSERT_EQ(lines.lines.size(), 3u);
        EXPECT_TRUE(lines.refused.empty());
        // Checked before the cast below, as a negative index would turn into a huge size_t.
        ASSERT_GE(lines.contentLengthLine, 0);
        // The line keeps the map's own 10 even in the case where the length stays 5.
        EXPECT_EQ(lines.lines[size_t(lines.contentLengthLine)], "Content-Length: 10");
    }
    const HttpHeaderLines lines = [&] {
        int32_t length = -1;
        return HTTP_BuildHeaderText(map, &length);
    }();
    std::string joined = HTTP_JoinHeaderLines(lines.lines);
    // The lines are searched for one by one, so the test does not depend on the map's order.
    EXPECT_NE(joined.find("X-One: 1\r\n"), std::string::npos);
    EXPECT_NE(joined.find("X-Number: 2.5"), std::string::npos) << joined;

    int32_t length = 100;
    // Empties the map but keeps its index live, so the negative length is tested alone.
    DsMap_ClearByIndex(map);
    DsMap_AddStringLocked(map, "Content-Length", "-5");
    HTTP_BuildHeaderText(map, &length);
    EXPECT_EQ(length, 100) << "a negative length is ignored";
    length = -1;
    EXPECT_TRUE(HTTP_BuildHeaderText(12345, &length).lines.empty()) << "no live map: no lines";
    // A line feed inside a value would end its header line early and start another, so the header
    // is refused and reported by name.
    DsMap_AddStringLocked(map, "X-Split", "a\nb");
    EXPECT_EQ(HTTP_BuildHeaderText(map, &length).refused, "X-Split");
}

TEST_F(HttpHeaders, AResponseBlockBecomesAMapThatKeepsTheFirstOfARepeatedName)
{
    const int32_t map = DsMap_Create();
    // Only A and B get in. The status line and "No colon here" have no colon, and "C:tight" has no
    // blank after its colon. The empty line in the middle does not end the reading, since B comes
    // after it.
    HTTP_ParseResponseHeaders(map, "HTTP/1.1 200 OK\r\nA: 1\r\n\r\nB: two words\nA: 2\rNo colon here\r\nC:tight\r\n");
    const DsMap* m = DsMap_FromIndex(map);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetSize(), 2);
    EXPECT_STREQ(RValue_StringText(m->FindValue("A")), "1");
    EXPECT_STREQ(RValue_StringText(m->FindValue("B")), "two words");
    // A null text adds nothing and leaves the earlier entries in place.
    HTTP_ParseResponseHeaders(map, nullptr);
    EXPECT_EQ(m->GetSize(), 2);
}

}  // namespace
