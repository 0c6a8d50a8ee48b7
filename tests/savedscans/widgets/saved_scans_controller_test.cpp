// The saved-scan commands with a session that shows one scanned folder and a
// shell without a window: saving into the saved-scans folder and elsewhere,
// a save cancelled by the window, a scan replaced while the dialog was open,
// and Manage Saved Scans with what follows it.

#include "foundation/diagnostic_log.h"
#include "foundation/options.h"
#include "platform/file_system.h"
#include "platform/sync_event.h"
#include "platform/volume_info.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_catalog.h"
#include "savedscans/scan_origin.h"
#include "savedscans/widgets/saved_scans_controller.h"
#include "scan/file_filters.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "support/fake_shell.h"
#include "support/qt/qt_test_support.h"
#include "support/running_scan_task.h"
#include "support/scripted_user_interaction.h"
#include "ui/usage_counters.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>
#include <thread>

namespace bh {
namespace {

namespace fs = std::filesystem;

// Runs the real controller, session and comparison, while message boxes, shell and Save Scan
// dialog are scripted; a test acts through fController and reads the outcome from fUser, fShell,
// the dialog fields and the disk. Members are built in declaration order, so the scripted
// interaction is installed and the session, shell and refresh requests exist before the two
// controllers that are given them.
class SavedScansControllerTest : public test::SavedScanTest {
protected:
    // Declared ahead of the other members, so the variable is set before any of them is built and
    // before SetUp loads the options; settings stored by a test then land under the test's own
    // data folder.
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fData / "config"};
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstallation{fUser};
    QWidget fWindow;
    TScanSession fSession;
    test::FakeShell fShell;
    TOverviewRefreshRequests fOverviewRefreshes;
    TComparisonController fComparison{fSession, fShell, fOverviewRefreshes};
    TSavedScansController fController{fSession, fShell, fComparison, fOverviewRefreshes};
    // Tells a save that stopped at an earlier question from one that got as far as the dialog. It
    // adds up over a whole test, so later checks expect the running total.
    int fDialogs = 0;
    // What the controller proposed in the latest dialog; each new dialog overwrites it.
    std::string fProposedName, fProposedFile, fDefaultFolder;
    // The file the latest dialog answered with. It is recorded even when `choose` declines, so
    // tests can check that no such file was made.
    std::string fChosenFile;

    // Publishes a scan of a small real tree and accepts the dialog's proposal by default, so a
    // test changes just the step it is about.
    void SetUp() override {
        fFolder.WriteFile("tree/a/one.txt", "one");
        fFolder.WriteFile("tree/two.txt", "two!");
        // The shell names an owner window by its handle, although fWindow is not shown here.
        fShell.Owner = WindowHandleOf(&fWindow);
        fSession.GetState().PublishCurrentScan(test::ScanFolder(fFolder / "tree"));
        GetOptions().Load();
        UseDialog([](std::string&) { return true; });
    }
    // GetOptions() hands out state that is not part of the fixture, so a value stored by one test
    // would otherwise still be there for the next.
    void TearDown() override { GetOptions().SetOption("AutomaticSnapshotsEnabled", ""); }

    // The Save Scan dialog answers with the proposed file unless `choose` changes it.
    void UseDialog(std::function<bool(std::string& file)> choose) {
        TSavedScansServices services;
        // `choose` is captured by value because the service is called long after UseDialog has
        // returned. The fake calls `closed` before it returns itself, so the question and its
        // answer happen within one SaveScan call, without the event loop.
        services.OpenSaveScanDialog = [this, choose](
                                          QWidget*, const TSaveScanDialogRequest& request,
                                          std::function<void(const std::optional<TSaveScanChoice>&)> closed) {
            ++fDialogs;
            fProposedName = request.InitialName;
            fProposedFile = request.InitialFileName;
            fDefaultFolder = request.DefaultFolder;
            // `choose` edits this copy, so fProposedFile keeps what the controller asked for.
            std::string fileName = request.InitialFileName;
            const bool ok = choose(fileName);
            fChosenFile = fileName;
            // No value stands for a cancelled dialog. An accepted one gives the scan the name
            // "Chosen", different from the proposed name, so that a header can show which of the
            // two was saved.
            closed(ok ? std::optional<TSaveScanChoice>(TSaveScanChoice{"Chosen", fileName}) : std::nullopt);
        };
        fController.SetServices(services);
    }
    // Joins each box to one line, such as "Save cancelled: The scan changed...", so that one
    // comparison checks the number, order, caption and text of all boxes.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const TMessageBoxRequest& box : fUser->Boxes())
            texts.push_back(box.Caption + ": " + box.Text);
        return texts;
    }
    TIndexedRootFolder* Scan() const { return fSession.GetCurrentScan(); }
    // The saved-scans folders queued to be read again.
    std::vector<std::string> Refreshed() const {
        // Paths are joined over all requests in queue order and duplicates are kept: a folder
        // queued by two requests appears twice, which the Manage tests count on.
        std::vector<std::string> folders;
        for (const TReviewRefreshRequest& request : fShell.Queued)
            folders.insert(folders.end(), request.Paths.begin(), request.Paths.end());
        return folders;
    }
    // The expected counts are absolute, not differences, so a test has to start with no saved scan
    // counted.
    static int32_t SavedCount() {
        TFeatureHintUsage usage;
        EXPECT_TRUE(ReadUsageCounters(usage));
        return usage.NumScansSaved;
    }
    // The save starts, and its end is told from the event loop.
    void SaveAndWait() {
        // Also serves for saves that are refused: IsSaving() is then false already and the wait
        // has nothing to wait for.
        fController.SaveScan();
        EXPECT_TRUE(test::ProcessEventsUntil([this] { return !fController.IsSaving(); }));
    }
    // A reader of the tree keeps the comparison from changing.
    ITreeReaderLeasePtr HoldTree() {
        // The lease is asked for the present scan and generation. The caller ends it with
        // Complete() when the comparison may change again.
        return fSession.TryAcquireTreeReaderLease(Scan(), fSession.GetGeneration(),
                                                  {.HoldsAnalysesBack = false});
    }
    // A folder that does not exist gives an empty list, so tests can ask about the saved-scans
    // folder even if no save created it. Names are sorted because directory_iterator promises no
    // order; subfolders are listed by name but not entered.
    static std::vector<std::string> FilesIn(const std::string& folder) {
        std::vector<std::string> names;
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SavedScansControllerTest, ASaveIntoTheSavedScansFolderIsCataloguedAndRefreshed) {
    SaveAndWait();
    ASSERT_EQ(fDialogs, 1);
    const std::string folder = GetSavedScansFolder();
    EXPECT_EQ(fDefaultFolder, folder);
    // rfind with position 0 can match at the start alone, so this tests a prefix: the scanned path
    // followed by " - ". The rest of the name is left open.
    EXPECT_EQ(fProposedName.rfind(fFolder / "tree - ", 0), 0u) << fProposedName;
    EXPECT_EQ(ExtractFileDir(fProposedFile), folder);
    std::string root = fFolder / "tree";
    // The proposed file name carries the whole root path with its slashes turned into dashes: a
    // root of /tmp/t/tree must end as "-tmp-t-tree.scan".
    std::replace(root.begin(), root.end(), '/', '-');
    EXPECT_TRUE(fProposedFile.ends_with(root + ".scan")) << fProposedFile;
    // The streamed message is evaluated when the check fails, and then the list has a front; on
    // success front() is not called on the empty list.
    EXPECT_TRUE(Texts().empty()) << Texts().front();
    EXPECT_EQ(TSavedScan::GetHeader(fChosenFile).DisplayName, "Chosen");
    // The catalog is read back from the folder, so this proves that the save entered its file
    // there and not just that the file exists.
    const std::vector<TScanHeader> catalog = LoadScanCatalogHeaders(folder);
    ASSERT_EQ(catalog.size(), 1u);
    EXPECT_EQ(catalog[0].FileName, fChosenFile);
    EXPECT_EQ(Refreshed(), std::vector<std::string>{folder});
    EXPECT_EQ(SavedCount(), 1);
    // Only the catalog and the new scan are left: no temporary file.
    for (const std::string& name : FilesIn(folder))
        EXPECT_TRUE(name.ends_with(".scan") || name.starts_with("scan-catalog.db")) << name;
}

TEST_F(SavedScansControllerTest, ASaveElsewhereQueuesNoRefresh) {
    // The answer points outside the saved-scans folder, which is what decides about the refresh.
    UseDialog([this](std::string& file) {
        file = fFolder / "elsewhere.scan";
        return true;
    });
    SaveAndWait();
    EXPECT_TRUE(fs::exists(fFolder / "elsewhere.scan"));
    EXPECT_TRUE(Refreshed().empty());
    // The usage counter follows every finished save, wherever the file went.
    EXPECT_EQ(SavedCount(), 1);
}

TEST_F(SavedScansControllerTest, CancellingTheLeaseMidSaveLeavesNeitherFile) {
    // The window cancels its readers while the save runs.
    std::unique_lock<std::mutex> held(Scan()->GetSaveCriticalSection());
    // The task needs the lock held above to finish, so IsSaving() is still true when the readers
    // are cancelled. Without the lock a quick save could be over first, and the test would prove
    // nothing.
    fController.SaveScan();
    EXPECT_TRUE(fController.IsSaving());
    fSession.CancelTreeReaders();
    // Released after the cancellation, so that the save goes on with a lease that is already
    // cancelled.
    held.unlock();
    EXPECT_TRUE(test::ProcessEventsUntil([this] { return !fController.IsSaving(); }));
    EXPECT_FALSE(fs::exists(fChosenFile));
    EXPECT_EQ(FilesIn(GetSavedScansFolder()), std::vector<std::string>{});
    // A save ended by the window is silent: no box, no count and no refresh.
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(SavedCount(), 0);
    EXPECT_TRUE(Refreshed().empty());
}

TEST_F(SavedScansControllerTest, AScanReplacedWhileTheDialogWasOpenIsNotSaved) {
    UseDialog([this](std::string&) {
        // The generation moves on between the dialog's opening and its answer. The dialog still
        // accepts, so the refusal must come from comparing generations and not from a cancelled
        // choice.
        fSession.AdvanceGeneration();
        return true;
    });
    SaveAndWait();
    EXPECT_EQ(Texts(),
              std::vector<std::string>{
                  "Save cancelled: The scan changed while the Save Scan dialog was open. Please try again."});
    EXPECT_FALSE(fs::exists(fChosenFile));
    EXPECT_EQ(FilesIn(GetSavedScansFolder()), std::vector<std::string>{});
}

TEST_F(SavedScansControllerTest, NothingIsAskedWithoutAScanOrWhileOneRunsOrAfterDecliningTheFilterWarning) {
    {
        // Lives to the end of this block, so the scan counts as running for this one save. The
        // save is dropped silently: the single box checked below belongs to the filter warning.
        test::RunningScanTask scanTask(fSession);
        SaveAndWait();
    }
    fSession.SetViewFilter({.FileFilter = std::make_shared<TFileNameFilter>("*.txt")});
    // No answer has been scripted yet, and the save goes no further than the warning, so this is
    // the declined case.
    SaveAndWait();
    EXPECT_EQ(fDialogs, 0);
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Filter warning");
    EXPECT_EQ(fUser->Boxes()[0].Buttons, mbbYesNo);
    fUser->Answer({idYes});
    SaveAndWait();
    EXPECT_EQ(fDialogs, 1);
    // With the scan taken out of the session the save stops before the dialog, and the count stays
    // at 1 from the accepted save.
    fSession.GetState().TakeCurrentScan();
    SaveAndWait();
    EXPECT_EQ(fDialogs, 1);
}

TEST_F(SavedScansControllerTest, AStoppedScanIsSavedOnlyAsAPartialScan) {
    // Marks the published scan as stopped before its end; the save then has to ask before it goes
    // on.
    Scan()->SetCancelled(true);
    fUser->Answer({idNo});
    SaveAndWait();
    EXPECT_EQ(fDialogs, 0);
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Partial scan");
    EXPECT_EQ(fUser->Boxes()[0].Buttons, mbbYesNo);
    fUser->Answer({idYes});
    SaveAndWait();
    ASSERT_EQ(fDialogs, 1);
    // The mark is read from the saved file's header, so it must have survived the writing.
    EXPECT_TRUE(IsPartialScan(TSavedScan::GetHeader(fChosenFile)));
    // A whole scan is saved as one, without the question.
    Scan()->SetCancelled(false);
    // A second file name keeps this scan apart from the partial one saved before.
    UseDialog([this](std::string& file) {
        file = fFolder / "whole.scan";
        return true;
    });
    SaveAndWait();
    // Both boxes come from the two saves of the stopped scan, the declined and the accepted one;
    // the third save added none.
    EXPECT_EQ(fUser->Boxes().size(), 2u);
    EXPECT_FALSE(IsPartialScan(TSavedScan::GetHeader(fFolder / "whole.scan")));
}

// The file is made on the save's task, off the UI thread: a folder that is not there fails there too.
TEST_F(SavedScansControllerTest, AFailedPublicationIsReportedAndLeavesNoTemporaryFile) {
    // Makes the first target a folder that is not empty, so no finished file can take its place.
    // The second target lies in a folder that does not exist, so no file can be created there. The
    // two saves thus fail for different reasons.
    fs::create_directories(fFolder / "blocked.scan/inside");
    for (const std::string& target : {fFolder / "blocked.scan", fFolder / "missing/m.scan"}) {
        // A new interaction for each target, since Texts() and Boxes() read fUser and would
        // otherwise still hold the box of the previous pass.
        fUser = std::make_shared<test::ScriptedUserInteraction>();
        // Lasts for one pass of the loop, the same as the target it reports on.
        TUserInteractionInstallation installation(fUser);
        UseDialog([target](std::string& file) {
            file = target;
            return true;
        });
        SaveAndWait();
        const std::vector<std::string> texts = Texts();
        ASSERT_EQ(texts.size(), 1u) << target;
        // Compares the beginning only: the text after the target's line gives the cause, which
        // differs between the two targets.
        EXPECT_EQ(texts[0].rfind("Save error: Could not save scan\r\n" + target + "\r\n", 0), 0u) << texts[0];
        EXPECT_EQ(fUser->Boxes()[0].Icon, mbiError);
        for (const std::string& name : FilesIn(fFolder.Path()))
            EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
}

// The save returns at once; a second save or Manage asked while it runs does nothing.
TEST_F(SavedScansControllerTest, ASecondSaveAskedWhileOneRunsDoesNothing) {
    fFolder.WriteFile("tree/more.txt", "more");
    // Keeps the first save from finishing, so the two calls below are sure to meet a running one.
    std::unique_lock<std::mutex> held(Scan()->GetSaveCriticalSection());
    fController.SaveScan();
    EXPECT_TRUE(fController.IsSaving());
    fController.SaveScan();
    fController.ManageSavedScans();
    // Both calls are ignored without a message, unlike Manage during a held tree lease, which
    // tells the user to try again.
    EXPECT_TRUE(fUser->Boxes().empty());
    held.unlock();
    EXPECT_TRUE(test::ProcessEventsUntil([this] { return !fController.IsSaving(); }));
    // Checked after the first save ended, so a second one that had merely been put off would show
    // up here as another dialog.
    EXPECT_EQ(fDialogs, 1);
    EXPECT_TRUE(fs::exists(fChosenFile));
    EXPECT_FALSE(fController.IsSaving());
}

TEST_F(SavedScansControllerTest, TheSaveCommandFollowsTheWindowsState) {
    QMenu menu;
    // Installing the menu creates both actions, which is why they are fetched after this.
    fController.InstallCompareToMenu(&menu);
    ASSERT_NE(fController.GetSaveScanAction(), nullptr);
    ASSERT_NE(fController.GetManageScansAction(), nullptr);
    EXPECT_EQ(fController.GetSaveScanAction()->text(), "Save current scan..");
    EXPECT_EQ(fController.GetManageScansAction()->text(), "Manage saved scans...");
    EXPECT_TRUE(fController.GetSaveScanAction()->isEnabled());
    // Held by pointer so that the running scan can be ended in the middle of the test.
    auto scanTask = std::make_unique<test::RunningScanTask>(fSession);
    // The session's change does not reach the action by itself in this test; the window's update
    // call is made by hand.
    fController.OnUpdateCommandStates();
    EXPECT_FALSE(fController.GetSaveScanAction()->isEnabled());
    // Manage needs a saved scan and a comparison that may change.
    QMetaObject::invokeMethod(&menu, "aboutToShow");
    EXPECT_FALSE(fController.GetManageScansAction()->isEnabled());
    scanTask.reset();
    SaveAndWait();
    // The save's lease ends on the UI thread.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSession.HasActiveTreeReaders(); }));
    // The drop-down asks the folder again, and follows its answer.
    QMetaObject::invokeMethod(&menu, "aboutToShow");
    // Waited for, because the answer about the folder arrives after aboutToShow has been handled.
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return fController.GetManageScansAction()->isEnabled(); }));
    ITreeReaderLeasePtr reader = HoldTree();
    QMetaObject::invokeMethod(&menu, "aboutToShow");
    // Checked without waiting: a held lease has to disable the command during aboutToShow itself,
    // although a saved scan exists.
    EXPECT_FALSE(fController.GetManageScansAction()->isEnabled());
    reader->Complete();
}

// Puts a scripted Manage Saved Scans window in place of the real one. A test sets the fields for
// what the window should answer, calls ManageSavedScans() and reads what the controller passed in
// and did afterwards.
class ManageSavedScansCommandTest : public SavedScansControllerTest {
protected:
    // True makes the window end by choosing a scan to open.
    bool fOpenResult = false;
    // Reported as the window's `changed` result, separately from the choice, so that refresh and
    // opening can be tested apart.
    bool fStorageChanged = false;
    bool fSeenEnabled = false;
    // Without a value the window leaves the option as it was given, like a user who does not touch
    // it.
    std::optional<bool> fSetEnabled;
    int fWindows = 0;

    void SetUp() override {
        SavedScansControllerTest::SetUp();
        TSavedScansServices services;
        // `selected`, `enabled` and `changed` are results written through references. `enabled` is
        // also an input, so it is recorded before fSetEnabled may replace it.
        services.ExecuteManageScans = [this](QWidget*, const std::string& folder, std::string& selected,
                                             bool& enabled, bool& changed) {
            ++fWindows;
            EXPECT_EQ(folder, GetSavedScansFolder());
            fSeenEnabled = enabled;
            if (fSetEnabled)
                enabled = *fSetEnabled;
            changed = fStorageChanged;
            if (fOpenResult)
                selected = folder + "/chosen.scan";
            return fOpenResult;
        };
        fController.SetServices(services);
    }
};

TEST_F(ManageSavedScansCommandTest, WhileTheComparisonMayNotChangeTheWindowStaysShut) {
    ITreeReaderLeasePtr reader = HoldTree();
    fController.ManageSavedScans();
    // The refusal was given during the call above, so the lease can end before the checks.
    reader->Complete();
    EXPECT_EQ(fWindows, 0);
    EXPECT_EQ(
        Texts(),
        std::vector<std::string>{
            "Manage Saved Scans: Brenhavel is still processing scan results. Please try again in a moment."});
}

TEST_F(ManageSavedScansCommandTest, TheAutomaticSnapshotsOptionIsReadAndStored) {
    fController.ManageSavedScans();
    // The window is shown the option as on although nothing was stored. Closing it untouched must
    // not store that default either, as the next line checks.
    EXPECT_TRUE(fSeenEnabled);
    EXPECT_EQ(GetOptions().GetOption("AutomaticSnapshotsEnabled"), "");
    fSetEnabled = false;
    fController.ManageSavedScans();
    EXPECT_EQ(GetOptions().GetOption("AutomaticSnapshotsEnabled"), "0");
    // Reads the options again from storage, so the "0" is known to have been written and not just
    // kept in memory.
    GetOptions().Load();
    EXPECT_EQ(GetOptions().GetOption("AutomaticSnapshotsEnabled"), "0");
    fSetEnabled.reset();
    fController.ManageSavedScans();
    EXPECT_FALSE(fSeenEnabled);
    // One update for each of the three windows, also for those that changed nothing.
    EXPECT_EQ(fShell.CommandStateUpdates, 3);
}

TEST_F(ManageSavedScansCommandTest, TheChosenScanOpensAfterTheRefreshOfChangedStorage) {
    // The chosen scan is opened as the reference: this one cannot be read, which the user is told.
    auto opened = [this] {
        // Counts just the boxes for a scan that could not be loaded. Each attempt to open the
        // chosen scan leaves one, so the count stands for the number of attempts.
        const std::vector<TMessageBoxRequest> boxes = fUser->Boxes();
        return std::count_if(boxes.begin(), boxes.end(),
                             [](const TMessageBoxRequest& box) { return box.Caption == "Cannot load scan"; });
    };
    fOpenResult = true;
    fController.ManageSavedScans();
    // Storage was reported unchanged, so nothing is queued; the choice is opened all the same.
    EXPECT_EQ(Refreshed().size(), 0u);
    // The failed load is told from the event loop, not before ManageSavedScans() returns.
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return opened() == 1; }));
    fStorageChanged = true;
    fController.ManageSavedScans();
    EXPECT_EQ(Refreshed(), std::vector<std::string>{GetSavedScansFolder()});
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return opened() == 2; }));
    // The refresh reloads the comparison's choices; the comparison may change once they are read.
    ASSERT_TRUE(test::ProcessEventsUntil([this] { return fComparison.CanChangeComparison(); }));
    // fStorageChanged stays true, so the refresh must come without a chosen scan: a second folder
    // is queued while the count of opened scans stays at 2.
    fOpenResult = false;
    fController.ManageSavedScans();
    EXPECT_EQ(Refreshed().size(), 2u);
    EXPECT_EQ(opened(), 2);
    // Lets the reload started by the refresh finish before the fixture is taken down.
    EXPECT_TRUE(test::ProcessEventsUntil([this] { return !fComparison.IsComparisonChoiceLoadBusy(); }));
}

// Manage asked while the automatic snapshot runs neither waits nor says it is
// busy: the window opens once the snapshot's end was told.
TEST_F(ManageSavedScansCommandTest, ManageAskedDuringTheSnapshotOpensAfterItsEnd) {
    // The scan shows a whole local volume, so that it gets a snapshot.
    TScanTarget target = MakeScanTarget(fFolder / "tree");
    // Makes the temporary tree pass for a fixed drive mounted at the scan's root.
    target.MountPoint = target.RootPath;
    target.DriveType = DRIVE_FIXED;
    target.SerialNumber = 0x5eed;
    auto root = std::make_unique<TIndexedRootFolder>(target);
    root->CheckInitialize();
    fSession.GetState().PublishCurrentScan(std::move(root));
    // Path and serial number are the same as in the target, so that session and scan name one
    // volume.
    fSession.GetState().SetVolumeIdentity({target.RootPath, target.SerialNumber});
    // Shared with the task, which may still be using the event when the test's own pointer goes.
    auto gate = std::make_shared<TManualResetEvent>();
    fComparison.SetEnvironment({.CreateTask =
                                    [gate](TTaskProc proc) {
                                        // Each task first waits for the gate, then does its work.
                                        // The snapshot thus counts as running for as long as the
                                        // test needs, without any timing.
                                        return TThreadPool::Default().CreateTask([gate, proc] {
                                            gate->WaitFor(INFINITE);
                                            proc();
                                        });
                                    },
                                .GetDiskSpace =
                                    [](const std::string&, uint64_t& total, uint64_t& free) {
                                        // Reports fixed numbers, half of the total being free
                                        // (500,000,000,000 bytes), so the result does not depend
                                        // on the machine's disk.
                                        total = 1'000'000'000'000ull;
                                        free = total / 2;
                                        return true;
                                    },
                                .SnapshotsEnabled = [] { return true; }});
    // The saved scans are read again after the snapshot later, as the window does.
    fShell.RunQueuedRefreshes = false;
    std::string message;
    ASSERT_TRUE(fComparison.QueueAutomaticSnapshot(message)) << message;
    fController.ManageSavedScans();
    EXPECT_EQ(fWindows, 0);
    // The request is remembered instead of refused with the busy message.
    EXPECT_TRUE(fController.IsManageWaiting());
    EXPECT_TRUE(fUser->Boxes().empty());
    // Asked again meanwhile: still one window to come.
    fController.ManageSavedScans();
    gate->SetEvent();
    // Waits for both the window and the cleared waiting state, since the window's function runs
    // before ManageSavedScans has finished with the request.
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return fWindows == 1 && !fController.IsManageWaiting(); }));
    EXPECT_FALSE(fComparison.IsAutomaticSnapshotRunning());
    EXPECT_EQ(Texts(), std::vector<std::string>{});
    EXPECT_EQ(fWindows, 1);
}

} // namespace
} // namespace bh
