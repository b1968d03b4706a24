/*
 * Gives game code pointer values for the main window and the graphics device, and moves text
 * between RValues and the system clipboard. Each builtin reports through `result`, and the
 * platform layer does the clipboard work.
 */
#include "host/window_builtins.h"

#include <string>

#include "host/startup.h"
#include "platform/window.h"
#include "render/display.h"
#include "runtime/conversions.h"
#include "runtime/ref_string.h"

namespace host {

void Fwindow_handle(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = RValue_MakePtr(main_window());
}

void Fwindow_device(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = RValue_MakePtr(GR_D3D_Device);
}

void Fclipboard_has_text(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = RValue_MakeReal(platform::window::clipboard_has_text() ? 1.0 : 0.0);
}

void Fclipboard_set_text(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Set before the early return, so a call without usable text still answers 0. Success is not
    // reported either: the answer is 0 in both cases.
    result = RValue_MakeReal(0.0);
    const char* text = argc >= 1 ? Arg_AsString(args, 0) : nullptr;
    if (text == nullptr) return;
    // The clipboard is emptied first; an empty text leaves it empty.
    platform::window::set_clipboard_text(text);
}

void Fclipboard_get_text(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    const std::string text = platform::window::clipboard_text();
    RValue_InitString(&result, text.c_str());
}

}  // namespace host
