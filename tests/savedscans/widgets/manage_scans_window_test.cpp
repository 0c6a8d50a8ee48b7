// Manage Saved Scans offscreen on real saved-scan files: sorting, renaming
// in place, deleting with dependants, the scheduled-scan lock of another
// process, a list that changed under the question, the file manager during
// an edit, the properties, and how it looks in both themes.

#include "foundation/diagnostic_log.h"
#include "platform/file_system.h"
#include "platform/locale_format.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_file_builder.h"
#include "savedscans/scheduled_scan_lock.h"
#include "savedscans/widgets/manage_scans_window.h"
#include "savedscans/widgets/saved_scan_properties_window.h"
#include "support/fed_tool.h"
#include "support/file_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/run_tool.h"
#include "support/scripted_user_interaction.h"
#include "ui/theme_state.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

namespace bh {
namespace {

namespace fs = std::filesystem;

// Drives the Manage Saved Scans window through its actions, keys and message boxes, and checks
// both the list and the files left on disk. A test lays out its files with Write, then Open builds
// the window and waits for the list, Select picks rows by their shown name, and Run triggers a
// command and waits until it has finished. Answers to message boxes are queued in fUser before the
// command that asks. The file manager and the properties window are replaced by services that
// record their calls in the fixture, so the window must be gone before those members are.
class ManageScansWindowTest : public test::SavedScanTest {
protected:
    std::string fRoot;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    // Puts fUser in the place of real message boxes for as long as the fixture lives; it is built
    // from fUser and so is declared after it.
    TUserInteractionInstallation fInstallation{fUser};
    // The file manager is asked on a thread of its own.
    mutable std::mutex fShownLock;
    // Guarded by fShownLock; tests read it through Shown(), which copies it under the lock.
    std::vector<std::string> fShown;
    // Atomic because a test changes it while the service may read it on the file manager's thread.
    std::atomic<DWORD> fShowResult = ERROR_SUCCESS;
    // The details of the scan and the text that describes its base, which is empty when the base
    // is not found.
    std::vector<std::pair<TScanArtifactDetails, std::string>> fProperties;
    std::unique_ptr<TfrmManageScans> fWindow;

    void SetUp() override {
        SetUserFormatSettings(TFormatSettings{});
        fRoot = GetSavedScansFolder();
        fs::create_directories(fRoot);
    }
    // Closes the window while the members that its services write to are still alive.
    void TearDown() override { fWindow.reset(); }

    std::vector<std::string> Shown() const {
        std::lock_guard lock(fShownLock);
        return fShown;
    }

    // Writes a scan with a header but no scanned content and returns its full path. An id of 0
    // leaves the artifact identifier empty. A base other than 0 makes the file a delta on the scan
    // with that id: Write("base-1.diff", u"Later one", 2, 1) is scan 2, which depends on scan 1.
    // The extension is not derived from this, so the caller has to choose one that fits.
    std::string Write(const std::string& relative, const std::u16string& name, uint32_t id = 0,
                      uint32_t base = 0, int32_t version = 11) const {
        test::HeaderFields h;
        h.Version = version;
        h.DisplayName = name;
        h.ArtifactId = id ? test::GuidOf(id) : TGUID{};
        h.RootFolder = "/data";
        if (version < 4) {
            h.Flags = 0;
            h.HashSize = 4;
        }
        std::string bytes = test::MakeFullFile(h, {}, {});
        if (base) {
            // These fields are set after the full file was built, so they reach only the delta's
            // header, whose bytes replace the full file.
            h.Kind = 1;
            h.BaseArtifactId = test::GuidOf(base);
            h.Hint = "base.scan";
            // The 2 is the changed-file count that the properties test expects.
            bytes = test::MakeHeader(h) + test::MakeDeltaBlock(1, 2, 3);
        }
        const std::string path = fRoot + "/" + relative;
        // The relative path may name subfolders, such as "Automatic/-/c.scan", which fopen would
        // not create.
        fs::create_directories(ExtractFileDir(path));
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        return path;
    }

    // Builds a new window in place of any earlier one and returns once its list has been read. The
    // reference is good until the next Open or until fWindow is reset.
    TfrmManageScans& Open() {
        TManageScansServices services;
        services.ShowInFileManager = [this](const std::string& fileName) {
            std::lock_guard lock(fShownLock);
            fShown.push_back(fileName);
            return fShowResult.load();
        };
        services.ShowProperties = [this](QWidget*, const TScanArtifactDetails& details,
                                         const std::string& base) {
            fProperties.emplace_back(details, base);
        };
        fWindow = std::make_unique<TfrmManageScans>(nullptr, fRoot, services);
        fWindow->SetAutomaticSnapshotsEnabled(true);
        fWindow->show();
        Reload();
        return *fWindow;
    }
    // Reads the list again and waits for it.
    void Reload() const {
        fWindow->StartLoadingScans();
        EXPECT_TRUE(test::ProcessEventsUntil([this] { return !fWindow->IsLoadingScans(); }));
    }
    // Runs the command and waits for its part on the folder to answer.
    void Run(QAction* command) const {
        // Triggering a disabled QAction does nothing and reports nothing, so a test has to check
        // the effect of the command and not just that Run came back.
        command->trigger();
        Settle();
    }
    // Also used alone, after a key press that starts a command without going through Run.
    void Settle() const {
        EXPECT_TRUE(test::ProcessEventsUntil([this] { return !fWindow->IsRunningCommand(); }));
    }

    // Texts from the top row to the bottom one, so that comparing the vector checks the sort order
    // as well.
    std::vector<std::string> Column(int column) const {
        std::vector<std::string> texts;
        for (int i = 0; i < fWindow->listScans->topLevelItemCount(); ++i)
            texts.push_back(fWindow->listScans->topLevelItem(i)->text(column).toStdString());
        return texts;
    }
    // Finds the first row with this text in the name column, or null. Look the item up anew after
    // a command, since the list may have been filled again.
    QTreeWidgetItem* Item(const std::string& name) const {
        for (int i = 0; i < fWindow->listScans->topLevelItemCount(); ++i)
            if (fWindow->listScans->topLevelItem(i)->text(0).toStdString() == name)
                return fWindow->listScans->topLevelItem(i);
        return nullptr;
    }
    // Replaces the selection. A name that is not in the list is skipped without a failure, and of
    // several rows with the same name only the first is selected.
    void Select(const std::vector<std::string>& names) const {
        fWindow->listScans->clearSelection();
        for (const std::string& name : names)
            if (QTreeWidgetItem* item = Item(name))
                item->setSelected(true);
    }
    // Delivers the key press straight to the widget before returning, so it does not depend on
    // which window has the focus.
    static void Key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(widget, &press);
    }
    // Hidden editors are passed over, so a finished one that is still a child of the viewport does
    // not count as open.
    QLineEdit* Editor() const {
        for (QLineEdit* editor : fWindow->listScans->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }
    // Holds the boxes of the whole test so far, each as "caption: text"; the newest is at the
    // back.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const TMessageBoxRequest& box : fUser->Boxes())
            texts.push_back(box.Caption + ": " + box.Text);
        return texts;
    }
    // Renames the selected item through F2, typing the text and pressing Enter.
    void RenameWithF2(const std::string& text) const {
        Key(fWindow->listScans, Qt::Key_F2);
        QLineEdit* editor = Editor();
        // A fatal assertion leaves only this helper; the calling test goes on with its own checks.
        ASSERT_NE(editor, nullptr);
        editor->setText(QString::fromStdString(text));
        Key(editor, Qt::Key_Return);
        // The editor commits from the event loop; the file takes the name off this thread.
        QCoreApplication::processEvents();
        Settle();
    }
};

TEST_F(ManageScansWindowTest, SortsByTheClickedColumn) {
    Write("a.scan", u"Charlie");
    // The list starts out sorted by creation time, so the files need birth times that differ.
    test::WaitForALaterBirthTime();
    // The largest file.
    fs::resize_file(Write("b.scan", u"alpha, longer"), 4000);
    test::WaitForALaterBirthTime();
    // The folder decides the type shown: this file is listed as Automatic, the two directly in the
    // root as Manual.
    Write("Automatic/-/c.scan", u"Bravo");
    TfrmManageScans& window = Open();
    // Newest first at the start.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Bravo", "alpha, longer", "Charlie"}));
    EXPECT_EQ(Column(3), (std::vector<std::string>{"Automatic", "Manual", "Manual"}));
    EXPECT_EQ(window.listScans->header()->sortIndicatorSection(), 1);
    EXPECT_EQ(window.listScans->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    Select({"Charlie"});
    window.ColumnClick(0);
    // Names are compared without regard to case; by character code the capital B would come before
    // the small a.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"alpha, longer", "Bravo", "Charlie"}));
    EXPECT_EQ(window.SelectedFileNames(), std::vector<std::string>{fRoot + "/a.scan"});
    window.ColumnClick(0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Charlie", "Bravo", "alpha, longer"}));
    EXPECT_EQ(window.listScans->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Created starts descending once it is no longer the sort column; the others ascending.
    window.ColumnClick(1);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Bravo", "alpha, longer", "Charlie"}));
    window.ColumnClick(1);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Charlie", "alpha, longer", "Bravo"}));
    window.ColumnClick(4);
    // Only the last row is compared: ascending by size puts the 4000-byte file there, and the
    // order of the other two is left open.
    EXPECT_EQ(Column(0).back(), "alpha, longer");
    window.ColumnClick(3);
    // Automatic sorts before Manual. The tie between the two manual scans comes out the same by
    // name and by newest first, so this does not tell which of the two breaks it.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Bravo", "alpha, longer", "Charlie"}));
    // The selection belongs to the file and not to the row: Charlie was at the top after the
    // second click and is at the bottom now.
    EXPECT_EQ(window.SelectedFileNames(), std::vector<std::string>{fRoot + "/a.scan"});
}

TEST_F(ManageScansWindowTest, F2RenamesInPlaceChangingOnlyTheNameField) {
    const std::string path = Write("one.scan", u"Before");
    Write("two.scan", u"Zulu");
    TfrmManageScans& window = Open();
    Select({"Before"});
    EXPECT_TRUE(window.tbbRename->isEnabled());
    const std::string before = test::ReadBytes(path);
    // The blanks around the name are cut off before it is stored.
    RenameWithF2("  Yankee  ");
    EXPECT_EQ(TSavedScan::GetHeader(path).DisplayName, "Yankee");
    const std::string after = test::ReadBytes(path);
    ASSERT_EQ(after.size(), before.size());
    // The name field takes up 512 bytes from offset 16, thus 16 to 527. Everything outside it has
    // to stay byte for byte the same, and so does the file's length.
    for (size_t i = 0; i < after.size(); ++i)
        if (i < 16 || i >= 528) {
            EXPECT_EQ(after[i], before[i]) << i;
        }
    EXPECT_NE(after.substr(16, 512), before.substr(16, 512));
    // The list was filled again, with the renamed item selected.
    window.ColumnClick(0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Yankee", "Zulu"}));
    EXPECT_EQ(window.SelectedFileNames(), std::vector<std::string>{path});
    EXPECT_TRUE(window.GetStorageChanged());

    // Blanks keep the old name; 300 characters keep their first 255.
    RenameWithF2("   ");
    EXPECT_EQ(TSavedScan::GetHeader(path).DisplayName, "Yankee");
    // The row has to show the old name again too, not the blanks that were typed.
    EXPECT_EQ(Item("Yankee") != nullptr, true);
    // Needs no new Select, because the renamed item is still the selected one.
    RenameWithF2(std::string(300, 'x'));
    EXPECT_EQ(TSavedScan::GetHeader(path).DisplayName, std::string(255, 'x'));
}

// The editor commits as it goes with the list, after the window's own part
// is gone: nothing of the window may hear it, and nothing is renamed.
TEST_F(ManageScansWindowTest, AWindowDestroyedWhileANameIsEditedRenamesNothing) {
    const std::string path = Write("one.scan", u"Before");
    Open();
    Select({"Before"});
    Key(fWindow->listScans, Qt::Key_F2);
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    // Differs from the stored name, so that a late commit would show in the file.
    editor->setText(QStringLiteral("After"));
    fWindow.reset();
    // Gives anything still posted by the destroyed editor the chance to run before the file is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(TSavedScan::GetHeader(path).DisplayName, "Before");
}

TEST_F(ManageScansWindowTest, AScanOfVersion2CannotBeRenamed) {
    const std::string old = Write("old.scan", u"", 0, 0, 2);
    TfrmManageScans& window = Open();
    ASSERT_EQ(window.listScans->topLevelItemCount(), 1);
    // Selected by its position, since the file has no display name to look for.
    window.listScans->topLevelItem(0)->setSelected(true);
    EXPECT_FALSE(window.tbbRename->isEnabled());
    EXPECT_TRUE(window.tbbOpen->isEnabled());
    // The key reaches the list without passing through the disabled button, so the list has to
    // refuse the edit on its own.
    Key(window.listScans, Qt::Key_F2);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_FALSE(window.listScans->IsEditing());
    (void)old;
}

TEST_F(ManageScansWindowTest, DeletingAFullScanTakesItsTwoDeltasFirst) {
    // The two deltas name id 1 as their base; the scan with id 4 stands alone and has to survive.
    const std::string base = Write("base.scan", u"Base", 1);
    const std::string d1 = Write("base-1.diff", u"Later one", 2, 1);
    const std::string d2 = Write("base-2.diff", u"Later two", 3, 1);
    const std::string other = Write("other.scan", u"Other", 4);
    TfrmManageScans& window = Open();
    Select({"Base"});
    fUser->Answer({idYes});
    Run(window.tbbDelete);
    ASSERT_FALSE(fUser->Boxes().empty());
    const TMessageBoxRequest question = fUser->Boxes()[0];
    // Only Base is selected, yet the question counts the two deltas that go with it.
    EXPECT_EQ(question.Text,
              "Delete the saved scan \"Base\" and the 2 later scans that depend on it?\r\n\r\nThe "
              "dependent scans cannot be opened without this full scan. This cannot be undone.");
    EXPECT_EQ(question.Caption, "Delete Saved Scans");
    // With No as the default, pressing Enter without reading deletes nothing.
    EXPECT_EQ(question.DefaultButton, idNo);
    EXPECT_EQ(question.Icon, mbiWarning);
    EXPECT_EQ(fUser->Boxes().size(), 1u);
    for (const std::string& path : {base, d1, d2})
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(Column(0), std::vector<std::string>{"Other"});
    EXPECT_TRUE(window.GetStorageChanged());

    // Several selected, without dependants; No deletes nothing.
    Write("more.scan", u"More", 5);
    // The window does not know the file just written until the list is read again.
    Reload();
    Select({"Other", "More"});
    // The one queued Yes was used up by the first question, and without another answer the files
    // stay.
    Run(window.tbbDelete);
    EXPECT_EQ(fUser->Boxes().back().Text, "Delete the 2 selected saved scans?\r\n\r\nThis cannot be undone.");
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(ManageScansWindowTest, ADeltaThatCannotBeDeletedKeepsItsBase) {
    const std::string base = Write("base.scan", u"Base", 1);
    const std::string stuck = Write("base-1.diff", u"Stuck", 2, 1);
    // Setting the immutable flag takes special rights and a file system that supports it; where
    // either is lacking, the test is skipped.
    if (test::RunTool({"chattr", "+i", stuck}).ExitCode != 0)
        GTEST_SKIP() << "no immutable files here";
    TfrmManageScans& window = Open();
    Select({"Base"});
    fUser->Answer({idYes});
    Run(window.tbbDelete);
    // Cleared before the checks: a fatal assertion would otherwise leave a file behind that cannot
    // be removed with its folder.
    test::RunTool({"chattr", "-i", stuck});
    EXPECT_TRUE(fs::exists(base));
    EXPECT_TRUE(fs::exists(stuck));
    ASSERT_EQ(fUser->Boxes().size(), 2u);
    // The two files are the stuck delta and its base. The base is kept because deleting it would
    // leave a delta that cannot be opened.
    EXPECT_EQ(Texts()[1], "Delete Saved Scans: 2 saved scan files could not be deleted.");
    EXPECT_EQ(fUser->Boxes()[1].Icon, mbiWarning);
    EXPECT_EQ(window.listScans->topLevelItemCount(), 2);
}

TEST_F(ManageScansWindowTest, AScheduledRunHoldingTheLockStopsTheDeletion) {
    const std::string path = Write("one.scan", u"One", 1);
    fs::create_directories(fRoot + "/Scheduled");
    const std::string held = fFolder / "held";
    // flock keeps the lock for as long as its command runs. The shell touches the marker once it
    // has the lock, then cat blocks until Finish ends it.
    test::FedTool holder({"flock", GetScheduledScanLockFileName(), "sh", "-c", "touch " + held + "; cat"});
    ASSERT_TRUE(test::WaitForFile(held));
    TfrmManageScans& window = Open();
    Select({"One"});
    // Even a Yes does not get past the lock: the refusal comes as a further box.
    fUser->Answer({idYes});
    Run(window.tbbDelete);
    EXPECT_EQ(
        Texts().back(),
        "Manage Saved Scans: A scheduled scan is currently running. Wait for it to finish, then try again.");
    EXPECT_EQ(fUser->Boxes().back().Icon, mbiInformation);
    EXPECT_TRUE(fs::exists(path));
    fUser->Answer({idYes});
    Run(window.tbbDeleteAll);
    EXPECT_TRUE(fs::exists(path));
    // With the lock released, the same command that was refused above goes through.
    holder.Finish();
    fUser->Answer({idYes});
    Run(window.tbbDeleteAll);
    EXPECT_FALSE(fs::exists(path));
    // One scan is asked for by its name, not as "all 1 saved scans".
    EXPECT_EQ(fUser->Boxes().back().Text, "Delete the saved scan \"One\"?\r\n\r\nThis cannot be undone.");
}

TEST_F(ManageScansWindowTest, DeleteAllStopsWhenAFileWasAddedMeanwhile) {
    const std::string one = Write("one.scan", u"One", 1);
    const std::string two = Write("two.scan", u"Two");
    TfrmManageScans& window = Open();
    EXPECT_TRUE(window.tbbDeleteAll->isEnabled());
    // Adds a file while the question is open, between the listing that the user saw and the
    // deletion. The check on the text keeps the box that follows from writing it again.
    fUser->OnEachBox([this](const TMessageBoxRequest& box) {
        if (box.Text.starts_with("Delete all"))
            Write("Scheduled/new.scan", u"Added by a scheduled run", 9);
    });
    fUser->Answer({idYes});
    Run(window.tbbDeleteAll);
    fUser->OnEachBox(nullptr);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{
                  "Delete Saved Scans: Delete all 2 saved scans?\r\n\r\nThis cannot be undone.",
                  "Delete Saved Scans: The saved scan list changed. Review it and click Delete All again."}));
    EXPECT_TRUE(fs::exists(one));
    EXPECT_TRUE(fs::exists(two));
    // The refusal also reads the list again, so the third scan is there to be reviewed.
    EXPECT_EQ(window.listScans->topLevelItemCount(), 3);
    // Nothing was deleted, but the folder no longer holds what the window first listed, and that
    // counts as a change.
    EXPECT_TRUE(window.GetStorageChanged());
}

TEST_F(ManageScansWindowTest, ShowInFileManagerDuringAnEditCommitsItAndOpensOnce) {
    const std::string path = Write("one.scan", u"Before", 1);
    TfrmManageScans& window = Open();
    Select({"Before"});
    Key(window.listScans, Qt::Key_F2);
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("After"));
    // Triggered while the editor is still open, so the new name has to be stored before the file
    // manager is asked.
    Run(window.tbbShowInExplorer);
    EXPECT_EQ(TSavedScan::GetHeader(path).DisplayName, "After");
    // The path is the old one, as a rename changes the name inside the file and not the file's own
    // name.
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return Shown() == std::vector<std::string>{path}; }));
    // One more turn of the event loop, so that a second request would be seen.
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Column(0), std::vector<std::string>{"After"});

    // A file manager that cannot be started is reported.
    fShowResult = ERROR_FILE_NOT_FOUND;
    Select({"After"});
    Run(window.tbbShowInExplorer);
    const std::string failed =
        "Manage Saved Scans: Could not open the saved scan folder in File Manager.\r\n\r\n" + path;
    // The result comes back from another thread, so the box may appear after the command has
    // settled; the check for emptiness guards back() until the first box is there.
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return !Texts().empty() && Texts().back() == failed; }));
}

TEST_F(ManageScansWindowTest, PropertiesOfADeltaDescribeItsBase) {
    Write("base.scan", u"Base", 1);
    const std::string delta = Write("base-1.diff", u"Later", 2, 1);
    // No file has id 7, though this delta's hint, "base.scan", names one that exists. The empty
    // base text expected below shows that the identifier counts and not the hint.
    Write("orphan.diff", u"Orphan", 3, 7);
    TfrmManageScans& window = Open();
    Select({"Later"});
    Key(window.listScans, Qt::Key_Return, Qt::AltModifier);
    Settle();
    ASSERT_EQ(fProperties.size(), 1u);
    EXPECT_EQ(fProperties[0].first.Header.FileName, delta);
    EXPECT_EQ(fProperties[0].first.ChangedFileCount, 2);
    // Display name, format version and file name of the base, all taken from the file with id 1.
    EXPECT_EQ(fProperties[0].second, "Base (v11, base.scan)");
    Select({"Orphan"});
    Run(window.tbbProperties);
    ASSERT_EQ(fProperties.size(), 2u);
    EXPECT_EQ(fProperties[1].second, "");
    // A file that went away is reported.
    fs::remove(delta);
    // The row is still listed because nothing has read the folder since the file was removed.
    Select({"Later"});
    Run(window.miProperties);
    EXPECT_EQ(
        Texts().back().rfind("Saved Scan Properties: Could not read the saved scan properties.\r\n\r\n", 0),
        0u);
}

TEST_F(ManageScansWindowTest, ButtonsFollowTheSelection) {
    Write("a.scan", u"A", 1);
    Write("b.scan", u"B", 2);
    TfrmManageScans& window = Open();
    EXPECT_FALSE(window.tbbOpen->isEnabled());
    EXPECT_FALSE(window.tbbDelete->isEnabled());
    EXPECT_TRUE(window.tbbDeleteAll->isEnabled());
    Select({"A", "B"});
    // Open, Rename and Properties need exactly one selected scan, while Delete takes several and
    // Delete All needs none.
    EXPECT_FALSE(window.tbbOpen->isEnabled());
    EXPECT_FALSE(window.tbbRename->isEnabled());
    EXPECT_FALSE(window.tbbProperties->isEnabled());
    EXPECT_TRUE(window.tbbDelete->isEnabled());
    Select({"B"});
    Run(window.tbbOpen);
    // The window opens nothing itself: it closes as accepted and leaves the file name for its
    // caller to fetch.
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.GetSelectedFileName(), fRoot + "/b.scan");
    EXPECT_FALSE(window.GetStorageChanged());
}

TEST_F(ManageScansWindowTest, TheAutomaticHistoryIsSummed) {
    Write("Automatic/-/one.scan", u"", 1);
    Write("Automatic/-/two.scan", u"", 2);
    TfrmManageScans& window = Open();
    // The size between the two checked ends is left out, since it depends on how long the files
    // are.
    EXPECT_TRUE(window.lblAutomaticHistory->text().startsWith("Automatic history storage: "));
    EXPECT_TRUE(window.lblAutomaticHistory->text().endsWith(" in 2 snapshots"));
    // Automatic scans without a name of their own are listed under this common text.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Automatic snapshot", "Automatic snapshot"}));
}

// Screenshots for a person to look at: written to $BH_SCREENSHOT_DIR when set.
TEST_F(ManageScansWindowTest, LooksRightInBothThemes) {
    Write("Automatic/-/2024-03-01-08-00-00--.scan", u"", 1);
    Write("Automatic/-/2024-03-08-08-00-00--.diff", u"", 2, 1);
    Write("2024-03-09-14-05-07--home-ann.scan", u"/home/ann - 03/09/24 14:05", 3);
    Write("Before the clean-up.scan", u"Before the clean-up", 4);
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        // Set before the windows are built, so that they are created in the theme being pictured.
        test::SetTestThemeMode(mode);
        TfrmManageScans& window = Open();
        Select({"Before the clean-up"});
        test::CheckScreenshot(window, mode, "manage-scans");

        TfrmSavedScanProperties properties(nullptr);
        // Reads the details straight from the file, since the service installed by Open only
        // records the request.
        properties.ShowDetails(
            TSavedScan::GetArtifactDetails(fRoot + "/Automatic/-/2024-03-08-08-00-00--.diff"),
            "Automatic snapshot (v11, 2024-03-01-08-00-00--.scan)");
        properties.show();
        // A row added to or dropped from the properties list changes this number.
        EXPECT_EQ(properties.listProperties->topLevelItemCount(), 28);
        EXPECT_GE(properties.listProperties->columnWidth(1), 220);
        test::CheckScreenshot(properties, mode, "saved-scan-properties");
    }
    // The theme mode outlives this test, so later ones in the same process get the light theme
    // back.
    test::SetTestThemeMode(TThemeMode::tmLight);
}

} // namespace
} // namespace bh
