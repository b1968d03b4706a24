// json_encode and json_decode of a large nested map beside json-c's own writer and parser on the
// same data, in one run: prints the times and the ratios (targets: encode at most 2x the writer,
// decode at most 3x the parser).
//
// The map: 100,000 entries in all: 1,000 top-level keys, each a nested map of 60 reals and
// strings and a list of 39 reals.
#include <json-c/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "data/data_state.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_pools.h"
#include "data/json.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of `runs` timings of each of two jobs, run in turns so that a busy machine slows both
// alike.
template <typename A, typename B>
std::pair<double, double> best_of(int runs, A&& a, B&& b)
{
    double bestA = 1e30, bestB = 1e30;
    for (int i = 0; i < runs; ++i) {
        Clock::time_point start = Clock::now();
        a();
        bestA = std::min(bestA, seconds_since(start));
        start = Clock::now();
        b();
        bestB = std::min(bestB, seconds_since(start));
    }
    return {bestA, bestB};
}

int32_t build_map(int32_t* entries)
{
    const int32_t top = DsMap_Create();
    DsMap* map = DsMap_FromIndex(top);
    for (int i = 0; i < 1000; ++i) {
        const int32_t innerId = DsMap_Create();
        DsMap* inner = DsMap_FromIndex(innerId);
        for (int k = 0; k < 60; ++k) {
            const std::string key = "k" + std::to_string(k);
            if (k % 2 == 0) inner->AddNumberOrString(key.c_str(), i * 0.25 + k, nullptr);
            else inner->AddNumberOrString(key.c_str(), 0, ("text " + std::to_string(i * k)).c_str());
            ++*entries;
        }
        const int32_t listId = DsList_CreateIndex();
        CDS_List* list = DS_Lists().Get(listId);
        for (int k = 0; k < 39; ++k) {
            const RValue v = RValue_MakeReal(k * 1.5);
            list->Add(&v);
            ++*entries;
        }
        DsMap_AddListByIndex(innerId, "list", listId);
        RValue key;
        RValue_InitString(&key, ("entry" + std::to_string(i)).c_str());
        RValue value = RValue_MakeReal(innerId);
        DsCell_Mark(&value, KIND_MARK_MAP);
        map->Add(&key, &value);
        RValue_Release(&key);
        ++*entries;
    }
    return top;
}

}  // namespace

int main()
{
    data::reset_state();
    int32_t entries = 0;
    const int32_t map = build_map(&entries);

    std::string ours;
    DsMap_ToJsonText(map, ours);
    json_object* parsed = json_tokener_parse(ours.c_str());
    std::string theirs;
    const auto [encode, write] = best_of(
        15, [&] { DsMap_ToJsonText(map, ours); },
        [&] { theirs = json_object_to_json_string_ext(parsed, JSON_C_TO_STRING_SPACED); });
    const auto [decode, parse] = best_of(
        15, [&] { DS_DestroyMap(DsMap_FromJsonText(ours.c_str(), -1)); },
        [&] { json_object_put(json_tokener_parse(ours.c_str())); });
    json_object_put(parsed);

    std::printf("entries                 %d\n", entries);
    std::printf("text bytes              %zu (json-c's writer: %zu)\n", ours.size(), theirs.size());
    std::printf("json_encode             %8.2f ms\n", encode * 1e3);
    std::printf("json-c writer           %8.2f ms\n", write * 1e3);
    std::printf("encode / writer         %8.2f (target <= 2)\n", encode / write);
    std::printf("json_decode             %8.2f ms\n", decode * 1e3);
    std::printf("json-c parser           %8.2f ms\n", parse * 1e3);
    std::printf("decode / parser         %8.2f (target <= 3)\n", decode / parse);
    data::reset_state();
    runtime::reset_state();
    return 0;
}
