#include "runtime/error.h"

#include <gtest/gtest.h>

TEST(VMError, RaisesFormattedMessageOrRecordsWhenSuppressed)
{
    try {
        VM_ThrowError("%s argument %d incorrect type (%s)", "f", 2, "array");
        FAIL() << "expected an exception";
    } catch (const QXVNLException& e) {
        EXPECT_EQ(e.Message(), "f argument 2 incorrect type (array)");
    }

    g_VMErrorSeen = false;
    {
        VMErrorSuppressGuard guard;
        VM_ThrowError("ignored %d", 1);
    }
    EXPECT_TRUE(g_VMErrorSeen);
    EXPECT_FALSE(g_VMErrorSuppress);
}

TEST(VMError, LongMessagesAreCutAt1023Bytes)
{
    std::string longText(3000, 'x');
    try {
        VM_ThrowErrorText(longText.c_str());
        FAIL();
    } catch (const QXVNLException& e) {
        EXPECT_EQ(e.Message().size(), 1023u);
    }
}
