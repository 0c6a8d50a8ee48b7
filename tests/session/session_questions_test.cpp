// What the session answers each kind of command that asks "may I?", for
// every state a command meets: each row names the questions answered yes,
// every other question must answer no.

#include "scan/file_filters.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_session.h"
#include "support/plain_ui_loop_test.h"

#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bh {
namespace {

// A question's name is also its key: the rows list the names they expect a yes for, and the lookup
// needs the exact spelling used in Questions().
struct TQuestion {
    std::string Name;
    std::function<bool(const TScanSession&)> Ask;
};

// The scan a command looked at is the shown one of the current generation.
bool AskAboutShownScan(const TScanSession& session,
                       bool (TScanSession::*question)(const TIndexedRootFolder*, int32_t) const) {
    // The parameter type picks the overload that takes a tree and a generation, so callers can
    // pass a name such as IsScanIdle that has more than one form.
    return (session.*question)(session.GetCurrentScan(), session.GetGeneration());
}

// Plain members are stored as member pointers. IsScanIdle is overloaded and needs a lambda to
// choose the form, and the questions marked "(shown)" need one to supply the tree and the
// generation.
const std::vector<TQuestion>& Questions() {
    // Built at the first call and reused for every row; the questions hold no session, since it is
    // passed in with each call.
    static const std::vector<TQuestion> questions = {
        {"IsCloseRequested", &TScanSession::IsCloseRequested},
        {"CanStartFollowUp", &TScanSession::CanStartFollowUp},
        {"AcceptsResults", &TScanSession::AcceptsResults},
        {"CanFollowUpScan", &TScanSession::CanFollowUpScan},
        {"CanFollowUpShownScan", &TScanSession::CanFollowUpShownScan},
        {"CanFollowUpIdleScan", &TScanSession::CanFollowUpIdleScan},
        {"AreScanResultsPending", &TScanSession::AreScanResultsPending},
        {"IsScanIdle", [](const TScanSession& s) { return s.IsScanIdle(); }},
        {"IsScanIdle(shown)",
         [](const TScanSession& s) { return AskAboutShownScan(s, &TScanSession::IsScanIdle); }},
        {"CanStartCleanup", &TScanSession::CanStartCleanup},
        {"CanStartCleanupBesideScan", &TScanSession::CanStartCleanupBesideScan},
        {"CanRefreshFolders", &TScanSession::CanRefreshFolders},
        {"CanStartTreeCleanup", &TScanSession::CanStartTreeCleanup},
        {"CanGoOnWithCleanup(shown)",
         [](const TScanSession& s) { return AskAboutShownScan(s, &TScanSession::CanGoOnWithCleanup); }},
        {"CanStartQueuedRefresh", &TScanSession::CanStartQueuedRefresh},
        {"MustTreeChangesWait", &TScanSession::MustTreeChangesWait},
        {"CanReadWholeTree", &TScanSession::CanReadWholeTree},
        {"CanStartOverviewRefresh", &TScanSession::CanStartOverviewRefresh},
        {"IsOverviewRefreshBusy", &TScanSession::IsOverviewRefreshBusy},
        {"CanRunWaitingOverviewRefresh", &TScanSession::CanRunWaitingOverviewRefresh},
        {"CanRunOverviewRefreshAfterLoad", &TScanSession::CanRunOverviewRefreshAfterLoad},
        {"CanChangeComparison", &TScanSession::CanChangeComparison},
        {"CanStartScan", &TScanSession::CanStartScan},
        {"CanStopScan", &TScanSession::CanStopScan},
        {"CanRescan", &TScanSession::CanRescan},
        {"CanStartTreeReader", &TScanSession::CanStartTreeReader},
        {"CanModifyTree", &TScanSession::CanModifyTree},
        {"HasWorkLeftRunning", &TScanSession::HasWorkLeftRunning},
    };
    return questions;
}

// What a shown, idle scan allows.
const std::set<std::string> kIdleScan = {"CanStartFollowUp",
                                         "AcceptsResults",
                                         "CanFollowUpScan",
                                         "CanFollowUpShownScan",
                                         "CanFollowUpIdleScan",
                                         "IsScanIdle",
                                         "IsScanIdle(shown)",
                                         "CanStartCleanup",
                                         "CanStartCleanupBesideScan",
                                         "CanRefreshFolders",
                                         "CanStartTreeCleanup",
                                         "CanGoOnWithCleanup(shown)",
                                         "CanStartQueuedRefresh",
                                         "CanReadWholeTree",
                                         "CanStartOverviewRefresh",
                                         "CanRunWaitingOverviewRefresh",
                                         "CanRunOverviewRefreshAfterLoad",
                                         "CanChangeComparison",
                                         "CanStartScan",
                                         "CanRescan",
                                         "CanStartTreeReader",
                                         "CanModifyTree"};

// What a running scan task allows, its results not shown yet.
const std::set<std::string> kScanTaskInSlot = {
    "CanStartFollowUp",          "AcceptsResults",      "CanFollowUpScan",       "AreScanResultsPending",
    "CanStartCleanupBesideScan", "MustTreeChangesWait", "IsOverviewRefreshBusy", "CanStopScan"};

// Works on its own copy, so the shared constants stay as they are. Erasing a name that is not in
// the set changes nothing.
std::set<std::string> Without(std::set<std::string> answers, const std::set<std::string>& no) {
    for (const std::string& name : no)
        answers.erase(name);
    return answers;
}

// A name already in the set is kept once, so the order of With and Without matters only for a name
// given to both.
std::set<std::string> With(std::set<std::string> answers, const std::set<std::string>& yes) {
    answers.insert(yes.begin(), yes.end());
    return answers;
}

// The rows arrange the session through the fixture.
class SessionQuestionsTest : public test::PlainUiLoopTest {
public:
    // Held by pointer because each row starts with a fresh session, so no state set by one row
    // reaches the next.
    std::unique_ptr<TScanSession> fSession = std::make_unique<TScanSession>();
    ITreeReaderLeasePtr fLease;
    // Kept in the fixture so that the replacement is still under way when the questions are asked;
    // TearDown ends it before the session is exchanged.
    std::unique_ptr<TScanReplacement> fReplacement;
    // The scan task runs until the row ends.
    std::shared_ptr<std::promise<void>> fTaskGate;

    // Publishes a root with no scan task behind it, which is what makes the session count as
    // showing an idle scan.
    void ShowScan() {
        fSession->GetState().PublishCurrentScan(
            std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = "/t", .SerialNumber = 1}));
    }
    void RunScanTask() {
        fTaskGate = std::make_shared<std::promise<void>>();
        // The task captures a shared future, not the fixture. The future keeps its state alive
        // even after the promise is gone, and sharing it makes the lambda copyable.
        fSession->StartScanTask([ended = fTaskGate->get_future().share()] { ended.wait(); });
    }
    // A new scan replaces the shown one, as the window's scan command does.
    void ReplaceScan() {
        // This replacement ends with the function, after the new tree is shown, so the row sees a
        // finished change of trees. The row that needs an unfinished one uses fReplacement
        // instead.
        TScanReplacement replacement(*fSession);
        fSession->AdvanceGeneration();
        fSession->RetireCurrentScan();
        ShowScan();
    }

    // Called by the test before each row as well as by the framework at the end, so each step must
    // cope with nothing having been arranged.
    void TearDown() override {
        fReplacement.reset();
        if (fLease)
            fLease->Complete();
        if (fTaskGate) {
            // A promise can be fulfilled once only, so the gate is dropped right after it opens; a
            // second TearDown then skips this block.
            fTaskGate->set_value();
            fTaskGate = nullptr;
            // The end of the task is told on the UI thread, so the loop has to run here before the
            // slot becomes empty. A task already let go has left the slot, and the wait ends at
            // once.
            ASSERT_TRUE(fLoop->RunUntil([&] { return !fSession->HasScanTask(); }, 30000));
        }
    }
};

TEST_F(SessionQuestionsTest, EachKindOfCommandIsAnsweredAsTheSessionStands) {
    struct TRow {
        std::string State;
        std::function<void(SessionQuestionsTest&)> Arrange;
        std::set<std::string> Yes;
    };
    // A row starting from kIdleScan shows just what its state changes. kIdleScan holds 22 of the
    // 28 questions; the six others are about closing, pending results, waiting, a busy overview,
    // stopping and work left over.
    const std::vector<TRow> rows = {
        {"no scan shown",
         [](SessionQuestionsTest&) {},
         {"CanStartFollowUp", "AcceptsResults", "CanStartCleanupBesideScan", "CanStartQueuedRefresh",
          "CanRunWaitingOverviewRefresh", "CanRunOverviewRefreshAfterLoad", "CanChangeComparison",
          "CanStartScan"}},
        {"a shown scan, idle", [](SessionQuestionsTest& t) { t.ShowScan(); }, kIdleScan},
        {"the window closes",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             t.fSession->SetClosing();
         },
         {"IsCloseRequested", "IsScanIdle", "CanReadWholeTree", "CanStartScan", "CanRescan",
          "CanStartTreeReader", "CanModifyTree"}},
        {"the close waits for a clean-up's refresh",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             // Eight answers go and two come, 22 - 8 + 2 = 16. New clean-ups are refused, yet one
             // already under way may go on, and this is the one close wait here that also answers
             // IsCloseRequested with yes.
             t.fSession->SetCloseWait(TCloseWait::cwCleanupRefresh, true);
         },
         With(Without(kIdleScan, {"CanStartCleanup", "CanStartCleanupBesideScan", "CanRefreshFolders",
                                  "CanStartTreeCleanup", "CanStartQueuedRefresh", "CanStartOverviewRefresh",
                                  "CanChangeComparison", "CanStartScan"}),
              {"IsCloseRequested", "IsOverviewRefreshBusy"})},
        {"the close waits for the tree readers",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             // IsCloseRequested stays no in this wait. New readers and changes to the tree are
             // refused, while clean-ups may still start and CanRescan remains yes.
             t.fSession->SetCloseWait(TCloseWait::cwTreeReaders, true);
         },
         With(Without(kIdleScan, {"CanReadWholeTree", "CanStartOverviewRefresh", "CanChangeComparison",
                                  "CanStartScan", "CanStartTreeReader", "CanModifyTree"}),
              {"IsOverviewRefreshBusy"})},
        {"the close waits for running work",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             // Unlike the wait for tree readers, this one refuses CanRescan but still allows
             // CanStartOverviewRefresh and CanChangeComparison, although the overview also counts
             // as busy.
             t.fSession->SetCloseWait(TCloseWait::cwRunningWork, true);
         },
         With(Without(kIdleScan, {"CanReadWholeTree", "CanStartScan", "CanRescan", "CanStartTreeReader",
                                  "CanModifyTree"}),
              {"IsOverviewRefreshBusy"})},
        {"a scan task runs, its results not shown",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             // The task itself publishes nothing and just waits at the gate, so the results stay
             // pending although a tree is shown.
             t.RunScanTask();
         },
         With(kScanTaskInSlot, {"HasWorkLeftRunning"})},
        // The slot keeps the task until its end is told on the UI thread; the program need not wait.
        {"a scan task's body ended, its end not told yet",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             t.RunScanTask();
             // Takes the gate out of the fixture while opening it, so TearDown does not open it a
             // second time.
             std::exchange(t.fTaskGate, nullptr)->set_value();
             // Waits for the body without running the UI loop. Running the loop would deliver the
             // task's end and empty the slot, and the state under test would be gone.
             t.fSession->GetScanTask()->Wait();
             // Checks the arrangement itself. A failure leaves this lambda only, so the row's
             // questions are still asked.
             ASSERT_TRUE(t.fSession->HasScanTask());
         },
         kScanTaskInSlot},
        {"a scan task ends after showing its results",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             t.RunScanTask();
             // Compared with pending results, AreScanResultsPending turns to no and
             // CanFollowUpShownScan to yes. The tree must still wait for changes, because the task
             // has not ended.
             t.fSession->SetResultsPublished(true);
         },
         {"CanStartFollowUp", "AcceptsResults", "CanFollowUpScan", "CanFollowUpShownScan",
          "CanStartCleanupBesideScan", "MustTreeChangesWait", "IsOverviewRefreshBusy", "CanStopScan",
          "HasWorkLeftRunning"}},
        // A stopped task that did not end in time leaves the slot; while it may write the shown tree,
        // only a new scan and Refresh go on.
        {"a stopped task let go still runs on the shown tree",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             t.RunScanTask();
             t.fSession->MarkScanTaskStopping();
             // The body is still blocked at the gate, so the slot is empty while the work goes on:
             // CanStopScan becomes no, but HasWorkLeftRunning stays yes.
             t.fSession->LetGoOfScanTask();
         },
         {"CanStartFollowUp", "AcceptsResults", "CanFollowUpScan", "CanFollowUpShownScan",
          "CanStartCleanupBesideScan", "MustTreeChangesWait", "IsOverviewRefreshBusy", "CanStartScan",
          "CanRescan", "HasWorkLeftRunning"}},
        {"a stopped task let go runs on a replaced tree",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             t.RunScanTask();
             t.fSession->MarkScanTaskStopping();
             t.fSession->LetGoOfScanTask();
             // The task let go belongs to the retired tree, so the new one answers like an idle
             // scan and the old work shows up in HasWorkLeftRunning alone.
             t.ReplaceScan();
         },
         With(kIdleScan, {"HasWorkLeftRunning"})},
        {"work the window's end waits for runs",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             // IsRunning keeps answering true, so the work lasts as long as the row's session.
             // This kind of hold blocks no command and adds one yes, 22 + 1 = 23.
             t.fSession->AddRunningWork(
                 {.Name = "discovery", .IsRunning = [] { return true; }, .Holds = TWorkHold::whWindowEnd});
         },
         With(kIdleScan, {"HasWorkLeftRunning"})},
        {"a reader holds the tree",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             // Holding the lease is enough to count as a reader; no task is started. TearDown
             // completes it.
             t.fLease = t.fSession->TryAcquireTreeReaderLease(t.fSession->GetCurrentScan(),
                                                              t.fSession->GetGeneration());
             ASSERT_NE(t.fLease, nullptr);
         },
         {"CanStartFollowUp", "AcceptsResults", "CanFollowUpScan", "CanFollowUpShownScan",
          "CanFollowUpIdleScan", "CanStartCleanup", "CanStartCleanupBesideScan", "MustTreeChangesWait",
          "IsOverviewRefreshBusy", "CanRunOverviewRefreshAfterLoad", "HasWorkLeftRunning"}},
        {"a reader of a replaced tree runs",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             t.fLease = t.fSession->TryAcquireTreeReaderLease(t.fSession->GetCurrentScan(),
                                                              t.fSession->GetGeneration());
             ASSERT_NE(t.fLease, nullptr);
             // The lease stays with the tree it was taken for, so the new tree is free for changes
             // and for readers of its own.
             t.ReplaceScan();
         },
         With(kIdleScan, {"HasWorkLeftRunning"})},
        {"a targeted refresh runs",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             // Never ended within the row; the state goes away with the session. CanStartCleanup
             // stays yes here while CanStartCleanupBesideScan turns to no, the reverse of a
             // running scan task.
             t.fSession->BeginCleanupRefresh();
         },
         With(Without(kIdleScan,
                      {"CanStartCleanupBesideScan", "CanStartTreeCleanup", "CanGoOnWithCleanup(shown)",
                       "CanStartQueuedRefresh", "CanStartOverviewRefresh"}),
              {"MustTreeChangesWait", "IsOverviewRefreshBusy"})},
        {"the overview's own work runs",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             // A hold on the overview swaps one answer for another: no new refresh may start and
             // the overview is busy. The tree itself is not held.
             t.fSession->AddRunningWork(
                 {.Name = "overview", .IsRunning = [] { return true; }, .Holds = TWorkHold::whOverview});
         },
         With(Without(kIdleScan, {"CanStartOverviewRefresh"}), {"IsOverviewRefreshBusy"})},
        {"work that reads the tree runs",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             // With this hold no overview refresh may start or run, yet IsOverviewRefreshBusy
             // stays no. CanModifyTree also stays yes, so MustTreeChangesWait is the answer that
             // tells of the hold.
             t.fSession->AddRunningWork(
                 {.Name = "reader", .IsRunning = [] { return true; }, .Holds = TWorkHold::whTree});
         },
         With(Without(kIdleScan, {"CanStartOverviewRefresh", "CanRunWaitingOverviewRefresh",
                                  "CanRunOverviewRefreshAfterLoad"}),
              {"MustTreeChangesWait"})},
        {"the shown scan is being replaced",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             // The old tree is still published at this point, but even IsScanIdle answers no until
             // the replacement ends.
             t.fReplacement = std::make_unique<TScanReplacement>(*t.fSession);
         },
         {"CanStartFollowUp", "AcceptsResults", "CanStartCleanupBesideScan", "MustTreeChangesWait"}},
        {"a file filter is in force",
         [](SessionQuestionsTest& t) {
             t.ShowScan();
             // A filter touches one answer: the tree can still be changed, refreshed and scanned
             // again, but not read as a whole.
             t.fSession->SetViewFilter({.FileFilter = std::make_shared<TFileNameFilter>("*.log")});
         },
         Without(kIdleScan, {"CanReadWholeTree"})},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.State);
        // Ends what the previous row left running while its session still exists. The lease is
        // dropped next, and only then is the session exchanged.
        TearDown();
        fLease = nullptr;
        fSession = std::make_unique<TScanSession>();
        row.Arrange(*this);
        // Every question is asked in every row, so an unexpected yes fails just like a missing
        // one. "no scan shown" lists 8 names, which makes the other 20 expected to be no.
        for (const TQuestion& question : Questions())
            EXPECT_EQ(question.Ask(*fSession), row.Yes.count(question.Name) == 1) << question.Name;
    }
}

} // namespace
} // namespace bh
