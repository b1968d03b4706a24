// The audio folder's process-wide state back to its start-up value: the output device closed,
// the context, sounds, voices, switches and mixer blocks gone. What a test fixture calls before and
// after each test, with the resets of the other folders it uses.
//
// Thread: main thread, while no other thread calls the mixer.
#pragma once

namespace audio {

void reset_state();

}  // namespace audio
