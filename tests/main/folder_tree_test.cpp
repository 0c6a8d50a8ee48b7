// The folder tree as a user meets it in the window: nodes made only when a
// folder opens, the loose-files node, sorting by the header, files created,
// renamed and deleted on disk showing up, changes held while a reader holds
// the tree, selecting a path, the context menu, the keys and the Scan menu.

#include "foundation/options.h"
#include "main/fake_folder.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "main/widgets/overview_host.h"
#include "main/widgets/scan_menu.h"
#include "main/widgets/scan_status_bar.h"
#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "support/qt/modal_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/list_view_theme.h"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

class FolderTreeTest : public ::testing::Test {
protected:
    test::TempFolder fHome;
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    test::TempFolder fDisk;
    std::vector<std::string> fOpened;
    std::vector<std::string> fProperties;
    std::vector<std::string> fDrives{"/"};
    int fDriveQueries = 0;
    std::unique_ptr<TMainWindow> fWindow;
    // Qt's rules for item models, checked on every window's tree.
    std::unique_ptr<test::ModelChecks> fChecks;

    void TearDown() override {
        if (fChecks) {
            EXPECT_EQ(fChecks->Failures(), std::vector<std::string>{});
        }
        fChecks.reset();
        fWindow.reset();
        GetOptions().RecentFiles().clear();
        QCoreApplication::sendPostedEvents();
    }

    // photos: 3 subfolders (a 2 files, b 1 file, c empty), 2 files of its own.
    std::string MakePhotos() {
        fDisk.WriteFile("photos/a/one.jpg", std::string(3000, 'x'));
        fDisk.WriteFile("photos/a/two.jpg", std::string(100, 'x'));
        fDisk.WriteFile("photos/b/three.png", std::string(9000, 'x'));
        fDisk.MakeFolder("photos/c");
        fDisk.WriteFile("photos/big.raw", std::string(20000, 'x'));
        fDisk.WriteFile("photos/Notes.txt", "n");
        return fDisk / "photos";
    }

    TMainWindow& Open(const std::string& folder) {
        TMainWindowServices services;
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        services.OpenFile = [this](const std::string& path) { fOpened.push_back(path); };
        services.ShowProperties = [this](const std::string& path) { fProperties.push_back(path); };
        services.ListDriveRoots = [this] {
            ++fDriveQueries;
            return fDrives;
        };
        // The drives are the test's: mounts that other programs make meanwhile do not count.
        services.WatchMountTable = [](std::function<void()>) { return nullptr; };
        fChecks.reset();
        fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{folder}, std::move(services));
        fChecks = std::make_unique<test::ModelChecks>(fWindow->GetFolderTree().GetModel());
        fWindow->resize(1000, 600);
        fWindow->show();
        // The overview's search for possible duplicates reads the tree a while after the scan.
        EXPECT_TRUE(test::ProcessEventsUntil([&] {
            return fWindow->GetCompletedScanCount() >= 1 && !fWindow->GetSession().HasScanTask() &&
                   !fWindow->GetSession().HasActiveTreeReaders();
        }));
        return *fWindow;
    }

    TFolderTreeModel& Model() { return *fWindow->GetFolderTree().GetModel(); }
    TFolderTreeView& View() { return *fWindow->GetFolderTree().GetView(); }
    TTreeNode* Root() { return Model().GetRootNode(); }

    std::vector<std::string> Names(TTreeNode* node) {
        std::vector<std::string> names;
        for (const auto& child : node->Children)
            names.push_back(Model().CellText(child.get(), ftcName));
        return names;
    }
    TTreeNode* Child(TTreeNode* node, const std::string& name) {
        for (const auto& child : node->Children)
            if (child->Entry && child->Entry->GetName() == name)
                return child.get();
        return nullptr;
    }
    // The node at a path of names below the root, as the tree holds it now
    // (a rebuild makes new nodes): nothing is expanded for it.
    TTreeNode* At(const std::vector<std::string>& names) {
        TTreeNode* node = Root();
        for (const std::string& name : names) {
            if (!node)
                return nullptr;
            TTreeNode* next = Child(node, name);
            if (!next)
                for (const auto& child : node->Children)
                    if (TFakeFolder::From(child->Entry) && Model().CellText(child.get(), ftcName) == name)
                        next = child.get();
            node = next;
        }
        return node;
    }
    TTreeNode* Expand(TTreeNode* node) {
        View().SetNodeExpanded(node, true);
        return node;
    }
    // Clicks the "Columns" button as the user does; in the menu it drops down,
    // clicks the item `choose` (none when empty). The menu's items as shown,
    // "-" for a disabled one and "+" for a checked one before the caption.
    std::vector<std::string> ClickColumnsButton(const QString& choose = {}) {
        QToolButton* button = nullptr;
        for (QToolButton* candidate : fWindow->findChildren<QToolButton*>())
            if (candidate->text() == "Columns")
                button = candidate;
        EXPECT_NE(button, nullptr);
        if (!button)
            return {};
        std::vector<std::string> shown;
        // The menu runs its own loop: it is read and clicked from inside it.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            poll.stop();
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                shown.push_back(std::string(action->isEnabled() ? "" : "-") +
                                (action->isChecked() ? "+" : "") + action->text().toStdString());
                if (action->text() == choose)
                    chosen = action;
            }
            if (chosen)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
            else
                menu->close();
        });
        poll.start();
        QTest::mouseClick(button, Qt::LeftButton);
        return shown;
    }
    // Waits for the watchers and the window's state timer.
    bool Until(const std::function<bool()>& condition) { return test::ProcessEventsUntil(condition); }
};

TEST_F(FolderTreeTest, FoldersOpenLazilyAndTheirOwnFilesGoUnderOneNode) {
    Open(MakePhotos());
    ASSERT_NE(Root(), nullptr);
    EXPECT_TRUE(View().IsNodeExpanded(Root()));
    // Sorted by "Allocated Size", largest first; the empty folder last.
    EXPECT_EQ(Names(Root()), (std::vector<std::string>{"(2 files)", "b", "a", "c"}));
    TTreeNode* a = Child(Root(), "a");
    ASSERT_NE(a, nullptr);
    // Nothing below a closed folder exists yet, and it has no watcher.
    EXPECT_TRUE(a->Children.empty());
    EXPECT_FALSE(a->Has(vsChildrenCounted));
    EXPECT_TRUE(Model().hasChildren(Model().IndexOf(a)));
    EXPECT_FALSE(Model().hasChildren(Model().IndexOf(Child(Root(), "c"))));
    Expand(a);
    EXPECT_EQ(Names(a), (std::vector<std::string>{"one.jpg", "two.jpg"}));
    // Its watcher starts once the folder was opened off the UI thread; the
    // events may have rebuilt its node.
    ASSERT_TRUE(Until([&] { return !fWindow->GetFolderTree().IsDiskCheckPending(); }));
    a = Child(Root(), "a");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->Data->DirectoryMonitor, nullptr);
    EXPECT_TRUE(Child(a, "one.jpg")->Children.empty());

    TTreeNode* loose = Root()->Children.front().get();
    ASSERT_NE(TFakeFolder::From(loose->Entry), nullptr);
    EXPECT_EQ(Model().CellText(loose, ftcFiles), "2");
    EXPECT_EQ(Model().CellText(loose, ftcType), "Files");
    EXPECT_EQ(Model().CellText(loose, ftcPath), fDisk / "photos");
    Expand(loose);
    EXPECT_EQ(Names(loose), (std::vector<std::string>{"big.raw", "Notes.txt"}));
    EXPECT_EQ(loose->Data->DirectoryMonitor, nullptr);
    EXPECT_EQ(Model().CellText(Child(loose, "Notes.txt"), ftcPath), fDisk / "photos/Notes.txt");
    EXPECT_EQ(Model().CellText(Child(loose, "Notes.txt"), ftcFiles), "");
}

TEST_F(FolderTreeTest, EachColumnSortsWithItsOwnFirstDirection) {
    Open(MakePhotos());
    TTreeNode* loose = Expand(Root()->Children.front().get());
    ASSERT_EQ(loose->Children.size(), 2u);
    struct Case {
        int32_t Column;
        TSortDirection First;
        // The root's children after the first click, from the order by name.
        std::vector<std::string> Folders;
    } cases[] = {
        {ftcName, sdAscending, {"(2 files)", "a", "b", "c"}},
        {ftcSize, sdDescending, {"(2 files)", "b", "a", "c"}},
        {ftcFiles, sdDescending, {"(2 files)", "a", "b", "c"}}, // equal counts keep their order
        {ftcType, sdAscending, {"(2 files)", "a", "b", "c"}},   // "Files" before "Folder"
        {ftcPath, sdAscending, {"(2 files)", "a", "b", "c"}},   // the loose files have their folder's path
        {ftcFolders, sdDescending, {"(2 files)", "a", "b", "c"}},
    };
    for (const Case& c : cases) {
        if (c.Column == ftcName)
            fWindow->GetFolderTree().ApplySort(ftcSize, sdDescending);
        else
            fWindow->GetFolderTree().ApplySort(ftcName, sdAscending);
        fWindow->GetFolderTree().HeaderClick(c.Column, Qt::LeftButton, {});
        EXPECT_EQ(Model().GetSortColumn(), c.Column);
        EXPECT_EQ(Model().GetSortDirection(), c.First) << c.Column;
        EXPECT_EQ(View().header()->sortIndicatorSection(), c.Column);
        EXPECT_EQ(Names(Root()), c.Folders) << c.Column;
        // Ties keep their order; a second click reverses.
        fWindow->GetFolderTree().HeaderClick(c.Column, Qt::LeftButton, {});
        EXPECT_NE(Model().GetSortDirection(), c.First);
    }
    // Every other column starts descending too.
    for (int32_t column : {ftcAllocatedSize, ftcPercentOfParent, ftcCreated, ftcModified, ftcAccessed}) {
        fWindow->GetFolderTree().HeaderClick(column, Qt::LeftButton, {});
        EXPECT_EQ(Model().GetSortDirection(), sdDescending) << column;
    }
    // Names compare with the ASCII letters folded; the loose files sort too.
    fWindow->GetFolderTree().HeaderClick(ftcName, Qt::LeftButton, {});
    EXPECT_EQ(Names(loose), (std::vector<std::string>{"big.raw", "Notes.txt"}));
    fWindow->GetFolderTree().HeaderClick(ftcName, Qt::LeftButton, {});
    EXPECT_EQ(Names(loose), (std::vector<std::string>{"Notes.txt", "big.raw"}));
    // The middle button does nothing.
    fWindow->GetFolderTree().HeaderClick(ftcSize, Qt::MiddleButton, {});
    EXPECT_EQ(Model().GetSortColumn(), ftcName);
}

// What the session tells its features of entries that left the tree.
struct RemovalCounter : IScanSessionObserver {
    int Removals = 0;
    void OnTreeEntriesRemoved() override { ++Removals; }
};

TEST_F(FolderTreeTest, FilesCreatedRenamedAndDeletedOnDiskShowUp) {
    TMainWindow& window = Open(MakePhotos());
    RemovalCounter removed;
    TObserverRegistration heard = window.GetSession().AddObserver(removed, "Removals");
    Expand(At({"a"}));
    auto namesOfA = [&] { return At({"a"}) ? Names(At({"a"})) : std::vector<std::string>{}; };

    fDisk.WriteFile("photos/a/new.jpg", std::string(50000, 'n'));
    ASSERT_TRUE(Until([&] { return At({"a", "new.jpg"}) != nullptr; }));
    EXPECT_EQ(namesOfA().front(), "new.jpg"); // re-sorted: the largest first
    EXPECT_EQ(At({"a"})->Entry->AsFolder()->GetTotalFileNumber(), 3);
    EXPECT_EQ(removed.Removals, 0);

    ASSERT_EQ(std::rename((fDisk / "photos/a/new.jpg").c_str(), (fDisk / "photos/a/renamed.jpg").c_str()), 0);
    ASSERT_TRUE(Until([&] { return At({"a", "renamed.jpg"}) != nullptr; }));
    EXPECT_EQ(At({"a", "new.jpg"}), nullptr);
    EXPECT_EQ(Model().CellText(At({"a", "renamed.jpg"}), ftcName), "renamed.jpg");

    // Renamed onto an existing name: the replaced entry's node goes.
    ASSERT_EQ(std::rename((fDisk / "photos/a/renamed.jpg").c_str(), (fDisk / "photos/a/two.jpg").c_str()), 0);
    ASSERT_TRUE(Until([&] { return At({"a", "renamed.jpg"}) == nullptr && namesOfA().size() == 2; }));
    EXPECT_EQ(namesOfA(), (std::vector<std::string>{"two.jpg", "one.jpg"}));

    const int renames = removed.Removals;
    EXPECT_GE(renames, 1);
    ASSERT_EQ(std::remove((fDisk / "photos/a/one.jpg").c_str()), 0);
    ASSERT_TRUE(Until([&] { return At({"a", "one.jpg"}) == nullptr; }));
    EXPECT_EQ(removed.Removals, renames + 1);
    EXPECT_EQ(At({"a"})->Entry->AsFolder()->GetTotalFileNumber(), 1);
    EXPECT_EQ(namesOfA(), (std::vector<std::string>{"two.jpg"}));

    // A file arriving beside subfolders joins the loose-files node when it is rebuilt.
    fDisk.WriteFile("photos/later.txt", "l");
    ASSERT_TRUE(Until([&] { return At({"(3 files)"}) != nullptr; }));
    EXPECT_TRUE(View().IsNodeExpanded(At({"a"}))); // kept open through the rebuild
    // A folder arriving adds its node at once.
    fDisk.MakeFolder("photos/d");
    ASSERT_TRUE(Until([&] { return At({"d"}) != nullptr; }));
}

TEST_F(FolderTreeTest, ChangesWaitWhileAReaderHoldsTheTreeAndFollowInOrder) {
    TMainWindow& window = Open(MakePhotos());
    Expand(Child(Root(), "b"));
    // Looked up again after events: a resort frees nodes.
    const auto b = [&] { return Child(Root(), "b"); };
    // Opened, it is compared with the disk first.
    ASSERT_TRUE(Until([&] { return !window.GetFolderTree().IsDiskCheckPending(); }));
    TIndexedRootFolder* scan = window.GetSession().GetCurrentScan();
    ITreeReaderLeasePtr lease =
        window.GetSession().TryAcquireTreeReaderLease(scan, window.GetSession().GetGeneration());
    ASSERT_NE(lease, nullptr);
    EXPECT_TRUE(window.GetSession().IsScanTreeBusy());
    EXPECT_FALSE(window.GetSession().CanStartTreeReader());

    fDisk.WriteFile("photos/b/first.txt", "1");
    ASSERT_TRUE(Until([&] { return window.GetSession().GetDeferredChanges().GetCount() >= 1; }));
    ASSERT_EQ(std::remove((fDisk / "photos/b/three.png").c_str()), 0);
    ASSERT_TRUE(Until([&] { return window.GetSession().GetDeferredChanges().GetCount() >= 2; }));
    test::ProcessEventsUntil([] { return false; }, 700); // the state timer ticks: still held
    EXPECT_EQ(Names(b()), (std::vector<std::string>{"three.png"}));
    EXPECT_EQ(b()->Entry->AsFolder()->GetTotalFileNumber(), 1);

    lease->Complete();
    ASSERT_TRUE(Until([&] { return window.GetSession().GetDeferredChanges().GetCount() == 0; }));
    EXPECT_EQ(Names(b()), (std::vector<std::string>{"first.txt"}));
    EXPECT_TRUE(window.GetSession().CanStartTreeReader());
}

// Files added and deleted on disk while nobody watched, in a folder and one
// level below it, show with their totals once the user opens the folder;
// a folder gone leaves the tree.
TEST_F(FolderTreeTest, AFolderTheUserOpensShowsWhatChangedOnDiskWithItsTotals) {
    fDisk.WriteFile("photos/d/inner/old.txt", std::string(1000, 'o'));
    TMainWindow& window = Open(MakePhotos());
    // "d" was open once: its nodes stay while it is closed.
    Expand(At({"d"}));
    View().SetNodeExpanded(At({"d"}), false);
    // Looked up again after events: a rescan would replace it.
    const auto scan = [&] { return window.GetSession().GetCurrentScan(); };
    const int64_t files = scan()->GetTotalFileNumber();
    const int64_t size = scan()->GetTotalFolderSize();
    auto userOpens = [&](TTreeNode* node) {
        ASSERT_NE(node, nullptr);
        View().SetFocusedNode(node);
        QTest::keyClick(&View(), Qt::Key_Right);
    };
    // Open, with these rows in any order.
    auto opened = [&](const std::vector<std::string>& names, std::vector<std::string> rows) {
        std::sort(rows.begin(), rows.end());
        return Until([&] {
            TTreeNode* node = At(names);
            if (!node || !View().IsNodeExpanded(node) || window.GetSession().IsCleanupRefreshActive())
                return false;
            std::vector<std::string> shown = Names(node);
            std::sort(shown.begin(), shown.end());
            return shown == rows;
        });
    };

    fDisk.WriteFile("photos/a/new.jpg", std::string(50000, 'n'));
    userOpens(At({"a"}));
    ASSERT_TRUE(opened({"a"}, {"new.jpg", "one.jpg", "two.jpg"}));
    EXPECT_EQ(Model().CellText(At({"a"}), ftcFiles), "3");
    EXPECT_EQ(At({"a"})->Entry->AsFolder()->GetTotalFolderSize(), 53100);

    // Its only file gone, a folder opens empty.
    std::filesystem::remove(fDisk / "photos/b/three.png");
    userOpens(At({"b"}));
    ASSERT_TRUE(Until([&] {
        return At({"b"}) && Model().CellText(At({"b"}), ftcFiles) == "0" &&
               !window.GetSession().IsCleanupRefreshActive();
    }));
    EXPECT_TRUE(At({"b"})->Children.empty());

    // One level below, and in the folder itself.
    fDisk.WriteFile("photos/d/inner/added.bin", std::string(7000, 'a'));
    std::filesystem::remove(fDisk / "photos/d/inner/old.txt");
    fDisk.WriteFile("photos/d/d.txt", "d");
    userOpens(At({"d"}));
    ASSERT_TRUE(opened({"d"}, {"inner", "(1 file)"}));
    EXPECT_EQ(Model().CellText(At({"d", "inner"}), ftcFiles), "1");
    EXPECT_EQ(At({"d", "inner"})->Entry->AsFolder()->GetTotalFolderSize(), 7000);
    EXPECT_EQ(Model().CellText(At({"d"}), ftcFiles), "2");
    EXPECT_EQ(scan()->GetTotalFileNumber(), files + 1);
    EXPECT_EQ(scan()->GetTotalFolderSize(), size + 50000 - 9000 + 7000 - 1000 + 1);

    // A folder gone leaves the tree when its folder opens again.
    std::filesystem::remove(fDisk / "photos/c");
    View().SetNodeExpanded(Root(), false);
    userOpens(Root());
    ASSERT_TRUE(opened({}, {"(2 files)", "a", "b", "d"}));
    EXPECT_EQ(scan()->GetTotalFolderNumber(), 4);
}

TEST_F(FolderTreeTest, LeasesFollowTheWindowsRules) {
    TMainWindow& window = Open(MakePhotos());
    TIndexedRootFolder* scan = window.GetSession().GetCurrentScan();
    const int32_t generation = window.GetSession().GetGeneration();
    EXPECT_EQ(window.GetSession().TryAcquireTreeReaderLease(scan, generation + 1), nullptr);
    EXPECT_EQ(window.GetSession().TryAcquireTreeReaderLease(nullptr, generation), nullptr);

    // A background reader holds back modifications, not other analyses.
    ITreeReaderLeasePtr background = window.GetSession().TryAcquireTreeReaderLease(
        scan, generation, {.HoldsAnalysesBack = false, .AllowAfterPublish = true});
    ASSERT_NE(background, nullptr);
    EXPECT_TRUE(window.GetSession().CanStartTreeReader());
    EXPECT_FALSE(window.GetSession().CanModifyTree());
    background->Complete();
    EXPECT_TRUE(window.GetSession().CanModifyTree());

    // A reader that raises still gives its lease back, on the UI thread.
    ITreeReaderLeasePtr lease = window.GetSession().TryAcquireTreeReaderLease(scan, generation);
    std::atomic<bool> ran{false};
    ITaskPtr task = window.GetSession().StartTreeReaderTask(lease, [&ran] {
        ran = true;
        throw std::runtime_error("reader failed");
    });
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(Until([&] { return ran && !window.GetSession().HasActiveTreeReaders(); }));
    EXPECT_EQ(window.GetSession().StartTreeReaderTask(nullptr, [] {}), nullptr);

    // Closing while a reader runs cancels it and waits for its lease.
    ITreeReaderLeasePtr reader = window.GetSession().TryAcquireTreeReaderLease(scan, generation);
    bool cancelled = false;
    reader->SetCancellation([&cancelled] { cancelled = true; });
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.GetSession().TryAcquireTreeReaderLease(scan, generation), nullptr);
    reader->Complete();
    EXPECT_TRUE(Until([&] { return !window.isVisible(); }));
}

TEST_F(FolderTreeTest, LostChangesReadTheFolderAgain) {
    TMainWindow& window = Open(MakePhotos());
    TTreeNode* a = Expand(Child(Root(), "a"));
    View().SelectNode(a, true);
    // Files the watcher never reported, then the overflow report: the folder itself.
    fDisk.WriteFile("photos/a/sub/inner.txt", "i");
    fDisk.WriteFile("photos/a/unseen.jpg", std::string(4000, 'u'));
    TFileSystemChangeRecord overflow;
    overflow.ChangeKind = fcModify;
    overflow.FileName = fDisk / "photos/a";
    window.GetFolderTree().HandleFolderFileSystemChange(a->Data.get(), overflow);
    // Read again off the UI thread; the node may be a new one afterwards.
    ASSERT_TRUE(Until([&] {
        return At({"a"}) && Names(At({"a"})) == std::vector<std::string>{"(3 files)", "sub"};
    }));
    a = At({"a"});
    EXPECT_EQ(a->Entry->AsFolder()->GetTotalFileNumber(), 4);
    EXPECT_TRUE(View().IsNodeExpanded(a));
    EXPECT_NE(a->Data->DirectoryMonitor, nullptr);
    // The selection was restored by path.
    EXPECT_EQ(window.GetFolderTree().GetSelectedNode(), a);
    EXPECT_TRUE(View().IsNodeSelected(a));
}

TEST_F(FolderTreeTest, LostChangesAtTheScanRootReadItAgainInPlace) {
    TMainWindow& window = Open(MakePhotos());
    Expand(Child(Root(), "a"));
    fDisk.WriteFile("photos/unseen.jpg", std::string(4000, 'u'));
    TFileSystemChangeRecord overflow;
    overflow.ChangeKind = fcModify;
    overflow.FileName = fDisk / "photos";
    // Listing the root again must not show the scan anew under the rebuild.
    window.GetFolderTree().HandleFolderFileSystemChange(Root()->Data.get(), overflow);
    ASSERT_TRUE(Until([&] { return At({"(3 files)"}) != nullptr && At({"a", "one.jpg"}) != nullptr; }));
    EXPECT_EQ(window.GetSession().GetCurrentScan()->GetTotalFileNumber(), 6);
    EXPECT_TRUE(View().IsNodeExpanded(Root()));
    EXPECT_TRUE(View().IsNodeExpanded(At({"a"})));
}

TEST_F(FolderTreeTest, SelectingAPathOpensTheWayThroughTheLooseFiles) {
    TMainWindow& window = Open(MakePhotos());
    ASSERT_TRUE(window.RevealPathInTree(fDisk / "photos/Notes.txt"));
    TTreeNode* selected = window.GetFolderTree().GetSelectedNode();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->Entry->GetFullPath(), fDisk / "photos/Notes.txt");
    EXPECT_TRUE(View().IsNodeExpanded(selected->Parent));
    EXPECT_NE(TFakeFolder::From(selected->Parent->Entry), nullptr);
    EXPECT_EQ(View().GetFocusedNode(), selected);
    EXPECT_EQ(window.GetStatusBarPanels()->edtCurrentPath->text().toStdString(), fDisk / "photos/Notes.txt");

    ASSERT_TRUE(window.RevealPathInTree(fDisk / "photos/a/two.jpg/"));
    EXPECT_EQ(window.GetFolderTree().GetSelectedNode()->Entry->GetFullPath(), fDisk / "photos/a/two.jpg");
    EXPECT_EQ(View().GetSelectedNodes().size(), 1u);
    ASSERT_TRUE(window.RevealPathInTree(fDisk / "photos"));
    EXPECT_EQ(window.GetFolderTree().GetSelectedNode(), Root());
    // Outside the scan, or a name it does not hold: nothing changes.
    EXPECT_FALSE(window.RevealPathInTree(fDisk / "photosX"));
    EXPECT_FALSE(window.RevealPathInTree(fDisk / "photos/A"));
    EXPECT_FALSE(window.RevealPathInTree("/elsewhere"));
    EXPECT_EQ(window.GetFolderTree().GetSelectedNode(), Root());
}

TEST_F(FolderTreeTest, RefreshKeepsTheSelectionAndTheFoldersThatWereOpen) {
    TMainWindow& window = Open(MakePhotos());
    fDisk.WriteFile("photos/b/inner/deep.txt", "d");
    Expand(At({"a"}));
    Expand(At({"(2 files)"}));
    Expand(At({"b"}));
    ASSERT_TRUE(window.RevealPathInTree(fDisk / "photos/a/one.jpg"));
    // Meanwhile on disk: "b" goes, "a" gains a file.
    std::filesystem::remove_all(fDisk / "photos/b");
    fDisk.WriteFile("photos/a/new.jpg", "n");

    // The watcher may hear of a change the refresh already read and have its folder read again, its
    // rows let go meanwhile: the tree is looked at once all that ended.
    const auto refreshedAndSettled = [&](int32_t scans) {
        return Until([&] {
            return window.GetCompletedScanCount() >= scans && !window.GetSession().HasScanTask() &&
                   !window.GetSession().HasActiveTreeReaders() &&
                   !window.GetFolderTree().IsDiskCheckPending();
        });
    };
    QToolButton* refresh = window.GetRefreshButton();
    ASSERT_TRUE(refresh->isEnabled());
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(refreshedAndSettled(2));
    EXPECT_EQ(Names(Root()), (std::vector<std::string>{"(2 files)", "a", "c"}));
    EXPECT_TRUE(View().IsNodeExpanded(Root()));
    EXPECT_TRUE(View().IsNodeExpanded(At({"a"})));
    EXPECT_TRUE(View().IsNodeExpanded(At({"(2 files)"})));
    EXPECT_FALSE(View().IsNodeExpanded(At({"c"})));
    EXPECT_EQ(Names(At({"a"})), (std::vector<std::string>{"one.jpg", "two.jpg", "new.jpg"}));
    ASSERT_NE(window.GetFolderTree().GetSelectedNode(), nullptr);
    EXPECT_EQ(window.GetFolderTree().GetSelectedNode(), At({"a", "one.jpg"}));
    EXPECT_EQ(View().GetSelectedNodes(), std::vector<TTreeNode*>{At({"a", "one.jpg"})});
    EXPECT_EQ(window.GetStatusBarPanels()->edtCurrentPath->text().toStdString(), fDisk / "photos/a/one.jpg");

    // A selected item that is gone leaves nothing selected; the open folders that remain stay open.
    std::filesystem::remove(fDisk / "photos/a/one.jpg");
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(refreshedAndSettled(3));
    EXPECT_TRUE(View().IsNodeExpanded(At({"a"})));
    EXPECT_TRUE(View().GetSelectedNodes().empty());
}

TEST_F(FolderTreeTest, APathTypedIntoThePathBoxIsSelectedAndTheTreeTakesTheFocus) {
    TMainWindow& window = Open(MakePhotos());
    test::ScopedEnv photos("BH_PHOTOS", fDisk / "photos");
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QLineEdit* box = window.GetStatusBarPanels()->edtCurrentPath;
    struct Case {
        std::string Typed;
        std::string Selected; // empty: not in the scan
    } cases[] = {
        {"\"" + fDisk / "photos/a/two.jpg" + "\"", fDisk / "photos/a/two.jpg"},
        {"${BH_PHOTOS}/b", fDisk / "photos/b"},
        {fDisk / "photos/nothing", ""},
    };
    for (const Case& c : cases) {
        View().setFocus();
        // Ctrl+L, as the user does, wherever the focus is.
        QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
        ASSERT_EQ(window.focusWidget(), box);
        EXPECT_EQ(box->selectedText(), box->text());
        QTest::keyClicks(box, QString::fromStdString(c.Typed));
        QTest::keyClick(box, Qt::Key_Return);
        if (c.Selected.empty()) {
            // The typed text stays for correction.
            EXPECT_EQ(window.focusWidget(), box) << c.Typed;
            EXPECT_EQ(box->text().toStdString(), c.Typed);
            continue;
        }
        ASSERT_NE(window.GetFolderTree().GetSelectedNode(), nullptr) << c.Typed;
        EXPECT_EQ(window.GetFolderTree().GetSelectedNode()->Entry->GetFullPath(), c.Selected);
        EXPECT_EQ(window.focusWidget(), &View()) << c.Typed;
        EXPECT_EQ(box->text().toStdString(), c.Selected);
    }
}

TEST_F(FolderTreeTest, ContextMenuKeysAndDoubleClickActOnTheSelection) {
    TMainWindow& window = Open(MakePhotos());
    Expand(Child(Root(), "a"));
    // Looked up again after events: a resort frees nodes.
    const auto a = [&] { return Child(Root(), "a"); };
    const auto one = [&] { return Child(a(), "one.jpg"); };
    const auto two = [&] { return Child(a(), "two.jpg"); };
    auto pointOf = [&](TTreeNode* node) { return View().visualRect(Model().IndexOf(node)).center(); };
    QMenu* menu = window.GetFolderTree().GetContextMenu();

    // Right-clicking an unselected node selects only it; the window's items
    // come first, then what the desktop offers for one file.
    View().SelectNode(Child(Root(), "b"), true);
    std::vector<std::string> shown;
    auto closeMenu = [&shown](QMenu* popup) {
        shown = test::MenuCaptions(popup);
        popup->close();
    };
    test::OnNextPopup(closeMenu);
    window.GetFolderTree().ContextPopup(pointOf(one()), true);
    // The menu shows once its rows were looked at on disk, off the UI thread.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(View().GetSelectedNodes(), std::vector<TTreeNode*>{one()});
    EXPECT_EQ(shown, (std::vector<std::string>{"Open in File Manager", "Copy full path", "Search here",
                                               "Find duplicates here", "Refresh", "-", "Compress", "Zip", "-",
                                               "Open", "Copy path", "-", "Move to Trash",
                                               "Delete Permanently...", "Properties"}));
    // Inside a multi-selection it keeps the selection.
    View().SelectNode(two(), false);
    shown.clear();
    test::OnNextPopup(closeMenu);
    window.GetFolderTree().ContextPopup(pointOf(one()), true);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(View().GetSelectedNodes().size(), 2u);
    EXPECT_EQ(shown.back(), "Delete Permanently...");
    // From the keyboard there is no node under the mouse: no menu.
    shown.clear();
    window.GetFolderTree().ContextPopup(pointOf(one()), false);
    EXPECT_TRUE(shown.empty());
    std::vector<std::string> captions;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            captions.push_back(action->text().toStdString());
    // The features put their commands in their groups (a repository's removal joins "Refresh", hidden
    // unless one repository is selected).
    EXPECT_EQ(captions, (std::vector<std::string>{"Open in File Manager", "Copy full path", "Search here",
                                                  "Find duplicates here", "Refresh",
                                                  "Move repository to Trash...", "Compress", "Zip"}));

    // A selection across levels keeps only the level it started on.
    View().SelectNode(Child(Root(), "b"), false);
    EXPECT_EQ(View().GetSelectedNodes().size(), 2u);

    // Enter opens a file, Alt+Enter shows its properties, a double-click opens
    // it: each once its entry was looked at on disk.
    const auto looked = [] { return test::ProcessEventsUntil([] { return !TDiskWait::IsAnyWaiting(); }); };
    View().SelectNode(one(), true);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    window.GetFolderTree().KeyDown(&enter);
    ASSERT_TRUE(looked());
    QKeyEvent altEnter(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier);
    window.GetFolderTree().KeyDown(&altEnter);
    ASSERT_TRUE(looked());
    window.GetFolderTree().NodeDoubleClick(two());
    ASSERT_TRUE(looked());
    window.GetFolderTree().NodeDoubleClick(a());
    ASSERT_TRUE(looked());
    EXPECT_EQ(fOpened, (std::vector<std::string>{fDisk / "photos/a/one.jpg", fDisk / "photos/a/two.jpg"}));
    EXPECT_EQ(fProperties, std::vector<std::string>{fDisk / "photos/a/one.jpg"});
    // Enter on a folder opens nothing.
    View().SelectNode(a(), true);
    window.GetFolderTree().KeyDown(&enter);
    ASSERT_TRUE(looked());
    EXPECT_EQ(fOpened.size(), 2u);
}

TEST_F(FolderTreeTest, TheScanMenuFollowsDrivesAndRecentFolders) {
    // The known folders that exist, each once, with their paths lined up.
    test::ScopedEnv home("HOME", fHome.Path());
    test::ScopedEnv temp("TMPDIR", fHome.MakeFolder("Downloads"));
    fHome.MakeFolder("Documents");
    fHome.MakeFolder("Downloads");
    TMainWindow& window = Open(MakePhotos());
    QMenu* menu = window.GetScanMenu().GetMenu();
    menu->hide();
    // Which known folders exist comes from off the UI thread.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window.GetScanMenu().IsReadingKnownFolders(); }));
    auto texts = [menu] {
        std::vector<std::string> shown;
        for (QAction* action : menu->actions())
            if (action->isVisible())
                shown.push_back(action->isSeparator() ? "|" + action->text().toStdString()
                                                      : action->text().toStdString());
        return shown;
    };
    auto drives = [&] {
        std::vector<std::string> shown = texts();
        auto from = std::find(shown.begin(), shown.end(), "|Drives");
        auto to = std::find(from, shown.end(), "|");
        return std::vector<std::string>(from + 1, to);
    };
    QMenu* myFolders = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "My Folders")
            myFolders = action->menu();
    ASSERT_NE(myFolders, nullptr);
    std::vector<std::string> folders;
    for (QAction* action : myFolders->actions())
        folders.push_back(action->text().toStdString());
    ASSERT_EQ(folders.size(), 3u);
    const std::string thinSpace = "\u2009";
    EXPECT_EQ(folders[0].rfind("Home" + thinSpace, 0), 0u) << folders[0];
    EXPECT_NE(folders[1].find(thinSpace + fHome.Path() + "/Documents"), std::string::npos) << folders[1];
    EXPECT_NE(folders[2].find(fHome.Path() + "/Downloads"), std::string::npos);
    // "Temp" names the Downloads folder too here: it is not listed again.
    for (QAction* action : menu->actions()) {
        if (action->text() != "Program Folders")
            continue;
        for (QAction* entry : action->menu()->actions()) {
            EXPECT_EQ(entry->text().toStdString().find("Downloads"), std::string::npos);
        }
    }

    fDrives = {"/", "/mnt/b"};
    window.GetScanMenu().CheckRebuild();
    EXPECT_EQ(texts().front(), "Select folder...");
    EXPECT_EQ(drives(), (std::vector<std::string>{"/", "/mnt/b"}));

    // A drive that arrives takes its sorted place; ten notifications refresh once.
    fDrives = {"/", "/mnt/A", "/mnt/b"};
    const int queries = fDriveQueries;
    for (int i = 0; i < 10; ++i)
        window.GetScanMenu().RequestDrivesRefresh();
    test::ProcessEventsUntil([] { return false; }, 50);
    EXPECT_EQ(fDriveQueries, queries + 1);
    EXPECT_EQ(drives(), (std::vector<std::string>{"/", "/mnt/A", "/mnt/b"}));
    QAction* aButton = menu->actions()[2];
    fDrives = {"/", "/mnt/b"};
    window.GetScanMenu().CheckRebuild();
    EXPECT_EQ(drives(), (std::vector<std::string>{"/", "/mnt/b"}));
    fDrives = {"/", "/mnt/A", "/mnt/b"};
    window.GetScanMenu().CheckRebuild();
    EXPECT_EQ(drives(), (std::vector<std::string>{"/", "/mnt/A", "/mnt/b"}));
    EXPECT_EQ(menu->actions()[2], aButton); // the same button again

    // The scanned folder is the one recent folder; newest first, the rest hidden.
    std::vector<std::string> shown = texts();
    auto recent = std::find(shown.begin(), shown.end(), "|Recent");
    ASSERT_NE(recent, shown.end());
    EXPECT_EQ(std::vector<std::string>(recent + 1, shown.end()), std::vector<std::string>{fDisk / "photos"});
    EXPECT_EQ(window.GetScanMenu().GetRecentFiles(), std::vector<std::string>{fDisk / "photos"});
}

TEST_F(FolderTreeTest, ColumnsFollowTheMenuAndComeBackAfterARestart) {
    Open(MakePhotos());
    // The "Columns" button drops down every column; "Name" and "Size Change" are not the user's to switch.
    EXPECT_EQ(
        ClickColumnsButton(),
        (std::vector<std::string>{"-+Name", "-Size Change", "+Size", "+Allocated Size", "+Files", "+Folders",
                                  "+% of Parent", "+Created", "+Modified", "+Accessed", "+Type", "+Path"}));
    ClickColumnsButton("Created");
    QHeaderView* header = View().header();
    EXPECT_TRUE(header->isSectionHidden(ftcCreated));
    EXPECT_EQ(ClickColumnsButton()[ftcCreated], "Created");
    header->resizeSection(ftcPath, 321);
    header->moveSection(header->visualIndex(ftcType), 1);
    fChecks.reset();
    fWindow.reset();

    Open(MakePhotos());
    header = View().header();
    EXPECT_TRUE(header->isSectionHidden(ftcCreated));
    EXPECT_FALSE(header->isSectionHidden(ftcModified));
    EXPECT_EQ(header->sectionSize(ftcPath), 321);
    EXPECT_EQ(header->visualIndex(ftcName), 0);
    EXPECT_EQ(header->visualIndex(ftcType), 1);
    // "Size Change" shows only in the comparison view, whatever was saved.
    EXPECT_TRUE(header->isSectionHidden(ftcSizeChange));
    ClickColumnsButton("Created");
    EXPECT_FALSE(header->isSectionHidden(ftcCreated));
    EXPECT_EQ(header->sectionSize(ftcCreated), View().DefaultColumnWidth(ftcCreated));
}

TEST_F(FolderTreeTest, TheDefaultColumnsShowWholeTextsAndTheSortArrowPointsTheWayOfTheSort) {
    std::string folder = MakePhotos();
    std::string archive = fDisk.WriteFile("photos/backup.gz", std::string(5'000'000, 'z'));
    ASSERT_EQ(::link(archive.c_str(), (fDisk / "photos/a/backup.gz").c_str()), 0);
    ASSERT_EQ(::link(archive.c_str(), (fDisk / "photos/b/backup.gz").c_str()), 0);
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        Open(folder);
        // The tree takes the window's whole width, so that every column's header is in view.
        fWindow->GetOverviewHost().ShowOverviewPane(false);
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return View().width() > 900; }));
        TTreeNode* loose = Expand(At({"(3 files)"}));
        TTreeNode* shared = Child(loose, "backup.gz");
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(Model().CellText(shared, ftcAllocatedSize), "4.8 MB shared (3 links)");
        EXPECT_EQ(Model().CellText(shared, ftcType), "Gzip archive");
        QHeaderView* header = View().header();
        const QFontMetrics metrics = View().fontMetrics();
        // A cell's text keeps 4 pixels free on each side and one more at the right.
        auto fits = [&](int column, const std::string& text) {
            return metrics.horizontalAdvance(QString::fromStdString(text)) + 9 <= header->sectionSize(column);
        };
        for (int column = ftcSize; column <= ftcType; ++column) {
            if (header->isSectionHidden(column))
                continue;
            EXPECT_GE(header->sectionSize(column), ListViewHeaderSectionWidth(header, column)) << column;
            for (TTreeNode* node : {Root(), loose, shared, Child(loose, "Notes.txt"), At({"a"})})
                EXPECT_TRUE(fits(column, Model().CellText(node, column)))
                    << column << ": " << Model().CellText(node, column) << " in "
                    << header->sectionSize(column);
        }
        // Sorted by "Allocated Size", largest first: the arrow points down, in the
        // style's header and in the dark one alike. Clicking again sorts up.
        for (Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
            ASSERT_EQ(header->sortIndicatorSection(), ftcAllocatedSize);
            ASSERT_EQ(header->sortIndicatorOrder(), order);
            QImage image = header->grab().toImage();
            const int right =
                header->sectionViewportPosition(ftcAllocatedSize) + header->sectionSize(ftcAllocatedSize);
            // The arrow is the text-coloured ink in the section's right 24 pixels; its
            // widest row is its base, at the top of an arrow pointing down.
            int widestRow = -1, widest = 0, top = image.height(), bottom = -1;
            const QColor background = image.pixelColor(right - 24, 1);
            for (int y = 1; y < image.height() - 1; ++y) {
                int ink = 0;
                for (int x = right - 24; x < right - 2; ++x)
                    if (std::abs(image.pixelColor(x, y).lightness() - background.lightness()) > 60)
                        ++ink;
                if (ink > 0) {
                    top = std::min(top, y);
                    bottom = y;
                }
                if (ink > widest) {
                    widest = ink;
                    widestRow = y;
                }
            }
            ASSERT_GT(widest, 2) << static_cast<int>(mode);
            const bool pointsDown = widestRow - top < bottom - widestRow;
            EXPECT_EQ(pointsDown, order == Qt::DescendingOrder) << static_cast<int>(mode) << " " << order;
            fWindow->GetFolderTree().HeaderClick(ftcAllocatedSize, Qt::LeftButton, {});
        }
        fChecks.reset();
        fWindow.reset();
    }
    test::SetTestThemeMode(TThemeMode::tmLight);
}

// Screenshots for a person to look at: written to $BH_SCREENSHOT_DIR when set.
TEST_F(FolderTreeTest, AFolderThatCouldNotBeReadShowsAnErrorMarkAndWhy) {
    Open(MakePhotos());
    const auto roleOf = [&](const char* name, int role) {
        return Model().data(Model().IndexOf(Child(Root(), name), ftcName), role);
    };
    const QImage plain = roleOf("b", Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
    EXPECT_EQ(roleOf("b", Qt::ToolTipRole).toString().toStdString(), "b");
    Root()->Entry->GetRootFolder()->AddFailedFolder(fDisk / "photos/b", ERROR_ACCESS_DENIED,
                                                    "Permission denied", true);
    EXPECT_EQ(roleOf("b", Qt::ToolTipRole).toString().toStdString(),
              "b\nThis folder could not be read: Permission denied");
    EXPECT_NE(roleOf("b", Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage(), plain);
    // The others are drawn as before.
    EXPECT_EQ(roleOf("c", Qt::ToolTipRole).toString().toStdString(), "c");
    EXPECT_EQ(roleOf("c", Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage(), plain);
}

TEST_F(FolderTreeTest, LooksRightInBothThemes) {
    std::string folder = MakePhotos();
    for (int i = 0; i < 12; ++i)
        fDisk.WriteFile("photos/a/img" + std::to_string(i) + ".jpg", std::string(1000 * (i + 1), 'i'));
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        Open(folder);
        TTreeNode* a = Expand(Child(Root(), "a"));
        Expand(Root()->Children.front().get());
        View().SelectNode(Child(a, "img11.jpg"), true);
        View().setFocus();
        test::ProcessEventsUntil([] { return false; }, 50);
        QImage image = fWindow->grab().toImage();
        EXPECT_FALSE(image.isNull());
        // The tree's background follows the theme.
        QColor background = image.pixelColor(image.width() / 2, image.height() - 60);
        if (mode == TThemeMode::tmDark)
            EXPECT_LT(background.lightness(), 110);
        else
            EXPECT_GT(background.lightness(), 150);
        fWindow->GetScanMenu().CheckRebuild();
        ASSERT_TRUE(
            test::ProcessEventsUntil([&] { return !fWindow->GetScanMenu().IsReadingKnownFolders(); }));
        QImage menu = fWindow->GetScanMenu().GetMenu()->grab().toImage();
        EXPECT_GT(menu.height(), 100);
        QMenu* programFolders = nullptr;
        for (QAction* action : fWindow->GetScanMenu().GetMenu()->actions())
            if (action->text() == "Program Folders")
                programFolders = action->menu();
        ASSERT_NE(programFolders, nullptr);
        QImage programs = programFolders->grab().toImage();
        // A folder that could not be read carries its mark.
        Root()->Entry->GetRootFolder()->AddFailedFolder(fDisk / "photos/b", ERROR_ACCESS_DENIED,
                                                        "Permission denied", true);
        View().SetNodeExpanded(Child(Root(), "a"), false);
        View().SelectNode(Child(Root(), "b"), true);
        fWindow->UpdateCommandStates();
        test::CheckScreenshot(*fWindow, mode, "tree-failed-folder");
        if (const char* dir = std::getenv("BH_SCREENSHOT_DIR")) {
            QString theme = mode == TThemeMode::tmDark ? "dark" : "light";
            image.save(QString::fromUtf8(dir) + "/tree-" + theme + ".png");
            menu.save(QString::fromUtf8(dir) + "/scan-menu-" + theme + ".png");
            programs.save(QString::fromUtf8(dir) + "/scan-menu-program-folders-" + theme + ".png");
            fWindow->GetCommandBar().grab().save(QString::fromUtf8(dir) + "/ribbon-scan-" + theme + ".png");
        }
        fChecks.reset();
        fWindow.reset();
    }
    test::SetTestThemeMode(TThemeMode::tmLight);
}

} // namespace
} // namespace bh
