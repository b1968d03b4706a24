// The key tests, clears and mouse buttons of the "Interaction.." family on real input, and the
// GUI, virtual-key, raw pointer and application-surface builtins.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "call_builtin.h"
#include "host/gui_builtins.h"
#include "host/keyboard_mouse.h"
#include "host_reset.h"
#include "runtime/builtin_table.h"
#include "runtime/error.h"
#include "world/room_draw.h"
#include "world/views.h"

namespace {

// Calls builtins by name, as a game script would, and checks their results against the input, GUI
// and surface state behind them. Raw input goes in through the IO_On... functions and becomes
// visible to the key and button tests only after IO_Update latches it, whereas the clear builtins
// act at once. The fixture resets the shared state around each test and registers the interaction
// and device mouse builtins before any call.
RValue call(const char* name, std::vector<double> reals)
{
    return host_test::call_builtin(name, nullptr, std::move(reals));
}
// Reads the number without looking at the result's kind. A test that expects undefined or an array
// uses call instead.
double real(const char* name, std::vector<double> reals) { return call(name, std::move(reals)).real; }
// Returns the message of the raised error, or an empty string when the call goes through.
std::string error_of(const char* name, std::vector<double> reals)
{
    try {
        call(name, std::move(reals));
    } catch (const QXVNLException& e) {
        return e.Message();
    }
    return "";
}

class InteractionGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_test::reset_all_state();
        IO_Init();
        // This first latch copies the live state into the shadow, so each test starts from a
        // settled step.
        IO_Update();
        IO_RegisterInteractionBuiltins();
        IO_RegisterDeviceMouseBuiltins();
    }
    void TearDown() override { host_test::reset_all_state(); }
};

// Code 0 asks whether no key matches and code 1 whether any key does, so the two give opposite
// answers.
TEST_F(InteractionGui, KeyTestsForNoKeyAnyKeyAndOneKey)
{
    EXPECT_EQ(real("keyboard_check", {0}), 1.0);
    EXPECT_EQ(real("keyboard_check", {1}), 0.0);
    IO_OnKeyDown('A', 0, false);
    IO_Update();
    EXPECT_EQ(real("keyboard_check", {0}), 0.0);
    EXPECT_EQ(real("keyboard_check", {1}), 1.0);
    EXPECT_EQ(real("keyboard_check", {'A'}), 1.0);
    EXPECT_EQ(real("keyboard_check_pressed", {'A'}), 1.0);
    EXPECT_EQ(real("keyboard_check_pressed", {1}), 1.0);
    // No key was released in this step, so the "no key" test is true although A is held.
    EXPECT_EQ(real("keyboard_check_released", {0}), 1.0);
    // 'A' + 256 is 321. It counts as not down and does not wrap round to A.
    EXPECT_EQ(real("keyboard_check", {'A' + 256}), 0.0);
    call("keyboard_clear", {'A'});
    EXPECT_EQ(real("keyboard_check", {'A'}), 0.0);
    EXPECT_EQ(real("keyboard_check_pressed", {'A'}), 0.0);
}

// For buttons, -1 means any and 0 means none, unlike the key codes 1 and 0.
TEST_F(InteractionGui, MouseClearsAndButtonTests)
{
    for (int32_t button : {1, 2, 3}) IO_OnMouseButtonDown(button, 5, 5);
    IO_Update();
    EXPECT_EQ(real("mouse_check_button", {-1}), 1.0);
    EXPECT_EQ(real("mouse_check_button", {0}), 0.0);
    EXPECT_EQ(real("mouse_check_button_pressed", {2}), 1.0);
    EXPECT_EQ(real("mouse_check_button", {7}), 0.0);
    // Button 6 is not a clearable one: the call leaves button 1 down, while -1 clears all of them.
    call("mouse_clear", {6});
    EXPECT_EQ(real("mouse_check_button", {1}), 1.0);
    call("mouse_clear", {-1});
    EXPECT_EQ(real("mouse_check_button", {-1}), 0.0);
    EXPECT_EQ(real("mouse_check_button", {0}), 1.0);
    // A fresh key and button are pressed so that io_clear has both kinds of state to remove.
    IO_OnKeyDown('B', 0, false);
    IO_OnMouseButtonDown(1, 5, 5);
    IO_Update();
    call("io_clear", {});
    EXPECT_EQ(real("keyboard_check", {1}), 0.0);
    EXPECT_EQ(real("mouse_check_button", {-1}), 0.0);
}

TEST_F(InteractionGui, VirtualKeysFillAndFreeTheirTable)
{
    // The arguments are left, top, width, height and key code, so right is 10 + 30 = 40 and bottom
    // is 20 + 40 = 60. Handles count from 1, which makes handle 1 table entry 0.
    EXPECT_EQ(real("virtual_key_add", {10, 20, 30, 40, 'K'}), 1.0);
    const VirtualKey& first = VirtualKey_Table()[0];
    EXPECT_EQ(first.right, 40);
    EXPECT_EQ(first.bottom, 60);
    EXPECT_EQ(first.keyCode, 'K');
    EXPECT_EQ(first.flags, VIRTUAL_KEY_IN_USE);
    call("virtual_key_show", {1});
    EXPECT_EQ(first.flags, VIRTUAL_KEY_IN_USE | VIRTUAL_KEY_SHOWN);
    call("virtual_key_hide", {1});
    EXPECT_EQ(first.flags, VIRTUAL_KEY_IN_USE);
    // Fills the remaining entries. The next add finds no free one and returns -1, until deleting
    // handle 1 makes that handle available again.
    for (int32_t i = 2; i <= VIRTUAL_KEY_COUNT; ++i) EXPECT_EQ(real("virtual_key_add", {0, 0, 1, 1, 'A'}), i);
    EXPECT_EQ(real("virtual_key_add", {0, 0, 1, 1, 'A'}), -1.0);
    call("virtual_key_delete", {1});
    EXPECT_EQ(real("virtual_key_add", {0, 0, 1, 1, 'A'}), 1.0);
    // Handles on both sides of the valid range raise the error, as 0 is not a handle.
    for (double handle : {0.0, 129.0}) EXPECT_EQ(error_of("virtual_key_show", {handle}), "Illegal virtual key handle");
}

TEST_F(InteractionGui, GuiSizeAndMaximise)
{
    EXPECT_EQ(real("display_set_gui_size", {320, 200}), 0.0);
    EXPECT_EQ(real("display_get_gui_width", {}), 320.0);
    EXPECT_EQ(real("display_get_gui_height", {}), 200.0);
    // With both scales at -1 they become 1, and the size set before is dropped to -1.
    call("display_set_gui_maximise", {-1, -1});
    EXPECT_TRUE(Gui_Settings().maximise);
    EXPECT_EQ(Gui_Settings().maximiseXScale, 1.0f);
    EXPECT_EQ(Gui_Settings().maximiseYScale, 1.0f);
    EXPECT_EQ(Gui_Settings().width, -1);
    EXPECT_NE(real("display_get_gui_width", {}), 320.0);
    // Here only one scale is -1, and it is stored as it stands. Without offset arguments the
    // offset reads 2147483648.
    call("display_set_gui_maximize", {2, -1});
    EXPECT_EQ(Gui_Settings().maximiseXScale, 2.0f);
    EXPECT_EQ(Gui_Settings().maximiseYScale, -1.0f);
    EXPECT_EQ(Gui_Settings().maximiseXOffset, 2147483648.0f);
    call("display_set_gui_maximise", {1, 1, 5, 6});
    EXPECT_EQ(Gui_Settings().maximiseXOffset, 5.0f);
    EXPECT_EQ(Gui_Settings().maximiseYOffset, 6.0f);
}

TEST_F(InteractionGui, PointersTiltAndTheApplicationSurfaceSwitches)
{
    IO_OnMouseMove(17, 23);
    IO_Update();
    EXPECT_EQ(real("device_mouse_raw_x", {0}), IO_Live().windowX[0]);
    // Devices run from 0 to 9. The raw position of any other device reads 0, while the GUI
    // conversion below gives undefined.
    EXPECT_EQ(real("device_mouse_raw_x", {10}), 0.0);
    EXPECT_EQ(real("device_mouse_raw_y", {-1}), 0.0);
    EXPECT_EQ(RValue_Kind(call("device_mouse_x_to_gui", {10})), KIND_UNDEFINED);
    EXPECT_EQ(real("device_get_tilt_x", {}), 0.0);
    EXPECT_EQ(real("device_is_keypad_open", {}), 0.0);

    EXPECT_EQ(real("application_surface_is_enabled", {}), 1.0);
    call("application_surface_enable", {0});
    EXPECT_EQ(real("application_surface_is_enabled", {}), 0.0);
    // The switches turn a real into a yes or no: 0.7 counts as on, but 0.5 in the draw switch
    // below still counts as off.
    call("application_surface_enable", {0.7});
    EXPECT_TRUE(AppSurface_IsEnabled());
    call("application_surface_draw_enable", {0.5});
    EXPECT_FALSE(AppSurface_IsDrawEnabled());
    EXPECT_EQ(call("application_get_position", {}).kind, KIND_ARRAY);
}

}  // namespace
