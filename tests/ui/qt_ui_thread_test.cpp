/*
 * Checks how calls, messages and timers reach the GUI thread. The test body runs on that thread,
 * so nothing queued or posted runs until it processes events, and each test uses this to fix the
 * order of what happens. Workers that only queue can be joined first, but one that calls
 * Synchronize needs the events processed before the join. One test also lets a worker drop the
 * last reference to the object, which must then end on the GUI thread.
 */
#include "foundation/lambda_timer.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"
#include "platform/sync_event.h"
#include "support/qt/qt_test_support.h"
#include "ui/widgets/file_op_progress_dialog.h"
#include "ui/widgets/qt_ui_thread.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace bh {
namespace {

TEST(QtUiThread, QueuedAndSynchronizedCallsRunOnTheGuiThreadInOrder) {
    IUiThreadPtr ui = GetUiThread();
    ASSERT_TRUE(ui->IsUiThread());
    std::vector<int> order;
    std::atomic<bool> synchronized{false};
    std::thread worker([&] {
        ui->Queue([&] { order.push_back(1); });
        ui->Queue([&] { order.push_back(2); });
        // Synchronize blocks the worker until the call has run, and may not overtake the two calls
        // queued before it.
        ui->Synchronize([&] { order.push_back(3); });
        synchronized = true;
        try {
            // An exception thrown on the GUI thread comes out of Synchronize on the worker with
            // its type and message kept; a changed message would record -4 instead of 4.
            ui->Synchronize([] { throw EInvalidOperation("from the UI thread"); });
        } catch (const EInvalidOperation& e) {
            order.push_back(std::string(e.what()) == "from the UI thread" ? 4 : -4);
        }
    });
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return order.size() == 4; }));
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(synchronized);
}

// A queued call that shows a modal dialog runs a nested event loop: the calls
// queued behind it still run, inside that loop.
TEST(QtUiThread, CallsBehindANestedEventLoopStillRun) {
    IUiThreadPtr ui = GetUiThread();
    bool secondRan = false;
    bool secondRanInsideFirst = false;
    std::thread worker([&] {
        ui->Queue([&] {
            QEventLoop loop;
            // Ends the nested loop after two seconds if the second call never arrives, so the test
            // fails instead of hanging.
            QTimer::singleShot(2000, &loop, &QEventLoop::quit);
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (secondRan)
                    loop.quit();
            });
            poll.start(1);
            loop.exec();
            secondRanInsideFirst = secondRan;
        });
        ui->Queue([&] { secondRan = true; });
    });
    // Queue does not wait, so the worker can be joined before any event is processed. Both calls
    // are then surely queued before the first one starts its loop.
    worker.join();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return secondRan; }));
    EXPECT_TRUE(secondRanInsideFirst);
}

// A worker whose answer outlives the window can hold the last reference:
// letting it go there leaves the object to the GUI thread, which may be
// handling the wake-up the worker posted on its way out.
TEST(QtUiThread, TheLastReferenceLetGoOnAWorkerEndsItOnTheGuiThread) {
    std::shared_ptr<TQtUiThread> ui = TQtUiThread::Create();
    std::thread::id endedOn;
    // The destroyed signal is emitted from the destructor, so a direct handler records the thread
    // that runs it. It is connected here because the next statement moves the pointer away.
    QObject::connect(ui.get(), &QObject::destroyed, [&] { endedOn = std::this_thread::get_id(); });
    std::thread worker([ui = std::move(ui)]() mutable {
        ui->Queue([] {});
        ui.reset();
    });
    worker.join();
    // A default thread id stands for no thread: the object has not ended yet, although its last
    // reference is gone.
    EXPECT_EQ(endedOn, std::thread::id());
    ASSERT_TRUE(test::ProcessEventsUntil([&] {
        // Qt holds deferred deletions back while no event loop is running, so they are sent here
        // explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return endedOn != std::thread::id();
    }));
    EXPECT_EQ(endedOn, std::this_thread::get_id());
}

TEST(QtUiThread, PostedMessagesReachLiveReceiversOnly) {
    IUiThreadPtr ui = GetUiThread();
    std::vector<uint32_t> received;
    auto kept = std::make_unique<TMessageReceiver>([&](const TMessage& m) { received.push_back(m.Msg); });
    // Adding 100 tells the receivers apart: a message wrongly delivered to this one would appear
    // as 102.
    auto dropped =
        std::make_unique<TMessageReceiver>([&](const TMessage& m) { received.push_back(m.Msg + 100); });
    EXPECT_TRUE(ui->PostMessage(kept->GetRef(), {1, 0, 0}));
    EXPECT_TRUE(ui->PostMessage(dropped->GetRef(), {2, 0, 0}));
    EXPECT_TRUE(received.empty()); // always deferred
    dropped.reset();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !received.empty(); }));
    // One more round gives a message to the dropped receiver the chance to show up before the list
    // is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(received, (std::vector<uint32_t>{1}));
}

TEST(QtUiThread, TimersTickUntilStoppedAndOneShotsOnce) {
    IUiThreadPtr ui = GetUiThread();
    int periodic = 0, once = 0;
    TTimerId periodicId = ui->StartTimer(5, false, [&] { ++periodic; });
    ui->StartTimer(5, true, [&] { ++once; });
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return periodic >= 3; }));
    ui->StopTimer(periodicId);
    int stoppedAt = periodic;
    // The condition is never true, so this just runs events until the time is over; a timer still
    // running would tick several times.
    test::ProcessEventsUntil([] { return false; }, 50);
    EXPECT_EQ(periodic, stoppedAt);
    EXPECT_EQ(once, 1);

    // A tick that stops its own timer, and a one-shot TLambdaTimer.
    TTimerId self = 0;
    int selfTicks = 0;
    // The tick captures self by reference because the id is known only once StartTimer returns.
    // Ticks come from event processing, so the id is set before the first one.
    self = ui->StartTimer(1, false, [&] {
        ++selfTicks;
        ui->StopTimer(self);
    });
    bool lambdaRan = false;
    TLambdaTimer::RunOnTimer(10, [&] { lambdaRan = true; });
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return lambdaRan && selfTicks > 0; }));
    test::ProcessEventsUntil([] { return false; }, 30);
    EXPECT_EQ(selfTicks, 1);
}

} // namespace
} // namespace bh
