// The physics subsystem's side of the world's service tables: room worlds (made, copied, given
// gravity, freed), instance bodies from object physics and their release, and the body quantities
// behind the phy_ variables. The host calls Physics_InstallServices at start-up; tests call it
// in their fixtures. Thread: main thread only.
#pragma once

// Installs the members of world::room_services(), world::instance_services() and
// world::physics_var_services() that physics owns.
void Physics_InstallServices();
// Registers the "Physics.." builtin family.
void Physics_RegisterBuiltins();
