// The "Find Files" commands as a user meets them in the main window, on real
// folders: the file lists, the file types, the file search, the duplicate
// search and the possible duplicates of the overview.

#include "foundation/file_operation.h"
#include "foundation/options.h"
#include "main/widgets/find_files_commands.h"
#include "main/widgets/find_files_tab.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/overview_host.h"
#include "overview/widgets/overview_pane.h"
#include "overview/widgets/overview_row.h"
#include "overview/widgets/overview_section.h"
#include "scan/indexed_root_folder.h"
#include "support/file_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/auto_complete_edit.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/file_groups_model.h"
#include "ui/widgets/file_groups_window.h"
#include "ui/widgets/file_list_model.h"
#include "ui/widgets/file_list_window.h"
#include "ui/widgets/progress_window.h"
#include "ui/widgets/result_tree_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Drives the find commands through a real main window over files written to a temporary disk
// folder. A test writes its files first, since Open scans them, then starts a command, waits with
// UntilIdle because the work finishes through the event loop, and reads the result windows through
// their models. Message boxes go to a scripted user whose record the tests inspect. Options and
// theme outlive a window, so TearDown resets them for the next test.
class FindFilesTest : public ::testing::Test {
protected:
    // The environment members below take their paths from this folder, so it has to be declared
    // before them. Members are destroyed in reverse order, so they also go before the folder does.
    test::TempFolder fHome;
    test::ScopedEnv fHomeEnv{"HOME", fHome.Path()};
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    test::TempFolder fDisk;
    // Shared with the installation below, so that the tests can read the boxes from the same
    // object that the window's code talks to.
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};
    std::vector<std::string> fCounted;
    std::unique_ptr<TMainWindow> fWindow;

    // The window goes first, while the options it works with are still in place. The emptied
    // search history matters to the mask test, which expects to start with none, and the light
    // theme undoes the dark one that the theme test ends with.
    void TearDown() override {
        fWindow.reset();
        GetOptions().RecentFiles().clear();
        GetOptions().SetFileSearchHistory("");
        QCoreApplication::sendPostedEvents();
        test::SetTestThemeMode(TThemeMode::tmLight);
    }

    // The stubs keep the window independent of the machine: errors and information are swallowed,
    // the one drive root is "/", and no mount table is watched. The returned reference lasts until
    // fWindow is reset or Open is called again.
    TMainWindow& Open(const std::string& folder) {
        TMainWindowServices services;
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        services.ListDriveRoots = [] { return std::vector<std::string>{"/"}; };
        services.WatchMountTable = [](std::function<void()>) { return nullptr; };
        fWindow = std::make_unique<TMainWindow>(std::vector<std::string>{folder}, std::move(services));
        fWindow->resize(1100, 600);
        fWindow->show();
        // A finished scan isn't enough, because the overview's duplicate search may still replace
        // results that a test sets by hand. A timeout is recorded as a failure, but the window is
        // returned all the same.
        EXPECT_TRUE(test::ProcessEventsUntil([&] {
            return fWindow->GetCompletedScanCount() >= 1 && !fWindow->GetSession().HasScanTask() &&
                   !PossibleDuplicatesSearched();
        }));
        return *fWindow;
    }
    // Scans the current root again, so Open must have run. The count is taken before the scan
    // starts, and a higher one proves that a new scan finished rather than that the old one was
    // still there. Returns false on a timeout.
    bool Rescan() {
        const int32_t scans = fWindow->GetCompletedScanCount();
        fWindow->ScanFolder(fWindow->GetSession().GetCurrentScan()->GetFullPath());
        return test::ProcessEventsUntil([&] {
            return fWindow->GetCompletedScanCount() > scans && !fWindow->GetSession().HasScanTask() &&
                   !PossibleDuplicatesSearched();
        });
    }
    // The overview's search for possible duplicates still runs: it replaces what the window keeps for their
    // rows.
    bool PossibleDuplicatesSearched() {
        return fWindow->GetOverviewHost().GetRefresh().GetAutomaticDuplicates().IsRunning();
    }
    // Idle means that no task reads the tree, no file operation runs and the progress dialogs have
    // been destroyed. A dialog that is hidden but not yet deleted still keeps this waiting.
    bool UntilIdle() {
        return test::ProcessEventsUntil([&] {
            return !fWindow->GetSession().HasActiveTreeReaders() && !IsFileOperationActive() &&
                   fWindow->findChildren<TProgressWindow*>().empty();
        });
    }
    TFindFilesTab& Tab() { return *fWindow->GetFeatures().GetFindFiles().GetTab(); }
    // Lists the open result windows of one type. Closed windows that wait for their deferred
    // deletion are destroyed first, otherwise they would still be counted. The pointers are good
    // until their window closes.
    template <typename T> std::vector<T*> Windows() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<T*> windows = fWindow->findChildren<T*>(Qt::FindDirectChildrenOnly);
        return std::vector<T*>(windows.begin(), windows.end());
    }
    // Reads the first column in row order, so a comparison checks the sorting as well as the
    // names.
    static std::vector<std::string> Shown(TfrmVirtualFileList* list) {
        std::vector<std::string> names;
        TFileListModel* model = list->GetModel();
        for (int row = 0; row < model->rowCount(); ++row)
            names.push_back(model->index(row, 0).data().toString().toStdString());
        return names;
    }
    // Reads the top-level rows, which are the groups. The files below them are left out.
    static std::vector<std::string> Captions(TfrmFilesGroups* window) {
        std::vector<std::string> captions;
        TFileGroupsModel* model = window->GetModel();
        for (int row = 0; row < model->rowCount(); ++row)
            captions.push_back(model->index(row, 0).data().toString().toStdString());
        return captions;
    }
    // Presses Cancel in the progress dialog that the command just opened.
    void CancelProgress() {
        // Hidden dialogs may still be children of the window, so the visible ones are picked out
        // and there must be exactly one. A failed ASSERT here leaves this helper, not the test
        // that called it.
        std::vector<TProgressWindow*> dialogs;
        for (TProgressWindow* dialog : fWindow->findChildren<TProgressWindow*>())
            if (dialog->isVisible())
                dialogs.push_back(dialog);
        ASSERT_EQ(dialogs.size(), 1u);
        dialogs[0]->GetCancelButton()->click();
    }
    // Sends the event directly, so the edit gets its focus handling whether or not the test's
    // window is active on the desktop. The mask history depends on it.
    void FocusIn(QWidget* edit) {
        QFocusEvent focus(QEvent::FocusIn);
        QCoreApplication::sendEvent(edit, &focus);
    }
};

TEST_F(FindFilesTest, LargeFilesListsTheSelectedFolderAndReusesItsWindow) {
    fDisk.WriteFile("t/big.bin", std::string(50000, 'b'));
    fDisk.WriteFile("t/sub/mid.bin", std::string(9000, 'm'));
    fDisk.WriteFile("t/sub/small.txt", "s");
    TMainWindow& window = Open(fDisk / "t");
    EXPECT_EQ(Tab().GetLargestFilesButton()->text().toStdString(), "Large Files");
    EXPECT_TRUE(Tab().GetLargestFilesButton()->isEnabled());
    Tab().GetLargestFilesButton()->click();
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(Windows<TfrmVirtualFileList>().size(), 1u);
    TfrmVirtualFileList* list = Windows<TfrmVirtualFileList>()[0];
    EXPECT_EQ(list->windowTitle().toStdString(), "3 files");
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"big.bin", "mid.bin", "small.txt"}));
    EXPECT_FALSE(list->GetSearchPanel()->isVisible());

    // A selected file lists its folder, in the same window.
    ASSERT_TRUE(window.RevealPathInTree(fDisk / "t/sub/small.txt"));
    // The selected small.txt stands for its parent t/sub, so big.bin from the level above drops
    // out and two files remain.
    window.GetFeatures().GetFindFiles().btnLargestFilesClick();
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(Windows<TfrmVirtualFileList>().size(), 1u);
    EXPECT_EQ(Windows<TfrmVirtualFileList>()[0], list);
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"mid.bin", "small.txt"}));
    EXPECT_EQ(list->windowTitle().toStdString(), "2 files");

    // Cancel leaves it as it was.
    ASSERT_TRUE(window.RevealPathInTree(fDisk / "t"));
    // With t selected, a completed run would list three files again, big.bin among them. Cancel is
    // pressed before the test waits for anything, so the two rows of t/sub must survive.
    window.GetFeatures().GetFindFiles().btnLargestFilesClick();
    CancelProgress();
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"mid.bin", "small.txt"}));

    // Clicking a row selects its file in the folder tree.
    list->GetTreeView()->selectionModel()->setCurrentIndex(
        list->GetModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Row 0 is mid.bin, the larger of the two, so the tree has to land on t/sub.
    EXPECT_EQ(window.GetFolderTree().GetSelectedFolder()->GetFullPath(), fDisk / "t/sub");

    // A closed window is gone; the next click makes a new one.
    list->close();
    EXPECT_TRUE(Windows<TfrmVirtualFileList>().empty());
    // Zero means that no window is remembered. The close must clear it, or the next click would
    // look for a window that is gone. Recent files keep a handle of their own, checked below.
    EXPECT_EQ(window.GetFeatures().GetFindFiles().GetState().LargestFilesWindow, 0u);
    window.GetFeatures().GetFindFiles().btnRecentFilesClick();
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(Windows<TfrmVirtualFileList>().size(), 1u);
    EXPECT_NE(window.GetFeatures().GetFindFiles().GetState().RecentFilesWindow, 0u);
}

TEST_F(FindFilesTest, FileTypesGroupByTheLastExtensionAsWritten) {
    // The sizes fix the expected order of the groups: 20000 bytes of gz, 8192 of JPG, 4096 of jpg,
    // then README with a single byte.
    fDisk.WriteFile("t/a.JPG", std::string(8192, 'a'));
    fDisk.WriteFile("t/b.jpg", std::string(4096, 'b'));
    fDisk.WriteFile("t/README", "r");
    fDisk.WriteFile("t/x/archive.tar.gz", std::string(20000, 'g'));
    TMainWindow& window = Open(fDisk / "t");
    window.GetFeatures().GetFindFiles().btnFileTypesClick();
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(Windows<TfrmFilesGroups>().size(), 1u);
    TfrmFilesGroups* types = Windows<TfrmFilesGroups>()[0];
    // The slash binds before the plus, so the path is joined first and the closing quote travels
    // as part of its last component.
    EXPECT_EQ(types->windowTitle().toStdString(), "4 file types in \"" + fDisk / "t\"");
    const std::vector<std::string> captions = Captions(types);
    ASSERT_EQ(captions.size(), 4u);
    // rfind with position 0 tests for a prefix. What follows the bracket is left unchecked, and is
    // printed if the test fails.
    EXPECT_EQ(captions[0].rfind(".gz (", 0), 0u) << captions[0];
    EXPECT_EQ(captions[1].rfind(".JPG (", 0), 0u) << captions[1];
    EXPECT_EQ(captions[2].rfind(".jpg (", 0), 0u) << captions[2];
    EXPECT_EQ(captions[3], " (no extension)");
    // Four groups: the first opens expanded.
    EXPECT_TRUE(types->GetTreeView()->isExpanded(types->GetModel()->index(0, 0)));
    // Closing it gives the window and its rows back.
    types->close();
    EXPECT_TRUE(Windows<TfrmFilesGroups>().empty());
}

TEST_F(FindFilesTest, FileTypesOfAScanReplacedWhileTheyAreMadeAreDropped) {
    fDisk.WriteFile("t/a.txt", "a");
    fDisk.WriteFile("t/b.iso", std::string(5000, 'b'));
    TMainWindow& window = Open(fDisk / "t");
    window.GetFeatures().GetFindFiles().btnFileTypesClick();
    // The task reads the old tree; a new scan first ends the tree's readers (here before the UI
    // thread could take the groups), and the groups never reach a window.
    window.GetSession().CancelTreeReaders();
    // The event loop turns here and in UntilIdle, which gives a late result its chance to arrive
    // before the check that no window opened.
    ASSERT_TRUE(Rescan());
    ASSERT_TRUE(UntilIdle());
    EXPECT_TRUE(Windows<TfrmFilesGroups>().empty());
    // The new scan's types arrive.
    window.GetFeatures().GetFindFiles().btnFileTypesClick();
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(Windows<TfrmFilesGroups>().size(), 1u);
    EXPECT_EQ(Captions(Windows<TfrmFilesGroups>()[0]).size(), 2u);
}

TEST_F(FindFilesTest, SearchesOfOneMaskShareAWindowAndOtherCaseOpensAnother) {
    fDisk.WriteFile("t/app.log", "a");
    // The upper-case extension still matches "*.log", hence two matches. Case matters further on,
    // when the mask decides which window is reused.
    fDisk.WriteFile("t/sub/old.LOG", "b");
    TMainWindow& window = Open(fDisk / "t");
    // Without a focus of the mask edit there is no history to write.
    Tab().GetFileMaskEdit()->setText("*.log");
    Tab().GetSearchButton()->click();
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(GetOptions().GetFileSearchHistory(), "");
    ASSERT_EQ(Windows<TfrmVirtualFileList>().size(), 1u);
    TfrmVirtualFileList* first = Windows<TfrmVirtualFileList>()[0];
    EXPECT_EQ(first->windowTitle().toStdString(), "*.log - 2 matches found in " + fDisk / "t");
    EXPECT_TRUE(first->GetSearchPanel()->isVisible());
    EXPECT_EQ(first->GetFileMaskEdit()->text().toStdString(), "*.log");

    // The focus loads the history, which is empty so far and therefore starts with "*.*". From now
    // on each search is remembered.
    FocusIn(Tab().GetFileMaskEdit());
    // The null window and empty folder ask for a fresh search rather than a rerun. The mask is
    // spelled the same as before, so the first window takes the results. "*.LOG" below differs in
    // case and gets a second window.
    window.GetFeatures().GetFindFiles().RunFileSearch("*.log", "", nullptr, "");
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(Windows<TfrmVirtualFileList>().size(), 1u);
    window.GetFeatures().GetFindFiles().RunFileSearch("*.LOG", "", nullptr, "");
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(Windows<TfrmVirtualFileList>().size(), 2u);
    // The mask in other case took the place of the same mask.
    EXPECT_EQ(GetOptions().GetFileSearchHistory(), "*.LOG,*.*");
    EXPECT_EQ(Tab().GetFileMaskHistory()->GetACStrings(), (std::vector<std::string>{"*.LOG", "*.*"}));

    // Nothing found at the scan root: no hint about a higher folder.
    window.GetFeatures().GetFindFiles().RunFileSearch("*.none", "", nullptr, "");
    ASSERT_TRUE(UntilIdle());
    ASSERT_FALSE(fUser->Boxes().empty());
    EXPECT_EQ(fUser->Boxes().back().Caption, "Find Files/Folders");
    EXPECT_EQ(fUser->Boxes().back().Text, "No matches were found in " + fDisk / "t");
}

TEST_F(FindFilesTest, ARerunWhoseFolderWentSaysSoAndChangesNothing) {
    fDisk.WriteFile("t/sub/one.txt", "1");
    fDisk.WriteFile("t/two.txt", "2");
    fDisk.WriteFile("t/three.dat", "3");
    TMainWindow& window = Open(fDisk / "t");
    // Rows of a folder that stays, for the deletion below.
    window.GetFeatures().GetFindFiles().RunFileSearch("*.dat", "", nullptr, "");
    ASSERT_TRUE(UntilIdle());
    ASSERT_TRUE(window.RevealPathInTree(fDisk / "t/sub"));
    window.GetFeatures().GetFindFiles().RunFileSearch("*.txt", "", nullptr, "");
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(Windows<TfrmVirtualFileList>().size(), 2u);
    TfrmVirtualFileList* kept = Windows<TfrmVirtualFileList>()[0];
    TfrmVirtualFileList* results = Windows<TfrmVirtualFileList>()[1];
    // The order of the two windows is not relied on. Their search folders tell them apart: t for
    // the "*.dat" search and t/sub for the "*.txt" one.
    if (kept->GetSearchFolder() != fDisk / "t")
        std::swap(kept, results);
    EXPECT_EQ(Shown(kept), (std::vector<std::string>{"three.dat"}));
    EXPECT_EQ(Shown(results), (std::vector<std::string>{"one.txt"}));
    EXPECT_EQ(results->GetSearchFolder(), fDisk / "t/sub");

    // The open root's watcher takes the folder out of the tree, and the list follows.
    std::filesystem::remove_all(fDisk / "t/sub");
    // The row must vanish through the watcher alone, as the rescan comes afterwards.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return Shown(results).empty(); }));
    // The new scan replaces the tree. The rerun must now look for its folder there, and the rows
    // in the other window belong to the scan before.
    ASSERT_TRUE(Rescan());
    results->btnSearchClick();
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(fUser->Boxes().back().Caption, "File Search");
    EXPECT_EQ(fUser->Boxes().back().Text, "The original search folder is not available in the current scan.");
    EXPECT_TRUE(Shown(results).empty());
    // The failed rerun must leave its window usable.
    EXPECT_TRUE(results->isEnabled());

    // A deletion from rows of the replaced scan is refused.
    kept->GetTreeView()->selectAll();
    QTest::keyClick(kept->GetTreeView(), Qt::Key_Delete);
    EXPECT_EQ(fUser->Boxes().back().Caption, "Delete files");
    EXPECT_FALSE(kept->IsDeletePending());
    // The box alone would not prove the refusal, so the file is also looked up on disk.
    EXPECT_TRUE(test::EntryExists(fDisk / "t/three.dat"));
}

TEST_F(FindFilesTest, AContentSearchWithEveryOptionClearedIsSingleByte) {
    fDisk.WriteFile("t/ascii.txt", "a needle here");
    // The explicit length of 12 is needed because the text holds zero bytes, at which a plain C
    // string would end. Each of the six letters takes two bytes, the low one first, as in
    // little-endian UTF-16.
    fDisk.WriteFile("t/wide.txt", std::string("n\0e\0e\0d\0l\0e\0", 12));
    TMainWindow& window = Open(fDisk / "t");
    window.GetFeatures().GetFindFiles().RunFileSearch("*.txt", "needle", nullptr, "");
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(Windows<TfrmVirtualFileList>().size(), 1u);
    // With the default options both the single-byte and the wide text are found.
    EXPECT_EQ(Windows<TfrmVirtualFileList>()[0]->GetModel()->rowCount(), 2);
    for (QAction* option : Tab().GetTextSearchOptionsMenu()->actions())
        option->setChecked(false);
    TfrmVirtualFileList* results = Windows<TfrmVirtualFileList>()[0];
    // Passing the window and its own search folder makes this a rerun, so the rows are replaced in
    // place and the pointer stays good for the next one.
    window.GetFeatures().GetFindFiles().RunFileSearch("*.txt", "needle", results, results->GetSearchFolder());
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(Shown(results), (std::vector<std::string>{"ascii.txt"}));
    EXPECT_EQ(results->windowTitle().toStdString(), "*.txt - 1 match found in " + fDisk / "t");
    // The wide option names what it looks for, and finds the wide text alone.
    for (QAction* option : Tab().GetTextSearchOptionsMenu()->actions())
        option->setChecked(option->text() == "UTF-16");
    window.GetFeatures().GetFindFiles().RunFileSearch("*.txt", "needle", results, results->GetSearchFolder());
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(Shown(results), (std::vector<std::string>{"wide.txt"}));
}

TEST_F(FindFilesTest, FiveDuplicateSetsOpenWithTheFirstExpandedSixCollapsed) {
    // Each pair shares a name and a size, and the sizes run from 100 to 105, so the six sets stay
    // apart. The third copy of dup5.dat written below joins its set and adds no seventh.
    for (int i = 0; i < 6; ++i) {
        const std::string name = "dup" + std::to_string(i) + ".dat";
        fDisk.WriteFile("t/a/" + name, std::string(100 + i, 'd'));
        fDisk.WriteFile("t/b/" + name, std::string(100 + i, 'd'));
    }
    fDisk.WriteFile("t/c/dup5.dat", std::string(105, 'd'));
    TMainWindow& window = Open(fDisk / "t");
    // Typing a mask ticks "Name like".
    EXPECT_FALSE(Tab().GetDupeFileMask()->isChecked());
    Tab().GetDupeFileMaskEdit()->clear();
    // Real key presses are sent because a line edit reports typing through textEdited, which
    // setText does not emit. The "?" stands for the one digit in each name.
    QTest::keyClicks(Tab().GetDupeFileMaskEdit(), "dup?.dat");
    EXPECT_TRUE(Tab().GetDupeFileMask()->isChecked());
    window.GetFeatures().GetFindFiles().btnFindDuplicatesClick();
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(Windows<TfrmFilesGroups>().size(), 1u);
    TfrmFilesGroups* six = Windows<TfrmFilesGroups>()[0];
    EXPECT_EQ(six->windowTitle().toStdString(), "6 duplicate sets in \"" + fDisk / "t\"");
    for (int g = 0; g < 6; ++g)
        EXPECT_FALSE(six->GetTreeView()->isExpanded(six->GetModel()->index(g, 0)));
    six->close();

    // Both extra copies have to go. With one of them left, dup5.dat would still be a pair and the
    // count would stay at six.
    std::filesystem::remove(fDisk / "t/b/dup5.dat");
    std::filesystem::remove(fDisk / "t/c/dup5.dat");
    ASSERT_TRUE(Rescan());
    window.GetFeatures().GetFindFiles().btnFindDuplicatesClick();
    ASSERT_TRUE(UntilIdle());
    ASSERT_EQ(Windows<TfrmFilesGroups>().size(), 1u);
    TfrmFilesGroups* five = Windows<TfrmFilesGroups>()[0];
    EXPECT_EQ(five->GetModel()->rowCount(), 5);
    EXPECT_TRUE(five->GetTreeView()->isExpanded(five->GetModel()->index(0, 0)));

    // A subfolder without duplicates hints at a higher folder.
    ASSERT_TRUE(window.RevealPathInTree(fDisk / "t/a"));
    for (QAction* action : window.GetFolderTree().GetContextMenu()->actions())
        if (action->text() == QStringLiteral("Find duplicates here"))
            action->trigger();
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(fUser->Boxes().back().Caption, "Duplicate Search");
    EXPECT_EQ(fUser->Boxes().back().Text,
              "No duplicates were found in " + fDisk / "t/a" +
                  "\r\n\r\nYou can select a higher level folder to try to search for "
                  "duplicates in.");
}

TEST_F(FindFilesTest, PossibleDuplicatesOpenOnTheirSetUntilTheScanChanges) {
    fDisk.WriteFile("t/a/movie.mkv", std::string(300, 'm'));
    fDisk.WriteFile("t/b/movie.mkv", std::string(300, 'm'));
    fDisk.WriteFile("t/a/disk.iso", std::string(200, 'i'));
    fDisk.WriteFile("t/c/disk.iso", std::string(200, 'i'));
    TMainWindow& window = Open(fDisk / "t");
    // The result is made by hand, since files of 200 and 300 bytes lie below the threshold of the
    // overview's own search. The order of the groups matters: movie.mkv becomes index 0 and
    // disk.iso index 1.
    TAutomaticDuplicateResult result;
    for (auto [name, size] : {std::pair{"movie.mkv", 300}, {"disk.iso", 200}}) {
        TAutomaticDuplicateGroup group;
        group.FileName = name;
        group.FileSize = size;
        for (const char* folder : {"a", name[0] == 'm' ? "b" : "c"})
            group.Files.push_back({.FileName = name,
                                   .ParentFolder = fDisk / "t/" + folder,
                                   .Size = size,
                                   .AllocatedSize = 4096,
                                   .PotentialReclaimableSize = 4096});
        result.Groups.push_back(group);
    }
    // The 9 is the result generation that the action data must name. The other two are the
    // window's present ones, so the result counts as current until the next scan.
    window.GetFeatures().GetFindFiles().SetAutomaticDuplicateResult(
        result, 9, window.GetSession().GetGeneration(), window.GetSession().GetPresentationGeneration());
    // Here 8 is another result generation and 2 is one past the last index. The others lack a
    // number on one side of the colon or have a word in its place.
    for (const char* stale : {"8:1", "9:2", ":1", "9:", "x:1", "9:one"}) {
        window.GetFeatures().GetFindFiles().ShowPossibleDuplicates(stale);
        EXPECT_EQ(fUser->Boxes().back().Caption, "Possible duplicates") << stale;
        EXPECT_EQ(
            fUser->Boxes().back().Text,
            "These possible duplicate results are no longer current. Refresh the Overview and try again.");
    }
    EXPECT_TRUE(Windows<TfrmFilesGroups>().empty());
    window.GetFeatures().GetFindFiles().ShowPossibleDuplicates("9:1");
    ASSERT_EQ(Windows<TfrmFilesGroups>().size(), 1u);
    TfrmFilesGroups* possible = Windows<TfrmFilesGroups>()[0];
    EXPECT_EQ(possible->windowTitle().toStdString(), "2 possible duplicate sets - metadata matches");
    EXPECT_TRUE(possible->GetPossibleCandidates());
    EXPECT_EQ(Captions(possible),
              (std::vector<std::string>{"movie.mkv (300 bytes)", "disk.iso (200 bytes)"}));
    // The window shows both sets, and the index in "9:1" chooses which one is expanded, here
    // disk.iso.
    EXPECT_TRUE(possible->GetTreeView()->isExpanded(possible->GetModel()->index(1, 0)));

    ASSERT_TRUE(Rescan());
    const size_t boxes = fUser->Boxes().size();
    window.GetFeatures().GetFindFiles().ShowPossibleDuplicates("9:1");
    // The same action data that worked before is now refused, because the rescan moved the
    // generations on. The window opened earlier stays, hence still one.
    EXPECT_EQ(fUser->Boxes().size(), boxes + 1);
    EXPECT_EQ(Windows<TfrmFilesGroups>().size(), 1u);
}

TEST_F(FindFilesTest, TheOverviewsPossibleDuplicateRowOpensItsGroupsUntilTheScanChanges) {
    // Two copies above the search's 10 MiB threshold, and small copies it leaves alone.
    const std::string copy(10 * 1048576 + 4096, 'v');
    fDisk.WriteFile("t/a/video.mkv", copy);
    fDisk.WriteFile("t/b/video.mkv", copy);
    fDisk.WriteFile("t/a/notes.txt", "n");
    fDisk.WriteFile("t/b/notes.txt", "n");
    TMainWindow& window = Open(fDisk / "t");
    TOverviewSection* section = dynamic_cast<TScanOverviewPane*>(window.GetOverviewHost().GetPane())
                                    ->GetSections()
                                    .PossibleDuplicates;
    // The section shows a status while it has no rows to offer, so reading them earlier would find
    // nothing.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !section->IsShowingStatus(); }));
    // One entry stands for the two videos. The notes also share a name and a size but are far too
    // small to count.
    ASSERT_EQ(section->GetSourceEntries().size(), 1u);
    ASSERT_GE(section->GetVisibleRowCount(), 1);
    TOverviewRow* row = section->GetRows()[0];
    // The entry is copied because it is used again after the rescan, when the row itself may be
    // gone.
    const TOverviewEntry entry = row->GetEntry();
    EXPECT_EQ(entry.Action, oaReviewPossibleDuplicates);
    EXPECT_EQ(entry.Caption.rfind("video.mkv (", 0), 0u) << entry.Caption;

    // The click lands in the middle of the row's action area, so the whole path from the mouse to
    // the groups window is tried.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->ActionRect().center());
    ASSERT_EQ(Windows<TfrmFilesGroups>().size(), 1u);
    TfrmFilesGroups* groups = Windows<TfrmFilesGroups>()[0];
    EXPECT_EQ(groups->windowTitle().toStdString(), "1 possible duplicate set - metadata matches");
    EXPECT_TRUE(groups->GetPossibleCandidates());
    EXPECT_EQ(Captions(groups), (std::vector<std::string>{entry.Caption}));
    groups->close();

    // After a rescan the old row's groups are no longer the window's.
    ASSERT_TRUE(Rescan());
    const size_t boxes = fUser->Boxes().size();
    // Hands the old entry straight to the pane's handler, as a click that comes too late would.
    // Its action data still names the earlier result, so a box must appear instead of a window.
    window.GetOverviewHost().GetPaneEvents().OnAction(nullptr, entry);
    ASSERT_EQ(fUser->Boxes().size(), boxes + 1);
    EXPECT_EQ(fUser->Boxes().back().Text,
              "These possible duplicate results are no longer current. Refresh the Overview and try again.");
}

TEST_F(FindFilesTest, TheSearchResultsWindowLooksRightInBothThemes) {
    fDisk.WriteFile("t/logs/app.log", std::string(120000, 'a'));
    fDisk.WriteFile("t/logs/old/app.1.log", std::string(30000, 'b'));
    fDisk.WriteFile("t/build.log", "c");
    fDisk.WriteFile("t/.cache/pip.log", std::string(5000, 'd'));
    // The theme is set before the window is opened, so each round builds its window under the
    // theme it checks.
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        TMainWindow& window = Open(fDisk / "t");
        window.GetFeatures().GetFindFiles().RunFileSearch("*.log", "", nullptr, "");
        ASSERT_TRUE(UntilIdle());
        ASSERT_EQ(Windows<TfrmVirtualFileList>().size(), 1u);
        TfrmVirtualFileList* results = Windows<TfrmVirtualFileList>()[0];
        results->resize(900, 320);
        QApplication::processEvents();
        const QImage image = results->grab().toImage();
        // Lightness runs from 0 to 255. One point near the bottom centre must fall in the dark
        // half exactly when the dark theme is on, which catches a background left in the wrong
        // theme.
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 10).lightness() < 128,
                  mode == TThemeMode::tmDark);
        // The pictures are for looking at and are saved when the variable names a folder. The
        // checks above run either way.
        if (const char* dir = std::getenv("BH_SCREENSHOT_DIR")) {
            const QString suffix = mode == TThemeMode::tmDark ? "-dark.png" : "-light.png";
            image.save(QString::fromUtf8(dir) + "/search-results" + suffix);
            window.GetCommandBar().setCurrentWidget(Tab().GetPage());
            QApplication::processEvents();
            window.GetCommandBar().grab().toImage().save(QString::fromUtf8(dir) + "/find-files-tab" + suffix);
        }
        // Closes this round's window together with its results, so the next round again finds
        // exactly one. The references taken above end here.
        fWindow.reset();
    }
}

} // namespace
} // namespace bh
