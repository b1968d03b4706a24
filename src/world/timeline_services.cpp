#include "world/timeline_services.h"

#include "sequences/timeline.h"
#include "world/object_definition.h"

namespace {

// A moment's event record has an object event's layout: {i32 sub-event, action list}.
uintptr_t load_moment_code(runtime::ChunkReader& file, uint32_t eventRecord)
{
    auto* code = new EventCode();
    code->Load(file, eventRecord + 4);
    return reinterpret_cast<uintptr_t>(code);
}

void release_moment_code(uintptr_t entry)
{
    auto* code = reinterpret_cast<EventCode*>(entry);
    code->Clear();
    delete code;
}

}  // namespace

void world::install_timeline_services()
{
    timeline_code_services() = TimeLineCodeServices{load_moment_code, release_moment_code};
}
