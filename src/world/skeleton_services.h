// Connects skeleton sprites (src/sprites/skeleton_asset.h) to instances: animators made, copied
// and freed with their instances, skeleton boxes and collision tests in the instance collision
// code, Other 58 after each pose of an instance and Other 59 with an event map for keyed events of
// the current skeleton instance, and the atlas pages of skeleton sprites for the texture groups.
// install_sprite_services calls it.
//
// Thread: main thread only.
#pragma once

namespace world {

void install_skeleton_services();

}  // namespace world
