/*
 * Shuts the particle systems down, then reinstalls default-constructed room services.
 */
#include "particles/particles_state.h"

#include "particles/particle_services.h"
#include "particles/particle_systems.h"

void particles::reset_state()
{
    Particle_Shutdown();
    room_services() = RoomServices{};
}
