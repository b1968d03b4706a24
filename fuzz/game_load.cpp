#include "game_load.h"

#include <cstring>

#include "audio/audio_sounds.h"
#include "host/builtin_families.h"
#include "host/command_line.h"
#include "host/data_file.h"
#include "host/tag_manager.h"
#include "render/texture_chunks.h"
#include "render/texture_groups.h"
#include "render/texture_table.h"
#include "runtime/builtin_table.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "sprites/font.h"
#include "sprites/sprite_table.h"
#include "runtime/script.h"
#include "world/object_table.h"
#include "world/path.h"
#include "world/camera_builtins.h"
#include "world/room_table.h"
#include "sequences/timeline.h"

namespace fuzz {

void prepare_game_loads(const std::string& log_path)
{
    static bool prepared = false;
    host::command_line() = host::CommandLineOptions{};
    host::command_line().debug_output_file = log_path;
    host::configure_consoles_from_command_line();
    if (prepared) return;
    prepared = true;
    Camera_RegisterBuiltins();  // as the runner's initialisation list does, before the families
    InitVNLFunctions();
    // The minimal game of the seeds calls this builtin; its function chunk links only with it known.
    int32_t id = -1;
    if (!Function_LookupByName("show_debug_message", &id))
        Builtin_Register("show_debug_message", [](RValue&, CInstance*, CInstance*, int32_t, RValue*) {}, -1, false);
}

bool load_and_free_game(const uint8_t* bytes, size_t size)
{
    auto* block = static_cast<uint8_t*>(QX_ALLOC(size + 1, false));
    if (size != 0) std::memcpy(block, bytes, size);
    bool loaded = false;
    // A reader that meets a fault the runner cannot go on from throws, as in the runner, whose
    // start-up then ends with the message; here the load counts as refused.
    try {
        GameData_ScanHeaderChunks(block, size);
        loaded = host::load_game_data_step();
    } catch (const QXVNLException& exception) {
        DebugConsole_Printf("Failed to load the game: %s\n", exception.what());
    }
    Room_FreeAll();
    Object_FreeAll();
    Script_Free();
    Path_FreeAll();
    TimeLine_FreeAll();
    Font_Shutdown();   // the fonts' glyphs lie in the block
    host::tag_manager_reset();
    TextureGroup_Clear();
    EmbeddedImage_Clear();
    audio::free_sounds();  // the sound records point into the file
    // Sprites (their vector ramps and skeleton pages) made textures; the table lets go of them
    // here, as the runner's shut-down does, so that nothing is left when the process ends.
    Sprite_Shutdown();
    Texture_FreeAll();
    GameData_Free();
    MemoryManager_Free(block);
    return loaded;
}

}  // namespace fuzz
