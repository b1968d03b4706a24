// Puts the networking back to its start-up state: every socket and server freed, reliable-UDP
// records dropped, the settings at their start values, no event poster, debugger link or
// WebSocket client factory, no log tap.
#pragma once

namespace net {
void reset_state();
}
