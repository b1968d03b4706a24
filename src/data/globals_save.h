// The saved-game form of the global variables (the runtime's variable registry) in a buffer.
#pragma once

#include "data/buffer.h"

// s32 global count, each global slot in the value buffer form, s32 flag count, each flag as s32.
bool Variable_SaveGlobals(IBuffer* buffer);
// Reads what Variable_SaveGlobals wrote. Another global count raises "Save game format has
// changed" and gives false (nothing is read past the count).
bool Variable_LoadGlobals(IBuffer* buffer);
// Walks what Variable_SaveGlobals wrote without changing anything: 1 when it fits, 0 when it is
// damaged (a value or the flags past the end), -1 when the global count is not the game's.
int32_t Variable_CheckGlobals(IBuffer* buffer);
