// Registration of every builtin family that the runner has, in the fixed order of the builtin
// table (the position of a builtin is its number in compiled code, so the order matters): the
// general "Math.." family, the "3D.." family, the "Misc.." family, the "Shaders.." step with the
// vertex formats, and the "Quillon.." step, which ends with the runner-internal builtins. A family
// that a subsystem adds later gets its call here, at its place in that order.
//
// The start-up sequence runs it once while the game data's header is read; the builtin probe
// (tools/probe) runs the same registration, so every builtin registered here is reachable there.
// Thread: main thread, before any code runs. Calling it again registers every builtin again (the
// first entry of a name stays the one found); Builtin_FreeTable empties the table.
#pragma once

// Registers the builtin families in table order.
void Builtins_RegisterAll();
