/*
 * Exercises the manual reset event and the thread pool: task states, time-outs, exceptions handed
 * to waiters, the limit on threads, nested waits and shutdown. Tasks are held back with events,
 * latches or futures, so the order of steps rarely rests on timing. What a task captures by
 * reference is declared before the pool, because destroying the pool still runs queued tasks.
 */
#include "platform/exceptions.h"
#include "platform/sync_event.h"
#include "platform/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace bh {
namespace {

// Upper bound for waits that are expected to succeed; they return as soon as the event or task is
// done, so only a failing test takes this long.
constexpr uint32_t kPatienceMs = 10000;

TEST(ManualResetEventTest, StaysSetForEveryWaiterUntilReset) {
    TManualResetEvent event;
    EXPECT_FALSE(event.WaitFor(0));
    EXPECT_FALSE(event.WaitFor(10));
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] { released += event.WaitFor(kPatienceMs) ? 1 : 0; });
    // Some threads may not have reached their wait yet. They are released all the same, because
    // the event stays set.
    event.SetEvent();
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(released, 3);
    EXPECT_TRUE(event.WaitFor(0));
    event.ResetEvent();
    EXPECT_FALSE(event.WaitFor(0));
}

TEST(ThreadPoolTest, WaitReportsWhetherTheTaskEndedWithinTheTimeOut) {
    TThreadPool pool(2);
    TManualResetEvent release;
    ITaskPtr task = pool.CreateTask([&] { release.WaitFor(kPatienceMs); });
    EXPECT_EQ(task->GetStatus(), TTaskStatus::Created);
    // CreateTask does not queue the work, so there is nothing to wait for until Start.
    EXPECT_FALSE(task->Wait(0));
    task->Start();
    EXPECT_FALSE(task->Wait(20));
    // Only "not completed" is certain here, since a pool thread may not have picked the task up
    // yet.
    EXPECT_NE(task->GetStatus(), TTaskStatus::Completed);
    release.SetEvent();
    EXPECT_TRUE(task->Wait(kPatienceMs));
    EXPECT_EQ(task->GetStatus(), TTaskStatus::Completed);
    EXPECT_FALSE(task->GetException());
    EXPECT_THROW(task->Start(), EInvalidOperation);
}

TEST(ThreadPoolTest, ExceptionIsKeptAndRaisedToEveryWaiter) {
    TThreadPool pool(1);
    ITaskPtr task = pool.Run([] { throw EInOutError("disk gone", 21); });
    // The second round shows that the first wait did not use up the stored exception.
    for (int round = 0; round < 2; ++round) {
        try {
            task->Wait(kPatienceMs);
            ADD_FAILURE() << "no exception";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), "disk gone");
            EXPECT_EQ(e.ErrorCode(), 21u);
        }
    }
    EXPECT_EQ(task->GetStatus(), TTaskStatus::Exception);
    EXPECT_EQ(DescribeException(task->GetException()), "EInOutError: disk gone");
}

TEST(ThreadPoolTest, WaitForAllTasksTimesOutOrRaisesTheFirstFailureInListOrder) {
    TThreadPool pool(4);
    TManualResetEvent release;
    std::vector<ITaskPtr> tasks{pool.Run([] {}), pool.Run([&] {
                                    release.WaitFor(kPatienceMs);
                                    throw EStreamError("second");
                                }),
                                pool.Run([] { throw EAbort("third"); })};
    // The second task is still held, so this times out and returns false, even though the third
    // may have failed already.
    EXPECT_FALSE(WaitForAllTasks(tasks, 20));
    release.SetEvent();
    try {
        // The third task can fail long before the second, yet the second is reported: position in
        // the list decides, not time.
        WaitForAllTasks(tasks, kPatienceMs);
        ADD_FAILURE() << "no exception";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), "second");
    }
    EXPECT_TRUE(WaitForAllTasks({pool.Run([] {})}, kPatienceMs));
}

TEST(ThreadPoolTest, NoMoreThreadsRunThanTheMaximumWhileNoneIsBlocked) {
    TThreadPool pool(2);
    std::atomic<int> running{0}, most{0};
    std::vector<ITaskPtr> tasks;
    for (int i = 0; i < 8; ++i)
        tasks.push_back(pool.Run([&] {
            int now = ++running;
            int seen = most;
            // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends
            // once this count is stored or another thread has stored one at least as high.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Keeps the tasks overlapping, so that a third thread would show up in the maximum.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            --running;
        }));
    EXPECT_TRUE(WaitForAllTasks(tasks, kPatienceMs));
    EXPECT_LE(most, 2);
    EXPECT_LE(pool.GetThreadCount(), 2);
}

// A task that waits for tasks it queued itself, `depth` levels deep with two
// children per level: on a pool of one or two threads this only ends when
// blocked waiters make room for the queued work.
int NestedSum(TThreadPool& pool, int depth) {
    if (depth == 0)
        return 1;
    ITaskPtr tasks[2];
    // The children write to this frame's sum through a reference, so the wait has to come before
    // it is read and returned.
    std::atomic<int> sum{0};
    for (auto& task : tasks)
        task = pool.Run([&] { sum += NestedSum(pool, depth - 1); });
    EXPECT_TRUE(WaitForAllTasks({tasks[0], tasks[1]}, kPatienceMs));
    return sum;
}

TEST(ThreadPoolTest, NestedWaitsOnASmallPoolDoNotDeadlock) {
    for (int size : {1, 2}) {
        SCOPED_TRACE(size);
        TThreadPool pool(size);
        std::atomic<int> leaves{0};
        ITaskPtr root = pool.Run([&] { leaves = NestedSum(pool, 4); });
        EXPECT_TRUE(root->Wait(kPatienceMs));
        // Each level doubles the tasks and each leaf returns 1: 2 * 2 * 2 * 2 = 16.
        EXPECT_EQ(leaves, 16);

        // A task blocked on an event that only a task queued after it sets.
        TManualResetEvent signal;
        // With a size of 1 this task holds the only thread, so the pool has to notice the blocked
        // event wait and let another thread run the setter.
        ITaskPtr waiter = pool.Run([&] { EXPECT_TRUE(signal.WaitFor(kPatienceMs)); });
        ITaskPtr setter = pool.Run([&] { signal.SetEvent(); });
        EXPECT_TRUE(WaitForAllTasks({waiter, setter}, kPatienceMs));
    }
}

TEST(ThreadPoolTest, DestroyingThePoolRunsWhatIsStillQueued) {
    std::atomic<int> ran{0};
    {
        TThreadPool pool(1);
        for (int i = 0; i < 5; ++i)
            pool.Run([&] {
                // Slows the single thread so that tasks are likely to be still queued when the
                // pool's destructor starts.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++ran;
            });
    }
    EXPECT_EQ(ran, 5);
}

// Counts the threads that ended after a task marked their probe.
std::atomic<int> gMarkedThreadsEnded{0};

// Lives in thread-local storage, so its destructor runs as the thread ends. A task sets the fields
// on its own thread; an untouched probe does nothing.
struct TThreadEndProbe {
    bool Marked = false;
    TManualResetEvent* Ended = nullptr;
    ~TThreadEndProbe() {
        if (Marked)
            ++gMarkedThreadsEnded;
        if (Ended)
            Ended->SetEvent();
    }
};

thread_local TThreadEndProbe tThreadEndProbe;

TEST(ThreadPoolTest, DestroyingThePoolReturnsOnceItsThreadsHaveEnded) {
    constexpr int kThreads = 4;
    // The counter is global, so a repeated run of the test would otherwise start from the old
    // total.
    gMarkedThreadsEnded = 0;
    {
        std::latch allRunning(kThreads); // outlives the pool's threads
        TThreadPool pool(kThreads);
        for (int i = 0; i < kThreads; ++i)
            pool.Run([&] {
                tThreadEndProbe.Marked = true;
                // No task gets past this until all four have arrived, so each one occupies a
                // thread of its own and four probes are marked.
                allRunning.arrive_and_wait();
            });
    }
    EXPECT_EQ(gMarkedThreadsEnded, kThreads);
}

TEST(ThreadPoolTest, LettingTheThreadsEndRunsWhatIsQueuedThenEndsThemBeforeTheDestructor) {
    // Set by the probe while the thread is ending, so it has to outlive the pool.
    TManualResetEvent threadEnded;
    std::promise<void> letEnd;
    std::atomic<int> ran{0};
    TThreadPool pool(1);
    // A wait the pool does not see: its one thread runs every task.
    pool.Run([&, letEnded = letEnd.get_future().share()] {
        tThreadEndProbe.Ended = &threadEnded;
        // Holds the only thread until letEnd is set, so the three tasks below are still queued
        // when LetThreadsEnd is called.
        letEnded.wait();
        ++ran;
    });
    for (int i = 0; i < 3; ++i)
        pool.Run([&] { ++ran; });
    pool.LetThreadsEnd();
    letEnd.set_value();
    EXPECT_TRUE(threadEnded.WaitFor(kPatienceMs));
    // The held task and the three queued ones: 1 + 3. The thread has ended by now, so no task is
    // left to change the count.
    EXPECT_EQ(ran, 4);
    EXPECT_THROW(pool.Run([] {}), EInvalidOperation);
}

TEST(ThreadPoolTest, EveryThreadRunsTheStartProcedureBeforeItsFirstTask) {
    constexpr int kThreads = 3;
    // Each thread has its own copy, which the lambdas reach without capturing it. A task therefore
    // sees true only if the start procedure ran on that same thread.
    thread_local bool started = false;
    std::atomic<int> starts{0}, tasksOnStartedThreads{0};
    {
        std::latch allRunning(kThreads);
        TThreadPool pool(TThreadPoolOptions{.MaxWorkerThreads = kThreads, .OnThreadStart = [&] {
                                                started = true;
                                                ++starts;
                                            }});
        for (int i = 0; i < kThreads; ++i)
            pool.Run([&] {
                tasksOnStartedThreads += started ? 1 : 0;
                allRunning.arrive_and_wait();
            });
    }
    EXPECT_EQ(starts, kThreads);
    EXPECT_EQ(tasksOnStartedThreads, kThreads);
}

} // namespace
} // namespace bh
