// The event words of error texts.
#include "runtime/event_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Event type and number together choose the text. Type 7 covers two families: 62 is an
// asynchronous event, while 59 falls back to the unknown word of the other events.
TEST(EventNames, DescriptionsKeysMouseOtherAndAsynchronousEvents)
{
    // Some words count from an offset: number 13 is User Defined 3, and key 100 is Keypad-4. The
    // leading space and missing gap in " Step Event2" are part of the expected text.
    const std::pair<std::pair<int, int>, const char*> cases[] = {
        {{5, 65}, "Keyboard Event for A-key Key"},
        {{7, 62}, "Async Event: HTTP"},
        {{7, 59}, "Other Event: <unknown>"},
        {{12, 0}, "<Unknown Event>"},
        {{2, 3}, "Alarm Event for alarm 3"},
        {{3, 2}, " Step Event2"},
        {{6, 37}, "Mouse Event for Joystick 2 Button 2"},
        {{7, 13}, "Other Event: User Defined 3"},
        {{9, 100}, "Key Press Event for Keypad-4 Key"},
        {{10, 115}, "Key Release Event for F4 Key"},
        {{14, 0}, "PreCreate Event"},
    };
    for (const auto& [event, text] : cases) EXPECT_STREQ(Event_GetDescription(event.first, event.second), text);
    EXPECT_STREQ(Key_GetName(200), "<unknown>");
    EXPECT_STREQ(Key_GetName(48), "0-key");
    EXPECT_STREQ(MouseEvent_GetName(19), "Joystick 1 Down");
    // Numbers in the gaps between mouse event groups have no name.
    EXPECT_STREQ(MouseEvent_GetName(20), "<unknown>");
    EXPECT_STREQ(MouseEvent_GetName(58), "Glob Middle Released");
    EXPECT_STREQ(OtherEvent_GetName(57), "Boundary View 7");
    EXPECT_STREQ(AsyncEvent_GetName(65), "<unknown>");
}

}  // namespace
