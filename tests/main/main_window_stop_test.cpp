// Stop, a new scan, Refresh and the close never wait on the UI thread for
// the work they stop: each asks it to stop and goes on from the event loop
// once it ended, while the window takes its events; a new scan, a folder's
// refresh or a change of a folder on disk that comes while a command's box is
// open waits for the box. Every road ends with the
// scan asked for shown, or with the one shown before it, and no task is
// taken from the session while it runs. The work is held by the test: a
// scan's set-up look and a folder read behind gates, a scan inside a FUSE
// mount whose requests wait until the test's end, a reader that ignores its
// cancel. Under AddressSanitizer a read of a freed tree fails the test.

#include "cleanup/git_repository_fixture.h"
#include "cleanup/git_repository_removal.h"
#include "fileops/verified_cache_deletion.h"
#include "foundation/file_operation.h"
#include "foundation/options.h"
#include "main/support/settled_window.h"
#include "main/support/ui_thread_holds.h"
#include "main/support/window_finders.h"
#include "main/support/window_test_home.h"
#include "main/view_filters.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/scan_menu.h"
#include "main/widgets/view_filter_commands.h"
#include "savedscans/widgets/saved_scans_controller.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/folder_refresh.h"
#include "support/fuse_test_server.h"
#include "support/qt/modal_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "support/work_gate.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

namespace bh {
namespace {

using test::TGateState;
using TGate = test::TWorkGate;

// A new scan's request opens the gate of the folder read (the moment the
// nested start of a wait that ran queued calls showed the fault).
class TOpenOnScanRequest : public IScanSessionObserver {
public:
    explicit TOpenOnScanRequest(TGate& gate) : fGate(gate) {}
    void OnScanRequested(const TScanStart&) override { fGate.Open(); }

private:
    TGate& fGate;
};

enum class TRoad {
    // Stop while a new scan's set-up look waits and a folder read holds the scan task's slot.
    rdStopWhileRefreshLooks,
    rdStopWhileMenuFolderLooks,
    // The scan reads a mount that does not answer.
    rdStopOnHungMount,
    rdNewScanOnHungMount,
    rdRefreshOnHungMount,
    rdCloseOnHungMount,
    // A new scan of another folder while the mount holds the stopped scan task, or a folder read.
    rdNewScanOfAnotherWhileMountHoldsScan,
    rdNewScanOfAnotherWhileMountHoldsRead,
    // The close while the mount holds a folder read, or a cache deletion's enumeration.
    rdCloseWhileMountHoldsRead,
    rdCloseWhileMountHoldsCacheEnumeration,
    // The close while the mount holds the Git inspection of the repository it sits in.
    rdCloseWhileMountHoldsGitInspection,
    // A reader of the tree ignores its cancel.
    rdCloseWithDeafReader,
    // A box of "Save current scan.." is open while a new scan's set-up look answers.
    rdSaveBoxWhileNewScanLooks,
    // The question of a move to the Trash from the tree's context menu is
    // open while a refresh of the file's folder is asked, or the folder
    // changes on disk.
    rdTrashQuestionWhileFolderRefreshes,
    rdTrashQuestionWhileFolderChanges,
};

struct TRoadCase {
    TRoad Road;
    const char* Name;
};

class MainWindowStopTest : public ::testing::TestWithParam<TRoadCase> {
protected:
    test::TempFolder fDisk;
    test::TestHome fHome{fDisk};
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};
    std::shared_ptr<TGate> fLook = std::make_shared<TGate>(TGateState::gsOpen);
    std::shared_ptr<TGate> fRead = std::make_shared<TGate>(TGateState::gsOpen);
    // A mount the window reads goes after the window.
    std::optional<test::FuseTestServer> fMount;
    std::unique_ptr<TMainWindow> fWindow;
    TOpenOnScanRequest fOpenReads{*fRead};
    std::optional<TObserverRegistration> fObserving;

    MainWindowStopTest() {
        fDisk.WriteFile("a/x.txt", "x");
        fDisk.WriteFile("a/sub/y.txt", "yy");
        fDisk.WriteFile("other/z.txt", "zzz");
        fDisk.WriteFile("tree/local.txt", "l");
        fDisk.MakeFolder("tree/remote");
    }
    void TearDown() override {
        // The mount held to the test's end answers before the window goes.
        if (fMount)
            fMount->Hold(test::TFuseWaits::fwNothing);
        fObserving.reset();
        fWindow.reset();
        GetOptions().RecentFiles().clear();
    }

    std::string Path(const std::string& name) const { return fDisk / name; }

    void Open() {
        TMainWindowServices services;
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        services.WatchMountTable = [](std::function<void()>) { return nullptr; };
        services.DescribeScanTarget = [look = fLook](const std::string& path) {
            look->Pass();
            return MakeScanTarget(path);
        };
        services.RefreshFolders = [read = fRead](const std::vector<TFolderRefreshTarget>& targets,
                                                 const TFolderRefreshRequest& request) {
            read->Pass();
            return RefreshFolderTargets(targets, request);
        };
        // "other" is scanned first: the Scan menu lists it as a recent folder.
        fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{Path("other")}, std::move(services));
        fWindow->resize(1000, 600);
        fWindow->show();
        ASSERT_TRUE(Settled(1));
        ASSERT_TRUE(test::ScanFolderUntilStarted(*fWindow, Path("a")));
        ASSERT_TRUE(Settled(2));
    }

    bool Settled(int32_t completions) {
        return test::WaitUntilSettled(
            *fWindow, {.Condition = [&] { return fWindow->GetCompletedScanCount() >= completions; }});
    }
    TIndexedRootFolder* Shown() const { return fWindow->GetSession().GetCurrentScan(); }
    // The scan of the path is the session's, with no task left, and shown in
    // the folder tree (a scan stopped before its root was read has no row).
    enum class TRow { rwShown, rwNone };
    bool Shows(const std::string& path, TRow row = TRow::rwShown) const {
        TIndexedRootFolder* scan = Shown();
        return scan && scan->GetFullPath() == path && !fWindow->GetSession().HasScanTask() &&
               !fWindow->GetScanStop().IsStopping() &&
               (row == TRow::rwNone || fWindow->GetFolderTree().FindNodeDataByPath(path) != nullptr);
    }
    QAction* RecentFolder(const std::string& path) {
        fWindow->GetScanMenu().CheckRebuild();
        for (QAction* action : fWindow->GetScanMenu().GetMenu()->actions())
            if (action->isVisible() && action->toolTip().toStdString() == path)
                return action;
        return nullptr;
    }
    // A new scan is asked for (Refresh, or a folder of the Scan menu); while its
    // set-up look waits, a folder read takes the scan task's slot (Stop is
    // enabled), and Stop is pressed. The look answers inside whatever runs queued
    // calls; the read ends once a new scan was requested.
    void StopWhileLooking(TMainWindow& window, TRoad road, TGate& look, TGate& read, QAction* menuFolder) {
        const int looks = look.GetEntered();
        const int reads = read.GetEntered();
        look.Close();
        read.Close();
        if (road == TRoad::rdStopWhileRefreshLooks)
            window.GetRefreshButton()->click();
        else
            menuFolder->trigger();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return look.GetEntered() == looks + 1; }));
        ASSERT_TRUE(window.RefreshScanFolders({.Paths = {Path("a/sub")}}));
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return read.GetEntered() == reads + 1; }));
        ASSERT_TRUE(window.GetStopButton()->isEnabled());
        GetUiThread()->Queue([&look] { look.Open(); });
        window.GetStopButton()->click();
    }
    // The names of the folder's rows as the tree shows them now.
    std::vector<std::string> RowNames(const std::string& folder) const {
        std::vector<std::string> names;
        if (TTreeNode* node = fWindow->GetFolderTree().GetModel()->FindNodeByPath(folder))
            for (const auto& child : node->Children)
                names.emplace_back(child->Entry ? child->Entry->GetName() : std::string_view());
        return names;
    }
    // A timer queued now fires: the window takes its events.
    static bool Responsive() {
        bool fired = false;
        QObject context;
        QTimer::singleShot(0, &context, [&fired] { fired = true; });
        return test::ProcessEventsUntil([&] { return fired; });
    }
};

TEST_P(MainWindowStopTest, StoppingNeverWaitsAndEndsWithTheScanAskedForOrTheOneBefore) {
    const TRoad road = GetParam().Road;
    const bool heldToTheEnd = road == TRoad::rdNewScanOfAnotherWhileMountHoldsScan ||
                              road == TRoad::rdNewScanOfAnotherWhileMountHoldsRead ||
                              road == TRoad::rdCloseWhileMountHoldsRead ||
                              road == TRoad::rdCloseWhileMountHoldsCacheEnumeration ||
                              road == TRoad::rdCloseWhileMountHoldsGitInspection;
    const bool hungMount = road == TRoad::rdStopOnHungMount || road == TRoad::rdNewScanOnHungMount ||
                           road == TRoad::rdRefreshOnHungMount || road == TRoad::rdCloseOnHungMount ||
                           heldToTheEnd;
    if (hungMount) {
        fMount.emplace(Path("tree/remote"),
                       test::WindowThreadMountOptions({{"docs/a.txt", 4000}, {"docs/b.txt", 5000}}));
        if (!fMount->Mounted())
            GTEST_SKIP() << "no FUSE mount here";
    }
    ASSERT_NO_FATAL_FAILURE(Open());
    TScanSession& session = fWindow->GetSession();
    TIndexedRootFolder* before = Shown();
    const int32_t completions = fWindow->GetCompletedScanCount();

    switch (road) {
    case TRoad::rdStopWhileRefreshLooks:
    case TRoad::rdStopWhileMenuFolderLooks: {
        QAction* menuFolder = RecentFolder(Path("other"));
        ASSERT_NE(menuFolder, nullptr);
        fObserving.emplace(session.AddObserver(fOpenReads, "test"));
        const int looks = fLook->GetEntered();
        ASSERT_NO_FATAL_FAILURE(StopWhileLooking(*fWindow, road, *fLook, *fRead, menuFolder));
        // The stop waits for the read, which the test holds: the window takes its events meanwhile.
        EXPECT_TRUE(Responsive());
        EXPECT_TRUE(test::ProcessEventsUntil(
            [&] { return fLook->GetPassed() == looks + 1 && !fWindow->GetScanSetUp().IsWaiting(); }));
        EXPECT_TRUE(session.HasScanTask());
        fRead->Open();
        ASSERT_TRUE(Settled(completions));
        // The scan asked for was stopped: the one shown before is still shown.
        EXPECT_EQ(Shown(), before);
        EXPECT_TRUE(Shows(Path("a")));
        EXPECT_EQ(fWindow->GetCompletedScanCount(), completions);
        return;
    }
    case TRoad::rdCloseWithDeafReader: {
        const int reads = fRead->GetEntered();
        fRead->Close();
        ITaskPtr reader = session.StartTreeReader(
            Shown(), session.GetGeneration(), [] {}, [read = fRead] { read->Pass(); });
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return fRead->GetEntered() == reads + 1; }));
        // The close waits a moment for the reader to let go, then goes without it.
        fWindow->close();
        EXPECT_TRUE(Responsive());
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return !fWindow->isVisible(); }));
        // The reader still holds the tree it reads.
        EXPECT_EQ(fRead->GetPassed(), reads);
        fRead->Open();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return !session.HasActiveTreeReaders(); }));
        return;
    }
    case TRoad::rdSaveBoxWhileNewScanLooks: {
        QAction* menuFolder = RecentFolder(Path("other"));
        ASSERT_NE(menuFolder, nullptr);
        TViewFilterCommands& filters = fWindow->GetFeatures().GetViewFilters();
        filters.GetFilters().SetFilterOf(fkFileName, MakeFileNameViewFilter("*.txt", "").Filter);
        filters.SetCurrentFilter(fkFileName, TFilterSwitch::fsAlways);
        ASSERT_TRUE(Settled(completions + 1));
        TIndexedRootFolder* filtered = Shown();
        int dialogs = 0;
        TSavedScansServices saved;
        saved.OpenSaveScanDialog =
            [&dialogs](QWidget*, const TSaveScanDialogRequest&,
                       std::function<void(const std::optional<TSaveScanChoice>&)> closed) {
                ++dialogs;
                closed(std::nullopt);
            };
        fWindow->GetFeatures().GetSavedScans().SetServices(saved);
        // The Scan menu's folder looks at its disk; the save's box opens, and
        // while the user reads it the look answers.
        const int looks = fLook->GetPassed();
        fLook->Close();
        menuFolder->trigger();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return fLook->GetEntered() == looks + 1; }));
        fUser->OnEachBox([&](const TMessageBoxRequest& box) {
            if (box.Caption != "Filter warning")
                return;
            fLook->Open();
            EXPECT_TRUE(test::RunNestedLoopUntil(
                [&] { return fLook->GetPassed() == looks + 1 && !fWindow->GetScanSetUp().IsWaiting(); }));
            // Nothing the save read before its box changed under it.
            EXPECT_EQ(Shown(), filtered);
            EXPECT_FALSE(session.HasScanTask());
        });
        fUser->Answer({idYes});
        fWindow->GetFeatures().GetSavedScans().SaveScan();
        fUser->OnEachBox(nullptr);
        // The save went on with the scan it asked about, whole; the new scan came after the box.
        std::vector<std::string> captions;
        for (const TMessageBoxRequest& box : fUser->Boxes())
            captions.push_back(box.Caption);
        EXPECT_EQ(captions, std::vector<std::string>{"Filter warning"});
        EXPECT_EQ(dialogs, 1);
        ASSERT_TRUE(Settled(completions + 2));
        EXPECT_TRUE(Shows(Path("other")));
        return;
    }
    case TRoad::rdTrashQuestionWhileFolderRefreshes:
    case TRoad::rdTrashQuestionWhileFolderChanges: {
        const std::string sub = Path("a/sub");
        ASSERT_NO_FATAL_FAILURE(test::SelectOnly(*fWindow, Path("a/sub/y.txt")));
        TFolderTree& tree = fWindow->GetFolderTree();
        bool refreshed = false;
        fUser->OnEachBox([&](const TMessageBoxRequest& box) {
            if (box.Caption != "Move to Trash?")
                return;
            // What the command read before its box: the file's row among its folder's.
            const std::vector<std::string> rows = RowNames(sub);
            ASSERT_EQ(rows, std::vector<std::string>{"y.txt"});
            // While the user reads the box, a refresh of the folder is asked
            // from the event loop, or the folder changes on disk.
            if (road == TRoad::rdTrashQuestionWhileFolderRefreshes) {
                QObject context;
                QTimer::singleShot(0, &context, [&] {
                    EXPECT_TRUE(fWindow->RefreshScanFolders(
                        {.Paths = {sub}, .OnComplete = [&refreshed] { refreshed = true; }}));
                });
                EXPECT_TRUE(test::RunNestedLoopUntil([&] {
                    return session.GetFolderRefresher().HasWaitingRefreshes() ||
                           session.IsCleanupRefreshActive() || refreshed;
                }));
                EXPECT_FALSE(session.IsCleanupRefreshActive());
                EXPECT_FALSE(refreshed);
            } else {
                fDisk.WriteFile("a/sub/new.txt", "new");
                EXPECT_TRUE(test::RunNestedLoopUntil([&] {
                    return !session.GetDeferredChanges().IsEmpty() || RowNames(sub).size() != rows.size();
                }));
            }
            // Nothing the command read changed under it.
            EXPECT_EQ(RowNames(sub), rows);
        });
        fUser->Answer({idYes});
        test::OnNextPopup([](QMenu* menu) { test::Choose(menu, "Move to Trash"); });
        TFolderTreeView& view = *tree.GetView();
        TTreeNode* file = tree.GetSelectedNode();
        ASSERT_NE(file, nullptr);
        tree.ContextPopup(view.visualRect(tree.GetModel()->IndexOf(file)).center(), true);
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fUser->Boxes().empty(); }));
        fUser->OnEachBox(nullptr);
        // The file the user chose went; what waited for the box came after it.
        const bool refresh = road == TRoad::rdTrashQuestionWhileFolderRefreshes;
        ASSERT_TRUE(test::WaitUntilSettled(*fWindow, {.Condition = [&] {
            return RowNames(sub) ==
                       (refresh ? std::vector<std::string>{} : std::vector<std::string>{"new.txt"}) &&
                   (!refresh || refreshed);
        }}));
        ASSERT_EQ(fUser->Boxes().size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(Path("a/sub/y.txt")));
        EXPECT_EQ(std::filesystem::exists(Path("a/sub/new.txt")), !refresh);
        EXPECT_TRUE(Shows(Path("a")));
        return;
    }
    default:
        break;
    }

    // The window goes within a second, what the mount holds left to the process's end.
    auto closesAtOnce = [&] {
        const test::TUiThreadHolds closing;
        fWindow->close();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return !fWindow->isVisible(); }));
        const int ticks = closing.Ticks();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return closing.Ticks() > ticks; }));
        EXPECT_LT(closing.OwnMs(), 1000);
        EXPECT_GT(fMount->GetWaiting(), 0);
        EXPECT_TRUE(session.HasWorkLeftRunning());
    };
    if (road == TRoad::rdCloseWhileMountHoldsCacheEnumeration) {
        fMount->Hold(test::TFuseWaits::fwEveryRequest);
        DeleteVerifiedCacheFilesAsync(
            {Path("tree/remote/docs")}, WindowHandleOf(fWindow.get()), 0,
            [](const TCacheItemEnumerationResult&, const TFileOperationResult&) {}, 0);
        ASSERT_TRUE(
            test::ProcessEventsUntil([&] { return fMount->GetWaiting() > 0 && IsCacheEnumerationActive(); }));
        closesAtOnce();
        // The deletion ends before the next test counts file operations.
        fMount->Hold(test::TFuseWaits::fwNothing);
        EXPECT_TRUE(
            test::ProcessEventsUntil([] { return !IsCacheEnumerationActive() && !IsFileOperationActive(); }));
        return;
    }
    if (road == TRoad::rdCloseWhileMountHoldsGitInspection) {
        // "tree" is a repository; Git's look at its files stops at the mount inside it.
        test::RunGit(Path("tree"), {"init", "-q"});
        test::RunGit(Path("tree"), {"add", "local.txt"});
        test::RunGit(Path("tree"), {"commit", "-q", "-m", "first"});
        ASSERT_TRUE(test::ScanFolderUntilStarted(*fWindow, fDisk.Path()));
        ASSERT_TRUE(Settled(completions + 1));
        TGitRepositoryRemoval& removal = fWindow->GetFeatures().GetGitRepositoryRemoval();
        ASSERT_TRUE(removal.OffersRemovalOf(Path("tree")));
        fMount->Hold(test::TFuseWaits::fwEveryRequest);
        removal.BeginRemovalOf(Path("tree"), [] {});
        ASSERT_TRUE(test::ProcessEventsUntil(
            [&] { return fMount->GetWaiting() > 0 && session.IsWorkRunning(TWorkHold::whWindowClose); }));
        closesAtOnce();
        return;
    }
    if (heldToTheEnd) {
        // The scan task of the mount, or a read of a folder there, waits on
        // it itself, listing a folder there; a new scan of another folder is
        // asked, and the mount never answers.
        if (road == TRoad::rdNewScanOfAnotherWhileMountHoldsScan) {
            fMount->Hold(test::TFuseWaits::fwListings);
            ASSERT_TRUE(test::ScanFolderUntilStarted(*fWindow, Path("tree/remote")));
        } else {
            ASSERT_TRUE(test::ScanFolderUntilStarted(*fWindow, Path("tree/remote")));
            ASSERT_TRUE(Settled(completions + 1));
            fMount->Hold(test::TFuseWaits::fwListings);
            ASSERT_TRUE(fWindow->RefreshScanFolders({.Paths = {Path("tree/remote/docs")}}));
        }
        ASSERT_TRUE(
            test::ProcessEventsUntil([&] { return fMount->GetWaiting() > 0 && session.HasScanTask(); }));
        if (road == TRoad::rdCloseWhileMountHoldsRead) {
            closesAtOnce();
            return;
        }
        const int32_t scans = fWindow->GetCompletedScanCount();
        const test::TUiThreadHolds holds;
        ASSERT_TRUE(test::ScanFolderUntilStarted(*fWindow, Path("other")));
        // Shown within 10 s of the window's own time (what the machine's load put in it left out).
        EXPECT_TRUE(test::ProcessEventsUntil(
            [&] { return fWindow->GetCompletedScanCount() > scans && Shows(Path("other")); }));
        EXPECT_LT(holds.OwnMs(), 10000);
        // The new tree takes every command at once while the mount still holds the old work.
        EXPECT_TRUE(test::ProcessEventsUntil([&] {
            return session.CanStartScan() && session.CanRescan() && session.CanRefreshFolders() &&
                   session.CanStartOverviewRefresh();
        }));
        EXPECT_GT(fMount->GetWaiting(), 0);
        EXPECT_TRUE(session.HasWorkLeftRunning());
        EXPECT_EQ(fWindow->GetStopButton()->text().toStdString(), "Stop");
        EXPECT_LT(holds.LongestMs(), 500);
        return;
    }

    // The scan reads the mount, whose every request waits.
    fMount->Hold(test::TFuseWaits::fwEveryRequest);
    ASSERT_TRUE(test::ScanFolderUntilStarted(*fWindow, Path("tree")));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return fMount->GetWaiting() > 0 && Shown() != nullptr; }));
    switch (road) {
    case TRoad::rdStopOnHungMount:
        fWindow->GetStopButton()->click();
        EXPECT_FALSE(fWindow->GetStopButton()->isEnabled());
        EXPECT_EQ(fWindow->GetStopButton()->text().toStdString(), "Stopping...");
        break;
    case TRoad::rdNewScanOnHungMount:
        ASSERT_TRUE(test::ScanFolderUntilStarted(*fWindow, Path("a")));
        break;
    case TRoad::rdRefreshOnHungMount:
        fWindow->btnRefreshClick();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fWindow->GetScanSetUp().IsWaiting(); }));
        break;
    case TRoad::rdCloseOnHungMount:
        EXPECT_TRUE(fWindow->close());
        EXPECT_FALSE(fWindow->isVisible());
        break;
    default:
        FAIL();
    }
    // The command returned while the mount still holds the scan, whose task
    // the session keeps; the window takes its events.
    EXPECT_GT(fMount->GetWaiting(), 0);
    EXPECT_TRUE(session.HasScanTask());
    EXPECT_TRUE(fWindow->GetScanStop().IsStopping());
    EXPECT_TRUE(Responsive());
    EXPECT_GT(fMount->GetWaiting(), 0);

    // The test ends: the mount answers again.
    fMount->Hold(test::TFuseWaits::fwNothing);
    if (road == TRoad::rdCloseOnHungMount) {
        EXPECT_TRUE(test::ProcessEventsUntil(
            [&] { return !session.HasScanTask() && !fWindow->GetScanStop().IsStopping(); }));
        return;
    }
    switch (road) {
    case TRoad::rdStopOnHungMount:
        // The stopped scan stays shown with what it read.
        ASSERT_TRUE(Settled(completions));
        EXPECT_TRUE(Shows(Path("tree"), TRow::rwNone));
        EXPECT_TRUE(Shown()->GetCancelled());
        EXPECT_EQ(fWindow->GetCompletedScanCount(), completions);
        break;
    case TRoad::rdNewScanOnHungMount:
        ASSERT_TRUE(Settled(completions + 1));
        EXPECT_TRUE(Shows(Path("a")));
        break;
    default:
        ASSERT_TRUE(Settled(completions + 1));
        EXPECT_TRUE(Shows(Path("tree")));
        EXPECT_FALSE(Shown()->GetCancelled());
        break;
    }
    EXPECT_EQ(fWindow->GetStopButton()->text().toStdString(), "Stop");
}

INSTANTIATE_TEST_SUITE_P(
    Roads, MainWindowStopTest,
    ::testing::Values(
        TRoadCase{TRoad::rdStopWhileRefreshLooks, "StopWhileRefreshLooks"},
        TRoadCase{TRoad::rdStopWhileMenuFolderLooks, "StopWhileMenuFolderLooks"},
        TRoadCase{TRoad::rdStopOnHungMount, "StopOnHungMount"},
        TRoadCase{TRoad::rdNewScanOnHungMount, "NewScanOnHungMount"},
        TRoadCase{TRoad::rdRefreshOnHungMount, "RefreshOnHungMount"},
        TRoadCase{TRoad::rdCloseOnHungMount, "CloseOnHungMount"},
        TRoadCase{TRoad::rdNewScanOfAnotherWhileMountHoldsScan, "NewScanOfAnotherWhileMountHoldsScan"},
        TRoadCase{TRoad::rdNewScanOfAnotherWhileMountHoldsRead, "NewScanOfAnotherWhileMountHoldsRead"},
        TRoadCase{TRoad::rdCloseWhileMountHoldsRead, "CloseWhileMountHoldsRead"},
        TRoadCase{TRoad::rdCloseWhileMountHoldsCacheEnumeration, "CloseWhileMountHoldsCacheEnumeration"},
        TRoadCase{TRoad::rdCloseWhileMountHoldsGitInspection, "CloseWhileMountHoldsGitInspection"},
        TRoadCase{TRoad::rdCloseWithDeafReader, "CloseWithDeafReader"},
        TRoadCase{TRoad::rdSaveBoxWhileNewScanLooks, "SaveBoxWhileNewScanLooks"},
        TRoadCase{TRoad::rdTrashQuestionWhileFolderRefreshes, "TrashQuestionWhileFolderRefreshes"},
        TRoadCase{TRoad::rdTrashQuestionWhileFolderChanges, "TrashQuestionWhileFolderChanges"}),
    [](const ::testing::TestParamInfo<TRoadCase>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace bh
