// The chunk table of pass 2: which reader each chunk tag of the game data file goes to. A new
// reader is one entry here. Tags whose reader belongs to a part of the runner that is not built
// yet go to GameData_IgnoreChunk, so that files with those chunks load; their owners replace the
// entry when they land.
#include <cstring>

#include "data/game_header.h"
#include "host/data_file.h"
#include "host/language.h"
#include "host/options.h"
#include "host/tag_manager.h"
#include "render/texture_chunks.h"
#include "render/texture_groups.h"
#include "runtime/code_chunks.h"
#include "runtime/console.h"
#include "runtime/game_generation.h"
#include "runtime/script.h"
#include "world/object_table.h"
#include "world/path.h"
#include "world/room_table.h"

namespace {

// "GEN7" and "GENL": headers of older builds.
bool read_old_header(uint8_t* body, uint32_t size, uint8_t* file_base)
{
    runtime::set_data_generation(700);
    return GameData_ReadHeader(body, size, file_base);
}

bool report_nine_slice(uint8_t*, uint32_t, uint8_t*)
{
    DebugConsole_Printf("Nine-slice resource type not handled yet\n");
    return true;
}

const ChunkReader kChunkTable[] = {
    {"GEN8", GameData_ReadHeader},
    {"GEN7", read_old_header},
    {"GENL", read_old_header},
    {"OPTN", Options_LoadChunk},
    {"LANG", Language_Load},
    {"EXTN", GameData_IgnoreChunk},   // Extension_Load
    {"SOND", GameData_IgnoreChunk},   // Audio_Load
    {"AGRP", GameData_IgnoreChunk},   // AudioGroup_Load, only while the options' audio switch is on
    {"SPRT", GameData_IgnoreChunk},   // Sprite_Load
    {"BGND", GameData_IgnoreChunk},   // Background_Load
    {"PATH", Path_LoadChunk},
    {"SCPT", Script_ReadChunk},
    {"GLOB", GameData_LoadGlobalInitList},
    {"SHDR", GameData_IgnoreChunk},   // Shader_LoadChunk
    {"FONT", GameData_IgnoreChunk},   // Font_Load
    {"TMLN", GameData_IgnoreChunk},   // TimeLine_Load
    {"OBJT", Object_Load},
    {"ACRV", GameData_IgnoreChunk},   // AnimCurve_Load
    {"SEQN", GameData_IgnoreChunk},   // Sequence_Load
    {"TAGS", Tag_Load},
    {"ROOM", Room_LoadChunk},
    {"EMBI", EmbeddedImage_ReadChunk},   // then Particle_LoadShapeImages
    {"TPAG", GameData_KeepTexturePages},
    {"TGIN", TextureGroup_ReadChunk},
    {"CODE", GameData_ProcessCode},
    {"VARI", GameData_IgnoreChunk},   // read in pass 1
    {"STRG", GameData_IgnoreChunk},   // read in pass 1
    {"FUNC", GameData_LinkFunctions},
    {"TXTR", GameData_LoadTextures},
    {"AUDO", GameData_IgnoreChunk},   // Audio_WAVs
    {"FEDS", GameData_IgnoreChunk},   // Effect_LoadDefinitions
    {"NINE", report_nine_slice},
    {"VNEN", GameData_LoadGameEndList},
    {"DAFL", GameData_IgnoreChunk},
    {"HELP", GameData_IgnoreChunk},
    {"STAT", GameData_IgnoreChunk},
    {"PSPS", GameData_IgnoreChunk},
    {"RASP", GameData_IgnoreChunk},
};

}  // namespace

namespace host {

const ChunkReader* find_chunk_reader(uint32_t tag)
{
    for (const ChunkReader& entry : kChunkTable)
        if (make_tag(entry.tag) == tag) return &entry;
    return nullptr;
}

}  // namespace host
