// The collector as a game drives it: a live set of structs reachable from a root, then 600
// frames at 60 Hz, each making and dropping 10,000 short-lived structs and calling GC_Step(-1)
// as the step does. Printed per scene (10^5 and 10^6 live structs, worker on and off): median,
// 99th percentile and worst main-thread collector time per frame, the worst frame once the live
// set has settled (after the first collection that promoted it) and the worst frame while
// collections that promote are in progress, frames over 1 ms, collector CPU per frame (main
// thread plus the worker) and peak memory. At the end every live struct is checked.
//
// Each scene runs in its own child process, so that peak memory is the scene's own.
//
//   build-dir/bench/gc_frame_bench [live-count worker(0/1) ...]
// Each scene also counts the frames whose wall-clock time went over 1 ms and how many of them
// the scheduler preempted during the step (an involuntary context switch: time the collector did
// not spend) or that slept during it (a voluntary one: waiting for a lock), and gives the worst
// wall-clock frame with neither, and the most dead structs the collector held back at the end of a
// step (found dead by nursery collections, not handed to the worker nor freed yet).
//
// With GC_BENCH_TRACE set, every 100th frame and every frame over 1 ms of CPU time (or over the
// number of microseconds GC_BENCH_TRACE gives) is written to the standard error with the collector's state and the parts of its step (runtime::gc_step_parts).
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/gc.h"
#include "runtime/gc_worker.h"
#include "runtime/memory_manager.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "runtime/variable_registry.h"

namespace {

constexpr int kFrames = 600;
constexpr int kMostFrames = 12000;  // when the live set has not settled by then, the scene ends
constexpr int kFrameUs = 16667;
constexpr int kShortLivedPerFrame = 10000;
constexpr int kChains = 1000;

int64_t cpu_us(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

QXObjectBase* new_struct() { return Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false); }

struct Ids {
    int32_t id, next, label, x, y, tag;
};

void set_real(QXObjectBase* object, int32_t id, double value)
{
    RValue* cell = object->GetMemberCell(id);
    RValue_Release(cell);
    cell->real = value;
    cell->flags = 0;
    cell->kind = KIND_REAL;
}

void set_value(QXObjectBase* object, int32_t id, const RValue* value)
{
    RValue* cell = object->GetMemberCell(id);
    GC_PushContainer(object);
    RValue_Copy(cell, value);
    GC_PopContainers(1);
}

void set_object(QXObjectBase* object, int32_t id, QXObjectBase* target)
{
    RValue value = RValue_MakeObject(target);
    set_value(object, id, &value);
}

double percentile(std::vector<int64_t> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return static_cast<double>(values[index]) / 1e6;
}

int run_scene(int live, bool worker)
{
    MemoryManager_Init();
    Clock_Init();
    runtime::gc_switches.worker = worker;
    runtime::gc_switches.workerRequested = worker;
    if (worker) GC_StartThread();
    runtime::set_game_running(true);
    GC_CreateObjectContainer();
    const Ids ids{Variable_FindOrAddId("id"), Variable_FindOrAddId("next"), Variable_FindOrAddId("label"),
                  Variable_FindOrAddId("x"),  Variable_FindOrAddId("y"),    Variable_FindOrAddId("tag")};
    RValue label;
    RValue_InitString(&label, "live struct");
    RValue tag;
    RValue_InitString(&tag, "short-lived");

    // The live set: kChains rooted chains linked through "next"; each node holds its number and a
    // shared string.
    QXObjectBase* root = new_struct();
    GC_AddRoot(root);
    std::vector<int32_t> heads(kChains);
    std::vector<QXObjectBase*> tails(kChains, nullptr);
    for (int c = 0; c < kChains; ++c) heads[c] = Variable_FindOrAddId(("chain" + std::to_string(c)).c_str());
    for (int i = 0; i < live; ++i) {
        const int c = i % kChains;
        QXObjectBase* node = new_struct();
        set_real(node, ids.id, i);
        set_value(node, ids.label, &label);
        if (tails[c] == nullptr) set_object(root, heads[c], node);
        else set_object(tails[c], ids.next, node);
        tails[c] = node;
    }

    std::vector<int64_t> gcNs;
    std::vector<int64_t> gcCpuNs;  // the main thread's CPU time in the step
    std::vector<bool> promoting;
    std::vector<bool> preempted;  // an involuntary context switch during the step
    std::vector<bool> slept;      // a voluntary one
    int settledFrame = -1;
    int32_t mostHeld = 0;  // dead nursery structs held back (not handed to the worker yet), at most
    const int64_t cpuStartProcess = cpu_us(CLOCK_PROCESS_CPUTIME_ID);
    const int64_t cpuStartMain = cpu_us(CLOCK_THREAD_CPUTIME_ID);
    int64_t mainGcUs = 0;
    const char* trace = std::getenv("GC_BENCH_TRACE");
    const int64_t traceOverNs = trace == nullptr ? 0 : std::max(1, std::atoi(trace) > 0 ? std::atoi(trace) : 1000) * int64_t{1000};
    runtime::gc_switches.traceSteps = traceOverNs > 0;
    int64_t frameStart = Clock_GetMicroseconds();
    for (int frame = 0; frame < kFrames || (settledFrame < 0 ? frame < kMostFrames : frame < settledFrame + kFrames);
         ++frame) {
        gcNs.push_back(0);
        gcCpuNs.push_back(0);
        promoting.push_back(false);
        preempted.push_back(false);
        slept.push_back(false);
        for (int i = 0; i < kShortLivedPerFrame; ++i) {
            QXObjectBase* temp = new_struct();
            set_real(temp, ids.x, i);
            set_real(temp, ids.y, frame);
            set_value(temp, ids.tag, &tag);
        }
        const int32_t collectionsBefore = runtime::gc_frame();
        const int32_t pendingBefore = runtime::gc_pending_generation();
        timespec a{}, b{}, ca{}, cb{};
        rusage switchesBefore{}, switchesAfter{};
        getrusage(RUSAGE_THREAD, &switchesBefore);
        clock_gettime(CLOCK_MONOTONIC, &a);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ca);
        GC_Step(-1);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cb);
        clock_gettime(CLOCK_MONOTONIC, &b);
        getrusage(RUSAGE_THREAD, &switchesAfter);
        preempted[frame] = switchesAfter.ru_nivcsw > switchesBefore.ru_nivcsw;
        slept[frame] = switchesAfter.ru_nvcsw > switchesBefore.ru_nvcsw;
        gcNs[frame] = (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
        gcCpuNs[frame] = (cb.tv_sec - ca.tv_sec) * 1000000000LL + (cb.tv_nsec - ca.tv_nsec);
        mainGcUs += gcNs[frame] / 1000;
        const runtime::GCHeldCounts held = runtime::gc_held_counts();
        mostHeld = std::max(mostHeld, held.total());
        static long lastPeak = 0;
        rusage selfUsage{};
        if (traceOverNs > 0) getrusage(RUSAGE_SELF, &selfUsage);
        const bool peakRose = traceOverNs > 0 && selfUsage.ru_maxrss > lastPeak + 1024;
        if (peakRose) lastPeak = selfUsage.ru_maxrss;
        if (traceOverNs > 0 && (gcCpuNs[frame] > traceOverNs || frame % 100 == 0 || peakRose)) {
            int64_t inUse = 0, poolFree = 0;
            MemoryManager_GetUsage(&inUse, &poolFree);
            rusage now{};
            getrusage(RUSAGE_SELF, &now);
            std::fprintf(stderr, "memory: in use %.1f MB, pools' free %.1f MB, cells' free %.1f MB, peak %.1f MB\n", inUse / 1e6,
                         poolFree / 1e6, MemberCellPool_GetFreeBytes() / 1e6, now.ru_maxrss / 1024.0);
            std::fprintf(stderr, "registry %d (capacity %d) last collected %d ", GCRegistry_Count(), GCRegistry_Capacity(), runtime::gc_last_collected_generation());
            std::fprintf(stderr, "frame %d cpu %.2f ms gen %d marking %d nursery %d (collections %d) frame %d held dead %d/%d/%d\n",
                         frame, gcCpuNs[frame] / 1e6, runtime::gc_pending_generation(), runtime::gc_marking_in_progress(),
                         runtime::gc_nursery_count(), runtime::gc_nursery_collections(), runtime::gc_frame(), held.waiting,
                         held.sideList, held.sweepList);
            // The step's parts: where its time went (microseconds from its start, and each part's count).
            const runtime::GCStepPart* parts = nullptr;
            const int32_t partCount = runtime::gc_step_parts(&parts);
            for (int32_t p = 0; p < partCount; ++p)
                std::fprintf(stderr, "    %6d us %6d cpu  %-34s %d\n", parts[p].endUs, parts[p].endCpuUs, parts[p].name, parts[p].count);
        }
        promoting[frame] = pendingBefore >= 2 && runtime::gc_marking_in_progress();
        if (runtime::gc_frame() != collectionsBefore && runtime::gc_last_collected_generation() >= 2) {
            promoting[frame] = true;
            if (settledFrame < 0) settledFrame = frame + 1;
        }
        // The rest of the frame: the game's own work and the wait for the next frame.
        frameStart += kFrameUs;
        const int64_t wait = frameStart - Clock_GetMicroseconds();
        if (wait > 0) usleep(static_cast<useconds_t>(wait));
        else frameStart = Clock_GetMicroseconds();
    }
    const int64_t cpuProcess = cpu_us(CLOCK_PROCESS_CPUTIME_ID) - cpuStartProcess;
    const int64_t cpuMain = cpu_us(CLOCK_THREAD_CPUTIME_ID) - cpuStartMain;
    const int64_t workerCpu = std::max<int64_t>(0, cpuProcess - cpuMain);

    // The first 600 frames as they come; the 600 frames after the live set settled; the frames
    // of collections that promote.
    const int frames = static_cast<int>(gcNs.size());
    struct Summary {
        double median, p99, worst, settledP99, settledWorst, promoting;
        int over1ms;
    };
    auto ms = [](int64_t ns) { return static_cast<double>(ns) / 1e6; };
    auto summarise = [&](const std::vector<int64_t>& ns) {
        const std::vector<int64_t> first(ns.begin(), ns.begin() + std::min(frames, kFrames));
        Summary out{percentile(first, 0.5), percentile(first, 0.99), ms(*std::max_element(first.begin(), first.end())),
                    0, 0, 0, 0};
        for (int64_t value : first) out.over1ms += value > 1000000 ? 1 : 0;
        if (settledFrame >= 0 && settledFrame < frames) {
            const std::vector<int64_t> settled(ns.begin() + settledFrame, ns.end());
            out.settledP99 = percentile(settled, 0.99);
            out.settledWorst = ms(*std::max_element(settled.begin(), settled.end()));
        }
        int64_t promote = 0;
        for (int frame = 0; frame < frames; ++frame)
            if (promoting[frame]) promote = std::max(promote, ns[frame]);
        out.promoting = ms(promote);
        return out;
    };
    const Summary wall = summarise(gcNs);
    const Summary cpu = summarise(gcCpuNs);

    // Every live struct must still be there, in order, with its values.
    GC_CollectAll();
    int intact = 0;
    for (int c = 0; c < kChains; ++c) {
        RValue* cell = root->FindMemberCell(heads[c]);
        QXObjectBase* node = cell != nullptr && RValue_Kind(*cell) == KIND_OBJECT ? cell->obj : nullptr;
        for (int i = c; node != nullptr && i < live; i += kChains) {
            RValue* id = node->FindMemberCell(ids.id);
            RValue* text = node->FindMemberCell(ids.label);
            if (id == nullptr || RValue_Kind(*id) != KIND_REAL || id->real != i || text == nullptr ||
                RValue_StringText(text) == nullptr || std::strcmp(RValue_StringText(text), "live struct") != 0 ||
                node->registrySlot < 0 || GCRegistry_Get(node->registrySlot) != node) {
                break;
            }
            ++intact;
            RValue* next = node->FindMemberCell(ids.next);
            node = next != nullptr && RValue_Kind(*next) == KIND_OBJECT ? next->obj : nullptr;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    for (const auto& [name, row] : {std::pair<const char*, const Summary&>{"wall", wall}, {"cpu", cpu}}) {
        std::printf("%8d  %-6s  %-4s  %7.3f  %7.3f  %7.3f  %5d  %8s  %7.3f  %7.3f  %7.3f  %9.3f  %7.0f  %s\n", live,
                    worker ? "on" : "off", name, row.median, row.p99, row.worst, row.over1ms,
                    settledFrame >= 0 ? std::to_string(settledFrame).c_str() : "never", row.settledP99,
                    row.settledWorst, row.promoting,
                    static_cast<double>(mainGcUs + (worker ? workerCpu : 0)) / frames / 1000.0,
                    static_cast<double>(usage.ru_maxrss) / 1024.0, intact == live ? "intact" : "BROKEN");
    }
    int overWall = 0;
    int overWallPreempted = 0;
    int overWallSlept = 0;
    int64_t worstUnswitched = 0;
    for (int frame = 0; frame < frames; ++frame) {
        if (gcNs[frame] > 1000000) {
            ++overWall;
            overWallPreempted += preempted[frame] ? 1 : 0;
            overWallSlept += slept[frame] && !preempted[frame] ? 1 : 0;
        }
        if (!preempted[frame] && !slept[frame]) worstUnswitched = std::max(worstUnswitched, gcNs[frame]);
    }
    std::printf("          %d frames: %d over 1 ms wall, %d of them preempted during the step, %d more slept in it; "
                "worst wall frame with neither %.3f ms; at most %d dead structs held back\n",
                frames, overWall, overWallPreempted, overWallSlept, ms(worstUnswitched), mostHeld);
    std::fflush(stdout);
    GC_StopThread();
    return intact == live ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::pair<int, bool>> scenes;
    for (int i = 1; i + 1 < argc; i += 2) scenes.emplace_back(std::atoi(argv[i]), std::atoi(argv[i + 1]) != 0);
    if (scenes.empty()) scenes = {{100000, true}, {100000, false}, {1000000, true}, {1000000, false}};
    std::printf("collector time per frame on the main thread in ms (wall clock, and the main thread's CPU time);\n"
                "%d short-lived structs a frame; first %d frames, then %d frames after the live set settled\n",
                kShortLivedPerFrame, kFrames, kFrames);
    std::printf("                        first %d frames          settled   after settling    promoting\n", kFrames);
    std::printf("    live  worker  time   median      p99    worst   >1ms  at frame      p99    worst    worst  cpu/frame  peak MB  check\n");
    std::fflush(stdout);
    int failures = 0;
    for (const auto& [live, worker] : scenes) {
        const pid_t child = fork();
        if (child == 0) _exit(run_scene(live, worker));
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
