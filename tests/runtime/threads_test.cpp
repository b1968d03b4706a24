/*
 * Checks the runtime's locks, worker threads, thread-local slots and sleep against real threads.
 * The lock tests let a second thread try to enter while the first holds on, and look at whether it
 * got in. The worker tests pass the address of a local object as the start argument, and the
 * worker reports back through it.
 */
#include "runtime/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/thread_priority.h"

namespace {

using namespace std::chrono_literals;

// True when another thread can take the lock (the test thread must not hold it).
template <typename LockFn, typename UnlockFn>
bool free_for_another_thread(LockFn lock, UnlockFn unlock)
{
    // The async policy forces a new thread. With the default policy the lambda could be deferred,
    // and wait_for would then answer deferred, not ready, even for a free lock.
    auto taken = std::async(std::launch::async, [&] {
        lock();
        unlock();
    });
    return taken.wait_for(5s) == std::future_status::ready;
}

TEST(NamedMutexTest, LockingTwiceNeedsTwoUnlocks)
{
    NamedMutex mutex("TestMutex");
    EXPECT_TRUE(mutex.Lock());
    EXPECT_TRUE(mutex.Lock());
    mutex.Unlock();
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        mutex.Lock();
        entered = true;
        mutex.Unlock();
    });
    // The pause gives the waiter time to reach Lock. A waiter that starts late also leaves entered
    // false, so the check below fails only when the mutex let it in.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(entered.load());  // still held once
    mutex.Unlock();
    waiter.join();
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(free_for_another_thread([&] { mutex.Lock(); }, [&] { mutex.Unlock(); }));
}

TEST(NamedMutexTest, ExcludesOtherThreads)
{
    NamedMutex mutex;
    mutex.Init("Counter");
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                NamedMutexGuard outer(mutex);
                // The second guard relocks on the same thread, which would hang with a lock that
                // is not reentrant. counter is a plain long: two threads inside at once could lose
                // an update and end below 80000.
                NamedMutexGuard inner(mutex);
                counter = counter + 1;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, 4 * 20000);
}

TEST(DsMutexTest, IsOneReentrantLock)
{
    DsMutex_Lock();
    DsMutex_Lock();
    DsMutex_Unlock();
    auto other = std::async(std::launch::async, [] {
        DsMutex_Lock();
        DsMutex_Unlock();
    });
    // One of the two holds is left, so the other thread must still be waiting after 20 ms; it gets
    // through once the second unlock has run.
    EXPECT_EQ(other.wait_for(20ms), std::future_status::timeout);
    DsMutex_Unlock();
    EXPECT_EQ(other.wait_for(5s), std::future_status::ready);
}

struct Observed {
    int nice = 0;
    bool realtime = false;
    // Starts at -1 so that the 0 expected from the worker's own slot differs from a field nobody
    // wrote.
    intptr_t marker = -1;
    intptr_t argument = 0;
};

int32_t observe(WorkerThread* record)
{
    auto* observed = reinterpret_cast<Observed*>(record->argument);
    observed->nice = platform::current_thread_nice();
    observed->realtime = platform::current_thread_is_realtime();
    observed->marker = Thread_GetLocal(runtime::main_thread_marker_slot.load());
    observed->argument = record->argument;
    return 0;
}

TEST(WorkerThreadTest, StartsWithThePriorityOfItsCodeAndEnds)
{
    if (runtime::main_thread_marker_slot.load() < 0) runtime::main_thread_marker_slot = Thread_AllocLocal();
    ASSERT_GE(runtime::main_thread_marker_slot.load(), 0);
    Thread_SetLocal(runtime::main_thread_marker_slot.load(), 1);
    int own_nice = platform::current_thread_nice();

    struct Case {
        int code;
        int expected_nice;
    };
    // Code 0 asks for a nice value 5 higher, capped at 19: from 0 it becomes 5, from 16 it becomes
    // 19. Codes 1, 3 and -1 keep the starter's value.
    const Case cases[] = {{0, std::min(own_nice + 5, 19)}, {1, own_nice}, {3, own_nice}, {-1, own_nice}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Observed observed;
        WorkerThread worker;
        ASSERT_TRUE(worker.Start(&observe, reinterpret_cast<intptr_t>(&observed), "Test Thread", c.code));
        worker.Join();
        EXPECT_FALSE(worker.running.load());
        EXPECT_EQ(worker.lastError, 0);
        EXPECT_EQ(observed.nice, c.expected_nice);
        EXPECT_FALSE(observed.realtime);
        EXPECT_EQ(observed.marker, 0);
        EXPECT_EQ(observed.argument, reinterpret_cast<intptr_t>(&observed));
        worker.Join();  // a second join returns at once
    }
    EXPECT_EQ(Thread_GetLocal(runtime::main_thread_marker_slot.load()), 1);

    // Time-critical: real-time when the system allows it, else the default; it runs either way.
    Observed critical;
    WorkerThread worker;
    ASSERT_TRUE(worker.Start(&observe, reinterpret_cast<intptr_t>(&critical), "Test Thread", 2));
    worker.Join();
    EXPECT_EQ(critical.argument, reinterpret_cast<intptr_t>(&critical));
}

TEST(WorkerThreadTest, StopsWhenAsked)
{
    WorkerThread worker;
    std::atomic<int> iterations{0};
    worker.argument = reinterpret_cast<intptr_t>(&iterations);
    ASSERT_TRUE(worker.Start(
        [](WorkerThread* record) -> int32_t {
            auto* count = reinterpret_cast<std::atomic<int>*>(record->argument);
            while (!record->stop.load()) {
                ++*count;
                Platform_SleepMs(1);
            }
            return 0;
        },
        reinterpret_cast<intptr_t>(&iterations), "Loop Thread", 1));
    while (iterations.load() == 0) std::this_thread::sleep_for(1ms);
    // The wait above ends after the first pass of the loop has begun, so running is checked on a
    // thread that has started.
    EXPECT_TRUE(worker.running.load());
    // The loop ends only when it sees stop, so Join without this request would wait for ever.
    worker.RequestStop();
    worker.Join();
    EXPECT_FALSE(worker.running.load());
}

TEST(ThreadLocalTest, SlotsAreSeparatePerThread)
{
    int32_t slot = Thread_AllocLocal();
    ASSERT_GE(slot, 0);
    Thread_SetLocal(slot, 42);
    intptr_t seen = -1;
    std::thread([&] { seen = Thread_GetLocal(slot); }).join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(Thread_GetLocal(slot), 42);
}

TEST(SleepTest, SleepsAtLeastTheTimeAsked)
{
    auto start = std::chrono::steady_clock::now();
    Platform_SleepMs(15);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 15ms);
    start = std::chrono::steady_clock::now();
    // A negative time must return at once rather than turn into a long unsigned wait.
    Platform_SleepMs(-5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5ms);
}

}  // namespace
