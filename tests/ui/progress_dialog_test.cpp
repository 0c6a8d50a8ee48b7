/*
 * Drives a progress window directly on the UI thread and also through a shared callback object
 * that worker threads report to. What a worker reports shows in the window only once the UI thread
 * delivers its posted events, so the tests choose that moment with sendPostedEvents or
 * ProcessEventsUntil and then read the window's lines and bar. Cancel travels the other way, from
 * the button or the program to the worker's HasUserCancelled. Other tests cover where the dialog
 * is placed, what happens when the owner or the last reference goes first, and the naming of a
 * mount once progress stands still.
 */
#include "platform/exceptions.h"
#include "support/qt/qt_test_support.h"
#include "ui/mount_not_answering.h"
#include "ui/widgets/file_op_progress_dialog.h"
#include "ui/widgets/progress_dialog.h"
#include "ui/widgets/unanswered_mount_naming.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace bh {
namespace {

class ProgressDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        fOwner.resize(800, 600);
        fOwner.show();
    }
    // Members are destroyed only after TearDown, so events a test left posted are delivered while
    // fOwner still exists.
    void TearDown() override { QCoreApplication::sendPostedEvents(); }

    // The texts are set before Execute, so the window opens with them. TwoWorkersAtOnce relies on
    // this first line as one of the values it may read before a worker's text arrives.
    std::shared_ptr<TFileOpProgressDialog> StartProgress() {
        auto progress = TFileOpProgressDialog::Create(&fOwner);
        TProgressDialog* dialog = progress->GetProgressDialog();
        dialog->SetTitle("Deleting files...");
        dialog->SetLine1("Preparing to delete files...", false);
        dialog->SetTextCancel("Cancelling deletion...");
        dialog->Execute(&fOwner);
        return progress;
    }
    // Needs a living dialog: GetProgressDialog returns null once the owner has been destroyed, as
    // OwnerGoingFirstLeavesTheWorkerHarmless shows.
    static TProgressWindow* WindowOf(const std::shared_ptr<TFileOpProgressDialog>& progress) {
        return progress->GetProgressDialog()->GetWindow();
    }

    QWidget fOwner;
};

// A QTimer is a QObject but no widget, so the constructor must throw, with the class name of the
// wrong owner at the end of the message. A null owner is accepted.
TEST_F(ProgressDialogTest, OwnerMustBeAWidget) {
    QTimer timer;
    try {
        TProgressDialog dialog(&timer);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Error: Component must be owned by TForm or descendent of TForm QTimer");
    }
    // The failed constructor must not leave a half-built dialog behind as a child of the timer.
    EXPECT_TRUE(timer.children().isEmpty());
    TProgressDialog unowned(nullptr);
    TProgressDialog owned(&fOwner);
    EXPECT_EQ(owned.parent(), &fOwner);
}

TEST_F(ProgressDialogTest, ExecuteShowsTheTextsCancelClearsThemAndStopCloses) {
    TProgressDialog dialog(&fOwner);
    dialog.SetTitle("Export Largest files");
    dialog.SetLine1("Preparing Largest files", false);
    dialog.SetLine2("/home/user/report.csv", true);
    dialog.SetFooter("footer", false);
    dialog.SetTextCancel("Cancelling...");
    dialog.SetModal(true);
    EXPECT_TRUE(dialog.GetCancelled()); // no window yet
    // Without an argument the window takes the constructor's owner as its parent. Everything set
    // before this call has to reach the window that it creates.
    dialog.Execute();

    TProgressWindow* window = dialog.GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::WindowModal);
    EXPECT_EQ(window->parentWidget(), &fOwner);
    EXPECT_EQ(window->windowTitle(), "Export Largest files");
    EXPECT_EQ(window->GetLineText(1), "Preparing Largest files");
    EXPECT_EQ(window->GetLineText(2), "/home/user/report.csv");
    EXPECT_EQ(window->GetLineText(3), "footer");
    EXPECT_FALSE(dialog.GetCancelled());

    dialog.SetMax(200);
    dialog.SetPosition(50);
    // Step adds one to the position: 50 becomes 51 of 200.
    dialog.Step();
    EXPECT_EQ(window->GetBarMaximum(), 200);
    EXPECT_EQ(window->GetBarValue(), 51);

    // click() runs the connected handlers before it returns, so the cancelled state can be checked
    // without processing events.
    window->GetCancelButton()->click();
    EXPECT_TRUE(dialog.GetCancelled());
    EXPECT_EQ(window->GetLineText(1), "");
    EXPECT_EQ(window->GetLineText(2), "");
    EXPECT_EQ(window->GetLineText(3), "Cancelling...");
    EXPECT_FALSE(window->GetCancelButton()->isEnabled());
    dialog.SetLine1("still working", false); // the cancel notice stays
    EXPECT_EQ(window->GetLineText(1), "");

    // A QPointer turns null when its object is destroyed. It shows that Stop destroys the window
    // at once rather than hiding it; the plain pointer must not be used after that.
    QPointer<TProgressWindow> watched(window);
    dialog.Stop();
    EXPECT_TRUE(watched.isNull());
    EXPECT_TRUE(dialog.GetCancelled());
    dialog.Stop(); // twice is harmless

    dialog.SetAutoCalcFooter(true); // line 3 is left to the estimate
    // The same dialog can be executed again after Stop. Neither the earlier footer nor the cancel
    // notice may show up in the new window.
    dialog.Execute(&fOwner);
    EXPECT_EQ(dialog.GetWindow()->GetLineText(3), "");
    EXPECT_FALSE(dialog.GetCancelled()); // a new window starts uncancelled
}

// The totals are unsigned 32-bit values, while the largest int is 2,147,483,647. A total of
// 4,000,000,000 is therefore halved to 2,000,000,000, and the position must be divided by the same
// factor: 3,000,000,000 becomes 1,500,000,000, still three quarters.
TEST_F(ProgressDialogTest, LargeTotalsScaleAndAZeroTotalIsABusyBar) {
    TProgressDialog dialog(&fOwner);
    dialog.Execute(&fOwner);
    TProgressWindow* window = dialog.GetWindow();
    EXPECT_EQ(window->GetBarMaximum(), 0);
    dialog.SetMax(4'000'000'000u);
    dialog.SetPosition(3'000'000'000u);
    EXPECT_EQ(window->GetBarMaximum(), 2'000'000'000);
    EXPECT_EQ(window->GetBarValue(), 1'500'000'000);
}

// Each coordinate is the owner's edge plus half the difference in size, then limited to the work
// area. Inside: 100 + (800 - 400) / 2 = 300. Off the right: 1700 + 200 = 1900, limited to 1920 -
// 400 = 1520. Off the left: -700 + 200 = -500, limited to 0. For the 2000 wide dialog the right
// limit would be -80, so the left limit has to win for the result to be 0.
TEST(CentredDialogPositionTest, CentresOnTheOwnerAndStaysInTheWorkArea) {
    const QRect work(0, 0, 1920, 1040);
    const QSize dialog(400, 200);
    const struct {
        QRect owner;
        QPoint expected;
    } cases[] = {
        {QRect(100, 100, 800, 600), QPoint(300, 300)},   // inside
        {QRect(-700, 100, 800, 600), QPoint(0, 300)},    // owner mostly off the left edge
        {QRect(1700, 900, 800, 600), QPoint(1520, 840)}, // off the right and bottom
        {QRect(0, -500, 400, 200), QPoint(0, 0)},        // above the top
        {QRect(0, 0, 1920, 1040), QPoint(760, 420)},     // no owner: the work area itself
    };
    for (const auto& c : cases)
        EXPECT_EQ(CentredDialogPosition(dialog, c.owner, work), c.expected)
            << c.owner.x() << "," << c.owner.y();
    // Larger than the work area: the left and top edges stay visible.
    EXPECT_EQ(CentredDialogPosition(QSize(2000, 1100), QRect(0, 0, 1920, 1040), work), QPoint(0, 0));
}

// Counts the progress messages the UI thread receives.
class MessageCounter : public QObject {
public:
    // A filter on the application object sees the events of all objects in the GUI thread, so the
    // counter need not know which object receives the messages.
    MessageCounter() { qApp->installEventFilter(this); }
    ~MessageCounter() override { qApp->removeEventFilter(this); }
    int Count(TProgressMessage message) const {
        auto it = fCounts.find(TFileOpProgressDialog::MessageEventType(message));
        return it == fCounts.end() ? 0 : it->second;
    }

protected:
    // Returning false passes the event on to its receiver; returning true would swallow the
    // messages and the window would never show the values.
    bool eventFilter(QObject*, QEvent* event) override {
        ++fCounts[event->type()];
        return false;
    }

private:
    std::map<QEvent::Type, int> fCounts;
};

// The worker is joined before any event is delivered, so all its reports pile up and have to merge
// into one pending message per kind. The join also proves that reporting does not wait for the UI
// thread, since the test would hang here otherwise.
TEST_F(ProgressDialogTest, AWorkersManyReportsArriveAsOneMessagePerKindWithTheLatestValues) {
    auto progress = StartProgress();
    MessageCounter counter;
    std::thread worker([callback = IProgressCallbackPtr(progress)] {
        for (uint32_t i = 1; i <= 10'000; ++i)
            callback->SetProgress(i, 10'000);
        callback->SetLine(1, "Deleting", false);
        callback->SetLine(2, "first", false);
        callback->SetLine(2, "second", false);
        callback->SetLine(3, "/srv/data/archive/2024/report.pdf", true);
        callback->SetLine(0, "ignored", false);
        callback->SetLine(4, "ignored", false);
    });
    worker.join();
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(counter.Count(TProgressMessage::pmProgress), 1);
    EXPECT_EQ(counter.Count(TProgressMessage::pmLine1), 1);
    EXPECT_EQ(counter.Count(TProgressMessage::pmLine2), 1);
    EXPECT_EQ(counter.Count(TProgressMessage::pmLine3), 1);
    TProgressWindow* window = WindowOf(progress);
    EXPECT_EQ(window->GetBarMaximum(), 10'000);
    EXPECT_EQ(window->GetBarValue(), 10'000);
    EXPECT_EQ(window->GetLineText(1), "Deleting");
    EXPECT_EQ(window->GetLineText(2), "second");
    EXPECT_EQ(window->GetLineText(3), "/srv/data/archive/2024/report.pdf");
    progress->Stop();
}

// Called on the UI thread, which is blocked in join and delivers no events meanwhile.
// HasUserCancelled must therefore answer a worker from what is already known instead of waiting
// for the UI thread.
bool AskOnWorker(const IProgressCallbackPtr& callback) {
    bool answer = false;
    std::thread([&] { answer = callback->HasUserCancelled(); }).join();
    return answer;
}

// A worker gets the last known answer, and the UI thread refreshes it from the window when its
// events are delivered. After the click the worker still reads false, then true once
// sendPostedEvents has run. The UI thread itself gets the current state.
TEST_F(ProgressDialogTest, WorkerLearnsOfCancelOnceTheUIThreadHasLooked) {
    auto progress = StartProgress();
    EXPECT_FALSE(AskOnWorker(progress));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(AskOnWorker(progress));

    WindowOf(progress)->GetCancelButton()->click();
    EXPECT_FALSE(AskOnWorker(progress)) << "the UI thread has not looked yet";
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(AskOnWorker(progress));
    EXPECT_TRUE(progress->HasUserCancelled());
    progress->Stop();
    // Stop has destroyed the window by now, so the worker's answer cannot depend on it.
    EXPECT_TRUE(AskOnWorker(progress)); // latched
}

TEST_F(ProgressDialogTest, CancelFromTheProgramIsSeenOnEveryThread) {
    auto progress = StartProgress();
    progress->Cancel();
    // Unlike a click on the button, Cancel reaches the worker with no events delivered in between.
    EXPECT_TRUE(AskOnWorker(progress));
    EXPECT_TRUE(progress->HasUserCancelled());
    EXPECT_NE(WindowOf(progress), nullptr); // Cancel does not close the window
    progress->Stop();
}

TEST_F(ProgressDialogTest, StopFromAWorkerWaitsForTheUIThreadAndCountsAsCancelledThere) {
    auto progress = StartProgress();
    QPointer<TProgressWindow> window(WindowOf(progress));
    std::atomic<bool> stopped{false};
    std::thread worker([&, callback = IProgressCallbackPtr(progress)] {
        callback->Stop();
        stopped = true;
    });
    // Stop on a worker returns only after the UI thread has closed the window, so events must be
    // processed before the join; joining first would leave both threads waiting for each other.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return stopped.load(); }));
    worker.join();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(progress->HasUserCancelled()); // on the UI thread: no window counts as cancelled
}

TEST_F(ProgressDialogTest, TwoWorkersAtOnceNeitherLoseTheCancelNorMixTheirLines) {
    auto progress = StartProgress();
    // Long runs of a single letter make a line mixed from both workers differ from either text.
    const std::string texts[2] = {std::string(300, 'A') + " first worker",
                                  std::string(300, 'B') + " second worker"};
    std::atomic<int> cancelledWorkers{0};
    std::atomic<bool> giveUp{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w) {
        // The loop variable w is captured by value because it changes while the threads run. Each
        // thread also holds its own reference to the callback.
        workers.emplace_back([&, w, callback = IProgressCallbackPtr(progress)] {
            for (uint32_t i = 0; !giveUp; ++i) {
                callback->SetLine(1, texts[w], false);
                callback->SetProgress(i, 1'000'000);
                if (callback->HasUserCancelled()) {
                    ++cancelledWorkers;
                    return;
                }
            }
        });
    }
    TProgressWindow* window = WindowOf(progress);
    bool linesIntact = true;
    // Besides the two texts, the line may hold the text from StartProgress, or be empty once
    // Cancel has cleared it.
    auto lineIsWhole = [&] {
        QString line = window->GetLineText(1);
        if (line != QString::fromStdString(texts[0]) && line != QString::fromStdString(texts[1]) &&
            line != "Preparing to delete files..." && !line.isEmpty())
            linesIntact = false;
    };
    // Let both workers run for a while, then press Cancel.
    int rounds = 0;
    // The condition serves as a counter: it samples the line on each call and ends the wait on the
    // 51st.
    test::ProcessEventsUntil([&] {
        lineIsWhole();
        return ++rounds > 50;
    });
    window->GetCancelButton()->click();
    bool bothSawCancel = test::ProcessEventsUntil([&] {
        lineIsWhole();
        return cancelledWorkers.load() == 2;
    });
    // Ends the loops of workers that never saw the cancel, so a failed wait is reported instead of
    // hanging in the joins.
    giveUp = true;
    for (auto& worker : workers)
        worker.join();
    EXPECT_TRUE(bothSawCancel);
    EXPECT_TRUE(linesIntact);
    progress->Stop();
}

TEST_F(ProgressDialogTest, LastReferenceDroppedOnAWorkerIsDestroyedOnTheUIThread) {
    auto progress = StartProgress();
    QPointer<TProgressWindow> window(WindowOf(progress));
    QPointer<TProgressDialog> dialog(progress->GetProgressDialog());
    // The reference is moved, not copied, so the worker holds the last one and its reset is what
    // ends the object. The line set just before leaves a message pending for an object that is
    // about to go.
    std::thread([callback = IProgressCallbackPtr(std::move(progress))]() mutable {
        callback->SetLine(2, "last words", false);
        callback.reset();
    }).join();
    // The worker has finished, but no events were delivered yet, so the dialog must still exist;
    // it goes only when the UI thread processes events.
    EXPECT_FALSE(dialog.isNull()) << "destroyed on the worker";
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return dialog.isNull(); }));
    EXPECT_TRUE(window.isNull());
}

TEST_F(ProgressDialogTest, OwnerGoingFirstLeavesTheWorkerHarmless) {
    auto owner = std::make_unique<QWidget>();
    auto progress = TFileOpProgressDialog::Create(owner.get());
    progress->GetProgressDialog()->Execute(owner.get());
    // The dialog is a child of the owner and is destroyed with it, while the callback object lives
    // on through its shared pointer. Later reports, queries and Stop must cope with the missing
    // dialog.
    owner.reset();
    EXPECT_EQ(progress->GetProgressDialog(), nullptr);
    std::thread([callback = IProgressCallbackPtr(progress)] {
        callback->SetProgress(1, 2);
        callback->SetLine(1, "text", false);
        callback->HasUserCancelled();
    }).join();
    QCoreApplication::sendPostedEvents();
    progress->Stop();
}

// A step that was only slow is named, and so is the step after it that waits
// for good: the watch goes on after the worker writes over the naming.
TEST_F(ProgressDialogTest, EachStepWithoutProgressForAFewSecondsNamesTheMount) {
    auto progress = StartProgress();
    TProgressDialog* dialog = progress->GetProgressDialog();
    NameUnansweredMountWhenStill(*dialog, "/");
    const QString naming = QString::fromStdString(FormatMountNotAnswering("/"));
    const auto lineIs = [&](const QString& text) {
        return test::ProcessEventsUntil([&] { return WindowOf(progress)->GetLineText(2) == text; });
    };
    EXPECT_TRUE(lineIs(naming)) << "the slow step";
    dialog->SetLine2("Deleting item 1 of 1", false);
    EXPECT_TRUE(lineIs(QStringLiteral("Deleting item 1 of 1")));
    EXPECT_TRUE(lineIs(naming)) << "the step that waits";
    progress->Stop();
}

} // namespace
} // namespace bh
