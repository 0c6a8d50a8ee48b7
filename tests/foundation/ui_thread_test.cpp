/*
 * Checks the loop that stands for the UI thread, with the test's own thread in that role. Workers
 * hand it calls, messages and synchronized work, which wait until the test drives the loop through
 * ProcessQueuedCalls, ProcessPendingWork, RunUntil, RunFor or Run. Each of these covers a
 * different share of the work, and the tests pin down which. Exceptions end up in the log, except
 * those of Synchronize, which go back to its caller.
 */
#include "foundation/plain_ui_loop.h"
#include "platform/exceptions.h"
#include "platform/thread_pool.h"
#include "support/plain_ui_loop_test.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bh {
namespace {

// An upper limit of ten seconds, not a delay: the waits are meant to end once their condition
// holds.
constexpr uint32_t kPatienceMs = 10000;

class UiThreadTest : public test::PlainUiLoopTest {};

// A plain TEST without the fixture, so no loop has been installed.
TEST(UiThreadAccessTest, NothingInstalledRaises) {
    EXPECT_THROW(GetUiThread(), EInvalidOperation);
}

TEST_F(UiThreadTest, QueueOnTheUiThreadRunsInsideTheCall) {
    EXPECT_EQ(GetUiThread(), fLoop);
    bool ran = false;
    fLoop->Queue([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(UiThreadTest, CallsQueuedByAWorkerRunLaterOnTheUiThreadInOrder) {
    std::vector<int> order;
    bool allOnUiThread = true;
    std::thread worker([&] {
        // Each call captures i by value, since the loop variable has moved on, and is gone, by the
        // time the calls run.
        for (int i = 0; i < 50; ++i)
            GetUiThread()->Queue([&, i] {
                order.push_back(i);
                allOnUiThread = allOnUiThread && fLoop->IsUiThread();
            });
    });
    // Joining first means all 50 calls are queued before one is run. The vector needs no lock, as
    // the worker only queues and this thread does the appending.
    worker.join();
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(fLoop->ProcessQueuedCalls());
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnUiThread);
    // False reports that nothing was waiting.
    EXPECT_FALSE(fLoop->ProcessQueuedCalls());
}

TEST_F(UiThreadTest, SynchronizeWaitsForTheUiThreadAndRaisesItsExceptionInTheWorker) {
    std::vector<std::string> order;
    std::atomic<bool> done{false};
    std::string seenByWorker, caught;
    std::thread worker([&] {
        fLoop->Queue([&] { order.push_back("queued"); });
        fLoop->Synchronize([&] { order.push_back("synchronized"); });
        // Reading the vector here is sound because Synchronize has returned: both calls have
        // finished and nothing else is queued.
        seenByWorker = order.back();
        try {
            fLoop->Synchronize([] { throw EInOutError("x", 5); });
        } catch (const EInOutError& e) {
            // The exception crosses the threads with its class intact, so the narrow handler
            // matches.
            caught = DescribeException(std::current_exception());
        }
        done = true;
    });
    // The loop has to run before the join. Synchronize blocks the worker until this thread serves
    // it, so joining first would leave both waiting forever.
    EXPECT_TRUE(fLoop->RunUntil([&] { return done.load(); }, kPatienceMs));
    worker.join();
    EXPECT_EQ(order, (std::vector<std::string>{"queued", "synchronized"}));
    EXPECT_EQ(seenByWorker, "synchronized");
    EXPECT_EQ(caught, "EInOutError: x");
    EXPECT_EQ(Log().find("EInOutError"), std::string::npos);
}

TEST_F(UiThreadTest, SynchronizeOnTheUiThreadRunsAtOnceAndRaisesToTheCaller) {
    bool ran = false;
    fLoop->Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
    // There is no thread to cross here, and the exception still reaches the caller and not the
    // log.
    EXPECT_THROW(fLoop->Synchronize([] { throw EAbort("stop"); }), EAbort);
}

TEST_F(UiThreadTest, ExceptionsOfQueuedCallsAreLoggedNotRaised) {
    // This call runs inside Queue, yet its exception is logged and does not come out of Queue.
    EXPECT_NO_THROW(fLoop->Queue([] { throw EInOutError("on the UI thread"); }));
    bool after = false;
    std::thread worker([&] {
        // A standard exception is logged under the name Exception, and the call queued after it
        // still runs.
        fLoop->Queue([] { throw std::runtime_error("from a worker"); });
        fLoop->Queue([&] { after = true; });
    });
    worker.join();
    EXPECT_NO_THROW(fLoop->ProcessQueuedCalls());
    EXPECT_TRUE(after);
    std::string log = Log();
    EXPECT_NE(log.find("[QueuedCall] EInOutError: on the UI thread\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[QueuedCall] Exception: from a worker\r\n"), std::string::npos) << log;
}

TEST_F(UiThreadTest, PostedMessagesAreDeferredAndDroppedWhenTheReceiverIsGone) {
    std::vector<TMessage> received;
    TMessageReceiver receiver([&](const TMessage& m) { received.push_back(m); });
    auto gone =
        std::make_unique<TMessageReceiver>([&](const TMessage&) { ADD_FAILURE() << "delivered to gone"; });
    TMessageReceiverRef goneRef = gone->GetRef();

    EXPECT_TRUE(fLoop->PostMessage(receiver.GetRef(), {0x8001, 7, -3}));
    // Accepted because the receiver still lives, then dropped at delivery once it is gone. A post
    // made after its end, as below, is refused with false.
    EXPECT_TRUE(fLoop->PostMessage(goneRef, {0x8002, 0, 0}));
    std::thread worker([&] { fLoop->PostMessage(receiver.GetRef(), {0x8003, 1, 2}); });
    // The join fixes the order: 0x8003 is queued after 0x8001.
    worker.join();
    gone.reset();
    EXPECT_FALSE(fLoop->PostMessage(goneRef, {0x8004, 0, 0}));

    EXPECT_TRUE(received.empty());
    // Runs queued calls only; messages wait for ProcessPendingWork.
    fLoop->ProcessQueuedCalls();
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(fLoop->ProcessPendingWork());
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].Msg, 0x8001u);
    EXPECT_EQ(received[0].WParam, 7u);
    EXPECT_EQ(received[0].LParam, -3);
    EXPECT_EQ(received[1].Msg, 0x8003u);

    TMessageReceiver raising([](const TMessage&) { throw EConvertError("bad"); });
    fLoop->PostMessage(raising.GetRef(), {1, 0, 0});
    EXPECT_NO_THROW(fLoop->ProcessPendingWork());
    EXPECT_NE(Log().find("[PostedMessage] EConvertError: bad\r\n"), std::string::npos);
}

TEST_F(UiThreadTest, TimersTickInTheLoopOnlyEarliestFirstUntilStopped) {
    std::vector<std::string> ticks;
    // Started in the reverse of their due order, so the result shows sorting by time and not by
    // start.
    fLoop->StartTimer(50, true, [&] { ticks.push_back("late"); });
    fLoop->StartTimer(0, true, [&] { ticks.push_back("early"); });
    TTimerId stopped = fLoop->StartTimer(5, true, [&] { ticks.push_back("stopped"); });
    fLoop->StopTimer(stopped);
    // Declared ahead of the start so that the tick can stop its own timer by this id.
    TTimerId periodic = 0;
    int periodicTicks = 0;
    periodic = fLoop->StartTimer(1, false, [&] {
        if (++periodicTicks == 3)
            fLoop->StopTimer(periodic);
    });
    // Gives the 0 ms timer time to fall due; otherwise the missing tick below would prove little.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(fLoop->ProcessQueuedCalls());
    EXPECT_TRUE(ticks.empty());

    EXPECT_TRUE(fLoop->RunUntil([&] { return ticks.size() == 2 && periodicTicks == 3; }, kPatienceMs));
    // Another 30 ms would let a 1 ms timer that had not really stopped tick again. The count of
    // zero then shows that timers that fire once remove themselves.
    fLoop->RunFor(30);
    EXPECT_EQ(ticks, (std::vector<std::string>{"early", "late"}));
    EXPECT_EQ(periodicTicks, 3);
    EXPECT_EQ(fLoop->GetTimerCount(), 0u);
}

TEST_F(UiThreadTest, TimerTickExceptionIsLoggedAndTheLoopGoesOn) {
    fLoop->StartTimer(0, true, [] { throw EAbort("tick"); });
    bool later = false;
    // Due after the raising timer, so its tick shows that the loop survived.
    fLoop->StartTimer(1, true, [&] { later = true; });
    EXPECT_TRUE(fLoop->RunUntil([&] { return later; }, kPatienceMs));
    EXPECT_NE(Log().find("[TimerTick] EAbort: tick\r\n"), std::string::npos);
}

TEST_F(UiThreadTest, RunEndsOnQuitFromAQueuedCall) {
    std::thread worker([&] { fLoop->Queue([&] { fLoop->Quit(); }); });
    fLoop->Run();
    worker.join();
    // A Quit with no loop running is kept for the next Run, which returns at once; were it lost,
    // the test would hang here.
    fLoop->Quit();
    fLoop->Run();
}

} // namespace
} // namespace bh
