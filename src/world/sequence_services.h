// Connects sequence playback (src/sequences) to the rooms: the current room's sequence elements,
// the instances that instance tracks make, move and show, the creation and destruction of a
// sequence element's instance, and the delivery of broadcast messages (a "sequence event" or
// "sprite event" map in event_data, the room's sequences' event_broadcast_message, then Other 76
// of every instance that handles it). The runner calls install_sequence_services at start-up; the
// host adds the game clock and the audio members.
//
// Thread: main thread only.
#pragma once

#include <cstdint>

namespace world {

void install_sequence_services();

// The map id that event_data reads (-1 outside a sequence, sprite or gesture event).
int32_t event_data();
void set_event_data(int32_t map);

}  // namespace world
