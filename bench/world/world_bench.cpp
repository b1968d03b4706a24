// The world's instance operations at two sizes: the time of each operation over all N instances at
// the smaller and the larger size, and the ratio of the two. With linear cost the ratio is the
// ratio of the sizes (10 for 10,000 and 100,000); quadratic cost shows as a ratio near 100.
// Both sizes run in turn, `rounds` times (default 5): the times printed are the medians of the
// rounds, the ratio the median of the rounds' own ratios (one round's figures on this kind of
// machine move by half or more from the memory traffic of other processes).
//
//   build-dir/bench/world_bench [small large] [only=name,name...] [steps=N] [rounds=N]
//
// Operations (names for only=):
//   create_equal   create N instances at depth 0 (room list, id map, object lists)
//   find_by_id     N lookups of random ids in the id map (the mean of 10 passes: one pass of 10,000
//                  takes a few tens of microseconds, too short to time on its own)
//   depth_sort     depth = -y on every instance (random y), then the active-list update
//   moving_step    one step of N moving instances: y += speed, depth = -y, the active-list update
//   deactivate_all instance_deactivate_all, then the active-list update
//   activate_all   instance_activate_all, then the active-list update
//   create_random  create N instances at random depths
//   teardown       free the room after create_random (instances in depth order, objects in
//                  creation order)
// The active-list update is the host's step code (UpdateActiveLists); the rows "of it: update",
// "deact: update" and "act: update" give its part of moving_step, deactivate_all and activate_all.
// The rooms are legacy rooms (no layers): depth changes re-sort the room's active list.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/gc.h"
#include "runtime/instance_world.h"
#include "runtime/object_base.h"
#include "runtime/runtime_state.h"
#include "runtime/rvalue.h"
#include "runtime/variable_registry.h"
#include "world/builtin_variables.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_builtins.h"
#include "world/instance_lists.h"
#include "world/instance_target.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_lifecycle.h"
#include "world/room_table.h"
#include "world/world_state.h"

void UpdateActiveLists();

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A clean world with two objects (a parent and its child) and an empty running room.
struct World {
    Room* room = nullptr;
    int32_t depthVar = -1;

    World()
    {
        Variable_InitTables(4, 16);
        GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
        QXObjectBase* global = Struct_Alloc(4, KIND_UNSET, OBJECT_KIND_STRUCT, true);
        GC_SetNewObjectGeneration(0);
        GC_SetGlobalObject(global);
        GC_CreateObjectContainer();
        world::world_install_instance_world();
        world::set_layers_enabled(false);
        BuiltinVar_Init();
        depthVar = BuiltinVar_Find("depth");
        auto* parent = new ObjectDefinition(0);
        parent->SetName("oParent");
        Object_Insert(parent);
        auto* child = new ObjectDefinition(1);
        child->SetName("oChild");
        child->parentIndex = 0;
        Object_Insert(child);
        Object_LinkParentsAndEvents();
        room = Room_Construct();
        world::set_current_room(room, 0);
    }
    ~World()
    {
        if (room != nullptr) {
            world::set_current_room(nullptr, -1);
            Room_Free(room);
        }
        world::reset_state();
        runtime::reset_state();
    }

    void set_depth(CInstance* instance, float depth)
    {
        RValue v;
        v.kind = KIND_REAL;
        v.real = depth;
        BuiltinVar_Write(instance, depthVar, int32_t(0x80000000), &v);
    }
};

std::vector<CInstance*> active_instances(Room* room)
{
    std::vector<CInstance*> out;
    for (CInstance* i = room->active.head; i != nullptr; i = i->roomNext) out.push_back(i);
    return out;
}

void create(World& w, int32_t n, std::mt19937& rng, bool randomDepth)
{
    std::uniform_real_distribution<float> pos(0.0f, 4000.0f);
    std::uniform_int_distribution<int32_t> depth(-100000, 100000);
    for (int32_t k = 0; k < n; ++k)
        Room_CreateInstanceAtDepth(w.room, pos(rng), pos(rng), randomDepth ? depth(rng) : 0, k % 2);
}

using Timings = std::map<std::string, double>;

bool wanted(const std::set<std::string>& only, const char* name) { return only.empty() || only.count(name) > 0; }

int g_steps = 5;  // moving steps averaged (steps=N)

Timings run(int32_t n, const std::set<std::string>& only)
{
    Timings t;
    std::mt19937 rng(12345);
    {
        World w;
        auto start = Clock::now();
        create(w, n, rng, false);
        t["create_equal"] = seconds_since(start);

        std::vector<int32_t> ids;
        for (CInstance* i : active_instances(w.room)) ids.push_back(i->id);
        std::uniform_int_distribution<size_t> pick(0, ids.size() - 1);
        std::vector<int32_t> lookups(static_cast<size_t>(n));
        for (int32_t& id : lookups) id = ids[pick(rng)];
        if (wanted(only, "find_by_id")) {
            constexpr int kPasses = 10;
            start = Clock::now();
            size_t found = 0;
            for (int pass = 0; pass < kPasses; ++pass)
                for (int32_t id : lookups) found += Instance_FindById(id) != nullptr;
            t["find_by_id"] = seconds_since(start) / kPasses;
            found /= kPasses;
            if (found != lookups.size()) std::printf("find_by_id: %zu of %zu found\n", found, lookups.size());
        }

        std::vector<CInstance*> all = active_instances(w.room);
        std::uniform_real_distribution<float> pos(0.0f, 4000.0f);
        if (wanted(only, "depth_sort") || wanted(only, "moving_step")) {
            start = Clock::now();
            for (CInstance* i : all) w.set_depth(i, -i->y);
            UpdateActiveLists();
            t["depth_sort"] = seconds_since(start);
        }
        if (wanted(only, "moving_step")) {
            // Every instance moves by 0.5 to 3 pixels a step, up or down.
            std::uniform_real_distribution<float> speed(0.5f, 3.0f);
            std::vector<float> vy(all.size());
            for (float& v : vy) v = (rng() & 1) ? speed(rng) : -speed(rng);
            double total = 0.0, update = 0.0;
            const int steps = g_steps;
            for (int s = 0; s < steps; ++s) {
                start = Clock::now();
                for (size_t k = 0; k < all.size(); ++k) {
                    CInstance* i = all[k];
                    i->SetPosition(i->x, i->y + vy[k]);
                    w.set_depth(i, -i->y);
                }
                const auto applying = Clock::now();
                UpdateActiveLists();
                update += seconds_since(applying);
                total += seconds_since(start);
            }
            t["moving_step"] = total / steps;
            t["  of it: update"] = update / steps;
        }
        if (wanted(only, "deactivate_all") || wanted(only, "activate_all")) {
            RValue result;
            RValue args[1];
            args[0].kind = KIND_REAL;
            args[0].real = 0.0;
            start = Clock::now();
            Finstance_deactivate_all(result, nullptr, nullptr, 1, args);
            auto applying = Clock::now();
            UpdateActiveLists();
            t["  deact: update"] = seconds_since(applying);
            t["deactivate_all"] = seconds_since(start);
            start = Clock::now();
            Finstance_activate_all(result, nullptr, nullptr, 0, args);
            applying = Clock::now();
            UpdateActiveLists();
            t["  act: update"] = seconds_since(applying);
            t["activate_all"] = seconds_since(start);
            if (w.room->active.count != n) std::printf("activate_all: %d of %d active\n", w.room->active.count, n);
        }
    }
    if (wanted(only, "create_random") || wanted(only, "teardown")) {
        World w;
        auto start = Clock::now();
        create(w, n, rng, true);
        t["create_random"] = seconds_since(start);
        if (wanted(only, "teardown")) {
            start = Clock::now();
            world::set_current_room(nullptr, -1);
            Room_Free(w.room);
            w.room = nullptr;
            t["teardown"] = seconds_since(start);
        }
    }
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    int32_t small = 10000, large = 100000;
    int rounds = 5;
    std::set<std::string> only;
    std::vector<int32_t> sizes;
    for (int a = 1; a < argc; ++a) {
        if (std::strncmp(argv[a], "only=", 5) == 0) {
            std::string list = argv[a] + 5;
            size_t from = 0;
            while (from <= list.size()) {
                const size_t comma = list.find(',', from);
                only.insert(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
        } else if (std::strncmp(argv[a], "rounds=", 7) == 0) {
            rounds = std::max(1, std::atoi(argv[a] + 7));
        } else if (std::strncmp(argv[a], "steps=", 6) == 0) {
            g_steps = std::max(1, std::atoi(argv[a] + 6));
        } else {
            sizes.push_back(std::atoi(argv[a]));
        }
    }
    if (sizes.size() >= 2) {
        small = sizes[0];
        large = sizes[1];
    }
    run(1000, only);  // warm-up: pools and tables at their working sizes
    std::map<std::string, std::vector<double>> small_times, large_times, ratios;
    for (int r = 0; r < rounds; ++r) {
        const Timings a = run(small, only);
        const Timings b = run(large, only);
        for (const auto& [name, seconds] : a) {
            auto ib = b.find(name);
            if (ib == b.end()) continue;
            small_times[name].push_back(seconds);
            large_times[name].push_back(ib->second);
            ratios[name].push_back(seconds > 0 ? ib->second / seconds : 0.0);
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t h = v.size() / 2;
        return v.size() % 2 != 0 ? v[h] : (v[h - 1] + v[h]) / 2;
    };
    std::printf("%-16s %12s %12s %8s   (medians of %d rounds)\n", "operation", std::to_string(small).c_str(),
                std::to_string(large).c_str(), "ratio", rounds);
    for (const char* name : {"create_equal", "find_by_id", "depth_sort", "moving_step", "  of it: update", "deactivate_all",
                             "  deact: update", "activate_all", "  act: update", "create_random", "teardown"}) {
        auto it = ratios.find(name);
        if (it == ratios.end()) continue;
        std::printf("%-16s %10.3fms %10.3fms %8.1f\n", name, median(small_times[name]) * 1e3,
                    median(large_times[name]) * 1e3, median(it->second));
    }
    return 0;
}
