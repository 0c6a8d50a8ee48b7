#pragma once
// Every thread of the shared pool held, as a mount that does not answer
// holds the threads whose work waits on it: the threads count as running
// (their wait is not one the pool knows of), so no other task of the pool
// runs until this ends.

#include "platform/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <vector>

namespace bh::test {

class HeldPool {
public:
    HeldPool() {
        TThreadPool& pool = TThreadPool::Default();
        fWanted = std::max(pool.GetMaxWorkerThreads(), pool.GetThreadCount());
        for (int i = 0; i < fWanted; ++i)
            fTasks.push_back(pool.Run([this] {
                ++fHeld;
                fReleased.wait();
            }));
    }
    ~HeldPool() {
        fRelease.set_value();
        WaitForAllTasks(fTasks);
    }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    // Every thread of the pool holds one of these tasks, none is left idle.
    bool AllHeld() const {
        return fHeld.load() == fWanted && TThreadPool::Default().GetThreadCount() == fWanted;
    }

private:
    std::promise<void> fRelease;
    std::shared_future<void> fReleased = fRelease.get_future().share();
    std::atomic<int> fHeld{0};
    int fWanted = 0;
    std::vector<ITaskPtr> fTasks;
};

} // namespace bh::test
