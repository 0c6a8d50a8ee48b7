// The file-groups window as a user meets it: which groups open expanded,
// sorting, deleting from duplicate sets and from possible duplicates, on
// real files.

#include "foundation/file_operation.h"
#include "scan/scan_fixture.h"
#include "session/tree_departures.h"
#include "support/file_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/file_groups_model.h"
#include "ui/widgets/file_groups_window.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Drives the real window over files in a temporary folder. Groups writes the files and describes
// them as rows, Show opens the window on them, and Select and PressDelete act through the tree
// view as a user would. Questions and notices go to fUser, so an answer must be queued before the
// key press, and UntilIdle must come before a test looks at what a started deletion did. The rows
// are a snapshot: a change made on disk behind the window does not alter them by itself.
class FileGroupsWindowTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: both variables take their values
    // from fHome, and the window, declared last, goes before the user interaction and the folders.
    test::TempFolder fHome;
    test::ScopedEnv fHomeEnv{"HOME", fHome.Path()};
    // The freedesktop home trash lies under this folder, so code that follows the variable stays
    // out of the real one.
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    test::TempFolder fDisk;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};
    std::unique_ptr<TfrmFilesGroups> fWindow;

    // The theme loops end on dark, so light is put back for the next test once the window is gone.
    void TearDown() override {
        fWindow.reset();
        test::SetTestThemeMode(TThemeMode::tmLight);
    }

    // Files written to disk, one group per list of relative paths.
    TFileGroupsData Groups(const std::vector<std::vector<std::pair<std::string, size_t>>>& groups) {
        // All groups share one flat list of rows, and sizes says where to cut it: two pairs give
        // four rows and sizes {2, 2}.
        std::vector<TFileRowFields> fields;
        std::vector<size_t> sizes;
        for (const auto& group : groups) {
            for (const auto& [relative, size] : group) {
                // The file really holds that many bytes, because the check before a possible
                // duplicate goes compares the disk with the row's Size.
                const std::string path = fDisk.WriteFile(relative, std::string(size, 'x'));
                TFileRowFields file;
                file.FileName = std::filesystem::path(path).filename().string();
                file.ParentFolder = std::filesystem::path(path).parent_path().string();
                // The allocation is set equal to the size instead of being read from disk, so the
                // expected texts do not depend on the file system's blocks.
                file.Size = file.AllocatedSize = static_cast<int64_t>(size);
                fields.push_back(file);
            }
            sizes.push_back(group.size());
        }
        return TFileGroupsData::FromSizes(TFileListRows::FromFields(fields), sizes);
    }
    TfrmFilesGroups& Show(TDuplicateMatches match, TFileGroupsData groups, bool possible,
                          int32_t initial = -1) {
        // An open window is reused; a test that needs the state of a new one resets fWindow first.
        if (!fWindow)
            fWindow = std::make_unique<TfrmFilesGroups>(nullptr);
        fWindow->ShowFileGroups(match, std::move(groups), possible, initial);
        return *fWindow;
    }
    TFileGroupsModel& Model() { return *fWindow->GetModel(); }
    QModelIndex Group(int position) { return Model().index(position, 0); }
    // Searches the groups as they are shown, so the file is found whatever the sort order. An
    // index holds only until the model changes: ask again after a sort or a deletion. The result
    // is invalid when no row has the path, which is how tests see that a row is gone.
    QModelIndex FileRow(const std::string& path) {
        for (int g = 0; g < Model().rowCount(); ++g)
            for (int f = 0; f < Model().rowCount(Group(g)); ++f) {
                QModelIndex file = Model().index(f, 0, Group(g));
                // The shown position is not the row number in the table; RowIdOf gives that
                // number.
                if (Model().GetRows()->FullPath(Model().RowIdOf(file)) == path)
                    return file;
            }
        return {};
    }
    void Select(const std::vector<QModelIndex>& rows) {
        fWindow->GetTreeView()->selectionModel()->clearSelection();
        for (const QModelIndex& row : rows) {
            // A failed assertion leaves this function only, and the calling test goes on.
            ASSERT_TRUE(row.isValid());
            // Without a clearing flag each row is added to the selection, so all of them stay
            // selected and the last one is current.
            fWindow->GetTreeView()->selectionModel()->setCurrentIndex(row, QItemSelectionModel::Select |
                                                                               QItemSelectionModel::Rows);
        }
    }
    void PressDelete(bool shift) {
        QTest::keyClick(fWindow->GetTreeView(), Qt::Key_Delete, shift ? Qt::ShiftModifier : Qt::NoModifier);
    }
    // Runs the event loop until the window has no deletion pending and no file operation is
    // active. Callers assert the result, so a wait that fails ends the test before it reads the
    // disk.
    bool UntilIdle() {
        return test::ProcessEventsUntil(
            [&] { return !fWindow->IsDeletePending() && !IsFileOperationActive(); });
    }
    std::vector<std::string> Captions() {
        std::vector<std::string> captions;
        for (int g = 0; g < Model().rowCount(); ++g)
            captions.push_back(Group(g).data().toString().toStdString());
        return captions;
    }
};

// The same pairs are shown as six groups and then without the last one, so the step from six to
// five is what changes the expansion.
TEST_F(FileGroupsWindowTest, FiveGroupsOpenWithTheFirstExpandedSixAllCollapsed) {
    std::vector<std::vector<std::pair<std::string, size_t>>> groups;
    for (int g = 0; g < 6; ++g)
        groups.push_back({{"a/f" + std::to_string(g), 1}, {"b/f" + std::to_string(g), 1}});
    TfrmFilesGroups& window = Show({dmName}, Groups(groups), false);
    EXPECT_FALSE(window.GetCandidateNotice()->isVisible());
    EXPECT_EQ(Model().rowCount(), 6);
    for (int g = 0; g < 6; ++g)
        EXPECT_FALSE(window.GetTreeView()->isExpanded(Group(g))) << g;
    groups.pop_back();
    // A new window is needed here, or the expansion state of the six groups could carry over into
    // the next checks.
    fWindow.reset();
    Show({dmName}, Groups(groups), false);
    EXPECT_TRUE(fWindow->GetTreeView()->isExpanded(Group(0)));
    for (int g = 1; g < 5; ++g)
        EXPECT_FALSE(fWindow->GetTreeView()->isExpanded(Group(g))) << g;
    EXPECT_EQ(Captions(), (std::vector<std::string>{"f0", "f1", "f2", "f3", "f4"}));
    // On a group's row this column counts its files, here a/f0 and b/f0.
    EXPECT_EQ(Model().index(0, fgcFiles).data().toString().toStdString(), "2");
}

TEST_F(FileGroupsWindowTest, PossibleDuplicatesOpenOnTheChosenSet) {
    // The last argument picks the set at position 1. That set must be expanded, current and
    // selected, while the first set, which a list this short opens when none is chosen, stays
    // closed.
    TfrmFilesGroups& window =
        Show({dmName, dmSize}, Groups({{{"a/x", 10}, {"b/x", 10}}, {{"a/y", 20}, {"b/y", 20}}}), true, 1);
    EXPECT_TRUE(window.GetCandidateNotice()->isVisible());
    EXPECT_TRUE(window.GetTreeView()->isExpanded(Group(1)));
    EXPECT_FALSE(window.GetTreeView()->isExpanded(Group(0)));
    EXPECT_EQ(window.GetTreeView()->currentIndex(), Group(1));
    EXPECT_TRUE(window.GetTreeView()->selectionModel()->isRowSelected(1, {}));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"x (10 bytes)", "y (20 bytes)"}));
}

TEST_F(FileGroupsWindowTest, DeletingOneOfAPairKeepsADuplicateSetButEndsAPossibleOne) {
    Show({dmName, dmSize}, Groups({{{"a/x", 10}, {"b/x", 10}}, {{"a/y", 20}, {"b/y", 20}}}), false);
    Select({FileRow(fDisk / "a/x")});
    // The answer has to be waiting before the key press that brings up the question.
    fUser->Answer({idYes});
    PressDelete(false);
    ASSERT_TRUE(UntilIdle());
    EXPECT_FALSE(test::EntryExists(fDisk / "a/x"));
    ASSERT_EQ(Model().rowCount(), 2);
    // One copy of x is left and the duplicate set stays with it; the count on the group's row goes
    // down too.
    EXPECT_EQ(Model().rowCount(Group(0)), 1);
    EXPECT_EQ(Model().index(0, fgcFiles).data().toString().toStdString(), "1");

    fWindow.reset();
    // Groups writes a/x again, so the second half starts from two full pairs.
    Show({dmName, dmSize}, Groups({{{"a/x", 10}, {"b/x", 10}}, {{"a/y", 20}, {"b/y", 20}}}), true);
    Select({FileRow(fDisk / "a/y")});
    fUser->Answer({idYes});
    PressDelete(true);
    ASSERT_TRUE(UntilIdle());
    EXPECT_FALSE(test::EntryExists(fDisk / "a/y"));
    // b/y was not deleted, but one copy alone is no possible duplicate, so the whole set leaves
    // the list.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"x (10 bytes)"}));

    // Group rows are never deleted.
    Select({Group(0)});
    PressDelete(false);
    // The two boxes belong to the two deletions above; the key press on a group row asked nothing.
    EXPECT_EQ(fUser->Boxes().size(), 2u);
    EXPECT_TRUE(test::EntryExists(fDisk / "a/x"));
}

// A file that left the scan tree leaves its set as its deletion would: a set
// of possible duplicates left with one copy goes, a duplicate set keeps it;
// the title counts what is left.
TEST_F(FileGroupsWindowTest, AFileThatLeftTheTreeLeavesItsSet) {
    // The tree is put together by hand without a/y, in step with the departures below. Groups
    // still writes that file to disk, so its row goes because of the tree and not because the file
    // is missing.
    auto tree = test::MakeRoot(fDisk.Path());
    for (const char* folder : {"a", "b"}) {
        TIndexedFolder* node = test::AddFolder(tree.get(), folder);
        for (const char* name : {"x", "y"})
            if (std::string(folder) + "/" + name != "a/y")
                test::AddFile(node, name, 10);
    }
    const TTreeDepartures departures{.Paths = {fDisk / "a/y"}};
    for (bool possible : {true, false}) {
        SCOPED_TRACE(possible ? "possible duplicates" : "duplicate sets");
        fWindow.reset();
        TfrmFilesGroups& window = Show(
            {dmName, dmSize}, Groups({{{"a/x", 10}, {"b/x", 10}}, {{"a/y", 20}, {"b/y", 20}}}), possible);
        // The function gets the number of sets. It has to be called again after rows are dropped,
        // or the title of the possible duplicates would still say 2 sets.
        window.SetGroupsTitle([](size_t sets) { return std::to_string(sets) + " sets"; });
        window.DropRowsLeftTree(TTreeDepartureCheck(tree.get(), departures));
        EXPECT_FALSE(FileRow(fDisk / "a/y").isValid());
        EXPECT_TRUE(FileRow(fDisk / "b/x").isValid());
        // b/y itself did not leave the tree; its row goes only along with its set.
        EXPECT_EQ(FileRow(fDisk / "b/y").isValid(), !possible);
        EXPECT_EQ(window.windowTitle().toStdString(), possible ? "1 sets" : "2 sets");
    }
}

// The check of possible duplicates looks in the file's own set whatever the
// order of the sets: sorted by "Size", the set of y.bin comes first, and the
// set at that position is not the file's.
TEST_F(FileGroupsWindowTest, AfterASortTheLastCopyOfASetStillStays) {
    TfrmFilesGroups& window =
        Show({dmName, dmSize},
             Groups({{{"a/x.bin", 10}, {"b/x.bin", 10}}, {{"a/y.bin", 20}, {"b/y.bin", 20}}}), true);
    // Size starts with the largest, so shown position 0 is now the group that was built as number
    // 1.
    window.FileTreeViewHeaderClick(fgcSize);
    ASSERT_EQ(Captions(), (std::vector<std::string>{"y.bin (20 bytes)", "x.bin (10 bytes)"}));
    window.GetTreeView()->expandAll();
    // The other copy of y.bin went outside the program.
    ASSERT_TRUE(std::filesystem::remove(fDisk / "b/y.bin"));
    Select({FileRow(fDisk / "a/y.bin")});
    PressDelete(true);
    // A refusal starts no deletion, so there is nothing to wait for and no answer was queued.
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    // A check that took the shown position for the built one would find both copies of x.bin and
    // let the last y.bin go.
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Keep one file");
    EXPECT_TRUE(test::EntryExists(fDisk / "a/y.bin"));

    // A deletion in the second shown set changes that set only.
    Select({FileRow(fDisk / "b/x.bin")});
    fUser->Answer({idYes});
    PressDelete(false);
    ASSERT_TRUE(UntilIdle());
    EXPECT_FALSE(test::EntryExists(fDisk / "b/x.bin"));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"y.bin (20 bytes)"}));
    // The set of y.bin keeps two rows although b/y.bin is gone from disk, since nothing has told
    // the window of that removal.
    EXPECT_EQ(Model().rowCount(Group(0)), 2);

    // A file whose size changed since the scan is refused.
    fDisk.WriteFile("a/y.bin", std::string(21, 'y'));
    // b/y.bin comes back with its recorded 20 bytes, so a copy would remain and the 21 bytes of
    // a/y.bin are the one reason to refuse.
    fDisk.WriteFile("b/y.bin", std::string(20, 'y'));
    Select({FileRow(fDisk / "a/y.bin")});
    PressDelete(false);
    EXPECT_EQ(fUser->Boxes().back().Caption, "Possible duplicates changed");
    EXPECT_TRUE(test::EntryExists(fDisk / "a/y.bin"));
}

// File types come in the order of their allocated totals, and the window
// shows that column and its order.
TEST_F(FileGroupsWindowTest, FileTypesOpenSortedByAllocatedSizeLargestFirst) {
    // The totals are 9000 for .iso and 3000 + 2000 = 5000 for .txt, which reads as 4.9 KB (5000 /
    // 1024 = 4.88).
    TfrmFilesGroups& window =
        Show({dmExtension}, Groups({{{"a/big.iso", 9000}}, {{"a/x.txt", 3000}, {"b/y.txt", 2000}}}), false);
    QHeaderView* header = window.GetTreeView()->header();
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), fgcAllocatedSize);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(Model().headerData(fgcAllocatedSize, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
              "Allocated Size");
    EXPECT_EQ(Model().index(1, fgcAllocatedSize).data().toString().toStdString(), "4.9 KB");
    // A click on the column turns its order round.
    window.FileTreeViewHeaderClick(fgcAllocatedSize);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(Model().index(0, fgcAllocatedSize).data().toString().toStdString(), "4.9 KB");
    // Sets of duplicates keep the order they were found in, with no mark.
    fWindow.reset();
    Show({dmName}, Groups({{{"a/n", 1}, {"b/n", 1}}}), false);
    EXPECT_FALSE(fWindow->GetTreeView()->header()->isSortIndicatorShown());
}

TEST_F(FileGroupsWindowTest, SortingByFolderOrdersTheFilesOfEachSet) {
    // Neither set starts in folder order, so a set left unsorted would show.
    TfrmFilesGroups& window =
        Show({dmName}, Groups({{{"c/n", 1}, {"A/n", 1}, {"b/n", 1}}, {{"z/m", 1}, {"y/m", 1}}}), false);
    window.FileTreeViewHeaderClick(fgcFolder);
    window.GetTreeView()->expandAll();
    // The cells hold full paths below a temporary folder, so only the last part of each is
    // compared.
    auto folders = [&](int group) {
        std::vector<std::string> names;
        for (int f = 0; f < Model().rowCount(Group(group)); ++f)
            names.push_back(std::filesystem::path(
                                Model().index(f, fgcFolder, Group(group)).data().toString().toStdString())
                                .filename()
                                .string());
        return names;
    };
    EXPECT_EQ(folders(0), (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_EQ(folders(1), (std::vector<std::string>{"y", "z"}));
}

// The title counts the sets shown: once a deletion ended the last possible
// set, it says there is none.
TEST_F(FileGroupsWindowTest, TheTitleFollowsTheSetsADeletionLeaves) {
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        fWindow.reset();
        // Each theme gets a new window, and Groups writes back the file that the pass before
        // deleted.
        TfrmFilesGroups& window = Show(
            {dmName, dmSize}, Groups({{{"Downloads/holiday.mp4", 120}, {"Videos/holiday.mp4", 120}}}), true);
        // Zero sets have a text of their own, so the title after the deletion must come from a new
        // call with 0.
        window.SetGroupsTitle(
            [](size_t sets) { return sets == 0 ? std::string("none") : std::to_string(sets) + " sets"; });
        EXPECT_EQ(window.windowTitle().toStdString(), "1 sets");
        Select({FileRow(fDisk / "Downloads/holiday.mp4")});
        fUser->Answer({idYes});
        PressDelete(true);
        ASSERT_TRUE(UntilIdle());
        EXPECT_FALSE(test::EntryExists(fDisk / "Downloads/holiday.mp4"));
        EXPECT_EQ(Model().rowCount(), 0);
        EXPECT_EQ(window.windowTitle().toStdString(), "none");
        test::CheckScreenshot(window, mode, "possible-duplicates-after-delete");
    }
}

TEST_F(FileGroupsWindowTest, LooksRightInBothThemes) {
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        fWindow.reset();
        TfrmFilesGroups& window =
            Show({dmName, dmSize},
                 Groups({{{"photos/IMG_0001.jpg", 70000}, {"backup/IMG_0001.jpg", 70000}},
                         {{"docs/report.pdf", 3000}, {"old/report.pdf", 3000}, {"mail/report.pdf", 3000}}}),
                 true, 1);
        window.setWindowTitle("2 possible duplicate sets - metadata matches");
        window.resize(900, 300);
        // Lets pending layout and paint events run before the window is captured.
        QApplication::processEvents();
        const QImage image = window.grab().toImage();
        // A point ten pixels above the bottom edge stands for the background. Lightness runs from
        // 0 to 255, so 128 divides dark from light.
        const QColor background = image.pixelColor(image.width() / 2, image.height() - 10);
        EXPECT_EQ(background.lightness() < 128, mode == TThemeMode::tmDark);
        test::SaveScreenshot(image, mode, "file-groups");
    }
}

} // namespace
} // namespace bh
