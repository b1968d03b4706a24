#include "sequences/timeline.h"

#include <cstring>

#include "runtime/memory_manager.h"

namespace {

CTimeLine** g_table = nullptr;
int32_t g_count = 0;
int32_t g_capacity = 0;

}  // namespace

CTimeLine::~CTimeLine()
{
    if (moments_ != nullptr) QX_FREE(moments_);
}

float CTimeLine::GetMomentTime(int32_t i) const { return i >= 0 && i < count_ ? moments_[i].time : 0.0f; }

uintptr_t CTimeLine::GetMomentEvent(int32_t i) const { return i >= 0 && i < count_ ? moments_[i].entry : 0; }

int32_t CTimeLine::FindMomentAtOrAfter(float t) const
{
    int32_t low = 0;
    int32_t high = count_;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (moments_[mid].time < t) low = mid + 1;
        else high = mid;
    }
    return low;
}

int32_t CTimeLine::FindMomentAtOrBefore(float t) const
{
    int32_t low = 0;
    int32_t high = count_;
    while (low < high) {  // first moment later than t
        const int32_t mid = low + (high - low) / 2;
        if (moments_[mid].time <= t) low = mid + 1;
        else high = mid;
    }
    return low - 1;
}

void CTimeLine::AddMoment(float time, uintptr_t entry)
{
    if (count_ == capacity_) {
        const int32_t grown = capacity_ == 0 ? 4 : capacity_ * 2;
        auto* block = static_cast<Moment*>(QX_ALLOC(sizeof(Moment) * size_t(grown), false));
        if (moments_ != nullptr) {
            std::memcpy(block, moments_, sizeof(Moment) * size_t(count_));
            QX_FREE(moments_);
        }
        moments_ = block;
        capacity_ = grown;
    }
    int32_t at = count_;
    while (at > 0 && moments_[at - 1].time > time) {
        moments_[at] = moments_[at - 1];
        --at;
    }
    moments_[at] = Moment{time, entry};
    ++count_;
}

CTimeLine* TimeLine_Get(int32_t index) { return index >= 0 && index < g_count ? g_table[index] : nullptr; }

int32_t TimeLine_Add()
{
    if (g_count == g_capacity) {
        const int32_t grown = g_capacity == 0 ? 8 : g_capacity * 2;
        auto* block = static_cast<CTimeLine**>(QX_ALLOC(sizeof(CTimeLine*) * size_t(grown), true));
        if (g_table != nullptr) {
            std::memcpy(block, g_table, sizeof(CTimeLine*) * size_t(g_count));
            QX_FREE(g_table);
        }
        g_table = block;
        g_capacity = grown;
    }
    g_table[g_count] = new CTimeLine();
    return g_count++;
}

void TimeLine_FreeAll()
{
    for (int32_t i = 0; i < g_count; ++i) delete g_table[i];
    if (g_table != nullptr) QX_FREE(g_table);
    g_table = nullptr;
    g_count = 0;
    g_capacity = 0;
}

uintptr_t TimeLine_MomentEntry(int32_t timeline, int32_t moment, int32_t* time)
{
    const CTimeLine* line = TimeLine_Get(timeline);
    if (time != nullptr) *time = line != nullptr ? int32_t(line->GetMomentTime(moment)) : 0;
    return line != nullptr ? line->GetMomentEvent(moment) : 0;
}
