// Hooks the debug overlay into the graphics frame (its timing at every frame start, its drawing at
// every frame end) and gives it the host's flag word, pointer, taps, base size and game line.
#pragma once

namespace host {

void connect_debug_overlay();

}  // namespace host
