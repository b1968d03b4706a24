// The world's side of the timeline table: moments loaded from the game data file get EventCode
// records (made and freed here, as object events are), since the timeline layer below does not
// know them.
// Thread: main thread (installed at start-up).
#pragma once

namespace world {

// Installs timeline_code_services() (sequences/timeline.h).
void install_timeline_services();

}  // namespace world
