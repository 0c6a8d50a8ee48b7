/*
 * Exercises a relay that carries progress from worker threads to the UI thread. A worker stores
 * its newest values in the relay, which posts at most one message of each kind; the UI thread
 * takes the message, then fetches the values, and that lets the next report post again.
 * Cancellation runs the other way: the UI thread asks the dialog and the workers learn the answer
 * through the relay.
 */
#include "ui/progress_relay.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace bh {
namespace {

// Stands in for the UI thread's event queue; the test thread is the UI thread.
class MessageQueue {
public:
    void Post(TProgressMessage message) {
        std::lock_guard lock(fLock);
        fMessages.push_back(message);
        // Counts the message just added as well, so a lone message gives 1 and a second one of the
        // same kind still waiting gives 2. The peak survives TakeAll, which lets a test judge the
        // whole run at its end.
        size_t same = 0;
        for (TProgressMessage queued : fMessages)
            same += queued == message;
        fMostOfOneKind = std::max(fMostOfOneKind, same);
    }
    std::deque<TProgressMessage> TakeAll() {
        std::lock_guard lock(fLock);
        // Empties the queue under a single lock, so a message posted while the batch is handled
        // waits for the next call.
        return std::exchange(fMessages, {});
    }
    size_t MostOfOneKind() {
        std::lock_guard lock(fLock);
        return fMostOfOneKind;
    }

private:
    std::mutex fLock;
    std::deque<TProgressMessage> fMessages;
    size_t fMostOfOneKind = 0;
};

// The relay comes last because its callbacks use the queue and the flag: it is built after them
// and destroyed before them. Both callbacks hold this, so the fixture must stay where it was
// created.
struct RelayFixture {
    MessageQueue queue;
    bool dialogCancelled = false; // UI thread only
    TProgressRelay relay{[this](TProgressMessage m) { queue.Post(m); }, [this] { return dialogCancelled; }};
};

TEST(ProgressRelayTest, ManyReportsQueueOneMessagePerKindAndBadLinesNone) {
    RelayFixture f;
    std::thread([&] {
        for (uint32_t i = 1; i <= 10'000; ++i)
            f.relay.SetProgress(i, 10'000);
        f.relay.SetLine(0, "ignored", false);
        f.relay.SetLine(4, "ignored", false);
        f.relay.SetLine(3, "/a/b", true);
    }).join();
    auto messages = f.queue.TakeAll();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], TProgressMessage::pmProgress);
    EXPECT_EQ(messages[1], TProgressMessage::pmLine3);
    // The value is the latest report, not the one that caused the message: the first call posted,
    // and the other 9,999 only replaced the numbers.
    TProgressValue value = f.relay.TakeProgress();
    EXPECT_EQ(value.Completed, 10'000u);
    EXPECT_EQ(value.Total, 10'000u);
    TProgressLine line = f.relay.TakeLine(3);
    EXPECT_EQ(line.Text, "/a/b");
    EXPECT_TRUE(line.CompactPath);
    // Once taken, the next report queues again.
    f.relay.SetProgress(1, 2);
    EXPECT_EQ(f.queue.TakeAll().size(), 1u);
}

TEST(ProgressRelayTest, UIThreadAsksTheDialogDirectlyAndCancelLatches) {
    RelayFixture f;
    EXPECT_FALSE(f.relay.HasUserCancelled());
    EXPECT_TRUE(f.queue.TakeAll().empty()); // nothing posted on the UI thread
    f.dialogCancelled = true;
    EXPECT_TRUE(f.relay.HasUserCancelled());
    f.dialogCancelled = false;
    EXPECT_TRUE(f.relay.HasUserCancelled());

    // A new fixture is needed, as the first relay stays cancelled.
    RelayFixture g;
    g.relay.Cancel();
    bool onWorker = false;
    // The worker sees the cancellation although no message is handled in between.
    std::thread([&] { onWorker = g.relay.HasUserCancelled(); }).join();
    EXPECT_TRUE(onWorker);
}

TEST(ProgressRelayTest, TwoWorkersAtOnceKeepTheirLinesWholeAndBothLearnOfCancel) {
    RelayFixture f;
    // Each text is one repeated letter and is paired with its own CompactPath value, so a line
    // mixed from two writes matches neither pair.
    const std::string texts[2] = {std::string(500, 'A'), std::string(500, 'B')};
    std::atomic<int> cancelledWorkers{0};
    std::atomic<bool> giveUp{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w) {
        workers.emplace_back([&, w] {
            for (uint32_t i = 0; !giveUp; ++i) {
                f.relay.SetLine(2, texts[w], w == 1);
                f.relay.SetProgress(i, 100);
                if (f.relay.HasUserCancelled()) {
                    ++cancelledWorkers;
                    return;
                }
            }
        });
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int rounds = 0;
    bool whole = true;
    while (cancelledWorkers < 2 && std::chrono::steady_clock::now() < deadline) {
        for (TProgressMessage message : f.queue.TakeAll()) {
            if (message == TProgressMessage::pmLine2) {
                TProgressLine line = f.relay.TakeLine(2);
                whole = whole && ((line.Text == texts[0] && !line.CompactPath) ||
                                  (line.Text == texts[1] && line.CompactPath));
            } else if (message == TProgressMessage::pmProgress) {
                f.relay.TakeProgress();
            } else if (message == TProgressMessage::pmCheckCancel) {
                // Asks the dialog on this thread, so the workers never touch dialogCancelled
                // themselves.
                f.relay.CheckCancel();
            }
        }
        // The first rounds run uncancelled, so lines are exchanged before the workers are told to
        // stop.
        if (++rounds == 100)
            f.dialogCancelled = true; // the user presses Cancel
        std::this_thread::yield();
    }
    // Must come before the joins: after a missed deadline a worker that never learned of the
    // cancellation would otherwise loop forever.
    giveUp = true;
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(cancelledWorkers.load(), 2);
    EXPECT_TRUE(whole);
    EXPECT_LE(f.queue.MostOfOneKind(), 1u);
}

} // namespace
} // namespace bh
