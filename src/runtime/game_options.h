// The game's options record: what the "OPTN" chunk, "options.ini" and the command line decide
// for the rest of the runner (the host's options reader fills it, host/options.h). It lives here,
// below every layer that reads it: the error reports, the save area, collisions, audio.
//
// Ownership: one process-wide record, owning copies of the kept constants.
// Thread: written on the main thread during loading; read from any thread afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace runtime {

struct GameOptions {
    // Set by Options_SetDefaults before every chunk.
    bool show_cursor = true;           // the arrow cursor is shown over the window
    bool fullscreen_switching = true;  // Alt+Enter toggles fullscreen
    bool freeze_in_background = false; // the step stops after its input update while inactive
    bool errors_always_fatal = false;  // every runtime error report is fatal
    bool error_dialog = true;          // runtime errors may show the error dialog ("-noerrors": off)
    std::vector<std::string> constant_names;   // the chunk's constants other than the two
    std::vector<std::string> constant_values;  // special ones, in chunk order

    // Set at program start only; the chunk changes them.
    bool fullscreen = false;           // chunk flag bit 0, cleared by "-inawindow"; not used
    bool audio = false;                // the audio engine and audio groups are used
    bool collision_edge_rule = false;  // bounding-box edge allowance 1.0 instead of -0.00001
    bool file_sandbox_off = false;     // paths outside the save area and the bundle allowed
    bool array_copy_on_write = true;   // shared arrays are copied on write
    uint32_t window_colour = 0xFF000000;       // 0xBBGGRR with alpha 0xFF
    uint32_t default_draw_colour = 0xFFFFFFFF; // draw colour that a game start gives the renderer
    uint32_t draw_colour = 0xFFFFFFFF;         // the current draw colour that "@@DrawColour" set
    int32_t version_major = 0;         // constant "VersionMajor"
    int32_t version_minor = 0;         // constant "VersionMinor"
    // options.ini "OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait",
    // "OrientPortraitFlipped": 0 or 1 each (os_lock_orientation reads them).
    std::array<int32_t, 4> orientations{};
    bool release_mode_checks = true;   // vnl_release_mode: thorough argument checks while on
};

// The process-wide options record.
// The process-wide options record.
GameOptions& options();

}  // namespace runtime
