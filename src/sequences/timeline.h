// Timelines: the table of timelines by index (with a parallel list of names), each a pair of
// parallel lists of moments sorted by step time: the times (int32) and the code entries. A code
// entry is 0 (no code), an EventCode* (even value) or a script index tagged in bit 0
// (2 x script + 1). The "TMLN" chunk fills the table.
//
// Ownership: the table owns its CTimeLine records and their lists; a timeline owns the EventCode
// records loaded into it and releases them through the installed TimeLineCodeServices (the world
// makes and frees EventCode records, which this layer does not know). Pointers from TimeLine_Get
// stay valid until the timeline is deleted or TimeLine_Reset/TimeLine_FreeAll run.
// Thread: main thread only.
// Failure: out-of-range indices give null, false, 0, -1 or "<undefined>" as stated; a TMLN chunk
// whose counts, offsets or records leave the file is a bad chunk (the load fails).
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/chunk_reader.h"

// How EventCode records are made from a moment's event record and freed; installed by the world.
// With no services installed, loaded moments hold no code (entry 0).
struct TimeLineCodeServices {
    // A new EventCode for the event record at file offset `eventRecord` (an object event's layout:
    // {i32, action list}); returns the record as an entry (never 0 when made).
    uintptr_t (*load)(runtime::ChunkReader& file, uint32_t eventRecord) = nullptr;
    // Frees an EventCode made by `load`.
    void (*release)(uintptr_t entry) = nullptr;
};
TimeLineCodeServices& timeline_code_services();

class CTimeLine {
public:
    CTimeLine() = default;
    ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    int32_t GetMomentCount() const { return int32_t(codes_.size()); }
    // 0 when i is out of range.
    int32_t GetMomentTime(int32_t i) const;
    // The moment's code entry; 0 when i is out of range.
    uintptr_t GetMomentEvent(int32_t i) const;
    // 0 for an empty timeline; the count when t is after the last time; else the first i with
    // t <= time i.
    int32_t FindMomentAtOrAfter(double t) const;
    // -1 for an empty timeline or t before the first time; else the last i with time i <= t.
    int32_t FindMomentAtOrBefore(double t) const;
    // Index of the moment at exactly t, -1 when none.
    int32_t FindMomentByTime(int32_t t) const;
    // A moment at t running script `script`, in time order; nothing when a moment at t exists.
    void InsertMoment(int32_t t, int32_t script);
    // The moment at t runs script `script` from now on (its former code is released).
    void SetMomentScript(int32_t t, int32_t script);
    // Removes the moment at exactly t (its code released); both lists shrink by one.
    void RemoveMoment(int32_t t);
    // Releases every code and empties both lists.
    void Clear();
    // Fills the timeline from the record at file offset `record`; false when it leaves the file.
    bool Load(runtime::ChunkReader& file, uint32_t record);
    // Each moment in order with the error context naming (timeline `index`, the moment's time).
    bool Prepare(int32_t index);

private:
    void ReleaseEntry(uintptr_t entry);

    std::vector<uintptr_t> codes_;
    std::vector<int32_t> times_;
};

// Null when the index is out of range or the slot is empty.
CTimeLine* TimeLine_Get(int32_t index);
bool TimeLine_Exists(int32_t index);
// The name; "<undefined>" when the timeline does not exist or has no name.
const char* TimeLine_GetName(int32_t index);
// Length of the table, empty entries included.
int32_t TimeLine_Count();
// Non-empty entries of the table.
int32_t TimeLine_CountLive();
// First existing timeline whose name equals `name` exactly; -1 when none.
int32_t TimeLine_FindByName(const char* name);
// Appends an empty timeline named "__newtimeline<index>"; returns its index.
int32_t TimeLine_Add();
// Releases the timeline; later ones move down one index with their names; the last entry becomes
// empty and the table keeps its length. False when the index names no timeline.
bool TimeLine_Delete(int32_t index);
// Frees the table; both lists become empty.
void TimeLine_Reset();
// The "TMLN" chunk reader of the chunk table.
bool TimeLine_Load(uint8_t* body, uint32_t size, uint8_t* file_base);
// Prepares every timeline (always true).
bool TimeLine_Prepare();
// Frees every timeline and the table (a second call does nothing).
void TimeLine_FreeAll();
// The moment entry and time for event dispatch (0 and time 0 when there is none).
uintptr_t TimeLine_MomentEntry(int32_t timeline, int32_t moment, int32_t* time);
