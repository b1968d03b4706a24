// Per-step keyboard and mouse state: edges latched once per step, the keyboard string, the key
// remap, virtual keys, and keys sent through SDL's event queue to an offscreen window.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "builtins/string_builtins.h"
#include "host/event_phases.h"
#include "host/keyboard_mouse.h"
#include "host/mouse_mapping.h"
#include "host/window.h"
#include "host_reset.h"
#include "platform/input_translation.h"
#include "platform/main_window.h"
#include "runtime/builtin_table.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"

namespace {

// The window's pump: SDL's queue through the window procedure.
void pump() { platform::main_window::pump_events(); }

class KeyboardMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_test::reset_all_state();
        IO_Init();
        step();  // the first latch of the process copies the live state into the shadow
    }
    void TearDown() override { host_test::reset_all_state(); }
    static void step() { IO_Update(); }
    static std::string text() { return IO_GetKeyboardString(); }
};

struct KeySeen {
    bool pressed, down, released;
};
KeySeen seen(int32_t key) { return {IO_KeyPressed(key), IO_KeyDown(key), IO_KeyReleased(key)}; }

TEST_F(KeyboardMouse, KeyEdgesLastOneStepEachAndRepeatsAddNone)
{
    IO_OnKeyDown('A', 0, false);
    step();
    EXPECT_TRUE(seen('A').pressed && seen('A').down);
    IO_OnKeyDown('A', 0, true);  // auto-repeat
    step();
    EXPECT_FALSE(seen('A').pressed);
    EXPECT_TRUE(seen('A').down);
    IO_OnKeyUp('A', 0);
    step();
    EXPECT_TRUE(seen('A').released);
    EXPECT_FALSE(seen('A').down);
    step();
    EXPECT_FALSE(seen('A').released);

    // Pressed and released between two steps: the step sees both, and the key not down.
    IO_OnKeyDown('B', 0, false);
    IO_OnKeyUp('B', 0);
    step();
    EXPECT_TRUE(seen('B').pressed && seen('B').released);
    EXPECT_FALSE(seen('B').down);
}

TEST_F(KeyboardMouse, ButtonPressedAndReleasedBetweenStepsLeavesOnlyRelease)
{
    IO_OnMouseButtonDown(2, 5, 5);
    IO_OnMouseButtonUp(2, 5, 5);
    step();
    EXPECT_FALSE(IO_MouseButtonPressed(2, 0));
    EXPECT_TRUE(IO_MouseButtonReleased(2, 0));
    EXPECT_FALSE(IO_MouseButtonDown(2, 0));

    EXPECT_TRUE(host::input_state().buttonReleased[2]);  // what the event phases read

    IO_OnMouseButtonDown(1, 5, 5);
    step();
    EXPECT_TRUE(host::input_state().buttonPressed[1]);
    EXPECT_FALSE(host::input_state().buttonReleased[2]);
    EXPECT_TRUE(Mouse_CheckButton(-1, 0));
    EXPECT_FALSE(Mouse_CheckButton(0, 0));
    EXPECT_TRUE(Mouse_CheckButtonPressed(1, 0));
    EXPECT_EQ(IO_GetMouseButton(0), 1);
    EXPECT_FALSE(IO_MouseButtonDown(1, 10));  // no device 10
    EXPECT_FALSE(IO_MouseButtonDown(6, 0));
}

TEST_F(KeyboardMouse, HeldKeyReturnsAfterAnotherIsReleased)
{
    IO_OnKeyDown('A', 0, false);
    IO_OnKeyDown('B', 0, false);
    step();
    EXPECT_EQ(IO_GetKey(), 'B');
    IO_OnKeyUp('B', 0);
    step();
    EXPECT_EQ(IO_GetKey(), 'A');
    EXPECT_EQ(IO_GetLastKey(), 'B');

    IO_SetKey(300);
    EXPECT_EQ(IO_GetKey(), 'A');
    IO_SetKey(65 + 1);
    EXPECT_EQ(IO_GetKey(), 66);
    step();  // the latch brings back the shadow's key
    EXPECT_EQ(IO_GetKey(), 'A');
}

TEST_F(KeyboardMouse, LosingTheFocusLetsGoOfHeldKeysAndButtons)
{
    host::install_window_procedure();
    IO_OnKeyDown('A', 0, false);
    IO_OnMouseButtonDown(1, 5, 5);
    step();
    ASSERT_TRUE(IO_KeyDown('A') && IO_MouseButtonDown(1, 0));
    platform::main_window::WindowEvent focus_lost;
    focus_lost.kind = platform::main_window::WindowEvent::Kind::FocusLost;
    Window_Proc(focus_lost);
    step();
    EXPECT_FALSE(IO_KeyDown('A'));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    EXPECT_EQ(IO_GetKey(), 0);
    EXPECT_FALSE(Window_HasFocus());
}

TEST_F(KeyboardMouse, KeyRemapSendsMessagesToTheMappedKey)
{
    IO_SetKeyMap('W', 38);
    IO_OnKeyDown('W', 0, false);
    step();
    EXPECT_TRUE(IO_KeyPressed(38));
    EXPECT_FALSE(IO_KeyDown('W'));
    EXPECT_EQ(IO_GetKeyMap(300), 300);
    IO_ResetKeyMap();
    EXPECT_EQ(IO_GetKeyMap('W'), 'W');
}

TEST_F(KeyboardMouse, KeyboardStringTypingBackspaceAndControlCharacters)
{
    IO_OnChar(8);  // backspace on an empty string
    step();
    EXPECT_EQ(text(), "");
    for (int32_t c : {int32_t{'h'}, 9, int32_t{'i'}, 13, 0x20AC, 8, int32_t{'!'}}) IO_OnChar(c);
    step();
    EXPECT_EQ(text(), "hi!");
    EXPECT_EQ(IO_GetLastChar(), '!');
    IO_Clear();
    step();
    EXPECT_EQ(text(), "");
}

TEST_F(KeyboardMouse, FullKeyboardStringKeepsTheNewestText)
{
    for (int32_t i = 0; i < 1030; ++i) IO_OnChar('a' + i % 26);
    step();
    const std::string s = text();
    ASSERT_EQ(s.size(), 1023u);
    EXPECT_EQ(s.front(), 'a' + 7 % 26);         // the seven oldest are gone
    EXPECT_EQ(s.back(), 'a' + 1029 % 26);       // the newest is there
    IO_OnChar(8);
    step();
    EXPECT_EQ(text().size(), 1022u);
}

TEST_F(KeyboardMouse, AssignedKeyboardStringKeeps1024CodePoints)
{
    IO_SetKeyboardString(std::string(2000, 'x').c_str());
    EXPECT_EQ(text().size(), 1024u);
    step();
    IO_OnChar('y');  // typing into the full assigned text drops its oldest character
    step();
    EXPECT_EQ(text(), std::string(1023, 'x') + "y");
    IO_SetKeyboardString("d\xC3\xA9j\xC3\xA0");
    step();  // the shadow holds the assigned text too
    EXPECT_EQ(text(), "d\xC3\xA9j\xC3\xA0");
    IO_OnChar(8);
    step();
    EXPECT_EQ(text(), "d\xC3\xA9j");
}

// Malformed UTF-8 (lone continuation bytes, sequences cut by the end) reads as the same
// characters typed through the window's text input, assigned to keyboard_string, and counted by
// string_length: all three use the runner's one decoder.
TEST_F(KeyboardMouse, MalformedUtf8ReadsTheSameTypedAssignedAndCounted)
{
    struct Case {
        const char* text;
        int32_t characters;
    };
    const Case cases[] = {
        {"a\x80", 2},          // a lone continuation byte at the end
        {"\x80" "b", 1},       // a lone continuation byte leads two bytes
        {"a\xE2\x82", 2},      // a cut three-byte sequence
        {"x\xF0\x9F\x98", 2},  // a cut four-byte sequence
    };
    for (const Case& c : cases) {
        IO_Clear();
        platform::main_window::WindowEvent typed;
        typed.kind = platform::main_window::WindowEvent::Kind::Text;
        std::strncpy(typed.text, c.text, sizeof typed.text - 1);
        IO_OnWindowEvent(typed);
        step();
        const std::string viaWindow = text();

        IO_SetKeyboardString(c.text);
        const std::string viaAssignment = text();
        EXPECT_EQ(viaWindow, viaAssignment) << c.text;

        RValue argument;
        RValue_InitString(&argument, c.text);
        RValue length = RValue_MakeUndefined();
        builtins::Fstring_length(length, nullptr, nullptr, 1, &argument);
        RValue_Release(&argument);
        EXPECT_EQ(length.real, c.characters) << c.text;
        RValue_InitString(&argument, viaAssignment.c_str());
        builtins::Fstring_length(length, nullptr, nullptr, 1, &argument);
        RValue_Release(&argument);
        EXPECT_EQ(length.real, c.characters) << c.text;
    }
}

TEST_F(KeyboardMouse, VirtualKeyUnderHeldLeftButton)
{
    VirtualKey* key = VirtualKey_FindFree();
    ASSERT_NE(key, nullptr);
    key->left = 10, key->top = 10, key->width = 20, key->height = 20;
    key->right = 30, key->bottom = 30, key->keyCode = 32, key->flags = VIRTUAL_KEY_IN_USE;

    IO_OnMouseMove(15, 15);  // every latch puts the cursor into the window's point 0
    IO_OnMouseButtonDown(1, 15, 15);
    const KeySeen expected[] = {{true, false, false}, {false, true, false}, {false, true, false}};
    for (const KeySeen& e : expected) {
        IO_StepInputPoints()[0] = IO_WindowInputPoints()[0];  // the main loop's copy
        step();
        EXPECT_EQ(seen(32).pressed, e.pressed);
        EXPECT_EQ(seen(32).down, e.down);
        EXPECT_EQ(seen(32).released, e.released);
    }
    IO_OnMouseButtonUp(1, 15, 15);
    IO_StepInputPoints()[0] = IO_WindowInputPoints()[0];
    step();
    EXPECT_TRUE(seen(32).released);
    VirtualKey_Delete(key->slot);
    EXPECT_EQ(VirtualKey_FindFree(), key);
}

TEST_F(KeyboardMouse, KeyThroughSdlEventQueueIsPressedOnceThenDownThenReleasedOnce)
{
    std::string error;
    platform::main_window::WindowRequest request;
    request.width = 64;
    request.height = 64;
    request.headless = true;
    void* window = platform::main_window::create(request, &error);
    if (window == nullptr) GTEST_SKIP() << "no SDL video: " << error;
    host::install_window_procedure();  // the window procedure hands input events to IO_OnWindowEvent
    pump();

    ASSERT_TRUE(platform::input::post_key('A', true));
    pump();
    int32_t pressedSteps = 0, releasedSteps = 0, downSteps = 0;
    for (int32_t i = 0; i < 4; ++i) {
        step();
        pressedSteps += IO_KeyPressed('A');
        downSteps += IO_KeyDown('A');
        if (i == 0) {
            EXPECT_TRUE(IO_KeyPressed('A'));
        }
        ASSERT_TRUE(platform::input::post_key('A', true));  // a further down while held presses nothing
        pump();
    }
    ASSERT_TRUE(platform::input::post_key('A', false));
    pump();
    for (int32_t i = 0; i < 3; ++i) {
        step();
        releasedSteps += IO_KeyReleased('A');
        EXPECT_FALSE(IO_KeyDown('A'));
    }
    EXPECT_EQ(pressedSteps, 1);
    EXPECT_EQ(downSteps, 4);
    EXPECT_EQ(releasedSteps, 1);

    // Backspace through the queue on an empty string leaves it empty.
    ASSERT_TRUE(platform::input::post_key(8, true));
    ASSERT_TRUE(platform::input::post_key(8, false));
    pump();
    step();
    EXPECT_EQ(text(), "");
    EXPECT_TRUE(IO_KeyPressed(8));
    platform::main_window::destroy(window);
}

// Calls a keyboard or mouse builtin by its name with real arguments; its real result.
double call(const char* name, std::initializer_list<double> args = {})
{
    int32_t id = -1;
    if (!Function_LookupByName(name, &id)) {
        IO_RegisterInteractionBuiltins();
        IO_RegisterDeviceMouseBuiltins();
        if (!Function_LookupByName(name, &id)) return -999;
    }
    BuiltinRoutine routine = nullptr;
    Builtin_GetEntry(id, nullptr, &routine, nullptr);
    if (routine == nullptr) return -999;
    std::vector<RValue> values;
    for (double a : args) values.push_back(RValue_MakeReal(a));
    RValue result = RValue_MakeReal(-1);
    routine(result, nullptr, nullptr, int32_t(values.size()), values.data());
    return result.real;
}

TEST_F(KeyboardMouse, BuiltinsPressKeysIntoOurOwnQueueAndReadButtonsAndNumLock)
{
    std::string error;
    platform::main_window::WindowRequest request;
    request.headless = true;
    void* window = platform::main_window::create(request, &error);
    if (window == nullptr) GTEST_SKIP() << "no SDL video: " << error;
    host::install_window_procedure();
    pump();

    call("keyboard_key_press", {'K'});
    pump();
    step();
    EXPECT_TRUE(IO_KeyPressed('K'));
    call("keyboard_key_release", {'K'});
    pump();
    step();
    EXPECT_TRUE(IO_KeyReleased('K'));

    for (double on : {1.0, 0.0, 1.0}) {
        call("keyboard_set_numlock", {on});
        EXPECT_EQ(call("keyboard_get_numlock"), on);
    }
    call("keyboard_set_numlock", {0});

    IO_OnMouseMove(40, 30);
    IO_OnMouseButtonDown(3, 40, 30);
    step();
    const struct {
        const char* name;
        std::initializer_list<double> args;
        double result;
    } cases[] = {
        {"mouse_check_button", {3}, 1},          {"mouse_check_button", {2}, 0},
        {"mouse_check_button", {-1}, 1},         {"mouse_check_button", {0}, 0},
        {"mouse_check_button_pressed", {3}, 1},  {"mouse_check_button_released", {3}, 0},
        {"device_mouse_check_button", {0, 3}, 1}, {"device_mouse_check_button", {1, 3}, 0},
        {"device_mouse_x", {0}, 40},             {"device_mouse_y", {0}, 30},
        {"device_mouse_x", {10}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.result) << c.name;
    platform::main_window::destroy(window);
}

}  // namespace

namespace {

// A finger event as a touch screen puts it into SDL's queue (position as a fraction of the window).
void push_finger(Uint32 type, SDL_FingerID finger, float x, float y, void* window)
{
    SDL_Event event{};
    event.type = type;
    event.tfinger.touchId = 1;
    event.tfinger.fingerId = finger;
    event.tfinger.x = x;
    event.tfinger.y = y;
    event.tfinger.pressure = 1.0f;
    event.tfinger.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(window));
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

TEST_F(KeyboardMouse, FingersThroughSdlAreButtonOneOfDevicesOneToNineAndATenthIsIgnored)
{
    std::string error;
    platform::main_window::WindowRequest request;
    request.width = 200;
    request.height = 100;
    request.headless = true;
    void* window = platform::main_window::create(request, &error);
    if (window == nullptr) GTEST_SKIP() << "no SDL video: " << error;
    host::install_window_procedure();
    pump();

    push_finger(SDL_FINGERDOWN, 500, 0.5f, 0.5f, window);
    pump();
    step();
    EXPECT_TRUE(IO_MouseButtonPressed(1, 1));
    EXPECT_TRUE(IO_MouseButtonDown(1, 1));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));  // the mouse is not touched
    EXPECT_EQ(IO_Live().windowX[1], 100);
    EXPECT_EQ(IO_Live().windowY[1], 50);

    push_finger(SDL_FINGERMOTION, 500, 0.55f, 0.5f, window);  // 10 pixels to the right
    for (SDL_FingerID f = 501; f <= 509; ++f) push_finger(SDL_FINGERDOWN, f, 0.1f, 0.1f, window);
    pump();
    step();
    EXPECT_FALSE(IO_MouseButtonPressed(1, 1));
    EXPECT_TRUE(IO_MouseButtonDown(1, 1));
    EXPECT_EQ(IO_Live().windowX[1], 110);
    for (int32_t d = 2; d <= 9; ++d) EXPECT_TRUE(IO_MouseButtonPressed(1, d)) << d;
    // The tenth contact found no free device; its release changes nothing either.
    push_finger(SDL_FINGERUP, 509, 0.1f, 0.1f, window);
    pump();
    step();
    for (int32_t d = 1; d <= 9; ++d) EXPECT_TRUE(IO_MouseButtonDown(1, d)) << d;

    // A lifted finger frees its device, and the next contact takes the lowest free one.
    push_finger(SDL_FINGERUP, 503, 0.2f, 0.2f, window);
    pump();
    step();
    EXPECT_TRUE(IO_MouseButtonReleased(1, 4));
    EXPECT_FALSE(IO_MouseButtonDown(1, 4));
    push_finger(SDL_FINGERDOWN, 600, 0.3f, 0.3f, window);
    pump();
    step();
    EXPECT_TRUE(IO_MouseButtonPressed(1, 4));
    EXPECT_EQ(IO_Live().windowX[4], 60);
    platform::main_window::destroy(window);
}

}  // namespace
