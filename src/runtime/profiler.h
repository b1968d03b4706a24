// The profiler: engine phases, code entries and builtin calls timed as nested sections that form a
// call tree, accumulated over many frames. Its results go to a text dump (every few seconds and at
// shut-down, "-profiledump") or to the debugger on request. The profiler's own bookkeeping time is
// kept out of every measurement; the frame loop also takes it out of the frame's elapsed time.
//
// A node key is kind << 28 | (index & 0xFFFFFFF). Kinds: 0 builtin (builtin-table index), 1 code
// entry (code index), 6 engine section (index into the section-name table below).
//
// Thread: main thread only. Failure: a dump file that cannot be opened is reported on the debug
// console and nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Profiler {

constexpr int32_t kKindBuiltin = 0;
constexpr int32_t kKindCode = 1;
constexpr int32_t kKindEngine = 6;

// Engine section indexes (kind 6).
enum Section : int32_t {
    HandleCollision = 0, Collision_Instance, Compute_BoundingBox, PreciseCollision, HandleStep,
    HandleInstanceMovement, PhysicsWorldUpdate, UpdateActiveLists, HandleAlarm, HandleMouse,
    HandleOther, ParticleSystem_UpdateAll, DrawRoom, DrawTheRoom, GraphicsFlush, SpriteDraw,
    SpriteDrawSimple, SoundTick, ProcessMessages, Mainloop_Process, RoomSpeedSync, DoAStep,
    RoundTrip, ProfileCode, TickDebugger, Start_Frame, End_Frame, SectionCount
};

// The engine section's name, or null outside 0 .. SectionCount - 1.
const char* SectionName(int32_t index);
// The index of the engine section of that name, -1 when there is none.
int32_t FindSection(const char* name);

// Sets up the state (counts and times 0, the root node current, not active). With a dump file
// name (already resolved by the caller): dump mode and enabled. `interval` in seconds; 0 or less
// dumps only at shut-down.
void Init(const char* dumpFile, int32_t interval);
// The game file name that heads the dump.
void SetGameFileName(const std::string& name);
void SetEnabled(bool enabled);
void SetPaused(bool paused);
void StartFrame();
// Opens a section (kind, index) under the innermost open one. Callers test Active() first.
void BeginSection(int32_t kind, int32_t index);
// Closes the innermost open section; nothing when none is open.
void EndSection();
void BeginStep();
void EndStep();
void EndFrame();
// Writes the dump file; false when it cannot be opened.
bool DumpToFile();
// At the end of the run: dumps when initialised with a dump file.
void DumpIfRequested();
// The debugger's data (little-endian s32/u32/f32 words, then the tree buffer), appended to `out`;
// the accumulation then starts again.
void WriteDebuggerData(std::vector<uint8_t>& out);
// Frees everything; the profiler is uninitialised and inactive afterwards.
void Free();

// True inside a profiled frame: sections are measured only then.
bool Active();
// The profiler's own time in the previous profiled frame (published by StartFrame), and so far
// in the current one.
int64_t PreviousFrameOverhead();
int64_t CurrentOverhead();
// Open sections (for the scope guard).
int32_t Depth();

}  // namespace Profiler

namespace runtime {

// Opens an engine or other section when the profiler is active and closes it, with every section
// opened inside it and left open (a script exception passing through), when it goes out of scope.
class ProfileScope {
public:
    ProfileScope(int32_t kind, int32_t index);
    explicit ProfileScope(int32_t engineSection) : ProfileScope(Profiler::kKindEngine, engineSection) {}
    ~ProfileScope();
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    int32_t depth_ = -1;  // stack depth before the section; -1: nothing opened
};

}  // namespace runtime
