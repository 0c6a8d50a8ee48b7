// Readers complete and cancel their leases on pool threads while the UI
// thread reads the counts and cancels them all: run under ThreadSanitizer.

#include "session/tree_reader_lease.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace bh {
namespace {

TEST(TreeReaderLeaseRace, ReadersEndWhileTheWindowCountsAndCancels) {
    constexpr int kReaders = 8;
    constexpr int kLeasesEach = 200;
    std::atomic<int> released{0};
    auto leases = TTreeReaderLeases::Create([&released] { released.fetch_add(1); });
    std::atomic<bool> done{false};
    std::atomic<int> cancelCalls{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&, r] {
            for (int i = 0; i < kLeasesEach; ++i) {
                ITreeReaderLeasePtr lease = leases->Acquire((i + r) % 2 == 0);
                lease->SetCancellation([&cancelCalls] { cancelCalls.fetch_add(1); });
                if (i % 3 == 0)
                    lease->Cancel();
                // Completed twice, from two threads: released once.
                std::thread other([lease] { lease->Complete(); });
                lease->Complete();
                other.join();
            }
        });
    std::thread window([&] {
        while (!done.load()) {
            (void)leases->HasActive();
            (void)leases->HasBlocking();
            leases->CancelAll();
        }
    });
    for (std::thread& reader : readers)
        reader.join();
    done = true;
    window.join();
    EXPECT_EQ(released.load(), kReaders * kLeasesEach);
    EXPECT_FALSE(leases->HasActive());
    EXPECT_FALSE(leases->HasBlocking());
    EXPECT_LE(cancelCalls.load(), kReaders * kLeasesEach);
}

} // namespace
} // namespace bh
