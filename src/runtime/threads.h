// Locks and threads of the runner: NamedMutex (a re-entrant lock), WorkerThread (a thread record
// with a priority code, a stop flag and its own lock), the global data-structure lock, the
// millisecond sleep and the per-thread slots that tell the main thread from the workers.
//
// Lock order, where two are held together: "g_pBufferMutex" (the whole frame) is outermost,
// "HttpMutex" is taken before "DsMutex", and the memory manager's lock is innermost.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// A re-entrant lock. The lock state lives in its own block of the C runtime heap, never in the
// memory manager, because the memory manager itself locks a NamedMutex.
//
// Ownership: the object owns that block; the destructor frees it (the lock must be free then).
// Thread: Lock and Unlock from any thread; the owning thread may lock again, and each Lock needs
// its own Unlock. A waiting Lock spins 1,024 times before it blocks.
// Failure: Lock and Unlock cannot fail. When the C heap cannot hold the lock state, the
// constructor and Init throw std::bad_alloc.
class NamedMutex {
public:
    // Leaves the object without lock state; Init must run before the first Lock. Constant
    // initialisation, so a static NamedMutex can be used from other static initialisers.
    constexpr NamedMutex() = default;
    // The name documents the call site only; it is not stored.
    explicit NamedMutex(const char* name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Creates the lock state in storage that already exists (locks made on first use).
    void Init(const char* name);
    // Waits as long as it takes; always returns true.
    bool Lock();
    void Unlock();

private:
    void* section_ = nullptr;  // a std::recursive_mutex in a block of the C runtime heap
};

// Locks a NamedMutex for the lifetime of the guard.
class NamedMutexGuard {
public:
    explicit NamedMutexGuard(NamedMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~NamedMutexGuard() { mutex_.Unlock(); }
    NamedMutexGuard(const NamedMutexGuard&) = delete;
    NamedMutexGuard& operator=(const NamedMutexGuard&) = delete;

private:
    NamedMutex& mutex_;
};

// A worker thread record. The owner creates the record (flags clear, no routine, the term mutex
// "TermMutex" made), keeps it while the thread runs, and to stop it: RequestStop, Join, then
// deletes the record. The routine checks `stop` once per iteration of its loop and returns when
// it is set.
//
// Thread: Start, RequestStop and Join from the owning thread; `stop` and `running` are atomics
// that the worker and the owner read and write across threads.
// Failure: a failed Start returns false and keeps the system error code in `lastError`; nothing
// is printed.
class WorkerThread {
public:
    using Routine = int32_t (*)(WorkerThread* record);

    WorkerThread();
    // The thread must have ended and been joined (Join) before the record is destroyed.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Stores the routine and the argument, sets `running` and starts a thread with the default
    // stack size in StartRoutine. Priority code: 0 below normal (nice + 5), 1 normal, 2
    // time-critical (real-time FIFO when the system allows it, else the default); any other code
    // keeps the system default. The thread applies its priority itself before the routine runs.
    // The name is not stored.
    bool Start(Routine routine, intptr_t argument, const char* name, int priority);
    // The entry of every worker thread: stores 0 in the main-thread marker slot, applies the
    // priority, runs the routine and clears `running`. The routine's result is not kept.
    static void StartRoutine(WorkerThread* record);
    // Sets `stop` under the term mutex.
    void RequestStop();
    // Waits without a time limit until the thread has ended; returns at once when it never ran
    // or was joined already.
    void Join();

    std::thread handle;  // not joinable until started; stays so when the start failed
    int32_t lastError = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    intptr_t argument = 0;
    Routine routine = nullptr;
    NamedMutex* termMutex = nullptr;  // owned by the record

private:
    int priority_ = 1;
};

// Per-thread slots: a small table of pointer-sized values in every thread, zero in a new
// thread. A slot index comes from Thread_AllocLocal (-1 when all slots are taken).
// Thread: allocation from any thread; each thread reads and writes its own values only.
int32_t Thread_AllocLocal();
void Thread_SetLocal(int32_t slot, intptr_t value);
intptr_t Thread_GetLocal(int32_t slot);

namespace runtime {
// The slot of the main-thread marker (1 on the main thread, 0 in every WorkerThread), allocated
// and set by the start-up sequence; -1 until then, and WorkerThread leaves it alone while so.
extern std::atomic<int32_t> main_thread_marker_slot;
}  // namespace runtime

// Suspends the calling thread for that many milliseconds (0 or less: returns at once).
void Platform_SleepMs(int32_t milliseconds);

// The global data-structure lock "DsMutex", created by its first caller and kept until the
// process ends. Taken after "HttpMutex" when both are held. Any thread.
void DsMutex_Lock();
void DsMutex_Unlock();
