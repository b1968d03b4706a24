// SDL scancodes to virtual-key codes and the key rules of the window's key messages.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input_translation.h"

namespace {

using platform::input::InputSink;

// Checks the tables between SDL scancodes and virtual-key codes, then the messages that key and
// text events produce. The second test gives the sink callbacks that write each call as a short
// string, so that both the content and the order of the messages are compared.
TEST(InputTranslation, ScancodesGiveTheVirtualKeyCodesGameCodeCompares)
{
    const struct {
        SDL_Scancode scancode;
        int32_t virtualKey;
    } cases[] = {
        {SDL_SCANCODE_A, 65}, {SDL_SCANCODE_Z, 90}, {SDL_SCANCODE_0, 48}, {SDL_SCANCODE_9, 57},
        {SDL_SCANCODE_ESCAPE, 27}, {SDL_SCANCODE_LEFT, 37}, {SDL_SCANCODE_UP, 38}, {SDL_SCANCODE_RIGHT, 39},
        {SDL_SCANCODE_DOWN, 40}, {SDL_SCANCODE_F1, 112}, {SDL_SCANCODE_F10, 121}, {SDL_SCANCODE_F12, 123},
        {SDL_SCANCODE_SPACE, 32}, {SDL_SCANCODE_RETURN, 13}, {SDL_SCANCODE_KP_ENTER, 13},
        {SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_KP_5, 101}, {SDL_SCANCODE_RSHIFT, 16}, {SDL_SCANCODE_RCTRL, 17},
        {SDL_SCANCODE_UNKNOWN, 0}, {SDL_SCANCODE_AUDIOMUTE, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::input::virtual_key_from_scancode(c.scancode), c.virtualKey) << SDL_GetScancodeName(c.scancode);
    }
    // Values just outside the scancode range give 0, as unmapped keys do.
    EXPECT_EQ(platform::input::virtual_key_from_scancode(-1), 0);
    EXPECT_EQ(platform::input::virtual_key_from_scancode(SDL_NUM_SCANCODES), 0);
    // The way back keeps the side: 163 names right Ctrl, though that key translates to the general
    // code 17.
    EXPECT_EQ(platform::input::scancode_from_virtual_key(163), SDL_SCANCODE_RCTRL);
    EXPECT_EQ(platform::input::scancode_from_virtual_key(65), SDL_SCANCODE_A);
    EXPECT_EQ(platform::input::scancode_from_virtual_key(7), 0);
}

// At namespace scope so that callbacks without captures can reach it; it is cleared before each
// use.
std::vector<std::string> g_messages;

TEST(InputTranslation, KeyRulesForModifiersAndControlCharacters)
{
    InputSink sink;
    sink.key_down = [](int32_t k, int32_t, bool repeat) {
        g_messages.push_back("down " + std::to_string(k) + (repeat ? " repeat" : ""));
    };
    sink.key_up = [](int32_t k, int32_t) { g_messages.push_back("up " + std::to_string(k)); };
    sink.character = [](int32_t c) { g_messages.push_back("char " + std::to_string(c)); };

    // Ctrl and Alt send the general code before the sided one. Backspace adds its character on the
    // press, while releasing Return sends none.
    const struct {
        SDL_Scancode scancode;
        bool down, repeat;
        std::vector<std::string> expected;
    } cases[] = {
        {SDL_SCANCODE_RCTRL, true, false, {"down 17", "down 163"}},
        {SDL_SCANCODE_LALT, false, false, {"up 18", "up 164"}},
        {SDL_SCANCODE_LSHIFT, true, false, {"down 16"}},  // sided Shift comes from the key state
        {SDL_SCANCODE_BACKSPACE, true, true, {"down 8 repeat", "char 8"}},
        {SDL_SCANCODE_RETURN, false, false, {"up 13"}},
        {SDL_SCANCODE_AUDIOMUTE, true, false, {}},
    };
    for (const auto& c : cases) {
        g_messages.clear();
        platform::input::key_event(c.scancode, c.down, c.repeat, 0, sink);
        EXPECT_EQ(g_messages, c.expected) << SDL_GetScancodeName(c.scancode);
    }

    g_messages.clear();
    // a, e acute, euro, and a stray byte at the end: a sequence cut by the end is one character
    platform::input::text_event("a\xC3\xA9\xE2\x82\xAC\xFF", sink);
    // The bytes E2 82 AC decode to 8192 + 128 + 44 = 8364. FF can never start a UTF-8 sequence, so
    // it becomes the replacement character 65533.
    EXPECT_EQ(g_messages, (std::vector<std::string>{"char 97", "char 233", "char 8364", "char 65533"}));
}

}  // namespace
