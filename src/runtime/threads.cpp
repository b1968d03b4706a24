// NamedMutex over std::recursive_mutex, WorkerThread over std::thread, per-thread slots, the
// millisecond sleep and the global data-structure lock.
#include "runtime/threads.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>

#include "platform/clock.h"
#include "platform/thread_priority.h"

namespace {

// Spins before a contended Lock blocks: most locks are held for a few instructions.
constexpr int kSpinCount = 1024;
constexpr int32_t kLocalSlotCount = 16;

thread_local intptr_t t_local_slots[kLocalSlotCount];
std::atomic<int32_t> g_next_local_slot{0};

std::recursive_mutex* section_of(void* section)
{
    return static_cast<std::recursive_mutex*>(section);
}

inline void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

namespace runtime {
std::atomic<int32_t> main_thread_marker_slot{-1};
}  // namespace runtime

// ---------------------------------------------------------------------------------------------
// NamedMutex

NamedMutex::NamedMutex(const char* name)
{
    Init(name);
}

NamedMutex::~NamedMutex()
{
    if (section_ == nullptr) return;
    section_of(section_)->~recursive_mutex();
    std::free(section_);
}

void NamedMutex::Init(const char*)
{
    if (section_ != nullptr) return;
    // The C runtime heap, not the memory manager: the memory manager locks a NamedMutex itself.
    void* block = std::malloc(sizeof(std::recursive_mutex));
    if (block == nullptr) throw std::bad_alloc();
    section_ = new (block) std::recursive_mutex;
}

bool NamedMutex::Lock()
{
    std::recursive_mutex* mutex = section_of(section_);
    for (int i = 0; i < kSpinCount; ++i) {
        if (mutex->try_lock()) return true;
        spin_pause();
    }
    mutex->lock();
    return true;
}

void NamedMutex::Unlock()
{
    section_of(section_)->unlock();
}

// ---------------------------------------------------------------------------------------------
// WorkerThread

WorkerThread::WorkerThread() : termMutex(new NamedMutex("TermMutex")) {}

WorkerThread::~WorkerThread()
{
    // Joining here rather than letting std::thread end the process when an owner forgot to.
    Join();
    delete termMutex;
}

bool WorkerThread::Start(Routine newRoutine, intptr_t newArgument, const char*, int priority)
{
    if (handle.joinable()) {  // still running or not joined: a second thread cannot share the record
        lastError = EBUSY;
        return false;
    }
    argument = newArgument;
    routine = newRoutine;
    priority_ = priority;
    running.store(true);
    try {
        handle = std::thread(&WorkerThread::StartRoutine, this);
    } catch (const std::system_error& error) {
        lastError = error.code().value();
        running.store(false);
        return false;
    }
    lastError = 0;
    return true;
}

void WorkerThread::StartRoutine(WorkerThread* record)
{
    int32_t slot = runtime::main_thread_marker_slot.load(std::memory_order_acquire);
    if (slot >= 0) Thread_SetLocal(slot, 0);
    switch (record->priority_) {
    case 0: platform::set_current_thread_priority(platform::ThreadPriority::BelowNormal); break;
    case 1: platform::set_current_thread_priority(platform::ThreadPriority::Normal); break;
    case 2: platform::set_current_thread_priority(platform::ThreadPriority::TimeCritical); break;
    default: break;  // any other code keeps the system default
    }
    if (record->routine != nullptr) record->routine(record);
    record->running.store(false, std::memory_order_release);
}

void WorkerThread::RequestStop()
{
    NamedMutexGuard guard(*termMutex);
    stop.store(true);
}

void WorkerThread::Join()
{
    if (!handle.joinable() || handle.get_id() == std::this_thread::get_id()) return;
    handle.join();
}

// ---------------------------------------------------------------------------------------------
// Per-thread slots and sleep

int32_t Thread_AllocLocal()
{
    int32_t slot = g_next_local_slot.fetch_add(1);
    if (slot >= kLocalSlotCount) {
        g_next_local_slot.store(kLocalSlotCount);
        return -1;
    }
    return slot;
}

void Thread_SetLocal(int32_t slot, intptr_t value)
{
    if (slot >= 0 && slot < kLocalSlotCount) t_local_slots[slot] = value;
}

intptr_t Thread_GetLocal(int32_t slot)
{
    return (slot >= 0 && slot < kLocalSlotCount) ? t_local_slots[slot] : 0;
}

void Platform_SleepMs(int32_t milliseconds)
{
    platform::sleep_microseconds(static_cast<int64_t>(milliseconds) * 1000);
}

// ---------------------------------------------------------------------------------------------
// DsMutex

namespace {

NamedMutex& ds_mutex()
{
    // Made by the first caller (the guard of the local static serialises a race between two
    // first callers) in a block of the C runtime heap, and never destroyed: data structures may
    // still be touched by other static destructors at exit.
    static NamedMutex* const mutex = [] {
        void* block = std::malloc(sizeof(NamedMutex));
        if (block == nullptr) throw std::bad_alloc();
        NamedMutex* made = new (block) NamedMutex;
        made->Init("DsMutex");
        return made;
    }();
    return *mutex;
}

}  // namespace

void DsMutex_Lock()
{
    ds_mutex().Lock();
}

void DsMutex_Unlock()
{
    ds_mutex().Unlock();
}
