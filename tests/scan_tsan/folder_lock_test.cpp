#include "scan/folder_lock.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace bh {
namespace {

// Waiters spin first and sleep after: under either, one holder at a time,
// also for an owner that takes the lock again.
TEST(FolderLock_tsan, OneHolderAtATimeWhetherWaitersSpinOrSleep) {
    TFolderLock lock;
    int64_t counter = 0; // guarded by the lock only
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard guard(lock);
                if (i % 100 == t) {
                    std::lock_guard again(lock);
                    EXPECT_TRUE(lock.IsHeldByCurrentThread());
                    // Long enough that the others give up spinning and sleep.
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
                ++counter;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 8 * 20000);
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
}

} // namespace
} // namespace bh
