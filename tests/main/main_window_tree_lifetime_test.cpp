// A scan tree outlives whatever reads it, and replacing the shown scan is one
// step: every road by which work on the old tree used to start or end while
// Refresh or the close replaced it, through the window as the program wires
// it. The folders' reads are the real ones, held by the test at the moment
// that showed the fault (a read started after the replacement began waits
// until the old tree went); under AddressSanitizer a read of a freed tree
// fails the test.

#include "foundation/options.h"
#include "main/support/settled_window.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/main_window.h"
#include "main/widgets/scan_menu.h"
#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

namespace bh {
namespace {

// The folder reads of the window's targeted refreshes, as the test holds them.
struct THeldReads {
    std::mutex Lock;
    std::condition_variable Changed;
    int Started = 0;
    // The reads started before it wait for the trigger (Refresh or the close).
    bool Triggered = false;
    int StartedBeforeTrigger = 0;
    // A read started after the trigger waits until the old tree went.
    bool OldTreeGone = false;
    bool WaitForOldTree = true;
    bool Throw = false;

    void Trigger() {
        std::lock_guard lock(Lock);
        Triggered = true;
        StartedBeforeTrigger = Started;
        Changed.notify_all();
    }
    void OldTreeWent() {
        std::lock_guard lock(Lock);
        OldTreeGone = true;
        Changed.notify_all();
    }
    int GetStarted() {
        std::lock_guard lock(Lock);
        return Started;
    }
    int StartedAfterTrigger() {
        std::lock_guard lock(Lock);
        return Triggered ? Started - StartedBeforeTrigger : 0;
    }

    TFolderRefreshOutcome Read(const std::vector<TFolderRefreshTarget>& targets,
                               const TFolderRefreshRequest& request) {
        {
            std::unique_lock lock(Lock);
            ++Started;
            // A guard against a hang where the fault is: the test fails by its checks.
            constexpr auto kLongest = std::chrono::seconds(20);
            if (!Triggered)
                Changed.wait_for(lock, kLongest, [this] { return Triggered; });
            else if (WaitForOldTree)
                Changed.wait_for(lock, kLongest, [this] { return OldTreeGone; });
            if (Throw)
                throw EInOutError("The device is not ready.", 21);
        }
        return RefreshFolderTargets(targets, request);
    }
};

// The scan's request triggers the held reads; and a wait inside the scan's
// start, as the automatic snapshot's: it runs the events until the folder
// reads asked for before ended, and may close the window.
class TWaitInScanStart : public IScanSessionObserver {
public:
    TWaitInScanStart(TMainWindow& window, THeldReads& reads, const int& readsEnded)
        : fWindow(window), fReads(reads), fReadsEnded(readsEnded) {}

    bool Armed = false;
    bool CloseInside = false;
    // What the session allowed on the old tree meanwhile.
    std::vector<std::string> Allowed;

    void OnScanRequested(const TScanStart&) override { fReads.Trigger(); }
    void OnScanStarting(TScanStart&) override {
        if (!std::exchange(Armed, false))
            return;
        fWaiting = true;
        Look();
        EXPECT_TRUE(test::ProcessEventsUntil([this] {
            Look();
            return fReadsEnded == 2;
        }));
        Look();
        if (CloseInside)
            fWindow.close();
        fWaiting = false;
    }
    void OnFoldersRefreshed() override {
        if (fWaiting)
            Allowed.push_back("a refresh published");
    }

private:
    void Look() {
        TScanSession& session = fWindow.GetSession();
        TIndexedRootFolder* scan = session.GetCurrentScan();
        if (!scan)
            return;
        if (ITreeReaderLeasePtr lease = session.TryAcquireTreeReaderLease(scan, session.GetGeneration())) {
            lease->Complete();
            Allowed.push_back("a lease");
        }
        if (session.TryHoldTree(scan, session.GetGeneration()))
            Allowed.push_back("a handle");
        if (session.CanFollowUpScan())
            Allowed.push_back("a follow-up");
        if (session.IsCleanupRefreshActive())
            Allowed.push_back("a refresh running");
    }

    TMainWindow& fWindow;
    THeldReads& fReads;
    const int& fReadsEnded;
    bool fWaiting = false;
};

enum class TRoad { rdTwoQueuedReads, rdDiskChecks, rdWaitInScanStart, rdExceptionInRefresh };
// The scan is replaced by the same folder's again from the Scan menu (what
// Refresh does; its button waits while a read runs, the menu does not), or by
// the close.
enum class TEnd { enScanAgain, enClose };

class MainWindowTreeLifetimeTest : public ::testing::Test {
protected:
    test::TempFolder fHome;
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    test::TempFolder fDisk;
    std::shared_ptr<THeldReads> fReads = std::make_shared<THeldReads>();
    std::unique_ptr<TMainWindow> fWindow;

    void TearDown() override {
        fWindow.reset();
        GetOptions().RecentFiles().clear();
    }

    // The Scan menu's entry of a recent folder, as the menu shows it when it opens.
    QAction* RecentFolder(const std::string& path) {
        fWindow->GetScanMenu().CheckRebuild();
        for (QAction* action : fWindow->GetScanMenu().GetMenu()->actions())
            if (action->isVisible() && action->toolTip().toStdString() == path)
                return action;
        return nullptr;
    }

    TMainWindow& Open(const std::string& folder) {
        TMainWindowServices services;
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        services.WatchMountTable = [](std::function<void()>) { return nullptr; };
        services.RefreshFolders = [reads = fReads](const std::vector<TFolderRefreshTarget>& targets,
                                                   const TFolderRefreshRequest& request) {
            return reads->Read(targets, request);
        };
        fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{folder}, std::move(services));
        fWindow->resize(1000, 600);
        fWindow->show();
        EXPECT_TRUE(test::WaitUntilSettled(
            *fWindow, {.Condition = [this] { return fWindow->GetCompletedScanCount() >= 1; }}));
        return *fWindow;
    }

    // The queued reads that ended, read or dropped: their callers went on.
    int fReadsEnded = 0;

    // A read of the folder, queued as a move to the Trash queues it.
    void QueueRead(const std::string& folder) {
        TReviewRefreshRequest read;
        read.Paths = {folder};
        read.OnComplete = [this] { ++fReadsEnded; };
        fWindow->QueueReviewRefresh(std::move(read));
    }
};

TEST_F(MainWindowTreeLifetimeTest, NoWorkStartsOnAReplacedTreeAndEveryRoadEndsItsState) {
    struct TCase {
        TRoad Road;
        TEnd End;
    };
    const TCase cases[] = {
        {TRoad::rdTwoQueuedReads, TEnd::enScanAgain},     {TRoad::rdTwoQueuedReads, TEnd::enClose},
        {TRoad::rdDiskChecks, TEnd::enScanAgain},         {TRoad::rdDiskChecks, TEnd::enClose},
        {TRoad::rdWaitInScanStart, TEnd::enScanAgain},    {TRoad::rdWaitInScanStart, TEnd::enClose},
        {TRoad::rdExceptionInRefresh, TEnd::enScanAgain}, {TRoad::rdExceptionInRefresh, TEnd::enClose},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "road " << static_cast<int>(c.Road) << ", "
                                          << (c.End == TEnd::enScanAgain ? "scanned again" : "closed"));
        fReads = std::make_shared<THeldReads>();
        fReads->WaitForOldTree = c.Road != TRoad::rdWaitInScanStart;
        fReads->Throw = c.Road == TRoad::rdExceptionInRefresh;
        fDisk.WriteFile("photos/a/one.jpg", std::string(3000, 'x'));
        fDisk.WriteFile("photos/b/two.png", std::string(9000, 'x'));
        const std::string photos = fDisk / "photos";
        TMainWindow& window = Open(photos);
        TScanSession& session = window.GetSession();
        fReadsEnded = 0;
        TWaitInScanStart wait(window, *fReads, fReadsEnded);
        TObserverRegistration waitRegistration = session.AddObserver(wait, "WaitInScanStart");

        // One read runs (held until the trigger), the other waits in the queue.
        switch (c.Road) {
        case TRoad::rdTwoQueuedReads:
        case TRoad::rdWaitInScanStart:
            QueueRead(photos + "/a");
            QueueRead(photos + "/b");
            break;
        case TRoad::rdDiskChecks:
            // Both folders changed on disk; revealing a file in each opens it (both before a
            // read runs, which keeps folders from opening), and its check reads it again.
            fDisk.WriteFile("photos/a/new.jpg", "n");
            fDisk.WriteFile("photos/b/new.png", "n");
            ASSERT_TRUE(window.RevealPathInTree(photos + "/a/one.jpg"));
            ASSERT_TRUE(window.RevealPathInTree(photos + "/b/two.png"));
            break;
        case TRoad::rdExceptionInRefresh:
            QueueRead(photos + "/a");
            break;
        }
        const size_t queued = c.Road == TRoad::rdExceptionInRefresh ? 0 : 1;
        ASSERT_TRUE(test::ProcessEventsUntil([&] {
            return fReads->GetStarted() == 1 && session.GetReviewRefreshQueue().GetCount() == queued;
        }));
        const int scans = window.GetCompletedScanCount();
        auto oldTreeWent = [&] {
            return c.End == TEnd::enClose
                       ? !window.isVisible()
                       : window.GetCompletedScanCount() > scans && test::IsWindowSettled(window);
        };

        if (c.Road == TRoad::rdExceptionInRefresh && c.End == TEnd::enScanAgain) {
            // The failed read still ends the refresh: the window is as before it.
            fReads->Trigger();
            ASSERT_TRUE(test::WaitUntilSettled(window, {.Condition = [&] { return fReadsEnded == 1; }}));
            EXPECT_TRUE(window.GetRefreshButton()->isEnabled());
        }
        wait.Armed = c.Road == TRoad::rdWaitInScanStart;
        wait.CloseInside = wait.Armed && c.End == TEnd::enClose;
        if (c.End == TEnd::enScanAgain || wait.Armed) {
            // The scan's request triggers the reads.
            QAction* again = RecentFolder(photos);
            ASSERT_NE(again, nullptr);
            again->trigger();
        } else {
            window.close();
            fReads->Trigger();
        }
        EXPECT_TRUE(test::ProcessEventsUntil([&] {
            if (oldTreeWent())
                fReads->OldTreeWent();
            return oldTreeWent();
        }));
        EXPECT_EQ(fReads->StartedAfterTrigger(), 0) << "a read started on the tree being replaced";
        EXPECT_EQ(wait.Allowed, std::vector<std::string>{});
        if (c.End == TEnd::enScanAgain) {
            EXPECT_TRUE(window.GetRefreshButton()->isEnabled());
            EXPECT_NE(FindScanItemByPath(session.GetCurrentScan(), photos + "/b/two.png"), nullptr);
            if (c.Road != TRoad::rdDiskChecks) {
                EXPECT_EQ(fReadsEnded, c.Road == TRoad::rdExceptionInRefresh ? 1 : 2)
                    << "every caller goes on";
            }
        } else {
            EXPECT_FALSE(window.isVisible());
            // The close may have gone beside the read, which ends on its own.
            EXPECT_TRUE(test::ProcessEventsUntil([&] { return !session.HasScanTask(); }));
        }
        waitRegistration.Reset();
        fWindow.reset();
        std::filesystem::remove_all(photos);
    }
}

} // namespace
} // namespace bh
