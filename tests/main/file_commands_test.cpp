// The folder tree's file commands as a user meets them in the window:
// deleting and recycling the selection, the targeted refresh, ZIP archives,
// compression, opening in the file manager and copying a path, and the same
// deletions from a review list.

#include "cleanup/git_repository_fixture.h"
#include "cleanup/widgets/file_review_commands.h"
#include "cleanup/widgets/temp_and_trash_cleanup.h"
#include "fileops/zip_files.h"
#include "foundation/file_operation.h"
#include "foundation/options.h"
#include "main/fake_folder.h"
#include "main/widgets/drive_discoveries.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/overview_host.h"
#include "main/widgets/tree_file_commands.h"
#include "overview/overview_refresh_controller.h"
#include "platform/directory_path.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "storage/consumer_review_list.h"
#include "support/file_helpers.h"
#include "support/qt/modal_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scoped_mount.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/name_list_window.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QToolButton>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <regex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

using test::EntryExists;
using Paths = std::vector<std::string>;

// Sets or clears the immutable flag of a folder; false where it cannot be set.
bool SetImmutable(const std::string& path, bool on) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// Clears the flag again when the test ends.
struct TImmutableFolder {
    std::string Path;
    bool Set = SetImmutable(Path, true);
    ~TImmutableFolder() {
        if (Set)
            SetImmutable(Path, false);
    }
};

class FileCommandsTest : public ::testing::Test {
protected:
    test::TempFolder fHome;
    test::ScopedEnv fHomeEnv{"HOME", fHome.Path()};
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    test::TempFolder fDisk;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};
    std::vector<TTaskDialogRequest> fQuestions;
    std::deque<TTaskDialogResult> fAnswers;
    std::vector<std::string> fOpened, fShown, fProperties;
    std::unique_ptr<TMainWindow> fWindow;

    void TearDown() override {
        fWindow.reset();
        GetOptions().RecentFiles().clear();
        QCoreApplication::sendPostedEvents();
    }

    // t: A/ (B/ b.txt, a.txt), AB/ (ab.txt), a/ (low.txt), f.txt
    std::string MakeTree() {
        fDisk.WriteFile("t/A/B/b.txt", "b");
        fDisk.WriteFile("t/A/a.txt", std::string(5000, 'a'));
        fDisk.WriteFile("t/AB/ab.txt", "ab");
        fDisk.WriteFile("t/a/low.txt", "low");
        fDisk.WriteFile("t/f.txt", "f");
        return fDisk / "t";
    }

    TMainWindow& Open(const std::string& folder) {
        TMainWindowServices services;
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        services.OpenFile = [this](const std::string& path) { fOpened.push_back(path); };
        services.ShowInFileManager = [this](const std::string& path) { fShown.push_back(path); };
        services.ShowProperties = [this](const std::string& path) { fProperties.push_back(path); };
        services.ListDriveRoots = [] { return std::vector<std::string>{"/"}; };
        services.WatchMountTable = [](std::function<void()>) { return nullptr; };
        services.ShowTaskDialog = [this](QWidget*, const TTaskDialogRequest& request) {
            fQuestions.push_back(request);
            TTaskDialogResult answer;
            if (!fAnswers.empty()) {
                answer = fAnswers.front();
                fAnswers.pop_front();
            }
            return answer;
        };
        fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{folder}, std::move(services));
        fWindow->resize(1000, 600);
        fWindow->show();
        // The overview and its search for possible duplicates read the tree a while after the scan.
        EXPECT_TRUE(test::ProcessEventsUntil([&] {
            return fWindow->GetCompletedScanCount() >= 1 && !fWindow->GetSession().HasScanTask() &&
                   !fWindow->GetSession().HasActiveTreeReaders() && OverviewSettled();
        }));
        return *fWindow;
    }

    TFolderTreeModel& Model() { return *fWindow->GetFolderTree().GetModel(); }
    TFolderTreeView& View() { return *fWindow->GetFolderTree().GetView(); }
    TTreeNode* Root() { return Model().GetRootNode(); }
    // Nodes do not outlive a rebuild of their parent (a resort on the window's
    // timer, a refresh): look them up again after processing events.
    TTreeNode* Child(TTreeNode* node, const std::string& name) {
        if (!node)
            return nullptr;
        for (const auto& child : node->Children)
            if (child->Entry &&
                (child->Entry->GetName() == name || Model().CellText(child.get(), ftcName) == name))
                return child.get();
        return nullptr;
    }
    // Opens the node once its comparison with the disk answered and what it
    // read again was followed, so that what a test changes on disk afterwards
    // is not read by it and the tree is free for a command. The node is
    // looked up again by its names afterwards: the events may have rebuilt it.
    TTreeNode* Expand(TTreeNode* node) {
        if (!node)
            return nullptr;
        std::vector<std::string> names;
        for (TTreeNode* up = node; up && up != Root(); up = up->Parent)
            names.insert(names.begin(), Model().CellText(up, ftcName));
        View().SetNodeExpanded(node, true);
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return !fWindow->GetFolderTree().IsDiskCheckPending(); }));
        EXPECT_TRUE(UntilIdle());
        TTreeNode* found = Root();
        for (const std::string& name : names)
            found = Child(found, name);
        return found;
    }
    void Select(const std::vector<TTreeNode*>& nodes) {
        for (size_t i = 0; i < nodes.size(); ++i) {
            ASSERT_NE(nodes[i], nullptr);
            View().SelectNode(nodes[i], i == 0);
        }
    }
    // The entries are looked at on disk first, off the UI thread: the question follows the answer.
    void PressDelete(bool shift) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, shift ? Qt::ShiftModifier : Qt::NoModifier);
        fWindow->GetFolderTree().KeyDown(&key);
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return !TDiskWait::IsAnyWaiting(); }));
    }
    // Waits until the window's file operation has ended and the window is enabled again.
    // No overview reads the tree or is about to: an operation's changes to
    // the tree start one a while later, and it holds the tree against the next.
    bool OverviewSettled() const {
        const TOverviewRefreshController& overview = fWindow->GetOverviewHost().GetRefresh();
        return !overview.IsOverviewAnalysisBusy() && !overview.GetPending().IsPending() &&
               !overview.HasChangesToFollow() && !overview.GetAutomaticDuplicates().IsRunning();
    }
    bool UntilIdle() {
        return test::ProcessEventsUntil([&] {
            return fWindow->isEnabled() && !IsFileOperationActive() && OverviewSettled() &&
                   !TDiskWait::IsAnyWaiting() && !fWindow->GetFeatures().GetFileCommands().IsEditWaiting() &&
                   !fWindow->GetSession().HasActiveTreeReaders() && !fWindow->GetSession().HasScanTask() &&
                   !fWindow->GetSession().IsCleanupRefreshActive() &&
                   fWindow->GetSession().GetReviewRefreshQueue().GetCount() == 0;
        });
    }
    // A mount point is a fixed drive's root: its database storage reads the tree first.
    bool UntilDriveDiscovered() {
        const TDriveDiscoveries& discoveries = fWindow->GetFeatures().GetDriveDiscoveries();
        return test::ProcessEventsUntil([&] {
                   return discoveries.GetDatabaseStoragePendingRoot().empty() &&
                          !discoveries.IsDatabaseStorageDiscoveryRunning();
               }) &&
               UntilIdle();
    }
    std::string TrashFolder() { return ResolveFinalPath(fHome / "data") + "/Trash"; }
    TTaskDialogResult Link(int32_t index) {
        TTaskDialogResult result;
        result.CommandLink = index;
        return result;
    }
};

// ---- Deleting and recycling -------------------------------------------------------------

TEST_F(FileCommandsTest, DelRecyclesShiftDelDeletesAndTheTreeFollows) {
    TMainWindow& window = Open(MakeTree());
    TTreeNode* a = Expand(Child(Root(), "A"));
    // Looked up again after events: a rescan would replace it.
    const auto scan = [&] { return window.GetSession().GetCurrentScan(); };
    const int64_t files = scan()->GetTotalFileNumber();
    Select({Child(Expand(Child(a, "(1 file)")), "a.txt")});
    fUser->Answer({idYes});
    PressDelete(false);
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Move to Trash?");
    EXPECT_EQ(fUser->Boxes()[0].Text,
              "Move this item to the Trash?\r\n\r\nSelected item:\r\n" + fDisk / "t/A/a.txt");
    EXPECT_EQ(fUser->Boxes()[0].Icon, mbiWarning);
    EXPECT_EQ(fUser->Boxes()[0].DefaultButton, idNo);
    EXPECT_FALSE(EntryExists(fDisk / "t/A/a.txt"));
    EXPECT_TRUE(EntryExists(TrashFolder() + "/files/a.txt"));
    // A valid .trashinfo: its path percent-encoded, the time of the deletion.
    const std::string info = ReadFileBytes(TrashFolder() + "/info/a.txt.trashinfo").value_or("");
    const std::string head = "[Trash Info]\nPath=" + fDisk / "t/A/a.txt" + "\nDeletionDate=";
    ASSERT_EQ(info.rfind(head, 0), 0u) << info;
    EXPECT_TRUE(
        std::regex_match(info.substr(head.size()), std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << info;
    // The watcher of the open folder takes the entry and its node away.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !Child(Child(Root(), "A"), "(1 file)"); }));
    EXPECT_EQ(scan()->GetTotalFileNumber(), files - 1);
    // The overview follows, reading the tree meanwhile.
    ASSERT_TRUE(UntilIdle());

    Select({Child(Expand(Child(Root(), "(1 file)")), "f.txt")});
    fUser->Answer({idYes});
    PressDelete(true);
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(fUser->Boxes().back().Caption, "Delete permanently?");
    EXPECT_EQ(fUser->Boxes().back().Text,
              "Are you sure you want to permanently delete this item?\r\n\r\nSelected "
              "item:\r\n" +
                  fDisk / "t/f.txt" + "\r\n\r\nThis action cannot be undone.");
    EXPECT_FALSE(EntryExists(fDisk / "t/f.txt"));
    EXPECT_FALSE(EntryExists(TrashFolder() + "/files/f.txt"));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !Child(Root(), "(1 file)"); }));
    EXPECT_EQ(scan()->GetTotalFileNumber(), files - 2);
}

TEST_F(FileCommandsTest, AReviewListDeletesWithTheTreesQuestionAndDropsWhatWent) {
    TMainWindow& window = Open(MakeTree());
    // An overview review row listing three entries of the scan.
    TOverviewEntry row{.Kind = oekReview, .Caption = "Review", .Action = oaReviewFiles};
    row.ActionData = BuildConsumerReviewList({fDisk / "t/AB", fDisk / "t/a", fDisk / "t/f.txt"}, {});
    window.GetFeatures().GetFileReviews().ShowFileReview(row);
    const QList<TdlgNameList*> lists = window.findChildren<TdlgNameList*>();
    ASSERT_EQ(lists.size(), 1);
    TdlgNameList& list = *lists.front();
    ASSERT_EQ(list.GetRowCount(), 3);
    auto rowOf = [&](const std::string& path) {
        for (int i = 0; i < list.GetRowCount(); ++i)
            if (list.CellText(i, rcFolder) + "/" + list.CellText(i, rcName) == path)
                return i;
        return -1;
    };
    struct Case {
        std::string Path;
        void (TdlgNameList::*Command)();
        const char* Caption;
        bool InTrash;
    } cases[] = {
        {fDisk / "t/AB", &TdlgNameList::MoveSelectedToTrashClick, "Move to Trash?", true},
        {fDisk / "t/f.txt", &TdlgNameList::DeleteSelectedPermanentlyClick, "Delete permanently?", false},
    };
    for (const Case& c : cases) {
        // No: the tree's question was asked and nothing went.
        list.SelectSingleItem(rowOf(c.Path));
        fUser->Answer({idNo});
        (list.*c.Command)();
        ASSERT_TRUE(UntilIdle());
        ASSERT_FALSE(fUser->Boxes().empty());
        EXPECT_EQ(fUser->Boxes().back().Caption, c.Caption);
        EXPECT_NE(fUser->Boxes().back().Text.find(c.Path), std::string::npos);
        EXPECT_TRUE(EntryExists(c.Path));
        EXPECT_NE(rowOf(c.Path), -1);
        // Yes: it goes, and so does its row; the others stay.
        const int rows = list.GetRowCount();
        fUser->Answer({idYes});
        (list.*c.Command)();
        ASSERT_TRUE(UntilIdle());
        EXPECT_FALSE(EntryExists(c.Path)) << c.Path;
        EXPECT_EQ(EntryExists(TrashFolder() + "/files/" + ExtractFileName(c.Path)), c.InTrash) << c.Path;
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return list.GetRowCount() == rows - 1; })) << c.Path;
        EXPECT_EQ(rowOf(c.Path), -1);
    }
    EXPECT_NE(rowOf(fDisk / "t/a"), -1);
    EXPECT_TRUE(list.isVisible());
}

TEST_F(FileCommandsTest, TheTemporaryFilesReviewListDeletesAsTheOtherReviewLists) {
    fDisk.WriteFile("t/tmp/own.tmp", "x");
    TMainWindow& window = Open(fDisk / "t");
    TOverviewEntry row{.Kind = oekReview, .Path = fDisk / "t/tmp", .Caption = "Temporary files"};
    row.Action = oaCleanTempFiles;
    window.GetFeatures().GetTempAndTrash().ReviewTemporaryFiles(row);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window.findChildren<TdlgNameList*>().empty(); }));
    TdlgNameList& list = *window.findChildren<TdlgNameList*>().front();
    ASSERT_EQ(list.GetRowCount(), 1);
    list.SelectSingleItem(0);
    fUser->Answer({idYes});
    list.MoveSelectedToTrashClick();
    ASSERT_TRUE(UntilIdle());
    ASSERT_FALSE(fUser->Boxes().empty());
    EXPECT_EQ(fUser->Boxes().back().Caption, "Move to Trash?");
    EXPECT_FALSE(EntryExists(fDisk / "t/tmp/own.tmp"));
    EXPECT_TRUE(EntryExists(TrashFolder() + "/files/own.tmp"));
}

TEST_F(FileCommandsTest, AReviewListsMenuOffersTheTreesDeletionsAndTheRepositoryRemoval) {
    const std::string repository = test::MakeRepository(fDisk, "t/repo");
    fDisk.WriteFile("t/notes.txt", "n");
    TMainWindow& window = Open(fDisk / "t");
    TOverviewEntry row{.Kind = oekReview, .Caption = "Git repositories - Older than one year"};
    row.Action = oaReviewFilesOldest;
    row.ActionData = BuildConsumerReviewList({repository, fDisk / "t/notes.txt"}, {});
    window.GetFeatures().GetFileReviews().ShowFileReview(row);
    const QList<TdlgNameList*> lists = window.findChildren<TdlgNameList*>();
    ASSERT_EQ(lists.size(), 1);
    TdlgNameList& list = *lists.front();
    list.ColumnClick(rcName);
    ASSERT_EQ(list.CellText(0, rcName), "notes.txt");
    struct Case {
        int Row;
        std::vector<std::string> Items;
    } cases[] = {
        {0,
         {"Open in File Manager", "", "Open", "Copy path", "", "Move to Trash", "Delete Permanently...",
          "Properties"}},
        {1,
         {"Open in File Manager", "Move repository to Trash...", "", "Copy path", "", "Move to Trash",
          "Delete Permanently...", "Properties"}},
    };
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        list.ReapplyTheme();
        for (const Case& c : cases) {
            list.SelectSingleItem(c.Row);
            std::vector<std::string> items;
            test::OnNextPopup([&](QMenu* menu) {
                for (QAction* action : menu->actions())
                    if (action->isVisible())
                        items.push_back(action->text().toStdString());
                if (c.Row == 1) {
                    // The menu over its list, as the user sees them.
                    QImage shot = list.grab().toImage();
                    QPainter painter(&shot);
                    painter.drawPixmap(list.width() / 3, 40, menu->grab());
                    painter.end();
                    test::SaveScreenshot(shot, mode, "review-list-menu");
                }
                menu->close();
            });
            list.RowRightClicked(c.Row, list.mapToGlobal(QPoint(200, 60)));
            // The menu shows once its row was looked at on disk, off the UI thread.
            ASSERT_TRUE(test::ProcessEventsUntil([&] { return !items.empty(); }));
            EXPECT_EQ(items, c.Items) << c.Row;
        }
    }
    test::SetTestThemeMode(TThemeMode::tmLight);
    EXPECT_TRUE(fUser->Boxes().empty());
    EXPECT_TRUE(EntryExists(repository + "/.git"));
}

TEST_F(FileCommandsTest, MovingToATrashInsideTheScanKeepsTheTotals) {
    // The home is scanned with its data folder; the Trash is made by the move.
    fHome.WriteFile("docs/big.bin", std::string(200'000, 'b'));
    fHome.WriteFile("data/keep.txt", "k");
    TMainWindow& window = Open(fHome.Path());
    // Looked up again after events: a rescan would replace it.
    const auto scan = [&] { return window.GetSession().GetCurrentScan(); };
    const int64_t files = scan()->GetTotalFileNumber();
    const int64_t size = scan()->GetTotalFolderSize();
    Select({Child(Expand(Child(Root(), "docs")), "big.bin")});
    fUser->Answer({idYes});
    PressDelete(false);
    ASSERT_TRUE(UntilIdle());
    EXPECT_TRUE(EntryExists(TrashFolder() + "/files/big.bin"));
    // The file left docs but is counted in the Trash: the totals keep it.
    const std::string trash = scan()->GetFullPath() + "/data/Trash";
    ASSERT_TRUE(test::ProcessEventsUntil([&] {
        return !window.GetSession().IsCleanupRefreshActive() &&
               FindScanItemByPath(scan(), trash + "/files/big.bin") != nullptr;
    }));
    EXPECT_NE(FindScanItemByPath(scan(), trash + "/info/big.bin.trashinfo"), nullptr);
    EXPECT_GE(scan()->GetTotalFileNumber(), files + 1);
    EXPECT_GE(scan()->GetTotalFolderSize(), size);
}

TEST_F(FileCommandsTest, TheQuestionListsTheSelectionAndNoChangesNothing) {
    for (int i = 0; i < 12; ++i)
        fDisk.WriteFile("t/many/file" + std::to_string(i) + ".txt", std::string(100 + i, 'x'));
    // A path of 300 characters.
    std::string deep = "t/many";
    while ((fDisk / deep).size() < 270)
        deep += "/" + std::string(20, 'd');
    std::string longFile = deep + "/" + std::string(300 - (fDisk / deep).size() - 1, 'e');
    fDisk.WriteFile(longFile, "long");
    ASSERT_EQ((fDisk / longFile).size(), 300u);
    TMainWindow& window = Open(fDisk / "t");
    TTreeNode* many = Expand(Child(Root(), "many"));
    std::vector<TTreeNode*> twelve;
    for (const auto& child : Expand(Child(many, "(12 files)"))->Children)
        twelve.push_back(child.get());
    ASSERT_EQ(twelve.size(), 12u);
    Select(twelve);
    fUser->Answer({idNo});
    PressDelete(false);
    EXPECT_TRUE(window.isEnabled());
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    const std::string text = fUser->Boxes()[0].Text;
    EXPECT_EQ(text.rfind("Move these 12 items to the Trash?\r\n\r\nSelected items:\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n...and 2 more selected items."), std::string::npos);
    EXPECT_FALSE(IsFileOperationActive());
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(EntryExists(fDisk / "t/many/file" + std::to_string(i) + ".txt"));

    ASSERT_TRUE(window.RevealPathInTree(fDisk / longFile));
    fUser->Answer({idNo});
    PressDelete(true);
    const std::string full = fDisk / longFile;
    EXPECT_EQ(fUser->Boxes().back().Text, "Are you sure you want to permanently delete this item?\r\n\r\n"
                                          "Selected item:\r\n" +
                                              full.substr(0, 58) + "..." + full.substr(300 - 59) +
                                              "\r\n\r\nThis action cannot be undone.");
    EXPECT_TRUE(EntryExists(full));
    // A declined deletion leaves no reader behind: the next command may start.
    EXPECT_TRUE(window.GetSession().CanModifyTree());
}

TEST_F(FileCommandsTest, UnsafeEntriesLooseFilesAndAFileTurnedFolder) {
    TMainWindow& window = Open(MakeTree());
    Expand(Child(Root(), "A"));
    // Looked up again after events: a rebuild of the tree frees its nodes.
    const auto a = [&] { return Child(Root(), "A"); };
    // One entry that cannot be addressed by its path stops the whole command.
    Child(a(), "B")->Entry->SetWin32ActionsSafe(false);
    Select({Child(a(), "(1 file)"), Child(a(), "B")});
    PressDelete(false);
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "File operation unavailable");
    EXPECT_TRUE(EntryExists(fDisk / "t/A/a.txt"));
    Child(a(), "B")->Entry->SetWin32ActionsSafe(true);

    // The loose-files node gives its folder's files, not the folder.
    TTreeNode* loose = Child(a(), "(1 file)");
    ASSERT_NE(loose, nullptr);
    Select({loose});
    fUser->Answer({idYes});
    PressDelete(false);
    ASSERT_TRUE(UntilIdle());
    EXPECT_NE(fUser->Boxes().back().Text.find("Selected item:\r\n" + fDisk / "t/A/a.txt"), std::string::npos);
    EXPECT_FALSE(EntryExists(fDisk / "t/A/a.txt"));
    EXPECT_TRUE(EntryExists(fDisk / "t/A/B/b.txt"));

    // A file of a folder nobody watches became a folder on disk: it is left alone.
    TTreeNode* ab = Expand(Child(Root(), "AB"));
    TTreeNode* abFile = Child(ab, "ab.txt");
    ab->Data->StopMonitoring();
    ASSERT_EQ(::unlink((fDisk / "t/AB/ab.txt").c_str()), 0);
    fDisk.WriteFile("t/AB/ab.txt/inside.txt", "i");
    Select({abFile});
    fUser->Answer({idYes});
    PressDelete(false);
    ASSERT_TRUE(UntilIdle());
    EXPECT_TRUE(EntryExists(fDisk / "t/AB/ab.txt/inside.txt"));
    EXPECT_FALSE(EntryExists(TrashFolder() + "/files/ab.txt"));
    EXPECT_TRUE(window.isEnabled());
}

TEST_F(FileCommandsTest, APartlyDeletedFolderIsReadAgainBeforeTheWindowIsEnabled) {
    fDisk.WriteFile("t/m/own.txt", "own");
    fDisk.WriteFile("t/m/sub/inner.txt", "inner");
    TMainWindow& window = Open(fDisk / "t");
    // Its content can go, the folder itself cannot.
    TImmutableFolder locked{fDisk / "t"};
    if (!locked.Set)
        GTEST_SKIP() << "no immutable folders here";
    Select({Child(Root(), "m")});
    fUser->Answer({idYes});
    const int32_t completed = window.GetCompletedScanCount();
    PressDelete(true);
    ASSERT_TRUE(UntilIdle());
    // The folder stays, empty; the refresh shows it so.
    EXPECT_TRUE(EntryExists(fDisk / "t/m"));
    EXPECT_FALSE(EntryExists(fDisk / "t/m/own.txt"));
    EXPECT_GT(window.GetCompletedScanCount(), completed);
    TIndexedFolder* m = FindScanFolderByPath(window.GetSession().GetCurrentScan(), fDisk / "t/m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetTotalFileNumber(), 0);
    EXPECT_EQ(m->GetTotalFolderNumber(), 0);
    EXPECT_EQ(m->FindChild("own.txt"), nullptr);
    EXPECT_EQ(fUser->Boxes().back().Caption, "Delete files and folders");
    EXPECT_TRUE(window.isEnabled());
}

// ---- The targeted refresh --------------------------------------------------------------

TEST_F(FileCommandsTest, OnlyTheOutermostFoldersAreReadAgain) {
    TMainWindow& window = Open(MakeTree());
    Expand(Child(Root(), "A"));
    const auto a = [&] { return Child(Root(), "A"); };
    Expand(Child(a(), "B"));
    Select({Child(Child(a(), "B"), "b.txt")});
    fDisk.WriteFile("t/A/new-a.txt", "n");
    fDisk.WriteFile("t/A/B/new-b.txt", "n");
    fDisk.WriteFile("t/AB/new-ab.txt", "n");
    fDisk.WriteFile("t/a/new-low.txt", "n");
    // Looked up again after events: a rescan would replace it.
    const auto scan = [&] { return window.GetSession().GetCurrentScan(); };
    // While the tree is read no refresh runs.
    ITreeReaderLeasePtr lease = window.GetSession().TryAcquireTreeReaderLease(
        scan(), window.GetSession().GetGeneration(), {.HoldsAnalysesBack = false});
    EXPECT_FALSE(window.RefreshScanFolders({.Paths = {fDisk / "t/A"}}));
    lease->Complete();

    bool completed = false;
    const std::string t = fDisk / "t";
    EXPECT_TRUE(window.RefreshScanFolders({.Paths = {t + "/A", t + "/A/", t + "/A/B", t + "/AB", t + "/a"},
                                           .OnComplete = [&] { completed = true; }}));
    EXPECT_TRUE(window.GetSession().IsCleanupRefreshActive());
    EXPECT_FALSE(window.GetSession().CanModifyTree());
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return completed; }));
    for (const char* added : {"A/new-a.txt", "A/B/new-b.txt", "AB/new-ab.txt", "a/new-low.txt"})
        EXPECT_NE(FindScanItemByPath(scan(), t + "/" + added), nullptr) << added;
    // What was open stays open, the selection below comes back.
    EXPECT_TRUE(View().IsNodeExpanded(a()));
    EXPECT_TRUE(View().IsNodeExpanded(Child(a(), "B")));
    EXPECT_FALSE(View().IsNodeExpanded(Child(Root(), "AB")));
    EXPECT_EQ(View().GetSelectedNodes(), std::vector<TTreeNode*>{Child(Child(a(), "B"), "b.txt")});
    EXPECT_NE(Child(a(), "(2 files)"), nullptr);

    // The ended task is let go by the window's state timer; until then nothing
    // else runs. On a loaded machine the timer may have come while waiting.
    if (window.GetSession().HasScanTask()) {
        EXPECT_FALSE(window.RefreshScanFolders({.Paths = {t + "/A"}}));
    }
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window.GetSession().HasScanTask(); }));
    // A file, or a path outside the scan, names no folder: nothing runs, OnComplete at once.
    completed = false;
    EXPECT_TRUE(window.RefreshScanFolders(
        {.Paths = {t + "/A/a.txt", "/elsewhere"}, .OnComplete = [&] { completed = true; }}));
    EXPECT_TRUE(completed);
    EXPECT_FALSE(window.GetSession().IsCleanupRefreshActive());
}

TEST_F(FileCommandsTest, AFolderThatFailsDoesNotStopTheOtherAndOneWarningNamesIt) {
    TMainWindow& window = Open(MakeTree());
    Expand(Child(Root(), "AB"));
    // The overview reads the tree after the scan; stopping it waits with the
    // queued calls, which would let the watcher take the removed folder out
    // of the tree first.
    ASSERT_TRUE(test::ProcessEventsUntil([&] {
        return !window.GetOverviewHost().GetRefresh().IsOverviewAnalysisBusy() &&
               !window.GetSession().HasActiveTreeReaders();
    }));
    fDisk.WriteFile("t/AB/later.txt", "l");
    std::filesystem::remove_all(fDisk / "t/a");
    bool completed = false;
    const std::string t = fDisk / "t";
    ASSERT_TRUE(window.RefreshScanFolders({.Paths = {t + "/a", t + "/AB"},
                                           .ErrorTitle = "Folder refresh",
                                           .ErrorLead = "Could not completely refresh the selected folder.",
                                           .OnComplete = [&] { completed = true; }}));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return completed; }));
    EXPECT_NE(Child(Child(Root(), "AB"), "later.txt"), nullptr);
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Folder refresh");
    EXPECT_EQ(fUser->Boxes()[0].Icon, mbiWarning);
    EXPECT_EQ(fUser->Boxes()[0].Text.rfind(
                  "Could not completely refresh the selected folder.\r\n\r\n" + t + "/a: ", 0),
              0u)
        << fUser->Boxes()[0].Text;
    EXPECT_EQ(fUser->Boxes()[0].Text.find(t + "/AB"), std::string::npos);
}

TEST_F(FileCommandsTest, TheRefreshCommandReadsTheFolderOfTheItem) {
    TMainWindow& window = Open(MakeTree());
    TTreeNode* a = Expand(Child(Root(), "A"));
    fDisk.WriteFile("t/A/fresh.txt", "f");
    View().SetFocusedNode(Child(a, "(1 file)"));
    const int32_t completed = window.GetCompletedScanCount();
    window.GetFolderTree().RefreshSelectedFolders();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window.GetCompletedScanCount() > completed; }));
    EXPECT_NE(Child(Root(), "A"), nullptr);
    EXPECT_NE(
        FindScanFolderByPath(window.GetSession().GetCurrentScan(), fDisk / "t/A")->FindChild("fresh.txt"),
        nullptr);
    EXPECT_EQ(window.GetSession().GetCurrentScan()->FindChild("new.txt"), nullptr);
    // On the scan root it scans again.
    fDisk.WriteFile("t/new.txt", "n");
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window.GetRefreshButton()->isEnabled(); }));
    View().SetFocusedNode(Root());
    window.GetFolderTree().RefreshSelectedFolders();
    ASSERT_TRUE(test::ProcessEventsUntil([&] {
        return !window.GetSession().HasScanTask() &&
               window.GetSession().GetCurrentScan()->FindChild("new.txt") != nullptr;
    }));
}

// ---- ZIP archives --------------------------------------------------------------------------

TEST_F(FileCommandsTest, ZipKeepRemoveAndCancel) {
    fDisk.WriteFile("t/docs/report.docx", std::string(4000, 'r'));
    fDisk.WriteFile("t/docs/notes.txt", std::string(3000, 'n'));
    fDisk.WriteFile("t/docs/docs.zip", "an older archive of someone");
    TMainWindow& window = Open(fDisk / "t");
    const auto docs = [&] { return Child(Root(), "docs"); };
    Expand(docs());
    // One file: its name with ".zip"; "Keep" keeps both.
    Select({Child(docs(), "report.docx")});
    fAnswers = {Link(1)};
    window.GetFeatures().GetFileCommands().ZipSelected();
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(fQuestions.size(), 1u);
    EXPECT_EQ(fQuestions[0].Title, "Confirm Removal");
    EXPECT_EQ(fQuestions[0].Text, "1 file successfully added to zip file\r\n" + fDisk / "t/docs/report.zip" +
                                      "\r\n\r\nWould you like to move the original files/folders to Trash?");
    EXPECT_EQ(fQuestions[0].ExpandedControlText, "Compression details");
    EXPECT_TRUE(
        std::regex_match(fQuestions[0].ExpandedInformation,
                         std::regex("Compressed size:    \t.* \\(\\d+%\\)\r\nUncompressed size: \t3\\.9 KB")))
        << fQuestions[0].ExpandedInformation;
    EXPECT_TRUE(EntryExists(fDisk / "t/docs/report.docx"));
    int64_t packed = 0, unpacked = 0;
    int32_t count = 0;
    ASSERT_TRUE(GetZipArchiveTotals(fDisk / "t/docs/report.zip", packed, unpacked, count));
    EXPECT_EQ(count, 1);

    // Two files of a folder: the folder's name, made unique; "Cancel" deletes the new archive only.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return Child(docs(), "report.zip") != nullptr; }));
    Select({Child(docs(), "report.docx"), Child(docs(), "notes.txt")});
    fAnswers = {Link(2)};
    window.GetFeatures().GetFileCommands().ZipSelected();
    ASSERT_TRUE(UntilIdle());
    EXPECT_NE(fQuestions.back().Text.find(fDisk / "t/docs/docs (1).zip"), std::string::npos);
    EXPECT_FALSE(EntryExists(fDisk / "t/docs/docs (1).zip"));
    EXPECT_EQ(ReadFileBytes(fDisk / "t/docs/docs.zip").value_or(""), "an older archive of someone");

    // "Remove" moves the packed originals to the Trash.
    Select({Child(docs(), "notes.txt")});
    fAnswers = {Link(0)};
    window.GetFeatures().GetFileCommands().ZipSelected();
    ASSERT_TRUE(UntilIdle());
    EXPECT_TRUE(EntryExists(fDisk / "t/docs/notes.zip"));
    EXPECT_FALSE(EntryExists(fDisk / "t/docs/notes.txt"));
    EXPECT_TRUE(EntryExists(TrashFolder() + "/files/notes.txt"));
}

TEST_F(FileCommandsTest, ZipErrorsIgnoreKeepsTheSkippedAndCancelLeavesNoArchive) {
    fDisk.WriteFile("t/s/readable.txt", "r");
    ASSERT_EQ(::mkfifo((fDisk / "t/s/pipe").c_str(), 0600), 0);
    fDisk.WriteFile("t/whole.txt", "w");
    TMainWindow& window = Open(fDisk / "t");
    // Cancel at the first error: no archive, no confirmation.
    Select({Child(Root(), "s")});
    fAnswers = {Link(1)};
    window.GetFeatures().GetFileCommands().ZipSelected();
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(fQuestions.size(), 1u);
    EXPECT_EQ(fQuestions[0].Title, "ZIP Error");
    EXPECT_EQ(fQuestions[0].Text.rfind("Error processing file\r\n" + fDisk / "t/s/pipe" + "\r\n", 0), 0u);
    EXPECT_EQ(fQuestions[0].CommandLinks.size(), 2u);
    EXPECT_TRUE(fQuestions[0].VerificationText.empty());
    EXPECT_FALSE(EntryExists(fDisk / "t/s.zip"));

    // "Ignore", then "Remove": the folder with the skipped file stays, the whole file goes.
    Select({Child(Root(), "s"), Child(Root(), "(1 file)")});
    fAnswers = {Link(0), Link(0)};
    window.GetFeatures().GetFileCommands().ZipSelected();
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(fQuestions.size(), 3u);
    EXPECT_EQ(fQuestions[2].Title, "Confirm Removal");
    EXPECT_TRUE(EntryExists(fDisk / "t/t.zip"));
    EXPECT_TRUE(EntryExists(fDisk / "t/s/readable.txt"));
    EXPECT_TRUE(EntryExists(fDisk / "t/s/pipe"));
    EXPECT_FALSE(EntryExists(fDisk / "t/whole.txt"));
}

TEST_F(FileCommandsTest, AFolderThatRefusesTheArchiveOffersTheDesktop) {
    fDisk.WriteFile("t/locked/x.txt", "x");
    fDisk.WriteFile("t/locked/home/y.txt", "y");
    TMainWindow& window = Open(fDisk / "t");
    TImmutableFolder lockedFolder{fDisk / "t/locked"};
    if (!lockedFolder.Set)
        GTEST_SKIP() << "no immutable folders here";
    const auto locked = [&] { return Child(Root(), "locked"); };
    Expand(locked());
    Select({Child(locked(), "(1 file)")});
    fUser->Answer({idYes});
    fAnswers = {Link(1)};
    window.GetFeatures().GetFileCommands().ZipSelected();
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Cannot create ZIP file");
    EXPECT_EQ(fUser->Boxes()[0].Owner, 0u);
    EXPECT_EQ(fUser->Boxes()[0].Buttons, mbbYesNo);
    EXPECT_NE(fUser->Boxes()[0].Text.find("\r\n\r\nWould you like to create it on the Desktop instead?"),
              std::string::npos);
    EXPECT_TRUE(EntryExists(fHome / "Desktop/x.zip"));

    // With the Desktop inside a selected folder only the error is shown.
    test::ScopedEnv inside("HOME", fDisk / "t/locked/home");
    Select({Child(locked(), "home")});
    window.GetFeatures().GetFileCommands().ZipSelected();
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(fUser->Boxes().size(), 2u);
    EXPECT_EQ(fUser->Boxes()[1].Buttons, mbbOk);
    EXPECT_NE(
        fUser->Boxes()[1].Text.find("The Desktop cannot be used because it is inside one of the selected "
                                    "folders."),
        std::string::npos);
}

// ---- Compression ----------------------------------------------------------------------------

TEST_F(FileCommandsTest, CompressionOnTmpfsSaysOnceItIsNotSupportedAndOnBtrfsSetsTheFlag) {
    std::string tmpfs = fDisk.MakeFolder("tmpfs");
    auto mount = test::ScopedMount::Tmpfs(tmpfs);
    if (!mount.Mounted())
        GTEST_SKIP() << "no mounts here";
    fDisk.WriteFile("tmpfs/a.txt", "a");
    fDisk.WriteFile("tmpfs/b.txt", "b");
    TMainWindow& window = Open(tmpfs);
    ASSERT_TRUE(UntilDriveDiscovered());
    // One message for the whole selection, no question per file.
    Select({Child(Root(), "a.txt"), Child(Root(), "b.txt")});
    window.GetFeatures().GetFileCommands().CompressSelected();
    ASSERT_TRUE(UntilIdle());
    EXPECT_TRUE(fQuestions.empty());
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Compress");
    EXPECT_EQ(fUser->Boxes()[0].Text, "This file system does not compress files.");
    fWindow.reset();

    std::string btrfs = fDisk.MakeFolder("btrfs");
    auto image = test::ScopedMount::LoopImage("btrfs", fDisk / "btrfs.img", 128, btrfs);
    if (!image.Mounted())
        GTEST_SKIP() << "no btrfs loop mount here";
    fDisk.WriteFile("btrfs/data/c.txt", std::string(100000, 'c'));
    TMainWindow& onBtrfs = Open(btrfs);
    ASSERT_TRUE(UntilDriveDiscovered());
    fQuestions.clear();
    Select({Child(Root(), "data")});
    onBtrfs.GetFeatures().GetFileCommands().CompressSelected();
    ASSERT_TRUE(UntilIdle());
    EXPECT_TRUE(fQuestions.empty());
    for (const char* path : {"btrfs/data", "btrfs/data/c.txt"}) {
        TFileStatus status;
        ASSERT_EQ(StatPath(fDisk / path, status), ERROR_SUCCESS);
        EXPECT_TRUE(status.Attributes & FILE_ATTRIBUTE_COMPRESSED) << path;
    }
}

// ---- The ribbon and the context menu ----------------------------------------------------------

TEST_F(FileCommandsTest, TheRibbonAndTheContextMenuRunTheSameCommands) {
    fDisk.WriteFile("t/docs/report.docx", std::string(4000, 'r'));
    TMainWindow& window = Open(MakeTree());
    // The "Scan" tab's (the "Tools" tab has a "Delete / Move to Trash" of its own).
    auto button = [&](const char* caption) -> QToolButton* {
        TCommandBar& bar = window.GetCommandBar();
        for (int i = 0; i < bar.count(); ++i)
            if (bar.tabText(i) == QStringLiteral("Scan"))
                for (QToolButton* found : bar.widget(i)->findChildren<QToolButton*>())
                    if (found->text() == caption)
                        return found;
        return nullptr;
    };
    QToolButton* recycle = button("Delete / Move to Trash");
    QToolButton* compress = button("Compress");
    QToolButton* zip = button("ZIP");
    ASSERT_TRUE(recycle && compress && zip);
    EXPECT_EQ(compress->toolTip(), "Mark selected files or folders as compressed");
    EXPECT_EQ(zip->toolTip(), "Create a ZIP file containing selected files/folders.");
    ASSERT_NE(recycle->menu(), nullptr);
    EXPECT_EQ(recycle->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(test::MenuCaptions(recycle->menu()),
              (std::vector<std::string>{"Move selected to Trash (Del)",
                                        "Permanently delete selected (Shift+Del)"}));
    // Without a selection they wait for one.
    View().selectionModel()->clearSelection();
    window.UpdateCommandStates();
    for (QToolButton* each : {recycle, compress, zip})
        EXPECT_FALSE(each->isEnabled()) << each->text().toStdString();
    const auto loose = [&] { return Child(Expand(Child(Root(), "(1 file)")), "f.txt"); };
    Select({loose()});
    window.UpdateCommandStates();
    for (QToolButton* each : {recycle, compress, zip})
        EXPECT_TRUE(each->isEnabled()) << each->text().toStdString();

    // The button's own click moves to the Trash; its second item deletes for good.
    // Each asks once its entries were looked at on disk (a newer command drops an older one's look).
    fUser->Answer({idNo, idNo});
    recycle->click();
    ASSERT_TRUE(UntilIdle());
    recycle->menu()->actions()[1]->trigger();
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(fUser->Boxes().size(), 2u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Move to Trash?");
    EXPECT_EQ(fUser->Boxes()[1].Caption, "Delete permanently?");
    EXPECT_TRUE(EntryExists(fDisk / "t/f.txt"));

    // The context menu offers both beside what the desktop offers, with their keys.
    std::vector<std::string> shown;
    QList<QKeySequence> keys;
    test::OnNextPopup([&](QMenu* popup) {
        shown = test::MenuCaptions(popup);
        for (QAction* action : popup->actions())
            if (action->text() == "Move to Trash" || action->text() == "Delete Permanently...")
                keys.push_back(action->shortcut());
        test::Choose(popup, "Move to Trash");
    });
    fUser->Answer({idYes});
    window.GetFolderTree().ContextPopup(View().visualRect(Model().IndexOf(loose())).center(), true);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !shown.empty(); }));
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(std::vector<std::string>(shown.end() - 4, shown.end()),
              (std::vector<std::string>{"-", "Move to Trash", "Delete Permanently...", "Properties"}));
    EXPECT_EQ(keys,
              (QList<QKeySequence>{QKeySequence(Qt::Key_Delete), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}));
    EXPECT_EQ(fUser->Boxes().back().Caption, "Move to Trash?");
    EXPECT_FALSE(EntryExists(fDisk / "t/f.txt"));
    EXPECT_TRUE(EntryExists(TrashFolder() + "/files/f.txt"));

    // "ZIP" packs the selection; "Keep" keeps both. The overview follows the
    // moved file first, reading the tree meanwhile.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return Child(Root(), "(1 file)") == nullptr; }));
    ASSERT_TRUE(UntilIdle());
    Select({Child(Expand(Child(Root(), "docs")), "report.docx")});
    window.UpdateCommandStates();
    fAnswers = {Link(1)};
    zip->click();
    ASSERT_TRUE(UntilIdle());
    ASSERT_FALSE(fQuestions.empty());
    EXPECT_EQ(fQuestions.back().Title, "Confirm Removal");
    EXPECT_TRUE(EntryExists(fDisk / "t/docs/report.zip"));

    // "Compress" compresses it, or says the file system does not compress.
    fQuestions.clear();
    fAnswers = {Link(1)};
    window.UpdateCommandStates();
    compress->click();
    ASSERT_TRUE(UntilIdle());
    TFileStatus status;
    ASSERT_EQ(StatPath(fDisk / "t/docs/report.docx", status), ERROR_SUCCESS);
    EXPECT_TRUE(fQuestions.empty());
    if (fUser->Boxes().empty() || fUser->Boxes().back().Caption != "Compress")
        EXPECT_TRUE(status.Attributes & FILE_ATTRIBUTE_COMPRESSED);
    else
        EXPECT_EQ(fUser->Boxes().back().Text, "This file system does not compress files.");
}

// ---- Entries gone from disk ---------------------------------------------------------------------

// A command on an entry the tree still shows but the disk no longer holds
// says so instead of acting, and the entry's row goes once its folder was
// read again.
TEST_F(FileCommandsTest, ACommandOnAnEntryGoneFromDiskSaysSoAndItsRowGoes) {
    struct TCase {
        const char* Command;
        std::function<void(TMainWindow&)> Run;
    } cases[] = {
        {"Del", [this](TMainWindow&) { PressDelete(false); }},
        {"Shift+Del", [this](TMainWindow&) { PressDelete(true); }},
        {"Enter",
         [](TMainWindow& window) {
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             window.GetFolderTree().KeyDown(&enter);
         }},
        {"Alt+Enter",
         [](TMainWindow& window) {
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier);
             window.GetFolderTree().KeyDown(&enter);
         }},
        {"double-click",
         [](TMainWindow& window) {
             window.GetFolderTree().NodeDoubleClick(window.GetFolderTree().GetSelectedNode());
         }},
        {"Open in File Manager",
         [](TMainWindow& window) { window.GetFeatures().GetFileCommands().OpenSelectedInFileManager(); }},
        {"Compress", [](TMainWindow& window) { window.GetFeatures().GetFileCommands().CompressSelected(); }},
        {"Zip", [](TMainWindow& window) { window.GetFeatures().GetFileCommands().ZipSelected(); }},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        fDisk.WriteFile("t/c" + std::to_string(i) + "/gone.txt", std::string(100, 'g'));
        fDisk.WriteFile("t/c" + std::to_string(i) + "/kept.txt", "k");
    }
    TMainWindow& window = Open(fDisk / "t");
    const int64_t files = window.GetSession().GetCurrentScan()->GetTotalFileNumber();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        // Gone while its folder was closed: nothing watched it.
        const std::string gone = fDisk / ("t/c" + std::to_string(i) + "/gone.txt");
        ASSERT_TRUE(std::filesystem::remove(gone));
        ASSERT_TRUE(window.RevealPathInTree(gone)) << c.Command;
        // The last refresh's task is let go by the window's timer.
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return window.GetSession().CanModifyTree(); }));
        const size_t boxes = fUser->Boxes().size();
        c.Run(window);
        ASSERT_TRUE(UntilIdle()) << c.Command;
        ASSERT_EQ(fUser->Boxes().size(), boxes + 1) << c.Command;
        EXPECT_EQ(fUser->Boxes().back().Caption, "Item no longer available") << c.Command;
        EXPECT_EQ(fUser->Boxes().back().Text, gone + " no longer exists.") << c.Command;
        EXPECT_FALSE(window.RevealPathInTree(gone)) << c.Command;
        EXPECT_EQ(window.GetSession().GetCurrentScan()->GetTotalFileNumber(), files - 1 - int64_t(i))
            << c.Command;
    }
    EXPECT_TRUE(fOpened.empty());
    EXPECT_TRUE(fShown.empty());
    EXPECT_TRUE(fProperties.empty());
    EXPECT_TRUE(fQuestions.empty());
    // Nothing was packed.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FALSE(EntryExists(fDisk / ("t/c" + std::to_string(i) + "/gone.zip")));
}

// A command looks at the disk off the UI thread. A reader that takes the tree
// before the answer comes (the overview's duplicate search starts after its
// calculation) holds the command back; it goes on once the tree is let go. A
// review list offers its commands while the tree is read: they wait too.
TEST_F(FileCommandsTest, ACommandWhoseAnswerFindsTheTreeReadGoesOnOnceItIsLetGo) {
    const auto key = [](bool shift) {
        return [shift](TMainWindow& window, const std::string&) {
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, shift ? Qt::ShiftModifier : Qt::NoModifier);
            window.GetFolderTree().KeyDown(&del);
        };
    };
    const auto gone = [](const std::string& path) { return !EntryExists(path); };
    const auto review = [](TDeletionMode mode) {
        return [mode](TMainWindow& window, const std::string& path) {
            window.GetFeatures().GetFileCommands().DeletePaths({path}, mode, {});
        };
    };
    struct TCase {
        const char* Command;
        std::function<void(TMainWindow&, const std::string& path)> Run;
        std::function<bool(const std::string& path)> Done;
        // The reader takes the tree before the command, not during its look.
        bool ReadFirst = false;
    } cases[] = {
        {"Del", key(false), gone},
        {"Shift+Del", key(true), gone},
        {"a review list's Delete permanently", review(TDeletionMode::dmPermanently), gone},
        {"Zip",
         [](TMainWindow& window, const std::string&) {
             window.GetFeatures().GetFileCommands().ZipSelected();
         },
         [](const std::string& path) { return EntryExists(path.substr(0, path.size() - 4) + ".zip"); }},
        {"a review list's Move to Trash while the tree is read", review(TDeletionMode::dmToTrash), gone,
         true},
        {"a review list's Delete permanently while the tree is read", review(TDeletionMode::dmPermanently),
         gone, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        fDisk.WriteFile("t/c" + std::to_string(i) + "/f.txt", std::string(100, 'f'));
    TMainWindow& window = Open(fDisk / "t");
    TScanSession& session = window.GetSession();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        const std::string folder = "c" + std::to_string(i);
        const std::string path = fDisk / ("t/" + folder + "/f.txt");
        Expand(Child(Root(), folder));
        Select({Child(Child(Root(), folder), "f.txt")});
        fUser->Answer({idYes});
        fAnswers = {Link(1)};
        const size_t boxes = fUser->Boxes().size();
        const size_t questions = fQuestions.size();
        const auto read = [&] {
            return session.TryAcquireTreeReaderLease(session.GetCurrentScan(), session.GetGeneration());
        };
        ITreeReaderLeasePtr reader = c.ReadFirst ? read() : nullptr;
        c.Run(window, path);
        // Taken before the answer can come: it reaches the window through its event loop.
        if (!c.ReadFirst)
            reader = read();
        ASSERT_TRUE(reader) << c.Command;
        ASSERT_TRUE(test::ProcessEventsUntil([] { return !TDiskWait::IsAnyWaiting(); })) << c.Command;
        QCoreApplication::processEvents();
        EXPECT_EQ(fUser->Boxes().size(), boxes) << c.Command;
        EXPECT_EQ(fQuestions.size(), questions) << c.Command;
        EXPECT_FALSE(c.Done(path)) << c.Command;
        reader->Complete();
        reader.reset();
        ASSERT_TRUE(UntilIdle()) << c.Command;
        EXPECT_TRUE(c.Done(path)) << c.Command;
    }
}

// ---- Opening and copying ---------------------------------------------------------------------

TEST_F(FileCommandsTest, OpenInFileManagerAndCopyFullPath) {
    TMainWindow& window = Open(MakeTree());
    Expand(Child(Root(), "A"));
    const auto a = [&] { return Child(Root(), "A"); };
    // Each acts once its entry was looked at on disk.
    View().SetFocusedNode(Child(a(), "B"));
    window.GetFeatures().GetFileCommands().OpenSelectedInFileManager();
    ASSERT_TRUE(UntilIdle());
    View().SetFocusedNode(Child(Expand(Child(a(), "(1 file)")), "a.txt"));
    window.GetFeatures().GetFileCommands().OpenSelectedInFileManager();
    ASSERT_TRUE(UntilIdle());
    window.GetFeatures().GetFileCommands().CopySelectedFullPaths();
    EXPECT_EQ(fOpened, Paths{fDisk / "t/A/B"});
    EXPECT_EQ(fShown, Paths{fDisk / "t/A/a.txt"});
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), fDisk / "t/A/a.txt");
    // From the overview: the entry's own path; nothing for a path not in the scan.
    window.GetFeatures().GetFileCommands().OpenPathInExplorer(fDisk / "t/A/");
    ASSERT_TRUE(UntilIdle());
    window.GetFeatures().GetFileCommands().OpenPathInExplorer(fDisk / "t/missing");
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(fOpened, (Paths{fDisk / "t/A/B", fDisk / "t/A"}));
}

// The questions as the user sees them, for a person to look at: written to
// $BH_SCREENSHOT_DIR when set.
TEST_F(FileCommandsTest, TheDeleteQuestionLooksRight) {
    const char* dir = std::getenv("BH_SCREENSHOT_DIR");
    if (!dir)
        GTEST_SKIP() << "no screenshot folder";
    TMainWindow& window = Open(MakeTree());
    TUserInteractionInstallation real(std::make_shared<TQtUserInteraction>());
    Select({Child(Root(), "A"), Child(Root(), "AB")});
    bool seen = false;
    test::OnNextModal([&](QWidget* box) {
        seen = true;
        box->grab().save(QString::fromUtf8(dir) + "/delete-question.png");
        qobject_cast<QMessageBox*>(box)->reject();
    });
    PressDelete(true);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(window.isEnabled());
    window.grab().save(QString::fromUtf8(dir) + "/window-file-commands.png");
}

} // namespace
} // namespace bh
