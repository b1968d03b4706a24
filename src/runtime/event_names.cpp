// The event names of event_names.h.
#include "runtime/event_names.h"

#include <cstdio>

#include "runtime/instance_world.h"

namespace {

// Turns event numbers into words through switches, index tables and number ranges. Fixed names
// come back as pointers to literals, while names that contain a number or character are formatted
// into a buffer of the function that makes them. Event_GetDescription picks the wording by event
// type and asks the key, mouse, other or async function for the sub-event part. It prints that
// part into its own buffer, so a later call of those functions doesn't change a finished
// description.
constexpr const char* kUnknown = "<unknown>";

// Null means that the key has no fixed name here, not that it is unknown: Key_GetName then tries
// its ranges.
const char* named_key(int32_t key)
{
    switch (key) {
    case 0: return "<no key>";
    case 1: return "<any key>";
    case 8: return "<Backspace>";
    case 9: return "<Tab>";
    case 13: return "<Enter>";
    case 16: return "<Shift>";
    case 17: return "<Ctrl>";
    case 18: return "<Alt>";
    case 27: return "<Escape>";
    case 32: return "<Space>";
    case 33: return "<Page Up>";
    case 34: return "<Page Down>";
    case 35: return "<End>";
    case 36: return "<Home>";
    case 37: return "<Left>";
    case 38: return "<Up>";
    case 39: return "<Right>";
    case 40: return "<Down>";
    case 45: return "<Insert>";
    case 46: return "<Delete>";
    case 106: return "Keypad *";
    case 107: return "Keypad +";
    case 109: return "Keypad -";
    case 110: return "Keypad .";
    case 111: return "Keypad /";
    default: return nullptr;
    }
}

}  // namespace

const char* Key_GetName(int32_t key)
{
    thread_local char text[64];
    if (const char* name = named_key(key)) return name;
    // Digits and capital letters have their character code as key number, so 65 gives "A-key" and
    // 48 gives "0-key". The later ranges subtract a base: 98 gives "Keypad-2", 112 gives "F1" and
    // 123 gives "F12".
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) std::snprintf(text, sizeof text, "%c-key", char(key));
    else if (key >= 96 && key <= 105) std::snprintf(text, sizeof text, "Keypad-%d", key - 96);
    else if (key >= 112 && key <= 123) std::snprintf(text, sizeof text, "F%d", key - 111);
    else return kUnknown;
    return text;
}

const char* MouseEvent_GetName(int32_t subEvent)
{
    static const char* const kNames[] = {
        "Left Button",   "Right Button",   "Middle Button",    "No Button",       "Left Pressed",  "Right Pressed",
        "Middle Pressed", "Left Released", "Right Released", "Middle Released", "Mouse Enter",   "Mouse Leave"};
    static const char* const kGlobal[] = {"Glob Left Button",    "Glob Right Button",    "Glob Middle Button",
                                          "Glob Left Pressed",   "Glob Right Pressed",   "Glob Middle Pressed",
                                          "Glob Left Released",  "Glob Right Released",  "Glob Middle Released"};
    static const char* const kJoystick[] = {"Left", "Right", "Up", "Down"};
    thread_local char text[64];
    if (subEvent >= 0 && subEvent <= 11) return kNames[subEvent];
    // The range must match the nine entries of kGlobal: 50 reads entry 0, "Glob Left Button", and
    // 58 reads entry 8.
    if (subEvent >= 50 && subEvent <= 58) return kGlobal[subEvent - 50];
    if (subEvent == 60) return "Mouse Wheel Up";
    if (subEvent == 61) return "Mouse Wheel Down";
    for (int32_t pad = 1; pad <= 2; ++pad) {
        // Each pad owns a block of 13 numbers from its base: four directions, one unused number,
        // then eight buttons. Pad 1 covers 16 to 28 and pad 2 covers 31 to 43; the gaps at 20 and
        // 35 end as unknown.
        const int32_t base = pad == 1 ? 16 : 31;
        if (subEvent >= base && subEvent < base + 4) {
            std::snprintf(text, sizeof text, "Joystick %d %s", pad, kJoystick[subEvent - base]);
            return text;
        }
        if (subEvent >= base + 5 && subEvent <= base + 12) {
            // Buttons count from 1: for pad 1, 21 gives 21 - 16 - 4 = 1 and 28 gives 8.
            std::snprintf(text, sizeof text, "Joystick %d Button %d", pad, subEvent - base - 4);
            return text;
        }
    }
    return kUnknown;
}

const char* OtherEvent_GetName(int32_t subEvent)
{
    static const char* const kNames[] = {"Outside Room", "Intersect Boundary", "Game Start",    "Game End",
                                         "Room Start",   "Room End",           "No More Lives", "Animation End",
                                         "End Of Path",  "No More Health"};
    thread_local char text[64];
    if (subEvent >= 0 && subEvent <= 9) return kNames[subEvent];
    // User events count from 0, so 10 gives "User Defined 0" and 25 gives "User Defined 15". The
    // view ranges below work alike, with views 0 to 7.
    if (subEvent >= 10 && subEvent <= 25) std::snprintf(text, sizeof text, "User Defined %d", subEvent - 10);
    else if (subEvent == 30) return "Close Button";
    else if (subEvent >= 40 && subEvent <= 47) std::snprintf(text, sizeof text, "Outside View %d", subEvent - 40);
    else if (subEvent >= 50 && subEvent <= 57) std::snprintf(text, sizeof text, "Boundary View %d", subEvent - 50);
    else if (subEvent == 58) return "Animation Update";
    else return kUnknown;
    return text;
}

const char* AsyncEvent_GetName(int32_t number)
{
    // The numbers have a gap: 64 to 66 are unnamed and take the default.
    switch (number) {
    case 60: return "Image Loaded";
    case 61: return "Sound Loaded";
    case 62: return "HTTP";
    case 63: return "Dialog";
    case 67: return "Cloud";
    case 68: return "Networking";
    case 69: return "Steam";
    case 70: return "Social";
    case 71: return "Push";
    case 72: return "Save-Load";
    case 73: return "Audio Recording";
    case 74: return "Audio Playback";
    case 75: return "System Event";
    default: return kUnknown;
    }
}

const char* Event_GetDescription(int32_t type, int32_t subEvent)
{
    // Larger than the 64-byte buffers of the helpers, as it holds their text plus the wording
    // around it. A longer object name is cut off by snprintf, still terminated.
    thread_local char text[512];
    switch (type) {
    case 0: return "Create Event";
    case 1: return "Destroy Event";
    case 2: std::snprintf(text, sizeof text, "Alarm Event for alarm %d", subEvent); break;
    case 3: std::snprintf(text, sizeof text, " Step Event%d", subEvent); break;
    case 4: {
        // The collision's other object by name.
        const char* other = runtime::instance_world().object_name(subEvent);
        // The name may be null, which must not reach %s.
        std::snprintf(text, sizeof text, "Collision Event with %s", other != nullptr ? other : "<undefined>");
        break;
    }
    case 5: std::snprintf(text, sizeof text, "%s%s%s", "Keyboard Event for ", Key_GetName(subEvent), " Key"); break;
    case 6: std::snprintf(text, sizeof text, "%s%s", "Mouse Event for ", MouseEvent_GetName(subEvent)); break;
    case 7:
        // Type 7 is shared by two name sets, split at 60: sub-event 62 gives "Async Event: HTTP",
        // while 4 gives "Other Event: Room Start".
        if (subEvent >= 60) std::snprintf(text, sizeof text, "Async Event: %s", AsyncEvent_GetName(subEvent));
        else std::snprintf(text, sizeof text, "%s%s", "Other Event: ", OtherEvent_GetName(subEvent));
        break;
    case 8: return "Draw Event";
    case 9: std::snprintf(text, sizeof text, "Key Press Event for %s Key", Key_GetName(subEvent)); break;
    case 10: std::snprintf(text, sizeof text, "Key Release Event for %s Key", Key_GetName(subEvent)); break;
    case 14: return "PreCreate Event";
    default: return "<Unknown Event>";
    }
    // Reached by the cases that formatted into the buffer; those with fixed wording have already
    // returned their literal.
    return text;
}
