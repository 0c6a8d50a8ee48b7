/*
 * Checks how TIndexedTreeEpoch lets mutations and stable reads take turns. Calls of one kind run
 * together, the two kinds exclude each other, a waiting reader holds new mutations back once none
 * is active, and shutdown fails the waiters. Calls that may block run in a TBackground, so the
 * test thread can see whether they have returned. A begin and its end need not share a thread: the
 * test thread often ends what a background call began.
 */
#include "platform/exceptions.h"
#include "scan/indexed_tree_epoch.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace bh {
namespace {

using namespace std::chrono_literals;

// A call on a thread of its own, with a flag that tells whether it returned.
class TBackground {
public:
    // The call starts at once on the new thread. Only EInvalidOp is caught; another exception
    // would leave the thread function and end the program.
    explicit TBackground(std::function<void()> call)
        : fThread([this, call = std::move(call)] {
              try {
                  call();
              } catch (const EInvalidOp& e) {
                  fError = e.what();
              }
              // Stored after fError is written, so a caller that has seen the flag set may read
              // the error without a lock.
              fDone = true;
          }) {}
    // Waits for the call, so a test must unblock it before the object leaves its scope, and
    // whatever the call refers to must be declared earlier.
    ~TBackground() { fThread.join(); }

    bool Done() const { return fDone; }
    // True when the call returned within a second.
    bool Finishes() const {
        // Stops as soon as the flag is set; the read after the loop also counts a call that ends
        // during the last sleep.
        for (int i = 0; i < 1000 && !fDone; ++i)
            std::this_thread::sleep_for(1ms);
        return fDone;
    }
    // True when the call is still blocked after a while.
    bool StillWaiting() const {
        std::this_thread::sleep_for(50ms);
        return !fDone;
    }
    // Empty when the call raised no EInvalidOp. Read it only after the call is known to be done.
    const std::string& Error() const { return fError; }

private:
    // Members are built in the order of declaration, so the thread comes last: its function uses
    // the two fields above as soon as it starts.
    std::atomic<bool> fDone{false};
    std::string fError;
    std::thread fThread;
};

TEST(IndexedTreeEpoch_tsan, MutationsRunTogether) {
    TIndexedTreeEpoch epoch;
    epoch.BeginMutation();
    TBackground second([&] { epoch.BeginMutation(); });
    EXPECT_TRUE(second.Finishes());
    epoch.EndMutation();
    epoch.EndMutation();
}

TEST(IndexedTreeEpoch_tsan, AReaderWaitsForEveryOverlappingMutationThenHoldsNewOnesBack) {
    TIndexedTreeEpoch epoch;
    epoch.BeginMutation();
    EXPECT_FALSE(epoch.HasStableReader());
    TBackground reader([&] { epoch.BeginStableRead(); });
    while (!epoch.HasStableReader()) // true from the moment the reader waits
        std::this_thread::yield();
    EXPECT_TRUE(reader.StillWaiting());
    {
        TBackground second([&] { epoch.BeginMutation(); }); // joins the active one
        EXPECT_TRUE(second.Finishes());
    }
    // Two mutations are active here. The first end leaves one, so the reader keeps waiting; the
    // second end below lets it in.
    epoch.EndMutation();
    EXPECT_TRUE(reader.StillWaiting());
    epoch.EndMutation();
    EXPECT_TRUE(reader.Finishes());
    {
        TBackground third([&] { epoch.BeginMutation(); });
        EXPECT_TRUE(third.StillWaiting());
        // Ends the read inside this scope, because the destructor of third joins a thread that
        // waits for it.
        epoch.EndStableRead();
        EXPECT_TRUE(third.Finishes());
    }
    epoch.EndMutation();
    EXPECT_FALSE(epoch.HasStableReader());
}

TEST(IndexedTreeEpoch_tsan, AWaitingReaderWithNoActiveMutationHoldsANewMutationBack) {
    // The last mutation ends while the reader waits; a mutation that comes
    // before the reader has woken must not slip in ahead of it.
    TIndexedTreeEpoch epoch;
    epoch.BeginMutation();
    std::atomic<bool> readDone{false};
    TBackground reader([&] {
        epoch.BeginStableRead();
        // Keeps the read open until the test has seen that the late mutation is blocked, whether
        // the reader had already woken or not.
        while (!readDone)
            std::this_thread::sleep_for(1ms);
        epoch.EndStableRead();
    });
    while (!epoch.HasStableReader())
        std::this_thread::yield();
    epoch.EndMutation();
    TBackground late([&] {
        epoch.BeginMutation();
        epoch.EndMutation();
    });
    EXPECT_TRUE(late.StillWaiting());
    readDone = true;
    EXPECT_TRUE(reader.Finishes());
    EXPECT_TRUE(late.Finishes());
}

TEST(IndexedTreeEpoch_tsan, ReadersShareTheTree) {
    TIndexedTreeEpoch epoch;
    epoch.BeginStableRead();
    TBackground second([&] { epoch.BeginStableRead(); });
    EXPECT_TRUE(second.Finishes());
    epoch.EndStableRead();
    epoch.EndStableRead();
}

TEST(IndexedTreeEpoch_tsan, UnbalancedEndsRaise) {
    TIndexedTreeEpoch epoch;
    try {
        epoch.EndMutation();
        // Reached only when the end without a begin returned instead of raising.
        ADD_FAILURE();
    } catch (const EInvalidOp& e) {
        EXPECT_STREQ(e.what(), "No indexed-tree mutation is active");
    }
    try {
        epoch.EndStableRead();
        ADD_FAILURE();
    } catch (const EInvalidOp& e) {
        EXPECT_STREQ(e.what(), "No indexed-tree stable reader is active");
    }
}

TEST(IndexedTreeEpoch_tsan, ShutdownFailsWaitersAndWaitsForTheActiveReader) {
    TIndexedTreeEpoch epoch;
    epoch.BeginStableRead();
    TBackground mutation([&] { epoch.BeginMutation(); });
    EXPECT_TRUE(mutation.StillWaiting());
    // Shutdown has two effects, checked in turn: the blocked mutation fails at once, while
    // Shutdown itself returns only after the active read has ended. A read begun later raises.
    TBackground shutdown([&] { epoch.Shutdown(); });
    EXPECT_TRUE(mutation.Finishes());
    EXPECT_EQ(mutation.Error(), "The indexed tree is shutting down");
    EXPECT_TRUE(shutdown.StillWaiting());
    epoch.EndStableRead();
    EXPECT_TRUE(shutdown.Finishes());
    EXPECT_THROW(epoch.BeginStableRead(), EInvalidOp);
}

} // namespace
} // namespace bh
