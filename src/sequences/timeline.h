// Timelines: the table of timelines by index, each a list of moments sorted by time. A moment's
// entry is an EventCode*, or a script index shifted left by 1 with bit 0 set.
//
// Ownership: the table owns its CTimeLine records and their moment arrays; it borrows the
// EventCode records (their owner is the code that bound them). Pointers from TimeLine_Get stay
// valid until TimeLine_FreeAll.
// Thread: main thread only.
// Failure: out-of-range indices give null, 0 or -1 as stated; allocation failure is fatal in the
// memory manager.
#pragma once

#include <cstdint>

class CTimeLine {
public:
    CTimeLine() = default;
    ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    int32_t GetMomentCount() const { return count_; }
    // 0 when i is out of range.
    float GetMomentTime(int32_t i) const;
    // The moment's entry; 0 when i is out of range.
    uintptr_t GetMomentEvent(int32_t i) const;
    // Index of the first moment at time t or later; the count when t is after the last.
    int32_t FindMomentAtOrAfter(float t) const;
    // Index of the last moment at time t or earlier; -1 when t is before the first.
    int32_t FindMomentAtOrBefore(float t) const;
    // Inserts a moment in time order (after moments of the same time).
    void AddMoment(float time, uintptr_t entry);

private:
    struct Moment {
        float time;
        uintptr_t entry;
    };
    Moment* moments_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// Null when the index is out of range or the slot is empty.
CTimeLine* TimeLine_Get(int32_t index);
// Appends an empty timeline; returns its index.
int32_t TimeLine_Add();
// Frees every timeline and the table.
void TimeLine_FreeAll();
// The moment entry and time for event dispatch (0 and time 0 when there is none).
uintptr_t TimeLine_MomentEntry(int32_t timeline, int32_t moment, int32_t* time);
