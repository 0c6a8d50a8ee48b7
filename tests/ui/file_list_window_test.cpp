// The file-list window as a user meets it: filters, sorting, the colours of
// rows, the questions before a deletion and what a deletion leaves, on real
// files.

#include "foundation/file_operation.h"
#include "platform/file_attributes.h"
#include "platform/locale_format.h"
#include "scan/disk_tree.h"
#include "scan/scan_fixture.h"
#include "session/tree_departures.h"
#include "support/file_helpers.h"
#include "support/qt/modal_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/file_list_columns.h"
#include "ui/theme_state.h"
#include "ui/widgets/file_list_model.h"
#include "ui/widgets/file_list_window.h"
#include "ui/widgets/theme_colors.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

namespace bh {
namespace {

// A user whose next box first runs something (as if it happened while the box was open).
class HookedUser : public test::ScriptedUserInteraction {
public:
    // Empty means nothing extra happens. It runs for one box only: a test sets it again for each
    // box it wants to disturb.
    std::function<void()> DuringNextBox;
    TDialogResult ShowMessageBox(const TMessageBoxRequest& request) override {
        if (DuringNextBox) {
            // The hook is taken out and cleared before it runs, so a box shown from inside it does
            // not run it again. A moved-from std::function has no promised state, hence the
            // explicit nullptr.
            auto during = std::move(DuringNextBox);
            DuringNextBox = nullptr;
            during();
        }
        // The scripted answer is given only after the hook, so the caller gets its Yes or No in a
        // world that has already changed.
        return ScriptedUserInteraction::ShowMessageBox(request);
    }
};

// Builds a row with no file behind it, for tests that never get as far as deleting. Its full path
// is "/nowhere/" plus the name, which the texts of the questions and the departure paths below
// rely on.
TFileRowFields Fields(std::string name, uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE, int64_t size = 1) {
    TFileRowFields fields;
    fields.FileName = std::move(name);
    fields.ParentFolder = "/nowhere";
    fields.Size = size;
    fields.AllocatedSize = size;
    fields.Attributes = attributes;
    return fields;
}

// Members are built from top to bottom and destroyed in reverse: the folders come before the
// variables that take their paths, the user before its installation, and the window last, because
// its services call back into this fixture.
class FileListWindowTest : public ::testing::Test {
protected:
    test::TempFolder fHome;
    test::ScopedEnv fHomeEnv{"HOME", fHome.Path()};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    test::TempFolder fDisk;
    std::shared_ptr<HookedUser> fUser = std::make_shared<HookedUser>();
    TUserInteractionInstallation fUserInstallation{fUser};
    std::unique_ptr<TIndexedRootFolder> fRoot;
    // A log of what the window asked of its services, in order, each entry a verb and a path such
    // as "open /x/doc.txt". Nothing is really opened.
    std::vector<std::string> fOpened;
    // The window asks for this through a callback that reads the field each time, so a test can
    // change the answer while the window, or a question, is open.
    bool fSourceCurrent = true;
    std::unique_ptr<TfrmVirtualFileList> fWindow;

    void TearDown() override {
        // The window goes while the theme it was shown in is still set; then the mode goes back to
        // light, so that a test which ended in dark does not hand that on to the next one.
        fWindow.reset();
        test::SetTestThemeMode(TThemeMode::tmLight);
    }

    TfrmVirtualFileList& Open() {
        TResultWindowServices services;
        services.OpenFile = [this](const std::string& path) { fOpened.push_back("open " + path); };
        services.ShowProperties = [this](const std::string& path) {
            fOpened.push_back("properties " + path);
        };
        services.ShowInFileManager = [this](const std::string& path) { fOpened.push_back("show " + path); };
        services.IsSourceCurrent = [this] { return fSourceCurrent; };
        // A second call builds the new window before the assignment destroys the former one, and
        // references to the former one end there.
        fWindow = std::make_unique<TfrmVirtualFileList>(nullptr, std::move(services));
        return *fWindow;
    }
    // Lists the disk folder and shows its files in the window, in name order.
    TfrmVirtualFileList& ShowDisk() {
        // A second call in the same test replaces the tree as well as the list, as a new scan of
        // the same folder would.
        fRoot = test::MakeRoot(fDisk.Path());
        test::ListFromDisk(fRoot.get());
        std::vector<TIndexedFile*> files(fRoot->GetFiles().begin(), fRoot->GetFiles().end());
        for (TIndexedFolder* folder : fRoot->GetFolders())
            files.push_back(folder);
        // An open window is used again, so calling this twice gives one window a second list. The
        // tests of the filter edits and of the open question depend on that.
        TfrmVirtualFileList& window = fWindow ? *fWindow : Open();
        window.ShowFiles(files);
        return window;
    }
    TFileListModel& Model() { return *fWindow->GetModel(); }
    std::vector<std::string> Shown() {
        std::vector<std::string> names;
        // Reads the rows the model has now, in their present order. Rows hidden by a filter are
        // missing, and so are rows not yet handed over while a long list is filling.
        for (int row = 0; row < Model().rowCount(); ++row)
            names.push_back(Model().index(row, flcFileName).data().toString().toStdString());
        return names;
    }
    // Finds the first shown row with exactly this name and gives its index in column 0. A name
    // that is absent or filtered out gives an invalid index, which Select reports as a failure.
    QModelIndex RowNamed(const std::string& name) {
        for (int row = 0; row < Model().rowCount(); ++row)
            if (Model().index(row, flcFileName).data().toString().toStdString() == name)
                return Model().index(row, 0);
        return {};
    }
    void Select(const std::vector<std::string>& names) {
        // This empties the selection but leaves the current index where it was; the loop then
        // moves it.
        fWindow->GetTreeView()->selectionModel()->clearSelection();
        for (const std::string& name : names) {
            QModelIndex index = RowNamed(name);
            // A failed ASSERT leaves only this helper, which must therefore return void; the
            // calling test goes on.
            ASSERT_TRUE(index.isValid()) << name;
            // Each row is added to the selection and made current, so the last name in the list
            // ends up as the current row.
            fWindow->GetTreeView()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select |
                                                                                 QItemSelectionModel::Rows);
        }
    }
    // The question is answered by the script inside this call, so its answer must be queued first.
    // A deletion that was agreed to may still be running on return.
    void PressDelete(bool shift) {
        QTest::keyClick(fWindow->GetTreeView(), Qt::Key_Delete, shift ? Qt::ShiftModifier : Qt::NoModifier);
    }
    bool UntilIdle() {
        // Both must be over: the window's own pending state and the file operation, which is not
        // tied to one window. It is true at once when nothing was started, so it also serves after
        // a refusal.
        return test::ProcessEventsUntil(
            [&] { return !fWindow->IsDeletePending() && !IsFileOperationActive(); });
    }
};

TEST_F(FileListWindowTest, FiltersApplyAFifthOfASecondAfterTheLastKeyOrAtOnceOnEnter) {
    fDisk.WriteFile("notes.txt", "a");
    fDisk.WriteFile("photo.jpg", "b");
    fDisk.WriteFile("todo.TXT", "c");
    TfrmVirtualFileList& window = ShowDisk();
    EXPECT_EQ(window.GetIncludeEdit()->text().toStdString(), "*.*");
    EXPECT_EQ(Shown().size(), 3u);
    EXPECT_EQ(window.GetFilterTimer()->interval(), 200);

    // Removes the initial "*.*" so that the typed mask stands alone.
    window.GetIncludeEdit()->clear();
    QTest::keyClicks(window.GetIncludeEdit(), "*.txt");
    // Nothing yet: the timer waits for the typing to end.
    EXPECT_TRUE(window.GetFilterTimer()->isActive());
    EXPECT_EQ(Shown().size(), 3u);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return Shown().size() == 2; }));
    EXPECT_FALSE(window.GetFilterTimer()->isActive());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"notes.txt", "todo.TXT"}));

    // Enter filters at once and stops the timer.
    QTest::keyClicks(window.GetExcludeEdit(), "todo*");
    EXPECT_TRUE(window.GetFilterTimer()->isActive());
    QTest::keyClick(window.GetExcludeEdit(), Qt::Key_Return);
    EXPECT_FALSE(window.GetFilterTimer()->isActive());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"notes.txt"}));

    // "*" means no include filter; new rows get the filter of the edits.
    window.GetIncludeEdit()->setText("*");
    window.GetExcludeEdit()->clear();
    // Key_Enter is the key of the number pad, Key_Return above the main one; both must work. The
    // exclude edit was emptied without a key of its own, so three rows show that Enter in one edit
    // applies both.
    QTest::keyClick(window.GetIncludeEdit(), Qt::Key_Enter);
    EXPECT_EQ(Shown().size(), 3u);
    // No key follows, so only the new list can bring this mask into force: three files less the
    // one .jpg leaves two.
    window.GetExcludeEdit()->setText("*.jpg");
    ShowDisk();
    EXPECT_EQ(Shown().size(), 2u);
}

TEST_F(FileListWindowTest, TheFirstClickSortsSizesLargestFirstAndNamesFromAToZ) {
    TfrmVirtualFileList& window = Open();
    window.ShowFiles(TFileListRows::FromFields({Fields("b", 0, 20), Fields("C", 0, 30), Fields("a", 0, 10)}));
    // The given order until a header is clicked.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"b", "C", "a"}));
    EXPECT_FALSE(window.GetTreeView()->header()->isSortIndicatorShown());
    // Sizes 30, 20, 10 give C, b, a. A second click on the same header turns the order round.
    window.FileTreeViewHeaderClick(flcSize);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"C", "b", "a"}));
    EXPECT_EQ(window.GetTreeView()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    window.FileTreeViewHeaderClick(flcSize);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a", "b", "C"}));
    // The rows already stand as a, b, C from the size sort, so the header's section and direction
    // are what show that the sort changed. Names compare without case: by character code "C" would
    // come before "a".
    window.FileTreeViewHeaderClick(flcFileName);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a", "b", "C"}));
    EXPECT_EQ(window.GetTreeView()->header()->sortIndicatorSection(), flcFileName);
    EXPECT_EQ(window.GetTreeView()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    window.FileTreeViewHeaderClick(flcFileName);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"C", "b", "a"}));
    // The selection stays with its row.
    Select({"b"});
    window.FileTreeViewHeaderClick(flcSize);
    EXPECT_EQ(window.GetTreeView()->SelectedRowsInOrder().size(), 1u);
    EXPECT_EQ(window.GetTreeView()->SelectedRowsInOrder()[0].data().toString().toStdString(), "b");
}

TEST_F(FileListWindowTest, CompressedRecallAndHiddenRowsHaveTheirColours) {
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        // The mode is set before the window is opened and before the palette is read, so rows and
        // expected colours belong to the same theme.
        test::SetTestThemeMode(mode);
        TfrmVirtualFileList& window = Open();
        window.ShowFiles(TFileListRows::FromFields(
            {Fields("packed", FILE_ATTRIBUTE_COMPRESSED),
             Fields("cloud", FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS), Fields(".hidden", FILE_ATTRIBUTE_HIDDEN),
             Fields("both", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_COMPRESSED), Fields("plain")}));
        const TThemePalette palette = GetThemePalette();
        // In the order of the rows: compressed and recall share one colour, hidden is gray, and a
        // row both hidden and compressed takes the compressed colour. A plain row has the ordinary
        // text colour.
        const QColor expected[] = {ToQColor(palette.CompressedTextColor),
                                   ToQColor(palette.CompressedTextColor), ToQColor(palette.GrayTextColor),
                                   ToQColor(palette.CompressedTextColor), ToQColor(palette.TextColor)};
        for (int row = 0; row < 5; ++row)
            EXPECT_EQ(Model().index(row, flcSize).data(Qt::ForegroundRole).value<QColor>(), expected[row])
                << row;
    }
}

TEST_F(FileListWindowTest, TheQuestionsNameTheItemsAndTheirCountInTheUsersFormat) {
    TfrmVirtualFileList& window = Open();
    std::vector<TFileRowFields> rows;
    // 1001 is just enough for the count to need a thousands separator.
    for (int i = 0; i < 1001; ++i)
        rows.push_back(Fields("f" + std::to_string(i)));
    window.ShowFiles(TFileListRows::FromFields(rows));
    Select({"f7"});
    fUser->Answer({idNo});
    PressDelete(false);
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Move to Trash?");
    EXPECT_EQ(fUser->Boxes()[0].Text, "Move this item to the Trash?\r\n\r\nSelected item:\r\n/nowhere/f7");
    // No is the default, so a stray Enter deletes nothing.
    EXPECT_EQ(fUser->Boxes()[0].DefaultButton, idNo);
    EXPECT_FALSE(window.IsDeletePending());
    EXPECT_FALSE(IsFileOperationActive());

    window.GetTreeView()->selectAll();
    const TFormatSettings settings = UserFormatSettings();
    TFormatSettings dotted = settings;
    dotted.ThousandSeparator = ".";
    // The settings outlast the test, so they are put back right after the key and before the next
    // ASSERT, which could leave the test early.
    SetUserFormatSettings(dotted);
    fUser->Answer({idNo});
    PressDelete(true);
    SetUserFormatSettings(settings);
    ASSERT_EQ(fUser->Boxes().size(), 2u);
    EXPECT_EQ(fUser->Boxes()[1].Caption, "Delete permanently?");
    const std::string text = fUser->Boxes()[1].Text;
    // rfind from position 0 can only match at the very start, so this checks the beginning of the
    // text without spelling out all the paths.
    EXPECT_EQ(text.rfind("Are you sure you want to permanently delete these 1.001 items?\r\n\r\n"
                         "Selected items:\r\n/nowhere/f0\r\n",
                         0),
              0u)
        << text;
    // Ten paths are listed and the rest counted: 1001 - 10 = 991.
    EXPECT_TRUE(text.ends_with("\r\n...and 991 more selected items.\r\n\r\nThis action cannot be undone."))
        << text;
    EXPECT_EQ(Model().rowCount(), 1001);
}

TEST_F(FileListWindowTest, ANewListWhileTheQuestionIsOpenMakesYesDeleteNothing) {
    fDisk.WriteFile("keep.txt", "k");
    TfrmVirtualFileList& window = ShowDisk();
    Select({"keep.txt"});
    // The new list holds a row with the same name and path, yet the Yes was given for the old list
    // and must not carry over to it.
    fUser->DuringNextBox = [&] { ShowDisk(); };
    fUser->Answer({idYes});
    PressDelete(false);
    ASSERT_TRUE(UntilIdle());
    EXPECT_TRUE(test::EntryExists(fDisk / "keep.txt"));
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"keep.txt"}));
}

TEST_F(FileListWindowTest, DeletedRowsLeaveAndARowThatBecameAFolderStays) {
    fDisk.WriteFile("a.txt", "a");
    fDisk.WriteFile("b.txt", "b");
    fDisk.WriteFile("c.txt", "c");
    TfrmVirtualFileList& window = ShowDisk();
    // b.txt is a folder by now: it is refused, the others go.
    ASSERT_TRUE(std::filesystem::remove(fDisk / "b.txt"));
    // The tree was listed before this, so it still holds b.txt as a file; only a look at the disk
    // at deletion time can tell that it is a folder now.
    fDisk.WriteFile("b.txt/inside", "i");
    Select({"a.txt", "b.txt"});
    fUser->Answer({idYes});
    PressDelete(false);
    // The window is disabled as soon as the deletion starts and stays so until the event loop has
    // brought the result back.
    EXPECT_FALSE(window.isEnabled());
    ASSERT_TRUE(UntilIdle());
    EXPECT_TRUE(window.isEnabled());
    EXPECT_FALSE(test::EntryExists(fDisk / "a.txt"));
    EXPECT_TRUE(test::EntryExists(fDisk / "b.txt/inside"));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"b.txt", "c.txt"}));

    // Permanently: the refused row stops the deletion before anything goes.
    Select({"b.txt", "c.txt"});
    fUser->Answer({idYes});
    // Unlike the move to the Trash above, which skipped b.txt and took a.txt, this one ends with
    // an error box, and c.txt is still listed for the next step.
    PressDelete(true);
    ASSERT_TRUE(UntilIdle());
    EXPECT_TRUE(test::EntryExists(fDisk / "b.txt/inside"));
    EXPECT_EQ(fUser->Boxes().back().Caption, "Delete files");
    EXPECT_EQ(fUser->Boxes().back().Icon, mbiError);

    Select({"c.txt"});
    fUser->Answer({idYes});
    PressDelete(true);
    ASSERT_TRUE(UntilIdle());
    EXPECT_FALSE(test::EntryExists(fDisk / "c.txt"));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"b.txt"}));
}

// Rows taken out of the list take only their own selection: the rows that
// stay keep theirs and no other row becomes selected or current in place of
// a removed one, whether few runs go one by one, a filter hides some rows,
// or many runs go in one layout change.
TEST_F(FileListWindowTest, RowsTakenOutLeaveNoOtherRowSelectedOrCurrent) {
    const struct {
        const char* Case;
        const char* Exclude;
        // Every `Step`th row goes from the third on; the current row is the third.
        int Step;
        // True when the model must report removed rows and no layout change, false for the
        // reverse.
        bool OneByOne;
    } cases[] = {
        {"a few runs", "", 7, true},
        {"a few runs under a filter", "*.skip", 7, true},
        {"many runs", "", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        std::vector<TFileRowFields> fields;
        // Every fifth name ends in ".skip", 12 of 60. Counting from 100 keeps all the names
        // equally long.
        for (int i = 0; i < 60; ++i)
            fields.push_back(Fields("f" + std::to_string(100 + i) + (i % 5 == 4 ? ".skip" : ".bin")));
        TfrmVirtualFileList& window = fWindow ? *fWindow : Open();
        // Set before the rows are shown, because a new list takes the filter the edits hold at
        // that moment.
        window.GetExcludeEdit()->setText(QString::fromUtf8(c.Exclude));
        window.ShowFiles(TFileListRows::FromFields(fields));
        std::vector<std::string> gone;
        const std::vector<std::string> before = Shown();
        // Steps over shown rows, not over all fields. Step 7 takes rows 2, 9 ... 58, nine runs, or
        // seven (2 ... 44) when the filter leaves 48 rows. Step 2 takes 2, 4 ... 58, which is 29
        // runs, since a staying row lies between each two.
        for (size_t row = 2; row < before.size(); row += static_cast<size_t>(c.Step))
            gone.push_back(before[row]);
        // What the tree holds once they left it.
        auto left = test::MakeRoot("/nowhere");
        TTreeDepartures departures;
        for (const TFileRowFields& file : fields)
            if (std::find(gone.begin(), gone.end(), file.FileName) == gone.end())
                test::AddFile(left.get(), file.FileName, 1);
            else
                departures.Paths.push_back("/nowhere/" + file.FileName);
        // The user picked a staying row, then moved onto a row that goes.
        Select({before[1], gone.front()});
        int removals = 0;
        int layouts = 0;
        // The model outlives this pass of the loop, but the lambdas write to its local counters.
        // Being destroyed with them, this object ends the connections in time.
        QObject counting;
        QObject::connect(&Model(), &QAbstractItemModel::rowsRemoved, &counting, [&] { ++removals; });
        QObject::connect(&Model(), &QAbstractItemModel::layoutChanged, &counting, [&] { ++layouts; });
        window.DropRowsLeftTree(TTreeDepartureCheck(left.get(), departures));
        EXPECT_EQ(removals > 0, c.OneByOne);
        EXPECT_EQ(layouts > 0, !c.OneByOne);
        std::vector<std::string> stay;
        for (const std::string& name : before)
            if (std::find(gone.begin(), gone.end(), name) == gone.end())
                stay.push_back(name);
        EXPECT_EQ(Shown(), stay);
        std::vector<std::string> selected;
        for (const QModelIndex& index : window.GetTreeView()->selectionModel()->selectedRows())
            selected.push_back(Model().index(index.row(), flcFileName).data().toString().toStdString());
        EXPECT_EQ(selected, std::vector<std::string>{before[1]});
        // When the current row is removed, Qt's selection model by itself moves to a neighbour. A
        // later key would then act on a row nobody chose, so no row may be current here.
        EXPECT_FALSE(window.GetTreeView()->currentIndex().isValid())
            << window.GetTreeView()->currentIndex().row();
    }
}

TEST_F(FileListWindowTest, ACloseDuringADeletionHappensWhenItEnds) {
    fDisk.WriteFile("gone.txt", "g");
    TfrmVirtualFileList& window = ShowDisk();
    Select({"gone.txt"});
    fUser->Answer({idYes});
    PressDelete(true);
    // The deletion must still be running, or the close below would be an ordinary one and prove
    // nothing.
    ASSERT_TRUE(window.IsDeletePending());
    // The close is refused for now but remembered: the window hides without a second request once
    // the deletion has ended.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(UntilIdle());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(test::EntryExists(fDisk / "gone.txt"));
}

TEST_F(FileListWindowTest, ADeletionFromAReplacedScanIsRefused) {
    fDisk.WriteFile("stays.txt", "s");
    ShowDisk();
    Select({"stays.txt"});
    fSourceCurrent = false;
    PressDelete(false);
    ASSERT_TRUE(UntilIdle());
    // No answer was scripted: the one box is the refusal, and the question was never asked.
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Delete files");
    EXPECT_TRUE(test::EntryExists(fDisk / "stays.txt"));
    // Also when the scan goes while the question is open.
    fSourceCurrent = true;
    // The source is current when the key is pressed and no longer so when Yes comes back, so it
    // has to be checked again after the question.
    fUser->DuringNextBox = [&] { fSourceCurrent = false; };
    fUser->Answer({idYes});
    PressDelete(true);
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(fUser->Boxes().back().Caption, "Delete files");
    EXPECT_TRUE(test::EntryExists(fDisk / "stays.txt"));
}

TEST_F(FileListWindowTest, EnterOpensAltEnterShowsPropertiesAndTheSelectionIsReported) {
    fDisk.WriteFile("doc.txt", "d");
    TfrmVirtualFileList& window = ShowDisk();
    std::vector<std::string> selected;
    window.OnSelectFile = [&](QWidget*, const std::string& path) { selected.push_back(path); };
    Select({"doc.txt"});
    // One entry only: the clearing at the start of Select is not reported as a selection.
    EXPECT_EQ(selected, (std::vector<std::string>{fDisk / "doc.txt"}));
    QTest::keyClick(window.GetTreeView(), Qt::Key_Return);
    QTest::keyClick(window.GetTreeView(), Qt::Key_Return, Qt::AltModifier);
    // The slash binds tighter than the plus, so the path is joined first and the verb put in front
    // of it.
    EXPECT_EQ(fOpened,
              (std::vector<std::string>{"open " + fDisk / "doc.txt", "properties " + fDisk / "doc.txt"}));
}

TEST_F(FileListWindowTest, TheContextMenuActsOnTheRowsUnderTheMouse) {
    fDisk.WriteFile("a.txt", "a");
    fDisk.WriteFile("b.txt", "b");
    fDisk.WriteFile("c.txt", "c");
    TfrmVirtualFileList& window = ShowDisk();
    window.resize(800, 300);
    window.show();
    // The rows need their layout before visualRect can give the places the menu is asked for.
    QApplication::processEvents();
    auto at = [&](const std::string& name) {
        return window.GetTreeView()->visualRect(RowNamed(name)).center();
    };
    auto selected = [&] {
        std::vector<std::string> names;
        for (const QModelIndex& row : window.GetTreeView()->SelectedRowsInOrder())
            names.push_back(row.data().toString().toStdString());
        return names;
    };
    // A selected row keeps the whole selection.
    Select({"a.txt", "b.txt"});
    std::vector<std::string> captions;
    // Set up before the menu is asked for, because the menu is handled within the
    // FileTreeViewContextPopup call. Closing it chooses nothing, so fOpened stays empty for the
    // check further down.
    test::OnNextPopup([&](QMenu* menu) {
        captions = test::MenuCaptions(menu);
        menu->close();
    });
    window.FileTreeViewContextPopup(at("b.txt"), true);
    EXPECT_EQ(selected(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(captions, (std::vector<std::string>{"Open in File Manager", "-", "Copy path", "-",
                                                  "Move to Trash", "Delete Permanently..."}));
    // Another row is selected alone; "Open in File Manager" shows it.
    test::OnNextPopup([&](QMenu* menu) { test::Choose(menu, "Open in File Manager"); });
    window.FileTreeViewContextPopup(at("c.txt"), true);
    EXPECT_EQ(selected(), (std::vector<std::string>{"c.txt"}));
    EXPECT_EQ(fOpened, (std::vector<std::string>{"show " + fDisk / "c.txt"}));
    // The deletion items run the keys' commands, with their questions.
    for (const auto& [item, caption] : {std::pair{"Move to Trash", "Move to Trash?"},
                                        std::pair{"Delete Permanently...", "Delete permanently?"}}) {
        // No keeps c.txt on disk and in the list, so the second item finds the same row.
        fUser->Answer({idNo});
        test::OnNextPopup([item = item](QMenu* menu) { test::Choose(menu, item); });
        window.FileTreeViewContextPopup(at("c.txt"), true);
        ASSERT_FALSE(fUser->Boxes().empty());
        EXPECT_EQ(fUser->Boxes().back().Caption, caption);
    }
    EXPECT_TRUE(test::EntryExists(fDisk / "c.txt"));
}

// A list of every file of a drive opens at once: its first rows reach the
// view with it, the others on the next turns of the event loop; a sort, a
// filter or a deletion takes every row.
TEST_F(FileListWindowTest, ALongListReachesTheViewInSteps) {
    TfrmVirtualFileList& window = Open();
    std::vector<TFileRowFields> rows;
    for (int i = 0; i < 400000; ++i)
        rows.push_back(Fields("f" + std::to_string(i), FILE_ATTRIBUTE_ARCHIVE, i));
    window.ShowFiles(TFileListRows::FromFields(rows));
    EXPECT_TRUE(Model().IsFilling());
    // The first step is 65536 rows, while GetListCount already gives the length of the whole list.
    EXPECT_EQ(Model().rowCount(), 65536);
    EXPECT_EQ(Model().GetListCount(), 400000u);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !Model().IsFilling(); }));
    EXPECT_EQ(Model().rowCount(), 400000);
    // The header counts its own sections, so this shows that the view followed each step and not
    // just the model.
    EXPECT_EQ(window.GetTreeView()->verticalHeader()->count(), 400000);

    // A sort while rows are still on their way orders all of them.
    window.ShowFiles(TFileListRows::FromFields(rows));
    ASSERT_TRUE(Model().IsFilling());
    // The first click on the size puts the largest first. That row was not yet in the view, so
    // f399999 on top proves that the rest was taken in before the sort.
    window.FileTreeViewHeaderClick(flcSize);
    EXPECT_FALSE(Model().IsFilling());
    EXPECT_EQ(Model().rowCount(), 400000);
    EXPECT_EQ(Model().index(0, flcFileName).data().toString().toStdString(), "f399999");
    EXPECT_EQ(window.GetTreeView()->verticalHeader()->count(), 400000);
}

// A cell too narrow for its text shows the whole text as its tooltip.
TEST_F(FileListWindowTest, ACutCellShowsItsWholeTextAsItsTooltip) {
    TfrmVirtualFileList& window = Open();
    // 8 << 20 is 8388608 bytes, shown as 8.0 MB. The three hard links add the words that make the
    // text too long for its column.
    TFileRowFields linked = Fields("linked.bin", FILE_ATTRIBUTE_ARCHIVE, 8 << 20);
    linked.HardLinkCount = 3;
    window.ShowFiles(TFileListRows::FromFields({linked, Fields("short")}));
    window.resize(900, 300);
    window.show();
    QApplication::processEvents();
    auto tipAt = [&](int row, int column) {
        QTableView* view = window.GetTreeView();
        const QRect cell = view->visualRect(Model().index(row, column));
        // The event takes the same point twice, in the viewport's coordinates and in the screen's.
        QHelpEvent event(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(view->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    // The cell that fits is asked first, while no tooltip is up: tipAt returns whatever tooltip is
    // visible, so one left from the other cell would be taken for this one's.
    EXPECT_EQ(tipAt(1, flcAllocatedSize), "");
    EXPECT_EQ(tipAt(0, flcAllocatedSize), "8.0 MB shared (3 links)");
    // The tooltip belongs to the application and not to the window, so it would otherwise stay up
    // after the test.
    QToolTip::hideText();
}

TEST_F(FileListWindowTest, LooksRightInBothThemes) {
    fDisk.WriteFile("archive.tar.gz", std::string(3000, 'z'));
    fDisk.WriteFile("photo.jpg", std::string(70000, 'p'));
    fDisk.WriteFile(".profile", "p");
    fDisk.WriteFile("notes.txt", "n");
    fDisk.MakeFolder("projects");
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        // Dropping the window makes ShowDisk open a new one, so each picture comes from a window
        // built in its own theme.
        fWindow.reset();
        TfrmVirtualFileList& window = ShowDisk();
        window.ConfigureSearch("*.txt", "", fDisk.Path(), QIcon());
        window.setWindowTitle("4 files");
        window.FileTreeViewHeaderClick(flcSize);
        Select({"notes.txt"});
        window.resize(900, 320);
        QApplication::processEvents();
        const QImage image = window.grab().toImage();
        // The tree's background follows the theme.
        const QColor background = image.pixelColor(image.width() / 2, image.height() - 10);
        // Lightness runs from 0 to 255, so below 128 is the darker half: true is expected in dark
        // mode and false in light.
        EXPECT_EQ(background.lightness() < 128, mode == TThemeMode::tmDark);
        test::SaveScreenshot(image, mode, "file-list");
    }
}

} // namespace
} // namespace bh
