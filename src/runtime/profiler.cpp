/*
 * Measures where the time of a frame goes, as a call tree of sections timed in microseconds.
 * StartFrame arms the measuring, BeginSection and EndSection move down and up the tree and add
 * elapsed time to its nodes, and EndFrame totals the frame. The figures leave as a text table from
 * DumpToFile or as a word stream from WriteDebuggerData, which also clears them. Everything shares
 * one global state without a lock, so calls must come from one thread, and Init must run before
 * the first frame.
 */
#include "runtime/profiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "runtime/builtin_table.h"
#include "runtime/clock.h"
#include "runtime/code.h"
#include "runtime/console.h"
#include "runtime/game_generation.h"

namespace Profiler {
namespace {

// Indexed by the section value, so the order must match the section enumerators.
const char* const kSectionNames[SectionCount] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame",
};

// The links are indices into g.nodes, not pointers, because the vector may move its nodes as it
// grows; -1 ends a list.
struct Node {
    int32_t key = 0;
    int64_t calls = 0;
    int64_t time = 0;
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
    int32_t frameTime = 0;
};

struct StackEntry {
    int32_t kind;
    int32_t index;
    int32_t node;
    // Clock reading at opening minus the overhead counted so far; it compares only with a reading
    // corrected the same way.
    int64_t start;
};

struct State {
    bool initialised = false;
    bool enabled = false;
    bool paused = false;
    bool frameActive = false;
    bool treeMode = false;
    bool dumpMode = false;
    std::string dumpFile;
    std::string gameFile;
    int32_t interval = 0;
    int64_t lastDump = -1;
    int32_t frames = 0;
    int64_t frameStart = 0;
    int64_t totalFrame = 0;
    int64_t totalStep = 0;
    int64_t totalGap = 0;
    int64_t stepStart = 0;
    int64_t stepTime = 0;
    // Time BeginSection spent on its own bookkeeping in this frame, subtracted from the measured
    // times.
    int64_t overhead = 0;
    int64_t previousOverhead = 0;
    int32_t current = 0;
    std::vector<Node> nodes;
    std::vector<StackEntry> stack;
    std::vector<int32_t> tree;
};

State g;
bool g_active = false;

int64_t now() { return Clock_GetMicroseconds(); }
// The kind takes the top 4 bits and the index the low 28, so one comparison matches both: kind 2
// with index 5 gives 0x20000005.
int32_t make_key(int32_t kind, int32_t index) { return int32_t(uint32_t(kind) << 28 | (uint32_t(index) & 0xFFFFFFFu)); }
int32_t key_kind(int32_t key) { return int32_t(uint32_t(key) >> 28); }
int32_t key_index(int32_t key) { return key & 0xFFFFFFF; }

// Node 0 is the root, under which all sections hang. The stack is emptied together with the nodes
// because its entries hold node indices.
void reset_tree()
{
    g.nodes.clear();
    g.nodes.reserve(128);
    g.nodes.push_back(Node{});
    g.stack.clear();
    g.current = 0;
}

std::string row_name(int32_t key)
{
    const int32_t kind = key_kind(key);
    const int32_t index = key_index(key);
    if (kind == kKindEngine) {
        const char* name = SectionName(index);
        return std::string("[") + (name != nullptr ? name : "<?>") + "]";
    }
    if (kind == kKindCode) {
        const CCode* code = Code_GetByIndex(index);
        return code != nullptr && code->name != nullptr && code->name[0] != '\0' ? code->name : "<?>";
    }
    if (kind == kKindBuiltin) {
        BuiltinFunction* entry = nullptr;
        Builtin_GetEntry(index, &entry, nullptr, nullptr);
        if (entry != nullptr) return entry->name;
    }
    return "<?>";
}

// One line of at most 1,022 characters and a line feed.
void line(FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
void line(FILE* f, const char* format, ...)
{
    char text[1023];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, f);
    std::fputc('\n', f);
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put_f32(std::vector<uint8_t>& out, float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    put32(out, bits);
}

}  // namespace

const char* SectionName(int32_t index) { return index >= 0 && index < SectionCount ? kSectionNames[index] : nullptr; }

int32_t FindSection(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t k = 0; k < SectionCount; ++k)
        if (std::strcmp(kSectionNames[k], name) == 0) return k;
    return -1;
}

void Init(const char* dumpFile, int32_t interval)
{
    // The name may have been set before Init, so it is carried over the reset.
    const std::string game = g.gameFile;
    g = State{};
    g.gameFile = game;
    g.initialised = true;
    g.interval = interval;
    // Per-frame records are kept only without a dump file and outside the second generation. A
    // dump file switches profiling on at once, without SetEnabled.
    g.treeMode = (dumpFile == nullptr || dumpFile[0] == '\0') && !runtime::second_generation();
    if (dumpFile != nullptr && dumpFile[0] != '\0') {
        g.dumpMode = true;
        g.enabled = true;
        g.dumpFile = dumpFile;
    }
    g.tree.reserve(32768);
    reset_tree();
    g_active = false;
}

void SetGameFileName(const std::string& name) { g.gameFile = name; }

// Switching off acts at once; switching on waits for the next StartFrame, so measuring never
// begins in the middle of a frame.
void SetEnabled(bool enabled)
{
    g.enabled = enabled;
    if (!enabled) g_active = false;
}

void SetPaused(bool paused)
{
    g.paused = paused;
    if (paused) g_active = false;
}

void StartFrame()
{
    if (!g.initialised || !g.enabled || g.paused) {
        g_active = false;
        // Zero means no previous frame, so the time spent switched off or paused is not added to
        // totalGap.
        g.frameStart = 0;
        return;
    }
    g_active = true;
    g.previousOverhead = g.overhead;
    g.overhead = 0;
    g.stack.clear();
    g.current = 0;
    g.frameActive = true;
    const int64_t t = now();
    if (g.frameStart != 0) g.totalGap += t - g.frameStart;
    g.frameStart = t;
}

// Searches the children of the current node and appends a new one at the end of the list if the
// key is missing, so a section has one node per parent. It does not test g_active; BeginStep and
// ProfileScope do so before calling.
void BeginSection(int32_t kind, int32_t index)
{
    if (!g.initialised) return;
    const int64_t t0 = now();
    const int32_t key = make_key(kind, index);
    int32_t found = -1;
    int32_t last = -1;
    for (int32_t c = g.nodes[g.current].firstChild; c >= 0; c = g.nodes[c].nextSibling) {
        if (g.nodes[c].key == key) {
            found = c;
            break;
        }
        last = c;
    }
    if (found < 0) {
        found = int32_t(g.nodes.size());
        Node n;
        n.key = key;
        g.nodes.push_back(n);
        if (last < 0) g.nodes[g.current].firstChild = found;
        else g.nodes[last].nextSibling = found;
    }
    g.current = found;
    g.stack.push_back(StackEntry{kind, index, found, 0});
    // Read after the push, so that the push counts as overhead too. With t1 = 1000 and overhead
    // 10, start is 990; if nested sections add 5 and this one closes at 1100, EndSection gets 1100
    // - 15 - 990 = 95.
    const int64_t t1 = now();
    g.overhead += t1 - t0;
    g.stack.back().start = t1 - g.overhead;
}

void EndSection()
{
    // Closing with nothing open would pop an empty stack: nothing to do.
    if (g.stack.empty()) return;
    const int64_t t = now();
    const StackEntry top = g.stack.back();
    g.stack.pop_back();
    const int32_t elapsed = int32_t(t - g.overhead - top.start);
    Node& node = g.nodes[top.node];
    node.calls += 1;
    node.time += elapsed;
    node.frameTime += elapsed;
    // Back to the parent, or to the root when nothing is left open.
    g.current = g.stack.empty() ? 0 : g.stack.back().node;
}

void BeginStep()
{
    if (!g_active) return;
    g.stepStart = now() - g.overhead;
    g.stepTime = 0;
    BeginSection(kKindEngine, DoAStep);
}

void EndStep()
{
    if (!g_active) return;
    EndSection();
    g.stepTime = now() - g.overhead - g.stepStart;
    g.totalStep += g.stepTime;
}

void EndFrame()
{
    // Cleared before the g_active test, so a frame switched off halfway still counts as ended for
    // WriteDebuggerData.
    g.frameActive = false;
    if (!g_active) return;
    g.frames += 1;
    const int64_t frameTime = now() - g.overhead - g.frameStart;
    g.totalFrame += frameTime;
    if (g.treeMode) {
        // A record is three header words, then three words per node: two nodes make 9 words.
        g.tree.push_back(int32_t(frameTime));
        g.tree.push_back(int32_t(g.stepTime));
        g.tree.push_back(int32_t(g.nodes.size()));
        for (Node& n : g.nodes) {
            g.tree.push_back(key_kind(n.key) * 100000 + key_index(n.key));
            g.tree.push_back(n.frameTime);
            n.frameTime = 0;
            // Next sibling in the high half, first child in the low half; sibling 3 without a
            // child gives 0x0003FFFF.
            g.tree.push_back(int32_t(uint32_t(n.nextSibling) << 16 | (uint32_t(n.firstChild) & 0xFFFFu)));
        }
    }
    if (g.dumpMode && g.interval > 0) {
        const int64_t t = now();
        // The first measured frame only starts the interval. The product is taken in 64 bits
        // because 3000 seconds in microseconds exceeds an int32.
        if (g.lastDump < 0) {
            g.lastDump = t;
        } else if (t - g.lastDump > int64_t(g.interval) * 1000000) {
            DumpToFile();
            g.lastDump = t;
        }
    }
}

// Resets no figures, so each dump replaces the file with totals that keep growing.
bool DumpToFile()
{
    DebugConsole.Output("Dumping profile data to %s\n", g.dumpFile.c_str());
    FILE* f = std::fopen(g.dumpFile.c_str(), "w");
    if (f == nullptr) {
        DebugConsole.Output("...FAILED to open file\n");
        return false;
    }
    const int32_t frames = g.frames;
    const int64_t totalMs = g.totalFrame / 1000;
    const double averageFrame = frames > 0 ? double(totalMs) / frames : 0.0;
    const float averageStep = frames > 0 ? float(g.totalStep) / 1000.0f / float(frames) : 0.0f;

    // One row per section key: the same section under different parents is summed.
    struct Row {
        int32_t key;
        int64_t calls;
        int64_t time;
    };
    std::vector<Row> rows;
    std::map<int32_t, size_t> byKey;
    for (size_t k = 1; k < g.nodes.size(); ++k) {
        const Node& n = g.nodes[k];
        // The map holds positions in rows, which stay valid while the vector grows.
        auto [it, fresh] = byKey.emplace(n.key, rows.size());
        if (fresh) rows.push_back(Row{n.key, 0, 0});
        rows[it->second].calls += n.calls;
        rows[it->second].time += n.time;
    }
    // Times include nested sections, so the rows can add up to more than the frame total. Equal
    // times keep their order of first appearance.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.time > b.time; });

    line(f, "%s (%s)", g.gameFile.c_str(), "Win32");
    line(f, "%-30s %d", "Frame Count:", frames);
    line(f, "%-30s %d", "Frame total ms:", int32_t(totalMs));
    line(f, "%-30s %.2f", "Average frame time(ms):", averageFrame);
    line(f, "%-30s %.2f", "Average step time(ms):", double(averageStep));
    line(f, "%s", "");
    line(f, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Row& r : rows) {
        // For 3000 microseconds in 4 calls over 2 frames the row shows 1.500, 0.750 and 2.000.
        const double perFrame = frames > 0 ? double(r.time) / frames * 0.001 : 0.0;
        const double perCall = r.calls > 0 ? double(r.time) / double(r.calls) * 0.001 : 0.0;
        const double callsPerFrame = frames > 0 ? double(r.calls) / frames : 0.0;
        line(f, "%-50s %-12.3f %-12.3f %.3f", row_name(r.key).c_str(), perFrame, perCall, callsPerFrame);
    }
    std::fclose(f);
    return true;
}

void DumpIfRequested()
{
    if (g.initialised && g.dumpMode && !g.dumpFile.empty()) DumpToFile();
}

void WriteDebuggerData(std::vector<uint8_t>& out)
{
    // During a frame the open stack entries still point into the nodes that reset_tree would
    // discard, so a single 0 is sent and nothing is cleared.
    if (g.frameActive || g.frames == 0) {
        put32(out, 0);
        return;
    }
    put32(out, uint32_t(g.frames));
    put_f32(out, float(g.totalFrame) / 1000.0f);
    put_f32(out, float(g.totalStep) / 1000.0f);
    put_f32(out, float(g.totalGap) / 1000.0f);
    put32(out, uint32_t(g.nodes.size()));
    if (g.nodes.size() > 1) {
        for (const Node& n : g.nodes) {
            put32(out, uint32_t(key_kind(n.key) * 100000 + key_index(n.key)));
            put32(out, uint32_t(n.calls));
            put32(out, uint32_t(n.time));
            put32(out, uint32_t(n.firstChild));
            put32(out, uint32_t(n.nextSibling));
        }
    }
    if (g.treeMode) {
        put32(out, 1);
        // No length precedes the records; each one carries its node count, from which its end
        // follows.
        for (int32_t v : g.tree) put32(out, uint32_t(v));
    } else {
        put32(out, 0);
    }
    g.frames = 0;
    g.totalFrame = g.totalStep = g.totalGap = 0;
    reset_tree();
    g.tree.clear();
}

void Free()
{
    g = State{};
    g_active = false;
}

bool Active() { return g_active; }
int64_t PreviousFrameOverhead() { return g.previousOverhead; }
int64_t CurrentOverhead() { return g.overhead; }
int32_t Depth() { return int32_t(g.stack.size()); }

}  // namespace Profiler

namespace runtime {

ProfileScope::ProfileScope(int32_t kind, int32_t index)
{
    if (!Profiler::Active()) return;
    depth_ = Profiler::Depth();
    Profiler::BeginSection(kind, index);
}

// Tests its own depth rather than Active, so a scope opened before profiling was switched off is
// still closed, along with inner sections left open. If StartFrame has emptied the stack
// meanwhile, nothing is popped.
ProfileScope::~ProfileScope()
{
    if (depth_ < 0) return;
    while (Profiler::Depth() > depth_) Profiler::EndSection();
}

}  // namespace runtime
