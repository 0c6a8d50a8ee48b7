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

// A listing asks whether its reads waited: a thread that blocks counts a
// wait, one that only computes (or is preempted) does not.
TEST(CpuUsage, AThreadsWaitCountRisesOnlyWhenItBlocks) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    struct TCase {
        const char* Label;
        bool Blocks;
    };
    for (const TCase& c : {TCase{"computes", false}, TCase{"reads an empty pipe", true}}) {
        SCOPED_TRACE(c.Label);
        std::atomic<pid_t> tid{0};
        std::optional<uint64_t> before, after;
        std::thread worker([&] {
            before = ReadThreadWaitCount();
            tid = ::gettid();
            if (c.Blocks) {
                char byte = 0;
                EXPECT_EQ(::read(pipeEnds[0], &byte, 1), 1);
            } else {
                volatile uint64_t sum = 0;
                for (uint64_t i = 0; i < 1000000; ++i)
                    sum = sum + i;
            }
            after = ReadThreadWaitCount();
        });
        if (c.Blocks) {
            // The byte comes once the reader sleeps in its read.
            while (tid == 0 || ThreadState(tid) != 'S')
                std::this_thread::yield();
            EXPECT_EQ(::write(pipeEnds[1], "x", 1), 1);
        }
        worker.join();
        ASSERT_TRUE(before && after);
        if (c.Blocks) {
            EXPECT_GT(*after, *before);
        } else {
            EXPECT_EQ(*after, *before);
        }
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

} // namespace
} // namespace bh
