// Every view of the main window shows what is on disk after a change, on
// real folders: the list windows drop the rows of what left the tree with
// their counts, and say so of a row gone from disk when a command is asked
// of it; a folder that opens, whoever opens it, shows its entries as they
// are on disk, a file that grew with its size; and every road that empties
// the Trash leaves the tree and the Trash's row as the disk is. A row whose
// file went leaves its list without the selection or the current row moving
// to another row.

#include "cleanup/widgets/temp_and_trash_cleanup.h"
#include "main/fake_folder.h"
#include "main/find_files_texts.h"
#include "main/support/opened_window.h"
#include "main/support/settled_window.h"
#include "main/widgets/find_files_commands.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/overview_host.h"
#include "main/widgets/scan_menu.h"
#include "main/widgets/tree_file_commands.h"
#include "overview/overview_calculation.h"
#include "overview/widgets/overview_pane.h"
#include "overview/widgets/overview_section.h"
#include "platform/directory_path.h"
#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "support/file_helpers.h"
#include "support/qt/modal_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/delete_confirmation.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/file_groups_model.h"
#include "ui/widgets/file_groups_window.h"
#include "ui/widgets/file_list_model.h"
#include "ui/widgets/file_list_window.h"
#include "ui/widgets/name_list_window.h"
#include "ui/widgets/result_list_view.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <list>
#include <memory>

namespace bh {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kMiB = 1 << 20;

class MainWindowViewsFollowTest : public ::testing::Test {
protected:
    test::TempFolder fDisk;
    const std::string fHome = fDisk.MakeFolder("home");
    std::list<test::ScopedEnv> fEnvironment;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};
    // What the window handed to the desktop.
    std::vector<std::string> fOpened;
    std::unique_ptr<TMainWindow> fWindow;
    // The overview's clock: Settled lets it pass while changes wait for their pace.
    std::shared_ptr<uint64_t> fNow = std::make_shared<uint64_t>(uint64_t{1} << 32);

    MainWindowViewsFollowTest() {
        // The user's Trash and the temporary folder lie in the scanned tree.
        fDisk.MakeFolder("home/.local/share");
        fEnvironment.emplace_back("HOME", fHome);
        fEnvironment.emplace_back("XDG_CONFIG_HOME", fHome + "/.config");
        fEnvironment.emplace_back("XDG_DATA_HOME", fHome + "/.local/share");
        fEnvironment.emplace_back("XDG_CACHE_HOME", fHome + "/.cache");
        fEnvironment.emplace_back("TMPDIR", fDisk.MakeFolder("tmp"));
        for (const char* name : {"PKEXEC_UID", "SUDO_UID"})
            fEnvironment.emplace_back(name, std::nullopt);
    }
    void TearDown() override {
        fWindow.reset();
        QCoreApplication::sendPostedEvents();
    }

    std::string Trash() const { return ResolveFinalPath(fHome + "/.local/share") + "/Trash"; }

    TMainWindow& Open() {
        TMainWindowServices services = test::QuietWindowServices();
        services.OpenFile = [this](const std::string& path) { fOpened.push_back(path); };
        services.ShowProperties = [this](const std::string& path) { fOpened.push_back(path); };
        services.ShowInFileManager = [this](const std::string& path) { fOpened.push_back(path); };
        // Tools > Empty Trash lists the home Trash of the test's own data folder, no mount's.
        services.ListTrashMountPoints = [] { return std::vector<std::string>{}; };
        fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{}, services);
        Overview().SetClock([now = fNow] { return *now; });
        fWindow->resize(1200, 800);
        fWindow->show();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return fWindow->GetCommandLineHandled(); }));
        fWindow->GetScanMenu().GetMenu()->hide();
        fWindow->ScanFolder(fDisk.Path());
        EXPECT_TRUE(Settled([&] { return fWindow->GetCompletedScanCount() >= 1; }));
        return *fWindow;
    }
    TFolderTree& Tree() { return fWindow->GetFolderTree(); }
    TIndexedRootFolder* Scan() { return fWindow->GetSession().GetCurrentScan(); }
    bool InTree(const std::string& path) { return FindScanItemByPath(Scan(), path) != nullptr; }
    TOverviewRefreshController& Overview() { return fWindow->GetOverviewHost().GetRefresh(); }

    // The change was taken in and everything it started has ended: the
    // folders compared with the disk, what they asked read again, the overview.
    bool Settled(const std::function<bool()>& changed) {
        return test::WaitUntilSettled(*fWindow, {.Condition = changed, .EachLook = [&] {
                                                     if (Overview().HasChangesToFollow())
                                                         *fNow += 1000;
                                                 }});
    }

    // The node of the path as the tree holds it now; nothing is opened for it.
    TTreeNode* NodeOf(const std::string& path) {
        PNodeData data = Tree().FindNodeDataByPath(path);
        return data ? data->Node : nullptr;
    }
    // The names the node shows, loose-files nodes opened into their files, sorted.
    std::vector<std::string> Shown(const std::string& folder) {
        std::vector<std::string> names;
        TTreeNode* node = NodeOf(folder);
        if (!node)
            return names;
        for (const auto& child : node->Children)
            if (child->Entry && !TFakeFolder::From(child->Entry))
                names.emplace_back(child->Entry->GetName());
        std::sort(names.begin(), names.end());
        return names;
    }
    // What the disk holds in the folder, sorted.
    static std::vector<std::string> OnDisk(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The temporary folder's review list, once it shows `rows` rows.
    TdlgNameList* ReviewTemporaryFiles(int rows) {
        fWindow->GetFeatures().GetTempAndTrash().ReviewTemporaryFiles(
            {.Kind = oekCleanup, .Path = fDisk / "tmp", .Caption = "Temporary files"});
        TdlgNameList* review = nullptr;
        EXPECT_TRUE(test::ProcessEventsUntil([&] {
            const QList<TdlgNameList*> lists =
                fWindow->findChildren<TdlgNameList*>(Qt::FindDirectChildrenOnly);
            review = lists.empty() ? nullptr : lists.front();
            return review && review->GetRowCount() == rows;
        }));
        return review;
    }
    TfrmVirtualFileList* LargeFiles() {
        fWindow->GetFeatures().GetFindFiles().btnLargestFilesClick();
        return LastList([](const std::string& title) { return title.find("files") != std::string::npos; });
    }
    TfrmVirtualFileList* Search(const std::string& mask) {
        fWindow->GetFeatures().GetFindFiles().RunFileSearch(mask, "", nullptr, "");
        return LastList([mask](const std::string& title) { return title.rfind(mask + " - ", 0) == 0; });
    }
    TfrmVirtualFileList* LastList(const std::function<bool(const std::string&)>& titled) {
        TfrmVirtualFileList* found = nullptr;
        EXPECT_TRUE(test::ProcessEventsUntil([&] {
            for (TfrmVirtualFileList* list :
                 fWindow->findChildren<TfrmVirtualFileList*>(Qt::FindDirectChildrenOnly))
                if (list->isVisible() && titled(list->windowTitle().toStdString()))
                    found = list;
            return found && !fWindow->GetSession().HasActiveTreeReaders();
        }));
        return found;
    }
    // The rows' full paths in their order.
    static std::vector<std::string> Rows(TfrmVirtualFileList* list) {
        std::vector<std::string> paths;
        TFileListModel* model = list->GetModel();
        model->FinishFilling();
        for (int row = 0; row < model->rowCount(); ++row)
            paths.push_back(model->GetRows()->FullPath(model->RowIdOf(model->index(row, 0))));
        return paths;
    }
    static bool Lists(TfrmVirtualFileList* list, const std::string& path) {
        const std::vector<std::string> rows = Rows(list);
        return std::find(rows.begin(), rows.end(), path) != rows.end();
    }
    // Selects the path's row alone, or adds it to the selection; it becomes current.
    static void SelectRow(TfrmVirtualFileList* list, const std::string& path,
                          QItemSelectionModel::SelectionFlag how = QItemSelectionModel::ClearAndSelect) {
        TFileListModel* model = list->GetModel();
        model->FinishFilling();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (model->GetRows()->FullPath(model->RowIdOf(index)) == path) {
                if (how == QItemSelectionModel::ClearAndSelect)
                    list->GetTreeView()->SelectOnly(index);
                list->GetTreeView()->selectionModel()->setCurrentIndex(index,
                                                                       how | QItemSelectionModel::Rows);
                return;
            }
        }
        ADD_FAILURE() << "no row " << path;
    }
    // The view's current row as it shows it; "" for none.
    static std::string CurrentRowText(QAbstractItemView* view) {
        const QModelIndex current = view->currentIndex();
        return current.isValid() ? "row " + std::to_string(current.row()) + " " +
                                       current.siblingAtColumn(0).data().toString().toStdString()
                                 : std::string();
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const TMessageBoxRequest& box : fUser->Boxes())
            texts.push_back(box.Caption + ": " + box.Text);
        return texts;
    }
    std::string GoneBox(const std::string& path) const {
        return "Item no longer available: " + path + " no longer exists.";
    }
    // Whatever opens modally from now on closes at once: a box the program
    // shows of its own, a menu.
    void CloseWhatOpens() {
        auto* poll = new QTimer(fWindow.get());
        QObject::connect(poll, &QTimer::timeout, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        poll->start(5);
    }
    // The user opens the folder's node with the Right key.
    void UserOpens(const std::string& folder) {
        TTreeNode* node = NodeOf(folder);
        ASSERT_NE(node, nullptr) << folder;
        Tree().GetView()->SetFocusedNode(node);
        QTest::keyClick(Tree().GetView(), Qt::Key_Right);
    }
};

// A file deleted from the tree, from a list or on disk (seen by an open
// folder's watcher, or by opening its folder afterwards) leaves every list
// window, whose title counts what it still lists.
TEST_F(MainWindowViewsFollowTest, ListWindowsDropWhatLeftTheTreeWithTheirCounts) {
    for (const char* name :
         {"a/one.bin", "a/two.bin", "b/three.bin", "c/four.bin", "d/five.bin", "d/six.bin"})
        fDisk.WriteFile(std::string("data/") + name, std::string(10000 + 100 * std::strlen(name), 'x'));
    const std::string data = fDisk / "data";
    Open();
    TfrmVirtualFileList* large = LargeFiles();
    ASSERT_TRUE(large);
    TfrmVirtualFileList* search = Search("*.bin");
    ASSERT_TRUE(search);
    const size_t listed = Rows(large).size();
    ASSERT_EQ(Rows(search).size(), 6u);
    TTreeFileCommands& files = fWindow->GetFeatures().GetFileCommands();

    const struct {
        const char* Road;
        std::string Path;
        std::function<void(const std::string& path)> Remove;
    } roads[] = {
        {"deleted from the tree", data + "/a/one.bin",
         [&](const std::string& path) {
             ASSERT_TRUE(fWindow->RevealPathInTree(path));
             fUser->Answer({idYes});
             files.DeleteSelectedPermanently();
         }},
        {"deleted from a list", data + "/b/three.bin",
         [&](const std::string& path) {
             SelectRow(large, path);
             fUser->Answer({idYes});
             QTest::keyClick(large->GetTreeView(), Qt::Key_Delete, Qt::ShiftModifier);
         }},
        {"deleted on disk in a folder open in the tree", data + "/a/two.bin",
         [&](const std::string& path) {
             ASSERT_TRUE(fWindow->RevealPathInTree(ExtractFileDir(path)));
             ASSERT_TRUE(Settled([] { return true; }));
             fs::remove(path);
         }},
        {"deleted on disk, its folder opened afterwards", data + "/d/five.bin",
         [&](const std::string& path) {
             fs::remove(path);
             UserOpens(ExtractFileDir(path));
         }},
    };
    size_t gone = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.Road);
        road.Remove(road.Path);
        ASSERT_TRUE(Settled([&] { return !InTree(road.Path); }));
        ++gone;
        for (TfrmVirtualFileList* list : {large, search}) {
            const std::vector<std::string> rows = Rows(list);
            EXPECT_EQ(std::count(rows.begin(), rows.end(), road.Path), 0);
            for (const std::string& row : rows)
                EXPECT_TRUE(InTree(row)) << row;
        }
        EXPECT_EQ(Rows(large).size(), listed - gone);
        EXPECT_EQ(large->windowTitle().toStdString(), FileListCaption(listed - gone));
        EXPECT_EQ(Rows(search).size(), 6 - gone);
        EXPECT_EQ(search->windowTitle().toStdString(), SearchResultsCaption("*.bin", 6 - gone, fDisk.Path()));
    }
}

// A command on a row whose file is gone from disk (its folder closed, so
// the tree still holds it) says that it no longer exists, runs nothing, and
// the row leaves the list as the file leaves the tree.
TEST_F(MainWindowViewsFollowTest, ACommandOnARowGoneFromDiskSaysItNoLongerExistsAndDropsIt) {
    // Each in a folder of its own that nobody opened: no watcher tells the tree.
    const std::string opened = fDisk.WriteFile("data/1/opened.bin", std::string(30000, 'o'));
    const std::string menu = fDisk.WriteFile("data/2/menu.bin", std::string(20000, 'm'));
    const std::string deleted = fDisk.WriteFile("data/3/deleted.bin", std::string(10000, 'd'));
    const std::string reviewed = fDisk.WriteFile("tmp/old/reviewed.log", std::string(5000, 'r'));
    fDisk.WriteFile("tmp/old/kept.log", std::string(4000, 'k'));
    Open();
    TfrmVirtualFileList* large = LargeFiles();
    ASSERT_TRUE(large);
    TdlgNameList* review = ReviewTemporaryFiles(2);
    ASSERT_TRUE(review);
    auto reviewRows = [&] {
        std::vector<std::string> names;
        for (int row = 0; row < review->GetRowCount(); ++row)
            names.push_back(review->CellText(row, rcName));
        return names;
    };
    CloseWhatOpens();

    // The row is picked while its file is there (selecting a list's row shows it in the
    // tree, whose folder is compared with the disk then); the file goes, then the command.
    const struct {
        const char* Command;
        std::string Path;
        std::function<void()> Pick;
        std::function<void()> Run;
        std::function<bool()> Dropped;
    } commands[] = {
        {"Enter on a file list's row", opened, [&] { SelectRow(large, opened); },
         [&] { QTest::keyClick(large->GetTreeView(), Qt::Key_Return); },
         [&] { return !Lists(large, opened); }},
        {"a file list's context menu", menu, [&] { SelectRow(large, menu); },
         [&] {
             large->FileTreeViewContextPopup(
                 large->GetTreeView()->visualRect(large->GetTreeView()->currentIndex()).center(), false);
         },
         [&] { return !Lists(large, menu); }},
        {"Delete on a file list's row", deleted, [&] { SelectRow(large, deleted); },
         [&] { QTest::keyClick(large->GetTreeView(), Qt::Key_Delete); },
         [&] { return !Lists(large, deleted); }},
        {"Delete on a review list's row", reviewed,
         [&] { review->SelectSingleItem(reviewRows().front() == "reviewed.log" ? 0 : 1); },
         [&] { QTest::keyClick(review->GetListView(), Qt::Key_Delete); },
         [&] { return reviewRows() == std::vector<std::string>{"kept.log"}; }},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.Command);
        command.Pick();
        ASSERT_TRUE(Settled([] { return true; }));
        fs::remove(command.Path);
        const size_t boxes = fUser->Boxes().size();
        command.Run();
        ASSERT_TRUE(Settled([&] { return !InTree(command.Path); }));
        const std::vector<std::string> texts = BoxTexts();
        ASSERT_EQ(texts.size(), boxes + 1);
        EXPECT_EQ(texts.back(), GoneBox(command.Path));
        EXPECT_TRUE(command.Dropped());
        EXPECT_TRUE(fOpened.empty());
    }
    EXPECT_EQ(large->windowTitle().toStdString(), FileListCaption(Rows(large).size()));
}

// A context menu over rows of which one is gone from disk is the menu of the
// others, on every road that shows one: the gone row leaves the selection and,
// once its folder is read again, the view; no box interrupts.
TEST_F(MainWindowViewsFollowTest, AContextMenuOverRowsOfWhichOneIsGoneIsTheMenuOfTheOthers) {
    const std::string treeGone = fDisk.WriteFile("menu/tree/gone.bin", std::string(30000, 'g'));
    const std::string treeKept = fDisk.WriteFile("menu/tree/kept.bin", std::string(30000, 'k'));
    const std::string listGone = fDisk.WriteFile("menu/list/gone.bin", std::string(20000, 'g'));
    const std::string listKept = fDisk.WriteFile("menu/list/kept.bin", std::string(20000, 'k'));
    const std::string reviewGone = fDisk.WriteFile("tmp/old/gone.log", std::string(5000, 'g'));
    const std::string reviewKept = fDisk.WriteFile("tmp/old/kept.log", std::string(4000, 'k'));
    Open();
    TfrmVirtualFileList* large = LargeFiles();
    ASSERT_TRUE(large);
    TdlgNameList* review = ReviewTemporaryFiles(2);
    ASSERT_TRUE(review);
    ASSERT_TRUE(fWindow->RevealPathInTree(treeKept));
    ASSERT_TRUE(Settled([] { return true; }));
    // The node of a file beside the kept one, which selecting opens the way to
    // (files show under their folder's loose-files node).
    auto besideKept = [&](const std::string& path) {
        TTreeNode* found = nullptr;
        if (Tree().SelectPath(treeKept))
            for (const auto& child : Tree().GetView()->GetSelectedNodes().front()->Parent->Children)
                if (child->Entry && child->Entry->GetFullPath() == path)
                    found = child.get();
        return found;
    };

    const struct {
        const char* Road;
        std::string Gone;
        std::string Kept;
        std::function<void()> Show;
        std::function<bool()> GoneRowLeft;
    } roads[] = {
        {"the folder tree", treeGone, treeKept,
         [&] {
             TTreeNode* gone = besideKept(treeGone);
             ASSERT_NE(gone, nullptr);
             TTreeNode* kept = Tree().GetView()->GetSelectedNodes().front();
             Tree().GetView()->SelectNode(gone, false);
             ASSERT_EQ(Tree().GetView()->GetSelectedNodes().size(), 2u);
             const QRect rect = Tree().GetView()->visualRect(Tree().GetModel()->IndexOf(kept));
             Tree().ContextPopup(rect.center(), true);
         },
         [&] { return besideKept(treeKept) && !besideKept(treeGone); }},
        {"a file list", listGone, listKept,
         [&] {
             SelectRow(large, listGone);
             SelectRow(large, listKept, QItemSelectionModel::Select);
             large->FileTreeViewContextPopup(
                 large->GetTreeView()->visualRect(large->GetTreeView()->currentIndex()).center(), false);
         },
         [&] { return !Lists(large, listGone); }},
        {"a review list", reviewGone, reviewKept,
         [&] {
             review->SetAllSelected(true);
             review->RowRightClicked(0, review->mapToGlobal(QPoint(10, 10)));
         },
         [&] { return review->GetRowCount() == 1 && review->CellText(0, rcName) == "kept.log"; }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.Road);
        fs::remove(road.Gone);
        const size_t boxes = fUser->Boxes().size();
        bool shown = false;
        test::OnNextPopup([&](QMenu* menu) {
            shown = true;
            test::Choose(menu, "Copy path");
        });
        road.Show();
        // The menu shows once its rows were looked at on disk, off the UI thread.
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return shown; }));
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), road.Kept);
        EXPECT_EQ(fUser->Boxes().size(), boxes);
        ASSERT_TRUE(Settled([&] { return !InTree(road.Gone); }));
        EXPECT_TRUE(road.GoneRowLeft());
        EXPECT_TRUE(InTree(road.Kept));
    }
}

// A folder that opens shows its entries as they are on disk, whoever opens
// it: the user, a list window's row selected in the tree, a path the tree
// is asked to show (the overview's links). Files added and deleted while it
// was closed show or go, a file that grew or shrank shows its size.
TEST_F(MainWindowViewsFollowTest, AFolderThatOpensShowsWhatIsOnDisk) {
    const std::string documents = fDisk.MakeFolder("documents");
    for (const char* folder : {"user", "list", "link"}) {
        fDisk.WriteFile(std::string("documents/") + folder + "/kept.txt", std::string(1000, 'k'));
        fDisk.WriteFile(std::string("documents/") + folder + "/report.iso", std::string(2000, 'r'));
        fDisk.WriteFile(std::string("documents/") + folder + "/song.flac", std::string(3000, 's'));
    }
    fDisk.WriteFile("documents/grown/song1.flac", std::string(1000, '1'));
    fDisk.WriteFile("documents/grown/song2.flac", std::string(5000, '2'));
    Open();
    TfrmVirtualFileList* large = LargeFiles();
    ASSERT_TRUE(large);

    // Each folder, closed, changes on disk: a file added, one deleted, one grown.
    auto change = [&](const std::string& folder) {
        fDisk.WriteFile("documents/" + folder + "/added.bin", std::string(3 * kMiB, 'a'));
        fs::remove(documents + "/" + folder + "/report.iso");
        std::ofstream(documents + "/" + folder + "/song.flac", std::ios::app) << std::string(30000, 'g');
    };
    const struct {
        const char* Opener;
        std::string Folder;
        std::function<void()> Open;
    } openers[] = {
        {"the user", "user",
         [&] {
             Tree().SelectPath(documents);
             UserOpens(documents);
             ASSERT_TRUE(Settled([] { return true; }));
             UserOpens(documents + "/user");
         }},
        {"a list's row selected", "list", [&] { SelectRow(large, documents + "/list/kept.txt"); }},
        {"a path the tree shows", "link",
         [&] { ASSERT_TRUE(fWindow->RevealPathInTree(documents + "/link")); }},
    };
    for (const auto& opener : openers) {
        SCOPED_TRACE(opener.Opener);
        const std::string folder = documents + "/" + opener.Folder;
        Tree().CollapseAll();
        change(opener.Folder);
        opener.Open();
        ASSERT_TRUE(Settled([&] { return NodeOf(folder) != nullptr; }));
        // A folder the tree only shows (a path link selects it) is read again with its totals.
        if (Tree().GetView()->IsNodeExpanded(NodeOf(folder))) {
            EXPECT_EQ(Shown(folder), OnDisk(folder));
        }
        const TIndexedFile* song = FindScanItemByPath(Scan(), folder + "/song.flac");
        ASSERT_TRUE(song);
        EXPECT_EQ(song->GetSize(), 33000);
        EXPECT_EQ(FindScanFolderByPath(Scan(), folder)->GetTotalFolderSize(), 1000 + 33000 + 3 * kMiB);
        EXPECT_FALSE(InTree(folder + "/report.iso"));
        // The list follows the tree.
        const std::vector<std::string> rows = Rows(large);
        EXPECT_EQ(std::count(rows.begin(), rows.end(), folder + "/report.iso"), 0);
    }

    // A file that grew and one that shrank while their folder was closed.
    std::ofstream(documents + "/grown/song1.flac", std::ios::app) << std::string(30 * kMiB, 'g');
    fs::resize_file(documents + "/grown/song2.flac", 10);
    Tree().CollapseAll();
    UserOpens(documents);
    ASSERT_TRUE(Settled([] { return true; }));
    UserOpens(documents + "/grown");
    ASSERT_TRUE(Settled([&] { return Tree().GetView()->IsNodeExpanded(NodeOf(documents + "/grown")); }));
    EXPECT_EQ(FindScanItemByPath(Scan(), documents + "/grown/song1.flac")->GetSize(), 1000 + 30 * kMiB);
    EXPECT_EQ(FindScanItemByPath(Scan(), documents + "/grown/song2.flac")->GetSize(), 10);
    EXPECT_EQ(FindScanFolderByPath(Scan(), documents + "/grown")->GetTotalFolderSize(),
              1000 + 30 * kMiB + 10);
}

// Emptying the Trash from its row and from the Tools menu leaves the tree
// and the row as the disk is.
TEST_F(MainWindowViewsFollowTest, EveryRoadThatEmptiesTheTrashLeavesTheTreeAndItsRowAsTheDiskIs) {
    fDisk.MakeFolder("home/.local/share/Trash/files");
    fDisk.MakeFolder("home/.local/share/Trash/info");
    auto trashItem = [&](const std::string& name) {
        const std::string file =
            fDisk.WriteFile("home/.local/share/Trash/files/" + name, std::string(30 * kMiB, 't'));
        fDisk.WriteFile("home/.local/share/Trash/info/" + name + ".trashinfo",
                        "[Trash Info]\nPath=" + fHome + "/" + name + "\nDeletionDate=2024-01-01T00:00:00\n");
        return Trash() + "/files/" + name;
    };
    const struct {
        const char* Road;
        std::function<void()> Empty;
    } roads[] = {
        {"the Trash's row",
         [&] {
             const TOverviewSectionSet& shown =
                 dynamic_cast<TScanOverviewPane*>(fWindow->GetOverviewHost().GetPane())->GetSections();
             for (const TOverviewEntry& row : shown.Cleanup->GetSourceEntries())
                 if (row.Path == Trash())
                     fWindow->GetFeatures().GetTempAndTrash().EmptyRecycleBinForEntry(row);
         }},
        {"Tools > Empty Trash",
         [&] { fWindow->GetFeatures().GetTempAndTrash().EmptyCurrentUserRecycleBin(); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.Road);
        const std::string item = trashItem(std::string("item of ") + road.Road);
        fWindow.reset();
        Open();
        auto trashRows = [&] {
            std::vector<int64_t> amounts;
            const TOverviewSectionSet& shown =
                dynamic_cast<TScanOverviewPane*>(fWindow->GetOverviewHost().GetPane())->GetSections();
            for (const TOverviewEntry& row : shown.Cleanup->GetSourceEntries())
                if (row.Path == Trash())
                    amounts.push_back(row.Amount);
            return amounts;
        };
        ASSERT_EQ(trashRows().size(), 1u);
        fUser->Answer({idYes});
        road.Empty();
        ASSERT_TRUE(Settled([&] { return !test::EntryExists(item); }));
        ASSERT_TRUE(Settled([&] { return !InTree(item); }));
        EXPECT_EQ(Shown(Trash() + "/files"), OnDisk(Trash() + "/files"));
        EXPECT_EQ(FindScanFolderByPath(Scan(), Trash())->GetTotalFileNumber(), 0);
        // Under the row's least amount the Trash has no row.
        EXPECT_EQ(trashRows(), std::vector<int64_t>{});
    }
}

// A row whose file went, arrowed onto by the user, leaves its list without
// the selection or the current row moving to another row, in every list
// window: Find Files, Large Files, a review list, the duplicates; Del then
// asks nothing; and every one's Trash question names what it moves, as the
// tree's does.
TEST_F(MainWindowViewsFollowTest,
       ARowWhoseFileWentLeavesWithoutTheSelectionMovingAndTheQuestionNamesTheItems) {
    // One list of each kind; `Select` picks rows as the user does, the last one current.
    struct TList {
        std::function<std::vector<std::string>()> Rows;
        std::function<void(const std::vector<std::string>& paths)> Select;
        std::function<std::vector<std::string>()> Selected;
        // The current row's text; "" for none.
        std::function<std::string()> Current;
        std::function<QWidget*()> View;
    };
    auto resultRows = [](TResultWindow* window, QAbstractItemModel* model,
                         const std::function<std::string(const QModelIndex&)>& path) {
        TList list;
        auto each = [model, path](const std::function<void(const QModelIndex&, const std::string&)>& visit) {
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex index = model->index(row, 0);
                if (model->hasChildren(index))
                    for (int child = 0; child < model->rowCount(index); ++child)
                        visit(model->index(child, 0, index), path(model->index(child, 0, index)));
                else
                    visit(index, path(index));
            }
        };
        list.Rows = [each] {
            std::vector<std::string> rows;
            each([&](const QModelIndex&, const std::string& row) { rows.push_back(row); });
            return rows;
        };
        list.Select = [window, each](const std::vector<std::string>& paths) {
            QAbstractItemView* view = window->GetResultView()->ItemView();
            view->selectionModel()->clearSelection();
            each([&](const QModelIndex& index, const std::string& row) {
                if (std::find(paths.begin(), paths.end(), row) != paths.end())
                    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select |
                                                                       QItemSelectionModel::Rows);
            });
        };
        list.Selected = [window, path] {
            std::vector<std::string> rows;
            for (const QModelIndex& index : window->GetResultView()->SelectedRowsInOrder())
                rows.push_back(path(index));
            return rows;
        };
        list.Current = [window] { return CurrentRowText(window->GetResultView()->ItemView()); };
        list.View = [window] { return window->GetResultView()->ItemView(); };
        return list;
    };
    auto fileList = [&](TfrmVirtualFileList* window) {
        TFileListModel* model = window->GetModel();
        model->FinishFilling();
        return resultRows(window, model, [model](const QModelIndex& index) {
            return model->GetRows()->FullPath(model->RowIdOf(index));
        });
    };
    auto reviewList = [](TdlgNameList* review) {
        TList list;
        list.Rows = [review] {
            std::vector<std::string> rows;
            for (int row = 0; row < review->GetRowCount(); ++row)
                rows.push_back(review->CellText(row, rcFolder) + "/" + review->CellText(row, rcName));
            return rows;
        };
        list.Select = [review, rows = list.Rows](const std::vector<std::string>& paths) {
            QItemSelectionModel* selection = review->GetListView()->selectionModel();
            selection->clearSelection();
            const std::vector<std::string> shown = rows();
            for (size_t row = 0; row < shown.size(); ++row)
                if (std::find(paths.begin(), paths.end(), shown[row]) != paths.end())
                    selection->setCurrentIndex(
                        review->GetListView()->model()->index(static_cast<int>(row), 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };
        list.Selected = [review] { return review->SelectedPaths(); };
        list.Current = [review] { return CurrentRowText(review->GetListView()); };
        list.View = [review] { return review->GetListView(); };
        return list;
    };

    struct TRoad {
        const char* Window;
        const char* Folder;
        const char* Extension;
        std::function<TList()> Open;
        // The duplicates match by name too.
        bool SameNames = false;
        std::string First() const { return std::string(SameNames ? "0/copy" : "0/first") + Extension; }
        std::string Gone() const { return std::string(SameNames ? "1/x/copy" : "1/x/gone") + Extension; }
        std::string Next() const { return std::string(SameNames ? "2/copy" : "2/next") + Extension; }
    };
    const TRoad roads[] = {
        {"Find Files", "find", ".fnd", [&] { return fileList(Search("*.fnd")); }},
        {"Large Files", "large", ".big", [&] { return fileList(LargeFiles()); }},
        {"a review list", "tmp/old", ".log", [&] { return reviewList(ReviewTemporaryFiles(3)); }},
        {"the duplicates", "dup", ".dup",
         [&] {
             fWindow->GetFeatures().GetFindFiles().btnFindDuplicatesClick();
             TfrmFilesGroups* groups = nullptr;
             EXPECT_TRUE(Settled([&] {
                 const QList<TfrmFilesGroups*> windows =
                     fWindow->findChildren<TfrmFilesGroups*>(Qt::FindDirectChildrenOnly);
                 groups = windows.empty() ? nullptr : windows.front();
                 return groups != nullptr;
             })) << ::testing::PrintToString(BoxTexts());
             TFileGroupsModel* model = groups->GetModel();
             groups->GetTreeView()->expandAll();
             return resultRows(groups, model, [model](const QModelIndex& index) {
                 return model->GetRows()->FullPath(model->RowIdOf(index));
             });
         },
         true},
    };
    // Each window's own files, three in folders of their own (a folder opened
    // for one leaves the others as read): the middle one goes. Sizes tell
    // them apart from every other road's, but the duplicates' own.
    int64_t size = 40 * kMiB;
    for (const TRoad& road : roads)
        for (const std::string& name : {road.First(), road.Gone(), road.Next()}) {
            fDisk.WriteFile(std::string(road.Folder) + "/" + name,
                            std::string(static_cast<size_t>(road.SameNames ? 70000 : size), 'r'));
            size -= road.SameNames ? 0 : kMiB;
        }
    Open();
    for (const TRoad& road : roads) {
        SCOPED_TRACE(road.Window);
        const std::string folder = fDisk / road.Folder;
        const std::string first = folder + "/" + road.First();
        const std::string gone = folder + "/" + road.Gone();
        const std::string next = folder + "/" + road.Next();
        // Large Files lists the folder selected in the tree.
        ASSERT_TRUE(fWindow->RevealPathInTree(fDisk.Path()));
        TList list = road.Open();
        ASSERT_TRUE(list.Rows);
        const std::vector<std::string> rows = list.Rows();
        for (const std::string& path : {first, gone, next})
            ASSERT_EQ(std::count(rows.begin(), rows.end(), path), 1) << path;

        // Its file goes; the user arrows onto its row, whose folder the tree then
        // compares with the disk (showing the row in the tree), and the row leaves.
        fs::remove(gone);
        list.Select({first});
        ASSERT_TRUE(Settled([] { return true; }));
        QTest::keyClick(list.View(), Qt::Key_Down);
        ASSERT_EQ(list.Selected(), std::vector<std::string>{gone});
        ASSERT_TRUE(Settled([&] {
            const std::vector<std::string> now = list.Rows();
            return std::find(now.begin(), now.end(), gone) == now.end();
        }));
        EXPECT_EQ(list.Selected(), std::vector<std::string>{}) << "the selection moved to another row";
        EXPECT_EQ(list.Current(), "") << "another row took the place of the current one";
        const size_t boxes = fUser->Boxes().size();
        fUser->Answer({idNo});
        QTest::keyClick(list.View(), Qt::Key_Delete);
        EXPECT_EQ(fUser->Boxes().size(), boxes) << "a question about no picked row";

        // Two rows picked: the question names both.
        list.Select({first, next});
        const std::vector<std::string> picked = list.Selected();
        ASSERT_EQ(picked.size(), 2u);
        fUser->Answer({idNo});
        QTest::keyClick(list.View(), Qt::Key_Delete);
        ASSERT_TRUE(Settled([&] { return fUser->Boxes().size() > boxes; }));
        const TDeleteQuestion question = FormatDeleteQuestion(picked, true);
        EXPECT_EQ(BoxTexts().back(), question.Caption + ": " + question.Text);
        for (const std::string& path : picked)
            EXPECT_TRUE(fs::exists(path)) << path;
    }
}

} // namespace
} // namespace bh
