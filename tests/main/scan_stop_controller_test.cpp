// The scan's stop controller on a real session, its task held by the test:
// a start asked while the task runs waits for the task's end without anyone
// waiting, replaces the shown scan from its request on and is told once; a
// later start or the Stop button takes its place; a start asked inside a scan
// command goes on after it; the close leaves readers that ignore their cancel
// after its second.

#include "main/scan_stop_controller.h"
#include "scan/indexed_root_folder.h"
#include "support/plain_ui_loop_test.h"

#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bh {
namespace {

class TRecordingView : public IScanStopView {
public:
    std::vector<bool> Stopping;
    int Completed = 0;
    int Closes = 0;

    void ShowScanStopping(bool stopping) override { Stopping.push_back(stopping); }
    void UpdateCommandStates() override {}
    void CompleteStoppedScan() override { ++Completed; }
    void CloseAgain() override { ++Closes; }
    void ShowNote(const std::string&) override {}
};

class TRequests : public IScanSessionObserver {
public:
    std::vector<std::string> Paths;
    void OnScanRequested(const TScanStart& start) override { Paths.push_back(start.Path); }
};

class ScanStopControllerTest : public test::PlainUiLoopTest {
protected:
    TScanSession fSession;
    TRecordingView fView;
    TRequests fRequests;
    TObserverRegistration fObserving = fSession.AddObserver(fRequests, "Requests");
    TScanStopController fStop{fSession, fView};
    std::promise<void> fTaskGate;
    bool fGateOpen = false;
    // The starts that went on, with what they were told.
    std::vector<std::string> fStarted;

    ScanStopControllerTest() {
        fSession.GetState().PublishCurrentScan(
            std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = "/t", .SerialNumber = 1}));
    }
    ~ScanStopControllerTest() override {
        if (fSession.HasScanTask())
            EndTask();
    }

    void RunScanTask() {
        fSession.StartScanTask([ended = fTaskGate.get_future().share()] { ended.wait(); });
    }
    TScanStopController::TStartAgain Again(const std::string& name) {
        return [this, name](TScanRequestNotice notice) {
            fStarted.push_back(name + (notice == TScanRequestNotice::rnTold ? " told" : " due"));
        };
    }
    void EndTask() {
        if (!std::exchange(fGateOpen, true))
            fTaskGate.set_value();
        EXPECT_TRUE(fLoop->RunUntil([&] { return !fSession.HasScanTask(); }, 30000));
    }
};

TEST_F(ScanStopControllerTest, AStartWaitsForTheTasksEndAndALaterOneTakesItsPlace) {
    RunScanTask();
    EXPECT_FALSE(fStop.MayStartNow("/a", TScanRequestNotice::rnDue, Again("a")));
    EXPECT_TRUE(fStop.IsStopping());
    EXPECT_TRUE(fSession.IsReplacingScan());
    EXPECT_FALSE(fSession.CanStartTreeReader());
    EXPECT_EQ(fView.Stopping, std::vector<bool>{true});
    // A later start takes the waiting one's place; one told before is not told again.
    EXPECT_FALSE(fStop.MayStartNow("/b", TScanRequestNotice::rnDue, Again("b")));
    EXPECT_FALSE(fStop.MayStartNow("/c", TScanRequestNotice::rnTold, Again("c")));
    EXPECT_EQ(fRequests.Paths, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_TRUE(fStarted.empty());
    EXPECT_TRUE(fSession.HasScanTask());

    EndTask();
    EXPECT_EQ(fStarted, std::vector<std::string>{"c told"});
    EXPECT_FALSE(fStop.IsStopping());
    EXPECT_FALSE(fSession.IsReplacingScan());
    EXPECT_EQ(fView.Stopping, (std::vector<bool>{true, false}));
    EXPECT_EQ(fView.Completed, 1);
}

TEST_F(ScanStopControllerTest, TheStopButtonDropsAWaitingStartAndKeepsTheShownScan) {
    RunScanTask();
    EXPECT_FALSE(fStop.MayStartNow("/a", TScanRequestNotice::rnDue, Again("a")));
    fStop.StopByUser();
    EndTask();
    EXPECT_TRUE(fStarted.empty());
    EXPECT_FALSE(fSession.IsReplacingScan());
    EXPECT_NE(fSession.GetCurrentScan(), nullptr);
    EXPECT_TRUE(fSession.CanRescan());
}

TEST_F(ScanStopControllerTest, AStartAskedInsideAScanCommandGoesOnAfterIt) {
    {
        const TScanStopController::TStartScope command(fStop);
        EXPECT_FALSE(fStop.MayStartNow("/a", TScanRequestNotice::rnDue, Again("a")));
        EXPECT_TRUE(fStarted.empty());
    }
    ASSERT_TRUE(fLoop->RunUntil([&] { return !fStarted.empty(); }, 30000));
    EXPECT_EQ(fStarted, std::vector<std::string>{"a due"});
    // No task and no command: the next start goes on at once.
    EXPECT_TRUE(fStop.MayStartNow("/b", TScanRequestNotice::rnDue, Again("b")));
}

TEST_F(ScanStopControllerTest, TheCloseLeavesAReaderThatIgnoresItsCancelAfterItsSecond) {
    ITreeReaderLeasePtr lease =
        fSession.TryAcquireTreeReaderLease(fSession.GetCurrentScan(), fSession.GetGeneration());
    ASSERT_NE(lease, nullptr);
    bool cancelled = false;
    lease->SetCancellation([&] { cancelled = true; });

    EXPECT_FALSE(fStop.MayCloseBesideReaders());
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(fSession.IsCloseWaitingFor(TCloseWait::cwTreeReaders));
    // Asked again meanwhile: still waiting, one timer.
    EXPECT_FALSE(fStop.MayCloseBesideReaders());
    ASSERT_TRUE(fLoop->RunUntil([&] { return fView.Closes > 0; }, 30000));
    EXPECT_EQ(fView.Closes, 1);
    EXPECT_FALSE(fSession.IsCloseWaitingFor(TCloseWait::cwTreeReaders));
    EXPECT_TRUE(fStop.MayCloseBesideReaders());
    lease->Complete();
}

} // namespace
} // namespace bh
