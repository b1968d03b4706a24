#include "host/profiling.h"

#include <string>

#include "data/game_header.h"
#include "data/save_area.h"
#include "host/command_line.h"
#include "runtime/profiler.h"
#include "world/room_draw_services.h"

namespace host {
namespace {

// Room drawing names its sections; the names not in the engine table are not measured. A section
// opened while the profiler was inactive is not closed either: the depth it was opened at is kept.
constexpr int32_t kMaxDrawNesting = 16;
int32_t g_drawDepth[kMaxDrawNesting];
int32_t g_drawCount = 0;

void draw_section_begin(const char* name)
{
    int32_t depth = -1;
    const int32_t section = Profiler::FindSection(name);
    if (Profiler::Active() && section >= 0) {
        depth = Profiler::Depth();
        Profiler::BeginSection(Profiler::kKindEngine, section);
    }
    if (g_drawCount < kMaxDrawNesting) g_drawDepth[g_drawCount] = depth;
    ++g_drawCount;
}

void draw_section_end()
{
    if (g_drawCount == 0) return;
    --g_drawCount;
    if (g_drawCount >= kMaxDrawNesting) return;
    const int32_t depth = g_drawDepth[g_drawCount];
    if (depth < 0) return;
    while (Profiler::Depth() > depth) Profiler::EndSection();
}

}  // namespace

void start_profiler()
{
    world::RoomDrawServices& draw = world::room_draw_services();
    draw.profile_begin = draw_section_begin;
    draw.profile_end = draw_section_end;
    g_drawCount = 0;
    if (data::game_header().debug != 0) return;
    const CommandLineOptions& options = command_line();
    Profiler::SetGameFileName(options.game_file);
    std::string file = options.profile_dump_file;
    if (!file.empty() && file.find('/') == std::string::npos) {
        char resolved[data::kFilePathCapacity];
        File_ResolveSavePath(resolved, file.c_str());
        file = resolved;
        // A refused name leaves nothing to dump into.
        if (file.empty()) return;
        // The save area exists once something is written there; the dump may be the first.
        File_EnsureParentDirectory(file.c_str());
    }
    Profiler::Init(file.empty() ? nullptr : file.c_str(), options.profile_dump_interval);
}

}  // namespace host
