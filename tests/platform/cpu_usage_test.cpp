#include "platform/cpu_usage.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

// The scheduler's state letter of a thread of this process ('R', 'S'...).
char ThreadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(") ");
    return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
}

// A listing asks whether its reads waited: each time a thread blocks counts
// a wait, and a thread that only computes (or is preempted) counts none of
// its own. The kernel may still put a computing thread to sleep now and then
// (a page fault that waits for a lock), so the two are told apart by a
// margin, not by zero.
TEST(CpuUsage, AThreadsWaitCountRisesWithEachTimeItBlocks) {
    constexpr uint64_t kBlockingReads = 20;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    struct TCase {
        const char* Label;
        bool Blocks;
    };
    for (const TCase& c : {TCase{"computes", false}, TCase{"reads an empty pipe, again and again", true}}) {
        SCOPED_TRACE(c.Label);
        std::atomic<pid_t> tid{0};
        std::atomic<uint64_t> readsDone{0};
        std::optional<uint64_t> before, after;
        std::thread worker([&] {
            before = ReadThreadWaitCount();
            tid = ::gettid();
            if (c.Blocks) {
                for (uint64_t i = 0; i < kBlockingReads; ++i) {
                    char byte = 0;
                    EXPECT_EQ(::read(pipeEnds[0], &byte, 1), 1);
                    readsDone = i + 1;
                }
            } else {
                volatile uint64_t sum = 0;
                for (uint64_t i = 0; i < 1000000; ++i)
                    sum = sum + i;
            }
            after = ReadThreadWaitCount();
        });
        if (c.Blocks) {
            // Each byte comes once the reader sleeps in its read for it.
            for (uint64_t i = 0; i < kBlockingReads; ++i) {
                while (tid == 0 || readsDone != i || ThreadState(tid) != 'S')
                    std::this_thread::yield();
                EXPECT_EQ(::write(pipeEnds[1], "x", 1), 1);
            }
        }
        worker.join();
        ASSERT_TRUE(before && after);
        // Half the reads as the margin: a byte may still come just before its read sleeps.
        if (c.Blocks) {
            EXPECT_GE(*after - *before, kBlockingReads / 2);
        } else {
            EXPECT_LT(*after - *before, kBlockingReads / 2);
        }
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

} // namespace
} // namespace bh
