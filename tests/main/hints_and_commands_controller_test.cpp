// The main window's hint panel, error list and small commands with a session
// that shows a scan and a shell without a window: which scans bring up a
// hint, what its buttons do, how the panel lays itself out, the error list,
// the export with a recording exporter, and "View Log".

#include "foundation/diagnostic_log.h"
#include "foundation/options.h"
#include "main/drive_capacity.h"
#include "main/widgets/hints_and_commands_controller.h"
#include "main/widgets/scan_status_bar.h"
#include "overview/scan_data_export.h"
#include "platform/blocking_check.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "scan/scan_fixture.h"
#include "support/diagnostic_log_reading.h"
#include "support/fake_shell.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/feature_hint_session.h"
#include "ui/feature_hint_store.h"
#include "ui/review_prompt.h"
#include "ui/usage_counters.h"
#include "ui/widgets/feature_hint_panel.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Runs a THintsAndCommandsController against a real scan session, with a fake shell and a scripted
// user in place of the desktop. The services it gets are lambdas over the fixture's fields: some
// fields hold the answers, others (fCalls, fOpened, fExports) record what the controller asked
// for. A test sets the answers, triggers the controller, pumps Qt events until the background work
// has ended, and then compares the records, the message boxes, the panel and the stored hint
// states. The environment variables point into a temporary folder, which must be created before
// them and outlive them.
class HintsAndCommandsControllerTest : public ::testing::Test {
protected:
    test::TempFolder fHome;
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    test::ScopedEnv fRuntime{"XDG_RUNTIME_DIR", fHome.MakePrivateFolder("runtime")};
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    // Initialised from fUser, so fUser must stay declared above it. Tests that put a new object
    // into fUser create another installation for it, because this one was built with the first.
    TUserInteractionInstallation fInstallation{fUser};
    QWidget fWindow;
    TScanSession fSession;
    test::FakeShell fShell;
    QLabel fErrorsLabel;
    TScanStatusBar fStatusBar;
    // What the hints led to and what the window was asked.
    std::vector<std::string> fCalls;
    TFolderTreePresentation fTree;
    TDuplicateMatches fDuplicates;
    std::string fMask;
    std::function<std::vector<std::string>()> fScheduledTasks = [] { return std::vector<std::string>(); };
    // Atomic because the service that reads it runs on a pool thread while the test changes it on
    // the UI thread.
    std::atomic<bool> fStoreAvailable = false;
    // Asked on the pool.
    std::atomic<int> fStoreQuestions = 0;
    bool fStoreOpens = false;
    std::vector<std::string> fOpened;
    bool fOpenResult = true;
    std::vector<TScanDataExportOptions> fExports;
    // Runs inside the export service. It may throw instead of returning, which is how a test plays
    // a failed or cancelled export.
    std::function<TScanDataExportResult()> fExportResult = [] { return TScanDataExportResult{}; };
    // Empty stands for a cancelled file dialog: the name service then returns without calling
    // back.
    std::string fChosenName;
    bool fChosenCsv = false;
    std::unique_ptr<THintsAndCommandsController> fController;
    TFeatureHintPanel* fPanel = nullptr;

    void SetUp() override {
        // A value of "1" makes the save-and-compare hint count as dismissed, and one of the tests
        // sets it. Clearing it here lets a test start with that hint still available.
        GetOptions().SetOption("SnapshotCompareHintDismissed", "");
        fShell.Owner = WindowHandleOf(&fWindow);
        // The basic scan is one root with a single file of 5000 bytes. Tests that count rows or
        // look for duplicates build on exactly this content.
        ShowScan(test::MakeRoot(fHome.Path()));
        test::AddFile(Scan(), "a.bin", 5000);
        Scan()->SetInitDone();
        fStatusBar.lblErrors = &fErrorsLabel;
        fStatusBar.Refresh = [this] { fCalls.push_back("status"); };
        fWindow.resize(1000, 400);
        auto* layout = new QVBoxLayout(&fWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        fController = std::make_unique<THintsAndCommandsController>(fSession, fShell, Services());
        fController->AttachStatusBar(fStatusBar);
        fPanel = fController->CreateFeatureHintPanel(&fWindow);
        layout->addWidget(fPanel);
        layout->addStretch();
        fWindow.show();
    }
    void TearDown() override {
        // The service lambdas capture the fixture, so a running export has to end before the
        // controller and then the fixture go away.
        test::ProcessEventsUntil([&] { return !fController->IsExporting(); });
        fController.reset();
    }

    // The hint is picked off the UI thread; it shows once picked.
    void ShowNextHint(bool snapshotSaved, const std::string& saveCompareDetail) {
        // Waiting for the pick to end, rather than for a visible panel, also covers the cases in
        // which no hint comes up. After the call the panel's state is settled and can be checked
        // directly.
        fController->ShowNextFeatureHint(snapshotSaved, saveCompareDetail);
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return !fController->IsPickingFeatureHint(); }));
    }
    TIndexedRootFolder* Scan() const { return fSession.GetCurrentScan(); }
    // Hands ownership to the session. Call Scan() again afterwards instead of keeping an earlier
    // pointer, which belongs to the scan that was replaced.
    void ShowScan(std::unique_ptr<TIndexedRootFolder> scan) {
        fSession.GetState().PublishCurrentScan(std::move(scan));
    }
    // The lambdas read the fixture's fields when they are called, not when this runs. A test can
    // therefore change an answer after SetUp has built the controller, and Restart can call this
    // again without losing any records.
    THintsAndCommandsServices Services() {
        THintsAndCommandsServices services;
        services.ListScheduledScanTasks = [this] { return fScheduledTasks(); };
        // Works on a copy, so fTree keeps what the test put there. The forced HidesEmptyFolders is
        // what the export test later finds as HideFilteredTreeEntries.
        services.FolderTree = [this] {
            TFolderTreePresentation tree = fTree;
            tree.HidesEmptyFolders = true;
            return tree;
        };
        // Two results at once: the matches are returned, and the file mask goes out through the
        // reference.
        services.DuplicateCriteria = [this](std::string& mask) {
            mask = fMask;
            return fDuplicates;
        };
        services.Actions = {.SaveScan = [this] { fCalls.push_back("save scan"); },
                            .OpenSearchPanel = [this] { fCalls.push_back("search panel"); },
                            .OpenFindFilesTab = [this] { fCalls.push_back("find files tab"); },
                            .OpenSchedules = [this] { fCalls.push_back("schedules"); }};
        // The counter shows whether the controller asked again or used the answer it already had.
        services.IsStoreReviewAvailable = [this] {
            ++fStoreQuestions;
            return fStoreAvailable.load();
        };
        services.OpenStoreReviewPage = [this] { return fStoreOpens; };
        services.OpenDocument = [this](const std::string& path) {
            fOpened.push_back("document " + path);
            return fOpenResult;
        };
        // Returning false makes the controller go on to ShowInFileManager. That one fails too, so
        // the "View Log" test sees both attempts and then the message box.
        services.OpenLog = [this](const std::string& path) {
            fOpened.push_back("log " + path);
            return false;
        };
        services.ShowInFileManager = [this](const std::string& path) {
            fOpened.push_back("file manager " + path);
            return false;
        };
        // The options are recorded before the result is produced. A result function that throws
        // still leaves its entry, and one that needs the options can take them from
        // fExports.back().
        services.ExportScanData = [this](const TScanDataExportOptions& options, const IProgressCallbackPtr&) {
            fExports.push_back(options);
            return fExportResult();
        };
        services.AskExportFileName = [this](QWidget*, const std::string& title, const std::string&,
                                            const std::string& proposed,
                                            std::function<void(const TExportFileChoice&)> chosen) {
            // The proposed name is cut before its first " 2", so a test compares just the stable
            // beginning. Without such a match, find returns npos and substr keeps the whole name.
            fOpened.push_back("ask " + title + " / " + proposed.substr(0, proposed.find(" 2")));
            // The name is passed on exactly as chosen, even if its extension does not fit the
            // format. Correcting that is the controller's work and is what the export test checks.
            if (!fChosenName.empty())
                chosen({.FileName = fChosenName, .Format = fChosenCsv ? defCsv : defXlsx});
        };
        services.ErrorListServices.ShowContextMenu = [](const std::vector<std::string>&, bool, const QPoint&,
                                                        QWidget*, QMenu*, const TShellMenuDeletion&) {};
        return services;
    }
    // Reads whichever object fUser holds now, so replacing fUser also starts an empty list of
    // boxes.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const TMessageBoxRequest& box : fUser->Boxes())
            texts.push_back(box.Caption + ": " + box.Text);
        return texts;
    }
    // Gives "" when the key is absent as well as when it has no "States" value. Tests compare the
    // whole text, so the order of the entries counts: they expect them sorted by name and joined
    // with semicolons.
    static std::string StoredStates() {
        TRegistryKey key;
        std::string text;
        if (TRegistryKey::Open(HKEY_CURRENT_USER, kFeatureHintsKeyPath, TRegAccess::Read, key) ==
            ERROR_SUCCESS)
            key.GetString("States", text);
        return text;
    }
    // A new program run: the controller forgets that it showed a hint.
    void Restart() {
        // The new controller is complete before the assignment destroys the old one. What belongs
        // to the process, such as the hint session and the stored states, lives on, and so does
        // the window; callbacks set on the old controller are lost and must be set again.
        fController = std::make_unique<THintsAndCommandsController>(fSession, fShell, Services());
        fController->AttachStatusBar(fStatusBar);
        fPanel = fController->CreateFeatureHintPanel(&fWindow);
        static_cast<QVBoxLayout*>(fWindow.layout())->insertWidget(0, fPanel);
    }
    // A failed ASSERT_TRUE leaves this helper but not the test that called it, as a fatal gtest
    // failure just returns from the current function.
    void Export(TScanDataExportKind kind) {
        fController->StartDataExport(kind);
        // The session lets the reader's lease go on the UI thread after the export ended.
        ASSERT_TRUE(test::ProcessEventsUntil(
            [&] { return !fController->IsExporting() && !fSession.HasActiveTreeReaders(); }));
    }
};

TEST_F(HintsAndCommandsControllerTest, OnlyACompletedScanWithEntriesBringsUpAHint) {
    struct Case {
        const char* Name;
        std::function<void()> Prepare;
    } cases[] = {
        {"no scan", [&] { fSession.GetState().TakeCurrentScan(); }},
        {"a cancelled scan", [&] { Scan()->SetCancelled(true); }},
        {"an empty scan", [&] { ShowScan(test::MakeRoot(fHome.Path())); }},
        {"the difference view", [&] { fSession.SetViewFilter({.DifferenceView = true}); }},
    };
    // Each pass prepares one reason against a hint, checks that nothing was shown or stored, and
    // then publishes a fresh scan with one file and clears the filter. Without that reset, a later
    // case could pass because of an earlier one's obstacle.
    for (const Case& c : cases) {
        c.Prepare();
        ShowNextHint(false, "");
        EXPECT_TRUE(fPanel->isHidden()) << c.Name;
        EXPECT_EQ(StoredStates(), "") << c.Name;
        ShowScan(test::MakeRoot(fHome.Path()));
        test::AddFile(Scan(), "a.bin", 5000);
        fSession.SetViewFilter({});
    }
    // The detail text is appended to the hint's own sentence. Showing the hint already stores
    // "deferred", before any button is clicked, so "Not Now" leaves the stored text unchanged.
    ShowNextHint(false, "Automatic snapshots are turned off.");
    ASSERT_FALSE(fPanel->isHidden());
    EXPECT_EQ(fController->GetCurrentFeatureHint(), fhSaveCompare);
    EXPECT_EQ(fPanel->GetActionButton()->text(), "Save Scan");
    EXPECT_TRUE(fPanel->GetLabel()->text().endsWith("what changed. Automatic snapshots are turned off."));
    EXPECT_EQ(StoredStates(), "save-compare=deferred");
    // "Not Now": hidden; no other hint until the program runs again.
    fPanel->GetLaterButton()->click();
    EXPECT_TRUE(fPanel->isHidden());
    ShowNextHint(false, "");
    EXPECT_TRUE(fPanel->isHidden());
    EXPECT_EQ(StoredStates(), "save-compare=deferred");
    // The next run: the save-and-compare hint is still reserved by this session
    // (the process's), so the next one comes; right after a snapshot too.
    Restart();
    ShowNextHint(true, "");
    EXPECT_EQ(fController->GetCurrentFeatureHint(), fhFindDuplicates);
    // The action button does three things at once: it hides the panel, calls the matching service
    // and moves the hint from deferred to acknowledged.
    fPanel->GetActionButton()->click();
    EXPECT_TRUE(fPanel->isHidden());
    EXPECT_EQ(fCalls, std::vector<std::string>{"find files tab"});
    EXPECT_EQ(StoredStates(), "find-duplicates=acknowledged;save-compare=deferred");
}

TEST_F(HintsAndCommandsControllerTest, TheHintButtonsLeadToTheirFeatures) {
    // An old dismissal of the save-and-compare hint and a failing schedule listing.
    GetOptions().SetOption("SnapshotCompareHintDismissed", "1");
    // The listing error must not stop the pick. It goes to the diagnostic log with its exception
    // class, and the next suitable hint still appears.
    fScheduledTasks = []() -> std::vector<std::string> {
        throw EOSError("Task Scheduler is unavailable", 5);
    };
    // The old option takes save-and-compare out of the running, so the pick falls to
    // find-duplicates. The option is also carried over into the stored states, which is why
    // save-compare reads "dismissed" below although its panel was never shown.
    ShowNextHint(false, "");
    EXPECT_EQ(fController->GetCurrentFeatureHint(), fhFindDuplicates);
    EXPECT_NE(test::DiagnosticLogText().find(
                  "Could not determine scheduled-scan usage: EOSError: Task Scheduler is unavailable"),
              std::string::npos);
    // "X": dismissed for good.
    fPanel->GetCloseButton()->click();
    EXPECT_TRUE(fPanel->isHidden());
    EXPECT_EQ(StoredStates(), "find-duplicates=dismissed;save-compare=dismissed");

    // A controller shows one hint per run, so each further hint needs a restart. With the first
    // two dismissed, the order goes on with search-files and then schedule-scans.
    Restart();
    ShowNextHint(false, "");
    EXPECT_EQ(fController->GetCurrentFeatureHint(), fhSearchFiles);
    fPanel->GetActionButton()->click();
    Restart();
    ShowNextHint(false, "");
    EXPECT_EQ(fController->GetCurrentFeatureHint(), fhScheduleScans);
    fPanel->GetActionButton()->click();
    // Both actions reached their services, yet both hints stay "deferred" in the stored text,
    // unlike find-duplicates in the test above, which becomes "acknowledged".
    EXPECT_EQ(fCalls, (std::vector<std::string>{"search panel", "schedules"}));
    EXPECT_EQ(
        StoredStates(),
        "find-duplicates=dismissed;save-compare=dismissed;schedule-scans=deferred;search-files=deferred");
    GetOptions().SetOption("SnapshotCompareHintDismissed", "");
}

TEST_F(HintsAndCommandsControllerTest, TheReviewHintNeedsTheSoftwareCentre) {
    {
        TRegistryKey key;
        ASSERT_EQ(TRegistryKey::Create(HKEY_CURRENT_USER, kFeatureHintsKeyPath, key), ERROR_SUCCESS);
        // Marks the four other hints as used or dismissed, so that the review hint is the one left
        // to pick. The two scan counters give it the usage history it is picked on.
        ASSERT_EQ(key.SetString("States", "find-duplicates=used;save-compare=used;schedule-scans=dismissed;"
                                          "search-files=dismissed"),
                  ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("NumScansRan", 3), ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("NumScansSaved", 2), ERROR_SUCCESS);
    }
    // Without a handler of "appstream://" links: no review hint, no rate link.
    // The question goes to the pool; until it is answered, the answer is no.
    int linkChanges = 0;
    // The callback reports that the answer has arrived, not that it is yes: it fires here although
    // the software centre is missing and the link stays hidden.
    fController->SetOnRateLinkChanged([&] { ++linkChanges; });
    ShowNextHint(false, "");
    EXPECT_TRUE(fPanel->isHidden());
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return linkChanges == 1; }));
    EXPECT_FALSE(fController->IsRateLinkOffered());
    // The answer holds for the run: a software centre installed meanwhile counts from the next.
    fStoreAvailable = true;
    EXPECT_FALSE(fController->IsRateLinkOffered());
    EXPECT_EQ(fStoreQuestions, 1);
    Restart();
    // The callback went with the old controller. The first question to the new one returns false
    // and starts the pool query; after the callback the same question returns true, and the query
    // count has risen from 1 to 2.
    fController->SetOnRateLinkChanged([&] { ++linkChanges; });
    EXPECT_FALSE(fController->IsRateLinkOffered());
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return linkChanges == 2; }));
    EXPECT_TRUE(fController->IsRateLinkOffered());
    EXPECT_EQ(fStoreQuestions, 2);
    ShowNextHint(false, "");
    ASSERT_FALSE(fPanel->isHidden());
    EXPECT_EQ(fController->GetCurrentFeatureHint(), fhLeaveReview);
    EXPECT_EQ(fPanel->GetActionButton()->text(), "Leave a Review");
    // The page does not open: the panel stays and says so.
    fPanel->GetActionButton()->click();
    EXPECT_TRUE(test::ProcessEventsUntil([&] {
        return Boxes() == std::vector<std::string>{"Software centre unavailable: The review page in the "
                                                   "software centre could not be opened."};
    }));
    EXPECT_FALSE(fPanel->isHidden());
    // Asks for the review page from the overview's link instead of the hint. It fails as well, and
    // this time the test looks for the trace in the diagnostic log.
    fController->OverviewRateRequested();
    EXPECT_TRUE(test::ProcessEventsUntil([&] {
        return test::DiagnosticLogText().find("Microsoft Store review URI was rejected") != std::string::npos;
    }));
    // Closing the review hint is stored in two places, the review prompt's own state and the hint
    // states, and the two have to agree.
    fPanel->GetCloseButton()->click();
    std::string prompt;
    ASSERT_TRUE(GetReviewPromptState(ProcessFeatureHintSession(), prompt));
    EXPECT_EQ(prompt, "dismissed");
    EXPECT_NE(StoredStates().find("leave-review=dismissed"), std::string::npos);
    // A page that opens is recorded by the controller once the opening returned.
    fStoreOpens = true;
    fController->OverviewRateRequested();
    ASSERT_TRUE(test::ProcessEventsUntil([&] {
        return GetReviewPromptState(ProcessFeatureHintSession(), prompt) && prompt == "rate-link-opened";
    }));
    EXPECT_NE(StoredStates().find("leave-review=used"), std::string::npos);
}

TEST_F(HintsAndCommandsControllerTest, ThePanelPutsItsButtonsUnderTheTextInANarrowWindow) {
    ShowNextHint(false, "");
    ASSERT_FALSE(fPanel->isHidden());
    // The order matters: wide, narrow, then wide again on the same panel, so the last case shows
    // that nothing of the two-row layout is left behind.
    struct Case {
        int Width;
        bool Narrow;
    } cases[] = {{1000, false}, {330, true}, {800, false}};
    for (const Case& c : cases) {
        fController->LayoutFeatureHintPanel(c.Width);
        QPushButton* action = fPanel->GetActionButton();
        QPushButton* later = fPanel->GetLaterButton();
        QPushButton* close = fPanel->GetCloseButton();
        EXPECT_EQ(fPanel->IsNarrow(), c.Narrow) << c.Width;
        EXPECT_GE(action->height(), 30);
        EXPECT_EQ(later->y(), close->y()) << c.Width;
        // "Not Now" and "X" stay side by side with a gap of 6 pixels in both layouts; what moves
        // is the action button relative to them.
        EXPECT_EQ(close->x(), later->x() + later->width() + 6) << c.Width;
        if (c.Narrow) {
            // Two centred rows under the text.
            EXPECT_GT(later->y(), action->y() + action->height()) << c.Width;
            // The button panel spans the full width here, so its coordinates can be compared with
            // the window's middle, 330 / 2 = 165. The tolerance of 2 absorbs the rounding of the
            // halved widths.
            EXPECT_NEAR(action->x() + action->width() / 2, c.Width / 2, 2);
            EXPECT_GE(fPanel->GetButtonPanel()->y(), fPanel->GetLabel()->y() + fPanel->GetLabel()->height());
            EXPECT_EQ(fPanel->GetButtonPanel()->width(), c.Width);
        } else {
            // One row at the right of the text.
            EXPECT_EQ(later->y(), action->y()) << c.Width;
            EXPECT_EQ(action->x(), 8);
            EXPECT_EQ(fPanel->GetButtonPanel()->x() + fPanel->GetButtonPanel()->width(), c.Width);
            EXPECT_LE(fPanel->GetLabel()->x() + fPanel->GetLabel()->width(), fPanel->GetButtonPanel()->x());
        }
        // In both layouts the panel ends exactly where its button panel ends, so the height
        // follows the arrangement and leaves no empty strip below.
        EXPECT_EQ(fPanel->height(), fPanel->GetButtonPanel()->y() + fPanel->GetButtonPanel()->height());
    }
}

TEST_F(HintsAndCommandsControllerTest, ApplicationErrorsFillTheErrorList) {
    // With no errors recorded, the click must not open an empty list.
    fController->lblErrorsClick();
    EXPECT_EQ(fController->GetErrorsWindow(), nullptr);
    fController->RecordApplicationError("Cleanup", "Could not empty the cache.", "EOSError: busy");
    EXPECT_EQ(fController->GetApplicationErrorCount(), 1);
    EXPECT_EQ(fCalls, std::vector<std::string>{"status"});
    EXPECT_NE(test::DiagnosticLogText().find("[Cleanup] Could not empty the cache.\r\nEOSError: busy"),
              std::string::npos);
    fController->lblErrorsClick();
    TdlgNameList* window = fController->GetErrorsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "1 error");
    // A new error refills the open list.
    fController->RecordApplicationError("Uninstall", "The uninstaller failed.", "exit code 3");
    EXPECT_EQ(window->windowTitle(), "2 errors");
    EXPECT_EQ(window->CellText(1, 0), "Uninstall");
    // Closing it frees it; the next click makes a new one.
    window->close();
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return fController->GetErrorsWindow() == nullptr; }));
    // Qt holds back deferred deletions while events are merely pumped, so they are delivered by
    // hand. From here on the old window pointer must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fController->lblErrorsClick();
    ASSERT_NE(fController->GetErrorsWindow(), nullptr);
    // Both errors are back in the new window, so the list belongs to the controller and not to the
    // window that was freed.
    EXPECT_EQ(fController->GetErrorsWindow()->GetRowCount(), 2);
}

TEST_F(HintsAndCommandsControllerTest, TheExportTakesTheChosenFormatsExtension) {
    const std::string documents = fHome.MakeFolder("docs");
    const std::string existing = fHome.WriteFile("docs/tree.csv", "old");
    // The extension follows the chosen format: "tree.xlsx" under CSV becomes "tree.csv", which
    // exists and so needs a question, and "report" becomes "report.csv". "Tree.XLSX" already fits,
    // because case is ignored, and keeps its spelling. The recording exporter writes no files, so
    // tree.csv is there for both of the first two cases.
    struct Case {
        const char* Name;
        std::string Chosen;
        bool Csv;
        std::vector<TDialogResult> Answers;
        std::string Written; // "" when nothing is written
        size_t Questions;
    } cases[] = {
        {"workbook name under the CSV filter", documents + "/tree.xlsx", true, {idNo}, "", 1},
        {"the same, replacing", documents + "/tree.xlsx", true, {idYes}, existing, 1},
        {"capitals under the workbook filter",
         documents + "/Tree.XLSX",
         false,
         {},
         documents + "/Tree.XLSX",
         0},
        {"no extension", documents + "/report", true, {}, documents + "/report.csv", 0},
    };
    // Pairs of column number and visibility, in display order. Visible 0, 3 and 2 become name,
    // allocated size and size; hidden 1 is dropped, while hidden 11, the path, is still exported
    // at the end. SortColumn uses the same numbers, so 3 means allocated size.
    fTree.DisplayOrder = {{0, true}, {3, true}, {11, false}, {2, true}, {1, false}};
    fTree.SortColumn = 3;
    fTree.SortDescending = true;
    for (const Case& c : cases) {
        fExports.clear();
        // A fresh user for each case makes the box count that case's own and drops unused answers.
        // The local installation has to last until the end of the pass.
        fUser = std::make_shared<test::ScriptedUserInteraction>();
        TUserInteractionInstallation installation(fUser);
        fUser->Answer(c.Answers);
        fChosenName = c.Chosen;
        fChosenCsv = c.Csv;
        Export(dekFileTree);
        EXPECT_EQ(fUser->Boxes().size(), c.Questions) << c.Name;
        if (c.Questions) {
            EXPECT_EQ(Boxes().front(),
                      "Confirm Save As: The file already exists.\r\n\r\n" + existing + "\r\n\r\nReplace it?")
                << c.Name;
        }
        if (c.Written.empty()) {
            EXPECT_TRUE(fExports.empty()) << c.Name;
            continue;
        }
        ASSERT_EQ(fExports.size(), 1u) << c.Name;
        const TScanDataExportOptions& options = fExports.front();
        EXPECT_EQ(options.FileName, c.Written) << c.Name;
        EXPECT_EQ(options.Format, c.Csv ? defCsv : defXlsx) << c.Name;
        EXPECT_EQ(options.SheetName, "File Tree");
        EXPECT_EQ(options.Root, Scan());
        // A hidden "Path" still comes, last.
        EXPECT_EQ(options.TreeColumns,
                  (std::vector<TFileTreeExportColumn>{fteName, fteAllocatedSize, fteSize, ftePath}));
        EXPECT_EQ(options.TreeSortColumn, fteAllocatedSize);
        EXPECT_TRUE(options.TreeSortDescending);
        EXPECT_TRUE(options.HideFilteredTreeEntries);
        EXPECT_EQ(fOpened.back(), "document " + c.Written) << c.Name;
    }
    // fOpened is not cleared between the cases, so its first entry is still the first case's file
    // dialog.
    EXPECT_EQ(fOpened.front(), "ask Export file tree / Brenhavel file tree");
}

TEST_F(HintsAndCommandsControllerTest, TheExportReportsItsOutcome) {
    const std::string target = fHome / "out.xlsx";
    fChosenName = target;
    TIndexedFolder* folder = test::AddFolder(Scan(), "sub");
    // A selected folder narrows a duplicates export to its subtree, so the expected root is this
    // folder and not the scan's root.
    fTree.SelectedFolder = folder;
    // Duplicates without a criterion use names and sizes, below the selected folder.
    Export(dekDuplicates);
    ASSERT_EQ(fExports.size(), 1u);
    EXPECT_EQ(fExports[0].Root, folder);
    EXPECT_EQ(fExports[0].DuplicateMatches, (TDuplicateMatches{dmName, dmSize}));
    EXPECT_EQ(fExports[0].SheetName, "Duplicate Files");
    fDuplicates = {dmContent};
    fMask = "*.iso";
    Export(dekDuplicates);
    EXPECT_EQ(fExports[1].DuplicateMatches, TDuplicateMatches{dmContent});
    EXPECT_EQ(fExports[1].DuplicateFileMask, "*.iso");
    TFeatureHintUsage usage;
    ASSERT_TRUE(ReadUsageCounters(usage));
    // Each of the two duplicates exports above counts as one duplicate search.
    EXPECT_EQ(usage.NumDupeSearchesRan, 2u);
    EXPECT_TRUE(Boxes().empty());

    // Four endings of an export. An exception's message is shown without its class name, EAbort
    // counts as the user's cancel and brings no box, skipped files are reported after a successful
    // save, and a file that cannot be opened is reported as saved all the same.
    struct Case {
        const char* Name;
        std::function<TScanDataExportResult()> Result;
        bool Opens;
        std::vector<std::string> Boxes;
    } cases[] = {
        {"a failure",
         []() -> TScanDataExportResult {
             throw EOSError("Unable to save \"out.xlsx\": Access is denied", 5);
         },
         true,
         {"Export: The export could not be completed.\r\n\r\nUnable to save \"out.xlsx\": Access is denied"}},
        {"cancelled", []() -> TScanDataExportResult { throw EAbort("Export cancelled"); }, true, {}},
        {"online-only files left out",
         [] { return TScanDataExportResult{.SkippedOnlineOnlyFileCount = 2}; },
         true,
         {"Export: " + FormatOnlineOnlySkippedMessage(2)}},
        {"not opened",
         [] { return TScanDataExportResult{}; },
         false,
         {"Export: The export was saved, but the desktop could not open it.\r\n\r\n" + target}},
    };
    for (const Case& c : cases) {
        fUser = std::make_shared<test::ScriptedUserInteraction>();
        TUserInteractionInstallation installation(fUser);
        fExportResult = c.Result;
        fOpenResult = c.Opens;
        Export(dekLargestFiles);
        EXPECT_EQ(Boxes(), c.Boxes) << c.Name;
    }
    // Without a lease nothing happens; nor when no analysis may start.
    fExports.clear();
    // During a cleanup refresh the session refuses new analyses, so this export must end without
    // reaching the exporter.
    fSession.BeginCleanupRefresh();
    Export(dekNewestFiles);
    fSession.EndCleanupRefresh();
    ITreeReaderLeasePtr reader = fSession.TryAcquireTreeReaderLease(Scan(), fSession.GetGeneration());
    ASSERT_NE(reader, nullptr);
    // Started directly instead of through Export, whose wait needs the session to have no active
    // readers and could not end while this test holds a lease. The refusal comes at once, so
    // IsExporting can be checked without pumping events.
    fController->StartDataExport(dekModifiedFiles);
    EXPECT_FALSE(fController->IsExporting());
    reader->Complete();
    EXPECT_TRUE(fExports.empty());
}

TEST_F(HintsAndCommandsControllerTest, ADuplicatesExportWithoutDuplicatesSaysSoAndSavesNothing) {
    const std::string target = fHome.WriteFile("dupes.csv", "previous");
    // The file exists, but the chosen name already fits the CSV format and is used unchanged, so
    // no "Replace it?" box is expected. In the extension test above, that question came up where
    // the controller had altered the name itself.
    fChosenName = target;
    fChosenCsv = true;
    // Uses the real exporter on the options just recorded, because this test depends on the file's
    // actual content.
    fExportResult = [this] { return ExportScanData(fExports.back(), nullptr); };
    // The scan holds a.bin twice; the selected folder (its name drawn on one line) only once.
    TIndexedFolder* folder = test::AddFolder(Scan(), "own\nwork");
    test::AddFile(folder, "a.bin", 5000);
    test::AddFile(folder, "b.bin", 10);
    fTree.SelectedFolder = folder;
    Export(dekDuplicates);
    EXPECT_EQ(fExports.back().WhenEmpty, TEmptyExport::WriteNothing);
    // The message draws the line break in the folder's name as the visible symbol U+240A, while
    // the exported file checked further down keeps the real line break.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Export: No duplicates in " + fHome / "own\u240Awork"});
    EXPECT_EQ(ReadFileBytes(target).value_or(""), "previous");
    EXPECT_EQ(std::count(fOpened.begin(), fOpened.end(), "document " + target), 0);

    // The whole scan: saved and opened as before.
    fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation installation(fUser);
    // No selected folder means that the export covers the whole scan, where the two a.bin files
    // meet.
    fTree.SelectedFolder = nullptr;
    Export(dekDuplicates);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_NE(ReadFileBytes(target).value_or("").find("/own\nwork/a.bin"), std::string::npos);
    EXPECT_EQ(std::count(fOpened.begin(), fOpened.end(), "document " + target), 1);
    // The other lists keep writing their headers.
    Export(dekLargestFiles);
    EXPECT_EQ(fExports.back().WhenEmpty, TEmptyExport::WriteHeaders);
}

TEST_F(HintsAndCommandsControllerTest, ViewLogShowsWhereTheLogWillBeOrFallsBackToTheFileManager) {
    const std::string path = test::WrittenDiagnosticLogPath();
    std::filesystem::remove(path);
    // The click looks for the log off the UI thread: its folder may lie on a mount.
    std::vector<std::string> blockingCalls;
    // The sink is in place just for the click itself and is put back before any events are pumped.
    // What it collects are blocking file calls made within the click.
    const auto click = [&] {
        TBlockingReportSink previous = SetBlockingReportSink(
            [&](const TBlockingReport& report) { blockingCalls.push_back(report.Line); });
        fController->btnViewDiagnosticLogClick();
        SetBlockingReportSink(std::move(previous));
    };
    click();
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return !Boxes().empty(); }));
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "Diagnostic log: No diagnostic log has been created yet.\r\n\r\n" + path});
    EXPECT_TRUE(fOpened.empty());
    // Writing a line creates the log file again, so the second click takes the path that tries to
    // open it.
    LogDiagnostic("Test", "line");
    click();
    // The desktop is asked on a thread of its own; its failure comes back as the box.
    EXPECT_TRUE(test::ProcessEventsUntil([&] {
        // The box from the first click is still in the list, so back() is valid from the start and
        // changes once the second box arrives.
        return Boxes().back() ==
               "Cannot open diagnostic log: The desktop could not open the diagnostic log.\r\n\r\n" + path;
    }));
    EXPECT_EQ(fOpened, (std::vector<std::string>{"log " + path, "file manager " + path}));
    // The streamed part is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(blockingCalls.empty()) << blockingCalls.front();
}

} // namespace
} // namespace bh
