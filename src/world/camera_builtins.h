// The camera and view builtins: creating, destroying and selecting cameras, their matrices,
// scripts, view rectangle and following settings, and the per-view settings of the current room
// (view_get_* / view_set_*, which read and write the view_* builtin variables).
//
// Camera_RegisterBuiltins registers the 47 of them in their fixed order. The start-up's
// initialisation list calls it before the builtin families (InitVNLFunctions), so they take the
// first places of the builtin table; every other user of the whole table (the probe, the game
// data builder) calls it first in the same way.
//
// Results: a real, -1 before anything else (camera_set_default sets none). A camera id that names
// no camera makes a builtin do nothing. A wrong argument count raises "<name>() - wrong number of
// arguments" (camera_create and camera_create_view have their own words); a matrix that is not an
// array of 16 entries raises and changes nothing.
// Thread: main thread only.
#pragma once

void Camera_RegisterBuiltins();
