/*
 * Checks that TSilentProgressCallback stores the last progress values and lines, and that a
 * cancellation, once made, stays visible to every thread using the object.
 */
#include "foundation/silent_progress_callback.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace bh {
namespace {

TEST(SilentProgressCallbackTest, KeepsTheLastValuesAndStaysCancelled) {
    TSilentProgressCallback progress;
    progress.SetProgress(3, 10);
    progress.SetLine(3, "/srv/data", true);
    EXPECT_NE(progress.SetLine(4, "nowhere", false), 0);
    EXPECT_EQ(progress.GetCompleted(), 3u);
    EXPECT_EQ(progress.GetTotal(), 10u);
    EXPECT_EQ(progress.GetLine(3), "/srv/data");
    EXPECT_EQ(progress.GetLine(4), "");
    EXPECT_FALSE(progress.HasUserCancelled());
    progress.Cancel();
    EXPECT_TRUE(progress.HasUserCancelled());
    // Asked twice, because asking must not reset the cancellation.
    EXPECT_TRUE(progress.HasUserCancelled());
    progress.Stop();
    EXPECT_TRUE(progress.IsStopped());
}

TEST(SilentProgressCallbackTest, ConcurrentLinesNeverMixAndCancellationIsSeenByAll) {
    TSilentProgressCallback progress;
    std::atomic<bool> mixed{false}, go{false};
    std::atomic<int> sawCancel{0};
    std::vector<std::thread> threads;
    for (char c : {'a', 'b', 'c', 'd'}) {
        threads.emplace_back([&, c] {
            // Holds the threads back until all four exist, so that their writes really overlap.
            while (!go) {
            }
            // Each thread writes until it sees the cancellation one of them makes.
            for (int i = 0; i < 1000000; ++i) {
                if (progress.HasUserCancelled()) {
                    ++sawCancel;
                    return;
                }
                // 300 equal letters make a torn or half-replaced line visible as a wrong length or
                // a second letter.
                progress.SetLine(2, std::string(300, c), false);
                std::string line = progress.GetLine(2);
                if (line.size() != 300 || line.find_first_not_of(line[0]) != std::string::npos)
                    mixed = true;
                // Only one thread cancels, after some 500 rounds of competing writes; it then
                // leaves through the check above like the others.
                if (c == 'a' && i == 500)
                    progress.Cancel();
            }
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(mixed);
    // A thread that missed the cancellation would run out of rounds without being counted.
    EXPECT_EQ(sawCancel, 4);
}

} // namespace
} // namespace bh
