// The ordered table of the runner's globals. The numbers are the places in the runner's set-up
// order; the places that belong to other subsystems are listed where their owners add their row:
//   1 instance-id map (512 buckets) .............. world
//   4 global-flag table ........................... made at game preparation (Variable_InitGlobalFlags)
//   5 global and instance variable name tables .... variable registry (made at load)
//   6 prepared interpreter buffers (8 entries) .... code binding
//   7, 16 consoles ................................ host (constant objects, nothing to set up)
//   8 builtin and graphics device tables .......... general builtins, renderer
//   9 sprite name map (128 entries) ............... sprites
//  10, 11, 13, 14 instance lists, room, camera and world tables ... world, renderer
//  12 game clock ................................. frame loop
//  17, 25, 26 physics fixture and joint maps, contact listener ... physics
//  18 layer, element and sequence maps ........... world, sequences
//  19 input-recording state ...................... input recording
//  20, 21, 22 audio, render tables, collision pairs ... audio, renderer, world
//  23 default font name "Times New Roman" ........ fonts
//  24 default high-score name "<nobody>" ......... high scores
//  27 audio activation handler ................... none: a COM object of the Windows audio API,
//                                                   with no counterpart on this platform
// A component adds its row here when it has a global whose state must exist before the game
// starts and be freed after it ends.
#include "runtime/runtime_globals.h"

#include "runtime/gc.h"
#include "runtime/gc_worker.h"
#include "runtime/object_base.h"
#include "runtime/random.h"

namespace {

struct GlobalEntry {
    int32_t order;
    const char* name;
    void (*setUp)();
    void (*tearDown)();
};

void set_up_random() { Random_SetSeed(0); }

void free_objects()
{
    runtime::gc_free_everything();
    QXObjectBase_FreeRecycled();
    runtime::gc_free_worker_storage();
}

constexpr GlobalEntry kGlobals[] = {
    {2, "collector generations", runtime::gc_init_generations, runtime::gc_free_generations},
    {3, "object registry", runtime::gc_init_registry, runtime::gc_free_registry},
    {15, "random generator", set_up_random, nullptr},
};
constexpr int32_t kGlobalCount = static_cast<int32_t>(sizeof kGlobals / sizeof kGlobals[0]);

bool g_setUp = false;

}  // namespace

void Runtime_InitGlobals()
{
    if (g_setUp) return;
    g_setUp = true;
    for (const GlobalEntry& entry : kGlobals) entry.setUp();
}

void Runtime_FreeGlobals()
{
    // Objects hold cells, strings and arrays: they go before the tables that held them.
    free_objects();
    for (int32_t i = kGlobalCount - 1; i >= 0; --i) {
        if (kGlobals[i].tearDown != nullptr) kGlobals[i].tearDown();
    }
    g_setUp = false;
}

int32_t runtime::runtime_global_count() { return kGlobalCount; }

const char* runtime::runtime_global_name(int32_t index)
{
    return (index >= 0 && index < kGlobalCount) ? kGlobals[index].name : nullptr;
}
