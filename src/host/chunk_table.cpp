// The chunk table of pass 2: which reader each chunk tag of the game data file goes to. A new
// reader is one entry here. Tags whose reader belongs to a part of the runner that is not built
// yet go to GameData_IgnoreChunk, so that files with those chunks load; their owners replace the
// entry when they land.
#include <cstring>

#include "audio/audio_module.h"
#include "data/game_header.h"
#include "host/data_file.h"
#include "host/extensions.h"
#include "host/language.h"
#include "host/options.h"
#include "host/tag_manager.h"
#include "particles/particle_layers.h"
#include "render/effect_info.h"
#include "render/shaders.h"
#include "render/texture_chunks.h"
#include "render/texture_groups.h"
#include "runtime/code_chunks.h"
#include "sprites/font.h"
#include "runtime/console.h"
#include "runtime/game_generation.h"
#include "runtime/script.h"
#include "sequences/anim_curve.h"
#include "sequences/sequence_reader.h"
#include "sequences/timeline.h"
#include "sprites/background.h"
#include "sprites/sprite_table.h"
#include "world/object_table.h"
#include "world/path.h"
#include "world/room_table.h"

namespace {

// "EMBI": the embedded images, then the particle shapes that they replace.
bool EmbeddedImages_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base)
{
    if (!EmbeddedImage_ReadChunk(body, size, file_base)) return false;
    Particle_FindShapeImages();
    return true;
}

// "GEN7" and "GENL": headers of older builds.
bool OldHeader_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base)
{
    runtime::set_data_generation(700);
    return GameData_ReadHeader(body, size, file_base);
}

// The table's form of Language_Load, which returns the entry count + 2 (-1 for a damaged chunk).
bool Language_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base)
{
    return Language_Load(body, size, file_base) >= 0;
}

bool NineSlice_LoadChunk(uint8_t*, uint32_t, uint8_t*)
{
    DebugConsole_Printf("Nine-slice resource type not handled yet\n");
    return true;
}

const ChunkTableEntry kChunkTable[] = {
    {"GEN8", GameData_ReadHeader},
    {"GEN7", OldHeader_LoadChunk},
    {"GENL", OldHeader_LoadChunk},
    {"OPTN", Options_LoadChunk},
    {"LANG", Language_LoadChunk},
    {"EXTN", Extension_Load},
    {"SOND", Audio_LoadChunk},
    {"AGRP", AudioGroup_LoadChunk},   // only while the options' audio switch is on
    {"SPRT", Sprite_LoadChunk},
    {"BGND", Background_LoadChunk},
    {"PATH", Path_LoadChunk},
    {"SCPT", Script_Load},
    {"GLOB", GlobalInit_LoadChunk},
    {"SHDR", Shader_LoadChunk},
    {"FONT", Font_LoadChunk},
    {"TMLN", TimeLine_Load},
    {"OBJT", Object_Load},
    {"ACRV", AnimCurve_ReadACRV},
    {"SEQN", Sequence_Load},
    {"TAGS", Tag_Load},
    {"ROOM", Room_LoadChunk},
    {"EMBI", EmbeddedImages_LoadChunk},
    {"TPAG", TexturePage_LoadChunk},
    {"TGIN", TextureGroup_ReadChunk},
    {"CODE", Bytecode_LoadChunk},
    {"VARI", GameData_IgnoreChunk},   // read in pass 1
    {"STRG", GameData_IgnoreChunk},   // read in pass 1
    {"FUNC", GameData_LinkFunctions},
    {"TXTR", Texture_LoadChunk},
    {"AUDO", Audio_WAVsChunk},
    {"FEDS", Effects_LoadChunk},
    {"NINE", NineSlice_LoadChunk},
    {"VNEN", GameEnd_LoadChunk},
    {"DAFL", GameData_IgnoreChunk},
    {"HELP", GameData_IgnoreChunk},
    {"STAT", GameData_IgnoreChunk},
    {"PSPS", GameData_IgnoreChunk},
    {"RASP", GameData_IgnoreChunk},
};

}  // namespace

namespace host {

const ChunkTableEntry* find_chunk_reader(uint32_t tag)
{
    for (const ChunkTableEntry& entry : kChunkTable)
        if (runtime::make_tag(entry.tag) == tag) return &entry;
    return nullptr;
}

}  // namespace host
