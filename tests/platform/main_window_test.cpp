// The main window's event pump over SDL's queue on the offscreen driver: what the window
// procedure is handed for mouse buttons (the game's numbering), the wheel, size changes, focus
// and the close request.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/main_window.h"

namespace {

using platform::main_window::WindowEvent;
using Kind = WindowEvent::Kind;

std::vector<WindowEvent> g_events;

class MainWindowPump : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::main_window::WindowRequest request;
        request.width = 64;
        request.height = 48;
        request.headless = true;
        std::string error;
        window_ = platform::main_window::create(request, &error);
        if (window_ == nullptr) GTEST_SKIP() << "no SDL video: " << error;
        platform::main_window::set_event_sink([](const WindowEvent& e) { g_events.push_back(e); });
        platform::main_window::pump_events();
        g_events.clear();
    }
    void TearDown() override
    {
        platform::main_window::set_event_sink(nullptr);
        platform::main_window::destroy(window_);
    }
    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    static void push_window_event(Uint8 what, int32_t data1 = 0, int32_t data2 = 0)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        e.window.data1 = data1;
        e.window.data2 = data2;
        push(e);
    }
    void* window_ = nullptr;
};

TEST_F(MainWindowPump, MouseButtonsAreNumberedLeftRightMiddleThenTheSideButtons)
{
    const struct {
        Uint8 sdl;
        int32_t game;
    } cases[] = {{SDL_BUTTON_LEFT, 1}, {SDL_BUTTON_RIGHT, 2}, {SDL_BUTTON_MIDDLE, 3}, {SDL_BUTTON_X1, 4},
                 {SDL_BUTTON_X2, 5}};
    for (const auto& c : cases) {
        for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = type;
            e.button.button = c.sdl;
            e.button.x = 7;
            e.button.y = 9;
            push(e);
        }
    }
    EXPECT_FALSE(platform::main_window::pump_events());
    ASSERT_EQ(g_events.size(), 10u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(g_events[2 * i].kind, Kind::MouseDown);
        EXPECT_EQ(g_events[2 * i + 1].kind, Kind::MouseUp);
        EXPECT_EQ(g_events[2 * i].button, cases[i].game) << "SDL button " << int(cases[i].sdl);
        EXPECT_EQ(g_events[2 * i + 1].button, cases[i].game);
        EXPECT_EQ(g_events[2 * i].x, 7);
        EXPECT_EQ(g_events[2 * i].y, 9);
    }
}

TEST_F(MainWindowPump, WheelSizeFocusAndCloseReachTheProcedure)
{
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;  // "natural" scrolling: the delta is turned back
    push(wheel);
    push_window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 320, 200);
    push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_FALSE(platform::main_window::pump_events());
    ASSERT_EQ(g_events.size(), 4u);
    EXPECT_EQ(g_events[0].kind, Kind::Wheel);
    EXPECT_EQ(g_events[0].wheel, -1);
    EXPECT_EQ(g_events[1].kind, Kind::Resized);
    EXPECT_EQ(g_events[1].width, 320);
    EXPECT_EQ(g_events[1].height, 200);
    EXPECT_EQ(g_events[2].kind, Kind::FocusLost);
    EXPECT_EQ(g_events[3].kind, Kind::FocusGained);

    // The close box: the procedure sees Close and the pump reports the quit once.
    g_events.clear();
    push_window_event(SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(platform::main_window::pump_events());
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].kind, Kind::Close);
    EXPECT_FALSE(platform::main_window::pump_events());

    // A quit request (what SDL makes of SIGTERM, and sends after the last window's Close) is
    // told apart from the close box.
    g_events.clear();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    EXPECT_TRUE(platform::main_window::pump_events());
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].kind, Kind::Quit);

    // A quit posted by the runner ends the loop without a Close for the procedure.
    g_events.clear();
    platform::main_window::post_quit();
    EXPECT_TRUE(platform::main_window::pump_events());
    EXPECT_TRUE(g_events.empty());
}

}  // namespace
