// Connects the particle systems (src/particles) to the rooms: their layer elements in the current
// room and the room that layer builtins act on, the current room's size and speed, the room end
// and start, the effects cleared at every room start, and the drawing of particle systems by
// their layer elements (rooms with layers) or by depth among the instances (rooms without). The
// runner calls it at start-up; the host adds the game clock members.
//
// Thread: main thread only.
#pragma once

namespace world {

void install_particle_services();

}  // namespace world
