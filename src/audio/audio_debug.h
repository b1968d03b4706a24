// The audio debug views drawn through the debug overlay: the mixer's sources with their queued
// buffers, and the sync-group view; and the two builtins' switches of the overlay's flag word.
#pragma once

#include <cstdint>

// The mixer view: one row per playing, paused or stopped source (nothing without a context).
void ALu_DrawAudioDebug();
// The overlay word becomes 0x10 (on above 0) or 0, replacing every other bit.
void Audio_SetDebug(int32_t on);
// The overlay word becomes 0x20 (a group) or 0 (-1), and the view shows that group.
void Audio_SetSyncGroupDebug(int32_t group);
void Audio_DrawSyncGroupDebug();
