// The lifetime tokens under threads that cancel, register, clear and finish
// at once (run under ThreadSanitizer): every callback runs while it is
// registered, and nothing races.

#include "foundation/comparison_load_lifetime.h"
#include "foundation/discovery_lifetime.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace bh {
namespace {

TEST(LifetimeTokensRace, CancelsRegistrationsAndFinishesFromManyThreads) {
    for (int round = 0; round < 200; ++round) {
        auto temp = std::make_shared<TTempFolderScanLifetime>();
        auto discovery = std::make_shared<TWindowsCleanupDiscoveryLifetime>();
        auto gate = std::make_shared<TComparisonLoadLifetime>();
        std::atomic<int> calls{0};
        std::atomic<bool> cleared{false};
        std::atomic<int> callsAfterClear{0};
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            // The task: waits for its launch, registers, works, lets go.
            if (!gate->WaitForAcceptance())
                return;
            temp->SetCancellation([&] {
                ++calls;
                if (cleared.load())
                    ++callsAfterClear;
            });
            while (!discovery->IsCancelled())
                std::this_thread::yield();
            temp->ClearCancellation();
            cleared = true;
            discovery->MarkFinished();
        });
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([&] {
                temp->Cancel();
                discovery->Cancel();
                (void)discovery->IsFinished();
            });
        threads.emplace_back([&] {
            gate->Accept();
            gate->Abandon();
        });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_TRUE(discovery->IsFinished());
        EXPECT_TRUE(temp->IsCancelled());
        EXPECT_EQ(callsAfterClear.load(), 0);
        EXPECT_GE(calls.load(), 1);
    }
}

} // namespace
} // namespace bh
