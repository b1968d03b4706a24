#include "runtime/ref_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "runtime/memory_manager.h"

namespace {

RValue MakeString(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text);
    return v;
}

void Drop(RValue* v)
{
    if (RValue_OwnsRef(*v)) RValue_Release(v);
}

}  // namespace

TEST(RefString, InitCopiesTextWithByteLength)
{
    char source[] = "h\xc3\xa9llo";
    RValue v = MakeString(source);
    source[0] = 'X';  // the value holds a private copy
    ASSERT_EQ(RValue_Kind(v), KIND_STRING);
    ASSERT_NE(v.str, nullptr);
    EXPECT_EQ(v.str->refCount, 1);
    EXPECT_EQ(v.str->length, 6);
    EXPECT_STREQ(RValue_StringText(&v), "h\xc3\xa9llo");
    Drop(&v);
    EXPECT_EQ(v.str, nullptr);
}

TEST(RefString, NullTextAndOtherKindsReadAsEmpty)
{
    RValue v = MakeString(nullptr);
    ASSERT_NE(v.str, nullptr);
    EXPECT_EQ(v.str->text, nullptr);
    EXPECT_EQ(v.str->length, 0);
    EXPECT_EQ(RValue_StringText(&v), nullptr);
    EXPECT_STREQ(RValue_StringTextOrEmpty(&v), "");
    Drop(&v);

    RValue noRecord = RValue_MakeUndefined();
    noRecord.kind = KIND_STRING;
    noRecord.str = nullptr;
    RValue real = RValue_MakeReal(1.0);
    for (const RValue* other : {&noRecord, &real}) {
        EXPECT_EQ(RValue_StringText(other), nullptr);
        EXPECT_STREQ(RValue_StringTextOrEmpty(other), "");
    }
}

TEST(RefString, ThreeCopiesAndFourReleasesFreeTheTextOnce)
{
    RValue original = MakeString("shared");
    RefString* record = original.str;
    RValue copies[3];
    for (RValue& c : copies) {
        c = RValue_MakeUndefined();
        RValue_Copy(&c, &original);
        EXPECT_EQ(c.str, record);
    }
    EXPECT_EQ(record->refCount, 4);

    Drop(&copies[0]);
    Drop(&original);
    Drop(&copies[2]);
    EXPECT_EQ(record->refCount, 1);
    EXPECT_STREQ(RValue_StringText(&copies[1]), "shared");  // still alive with one reference
    Drop(&copies[1]);  // frees record and text (a second free would fail under ASan)
}

TEST(RefString, AssignStringReleasesOldContentAndAcceptsItsOwnText)
{
    RValue v = MakeString("first");
    RValue keep = RValue_MakeUndefined();
    RValue_Copy(&keep, &v);
    RefString* old = v.str;

    RValue_AssignString(&v, "second");
    EXPECT_EQ(old->refCount, 1);
    EXPECT_STREQ(RValue_StringText(&v), "second");

    // The text of the only reference may be assigned back to the same value.
    RValue_AssignString(&v, RValue_StringText(&v));
    EXPECT_STREQ(RValue_StringText(&v), "second");
    Drop(&v);
    Drop(&keep);
}

// A builtin variable hands out its stored string by sharing the record; replacing the stored
// string afterwards must not pull the text from under the value handed out.
TEST(RefString, RecordHandedOutSurvivesReplacementOfTheStoredOne)
{
    RValue stored = MakeString("Caption one");
    RValue handedOut = MakeString("previous result");

    RValue_AssignStringRecord(&handedOut, stored.str);
    EXPECT_EQ(handedOut.str, stored.str);
    EXPECT_EQ(stored.str->refCount, 2);

    RValue_AssignString(&stored, "Caption two");
    EXPECT_EQ(handedOut.str->refCount, 1);
    EXPECT_STREQ(RValue_StringText(&handedOut), "Caption one");
    EXPECT_STREQ(RValue_StringText(&stored), "Caption two");

    // Handing a value its own record (count 1) keeps it.
    RValue_AssignStringRecord(&handedOut, handedOut.str);
    EXPECT_EQ(handedOut.str->refCount, 1);
    EXPECT_STREQ(RValue_StringText(&handedOut), "Caption one");

    Drop(&stored);
    Drop(&handedOut);
}

TEST(RefString, ReleasesFromSeveralThreadsFreeOnce)
{
    RefString_CreateMutex();
    constexpr int kThreads = 4, kPerThread = 5000;
    RValue v = MakeString("contended");
    RefString* record = v.str;
    record->refCount = kThreads * kPerThread;  // as if that many values shared it

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([record] {
            for (int i = 0; i < kPerThread; ++i) RefString_Release(record);
        });
    for (auto& t : threads) t.join();
    // Every reference is gone and the record freed exactly once (checked by ASan); nothing
    // else may touch it.
}

TEST(RefString, RepeatStringTakesCountFromTheValue)
{
    RValue ab = MakeString("ab");
    RValue number = RValue_MakeUndefined();
    const struct {
        RValue count;
        const RValue* text;
        const char* expected;
    } cases[] = {
        {RValue_MakeReal(3.0), &ab, "ababab"}, {RValue_MakeInt32(1), &ab, "ab"},
        {RValue_MakeReal(0.0), &ab, ""},       {RValue_MakeReal(-2.0), &ab, ""},
        {RValue_MakeReal(2.9), &ab, "abab"},   {RValue_MakeReal(3.0), &number, ""},
    };
    for (const auto& c : cases) {
        RValue v = c.count;
        RValue_RepeatString(&v, c.text);
        ASSERT_EQ(RValue_Kind(v), KIND_STRING);
        ASSERT_NE(v.str, nullptr);
        EXPECT_STREQ(RValue_StringText(&v), c.expected);
        EXPECT_EQ(v.str->length, int32_t(std::strlen(c.expected)));
        Drop(&v);
    }
    EXPECT_EQ(ab.str->refCount, 1);

    // A string count is parsed and released; the value may also be its own text.
    RValue count = MakeString("2");
    RValue_RepeatString(&count, &count);
    EXPECT_STREQ(RValue_StringText(&count), "22");
    Drop(&count);
    Drop(&ab);
}

TEST(RefString, DuplicateAndConcat)
{
    struct Case {
        const char* a;
        const char* b;
        const char* joined;  // null: null result
    } cases[] = {
        {"ab", "cd", "abcd"}, {"ab", nullptr, "ab"}, {nullptr, "cd", "cd"}, {nullptr, nullptr, nullptr},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        char* joined = String_Concat(c.a, c.b);
        if (c.joined) {
            ASSERT_NE(joined, nullptr);
            EXPECT_STREQ(joined, c.joined);
            EXPECT_NE(joined, c.a);
            EXPECT_NE(joined, c.b);
        } else {
            EXPECT_EQ(joined, nullptr);
        }
        QX_FREE(joined);
    }
    char* copy = String_Duplicate("text");
    EXPECT_STREQ(copy, "text");
    QX_FREE(copy);
    EXPECT_EQ(String_Duplicate(nullptr), nullptr);
}

TEST(RefString, BoundedLengthStopsAtZeroOrLimit)
{
    const char bytes[] = {'a', 'b', '\0', 'c'};
    EXPECT_EQ(String_BoundedLength(bytes, 4), 2u);
    EXPECT_EQ(String_BoundedLength(bytes, 1), 1u);
    EXPECT_EQ(String_BoundedLength(bytes + 3, 1), 1u);  // no zero within the limit
    EXPECT_EQ(String_BoundedLength(bytes, 0), 0u);
}

TEST(RefString, CallstackTextIsEmpty) { EXPECT_STREQ(VM_GetCallstackText(), ""); }
