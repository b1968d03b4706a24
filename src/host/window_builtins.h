// The window and clipboard builtins of the "Misc.." family: window_handle, window_device,
// clipboard_has_text, clipboard_set_text and clipboard_get_text.
//
// Clipboard calls that fail (no video, no clipboard owner) give the empty text, 0, or leave the
// clipboard alone; nothing is logged. Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

namespace host {

void Fwindow_handle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fwindow_device(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fclipboard_has_text(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fclipboard_set_text(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fclipboard_get_text(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

}  // namespace host
