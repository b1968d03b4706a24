// Connects the world to the sprite and background tables (src/sprites): the mask sprites and pixel
// tests of the instance collision code, the sprite facts instances need, the frames and tilesets
// of room drawing, the background sizes and tileset timing of the layer update, and the
// rotated-camera test of sprite culling. The runner calls it at start-up; tests of the world
// install their own fakes in place of some members instead.
//
// Thread: main thread only.
#pragma once

namespace world {

void install_sprite_services();

}  // namespace world
