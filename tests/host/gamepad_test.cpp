// The gamepad device table, its mappings and builtins, fed by SDL virtual devices through the real
// back end.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <utility>
#include <vector>

#include "call_builtin.h"
#include "data/ds_map.h"
#include "host/async_queue.h"
#include "host/gamepad.h"
#include "host/gamepad_mapping.h"
#include "host_files_fixture.h"
#include "host_reset.h"
#include "platform/gamepad.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace {

// The virtual pads' events reach the queue only when joystick events are taken without window
// focus, and the joystick layer reads that setting once, when it starts: set it before any test of
// this binary starts it, so that the binary gives the same results run alone as under the test script.
const bool g_backgroundJoystickEvents = setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 0) == 0;

RValue call(const char* name, std::vector<double> reals) { return host_test::call_builtin(name, nullptr, std::move(reals)); }
// Takes the number straight out of the result and releases nothing, so it suits builtins that
// answer with a number; text() is the one for strings.
double real(const char* name, std::vector<double> reals) { return call(name, std::move(reals)).real; }
// The text is copied into a std::string before the release, since the result may hold the last
// reference to it.
std::string text(const char* name, std::vector<double> reals)
{
    RValue r = call(name, std::move(reals));
    std::string s = RValue_StringTextOrEmpty(&r);
    RValue_Release(&r);
    return s;
}
// Gives an empty string when the builtin raises nothing, so a comparison with "" is how a test
// demands success.
std::string error_of(const char* name, std::vector<double> reals)
{
    try {
        call(name, std::move(reals));
    } catch (const QXVNLException& e) {
        return e.Message();
    }
    return "";
}
// A string result comes back as it is, any other through std::to_string. A count of 2 therefore
// reads "2.000000", which is why callers compare with std::to_string(2.0) and not with "2".
std::string call_with_text(const char* name, const char* argument)
{
    std::vector<RValue> args(1, RValue_MakeUndefined());
    RValue_InitString(&args[0], argument);
    RValue r = host_test::call_builtin_with(name, nullptr, args);
    RValue_Release(&args[0]);
    std::string s = RValue_Kind(r) == KIND_STRING ? RValue_StringTextOrEmpty(&r) : std::to_string(r.real);
    RValue_Release(&r);
    return s;
}

// The system events posted since the last call, as "event_type pad_index"; the queue is emptied.
std::vector<std::string> posted()
{
    std::vector<std::string> out;
    for (HTTP_REQ_CONTEXT* c = host::async_queue_head(); c != nullptr; c = c->next) {
        const auto* post = static_cast<const AsyncPost*>(c->user);
        const DsMap* map = post != nullptr ? DsMap_FromIndex(post->map) : nullptr;
        // Entries without a post or a live map, or with another event number, are passed over, so
        // the lookups below run on the map of a system event.
        if (map == nullptr || post->eventNumber != 75) continue;
        out.push_back(std::string(RValue_StringTextOrEmpty(map->FindValue("event_type"))) + " " +
                      std::to_string(int(map->FindValue("pad_index")->real)));
    }
    // Frees the whole queue, including the entries passed over above. Tests also call posted() and
    // ignore its result, just to drop earlier events before the part they check.
    host::async_queue_free_all();
    return out;
}

class Gamepads : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_test::reset_all_state();
        Gamepad_RegisterBuiltins();
    }
    void TearDown() override { host_test::reset_all_state(); }

    // The result is the platform's device id, which the set_virtual and detach calls take. It is
    // not a slot number: the builtins address the same pad by slot, 0 in these tests.
    int32_t attach_controller()
    {
        std::string error;
        const int32_t id = platform::gamepad::attach_virtual(platform::gamepad::VirtualDevice{}, &error);
        EXPECT_GE(id, 0) << error;
        return id;
    }
    // Clearing the controller field makes a plain stick, which lands in the slots from 4 on.
    // Vendor and product end up in its GUID and so decide whether a registered mapping applies to
    // it.
    int32_t attach_joystick(uint16_t vendor, uint16_t product)
    {
        platform::gamepad::VirtualDevice d;
        d.controller = false;
        d.buttons = 4;
        d.axes = 2;
        d.hats = 1;
        d.vendor = vendor;
        d.product = product;
        d.name = "Plain stick";
        std::string error;
        const int32_t id = platform::gamepad::attach_virtual(d, &error);
        EXPECT_GE(id, 0) << error;
        return id;
    }
};

TEST(GamepadDevice, TheDeadZoneStretchesTheLiveRangeBackToOne)
{
    struct Case {
        float deadZone, value, expected;
    };
    // Outside the zone the reading is (|value| - zone) / (1 - zone) with the sign kept: 0.6 with
    // zone 0.2 gives 0.4 / 0.8 = 0.5. Inside it the reading is 0, as for -0.1. With zone 1 that
    // division would be by zero, so those rows pin the result: full deflection stays 1 or -1, and
    // 0.3 reads 0.
    const Case cases[] = {
        {0.2f, 0.6f, 0.5f}, {0.2f, -0.6f, -0.5f}, {0.2f, -0.1f, 0.0f}, {0.0f, 0.3f, 0.3f},
        {1.0f, 1.0f, 1.0f}, {1.0f, -1.0f, -1.0f}, {1.0f, 0.3f, 0.0f}, {1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        GamepadDevice pad(16, 4);
        pad.axisDeadZone = c.deadZone;
        const float axes[4] = {c.value, 0, 0, 0};
        pad.SetState(nullptr, axes);
        EXPECT_NEAR(pad.AxisValue(0), c.expected, 1e-6) << c.deadZone << " " << c.value;
        EXPECT_NEAR(pad.AxisValue(0 | 0x8000), -c.expected, 1e-6) << "the negating flag";
    }
}

TEST(GamepadDevice, ButtonsAreDownAtTheThresholdWithEdgesFromTheLastTwoReadings)
{
    GamepadDevice pad(16, 4);
    float buttons[16] = {};
    // 0.5 is the default threshold and counts as down, while 0.499 just misses it. The value of
    // button 11 can still be read below the threshold.
    buttons[10] = 0.5f;
    buttons[11] = 0.499f;
    pad.SetState(buttons, nullptr);
    EXPECT_TRUE(pad.ButtonDown(10));
    EXPECT_FALSE(pad.ButtonDown(11));
    // A new device starts with nothing held, so the first reading that has the button down is
    // already an edge.
    EXPECT_TRUE(pad.ButtonPressed(10));
    EXPECT_FLOAT_EQ(pad.ButtonValue(11), 0.499f);
    // The same values again: the previous reading now has button 10 down as well, so the edge is
    // gone although the button is still held.
    pad.SetState(buttons, nullptr);
    EXPECT_FALSE(pad.ButtonPressed(10)) << "held, not pressed again";
    buttons[10] = 0.0f;
    pad.SetState(buttons, nullptr);
    EXPECT_TRUE(pad.ButtonReleased(10));
    // A 16-button pad has indexes 0 to 15. One below and one above must read as up instead of
    // reaching outside the buttons.
    EXPECT_FALSE(pad.ButtonDown(-1));
    EXPECT_FALSE(pad.ButtonDown(16));
    // An axis read as a button: its positive half, or with 0x2000 its negative half.
    const float axes[4] = {0, -0.75f, 0, 0};
    pad.SetState(nullptr, axes);
    // 0x1000 marks the code as an axis and the low bits give its index, here 1. At -0.75 the
    // negative half reads 0.75, which is above the 0.5 threshold, while the positive half of the
    // same axis counts as up.
    EXPECT_TRUE(pad.ButtonDown(0x1000 | 0x2000 | 1));
    EXPECT_FLOAT_EQ(pad.ButtonValue(0x1000 | 0x2000 | 1), 0.75f);
    EXPECT_FALSE(pad.ButtonDown(0x1000 | 1));
}

TEST(GamepadDevice, ControlCodesTranslatePerKindOfSlot)
{
    // The first argument is the slot. Code 32769 becomes bit 12 in slot 0, which uses the pad
    // word's order, but entry 0 in slot 4, which uses the mapping's order.
    EXPECT_EQ(Gamepad_TranslateButton(0, 32769), 12) << "face button 1 is the pad word's A";
    EXPECT_EQ(Gamepad_TranslateButton(0, 32777), 5);
    EXPECT_EQ(Gamepad_TranslateButton(0, 32775), 10);
    EXPECT_EQ(Gamepad_TranslateButton(0, 32790), 0) << "an unknown code reads d-pad up";
    EXPECT_EQ(Gamepad_TranslateButton(4, 32769), 0);
    // Slot 4 passes an unknown code through unchanged, where slot 0 falls back to 0. A small
    // number such as 7 is taken as a raw index and not translated.
    EXPECT_EQ(Gamepad_TranslateButton(4, 32790), 32790);
    EXPECT_EQ(Gamepad_TranslateButton(0, 7), 7);
    // 32786 is the left stick's vertical axis. Slot 0 adds the 0x8000 negating flag because its
    // raw value grows upwards; slot 4 needs no flag, so games see down as positive in both.
    EXPECT_EQ(Gamepad_TranslateAxis(0, 32786), 1 | 0x8000) << "a pad's stick reports up positive";
    EXPECT_EQ(Gamepad_TranslateAxis(4, 32786), 1);
    EXPECT_EQ(Gamepad_TranslateAxis(0, 32800), 0);
}

TEST_F(Gamepads, ALostPadReadsZeroAtOnceKeepsItsSettingsAndIsReportedOnce)
{
    Gamepad_InitTable();
    // Drops whatever setting up the table posted, so that the list checked below starts with this
    // test's own events.
    posted();
    GamepadDevice* pad = Gamepad_Get(0);
    ASSERT_NE(pad, nullptr);
    pad->SetConnected(true);
    float buttons[16] = {};
    buttons[12] = 1.0f;
    const float axes[4] = {0.5f, 0, 0, 0};
    pad->SetState(buttons, axes);
    pad->buttonThreshold = 0.3f;
    pad->axisDeadZone = 0.1f;
    pad->SetVibration(2.0f, 0.25f);
    pad->SetConnected(false);
    // The repeated call changes nothing and must post nothing: an event belongs to the change of
    // state, not to the call.
    pad->SetConnected(false);
    EXPECT_EQ(posted(), (std::vector<std::string>{"gamepad discovered 0", "gamepad lost 0"}));
    // No poll or new reading comes between the loss and these checks, so losing the connection has
    // to clear the state itself.
    EXPECT_FALSE(pad->ButtonDown(12));
    EXPECT_EQ(pad->AxisValue(0), 0.0f);
    EXPECT_EQ(pad->ButtonCount(), 0);
    EXPECT_EQ(pad->AxisCount(), 0);
    // Threshold, dead zone and motor speeds outlast the loss, while the readings and counts above
    // drop to 0.
    EXPECT_FLOAT_EQ(pad->buttonThreshold, 0.3f);
    EXPECT_FLOAT_EQ(pad->axisDeadZone, 0.1f);
    EXPECT_FLOAT_EQ(pad->leftMotor, 1.0f) << "motors are clamped to 0..1";
    EXPECT_FLOAT_EQ(pad->rightMotor, 0.25f);
    // A restart announces the connected pads again, in slot order.
    Gamepad_Get(3)->SetConnected(true);
    Gamepad_Get(1)->SetConnected(true);
    // Connecting slot 3 before slot 1 posted events in that order. They are discarded here, so the
    // list below can come just from the new announcement, which goes by slot.
    posted();
    Gamepad_PostDiscoveredForAll();
    EXPECT_EQ(posted(), (std::vector<std::string>{"gamepad discovered 1", "gamepad discovered 3"}));
}

TEST_F(Gamepads, AVirtualControllerTakesSlotZeroAndReadsInThePadLayout)
{
    // The pad is attached before the table is set up, so Gamepad_InitTable finds and announces it
    // without a poll.
    const int32_t id = attach_controller();
    Gamepad_InitTable();
    EXPECT_EQ(posted(), (std::vector<std::string>{"gamepad discovered 0"}));
    EXPECT_EQ(text("gamepad_get_description", {0}), "XInput STANDARD GAMEPAD");
    EXPECT_EQ(text("gamepad_get_guid", {0}), "none");
    platform::gamepad::set_virtual_button(id, 0, true);                 // A
    platform::gamepad::set_virtual_axis(id, 5, 32767);                  // right trigger fully
    platform::gamepad::set_virtual_axis(id, 1, 32767);                  // left stick down
    Gamepad_Poll(true);
    EXPECT_EQ(real("gamepad_button_check", {0, 32769}), 1.0);
    EXPECT_EQ(real("gamepad_button_check_pressed", {0, 32769}), 1.0);
    // The trigger passes through a byte, so full travel cannot reach 1. The quotient 0.99609375 is
    // exact in binary, which allows a plain equality check.
    EXPECT_EQ(real("gamepad_button_value", {0, 32776}), 0.99609375) << "the byte 255 / 256";
    EXPECT_NEAR(real("gamepad_axis_value", {0, 32786}), 1.0, 1e-4) << "down reads positive";
    // The same stick position is read twice: code 32786 carries the negating flag and the raw
    // index 1 does not, hence the opposite signs.
    EXPECT_NEAR(real("gamepad_axis_value", {0, 1}), -1.0, 1e-4) << "the raw axis reports up positive";
    EXPECT_EQ(real("gamepad_button_count", {0}), 16.0);
    // Nothing changed on the device. The poll still moves the last reading into the place of the
    // previous one, which ends the pressed edge but keeps the button down.
    Gamepad_Poll(true);
    EXPECT_EQ(real("gamepad_button_check", {0, 32769}), 1.0);
    EXPECT_EQ(real("gamepad_button_check_pressed", {0, 32769}), 0.0) << "pressed once";
    platform::gamepad::detach_virtual(id);
    // The detach is noticed at this poll, which posts the loss and clears the slot.
    Gamepad_Poll(true);
    EXPECT_EQ(posted(), (std::vector<std::string>{"gamepad lost 0"}));
    EXPECT_EQ(real("gamepad_button_check", {0, 32769}), 0.0);
    EXPECT_EQ(real("gamepad_is_connected", {0}), 0.0);
    EXPECT_EQ(text("gamepad_get_description", {0}), "");
}

TEST_F(Gamepads, WhileTheWindowIsInactiveAPressIsSeenOnceAndThePadIsNotRead)
{
    const int32_t id = attach_controller();
    Gamepad_InitTable();
    platform::gamepad::set_virtual_button(id, 0, true);
    Gamepad_Poll(true);
    EXPECT_EQ(real("gamepad_button_check_pressed", {0, 32769}), 1.0);
    // An inactive poll takes no new reading but still ends the edge, otherwise the press would be
    // reported on each step without focus.
    Gamepad_Poll(false);
    EXPECT_EQ(real("gamepad_button_check_pressed", {0, 32769}), 0.0) << "no new press on an inactive step";
    // Let go while inactive: the change waits in the device until the next active poll, which then
    // reports it as a release.
    platform::gamepad::set_virtual_button(id, 0, false);
    Gamepad_Poll(false);
    EXPECT_EQ(real("gamepad_button_check", {0, 32769}), 1.0) << "the last reading stands";
    Gamepad_Poll(true);
    EXPECT_EQ(real("gamepad_button_check", {0, 32769}), 0.0);
    EXPECT_EQ(real("gamepad_button_check_released", {0, 32769}), 1.0);
}

TEST_F(Gamepads, MotorsRunWhileTheWindowIsActiveAndStopWhenItLosesTheFocus)
{
    const int32_t id = attach_controller();
    Gamepad_InitTable();
    // This stores the speeds in the slot; they reach the device at the next active poll.
    call("gamepad_set_vibration", {0, 0.5, 1});
    uint16_t low = 0, high = 0;
    Gamepad_Poll(false);
    ASSERT_TRUE(platform::gamepad::virtual_rumble(id, &low, &high));
    EXPECT_EQ(low, 0) << "nothing is sent while the window is inactive";
    Gamepad_Poll(true);
    platform::gamepad::virtual_rumble(id, &low, &high);
    // Speeds scale to 16 bits: 0.5 * 65535 is 32767.5, which comes out as 32768, and 1 gives
    // 65535. The left motor is the low value and the right one the high.
    EXPECT_EQ(low, 32768);
    EXPECT_EQ(high, 65535);
    // The motors stop inside this call, with no poll needed after it.
    Gamepad_OnFocusLost();
    platform::gamepad::virtual_rumble(id, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
    EXPECT_FLOAT_EQ(Gamepad_Get(0)->leftMotor, 0.5f) << "the requested speeds stay for when the focus comes back";
}

TEST_F(Gamepads, AJoystickWithARegistryMappingReadsInTheStandardLayout)
{
    Gamepad_InitTable();
    // Vendor 0x1234, product 0x5678 in the DirectInput product GUID form.
    call_with_text("gamepad_add_hardware_mapping_from_string",
                   "34127856000000000000504944564944,Test Stick,a:b2,start:b0,guide:b3,dpup:h0.1,leftx:a1,lefty:a0,");
    // The ids must match the GUID text above, which begins with both as little-endian bytes:
    // 0x1234 as 34 12 and 0x5678 as 78 56.
    const int32_t id = attach_joystick(0x1234, 0x5678);
    Gamepad_Poll(true);
    // Plain sticks fill the slots from 4 on, even though 0 to 3 are empty here.
    EXPECT_EQ(posted(), (std::vector<std::string>{"gamepad discovered 4"}));
    EXPECT_EQ(text("gamepad_get_description", {4}), "Test Stick");
    EXPECT_EQ(text("gamepad_get_guid", {4}), "34127856000000000000504944564944");
    // The text is rebuilt from the parsed entries and not echoed: a platform field appears, and
    // guide now comes before start although the input had them the other way round.
    EXPECT_EQ(text("gamepad_get_mapping", {4}),
              "34127856000000000000504944564944,Test Stick,platform:Windows,a:b2,guide:b3,start:b0,dpup:h0.1,leftx:a1,"
              "lefty:a0,");
    // The mapping uses raw buttons 0, 2 and 3 of the stick's four, so button 1 is the one left
    // over.
    EXPECT_EQ(real("gamepad_button_count", {4}), 17.0 + 1.0) << "17 mapped, then the raw button 1";
    // The mapped layout has four axes although the stick has two, and the stick's single hat is
    // used up by dpup, so no hat is left to report.
    EXPECT_EQ(real("gamepad_axis_count", {4}), 4.0);
    EXPECT_EQ(real("gamepad_hat_count", {4}), 0.0);
    // Raw button 2 is mapped to a, hat position 1 to d-pad up and raw axis 1 to leftx, so each
    // input shows up under another code than its own number. The lowest axis value, -32768, gives
    // exactly -1.
    platform::gamepad::set_virtual_button(id, 2, true);
    platform::gamepad::set_virtual_hat(id, 0, 1);
    platform::gamepad::set_virtual_axis(id, 1, -32768);
    Gamepad_Poll(true);
    EXPECT_EQ(real("gamepad_button_check", {4, 32769}), 1.0);
    EXPECT_EQ(real("gamepad_button_check", {4, 32781}), 1.0) << "d-pad up from the hat";
    EXPECT_EQ(real("gamepad_button_check", {4, 32778}), 0.0);
    EXPECT_EQ(real("gamepad_axis_value", {4, 32785}), -1.0) << "left stick horizontal from raw axis 1";
    platform::gamepad::set_virtual_button(id, 3, true);
    platform::gamepad::set_virtual_button(id, 1, true);
    Gamepad_Poll(true);
    EXPECT_EQ(real("gamepad_button_check", {4, 32777}), 1.0) << "select reads mapped button 8, the guide entry";
    EXPECT_EQ(real("gamepad_button_check", {4, 17}), 1.0) << "the unconsumed raw button 1 follows the 17";
    // The builtins leave the registry alone when a pad drops its mapping.
    call("gamepad_remove_mapping", {4});
    EXPECT_EQ(text("gamepad_get_mapping", {4}), "no mapping");
    EXPECT_NE(text("gamepad_get_hardware_mappings", {}).find("Test Stick"), std::string::npos);
}

TEST_F(Gamepads, AJoystickWithoutAMappingReportsItsOwnLayoutAndGetsItsSlotBack)
{
    Gamepad_InitTable();
    int32_t id = attach_joystick(0x0001, 0x0002);
    Gamepad_Poll(true);
    // With no mapping found, the slot shows the device's own name and the raw counts that
    // attach_joystick set.
    EXPECT_EQ(text("gamepad_get_description", {4}), "Plain stick");
    EXPECT_EQ(real("gamepad_button_count", {4}), 4.0);
    EXPECT_EQ(real("gamepad_axis_count", {4}), 2.0);
    EXPECT_EQ(real("gamepad_hat_count", {4}), 1.0);
    // Hat positions are bits, up 1 and right 2, so 3 holds both. The masks in mapping texts such
    // as h0.1 use the same bits.
    platform::gamepad::set_virtual_hat(id, 0, 3);
    platform::gamepad::set_virtual_button(id, 0, true);
    Gamepad_Poll(true);
    EXPECT_EQ(real("gamepad_hat_value", {4, 0}), 3.0) << "up and right";
    EXPECT_EQ(real("gamepad_button_check", {4, 32769}), 1.0) << "face button 1 is raw button 0";
    // With this stick holding slot 5, the return of the first one to slot 4 shows that the free
    // slot is used again and that no new one is added at the end.
    const int32_t other = attach_joystick(0x0003, 0x0004);
    Gamepad_Poll(true);
    EXPECT_EQ(text("gamepad_get_description", {5}), "Plain stick");
    platform::gamepad::detach_virtual(id);
    Gamepad_Poll(true);
    // The vendor and product are those of the first stick, but the device id may be new, so it is
    // stored for the detach at the end.
    id = attach_joystick(0x0001, 0x0002);
    Gamepad_Poll(true);
    EXPECT_EQ(posted(), (std::vector<std::string>{"gamepad discovered 4", "gamepad discovered 5", "gamepad lost 4",
                                                  "gamepad discovered 4"}));
    platform::gamepad::detach_virtual(other);
    platform::gamepad::detach_virtual(id);
}

TEST_F(Gamepads, DeviceArgumentsRangesAndTheFixedAnswersOfThisPlatform)
{
    Gamepad_InitTable();
    EXPECT_EQ(real("gamepad_get_device_count", {}), 12.0) << "whether or not anything is attached";
    EXPECT_EQ(real("gamepad_is_supported", {}), 1.0);
    // The 12 slots are 0 to 11. Outside them the text builtins answer with a message and the
    // numeric ones with 0, and no error is raised.
    EXPECT_EQ(text("gamepad_get_guid", {-1}), "device index out of range");
    EXPECT_EQ(text("gamepad_get_mapping", {12}), "device index out of range");
    EXPECT_EQ(text("gamepad_get_mapping", {0}), "no mapping");
    EXPECT_EQ(real("gamepad_is_connected", {99}), 0.0);
    EXPECT_EQ(real("gamepad_button_check", {-1, 32769}), 0.0);
    // 1.5 is refused and the stored zone stays at 0, while the limit 1 itself is accepted.
    EXPECT_EQ(error_of("gamepad_set_axis_deadzone", {0, 1.5}), "Axis dead zone is outside the accepted range");
    EXPECT_EQ(real("gamepad_get_axis_deadzone", {0}), 0.0);
    EXPECT_EQ(error_of("gamepad_set_axis_deadzone", {0, 1}), "");
    EXPECT_EQ(real("gamepad_get_axis_deadzone", {0}), 1.0);
    EXPECT_EQ(error_of("gamepad_set_button_threshold", {1, -0.1}), "Button threshold is outside the accepted range");
    EXPECT_EQ(real("gamepad_get_button_threshold", {1}), 0.5);
    // The slot is looked at before the value: 7 would be out of range, yet for slot 40 nothing is
    // raised.
    EXPECT_EQ(error_of("gamepad_set_axis_deadzone", {40, 7}), "") << "a bad device is ignored";
    std::vector<RValue> args{RValue_MakeReal(0), RValue_MakeUndefined(), RValue_MakeReal(1)};
    RValue_InitString(&args[1], "rumble");
    RValue set = host_test::call_builtin_with("gamepad_set_option", nullptr, args);
    EXPECT_EQ(RValue_Kind(set), uint32_t(KIND_BOOL));
    EXPECT_EQ(set.real, 0.0);
    // Drops the third argument, a plain number, so the getter receives the slot and the option
    // name. The name is an owned string and is released at the end of the test.
    args.pop_back();
    RValue got = host_test::call_builtin_with("gamepad_get_option", nullptr, args);
    EXPECT_EQ(RValue_Kind(got), uint32_t(KIND_UNDEFINED));
    RValue_Release(&args[1]);
}

TEST(GamepadMappings, EntriesSignsPlatformsAndRepeatedKeys)
{
    // One text holds many cases at once. The unknown key zz is passed over and does not make the
    // whole parse fail.
    GamepadMapping* m = GamepadMapping_Parse("00ff,Pad,dpup:h0.1,lefttrigger:a3,guide:,leftx:-a1,lefty:a1~,b:b3,b:b4,zz:b9");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->guid, "00ff");
    EXPECT_EQ(m->name, "Pad");
    // Entries are indexed by layout position, 12 for dpup. Kind 3 is a hat, and h0.1 splits into
    // hat 0 and mask 1; kind 1 is an axis, as in a3 for the left trigger at 6.
    const GamepadMappingEntry& up = m->entries[12];
    EXPECT_EQ(up.kind, 3);
    EXPECT_EQ(up.index, 0);
    EXPECT_EQ(up.hatMask, 1);
    EXPECT_EQ(m->entries[6].kind, 1);
    EXPECT_EQ(m->entries[6].index, 3);
    EXPECT_EQ(m->entries[8].kind, 0) << "an empty value stores nothing";
    // The minus before a1 becomes flag 2 and the tilde after it flag 4. Neither is part of the
    // index, which is 1.
    EXPECT_EQ(m->entries[16].flags, 2);
    EXPECT_EQ(m->entries[16].index, 1);
    EXPECT_EQ(m->entries[17].flags, 4);
    EXPECT_EQ(m->entries[1].index, 4) << "the later field wins";
    EXPECT_EQ(m->platform, 0);
    GamepadMapping_FreeIfOwned(m);
    // A text with no comma, or with a single one, is rejected as a whole and gives null.
    EXPECT_EQ(GamepadMapping_Parse("no commas here"), nullptr);
    EXPECT_EQ(GamepadMapping_Parse("one,comma"), nullptr);

    // The registry is shared by the whole binary and these tests have no fixture to reset it, so
    // they clear it themselves before and after use.
    GamepadMapping_ClearRegistry();
    EXPECT_EQ(GamepadMapping_ParseText("0a000000000000000000504944564944,Linux pad,a:b0,platform:Linux,", 64), 1);
    EXPECT_EQ(GamepadMapping_Registry()->platform, 6);
    // These are the bytes of the GUID text above, so the platform is the one thing that can keep
    // the mapping from being found.
    const uint8_t guid[16] = {0x0a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};
    EXPECT_EQ(GamepadMapping_FindByGuid(guid), nullptr) << "a mapping of another platform is never found";
    GamepadMapping_ClearRegistry();
}

TEST(GamepadMappings, TextsLinesCommentsAndTheBuiltInRows)
{
    GamepadMapping_ClearRegistry();
    // A leading line break makes one empty line (which fails); blank lines elsewhere are skipped;
    // a comment is skipped; the last line counts without a line break.
    const std::string text = "\n# comment\r\nabc\n\n\n01,One,a:b1\r\n02,Two,b:b2";
    // The line abc has no comma and adds nothing, but reading goes on after it, so the count of 2
    // stands for the rows 01 and 02.
    EXPECT_EQ(GamepadMapping_ParseText(text.c_str(), int32_t(text.size())), 2);
    EXPECT_EQ(GamepadMapping_Registry()->name, "Two") << "newest first";
    GamepadMapping_ClearRegistry();

    const std::string builtin = GamepadMapping_BuiltinText();
    EXPECT_EQ(GamepadMapping_ParseText(builtin.c_str(), int32_t(builtin.size())), 2);
    // Vendor 0x054c and product 0x05c4, low byte first, followed by zeros and the PIDVID tail, the
    // same bytes as the GUID at the start of the expected text.
    const uint8_t ds4[16] = {0x4c, 0x05, 0xc4, 0x05, 0, 0, 0, 0, 0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};
    const GamepadMapping* m = GamepadMapping_FindByGuid(ds4);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GamepadMapping_ToString(m),
              "4c05c405000000000000504944564944,Sony DualShock 4,platform:Windows,a:b1,b:b2,x:b0,y:b3,leftshoulder:b4,"
              "rightshoulder:b5,lefttrigger:a3,righttrigger:a4,guide:b12,start:b9,leftstick:b10,rightstick:b11,"
              "dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,back:b13,");
    GamepadMapping_ClearRegistry();
}

}  // namespace

namespace {

class GamepadMappingFiles : public host_files_test::ScratchFolder {};

// The names of the registry, newest first.
std::vector<std::string> registry_names()
{
    std::vector<std::string> names;
    for (const GamepadMapping* m = GamepadMapping_Registry(); m != nullptr; m = m->next) names.push_back(m->name);
    return names;
}

TEST_F(GamepadMappingFiles, TheBuiltInRowsThenTheFileThenTheEnvironmentEachNewerThanTheOneBefore)
{
    host_files_test::write_file(game / "gamecontrollerdb.txt", "01,From the bundle,a:b0\n");
    // The variable belongs to the whole process. It is saved and put back so that its mapping does
    // not turn up in later tests that set up the table.
    const std::optional<std::string> saved = host_files_test::get_env("SDL_GAMECONTROLLERCONFIG");
    ::setenv("SDL_GAMECONTROLLERCONFIG", "02,From the environment,a:b1", 1);
    Gamepad_RegisterBuiltins();
    // The file and the variable have to be in place before this call, which reads both. New
    // mappings go to the head of the list, so the last source read comes first and the built-in
    // rows end up at the back.
    Gamepad_InitTable();
    host_files_test::restore_env("SDL_GAMECONTROLLERCONFIG", saved);
    EXPECT_EQ(registry_names(), (std::vector<std::string>{"From the environment", "From the bundle", "Sony DualShock 4", "Acme"}));

    // The save area's copy of a file comes before the game folder's.
    host_files_test::write_file(game / "more.txt", "03,Bundle copy,a:b0\n");
    host_files_test::write_file(save_dir() + "more.txt", "04,Saved copy,a:b0\n05,Second,b:b1\n");
    // The saved copy has two rows and the bundle copy one, so the answer 2 tells which file was
    // read.
    EXPECT_EQ(call_with_text("gamepad_add_hardware_mapping_from_file", "more.txt"), std::to_string(2.0));
    EXPECT_EQ(registry_names().front(), "Second");
    // A file that does not exist adds 0 mappings and raises no error.
    EXPECT_EQ(call_with_text("gamepad_add_hardware_mapping_from_file", "missing.txt"), std::to_string(0.0));
}

}  // namespace
