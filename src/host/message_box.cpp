/*
 * Decides who answers a modal box (an installed picker, nobody in a headless run, or the platform)
 * and builds the one-button message on that choice, with standard error as its fallback.
 */
#include "host/message_box.h"

#include <cstdio>

#include "host/command_line.h"
#include "host/window.h"
#include "platform/window.h"
#include "render/render_hooks.h"
#include "runtime/console.h"

namespace host {

namespace {

ButtonPicker g_picker = nullptr;

}  // namespace

void set_message_box_picker(ButtonPicker picker) { g_picker = picker; }

int32_t message_box(const char* title, const char* text, const std::vector<std::string>& buttons)
{
    // Asked before the headless test, so scripted answers work in headless runs too.
    if (g_picker != nullptr) return g_picker(title, text, buttons);
    if (command_line().headless) return -1;
    return platform::window::message_box(title, text, buttons);
}

void install_message_box()
{
    runtime::set_message_box([](const char* text) { Runner_MessageBox(text); });
}

}  // namespace host

int32_t Runner_MessageBox(const char* text)
{
    const char* shown = text != nullptr ? text : "";
    // "OK" has index 0, so only a negative answer goes on to standard error.
    if (host::message_box(Window_GetCaption(), shown, {"OK"}) >= 0) return 1;
    std::fprintf(stderr, "%s\n", shown);
    std::fflush(stderr);
    return 0;
}
