// The comparison with saved scans in the main window, on a sparse 16 GB ext4
// image loop-mounted as the drive: automatic snapshots and their reasons to
// skip, the automatic reference, opening a saved scan into the difference
// view, the choices after a saved scan is deleted, and the overview pane.

#include "foundation/diagnostic_log.h"
#include "foundation/options.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/overview_host.h"
#include "main/widgets/scan_status_bar.h"
#include "main/widgets/view_filter_commands.h"
#include "overview/widgets/overview_header_button.h"
#include "overview/widgets/overview_pane.h"
#include "overview/widgets/overview_section.h"
#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "savedscans/automatic_snapshot.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/saved_scan.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "support/diagnostic_log_reading.h"
#include "support/qt/modal_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/scoped_mount.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/brenhavel_combo_box.h"
#include "ui/widgets/command_bar.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

// One drive for the suite: a sparse 16 GB ext4 image mounted through a loop device.
struct TDrive {
    // Declared before Mount so that it is destroyed after it: members go in reverse order, and the
    // mount has to be let go before the folder holding its image and mount point is removed.
    test::TempFolder Folder;
    std::unique_ptr<test::ScopedMount> Mount;
    // The mount point, a folder beside the image file. While nothing is mounted on it, it is a
    // plain folder on the host's own file system.
    std::string Root() const { return Folder / "drive"; }
};

// Lives from SetUpTestSuite to TearDownTestSuite and is null outside that span, so Drive() and
// what builds on it may be called from within tests but not from static initialisers.
TDrive* gDrive = nullptr;

// The drive is shared by the suite, while home, settings, scripted user, clock and free space are
// new for each test. Open() hands the clock and the free space to a window, Scanned() waits until
// that window is at rest, and the small readers below it look at the result.
class MainWindowComparisonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gDrive = new TDrive;
        // The mount point has to exist before the image can be mounted on it.
        fs::create_directories(gDrive->Root());
        // The size is in megabytes: 16384 of them are the 16 GB of the drive. A refused mount does
        // not end the suite here; the object is kept and SetUp asks it.
        gDrive->Mount = std::make_unique<test::ScopedMount>(test::ScopedMount::LoopImage(
            {"mkfs.ext4", "-q", "-F"}, "ext4", gDrive->Folder / "drive.img", 16384, gDrive->Root()));
    }
    static void TearDownTestSuite() {
        delete gDrive;
        gDrive = nullptr;
    }
    void SetUp() override {
        // A skip in SetUp returns at once and keeps the test body from running. That also keeps
        // the removal below from running in a folder on which no drive is mounted.
        if (!gDrive->Mount->Mounted())
            GTEST_SKIP() << "loop mounting is not permitted here";
        // Each test starts from the drive's root with nothing of the last.
        for (const auto& entry : fs::directory_iterator(Drive()))
            if (entry.path().filename() != "lost+found")
                fs::remove_all(entry.path());
    }
    // Runs once the test body has returned and its local window is gone, but while the fixture's
    // members still exist. Events still posted are delivered before the home folder and the
    // environment go.
    void TearDown() override { QCoreApplication::sendPostedEvents(); }

    // First among the members, as the two variables below are paths inside it: it is built before
    // them and removed after they are restored.
    test::TempFolder fHome;
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    // Holds the answers a test queues with Answer() and the boxes the program has asked for, read
    // with Boxes(). The boxes add up over a test, so the counts checked are totals since its
    // start.
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInteraction{fUser};
    // The comparison's clock runs this many days ahead; the free space it sees.
    double fDays = 0;
    // Half of the 1,000,000,000,000 bytes that Open() reports as the total. A test lowers it to
    // make the snapshot fail its space check.
    uint64_t fFree = 500'000'000'000ull;

    static std::string Drive() { return gDrive->Root(); }
    // Makes the parent folders as needed and replaces a file that is already there, which is how
    // the tests change a file between two scans. The stream is a temporary, closed at the end of
    // its statement, so a scan started afterwards sees the bytes.
    static std::string Write(const std::string& relative, const std::string& bytes) {
        const std::string path = Drive() + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string Scans() { return GetSavedScansFolder(); }
    // The token is worked out from the drive's path by the program's own function, so the tests
    // look where the program writes without repeating its naming rule.
    static std::string SnapshotFolder() { return Scans() + "/Automatic/" + AutomaticSnapshotToken(Drive()); }
    // The names come back sorted, because a directory iterator promises no order; snapshot names
    // begin with their time, so the oldest snapshot comes first. A folder that does not exist
    // gives an empty list, the same as an empty one.
    static std::vector<std::string> FilesIn(const std::string& folder) {
        std::vector<std::string> names;
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The text is read anew at each call and holds earlier entries too, so a search in it shows
    // that a line was written at some point, not that the last scan wrote it.
    static std::string Log() { return test::DiagnosticLogText(); }

    // The window scanning `path`, its comparison on the test's clock and disk space.
    std::unique_ptr<TMainWindow> Open(const std::string& path) {
        TMainWindowServices services;
        // Both do nothing, so that no real message window opens and waits for a click that would
        // not come.
        services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
        services.ShowInformation = [](QWidget*, const std::string&) {};
        auto window = std::make_unique<TMainWindow>(std::vector<std::string>{path}, services);
        // Set before the events that carry the first scan are processed. The lambdas hold this and
        // read fDays and fFree when called, so a test can change either between two scans of the
        // same window; in return the window must not outlive the fixture.
        window->GetFeatures().GetComparison().SetEnvironment(
            {.Now = [this] { return DecodeDateTime(NowLocal() + fDays); },
             .GetDiskSpace =
                 [this](const std::string&, uint64_t& total, uint64_t& free) {
                     total = 1'000'000'000'000ull;
                     free = fFree;
                     return true;
                 }});
        window->resize(1100, 600);
        window->show();
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns the window.
        EXPECT_TRUE(Scanned(*window, 1));
        return window;
    }
    // Waits for the scan and for the snapshot and loads it started.
    static bool Scanned(TMainWindow& window, int completions) {
        // The count is the window's total, not the number of scans still to come. The status text
        // is waited for as well, so that the work done at a scan's end has reached the window
        // before a test looks at it.
        const bool done = test::ProcessEventsUntil([&] {
            return window.GetCompletedScanCount() >= completions && !window.GetSession().HasScanTask() &&
                   window.GetStatusBarPanels()->ScanProgressBar->GetText().startsWith("Scanned in ");
        });
        // A second wait, begun after the first has succeeded: snapshot and comparison loads start
        // from a finished scan, so finding them idle any earlier would prove nothing.
        return done && test::ProcessEventsUntil([&] {
                   return !window.GetFeatures().GetComparison().IsAutomaticSnapshotRunning() &&
                          !window.GetFeatures().GetComparison().IsComparisonLoading() &&
                          !window.GetFeatures().GetComparison().IsComparisonChoiceLoadBusy();
               });
    }
    static bool Rescan(TMainWindow& window, const std::string& path) {
        // Read before the scan is asked for. With one scan completed the wait is for a count of 2,
        // so the scan that has already ended cannot be taken for the new one.
        const int completions = window.GetCompletedScanCount();
        window.ScanFolder(path);
        return Scanned(window, completions + 1);
    }
    // The reference is told by the full path of its file, and no reference gives an empty string,
    // so a test can compare both states with plain strings.
    static std::string Reference(TMainWindow& window) {
        TSavedScan* reference = window.GetFeatures().GetComparison().GetReferenceScan();
        return reference ? reference->GetHeader().FileName : std::string();
    }
    static std::string CompareCaption(TMainWindow& window) {
        return window.findChild<QToolButton*>("btnViewCompare")->text().toStdString();
    }
    static QToolButton* HideButton(TMainWindow& window) {
        return window.findChild<QToolButton*>("btnNonEmptyOnly");
    }
    static TScanOverviewPane* Pane(TMainWindow& window) {
        // Null when the host's pane is of another type.
        return dynamic_cast<TScanOverviewPane*>(window.GetOverviewHost().GetPane());
    }
    // The child of a node by name, its children made first.
    static TTreeNode* Child(TMainWindow& window, TTreeNode* node, const std::string& name) {
        // Children are made on expanding, so the list may be empty before this. The node returned
        // still belongs to its parent and is good only until the model makes its nodes anew; null
        // means that no child has the name.
        window.GetFolderTree().GetView()->SetNodeExpanded(node, true);
        for (const auto& child : node->Children)
            if (child->Entry && child->Entry->GetName() == name)
                return child.get();
        return nullptr;
    }
    static bool RowHidden(TMainWindow& window, TTreeNode* node) {
        // The view wants the row within its parent, so the parent's index goes along. The answer
        // is about this row alone: a row under a collapsed or hidden parent can still count as not
        // hidden.
        return window.GetFolderTree().GetView()->isRowHidden(
            node->Index, window.GetFolderTree().GetModel()->IndexOf(node->Parent));
    }
};

TEST_F(MainWindowComparisonTest, ScansOfTheDriveTakeAutomaticSnapshotsAndKeepTheNewestTwo) {
    Write("docs/a.txt", "aaaa");
    Write("photos/p.jpg", std::string(5000, 'p'));
    auto window = Open(Drive());
    std::vector<std::string> snapshots = FilesIn(SnapshotFolder());
    ASSERT_EQ(snapshots.size(), 1u) << Log();
    const std::string token = AutomaticSnapshotToken(Drive());
    // The time part is 20 characters and ".scan" is 5. With a token of 8 characters the whole name
    // would be 33.
    EXPECT_EQ(snapshots[0].size(), std::string("yyyy-mm-dd-hh-nn-ss-").size() + token.size() + 5);
    // Six more than the token: the dash before it and the five characters of ".scan". In a name of
    // 33 with a token of 8 the piece starts at 19, which is the last dash of the time part.
    EXPECT_EQ(snapshots[0].substr(snapshots[0].size() - token.size() - 6), "-" + token + ".scan");
    const std::string first = SnapshotFolder() + "/" + snapshots[0];
    const TScanHeader header = TSavedScan::GetHeader(first);
    // Masked, since the header may carry other flags beside this one.
    EXPECT_EQ(header.Flags & kScanFlagAutomatic, kScanFlagAutomatic);
    EXPECT_EQ(header.RootFolder, Drive());
    EXPECT_EQ(header.DisplayName, "Automatic snapshot");
    EXPECT_NE(header.VolumeSerialNumber, 0u);

    // Within a day: skipped.
    ASSERT_TRUE(Rescan(*window, Drive()));
    // The clock has not been moved yet, so the second scan falls on the same day as the first. The
    // reason names the snapshot that stood in its way.
    EXPECT_NE(Log().find("Skipped automatic snapshot. Path=\"" + Drive() +
                         "\"; Reason=the latest matching snapshot is less than one day old (\"" + first +
                         "\")"),
              std::string::npos);
    EXPECT_EQ(FilesIn(SnapshotFolder()).size(), 1u);

    // A manual save beside the snapshots is never pruned.
    TSavedScan::SaveScan(window->GetSession().GetCurrentScan(), SnapshotFolder() + "/mine.scan",
                         TSaveScanOptions{.DisplayName = "Mine"});
    // A little over a day, so that the age is clearly past the limit. The three files are then two
    // snapshots and the manual save.
    fDays = 1.1;
    ASSERT_TRUE(Rescan(*window, Drive()));
    EXPECT_EQ(FilesIn(SnapshotFolder()).size(), 3u);
    fDays = 2.2;
    ASSERT_TRUE(Rescan(*window, Drive()));
    snapshots = FilesIn(SnapshotFolder());
    ASSERT_EQ(snapshots.size(), 3u);
    // The third snapshot would have made four files. The oldest one went, which leaves two
    // snapshots and the manual save, three again.
    EXPECT_FALSE(FileExists(first));
    EXPECT_TRUE(FileExists(SnapshotFolder() + "/mine.scan"));

    // Each reason to skip is logged.
    fDays = 3.3;
    // The clock stands at 3.3 and the last snapshot was taken at 2.2, so a snapshot is due by age
    // and the lack of space is what holds it back.
    fFree = 1'000'000'000ull;
    ASSERT_TRUE(Rescan(*window, Drive()));
    EXPECT_NE(Log().find("; Reason=insufficient free space; Free="), std::string::npos);
    ASSERT_TRUE(Rescan(*window, Drive() + "/docs"));
    EXPECT_NE(Log().find("Skipped automatic snapshot. Path=\"" + Drive() +
                         "/docs\"; Reason=the scan path is not a local root volume"),
              std::string::npos);
    ASSERT_TRUE(Rescan(*window, Drive()));
    // Setting the pattern does not yet put the filter to use; SetCurrentFilter below does, and
    // starts the scan that is waited for.
    window->GetFeatures().GetViewFilters().GetFilters().SetFilterOf(
        fkFileName, MakeFileNameViewFilter("*.txt", "").Filter);
    const int completions = window->GetCompletedScanCount();
    window->GetFeatures().GetViewFilters().SetCurrentFilter(fkFileName, TFilterSwitch::fsAlways);
    ASSERT_TRUE(Scanned(*window, completions + 1));
    // Of the two files written, docs/a.txt passes *.txt and photos/p.jpg does not. The count shows
    // that the filter was in force for this scan.
    EXPECT_EQ(window->GetSession().GetCurrentScan()->GetTotalFileNumber(), 1);
    EXPECT_NE(Log().find("Skipped automatic snapshot. Path=\"" + Drive() + "\"; Reason=the scan is filtered"),
              std::string::npos);
    // The names are compared, not just their number: the skipped scans neither added a snapshot
    // nor pruned one.
    EXPECT_EQ(FilesIn(SnapshotFolder()), snapshots);
}

TEST_F(MainWindowComparisonTest, AnUnreadableFolderKeepsTheSnapshotBack) {
    // An image of its own, as its file system is damaged on purpose and the shared drive has to
    // stay usable for the other tests.
    test::TempFolder image;
    fs::create_directories(image / "source/docs");
    fs::create_directories(image / "source/bad");
    std::ofstream(image / "source/docs/a.txt") << "a";
    std::ofstream(image / "source/bad/b.txt") << "b";
    fs::create_directories(image / "drive");
    {
        std::ofstream(image / "bad.img").close();
        // 64 shifted by 20 bits is 67,108,864 bytes, or 64 MB. Growing an empty file this way
        // leaves it sparse, and mkfs takes the size of the file system from it.
        fs::resize_file(image / "bad.img", 64ull << 20);
    }
    // With -d the new file system is filled from the source folder as it is made, so the files are
    // in it without a mount. That leaves the image free to be edited before the kernel gets to see
    // it.
    ASSERT_EQ(test::RunTool({"mkfs.ext4", "-q", "-F", "-d", image / "source", image / "bad.img"}).ExitCode,
              0);
    // The folder's inode cleared: the file system cannot open it.
    ASSERT_EQ(test::RunTool({"debugfs", "-w", "-R", "clri /bad", image / "bad.img"}).ExitCode, 0);
    // Declared after the image folder, so at the end of the test the drive is unmounted before the
    // folder with its image is removed.
    test::ScopedMount mount = test::ScopedMount::LoopExisting("ext4", image / "bad.img", image / "drive");
    ASSERT_TRUE(mount.Mounted());
    auto window = Open(image / "drive");
    // The folder that cannot be opened counts as one failure, and the scan still completes with
    // the rest.
    EXPECT_EQ(window->GetSession().GetCurrentScan()->GetFailCount(), 1);
    EXPECT_NE(Log().find("Skipped automatic snapshot. Path=\"" + image / "drive" +
                         "\"; Reason=the scan has 1 failure(s)"),
              std::string::npos);
    // The window goes while its drive is still mounted.
    window.reset();
}

TEST_F(MainWindowComparisonTest, TheNewestSnapshotBecomesTheAutomaticReferenceUntilTheUserChooses) {
    Write("docs/a.txt", "aaaa");
    auto window = Open(Drive());
    ASSERT_EQ(FilesIn(SnapshotFolder()).size(), 1u);
    const std::string first = SnapshotFolder() + "/" + FilesIn(SnapshotFolder())[0];
    // The next day's scan compares with the snapshot without switching the view.
    Write("docs/b.txt", "bbbbbbbb");
    fDays = 1.1;
    ASSERT_TRUE(Rescan(*window, Drive()));
    // A snapshot is due from this scan too, yet the reference is the one from the day before:
    // compared with a snapshot of itself the scan would show no change.
    EXPECT_EQ(Reference(*window), first);
    EXPECT_TRUE(window->GetFeatures().GetComparison().IsAutomaticReferenceSelected());
    EXPECT_EQ(window->GetFeatures().GetViewFilters().GetKind(), fkNoFilter);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // caption begins with the text; the date after it varies.
    EXPECT_EQ(CompareCaption(*window).rfind("Compared to scan on ", 0), 0u);
    // A newer snapshot takes an automatic reference's place.
    fDays = 2.2;
    ASSERT_TRUE(Rescan(*window, Drive()));
    EXPECT_NE(Reference(*window), first);
    // The first snapshot is pruned by this third scan, so the reference has to be another one from
    // the same folder.
    EXPECT_EQ(Reference(*window).rfind(SnapshotFolder(), 0), 0u);

    // The user's choice stays over later scans.
    const std::string mine = Scans() + "/mine.scan";
    // Saved beside the Automatic folder, not in it, so it counts as a scan the user made.
    TSavedScan::SaveScan(window->GetSession().GetCurrentScan(), mine,
                         TSaveScanOptions{.DisplayName = "Mine"});
    window->GetFeatures().GetComparison().OpenSavedScan(mine);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return Reference(*window) == mine; }));
    // Opening a scan by hand switches to the difference view, unlike the automatic reference
    // above, which left the view without a filter.
    EXPECT_EQ(window->GetFeatures().GetViewFilters().GetKind(), fkDifference);
    // A newer snapshot is due again, and would replace a reference that was chosen automatically.
    fDays = 3.3;
    ASSERT_TRUE(Rescan(*window, Drive()));
    EXPECT_EQ(Reference(*window), mine);
    EXPECT_FALSE(window->GetFeatures().GetComparison().IsAutomaticReferenceSelected());
    EXPECT_EQ(window->GetFeatures().GetViewFilters().GetKind(), fkDifference);

    // Another volume releases it and leaves the difference view.
    test::TempFolder other;
    std::ofstream(other / "x.txt") << "x";
    ASSERT_TRUE(Rescan(*window, other.Path()));
    EXPECT_EQ(Reference(*window), "");
    EXPECT_EQ(window->GetFeatures().GetViewFilters().GetKind(), fkNoFilter);
    EXPECT_EQ(CompareCaption(*window), "Compared to scan...");
    EXPECT_NE(
        Log().find("Releasing comparison for \"" + Drive() + "\" before scanning \"" + other.Path() + "\"."),
        std::string::npos);
}

TEST_F(MainWindowComparisonTest, AnOpenedScanShowsWhatChangedAndTheSortComesBack) {
    Write("data/docs/a.txt", "aaaa");
    Write("data/docs/b.txt", "bbbb");
    Write("data/photos/p.jpg", std::string(5000, 'p'));
    Write("data/same/s.txt", "ssss");
    const std::string data = Drive() + "/data";
    auto window = Open(data);
    const std::string before = Scans() + "/before.scan";
    // A scan of a folder below the drive's root takes no snapshot, so none has made the folder for
    // saved scans by now.
    fs::create_directories(Scans());
    TSavedScan::SaveScan(window->GetSession().GetCurrentScan(), before,
                         TSaveScanOptions{.DisplayName = "Before"});
    const std::string docsOnly = Scans() + "/docs.scan";
    {
        // Scanned without a window: CheckInitialize reads the folder, and the result has to be
        // there before it is saved. The scan is let go at the end of the block, before the files
        // change.
        auto docs = std::make_unique<TIndexedRootFolder>(MakeScanTarget(data + "/docs"));
        docs->CheckInitialize();
        TSavedScan::SaveScan(docs.get(), docsOnly, TSaveScanOptions{.DisplayName = "Docs"});
    }
    // The saved scan holds this file with 4 bytes. Together with new.txt below, docs has one grown
    // file, one new file and, in b.txt, one that stays as it was.
    Write("data/docs/a.txt", std::string(40000, 'A'));
    Write("data/docs/new.txt", "new");
    ASSERT_TRUE(Rescan(*window, data));
    // The sort before the difference view, to which the window has to come back further down.
    EXPECT_EQ(window->GetFolderTree().GetModel()->GetSortColumn(), ftcAllocatedSize);

    // A saved scan of a part of the folder asks first; No leaves everything as it was.
    fUser->Answer({idNo});
    window->GetFeatures().GetComparison().OpenSavedScan(docsOnly);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return fUser->Boxes().size() == 1; }));
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return !window->GetFeatures().GetComparison().IsOpeningSavedScan(); }));
    EXPECT_FALSE(window->GetFeatures().GetComparison().IsComparisonLoading());
    EXPECT_EQ(fUser->Boxes()[0].Text,
              "The saved scan you are opening does not include all files and folders in "
              "your current scan.\r\n\r\nDo you want to continue?");
    EXPECT_EQ(Reference(*window), "");

    window->GetFeatures().GetComparison().OpenSavedScan(before);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return Reference(*window) == before; }));
    // Still the one box from the refused scan: a saved scan of the same folder is opened without a
    // question.
    EXPECT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(window->GetFeatures().GetViewFilters().GetKind(), fkDifference);
    QHeaderView* header = window->GetFolderTree().GetView()->header();
    EXPECT_FALSE(header->isSectionHidden(ftcSizeChange));
    EXPECT_EQ(window->GetFolderTree().GetModel()->GetSortColumn(), ftcSizeChange);
    EXPECT_EQ(window->GetFolderTree().GetModel()->GetSortDirection(), sdDescending);
    EXPECT_EQ(HideButton(*window)->text(), "Hide unchanged files and folders");
    EXPECT_TRUE(window->findChild<QToolButton*>("btnViewCompare")->isChecked());

    // Hiding what did not change: never the root.
    HideButton(*window)->click();
    TTreeNode* root = window->GetFolderTree().GetModel()->GetRootNode();
    ASSERT_NE(root, nullptr);
    TTreeNode* docs = Child(*window, root, "docs");
    TTreeNode* photos = Child(*window, root, "photos");
    ASSERT_TRUE(docs && photos);
    // The folder stays since something below it changed; photos and same hold nothing that did.
    EXPECT_FALSE(RowHidden(*window, docs));
    EXPECT_TRUE(RowHidden(*window, photos));
    EXPECT_TRUE(RowHidden(*window, Child(*window, root, "same")));
    EXPECT_FALSE(RowHidden(*window, Child(*window, docs, "a.txt")));
    EXPECT_TRUE(RowHidden(*window, Child(*window, docs, "b.txt")));
    EXPECT_FALSE(RowHidden(*window, Child(*window, docs, "new.txt")));
    // The change is in file sizes, not in allocated blocks: 40000 - 4 bytes for a.txt and 3 for
    // new.txt make 39999, and divided by 1024 that is 39.06, shown as 39.1.
    EXPECT_EQ(window->GetFolderTree().GetModel()->CellText(docs, ftcSizeChange), "+39.1 KB");

    // Back to no filter: empty folders are what hides, and the sort is as it was.
    window->GetFeatures().GetViewFilters().SetCurrentFilter(fkNoFilter, TFilterSwitch::fsWhenChanged);
    EXPECT_EQ(window->GetFeatures().GetViewFilters().GetKind(), fkNoFilter);
    EXPECT_TRUE(header->isSectionHidden(ftcSizeChange));
    EXPECT_EQ(HideButton(*window)->text(), "Hide empty folders");
    EXPECT_EQ(window->GetFolderTree().GetModel()->GetSortColumn(), ftcAllocatedSize);
    // The filter's change may have made the nodes anew: they are looked up again.
    root = window->GetFolderTree().GetModel()->GetRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(RowHidden(*window, Child(*window, root, "photos")));
    EXPECT_FALSE(RowHidden(*window, Child(*window, Child(*window, root, "docs"), "b.txt")));
    HideButton(*window)->click();

    // A damaged scan keeps the reference and its caption.
    const std::string caption = CompareCaption(*window);
    std::string bytes = ReadFileBytes(before).value_or("");
    const std::string damaged = Scans() + "/damaged.scan";
    // The last seven bytes are left out, so the file cannot be read to its end and the load fails
    // with a box.
    std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() - 7);
    window->GetFeatures().GetComparison().OpenSavedScan(damaged);
    ASSERT_TRUE(test::ProcessEventsUntil([&] {
        const TComparisonController& comparison = window->GetFeatures().GetComparison();
        return !comparison.IsOpeningSavedScan() && !comparison.IsComparisonLoading();
    }));
    EXPECT_EQ(Reference(*window), before);
    EXPECT_EQ(CompareCaption(*window), caption);
    // The first box is the question answered with No, the second is this failure. It is an ASSERT
    // because the next line reads the second box.
    ASSERT_EQ(fUser->Boxes().size(), 2u);
    EXPECT_EQ(fUser->Boxes()[1].Caption, "Cannot load scan");

    // Two quick choices in the pane: the second wins.
    TScanOverviewPane* pane = Pane(*window);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return pane->ListedFileNames().size() >= 3; }));
    // A copy, so that both positions below come from the same list even if the pane lists its
    // files anew. A name that is missing would give the list's size, one past the last choice.
    const std::vector<std::string> listed = pane->ListedFileNames();
    const auto at = [&](const std::string& name) {
        return static_cast<int>(std::find(listed.begin(), listed.end(), name) - listed.begin());
    };
    // The scan of docs covers only a part of the folder and asks before it loads; the answer is
    // ready in case the question still comes.
    fUser->Answer({idYes});
    // The signal is emitted by hand because a combo box sends it for a user's choice, not for an
    // index set in code. No events are processed between the two lines, so the second choice comes
    // before the first has finished loading.
    emit pane->GetCompareCombo()->activated(at(docsOnly));
    emit pane->GetCompareCombo()->activated(at(before));
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return !window->GetFeatures().GetComparison().IsComparisonLoading(); }));
    EXPECT_EQ(Reference(*window), before);
    // The overview's refreshes may list more choices meanwhile; the shown one is the reference.
    ASSERT_GE(pane->GetCompareCombo()->currentIndex(), 0);
    EXPECT_EQ(pane->ListedFileNames().at(static_cast<size_t>(pane->GetCompareCombo()->currentIndex())),
              before);
    // "No comparison".
    emit pane->GetCompareCombo()->activated(0);
    // Checked without a wait: letting go of the reference needs no load and is done when the
    // signal returns.
    EXPECT_EQ(Reference(*window), "");
    EXPECT_EQ(window->GetFeatures().GetViewFilters().GetKind(), fkNoFilter);
    EXPECT_EQ(CompareCaption(*window), "Compared to scan...");
}

TEST_F(MainWindowComparisonTest, DeletingASavedScanOutsideReloadsTheChoices) {
    Write("data/a.txt", "a");
    const std::string data = Drive() + "/data";
    fs::create_directories(Scans());
    {
        // One scan saved under two names, before the window opens, so that the window finds both
        // at its start.
        auto scan = std::make_unique<TIndexedRootFolder>(MakeScanTarget(data));
        scan->CheckInitialize();
        TSavedScan::SaveScan(scan.get(), Scans() + "/one.scan", TSaveScanOptions{.DisplayName = "One"});
        TSavedScan::SaveScan(scan.get(), Scans() + "/two.scan", TSaveScanOptions{.DisplayName = "Two"});
    }
    auto window = Open(data);
    TScanOverviewPane* pane = Pane(*window);
    // The two saved scans and the empty name that stands first for "No comparison".
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return pane->ListedFileNames().size() == 3; }));
    EXPECT_TRUE(window->GetFeatures().GetComparison().IsSavedScanWatcherRunning());
    // Removed through the file system, so the window can learn of it from its watcher alone.
    fs::remove(Scans() + "/one.scan");
    // The watcher's second and the state timer's next idle tick.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return pane->ListedFileNames().size() == 2; }, 5000));
    EXPECT_EQ(pane->ListedFileNames(), (std::vector<std::string>{"", Scans() + "/two.scan"}));
    // The combo's items and the listed names share their positions, so item 1 is the scan that is
    // left. Its text begins with the display name and two spaces.
    EXPECT_EQ(pane->GetCompareCombo()->itemText(1).toStdString().rfind("Two  ", 0), 0u);
}

TEST_F(MainWindowComparisonTest, ThePaneShowsTheChoicesAndHidesWithTheFocusGoingToTheTree) {
    Write("data/a.txt", "a");
    const std::string data = Drive() + "/data";
    fs::create_directories(Scans());
    {
        auto scan = std::make_unique<TIndexedRootFolder>(MakeScanTarget(data));
        scan->CheckInitialize();
        TSavedScan::SaveScan(scan.get(), Scans() + "/weekly.scan", TSaveScanOptions{.DisplayName = "Weekly"});
        // Saved without a display name, so the choices have both kinds.
        TSavedScan::SaveScan(scan.get(), Scans() + "/plain.scan", TSaveScanOptions{});
    }
    auto window = Open(data);
    TScanOverviewPane* pane = Pane(*window);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return pane->ListedFileNames().size() == 3; }));
    EXPECT_TRUE(pane->GetSaveButton()->isEnabled());
    EXPECT_TRUE(pane->GetManageScansButton()->isEnabled());
    // Called directly, with no load running, so that the loading state stands still while it is
    // looked at.
    pane->SetComparisonLoading(true);
    EXPECT_EQ(pane->GetChangeLabel()->text(), "Loading comparison...");
    EXPECT_EQ(pane->GetSections().Changed->GetStatusText(), "Loading saved scan...");
    EXPECT_FALSE(pane->GetCompareCombo()->isEnabled());
    pane->SetComparisonLoading(false);
    EXPECT_TRUE(pane->GetCompareCombo()->isEnabled());
    // The comparison's refresh after its load writes the change line again.
    window->GetOverviewRefreshes().NotifyOverviewRefreshWanted(
        {.Scope = TOverviewScope::osComparisonOnly, .Presentation = TOverviewPresentation::opPreserve});
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return !window->GetOverviewHost().GetRefresh().IsOverviewAnalysisBusy(); }));
    EXPECT_NE(pane->GetChangeLabel()->text(), "Loading comparison...");

    // The width the user chose survives hiding and showing; the focus leaves a hidden pane.
    TOverviewHost* host = &window->GetOverviewHost();
    // The settings are new for this test, so this is the width the pane opens with.
    EXPECT_EQ(host->GetHostPanel()->width(), 390);
    pane->GetCompareCombo()->setFocus();
    window->activateWindow();
    // A widget has the focus only while its window is active, and activation comes from the
    // platform through events. Without the wait, the focus check after closing could pass or fail
    // by chance.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return pane->GetCompareCombo()->hasFocus(); }));
    emit pane->GetCloseButton()->clicked();
    EXPECT_FALSE(host->IsPaneVisible());
    EXPECT_TRUE(window->GetFolderTree().GetView()->hasFocus());
    EXPECT_FALSE(window->findChild<QToolButton*>("btnOverviewPane")->isChecked());
    window->GetOverviewHost().ShowOverviewPane(true);
    EXPECT_TRUE(host->IsPaneVisible());
    // Lets the layout give the shown panel its size before the width is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(host->GetHostPanel()->width(), 390);
    // The width is saved with the window's options when the window goes.
    window->GetOverviewHost().ShowOverviewPane(false);
    window.reset();
    // The pane was hidden when the window went, and the stored width is still the one it had while
    // shown.
    EXPECT_EQ(GetOptions().GetOption("ScanOverviewWidth"), "390");
}

TEST_F(MainWindowComparisonTest, TheFileNameFilterDialogSetsThePatternsAndScansAgain) {
    Write("data/a.txt", "a");
    Write("data/b.tmp", "b");
    Write("data/c.jpg", "c");
    const std::string data = Drive() + "/data";
    auto window = Open(data);
    auto* button = window->findChild<QToolButton*>("btnFileNameFilter");
    ASSERT_NE(button, nullptr);
    // Include and Exclude are typed into the dialog, and Ok says which button closes it. Caption,
    // Files and the stored patterns are what holds afterwards, so for a cancelled dialog they
    // repeat the case before.
    struct TCase {
        const char* Include;
        const char* Exclude;
        bool Ok;
        const char* Caption;
        int64_t Files;
        const char* StoredInclude;
        const char* StoredExclude;
    };
    // The order matters, as each dialog opens with what the last one left. Of a.txt, b.tmp and
    // c.jpg the first case passes one and the second two; the cancelled one keeps those two, and
    // the last passes all three. An exclude pattern of "*.*" is stored as none.
    const TCase cases[] = {
        {"*.txt", "*.*", true, "File name like *.txt", 1, "*.txt", ""},
        // An empty include pattern is stored empty and reads back as "*.*".
        {"*.*", "*.tmp", true, "File name NOT like *.tmp", 2, "*.*", "*.tmp"},
        // Cancel changes nothing.
        {"*.jpg", "", false, "File name NOT like *.tmp", 2, "*.*", "*.tmp"},
        {"*", "", true, "File name like *.*", 3, "*.*", ""},
    };
    for (const TCase& c : cases) {
        // Set up before the dialog is opened: it is modal, so the click further down does not
        // return until this has filled in the fields and pressed a button.
        test::OnNextModal([&](QWidget* dialog) {
            auto edits = dialog->findChildren<QLineEdit*>();
            ASSERT_EQ(edits.size(), 2);
            // The dialog opens with the stored patterns.
            EXPECT_EQ(edits[0]->text().toStdString(), GetOptions().GetFileNameWildcard());
            EXPECT_EQ(edits[1]->text().toStdString(), GetOptions().GetFileNameExcludeWildcard());
            edits[0]->setText(c.Include);
            edits[1]->setText(c.Exclude);
            for (auto* push : dialog->findChildren<QPushButton*>())
                if (push->text() == (c.Ok ? "OK" : "Cancel"))
                    push->click();
        });
        // Taken before the dialog opens, because its OK starts the scan that is then waited for.
        const int completions = window->GetCompletedScanCount();
        window->GetFeatures().GetViewFilters().btnEditFileNameFilterClick();
        // Cancel starts no scan, so waiting for one would run into the time limit.
        if (c.Ok) {
            ASSERT_TRUE(Scanned(*window, completions + 1)) << c.Caption;
        }
        EXPECT_EQ(button->text().toStdString(), c.Caption);
        EXPECT_EQ(window->GetSession().GetCurrentScan()->GetTotalFileNumber(), c.Files) << c.Caption;
        // The overview says which filter its rows went through.
        auto* pane = dynamic_cast<TScanOverviewPane*>(window->GetOverviewHost().GetPane());
        // The pane is written by the overview's refresh, which can end after the scan does, so the
        // text is waited for and printed if it does not come.
        EXPECT_TRUE(test::ProcessEventsUntil([&] {
            return pane->GetUsageLabel()->text().toStdString().ends_with(std::string("\nFiltered: ") +
                                                                         c.Caption);
        })) << pane->GetUsageLabel()->text().toStdString();
        EXPECT_EQ(GetOptions().GetFileNameWildcard(), c.StoredInclude) << c.Caption;
        EXPECT_EQ(GetOptions().GetFileNameExcludeWildcard(), c.StoredExclude) << c.Caption;
        // Holds for the last case too: patterns that let every file through still leave the file
        // name filter selected.
        EXPECT_EQ(window->GetFeatures().GetViewFilters().GetKind(), fkFileName) << c.Caption;
    }
}

// Screenshots for a person to look at: written to $BH_SCREENSHOT_DIR when set.
TEST_F(MainWindowComparisonTest, TheDifferenceViewAndThePaneLookRightInBothThemes) {
    Write("data/docs/a.txt", "aaaa");
    Write("data/docs/b.txt", "bbbb");
    Write("data/photos/p.jpg", std::string(5000, 'p'));
    const std::string data = Drive() + "/data";
    fs::create_directories(Scans());
    {
        // Both scans are saved before the files change, so that the opened one differs from what
        // the window reads.
        auto scan = std::make_unique<TIndexedRootFolder>(MakeScanTarget(data));
        scan->CheckInitialize();
        TSavedScan::SaveScan(scan.get(), Scans() + "/before.scan", TSaveScanOptions{.DisplayName = "Before"});
        TSavedScan::SaveScan(scan.get(), Scans() + "/plain.scan", TSaveScanOptions{});
    }
    Write("data/docs/a.txt", std::string(40000, 'A'));
    Write("data/docs/new.txt", "new");
    // A new window for each theme, opened after the mode is set, so that it is built in that theme
    // from the start.
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        auto window = Open(data);
        window->GetFeatures().GetComparison().OpenSavedScan(Scans() + "/before.scan");
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !Reference(*window).empty(); }));
        TTreeNode* root = window->GetFolderTree().GetModel()->GetRootNode();
        // Called for what it does on the way: looking up a.txt expands the root and docs, so that
        // the changed files are in the picture. The node itself is not needed.
        Child(*window, Child(*window, root, "docs"), "a.txt");
        window->GetCommandBar().setCurrentIndex(1);
        test::CheckScreenshot(*window, mode, "main-difference-view");
        TScanOverviewPane* pane = Pane(*window);
        // The empty choice and the two saved scans. Without the wait the picture could be taken
        // before the choices are listed.
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return pane->ListedFileNames().size() == 3; }));
        test::CheckScreenshot(*pane, mode, "overview-pane");
        // Left on, since the window goes at the end of this pass.
        pane->SetComparisonLoading(true);
        test::CheckScreenshot(*pane, mode, "overview-pane-loading");
    }
    // The mode is shared state, so it is put back for the tests that follow.
    test::SetTestThemeMode(TThemeMode::tmLight);
}

} // namespace
} // namespace bh
