// Draws the start-up's splash frames: the splash image fitted into the window with its aspect
// kept and centred, as a white textured fan of four vertices in window pixels. The texture is
// made once (from "splash.png", whose bytes are copied for the texture, or from the built-in
// image) and kept until the splash is released.
//
// Modes 1 and 4 name a texture that exists before the splash; no such texture is kept by the
// renderer here, so those modes draw nothing.
//
// Ownership: the splash texture is owned here until the release. Thread: main thread only.
// Failure: an image that cannot be made into a texture draws nothing (the frame is not counted).
#pragma once

namespace host {

// Plugs the drawer into the splash (host/splash.h). Idempotent.
void install_splash_drawer();

}  // namespace host
