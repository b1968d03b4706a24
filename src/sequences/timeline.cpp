/*
 * Keeps the table of timelines and edits, searches and loads their moment lists. Two table lists,
 * records and names, run in step by timeline index, and inside a record times and code entries run
 * in step by moment index, so a change to one list needs the same change to its partner. Lookups
 * by time use binary search and need ascending times, which InsertMoment preserves. Code entries
 * leave through ReleaseEntry, which needs the installed services, so the table has to be emptied
 * while those are still in place.
 */
#include "sequences/timeline.h"

#include <algorithm>
#include <string>

#include "runtime/error.h"
#include "runtime/game_file_view.h"

namespace {

struct TimeLineName {
    bool present = false;
    std::string text;
};

std::vector<CTimeLine*> g_lines;
std::vector<TimeLineName> g_names;
TimeLineCodeServices g_codeServices;

// Bit 0 marks a script, so script 5 becomes 11 and script 0 becomes 1, distinct from the 0 that
// means no code. Going through uint32_t keeps a negative index from sign-extending into a wider
// uintptr_t.
uintptr_t script_entry(int32_t script) { return uintptr_t(uint32_t(script)) << 1 | 1u; }

// Deleting a line runs its destructor, which releases its codes; empty slots are null, and
// deleting null does nothing.
void free_lines()
{
    for (CTimeLine* line : g_lines) delete line;
    g_lines.clear();
    g_lines.shrink_to_fit();
    g_names.clear();
    g_names.shrink_to_fit();
}

}  // namespace

TimeLineCodeServices& timeline_code_services() { return g_codeServices; }

CTimeLine::~CTimeLine() { Clear(); }

void CTimeLine::ReleaseEntry(uintptr_t entry)
{
    // A tagged script entry is only dropped; an EventCode record is freed by its maker.
    if (entry != 0 && (entry & 1u) == 0 && g_codeServices.release != nullptr) g_codeServices.release(entry);
}

int32_t CTimeLine::GetMomentTime(int32_t i) const
{
    return i >= 0 && i < GetMomentCount() ? times_[size_t(i)] : 0;
}

uintptr_t CTimeLine::GetMomentEvent(int32_t i) const
{
    return i >= 0 && i < GetMomentCount() ? codes_[size_t(i)] : 0;
}

// With times 10, 20, 30, t = 15 gives 1, t = 30 gives 2 and t = 31 gives 3, the count. The
// comparison is made in double, so a fractional t is not truncated first.
int32_t CTimeLine::FindMomentAtOrAfter(double t) const
{
    const auto at = std::lower_bound(times_.begin(), times_.end(), t,
                                     [](int32_t time, double value) { return double(time) < value; });
    return int32_t(at - times_.begin());
}

// Upper_bound finds the first time after t, and the place before it is the answer. With times 10,
// 20, 30, t = 20 gives 2 - 1 = 1 and t = 9 gives 0 - 1 = -1.
int32_t CTimeLine::FindMomentAtOrBefore(double t) const
{
    const auto after = std::upper_bound(times_.begin(), times_.end(), t,
                                        [](double value, int32_t time) { return value < double(time); });
    return int32_t(after - times_.begin()) - 1;
}

int32_t CTimeLine::FindMomentByTime(int32_t t) const
{
    const auto at = std::lower_bound(times_.begin(), times_.end(), t);
    return at != times_.end() && *at == t ? int32_t(at - times_.begin()) : -1;
}

void CTimeLine::InsertMoment(int32_t t, int32_t script)
{
    if (FindMomentByTime(t) >= 0) return;
    const auto at = std::upper_bound(times_.begin(), times_.end(), t);
    // Taken before the insertion, which invalidates the iterator; the code must go in at the same
    // place. Adding 20 to times 10, 30 gives position 1 in both lists.
    const ptrdiff_t position = at - times_.begin();
    times_.insert(at, t);
    codes_.insert(codes_.begin() + position, script_entry(script));
}

void CTimeLine::SetMomentScript(int32_t t, int32_t script)
{
    const int32_t i = FindMomentByTime(t);
    if (i < 0) return;
    // The former entry is released before it is overwritten, since the list holds the timeline's
    // reference to that record.
    ReleaseEntry(codes_[size_t(i)]);
    codes_[size_t(i)] = script_entry(script);
}

void CTimeLine::RemoveMoment(int32_t t)
{
    if (times_.empty()) return;
    int32_t i = FindMomentAtOrAfter(double(t));
    // A t after the last time gives the count, which is no valid index; the last moment stands in
    // and the next test rejects it.
    if (i == GetMomentCount()) i = GetMomentCount() - 1;
    if (times_[size_t(i)] != t) return;
    ReleaseEntry(codes_[size_t(i)]);
    // Both lists lose the place, so the count that timeline_size reports drops with it.
    times_.erase(times_.begin() + i);
    codes_.erase(codes_.begin() + i);
}

void CTimeLine::Clear()
{
    for (uintptr_t entry : codes_) ReleaseEntry(entry);
    codes_.clear();
    times_.clear();
}

bool CTimeLine::Load(runtime::ChunkReader& file, uint32_t record)
{
    Clear();
    if (!file.has(record, 8)) return false;
    const uint32_t count = file.u32(uint64_t(record) + 4);
    const uint64_t moments = uint64_t(record) + 8;
    // Each moment takes 8 bytes, a time and an event offset. The product is formed in 64 bits,
    // because a count of 0x20000000 times 8 would wrap to 0 in 32 bits and pass.
    if (!file.has(moments, uint64_t(count) * 8)) return false;  // checked before anything is sized
    times_.reserve(count);
    codes_.reserve(count);
    for (uint32_t m = 0; m < count; ++m) {
        const int32_t time = file.i32(moments + uint64_t(m) * 8);
        const uint32_t event = file.u32(moments + uint64_t(m) * 8 + 4);
        if (event != 0 && !file.has(event, 4)) return false;
        uintptr_t entry = 0;
        if (event != 0 && g_codeServices.load != nullptr) entry = g_codeServices.load(file, event);
        // Both lists grow together even when the entry is 0, so a moment without code still has
        // its time and counts as a moment.
        times_.push_back(time);
        codes_.push_back(entry);
    }
    return true;
}

bool CTimeLine::Prepare(int32_t index)
{
    runtime::ErrorEventContext& context = runtime::error_event_context();
    context.objectIndex = index;
    context.eventType = runtime::kEventTypeTimeline;
    // Each moment is named in reports while it is prepared; its code needs no preparation.
    for (int32_t time : times_) context.eventNumber = time;
    return true;
}

CTimeLine* TimeLine_Get(int32_t index)
{
    return index >= 0 && index < TimeLine_Count() ? g_lines[size_t(index)] : nullptr;
}

bool TimeLine_Exists(int32_t index) { return TimeLine_Get(index) != nullptr; }

// The text belongs to the name table, so the pointer should be used before a call that adds,
// deletes or loads timelines.
const char* TimeLine_GetName(int32_t index)
{
    if (!TimeLine_Exists(index) || !g_names[size_t(index)].present) return "<undefined>";
    return g_names[size_t(index)].text.c_str();
}

int32_t TimeLine_Count() { return int32_t(g_lines.size()); }

int32_t TimeLine_CountLive()
{
    return int32_t(std::count_if(g_lines.begin(), g_lines.end(), [](const CTimeLine* line) { return line != nullptr; }));
}

int32_t TimeLine_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_lines.size(); ++i)
        if (g_lines[i] != nullptr && g_names[i].present && g_names[i].text == name) return int32_t(i);
    return -1;
}

int32_t TimeLine_Add()
{
    const int32_t index = TimeLine_Count();
    g_names.push_back(TimeLineName{true, "__newtimeline" + std::to_string(index)});
    g_lines.push_back(new CTimeLine());
    return index;
}

bool TimeLine_Delete(int32_t index)
{
    if (!TimeLine_Exists(index)) return false;
    delete g_lines[size_t(index)];
    for (size_t i = size_t(index); i + 1 < g_lines.size(); ++i) {
        g_lines[i] = g_lines[i + 1];
        g_names[i] = std::move(g_names[i + 1]);
    }
    // After the shift the last two slots hold the same pointer, or the last still holds the
    // deleted one. Clearing it stops free_lines from deleting a record twice. Deleting 0 from A,
    // B, C leaves B, C, null.
    g_lines.back() = nullptr;
    g_names.back() = TimeLineName{};
    return true;
}

void TimeLine_Reset() { free_lines(); }

bool TimeLine_Load(uint8_t* body, uint32_t size, uint8_t*)
{
    free_lines();
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    // The chunk lists its items as file offsets, so records and names are read through a reader of
    // the whole file.
    runtime::ChunkReader file = chunk.whole_file();
    const uint32_t count = chunk.list(0);
    bool ok = chunk.ok();
    g_lines.assign(ok ? count : 0, nullptr);
    g_names.assign(ok ? count : 0, TimeLineName{});
    for (uint32_t i = 0; ok && i < count; ++i) {
        const uint32_t at = chunk.item(0, i);
        // A zero offset leaves the slot null, which keeps later timelines at their own indices.
        if (at == 0) continue;
        if (!file.has(at, 8)) {
            ok = false;
            break;
        }
        auto* line = new CTimeLine();
        // Entered in the table before its moments load, so a record whose load fails is still
        // owned and is freed with the table.
        g_lines[i] = line;
        const uint32_t nameOffset = file.u32(at);
        const char* name = file.text(nameOffset);
        // Offset 0 means an unnamed timeline; another offset without readable text fails the load.
        if (nameOffset != 0 && name == nullptr) ok = false;
        if (name != nullptr) g_names[i] = TimeLineName{true, name};
        if (ok) ok = line->Load(file, at);
    }
    if (!ok) runtime::report_bad_chunk("TMLN", "a timeline record, name or moment list outside the file");
    return ok;
}

bool TimeLine_Prepare()
{
    for (int32_t i = 0; i < TimeLine_Count(); ++i)
        if (g_lines[size_t(i)] != nullptr) g_lines[size_t(i)]->Prepare(i);
    return true;
}

void TimeLine_FreeAll() { free_lines(); }

// An entry of 0 can mean either a missing moment or one without code.
uintptr_t TimeLine_MomentEntry(int32_t timeline, int32_t moment, int32_t* time)
{
    const CTimeLine* line = TimeLine_Get(timeline);
    if (time != nullptr) *time = line != nullptr ? line->GetMomentTime(moment) : 0;
    return line != nullptr ? line->GetMomentEvent(moment) : 0;
}
