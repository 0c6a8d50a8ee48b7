// The list window offscreen: the error list, the file review list over a
// scan tree, and the deletion review moving real files of a temporary
// folder to the Trash, with the changes that must stop it.

#include "foundation/file_operation.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "scan/scan_fixture.h"
#include "support/diagnostic_log_reading.h"
#include "support/fuse_test_server.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scoped_mount.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/name_list_model.h"
#include "ui/widgets/name_list_window.h"

#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

// Drives the list window offscreen through its three fillings: scan errors, a review over
// scan-tree entries and a deletion review over real files. The fixture keeps the home folders in a
// temporary folder, scripts the answers to message boxes and records what the window hands to its
// services, so tests compare recordings. OpenReview builds on Open and waits for the preparation;
// Move answers the question and waits for the operation. Sorts in the deletion review and moves
// end after the call that starts them, so a test must pump events before it looks at their result.
class NameListWindowTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the temporary folder outlives the environment
    // values that point into it and the window that lists files from it.
    test::TempFolder fHome;
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstallation{fUser};
    std::vector<std::string> fDetails;
    // One entry for each call of the context menu service, holding the paths it was given. A count
    // that does not grow after a right click means that no menu was asked for.
    std::vector<std::vector<std::string>> fMenus;
    TShellMenuDeletion fDeletion; // of the last menu
    std::vector<std::string> fSelected;
    // Called from the AfterVerification service, between the window's check of the files and the
    // move. It is looked up at the time of the call, so a test can set it after the window is
    // open.
    std::function<void()> fAfterVerification;
    std::unique_ptr<TdlgNameList> fWindow;

    // Lets a pending sort or move end before the window goes, since the services captured this
    // fixture. Events still queued after that are sent while the fixture's members are alive.
    void TearDown() override {
        if (fWindow)
            test::ProcessEventsUntil(
                [&] { return !fWindow->IsSortPending() && !fWindow->IsDeleteOperationPending(); });
        fWindow.reset();
        QCoreApplication::sendPostedEvents();
    }

    // Each call replaces the window of the one before, so a reference from an earlier Open or
    // OpenReview dangles afterwards. The hooks capture the fixture and their recordings add up
    // over several windows; a test that counts them has to clear them itself.
    TdlgNameList& Open() {
        TNameListServices services;
        services.ShowErrorDetails = [this](QWidget*, const std::string& caption, const std::string& summary,
                                           const std::string& details) {
            fDetails.push_back(caption + "|" + summary + "|" + details);
        };
        // No menu is shown. The deletion callbacks are kept instead, so a test can run them later
        // as if the user had chosen the item.
        services.ShowContextMenu = [this](const std::vector<std::string>& paths, bool, const QPoint&,
                                          QWidget*, QMenu*, const TShellMenuDeletion& deletion) {
            fMenus.push_back(paths);
            fDeletion = deletion;
        };
        services.AfterVerification = [this] {
            if (fAfterVerification)
                fAfterVerification();
        };
        // Without a parent the window belongs to the unique_ptr alone, and resetting it destroys
        // the window.
        fWindow = std::make_unique<TdlgNameList>(nullptr, services);
        fWindow->SetOnSelectFile([this](const std::string& path) { fSelected.push_back(path); });
        return *fWindow;
    }

    // Reads the cells from top to bottom as listed, so one comparison checks the texts and the
    // sort order together.
    std::vector<std::string> Column(int column) const {
        std::vector<std::string> texts;
        for (int row = 0; row < fWindow->GetRowCount(); ++row)
            texts.push_back(fWindow->CellText(row, column));
        return texts;
    }
    // Keeps the order in which the boxes were shown. After one move the front is the question, and
    // the back is the outcome if one was reported.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const TMessageBoxRequest& box : fUser->Boxes())
            texts.push_back(box.Caption + ": " + box.Text);
        return texts;
    }
    // The default flag adds to what is selected already; ClearAndSelect replaces it. The range
    // spans the first to the last column because Qt's selectedRows() returns just the rows whose
    // columns are all selected.
    void SelectRows(int first, int last,
                    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Select) {
        QTreeView* view = fWindow->GetListView();
        view->selectionModel()->select(
            QItemSelection(view->model()->index(first, 0),
                           view->model()->index(last, view->model()->columnCount() - 1)),
            flags);
    }
    // Runs several passes because handling one event can post the next. The number is fixed, so
    // this suits short notices but not a sort or a move, which need ProcessEventsUntil with a
    // condition.
    static void Settle() {
        // Posted selection notices arrive.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    std::string Summary() const { return fWindow->GetSummaryLabel()->text().toStdString(); }

    // The files of a deletion review below "downloads", oldest first.
    std::vector<TDownloadReviewFile> MakeFiles(int count, const std::string& folder = "downloads") {
        // File i holds (i + 1) * 100 bytes but claims (i + 1) * 4096 allocated, and the summaries
        // count the latter: three files give 4096 + 8192 + 12288 = 24576, shown as 24.0 KB. The
        // modification values rise with i, so file0.bin is the oldest. A second call with the same
        // folder writes the same paths again.
        std::vector<TDownloadReviewFile> files;
        for (int i = 0; i < count; ++i) {
            TDownloadReviewFile file;
            file.Name = "file" + std::to_string(i) + ".bin";
            file.Path =
                fHome.WriteFile(folder + "/" + file.Name, std::string(static_cast<size_t>(i + 1) * 100, 'x'));
            file.Folder = ExtractFileDir(file.Path);
            file.AllocatedSize = (i + 1) * 4096;
            file.Modified = 132000000000000000 + i * 10000000;
            files.push_back(file);
        }
        return files;
    }
    // Shows the deletion review and waits for its preparation.
    TdlgNameList& OpenReview(std::vector<TDownloadReviewFile> files,
                             const std::string& subject = "Downloads") {
        TdlgNameList& window = Open();
        // Later invalidations are compared with this generation: 4 leaves the review as it is, 5
        // makes it out of date.
        window.SetReviewScanGeneration(4);
        window.SetReviewSubject(subject);
        // The indexes name the files in the order given, 0 to count - 1, and the total is the sum
        // of the allocated sizes, which the window takes as an argument here.
        std::vector<int32_t> indexes;
        int64_t total = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            indexes.push_back(static_cast<int32_t>(i));
            total += files[i].AllocatedSize;
        }
        window.ShowFileList(std::move(files), std::move(indexes), total, "Downloads older than 30 days");
        // No event has been processed yet, so the summary still shows the preparation. Looking at
        // rows or totals makes sense after the wait below.
        EXPECT_EQ(Summary(), "Preparing files...");
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return !window.IsSortPending(); }));
        return window;
    }
    // Moves the selection, answering the confirmation with Yes, and waits until the move ended.
    void Move() {
        // The answer is queued before the click that leads to the question. The wait ends once the
        // operation is no longer pending, so a host callback set with SetOnFilesDeleted has to
        // call onReconciled, or the wait would run out.
        fUser->Answer({idYes});
        fWindow->btnDeleteSelectedClick();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return !fWindow->IsDeleteOperationPending(); }));
    }
    // Puts a copy with the same bytes and size in place of the file. The rename replaces the name
    // in one step, so the path is not missing in between, and a check of path and size alone would
    // not notice the change.
    static void SwapFile(const std::string& path) {
        fs::copy_file(path, path + ".new");
        fs::rename(path + ".new", path);
    }
};

// Fills the same window three times, with four errors, five and one, and follows what a click does
// on each kind of row. The recordings are not cleared in between, so the later counts include the
// earlier clicks.
TEST_F(NameListWindowTest, TheErrorListShowsScanErrorsByNameThenApplicationErrors) {
    TdlgNameList& window = Open();
    // /data/b comes before /data/A here, so the listing shows that the window sorts. Code 5 reads
    // as "Permission denied", 77777 falls back to the general sentence, and the text of /data/d
    // wins over its code 5. The false on /data/c is what keeps row 2 from events and menus below.
    const std::vector<TScanError> scanErrors = {
        {"/data/b", 5, "", true},
        {"/data/A", kUnexpectedlyEmptyScanError, "", true},
        {"/data/c", 77777, "", false},
        {"/data/d", 5, "Own text", true},
    };
    window.ShowErrorList(scanErrors);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "4 errors");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"/data/A", "/data/b", "/data/c", "/data/d"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{
                             "Scan returned no files or folders even though the location appears to contain "
                             "entries.\r\nPlease review diagnostic.log for details.",
                             "Permission denied", "It stopped for an unexpected reason.", "Own text"}));
    EXPECT_EQ(window.GetListView()->toolTip(), "");
    // Each cell shows whole as its tooltip, however narrow its column.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 2; ++column)
            EXPECT_EQ(
                window.GetModel()->data(window.GetModel()->index(row, column), Qt::ToolTipRole).toString(),
                QString::fromStdString(Column(column)[static_cast<size_t>(row)]))
                << row << "," << column;
    EXPECT_FALSE(window.GetReviewPanel()->isVisible());
    EXPECT_EQ(window.GetListView()->selectionMode(), QAbstractItemView::SingleSelection);

    // A scan-error row: picked, context menu, no details.
    SelectRows(1, 1, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(fSelected, std::vector<std::string>{"/data/b"});
    window.RowRightClicked(1, {});
    EXPECT_EQ(fMenus, std::vector<std::vector<std::string>>{{"/data/b"}});
    window.RowDoubleClicked(1);
    EXPECT_TRUE(fDetails.empty());
    // An entry not safe for actions by path: no event and no menu.
    SelectRows(2, 2, QItemSelectionModel::ClearAndSelect);
    window.RowRightClicked(2, {});
    // Both counts still stand at 1 from row 1, so selecting and right-clicking row 2 reported
    // nothing.
    EXPECT_EQ(fSelected.size(), 1u);
    EXPECT_EQ(fMenus.size(), 1u);

    // Refilled with an application error, which opens its details.
    window.ShowErrorList(scanErrors, {{"Cleanup", "Could not remove the cache.", "line 1\r\nline 2"}});
    EXPECT_EQ(window.windowTitle(), "5 errors");
    // The application error follows the four scan errors, which fill rows 0 to 3.
    EXPECT_EQ(window.CellText(4, 0), "Cleanup");
    EXPECT_EQ(window.CellText(4, 1), "Could not remove the cache.");
    EXPECT_EQ(window.GetListView()->toolTip(), "Double-click a cleanup error to view full details.");
    // The row of an application error has no icon, while the scan error in row 0 has one.
    EXPECT_TRUE(window.GetModel()->data(window.GetModel()->index(4, 0), Qt::DecorationRole).isNull());
    EXPECT_FALSE(window.GetModel()->data(window.GetModel()->index(0, 0), Qt::DecorationRole).isNull());
    window.RowDoubleClicked(4);
    EXPECT_EQ(fDetails, std::vector<std::string>{"Cleanup|Could not remove the cache.|line 1\r\nline 2"});
    // The row names no path that a menu could act on, so the count stays at the one menu from row
    // 1.
    window.RowRightClicked(4, {});
    EXPECT_EQ(fMenus.size(), 1u);
    // One error is one.
    window.ShowErrorList({scanErrors[0]});
    EXPECT_EQ(window.windowTitle(), "1 error");
}

TEST_F(NameListWindowTest, TheFileReviewListSortsAndPicksItsFirstSelection) {
    auto root = test::MakeRoot("/scan");
    std::vector<const TIndexedFile*> files;
    // f1 and f3 share 40960 so that the sort by size has a tie to settle.
    const int64_t sizes[] = {8192, 40960, 4096, 40960};
    for (int i = 0; i < 4; ++i) {
        TFindData data = test::FileData("f" + std::to_string(i), sizes[i], sizes[i]);
        // File times count 100 nanoseconds, so 864000000000 is one day: f0 is the oldest and each
        // file is a day younger than the one before.
        data.ftLastWriteTime =
            FileTimeFromTicks(132000000000000000ull + static_cast<uint64_t>(i) * 864000000000ull);
        files.push_back(root->AddChild(data, -1));
    }
    files.push_back(test::AddFolder(root.get(), "sub"));
    // The folder's modification time comes from the given values: the newest.
    const std::vector<int64_t> modified = {0, 0, -5, 0, 132000000000000000 + 10 * 864000000000};
    // Newest and oldest share one order, oldest first, and differ in the row they pick: 4 or 0.
    // Largest sorts by size, where f1 and f3 tie and f1 leads as the older one, and the folder
    // with 0 bytes comes last. SelectedRows are positions after the sort.
    struct Case {
        TReviewInitialSelection Selection;
        std::vector<std::string> Names;
        std::vector<int> SelectedRows;
        int CurrentRow;
    } cases[] = {
        // By modification time (a value of 0 or less keeps the entry's own).
        {risNewest, {"f0", "f1", "f2", "f3", "sub"}, {4}, 4},
        {risOldest, {"f0", "f1", "f2", "f3", "sub"}, {0}, 0},
        // Largest first; equal sizes older first.
        {risLargest, {"f1", "f3", "f0", "f2", "sub"}, {0}, 0},
        {risAll, {"f0", "f1", "f2", "f3", "sub"}, {0, 1, 2, 3, 4}, 0},
    };
    for (const Case& c : cases) {
        // The recording belongs to the fixture and would otherwise still hold the picks of the
        // case before.
        fSelected.clear();
        TdlgNameList& window = Open();
        window.ShowFileList(files, modified, "Largest files", c.Selection);
        Settle();
        EXPECT_EQ(window.windowTitle(), "Largest files");
        EXPECT_EQ(Column(0), c.Names) << c.Selection;
        std::vector<int> rows;
        for (const QModelIndex& index : window.GetListView()->selectionModel()->selectedRows())
            rows.push_back(index.row());
        // The selection model promises no order for its rows, so they are sorted before the
        // comparison.
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.SelectedRows) << c.Selection;
        EXPECT_EQ(window.GetListView()->currentIndex().row(), c.CurrentRow) << c.Selection;
        EXPECT_EQ(window.GetSelectedCount(), static_cast<int64_t>(c.SelectedRows.size())) << c.Selection;
        EXPECT_FALSE(window.GetReviewPanel()->isVisible());
        // A single row picked at the start has to be reported once, not once more for the sort or
        // the current row.
        if (c.SelectedRows.size() == 1) {
            EXPECT_EQ(fSelected.size(), 1u) << c.Selection;
        }
    }
    // Allocated starts descending, then ascending; the same rows stay selected.
    TdlgNameList& window = *fWindow;
    EXPECT_FALSE(window.GetModel()->data(window.GetModel()->index(4, 0), Qt::DecorationRole).isNull());
    window.SelectSingleItem(1);
    // Paths are remembered rather than row numbers, because sorting moves the rows under the
    // selection.
    const std::vector<std::string> selected = window.SelectedPaths();
    window.ColumnClick(rcAllocated);
    EXPECT_FALSE(window.GetSortAscending());
    EXPECT_EQ(window.GetModel()->GetCaptions()[rcAllocated], QStringLiteral("Allocated \u25BC"));
    EXPECT_EQ(window.GetModel()->GetCaptions()[rcModified], QStringLiteral("Modified"));
    window.ColumnClick(rcAllocated);
    EXPECT_TRUE(window.GetSortAscending());
    // Sizes rise from 0 over 4096 and 8192 to the two of 40960. The tie keeps f1 before f3, older
    // first, in this direction too.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"sub", "f2", "f0", "f1", "f3"}));
    EXPECT_EQ(window.CellText(0, rcAllocated), "0 bytes");
    EXPECT_EQ(window.SelectedPaths(), selected);
    EXPECT_EQ(window.GetSelectedCount(), 1);
}

TEST_F(NameListWindowTest, AFileReviewListActsOnItsRowsAndDropsWhatWent) {
    // Real entries, so that what a command removes is gone from disk.
    fHome.WriteFile("scan/notes.txt", "n");
    fHome.WriteFile("scan/photos/a.jpg", "a");
    fHome.WriteFile("scan/repo/README", "r");
    // The tree carries the same names below the same folder as the disk, so the path of a row
    // leads to the real entry.
    auto root = test::MakeRoot(fHome / "scan");
    const std::vector<const TIndexedFile*> files = {test::AddFile(root.get(), "notes.txt", 1),
                                                    test::AddFolder(root.get(), "photos"),
                                                    test::AddFolder(root.get(), "repo")};
    const std::string repository = fHome / "scan/repo";
    std::vector<std::string> asked;
    // Holds the completion of the command run last. The commands here just record what they were
    // asked; the test removes entries by hand and then calls this to say that the command has
    // ended.
    TReviewListCommands::TEnded ended;
    auto keep = [&](const std::string& command) {
        // The command's name is copied because the parameter of keep is gone by the time the
        // window calls this. The two recordings are locals of the test and are taken by reference.
        return [&, command](const std::vector<std::string>& paths, TReviewListCommands::TEnded done) {
            for (const std::string& path : paths)
                asked.push_back(command + " " + path);
            ended = std::move(done);
        };
    };
    TReviewListCommands commands{
        .CheckOnDisk = {},
        .MoveToTrash = keep("trash"),
        .DeletePermanently = keep("delete"),
        .OffersRepositoryRemoval = [&](const std::string& path) { return path == repository; },
        .MoveRepositoryToTrash =
            [&](const std::string& path, TReviewListCommands::TEnded done) {
                asked.push_back("repository " + path);
                ended = std::move(done);
            }};
    struct Case {
        const char* Name;
        std::vector<int> Rows; // sorted by name: notes.txt, photos, repo
        bool Repository;
    } cases[] = {
        {"a file", {0}, false},
        {"a folder", {1}, false},
        {"a repository", {2}, true},
        // The repository removal takes one repository alone.
        {"a repository and a file", {0, 2}, false},
    };
    // Sorting by name makes the row numbers of the cases hold, and clearing drops the selection
    // that risAll made. The rows are then added one at a time, since {0, 2} is not one range.
    for (const Case& c : cases) {
        TdlgNameList& window = Open();
        window.SetReviewCommands(commands);
        window.ShowFileList(files, {}, "Git repositories", risAll);
        window.ColumnClick(rcName);
        SelectRows(0, 2, QItemSelectionModel::Clear);
        for (int row : c.Rows)
            SelectRows(row, row);
        Settle();
        window.RowRightClicked(c.Rows.front(), {});
        // The menu gets both deletions in each case; what varies is the repository action, offered
        // for row 2 alone and not for rows 0 and 2 together.
        EXPECT_TRUE(fDeletion.MoveToTrash && fDeletion.DeletePermanently) << c.Name;
        EXPECT_EQ(window.GetMoveRepositoryAction()->isVisible(), c.Repository) << c.Name;
    }
    // The commands run on the selected rows; nothing leaves the list before the command ended.
    TdlgNameList& window = *fWindow;
    // Window and selection are those of the last case, rows 0 and 2, so photos appears in none of
    // the recorded paths.
    fDeletion.MoveToTrash();
    fDeletion.DeletePermanently();
    EXPECT_EQ(asked,
              (std::vector<std::string>{"trash " + fHome / "scan/notes.txt", "trash " + repository,
                                        "delete " + fHome / "scan/notes.txt", "delete " + repository}));
    // So do the keys the menu shows beside them.
    for (Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
        // Delete has to act as the first callback and Shift+Delete as the second. Two commands on
        // two paths give four records, so the keys bring the total to eight, and the second four
        // must repeat the first.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, modifiers);
        QCoreApplication::sendEvent(window.GetListView(), &key);
    }
    EXPECT_EQ(asked.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(asked.begin() + 4, asked.end()),
              std::vector<std::string>(asked.begin(), asked.begin() + 4));
    EXPECT_EQ(window.GetRowCount(), 3);
    // What went is dropped once the command ended; what stayed stays.
    fs::remove(fHome / "scan/notes.txt");
    // This is the completion from Shift+Delete, the last command recorded. The row of notes.txt
    // goes some events later, which is why the list is polled.
    ended();
    EXPECT_TRUE(test::ProcessEventsUntil([&] {
        return Column(rcName) == std::vector<std::string>{"photos", "repo"};
    })) << ::testing::PrintToString(Column(rcName));
    // A row's folder becomes a mount that does not answer (until the test's
    // end): the row beside it still goes, and the window's thread never asks it.
    test::FuseTestServer mount(fHome / "scan/photos",
                               {.Files = {{"a.jpg", 1}}, .AnsweredThread = static_cast<int>(::gettid())});
    // Without a FUSE mount the test goes on with the plain folder instead of being skipped,
    // because the rest of it does not depend on the mount.
    if (mount.Mounted())
        mount.Hold(test::TFuseWaits::fwEveryRequest);
    asked.clear();
    // Row 1 is repo now: with notes.txt gone, photos has moved up to row 0.
    window.SelectSingleItem(1);
    window.RowRightClicked(1, {});
    ASSERT_TRUE(window.GetMoveRepositoryAction()->isVisible());
    window.GetMoveRepositoryAction()->trigger();
    EXPECT_EQ(asked, std::vector<std::string>{"repository " + repository});
    // Removed by hand before the completion, since the recording command deletes nothing. The row
    // of repo must go while photos, beside it, stays listed.
    fs::remove_all(repository);
    ended();
    EXPECT_TRUE(test::ProcessEventsUntil([&] {
        return Column(rcName) == std::vector<std::string>{"photos"};
    })) << ::testing::PrintToString(Column(rcName));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(mount.GetAnsweredThreadRequests(), 0) << "the window's thread asked the mount";

    // The error list and the deletion review offer none of them.
    fWindow.reset();
    TdlgNameList& errors = Open();
    errors.SetReviewCommands(commands);
    errors.ShowErrorList({{fHome / "scan/photos", 5, "", true}});
    SelectRows(0, 0, QItemSelectionModel::ClearAndSelect);
    errors.RowRightClicked(0, {});
    // The right click has overwritten fDeletion, so the empty callbacks come from this window and
    // not from the review before it.
    EXPECT_FALSE(fDeletion.MoveToTrash || fDeletion.DeletePermanently);
    EXPECT_FALSE(errors.GetMoveRepositoryAction()->isVisible());
    fWindow.reset();
    TdlgNameList& review = OpenReview(MakeFiles(2));
    review.SetReviewCommands(commands);
    review.RowRightClicked(0, {});
    EXPECT_FALSE(fDeletion.MoveToTrash || fDeletion.DeletePermanently);
}

TEST_F(NameListWindowTest, TheDeletionReviewPricesRangesFromItsRunningSums) {
    // The allocated sizes are 4, 8, 12, 16, 20 and 24 KB, 84 in all. Rows 1 to 3 give 8 + 12 + 16
    // = 36, and taking row 2 out again leaves 24.
    TdlgNameList& window = OpenReview(MakeFiles(6));
    EXPECT_TRUE(window.GetReviewPanel()->isVisible());
    EXPECT_EQ(Summary(), "6 of 6 selected (84.0 KB)");
    EXPECT_EQ(window.GetModel()->GetCaptions()[rcModified], QStringLiteral("Modified \u25B2"));
    EXPECT_TRUE(window.GetDeleteButton()->isEnabled());
    window.SetAllSelected(false);
    EXPECT_EQ(Summary(), "0 of 6 selected (0 bytes)");
    EXPECT_FALSE(window.GetDeleteButton()->isEnabled());
    SelectRows(1, 3);
    Settle();
    EXPECT_EQ(Summary(), "3 of 6 selected (36.0 KB)");
    SelectRows(2, 2, QItemSelectionModel::Deselect);
    Settle();
    EXPECT_EQ(Summary(), "2 of 6 selected (24.0 KB)");
    // A deselected range never drives the totals below 0.
    window.SetAllSelected(false);
    // With signals blocked the six rows become selected without the window hearing of it, so its
    // totals stay at 0. The deselection that follows is heard and would subtract 84 KB from
    // nothing.
    window.GetListView()->selectionModel()->blockSignals(true);
    SelectRows(0, 5);
    window.GetListView()->selectionModel()->blockSignals(false);
    SelectRows(0, 5, QItemSelectionModel::Deselect);
    Settle();
    EXPECT_EQ(Summary(), "0 of 6 selected (0 bytes)");
    // Sorting keeps the selected files selected.
    SelectRows(0, 1, QItemSelectionModel::ClearAndSelect);
    Settle();
    const std::vector<std::string> selected = window.SelectedPaths();
    window.ColumnClick(rcAllocated);
    EXPECT_EQ(Summary(), "Sorting files...");
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !window.IsSortPending(); }));
    EXPECT_EQ(window.CellText(0, rcName), "file5.bin");
    // The new order is largest first, which turns the two selected files round, so the paths are
    // sorted before they are compared.
    std::vector<std::string> after = window.SelectedPaths();
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, selected);
    EXPECT_EQ(Summary(), "2 of 6 selected (12.0 KB)");
    // The same generation changes nothing.
    window.InvalidateReview(4);
    EXPECT_FALSE(window.IsReviewInvalidated());
}

// Rows whose entries left the scan tree leave either review, which counts
// what it still lists and keeps the others selected; the deletion review
// prices its ranges as before.
TEST_F(NameListWindowTest, RowsThatLeftTheTreeLeaveEitherReview) {
    const std::vector<TDownloadReviewFile> files = MakeFiles(4);
    auto tree = test::MakeRoot(fHome / "downloads");
    for (const TDownloadReviewFile& file : files)
        test::AddFile(tree.get(), file.Name, 100, 4096);
    // What the tree holds once file1.bin left it.
    auto left = test::MakeRoot(fHome / "downloads");
    for (const char* name : {"file0.bin", "file2.bin", "file3.bin"})
        test::AddFile(left.get(), name, 100, 4096);
    const TTreeDepartures departures{.Paths = {fHome / "downloads/file1.bin"}};
    // file1.bin is missing from the smaller tree in this check as well, but the departure names
    // another folder, so the row must stay.
    const TTreeDepartures elsewhere{.Paths = {fHome / "other/file1.bin"}};

    TdlgNameList& review = OpenReview(files);
    SelectRows(1, 2, QItemSelectionModel::ClearAndSelect);
    Settle();
    // Rows 1 and 2 are 8 + 12 KB. When file1.bin leaves, its 8 KB go with it and file2.bin stays
    // selected with 12. Selecting all three rows afterwards gives 4 + 12 + 16 = 32, which shows
    // that the sums were rebuilt for the new row positions.
    EXPECT_EQ(Summary(), "2 of 4 selected (20.0 KB)");
    // Only the rows where the tree changed are asked about.
    review.DropRowsLeftTree(TTreeDepartureCheck(left.get(), elsewhere));
    EXPECT_EQ(review.GetRowCount(), 4);
    review.DropRowsLeftTree(TTreeDepartureCheck(left.get(), departures));
    EXPECT_EQ(Column(rcName), (std::vector<std::string>{"file0.bin", "file2.bin", "file3.bin"}));
    EXPECT_EQ(Summary(), "1 of 3 selected (12.0 KB)");
    SelectRows(0, 2);
    Settle();
    EXPECT_EQ(Summary(), "3 of 3 selected (32.0 KB)");

    // Opening the list destroys the deletion review, so the reference to it must not be used from
    // here on.
    TdlgNameList& list = Open();
    std::vector<const TIndexedFile*> entries;
    for (const TIndexedFile* file : tree->GetFiles())
        entries.push_back(file);
    list.ShowFileList(entries, {}, "Temporary files", risAll);
    ASSERT_EQ(list.GetRowCount(), 4);
    list.DropRowsLeftTree(TTreeDepartureCheck(left.get(), departures));
    EXPECT_EQ(list.GetRowCount(), 3);
    EXPECT_EQ(list.GetSelectedCount(), 3);
    // Sorted because this part asks which rows remain, not in which order they stand.
    std::vector<std::string> names = Column(rcName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file0.bin", "file2.bin", "file3.bin"}));
}

TEST_F(NameListWindowTest, AFileReplacedAfterThePreparationStopsTheWholeMove) {
    std::vector<TDownloadReviewFile> files = MakeFiles(3);
    const std::string replaced = files[1].Path;
    OpenReview(files);
    // The window has prepared the file already, so the verification after the question meets
    // another file at the path. One mismatch is enough to keep all three files in place, listed
    // and selected.
    SwapFile(replaced);
    Move();
    EXPECT_EQ(Boxes().back(), "Move files to Trash: No files were moved because \"" + replaced +
                                  "\" a different file now occupies the same path.");
    for (const TDownloadReviewFile& file : files)
        EXPECT_TRUE(FileExists(file.Path)) << file.Path;
    EXPECT_EQ(fWindow->GetRowCount(), 3);
    EXPECT_TRUE(fWindow->isVisible());
    EXPECT_EQ(Summary(), "3 of 3 selected (24.0 KB)");
    EXPECT_FALSE(IsFileOperationActive());
    // The front box is the question, asked before the verification: 4 + 8 + 12 = 24 KB. The reason
    // for the stop came as a later box.
    EXPECT_NE(
        Boxes().front().find("Move 3 selected files (24.0 KB) to the Trash?\r\n\r\nSelected items:\r\n"),
        std::string::npos);
    // The question names what goes.
    for (const TDownloadReviewFile& file : files)
        EXPECT_NE(Boxes().front().find(file.Path), std::string::npos) << Boxes().front();
}

TEST_F(NameListWindowTest, TheShortfallOfOneFileSaysFileWas) {
    std::vector<TDownloadReviewFile> files = MakeFiles(1);
    OpenReview(files);
    // The swap comes after the verification has passed, so the stop for the whole move no longer
    // applies. The file is refused on its own and shows up as a shortfall, with the singular "file
    // was" for a total of one.
    fAfterVerification = [&] { SwapFile(files[0].Path); };
    Move();
    EXPECT_TRUE(FileExists(files[0].Path));
    EXPECT_EQ(Boxes().back(), "Move files to Trash: 0 of 1 selected file was moved to the Trash.");
}

TEST_F(NameListWindowTest, AFileSwappedBetweenTheVerificationAndTheMoveStays) {
    std::vector<TDownloadReviewFile> files = MakeFiles(3);
    OpenReview(files);
    std::vector<std::string> deleted;
    // Gets the paths that really went, here two of three. It calls onReconciled at once so that
    // the operation can end and Move returns.
    fWindow->SetOnFilesDeleted(
        [&](const std::vector<std::string>& names, std::function<void()> onReconciled) {
            deleted = names;
            onReconciled();
        });
    fAfterVerification = [&] { SwapFile(files[2].Path); };
    Move();
    EXPECT_EQ(deleted, (std::vector<std::string>{files[0].Path, files[1].Path}));
    EXPECT_FALSE(FileExists(files[0].Path));
    EXPECT_TRUE(FileExists(files[2].Path));
    EXPECT_EQ(Boxes().back(), "Move files to Trash: 2 of 3 selected files were moved to the Trash.");
    // The refused file keeps its row and its selection, and the summary counts what is left: one
    // file of 12 KB.
    EXPECT_EQ(Column(rcName), std::vector<std::string>{"file2.bin"});
    EXPECT_EQ(Summary(), "1 of 1 selected (12.0 KB)");
    EXPECT_TRUE(fWindow->isVisible());
    // The box tells just the count; the reason for the file that stayed is found in the diagnostic
    // log.
    const std::string log = test::DiagnosticLogText();
    EXPECT_NE(log.find("a different file now occupies the same path"), std::string::npos);
}

TEST_F(NameListWindowTest, FilesThatCannotMoveStayInTheListStillSelected) {
    std::vector<TDownloadReviewFile> files = MakeFiles(3);
    std::vector<TDownloadReviewFile> locked = MakeFiles(2, "locked");
    // Changes the listed name alone; on disk both folders hold a file0.bin. The prefix tells the
    // rows apart in the comparison of the column below.
    for (TDownloadReviewFile& file : locked)
        file.Name = "locked-" + file.Name;
    // Root moves what it likes: the locked files are mount points there.
    std::vector<test::ScopedMount> mounts;
    // Permission bits do not stop root, so a folder without write access would not keep the files
    // there. A file bound onto itself is a mount point, which cannot be renamed away. The vector
    // keeps the mounts up until the test ends.
    if (::geteuid() == 0) {
        for (const TDownloadReviewFile& file : locked) {
            mounts.push_back(test::ScopedMount::Bind(file.Path, file.Path));
            if (!mounts.back().Mounted())
                GTEST_SKIP() << "bind mounts are not permitted here";
        }
    } else {
        ::chmod((fHome / "locked").c_str(), 0555);
    }
    std::vector<TDownloadReviewFile> all = files;
    all.insert(all.end(), locked.begin(), locked.end());
    OpenReview(all);
    fWindow->SetOnFilesDeleted(
        [](const std::vector<std::string>&, std::function<void()> onReconciled) { onReconciled(); });
    Move();
    ::chmod((fHome / "locked").c_str(), 0755);
    EXPECT_EQ(Boxes().back(), "Move files to Trash: 3 of 5 selected files were moved to the Trash.");
    EXPECT_EQ(Column(rcName), (std::vector<std::string>{"locked-file0.bin", "locked-file1.bin"}));
    EXPECT_EQ(fWindow->GetSelectedCount(), 2);
    // The two rows left are the ones that could not move, with 4 + 8 = 12 KB still selected, so
    // the user can try again without picking them anew.
    EXPECT_EQ(fWindow->SelectedPaths(), (std::vector<std::string>{locked[0].Path, locked[1].Path}));
    EXPECT_EQ(Summary(), "2 of 2 selected (12.0 KB)");
}

TEST_F(NameListWindowTest, AnInvalidationDuringTheVerificationMovesNothingAndCloses) {
    std::vector<TDownloadReviewFile> files = MakeFiles(2, "iis");
    TdlgNameList& window = OpenReview(files, "IIS logs");
    // Synchronize takes the invalidation to the UI thread. It falls after the files were checked
    // but before the move, so files that passed the check must stay all the same.
    fAfterVerification = [&] { GetUiThread()->Synchronize([&] { window.InvalidateReview(5); }); };
    Move();
    EXPECT_EQ(Boxes().back(), "Move files to Trash: No files were moved because the scan changed while the "
                              "files were being verified.");
    for (const TDownloadReviewFile& file : files)
        EXPECT_TRUE(FileExists(file.Path));
    EXPECT_TRUE(window.IsReviewInvalidated());
    EXPECT_EQ(
        Summary(),
        "This review is no longer current. Close it and reopen IIS logs review after the scan finishes.");
    // The window still shows the message when the operation ends and closes by itself some events
    // later, hence the wait.
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return !window.isVisible(); }));
}

TEST_F(NameListWindowTest, TheSelectionItselfSaysWhichFilesMove) {
    std::vector<TDownloadReviewFile> files = MakeFiles(3);
    OpenReview(files);
    fWindow->SetOnFilesDeleted(
        [](const std::vector<std::string>&, std::function<void()> onReconciled) { onReconciled(); });
    // The running count still says "all" while one row is no longer selected.
    fWindow->GetListView()->selectionModel()->blockSignals(true);
    // The window does not hear of this deselection because signals are blocked, so its running
    // count and the selection model now disagree.
    SelectRows(1, 1, QItemSelectionModel::Deselect);
    fWindow->GetListView()->selectionModel()->blockSignals(false);
    // Makes sure the count is really out of date. Without this the test would pass even if the
    // move went by the count.
    ASSERT_EQ(fWindow->GetSelectedCount(), 3);
    Move();
    // The question goes by the selection too: files 0 and 2 are 4 + 12 = 16 KB.
    EXPECT_NE(Boxes().front().find("Move 2 selected files (16.0 KB)"), std::string::npos) << Boxes().front();
    EXPECT_FALSE(FileExists(files[0].Path));
    EXPECT_TRUE(FileExists(files[1].Path));
    EXPECT_FALSE(FileExists(files[2].Path));
    EXPECT_EQ(Column(rcName), std::vector<std::string>{"file1.bin"});
    EXPECT_EQ(fWindow->GetSelectedCount(), 0);
    // One file is one.
    SelectRows(0, 0, QItemSelectionModel::Select);
    Move();
    // The last box is the question itself, since a move that takes all its files reports nothing
    // afterwards.
    EXPECT_NE(Boxes().back().find("Move 1 selected file (8.0 KB)"), std::string::npos) << Boxes().back();
}

TEST_F(NameListWindowTest, AReviewTheHostNoLongerMatchesClosesWithItsSubject) {
    TdlgNameList& window = OpenReview(MakeFiles(1, "iis"), "IIS logs");
    // Asked when the button is clicked. On false the window explains itself and closes before any
    // question, so no answer is scripted here.
    window.SetOnCanDeleteFiles([] { return false; });
    window.btnDeleteSelectedClick();
    // Compares the whole list of boxes, which also shows that no confirmation was asked.
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{
                  "IIS logs review: This IIS logs review is no longer current because the scan or its "
                  "configuration has changed or is being refreshed.\r\n\r\nClose it and open IIS logs "
                  "review again before moving files."});
    EXPECT_FALSE(window.isVisible());
}

TEST_F(NameListWindowTest, ACloseDuringASortWaitsForTheSort) {
    TdlgNameList& window = OpenReview(MakeFiles(4));
    // The sort is still pending when the click returns, and no event is processed before Escape is
    // sent, so the key surely arrives during the sort.
    window.ColumnClick(rcName);
    EXPECT_TRUE(window.IsSortPending());
    // Escape waits as the close button does.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &escape);
    EXPECT_TRUE(window.isVisible());
    // The close asked for during the sort is remembered: nothing asks again, yet the window goes
    // once the sort has ended.
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return !window.isVisible(); }));
    EXPECT_FALSE(window.IsSortPending());
    EXPECT_FALSE(IsFileOperationActive());
}

TEST_F(NameListWindowTest, AnEmptiedListClosesOnceTheHostReconciled) {
    std::vector<TDownloadReviewFile> files = MakeFiles(2);
    TdlgNameList& window = OpenReview(files);
    // Keeps the host's answer back, so the test can look at the window between the end of the move
    // and the refresh of the scan.
    std::function<void()> reconcile;
    window.SetOnFilesDeleted([&](const std::vector<std::string>&, std::function<void()> onReconciled) {
        reconcile = onReconciled;
    });
    // Move() cannot be used here: it waits until the operation is over, and that does not happen
    // before reconcile is called below.
    fUser->Answer({idYes});
    window.btnDeleteSelectedClick();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return static_cast<bool>(reconcile); }));
    EXPECT_TRUE(window.IsDeleteOperationPending());
    // The rows are gone already, but the window stays up, disabled and pending, until the host has
    // answered. Closing it in this state has no effect.
    EXPECT_EQ(window.GetRowCount(), 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isEnabled());
    EXPECT_EQ(Summary(), "Refreshing the scan...");
    window.close();
    EXPECT_TRUE(window.isVisible());
    reconcile();
    // A host may report twice. The second call comes after the window has closed and must do no
    // harm.
    reconcile();
    EXPECT_FALSE(window.isVisible());
    for (const TDownloadReviewFile& file : files)
        EXPECT_FALSE(FileExists(file.Path));
    // Just the question was shown; a complete move adds no box.
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(NameListWindowTest, TheListsInBothThemes) {
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        TdlgNameList& errors = Open();
        // Holds one row with a plain error, one with the long text for an empty scan and one
        // application error, so the picture covers each kind.
        errors.ShowErrorList({{"/home/user/.cache/locked", 5, "", true},
                              {"/home/user/empty", kUnexpectedlyEmptyScanError, "", true}},
                             {{"Cleanup", "Could not remove the browser cache.", "details"}});
        errors.ReapplyTheme();
        test::CheckScreenshot(errors, mode, "error-list");
        // The error list goes before the review opens, so the two windows do not exist side by
        // side.
        fWindow.reset();
        OpenReview(MakeFiles(8));
        SelectRows(2, 4, QItemSelectionModel::ClearAndSelect);
        Settle();
        fWindow->ReapplyTheme();
        test::CheckScreenshot(*fWindow, mode, "deletion-review");
        fWindow.reset();
    }
    // The theme mode outlasts this test, so light is set again for those that run after it in the
    // same process.
    test::SetTestThemeMode(TThemeMode::tmLight);
}

} // namespace
} // namespace bh
