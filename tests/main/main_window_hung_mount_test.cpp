// The window never waits on a file system that does not answer, as a network
// mount whose server went away: every road that looks at one asks off the UI
// thread and acts when the answer comes. A FUSE file system is mounted over a
// folder the scan read, with the same entries, and its requests wait until the
// test lets them go: a road that acts on the mount's answer gets it each time
// the window's thread looks, a road that must go on without it never gets it
// until the test's end. The window's own thread is answered at once and
// counted, so a road that asked on it fails instead of hanging. While the
// mount hangs, a command shows that it waits, names the mount and can be
// cancelled, a folder of another file system is still compared with the disk,
// and a scan of a folder that holds the mount ends without it.

#include "cleanup/widgets/temp_and_trash_cleanup.h"
#include "foundation/file_operation.h"
#include "main/support/opened_window.h"
#include "main/support/window_test_home.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/overview_host.h"
#include "main/widgets/tree_file_commands.h"
#include "overview/overview_refresh_controller.h"
#include "platform/file_system.h"
#include "platform/volume_info.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/scan_path_lookup.h"
#include "support/diagnostic_log_reading.h"
#include "support/fuse_test_server.h"
#include "support/qt/modal_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/widgets/disk_wait.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace bh {
namespace {

namespace fs = std::filesystem;

class MainWindowHungMountTest : public ::testing::Test {
protected:
    test::TempFolder fDisk;
    // The temporary folder lies on the mount.
    test::TestHome fHome{fDisk, {.TempDir = fDisk / "remote/tmp"}};
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};
    // What the window handed to the desktop.
    std::vector<std::string> fOpened;
    // A mount the window reads goes after the window.
    std::optional<test::FuseTestServer> fMount;
    std::unique_ptr<TMainWindow> fWindow;
    // The mount answers what waits each time the window's thread looks (a
    // thread that waits on it never gets the answer); else only at the test's end.
    bool fAnswering = false;
    // The next look at the mount's root finds its volume unreadable, as a
    // locked drive's; the user's answers to "Drive is not accessible".
    std::atomic<bool> fRootUnreadable{false};
    std::vector<std::string> fRetriesAsked;

    // The mount's entries, by path below it, and the same entries on the disk below it.
    const std::vector<std::pair<std::string, uint64_t>> fRemote = {
        {"docs/a.txt", 4000}, {"docs/b.txt", 5000}, {"docs/sub/c.txt", 6000},
        {"old/d.txt", 7000},  {"gone/e.txt", 8000}, {"tmp/build.log", 9000}};

    void TearDown() override {
        // The mount answers from now on only.
        if (fMount)
            fMount->Hold(test::TFuseWaits::fwNothing);
        if (fWindow) {
            EXPECT_TRUE(Until([&] { return Settled(); }));
        }
        fWindow.reset();
        QCoreApplication::sendPostedEvents();
    }

    bool Until(const std::function<bool()>& condition) {
        return test::ProcessEventsUntil([&] {
            if (fAnswering && fMount)
                fMount->Release();
            return condition();
        });
    }
    bool Settled() {
        TScanSession& session = fWindow->GetSession();
        const TOverviewRefreshController& overview = fWindow->GetOverviewHost().GetRefresh();
        return fWindow->isEnabled() && !session.HasScanTask() && !session.IsCleanupRefreshActive() &&
               session.GetReviewRefreshQueue().IsEmpty() && !Tree().IsDiskCheckPending() &&
               !TDiskWait::IsAnyWaiting() && !session.HasActiveTreeReaders() &&
               !session.GetSpaceSavings().IsRecording() && !IsFileOperationActive() &&
               !overview.IsOverviewAnalysisBusy() && !overview.GetPending().IsPending();
    }

    // What Settled waits for, and the boxes so far (for failure messages).
    std::string Describe() {
        TScanSession& session = fWindow->GetSession();
        const TOverviewRefreshController& overview = fWindow->GetOverviewHost().GetRefresh();
        std::string text = "enabled=" + std::to_string(fWindow->isEnabled()) +
                           " scanTask=" + std::to_string(session.HasScanTask()) +
                           " cleanupRefresh=" + std::to_string(session.IsCleanupRefreshActive()) +
                           " queueEmpty=" + std::to_string(session.GetReviewRefreshQueue().IsEmpty()) +
                           " diskCheck=" + std::to_string(Tree().IsDiskCheckPending()) +
                           " diskWait=" + std::to_string(Tree().GetDiskWait().IsWaiting()) +
                           " readers=" + std::to_string(session.HasActiveTreeReaders()) +
                           " recording=" + std::to_string(session.GetSpaceSavings().IsRecording()) +
                           " fileOp=" + std::to_string(IsFileOperationActive()) +
                           " overview=" + std::to_string(overview.IsOverviewAnalysisBusy()) +
                           " pending=" + std::to_string(overview.GetPending().IsPending()) +
                           " waiting=" + std::to_string(fMount ? fMount->GetWaiting() : 0) + "\n";
        for (const TMessageBoxRequest& box : fUser->Boxes())
            text += box.Caption + ": " + box.Text + "\n";
        return text + test::DiagnosticLogText();
    }

    // The scan reads the disk, then the mount comes over the folder it read.
    bool OpenAndMount() {
        for (const auto& [path, size] : fRemote)
            fDisk.WriteFile("remote/" + path, std::string(size, 'x'));
        fDisk.WriteFile("local/x.txt", "x");
        TMainWindowServices services = test::QuietWindowServices();
        services.OpenFile = [this](const std::string& path) { fOpened.push_back(path); };
        services.ShowProperties = [this](const std::string& path) { fOpened.push_back(path); };
        services.ShowInFileManager = [this](const std::string& path) { fOpened.push_back(path); };
        services.DescribeScanTarget = [this](const std::string& path) {
            TScanTarget target = MakeScanTarget(path);
            if (target.RootPath == fDisk / "remote" && fRootUnreadable.exchange(false)) {
                target.MountPoint = target.RootPath;
                target.DriveType = DRIVE_FIXED;
                target.FileSystemName.clear();
            }
            return target;
        };
        services.AskVolumeRetry = [this](QWidget*, const std::string& root) {
            fRetriesAsked.push_back(root);
            return true;
        };
        // Scanned from the command line: no start-up menu drops down.
        fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{fDisk.Path()}, services);
        fWindow->resize(1200, 800);
        fWindow->show();
        EXPECT_TRUE(Until([&] { return fWindow->GetCompletedScanCount() >= 1 && Settled(); }));
        fMount.emplace(fDisk / "remote", test::WindowThreadMountOptions(fRemote));
        return fMount->Mounted();
    }

    TFolderTree& Tree() { return fWindow->GetFolderTree(); }
    // The shown scan is of the path, complete.
    bool ScanOf(const std::string& path) {
        TIndexedRootFolder* scan = fWindow->GetSession().GetCurrentScan();
        return scan && scan->GetFullPath() == path && !fWindow->GetSession().HasScanTask();
    }
    TMainWindowFeatures& Features() { return fWindow->GetFeatures(); }
    bool InTree(const std::string& path) {
        return FindScanItemByPath(fWindow->GetSession().GetCurrentScan(), path) != nullptr;
    }
    TTreeNode* NodeOf(const std::string& path) {
        PNodeData data = Tree().FindNodeDataByPath(path);
        return data ? data->Node : nullptr;
    }
    // The user opens the folder's node with the Right key.
    void UserOpens(const std::string& folder) {
        TTreeNode* node = NodeOf(folder);
        ASSERT_NE(node, nullptr) << folder;
        Tree().GetView()->SetFocusedNode(node);
        QTest::keyClick(Tree().GetView(), Qt::Key_Right);
    }
    // No refresh or reader holds the tree: a command may change it.
    bool TreeFree() {
        TScanSession& session = fWindow->GetSession();
        return !session.IsCleanupRefreshActive() && session.GetReviewRefreshQueue().IsEmpty() &&
               !session.HasActiveTreeReaders();
    }
    // The file's row alone selected and focused in the tree, once what
    // revealing it started (its folder read again) has ended; for a change,
    // once nothing else holds the tree either (the overview's calculation).
    enum class TSelectFor { sfLooking, sfChange };
    void Select(const std::string& path, TSelectFor use = TSelectFor::sfLooking) {
        auto free = [&] {
            return TreeFree() && (use == TSelectFor::sfLooking ||
                                  (fWindow->GetSession().CanModifyTree() && !Tree().IsDiskCheckPending()));
        };
        ASSERT_TRUE(Until([&] { return free() && fWindow->RevealPathInTree(path); })) << path << Describe();
        ASSERT_TRUE(Until([&] { return free(); })) << Describe();
        ASSERT_TRUE(fWindow->RevealPathInTree(path)) << path << Describe();
    }
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        Tree().KeyDown(&event);
    }
    void RightClick(const std::string& path) {
        Select(path);
        ASSERT_EQ(Tree().GetView()->GetSelectedNodes().size(), 1u);
        TTreeNode* node = Tree().GetView()->GetSelectedNodes().front();
        const QRect rect = Tree().GetView()->visualRect(Tree().GetModel()->IndexOf(node));
        Tree().ContextPopup(rect.center(), true);
    }
    std::string Remote(const std::string& path) const { return fDisk / ("remote/" + path); }
    // The question of that caption that names the path was asked. (The
    // deletion itself leaves the file: on the mount it is not the entry the
    // scan found, which the deletion checks first.)
    bool Asked(const std::string& caption, const std::string& path) const {
        for (const TMessageBoxRequest& box : fUser->Boxes())
            if (box.Caption == caption && box.Text.find(path) != std::string::npos)
                return true;
        return false;
    }
};

// Every road that looks at the mount and acts on its answer, with every
// request of the mount waiting, or only its space (statfs), answered each time
// the window's thread looks: the window's thread never asks it.
TEST_F(MainWindowHungMountTest, NoRoadWaitsOnAMountThatDoesNotAnswer) {
    if (!OpenAndMount())
        GTEST_SKIP() << "no FUSE mount here";
    using test::TFuseWaits;
    int32_t scans = 0;
    const struct {
        const char* Road;
        TFuseWaits Waits;
        std::function<void()> Run;
        std::function<bool()> Done;
    } roads[] = {
        {"open a folder", TFuseWaits::fwEveryRequest,
         [&] {
             UserOpens(fDisk / "remote");
             ASSERT_TRUE(Until([&] { return NodeOf(Remote("docs")) != nullptr; }));
             UserOpens(Remote("docs"));
         },
         [&] { return Tree().GetView()->IsNodeExpanded(NodeOf(Remote("docs"))); }},
        {"right-click", TFuseWaits::fwEveryRequest,
         [&] {
             test::OnNextPopup([&](QMenu* menu) { test::Choose(menu, "Copy path"); });
             RightClick(Remote("docs/a.txt"));
         },
         [&] { return QApplication::clipboard()->text().toStdString() == Remote("docs/a.txt"); }},
        {"Enter", TFuseWaits::fwEveryRequest,
         [&] {
             Select(Remote("docs/b.txt"));
             Press(Qt::Key_Return);
         },
         [&] { return !fOpened.empty() && fOpened.back() == Remote("docs/b.txt"); }},
        {"Delete", TFuseWaits::fwEveryRequest,
         [&] {
             Select(Remote("old/d.txt"), TSelectFor::sfChange);
             fUser->Answer({idYes});
             Features().GetFileCommands().DeleteSelectedPermanently();
         },
         [&] { return Asked("Delete permanently?", Remote("old/d.txt")); }},
        {"Delete, its space waiting", TFuseWaits::fwStatfs,
         [&] {
             Select(Remote("docs/sub/c.txt"), TSelectFor::sfChange);
             fUser->Answer({idYes});
             Features().GetFileCommands().DeleteSelectedPermanently();
         },
         [&] { return Asked("Delete permanently?", Remote("docs/sub/c.txt")); }},
        {"Move to Trash", TFuseWaits::fwEveryRequest,
         [&] {
             Select(Remote("gone/e.txt"), TSelectFor::sfChange);
             fUser->Answer({idYes});
             Features().GetFileCommands().MoveSelectedToTrash();
         },
         [&] { return Asked("Move to Trash?", Remote("gone/e.txt")); }},
        {"a clean-up, its space waiting", TFuseWaits::fwStatfs,
         [&] {
             fUser->Answer({idYes});
             Features().GetTempAndTrash().CleanTemporaryFiles();
         },
         [&] { return !fMount->Exists("tmp/build.log"); }},
        {"a new scan", TFuseWaits::fwEveryRequest, [&] { fWindow->ScanFolder(Remote("docs")); },
         [&] { return ScanOf(Remote("docs")) && InTree(Remote("docs/b.txt")); }},
        {"Refresh", TFuseWaits::fwEveryRequest,
         [&] {
             scans = fWindow->GetCompletedScanCount();
             fWindow->GetRefreshButton()->click();
         },
         [&] { return fWindow->GetCompletedScanCount() > scans && ScanOf(Remote("docs")); }},
        {"Retry", TFuseWaits::fwEveryRequest,
         [&] {
             fRootUnreadable = true;
             fWindow->ScanFolder(fDisk / "remote");
         },
         [&] {
             return fRetriesAsked == std::vector<std::string>{fDisk / "remote"} && ScanOf(fDisk / "remote") &&
                    InTree(Remote("docs/b.txt"));
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.Road);
        const int32_t asked = fMount->GetAnsweredThreadRequests();
        fMount->Hold(road.Waits);
        fAnswering = true;
        road.Run();
        EXPECT_TRUE(Until([&] { return road.Done() && Settled(); })) << Describe();
        EXPECT_EQ(fMount->GetAnsweredThreadRequests(), asked) << "the window's thread asked the mount";
        fMount->Hold(TFuseWaits::fwNothing);
    }
}

// A scan of a folder that holds the mount, the mount never answering until
// the test's end: the scan goes on without it after a few seconds, its folder
// is a failed folder, not read, and the scan's errors name it in words.
TEST_F(MainWindowHungMountTest, AScanGoesOnWithoutAMountThatDoesNotAnswer) {
    if (!OpenAndMount())
        GTEST_SKIP() << "no FUSE mount here";
    fMount->Hold(test::TFuseWaits::fwEveryRequest);
    const int32_t asked = fMount->GetAnsweredThreadRequests();
    const std::string mountPoint = fDisk / "remote";
    int32_t scans = 0;
    const struct {
        const char* Road;
        std::function<void()> Run;
    } roads[] = {
        {"a new scan", [&] { fWindow->ScanFolder(fDisk.Path()); }},
        {"Refresh", [&] { fWindow->GetRefreshButton()->click(); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.Road);
        scans = fWindow->GetCompletedScanCount();
        road.Run();
        ASSERT_TRUE(Until([&] { return fWindow->GetCompletedScanCount() > scans && Settled(); }))
            << Describe();
        ASSERT_TRUE(ScanOf(fDisk.Path()));
        EXPECT_TRUE(InTree(fDisk / "local/x.txt"));
        EXPECT_TRUE(InTree(mountPoint));
        EXPECT_FALSE(InTree(Remote("docs")));
        const std::vector<TScanError> failed = fWindow->GetSession().GetCurrentScan()->GetFailedFolders();
        ASSERT_EQ(failed.size(), 1u) << Describe();
        EXPECT_EQ(failed[0].FileName, mountPoint);
        EXPECT_EQ(failed[0].MessageText, mountPoint + " does not answer: the folder was not read.");
        EXPECT_GT(fMount->GetWaiting(), 0) << "the mount answered";
    }
    EXPECT_EQ(fMount->GetAnsweredThreadRequests(), asked) << "the window's thread asked the mount";
}

// While the mount hangs a command shows that it waits, names the mount after
// a few seconds and can be cancelled; the folders of another file system are
// still compared with the disk, and a folder of the mount is left as read,
// not compared.
TEST_F(MainWindowHungMountTest, AHungMountHoldsUpOnlyItsOwnCommandsAndFolders) {
    if (!OpenAndMount())
        GTEST_SKIP() << "no FUSE mount here";
    UserOpens(fDisk / "remote");
    ASSERT_TRUE(Until([&] { return NodeOf(Remote("docs")) != nullptr && Settled(); })) << Describe();
    // The folder's watcher is in place while the mount answers: opened again,
    // the folder waits in its comparison with the disk.
    UserOpens(Remote("docs"));
    ASSERT_TRUE(Until([&] { return Settled(); })) << Describe();
    QTest::keyClick(Tree().GetView(), Qt::Key_Left);
    ASSERT_FALSE(Tree().GetView()->IsNodeExpanded(NodeOf(Remote("docs"))));
    fMount->Hold(test::TFuseWaits::fwEveryRequest);
    const int32_t asked = fMount->GetAnsweredThreadRequests();

    // A folder of the mount opens as the scan read it while it is compared.
    UserOpens(Remote("docs"));
    EXPECT_TRUE(Tree().GetView()->IsNodeExpanded(NodeOf(Remote("docs"))));
    ASSERT_TRUE(Until([&] { return fMount->GetWaiting() > 0; }));
    EXPECT_FALSE(Tree().GetModel()->IsOpeningWatches()) << "held at the watch's opening, not compared";
    // A folder of the local disk that changed is compared and read again meanwhile.
    fDisk.WriteFile("local/new.txt", "n");
    UserOpens(fDisk / "local");
    ASSERT_TRUE(Until([&] { return InTree(fDisk / "local/new.txt"); }));

    // A command on the mount waits, says so with the mount's name, and is cancelled.
    bool menuShown = false;
    auto* popups = new QTimer(fWindow.get());
    QObject::connect(popups, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuShown = true;
            popup->close();
        }
    });
    popups->start(5);
    RightClick(Remote("docs/a.txt"));
    TDiskWait& wait = Tree().GetDiskWait();
    ASSERT_TRUE(Until([&] { return wait.GetWindow() && !wait.GetWindow()->GetLineText(2).isEmpty(); }));
    EXPECT_EQ(wait.GetWindow()->GetLineText(2).toStdString(),
              fDisk / "remote does not answer. Cancel stops waiting for it.");
    wait.GetWindow()->GetCancelButton()->click();
    EXPECT_FALSE(wait.IsWaiting());
    EXPECT_EQ(wait.GetWindow(), nullptr);

    // The mount's folder did not answer in time: it stays as read, not compared.
    ASSERT_TRUE(Until([&] { return !Tree().IsDiskCheckPending(); }));
    EXPECT_TRUE(Tree().IsNotCompared(Remote("docs")));
    EXPECT_FALSE(Tree().IsNotCompared(fDisk / "local"));
    EXPECT_EQ(fMount->GetAnsweredThreadRequests(), asked) << "the window's thread asked the mount";
    // Once it answers, nothing the window cancelled happens.
    fMount->Hold(test::TFuseWaits::fwNothing);
    ASSERT_TRUE(Until([&] { return Settled(); }));
    EXPECT_FALSE(menuShown);
}

} // namespace
} // namespace bh
