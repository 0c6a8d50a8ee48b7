// The comparison controller against a window made of records: the reference
// and its loads, the choices and their loads, the automatic comparison and
// the saved-scans watcher's changes.

#include "foundation/diagnostic_log.h"
#include "foundation/plain_ui_loop.h"
#include "platform/exceptions.h"
#include "platform/sync_event.h"
#include "platform/volume_info.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/comparison_headers.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_file_builder.h"
#include "scan/indexed_root_folder.h"
#include "support/fake_shell.h"
#include "support/file_helpers.h"
#include "support/fuse_test_server.h"
#include "support/running_scan_task.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

// What the comparison told the other features, as the view filters and the
// overview pane would follow it: the calls, the difference view, the choices.
class ViewRecorder : public IComparisonObserver {
public:
    // Takes the controller as a reference to a pointer, since the fixture builds this recorder
    // before the controller. The pointer is read at each notification, so it must be set before
    // the recorder is registered.
    ViewRecorder(TScanSession& session, TComparisonController*& controller)
        : fSession(session), fController(controller) {}

    // One entry for each ccChoices notification. PopulatedSelections grows in the same step, so
    // equal indexes belong together, and the size tells how often the list was announced.
    std::vector<std::vector<TScanHeader>> Populated;
    std::vector<std::string> PopulatedSelections;
    // Holds the loading and view events in the order they arrived. Choice lists are left out, so a
    // test can compare this sequence exactly.
    std::vector<std::string> Calls;

    // The notification carries only the kind of change, so the details are read back from the
    // controller during the call. It must therefore have updated its own state before it notifies.
    void OnComparisonChanged(TComparisonChange change) override {
        switch (change) {
        case TComparisonChange::ccLoading:
            // One kind of change serves both the start and the end of a load; the controller's
            // flag at this moment tells them apart.
            Calls.push_back(fController->IsComparisonLoading() ? "Loading" : "Loaded");
            break;
        case TComparisonChange::ccChoices:
            Populated.push_back(fController->GetShownChoices());
            PopulatedSelections.push_back(fController->GetShownChoiceSelection());
            break;
        case TComparisonChange::ccReferenceChosen:
            Calls.push_back("ShowDifferenceView");
            // The recorder plays the view as well: it sets the filter that the tests later read
            // through IsDifferenceView.
            fSession.SetViewFilter({.DifferenceView = true});
            break;
        case TComparisonChange::ccReferenceDropped:
            // Dropping a reference while the difference view is off, as after an automatic
            // comparison, records nothing and leaves the filter alone.
            if (fSession.IsDifferenceView()) {
                Calls.push_back("LeaveDifferenceView");
                fSession.SetViewFilter({});
            }
            break;
        case TComparisonChange::ccReference:
            break;
        }
    }

private:
    TScanSession& fSession;
    // Refers to the fixture's pointer, which is null until SetUp fills it in.
    TComparisonController*& fController;
};

// How long a test waits for what it waits on: long enough for any loaded machine.
constexpr uint32_t kWaitMs = 120000;

// The window shows a scan of /data/photos on volume 7 mounted at /data.
class ComparisonControllerTest : public test::SavedScanTest {
protected:
    // The order of these members matters. Each installation needs the object declared before it,
    // and the controller takes the session, the shell and the refresh requests by name.
    // Destruction runs backwards: the observer's registration goes first, then the controller,
    // then what they use.
    std::shared_ptr<TPlainUiLoop> fLoop = std::make_shared<TPlainUiLoop>();
    TUiThreadInstallation fUiThread{fLoop};
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInteraction{fUser};
    TScanSession fSession;
    test::FakeShell fShell;
    // Counts the tasks made through Environment's factory. Tests compare it before and after a
    // call to see whether a load was started or an earlier result was reused.
    std::atomic<int> fTasks{0};
    // While true, the work "Reader" registered in SetUp reports itself as running and so holds the
    // reference.
    bool fInUse = false;
    // What the file chooser delivers. When empty, the callback is not called, as when a user
    // cancels the dialog.
    std::string fChosenFile;
    TComparisonController* fControllerPointer = nullptr;
    ViewRecorder fView{fSession, fControllerPointer};
    TOverviewRefreshRequests fOverviewRefreshes;
    // Environment() runs here, during the fixture's construction. Its lambdas keep only `this` and
    // read the other members when they are called.
    TComparisonController fController{fSession, fShell, fOverviewRefreshes, Environment()};
    TObserverRegistration fViewRegistration;

    void SetUp() override {
        // Set before the recorder is registered, because OnComparisonChanged dereferences this
        // pointer without a check.
        fControllerPointer = &fController;
        fViewRegistration = fController.AddComparisonObserver(fView);
        // An overview analysis reading the reference.
        fSession.AddRunningWork(
            {.Name = "Reader", .IsRunning = [this] { return fInUse; }, .Holds = TWorkHold::whReference});
        ShowScan("/data/photos", 7, "/data");
    }

    // Publishes the scan and the volume identity from the same arguments, so the two agree. A test
    // that changes the root or volume goes through here instead of setting one of them alone.
    void ShowScan(const std::string& root, uint32_t serial, const std::string& volumeRoot) {
        fSession.GetState().PublishCurrentScan(std::make_unique<TIndexedRootFolder>(TScanTarget{
            .RootPath = root, .MountPoint = volumeRoot, .SerialNumber = serial, .DriveType = DRIVE_FIXED}));
        fSession.GetState().SetVolumeIdentity({volumeRoot, serial});
    }

    TComparisonEnvironment Environment() {
        return {.CreateTask =
                    [this](TTaskProc proc) {
                        // Counted before the task is created, on the calling thread, so the number
                        // is right as soon as the call that started the load returns.
                        ++fTasks;
                        return TThreadPool::Default().CreateTask(std::move(proc));
                    },
                .ChooseSavedScanFile =
                    [this](const std::string&, std::function<void(const std::string&)> chosen) {
                        if (!fChosenFile.empty())
                            chosen(fChosenFile);
                    }};
    }
    // A saved scan of the root on volume `serial`, newer than the last.
    std::string Save(const std::string& relative, const std::string& root = "/data/photos",
                     uint32_t serial = 7, uint32_t flags = 0x8) {
        // Gives each file a later birth time than the one before, so the order of the Save calls
        // decides which scan is the newest. Without the wait, two quick saves could tie.
        test::WaitForALaterBirthTime();
        test::HeaderFields h;
        h.RootFolder = root;
        h.VolumeRoot = "/data";
        h.Serial = serial;
        h.Flags = flags;
        const std::string path = GetSavedScansFolder() + "/" + relative;
        // The relative path may hold folders, as in "Automatic/data/new.scan", and an output
        // stream does not create them.
        fs::create_directories(fs::path(path).parent_path());
        // The stream is a temporary, closed at the end of this statement, so the whole file is
        // written before its path is returned.
        std::ofstream(path, std::ios::binary) << test::MakeFullFile(h, {{.Path = root, .Folder = true}}, {});
        return path;
    }
    // Runs the loop until the controller is idle or the time is up. The result is not checked
    // here, so a timeout shows only in the expectations that follow.
    void Settle() {
        fLoop->RunUntil(
            [&] {
                // One stage can lead to the next, as the header's read leads to the load, so all
                // the flags must be clear at the same moment.
                return !fController.IsOpeningSavedScan() && !fController.IsFindingAutomaticReference() &&
                       !fController.IsComparisonLoading() && !fController.IsComparisonChoiceLoadBusy();
            },
            5000);
        // Runs what is still queued once the flags are clear, so observers have heard of the
        // result before the test goes on.
        fLoop->ProcessPendingWork();
    }
    // The file name of the current reference, or an empty string when there is none, so tests can
    // compare both cases the same way.
    std::string Reference() const {
        TSavedScan* reference = fController.GetReferenceScan();
        return reference ? reference->GetHeader().FileName : std::string();
    }
    // The loads' tasks ended and what they queued ran.
    void EndLoads() {
        // Waits for the tasks themselves, not for the loading flags that Settle watches. A
        // cancelled or replaced load may still be running after those flags are clear.
        EXPECT_TRUE(fLoop->RunUntil([&] { return !fController.HasComparisonLoadTasks(); }, kWaitMs));
        fLoop->ProcessPendingWork();
    }
    // Asks for the choices of the scan that SetUp shows; the arguments must match it. Without
    // `force`, a list already loaded for that scan is kept.
    void LoadChoices(bool force) {
        fController.BeginComparisonChoiceLoad("/data/photos", 7, "/data", force);
        Settle();
    }
};

TEST_F(ComparisonControllerTest, AChosenScanBecomesTheReferenceAndSwitchesTheView) {
    const std::string file = Save("a.scan");
    fController.OpenSavedScan(file);
    // Checked before the loop runs: the flag is set by the call itself, not by the result of the
    // read.
    EXPECT_TRUE(fController.IsOpeningSavedScan());
    Settle();
    EXPECT_EQ(Reference(), file);
    EXPECT_FALSE(fController.IsAutomaticReferenceSelected());
    // The whole sequence is compared, so it also fixes the order: the load is reported as ended
    // before the reference is announced as chosen.
    EXPECT_EQ(fView.Calls, (std::vector<std::string>{"Loading", "Loaded", "ShowDifferenceView"}));
    // rfind with position 0 matches only at the start, so the date that follows can be anything.
    EXPECT_EQ(fController.GetCompareCaption().rfind("Compared to scan on ", 0), 0u);
    EXPECT_EQ(fController.GetInfoBarText().rfind("Comparing to scan of \"/data/photos\" performed on ", 0),
              0u);
    EXPECT_TRUE(fUser->Boxes().empty());

    // No comparison: the reference goes, the view and the caption return.
    fController.SelectComparison("");
    // No Settle comes before this: choosing an empty file drops the reference within the call.
    EXPECT_EQ(Reference(), "");
    EXPECT_FALSE(fSession.IsDifferenceView());
    EXPECT_EQ(fController.GetCompareCaption(), "Compared to scan...");
    EXPECT_EQ(fController.GetInfoBarText(), "");
}

// Both choices are made before the loop runs again, so no result of the first can be delivered
// between them.
TEST_F(ComparisonControllerTest, OfTwoQuickChoicesTheSecondWins) {
    const std::string first = Save("first.scan");
    const std::string second = Save("second.scan");
    fController.SelectComparison(first);
    fController.SelectComparison(second);
    Settle();
    EXPECT_EQ(Reference(), second);
    // The first was dropped once its header was read, never loaded.
    EndLoads();
    // Looked up only after EndLoads, so that a late load of the first file would have left its
    // line in the log by now.
    EXPECT_EQ(LogText().find("Loaded \"" + first + "\""), std::string::npos);
    EXPECT_EQ(Reference(), second);
    EXPECT_EQ(fController.GetComparisonChoiceSelectedFile(), second);
}

TEST_F(ComparisonControllerTest, ADamagedScanKeepsTheEarlierReference) {
    const std::string good = Save("good.scan");
    fController.OpenSavedScan(good);
    Settle();
    // Kept to show that a failed load leaves the caption of the earlier reference as well as the
    // reference itself.
    const std::string caption = fController.GetCompareCaption();
    // A header that reads, records that do not.
    std::string bytes = test::MakeFullFile({.Serial = 7, .RootFolder = "/data/photos", .VolumeRoot = "/data"},
                                           {{.Path = "/data/photos", .Folder = true}}, {});
    // Cutting the last five bytes leaves the start of the file whole, so the header's read
    // succeeds and the failure comes from the load.
    bytes.resize(bytes.size() - 5);
    const std::string damaged = GetSavedScansFolder() + "/damaged.scan";
    std::ofstream(damaged, std::ios::binary) << bytes;
    fController.OpenSavedScan(damaged);
    Settle();
    EXPECT_EQ(Reference(), good);
    EXPECT_EQ(fController.GetCompareCaption(), caption);
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Cannot load scan");
    EXPECT_EQ(fUser->Boxes()[0].Text.rfind("Could not load the selected scan.\r\n\r\n", 0), 0u);

    // An unreadable header never starts a load.
    const std::string junk = GetSavedScansFolder() + "/junk.scan";
    // These bytes fail at the header already. The message then says "read" where the damaged file
    // above got "load", which tells the two stages apart.
    std::ofstream(junk, std::ios::binary) << "no scan";
    fController.OpenSavedScan(junk);
    Settle();
    ASSERT_EQ(fUser->Boxes().size(), 2u);
    EXPECT_EQ(fUser->Boxes()[1].Text.rfind("Could not read the selected scan.\r\n\r\n", 0), 0u);
    EXPECT_FALSE(fController.IsComparisonLoading());
}

TEST_F(ComparisonControllerTest, AMismatchedScanIsLoadedOnlyAfterYes) {
    struct TCase {
        std::string Root;
        uint32_t Serial;
        const char* Warning; // "" for none
    };
    // The current scan is /data/photos on volume 7. A root of /data or /data/photos covers all of
    // it, so no question is asked. /data/photos/2020 covers a part and /data/music nothing. The
    // last case has the right root but volume 8, and gets the warning about volumes.
    const TCase cases[] = {
        {"/data", 7, ""},
        {"/data/photos", 7, ""},
        {"/data/photos/2020", 7,
         "The saved scan you are opening does not include all files and folders in your current scan."},
        {"/data/music", 7,
         "The saved scan you are opening does not include ANY files or folders in your current scan."},
        {"/data/photos", 8,
         "This saved scan was created from a different disk volume than the current scan. Comparing scans "
         "from different volumes may produce misleading results."},
    };
    int n = 0;
    for (const TCase& c : cases) {
        TScanHeader header;
        header.RootFolder = c.Root;
        header.VolumeRoot = "/data";
        header.VolumeSerialNumber = c.Serial;
        // Compared with the count after the call, to tell a case that asked from one that did not.
        const size_t before = fUser->Boxes().size();
        if (*c.Warning)
            fUser->Answer({idNo});
        // The first answer queued is No, so the result must be true exactly for the cases without
        // a warning.
        EXPECT_EQ(fController.ConfirmMismatchedScan(header), std::string(c.Warning).empty()) << c.Root;
        if (std::string(c.Warning).empty()) {
            EXPECT_EQ(fUser->Boxes().size(), before) << c.Root;
            continue;
        }
        ASSERT_EQ(fUser->Boxes().size(), before + 1) << c.Root;
        const TMessageBoxRequest box = fUser->Boxes().back();
        EXPECT_EQ(box.Caption, "Mismatched scans");
        EXPECT_EQ(box.Text, std::string(c.Warning) + "\r\n\r\nDo you want to continue?");
        EXPECT_EQ(box.Buttons, mbbYesNo);
        // No is the default button, so pressing Enter without reading does not start a misleading
        // comparison.
        EXPECT_EQ(box.DefaultButton, idNo);
        // The same header is asked about again, now with Yes, to show that the answer decides and
        // that the earlier No is not remembered.
        fUser->Answer({idYes});
        EXPECT_TRUE(fController.ConfirmMismatchedScan(header)) << c.Root;
        ++n;
    }
    // Guards the loop itself: of the five cases, three must have gone through both answers.
    EXPECT_EQ(n, 3);
    // No leaves the comparison as it was.
    const std::string other = Save("other.scan", "/data/photos", 8);
    // The same question on the full road through OpenSavedScan. The answer must be queued first,
    // since the box appears while Settle runs the loop.
    fUser->Answer({idNo});
    fController.OpenSavedScan(other);
    Settle();
    EXPECT_EQ(fUser->Boxes().back().Caption, "Mismatched scans");
    EXPECT_FALSE(fController.IsComparisonLoading());
}

TEST_F(ComparisonControllerTest, CancellingDropsTheRunningLoad) {
    const std::string file = Save("a.scan");
    fController.OpenSavedScan(file);
    // Comes before the loop has run, so whatever the opening has started by now must be dropped
    // when it delivers.
    fController.SelectComparison("");
    Settle();
    // Settle can return while the dropped work is still ending. Only after this wait do the checks
    // cover a late delivery.
    EndLoads();
    EXPECT_EQ(Reference(), "");
    EXPECT_FALSE(fSession.IsDifferenceView());
    EXPECT_EQ(fController.GetCompareCaption(), "Compared to scan...");
}

// A saved scan on a mount that does not answer holds up only its header's
// read, never the window's thread, and a later choice drops it.
TEST_F(ComparisonControllerTest, AScanOnAMountThatDoesNotAnswerHoldsUpOnlyItsRead) {
    test::TempFolder disk;
    // The server is told the test's own thread, which is also the window's, and counts the
    // requests that come from it. It is declared after the folder, so the mount is gone before the
    // folder is removed.
    test::FuseTestServer mount(disk.MakeFolder("share"), {.Files = {{"old.scan", 4000}},
                                                          .AnsweredThread = static_cast<int>(::gettid())});
    // Some machines do not allow FUSE mounts; there the test is skipped instead of failing.
    if (!mount.Mounted())
        GTEST_SKIP() << "no FUSE mount here";
    mount.Hold(test::TFuseWaits::fwEveryRequest);
    fController.OpenSavedScan(disk / "share/old.scan");
    EXPECT_TRUE(fController.IsOpeningSavedScan());
    // The read waits on the mount before the next choice: one not begun yet would be dropped unread.
    ASSERT_TRUE(fLoop->RunUntil([&] { return mount.GetWaiting() > 0; }, kWaitMs));
    const std::string file = Save("a.scan");
    fController.OpenSavedScan(file);
    // Waits for the reference itself instead of calling Settle, because the first read still hangs
    // and may keep the controller from looking idle.
    EXPECT_TRUE(fLoop->RunUntil([&] { return Reference() == file; }, kWaitMs));
    // The first read is still held at this point, so the second scan was loaded without waiting
    // for it.
    EXPECT_GT(mount.GetWaiting(), 0);
    // The test's end: the mount answers, and the read it held is dropped.
    mount.Hold(test::TFuseWaits::fwNothing);
    // The held read must end before the test does. Its result arrives after a newer choice and
    // must change neither the reference nor show a box.
    EXPECT_TRUE(fLoop->RunUntil([&] { return !fController.IsOpeningSavedScan(); }, kWaitMs));
    EXPECT_EQ(Reference(), file);
    EXPECT_TRUE(fUser->Boxes().empty());
    // Zero requests from the window's thread over the whole test: the header was read on another
    // thread, and nothing else touched the mount from here.
    EXPECT_EQ(mount.GetAnsweredThreadRequests(), 0);
}

TEST_F(ComparisonControllerTest, ACancelledLoadStopsInsteadOfReadingOn) {
    const std::string file = Save("a.scan");
    // The load (after the header's read) starts only once the cancellation
    // came, as when the window closes during a long load.
    TManualResetEvent started;
    // Every task made by this factory waits for the event, yet the test then waits for
    // IsComparisonLoading with the event unset. The header's read must therefore not come through
    // this factory. The event is captured by reference, so the tasks have to end before the test
    // returns.
    fController.SetEnvironment({.CreateTask = [&started](TTaskProc proc) {
        return TThreadPool::Default().CreateTask([&started, proc] {
            started.WaitFor(INFINITE);
            proc();
        });
    }});
    fController.OpenSavedScan(file);
    ASSERT_TRUE(fLoop->RunUntil([&] { return fController.IsComparisonLoading(); }, kWaitMs));
    // Cancelled while the task still waits, and only then released, so the load finds the
    // cancellation as soon as it starts.
    fController.CancelComparisonLoad();
    started.SetEvent();
    EndLoads();
    EXPECT_EQ(Reference(), "");
    // The missing log line shows that the load did not run to its end; an empty reference alone
    // would also fit a load that finished and was thrown away.
    EXPECT_EQ(LogText().find("Loaded \"" + file + "\""), std::string::npos);
}

TEST_F(ComparisonControllerTest, TheAutomaticComparisonFollowsTheNewestSnapshotAndLeavesAUsersChoice) {
    // Saved first, so it is the older of the two snapshots and must lose to the next one.
    Save("Automatic/data/old.scan", "/data/photos", 7, 0x9);
    const std::string newest = Save("Automatic/data/new.scan", "/data/photos", 7, 0x9);
    fController.StartAutomaticComparison();
    Settle();
    EXPECT_EQ(Reference(), newest);
    EXPECT_TRUE(fController.IsAutomaticReferenceSelected());
    // Unlike a scan the user opens, an automatic reference does not switch the view.
    EXPECT_FALSE(fSession.IsDifferenceView());
    // The same again: reused.
    fController.StartAutomaticComparison();
    Settle();
    EXPECT_FALSE(fController.IsComparisonLoading());
    EXPECT_NE(LogText().find("Reusing automatic comparison \"" + newest + "\"."), std::string::npos);
    // A newer snapshot replaces an automatic reference...
    const std::string newer = Save("Automatic/data/newer.scan", "/data/photos", 7, 0x9);
    fController.StartAutomaticComparison();
    Settle();
    EXPECT_EQ(Reference(), newer);
    // ...but never one the user chose.
    const std::string mine = Save("mine.scan");
    fController.OpenSavedScan(mine);
    Settle();
    // Newer than every other snapshot here, so only the rule that a user's choice stays can keep
    // it from becoming the reference.
    Save("Automatic/data/newest.scan", "/data/photos", 7, 0x9);
    fController.StartAutomaticComparison();
    Settle();
    EXPECT_EQ(Reference(), mine);
    EXPECT_TRUE(fSession.IsDifferenceView());

    // Another volume: the reference goes and the difference view with it.
    ShowScan("/other", 9, "/other");
    // Called with the same root and volume as the scan just shown. The release takes effect within
    // the call, so no Settle is needed.
    fController.ReconcileComparisonReference("/other", 9, "/other");
    EXPECT_EQ(Reference(), "");
    EXPECT_FALSE(fSession.IsDifferenceView());
    EXPECT_NE(LogText().find("Releasing comparison for \"/data/photos\" before scanning \"/other\"."),
              std::string::npos);
}

TEST_F(ComparisonControllerTest, TheChoicesListCompatibleScansAndTheReference) {
    const std::string older = Save("older.scan");
    const std::string whole = Save("whole.scan", "/data");
    Save("music.scan", "/data/music");
    LoadChoices(false);
    // A fatal check, because the next lines read the first entry.
    ASSERT_EQ(fView.Populated.size(), 1u);
    std::vector<std::string> listed;
    for (const TScanHeader& h : fView.Populated[0])
        listed.push_back(h.FileName);
    // Newest first: `whole` was saved after `older`. The scan of /data/music is left out, as it
    // shares nothing with /data/photos, while the one of /data contains it.
    EXPECT_EQ(listed, (std::vector<std::string>{whole, older}));
    EXPECT_EQ(fView.PopulatedSelections[0], "");
    EXPECT_NE(LogText().find("Loaded 2 compatible scan headers in "), std::string::npos);
    EXPECT_NE(LogText().find("Choices changed=True; Error=\"\""), std::string::npos);

    // The same scan without Force loads nothing; with Force and no change the pane stays.
    const int tasks = fTasks;
    LoadChoices(false);
    EXPECT_EQ(fTasks, tasks);
    LoadChoices(true);
    // The forced load did run, one task more, but found the same list. Observers are told only of
    // a changed list, so the count of populated lists stays at one.
    EXPECT_EQ(fTasks, tasks + 1);
    EXPECT_EQ(fView.Populated.size(), 1u);
    EXPECT_NE(LogText().find("Choices changed=False; Error=\"\""), std::string::npos);

    // A reference of another root on the volume is listed anyway, at its place.
    const std::string music = GetSavedScansFolder() + "/music.scan";
    // Its root does not cover the current scan, so opening it asks first; without this answer it
    // would not become the reference.
    fUser->Answer({idYes});
    fController.OpenSavedScan(music);
    Settle();
    EXPECT_EQ(Reference(), music);
    fController.ShowComparisonChoices();
    listed.clear();
    for (const TScanHeader& h : fView.Populated.back())
        listed.push_back(h.FileName);
    // The music scan was saved last, so its place by age is at the top, ahead of the two
    // compatible scans.
    EXPECT_EQ(listed, (std::vector<std::string>{music, whole, older}));
    EXPECT_EQ(fView.PopulatedSelections.back(), music);
}

TEST_F(ComparisonControllerTest, AForcedReloadDuringALoadRunsOnceItCompleted) {
    Save("a.scan");
    fController.BeginComparisonChoiceLoad("/data/photos", 7, "/data", false);
    // Read after the first load began and before the loop runs, so the completion cannot have been
    // handled yet.
    const int tasks = fTasks;
    fController.BeginComparisonChoiceLoad("/data/photos", 7, "/data", true);
    EXPECT_EQ(fTasks, tasks);
    EXPECT_TRUE(fController.IsSavedScanRefreshPending());
    Settle();
    // At its completion, or at the latest on the state timer's next tick (when
    // the completion came before its task had quite ended).
    fController.RefreshComparisonChoicesAfterSavedScanChange();
    Settle();
    // Exactly one more task, whichever of the two roads started the reload: the pending request is
    // used up once.
    EXPECT_EQ(fTasks, tasks + 1);
    EXPECT_FALSE(fController.IsSavedScanRefreshPending());
}

TEST_F(ComparisonControllerTest, ACompletionForAnOlderScanIsIgnoredWithoutATrace) {
    Save("a.scan");
    fController.BeginComparisonChoiceLoad("/data/photos", 7, "/data", false);
    // Another scan started meanwhile.
    fController.ClearComparisonChoices();
    // Waits for the busy flag alone, since the task still runs to its end although its result is
    // no longer wanted.
    EXPECT_TRUE(fLoop->RunUntil([&] { return !fController.IsComparisonChoiceLoadBusy(); }, kWaitMs));
    fLoop->ProcessPendingWork();
    EXPECT_TRUE(fView.Populated.empty());
    // The outdated completion leaves no log line either, so the log speaks only of lists that were
    // taken over.
    EXPECT_EQ(LogText().find("compatible scan headers"), std::string::npos);
    EXPECT_FALSE(fController.IsComparisonChoiceListValid());
}

TEST_F(ComparisonControllerTest, AFailedChoiceLoadKeepsThePreviousList) {
    const std::string file = Save("a.scan");
    LoadChoices(false);
    ASSERT_EQ(fView.Populated.size(), 1u);
    // Replaces the reading of the headers by one that throws, after a first load has succeeded and
    // left a list to keep.
    fController.SetEnvironment({.LoadChoiceHeaders = [](const std::string&, const std::string&, uint32_t,
                                                        const std::string&) -> std::vector<TScanHeader> {
        throw EOSError("Could not read the saved scans", 5);
    }});
    LoadChoices(true);
    EXPECT_EQ(fView.Populated.size(), 1u);
    ASSERT_EQ(fController.GetComparisonChoiceHeaders().size(), 1u);
    EXPECT_EQ(fController.GetComparisonChoiceHeaders()[0].FileName, file);
    // The log counts what this attempt brought, which is nothing, while the controller goes on
    // holding the one header from before.
    EXPECT_NE(LogText().find("Loaded 0 compatible scan headers"), std::string::npos);
    EXPECT_NE(LogText().find("Error=\"EOSError: Could not read the saved scans\""), std::string::npos);
}

TEST_F(ComparisonControllerTest, SavedScanFilesOfAnyChangeAskForAReload) {
    const std::string scans = GetSavedScansFolder();
    struct TCase {
        TFileSystemChangeRecord Change;
        bool Pending;
    };
    // Files ending in .scan or .diff count, at any depth and for any kind of change. The catalog's
    // database file and a temporary file do not. A rename counts by its new name: 0123.tmp
    // becoming c.scan asks for a reload although the old name alone would not.
    const TCase cases[] = {
        {{.FileName = scans + "/a.scan", .ChangeKind = fcDelete}, true},
        {{.FileName = scans + "/Automatic/root/b.diff", .ChangeKind = fcModify}, true},
        {{.FileName = scans + "/scan-catalog.db-wal", .ChangeKind = fcModify}, false},
        {{.FileName = scans + "/0123.tmp", .ChangeKind = fcCreate}, false},
        {{.FileName = scans + "/0123.tmp", .NewFileName = scans + "/c.scan", .ChangeKind = fcRename}, true},
    };
    for (const TCase& c : cases) {
        // A new controller for each case, because a pending request from one case would otherwise
        // still be set in the next.
        TComparisonController controller(fSession, fShell, fOverviewRefreshes);
        controller.SavedScanFolderChanged(c.Change);
        EXPECT_EQ(controller.IsSavedScanRefreshPending(), c.Pending) << c.Change.FileName;
    }
    // The reload waits for an idle window.
    fController.SavedScanFolderChanged(cases[0].Change);
    {
        // The session counts as scanning for as long as this object lives. The refresh called
        // meanwhile keeps the request for a later call instead of losing it.
        test::RunningScanTask scanTask(fSession);
        fController.RefreshComparisonChoicesAfterSavedScanChange();
        EXPECT_TRUE(fController.IsSavedScanRefreshPending());
    }
    const int tasks = fTasks;
    fController.RefreshComparisonChoicesAfterSavedScanChange();
    // The request is cleared when the load starts, not when it ends, so a change that arrives
    // during the load can ask for another.
    EXPECT_FALSE(fController.IsSavedScanRefreshPending());
    EXPECT_EQ(fTasks, tasks + 1);
    Settle();
}

TEST_F(ComparisonControllerTest, AReferenceInUseIsFreedOnlyOnceNothingReadsIt) {
    fController.OpenSavedScan(Save("a.scan"));
    Settle();
    fInUse = true;
    fController.SelectComparison("");
    // The reference is no longer selected, but the reader still holds it, so it waits in the
    // retirement list instead of being freed.
    EXPECT_EQ(fController.GetReferenceRetirement().GetHeldCount(), 1u);
    // A retry while the reader runs must change nothing; it may be called any number of times.
    fController.RetryReferenceScanRetirements();
    EXPECT_EQ(fController.GetReferenceRetirement().GetHeldCount(), 1u);
    fInUse = false;
    fController.RetryReferenceScanRetirements();
    EXPECT_EQ(fController.GetReferenceRetirement().GetHeldCount(), 0u);
}

// The close and the controller's end ask the held loads to stop and go on at
// once: nothing queued runs inside them, and what the loads deliver later is
// dropped or retired without touching what went.
TEST_F(ComparisonControllerTest, TheCloseAndTheControllersEndWaitForNoLoad) {
    const std::string file = Save("a.scan");
    enum class TEnd { teClose, teDestroy };
    // Pairs each kind of load with each way to end. The reference load is begun directly, without
    // the header's read, so its task is made within the call.
    const struct {
        const char* Road;
        std::function<void(TComparisonController&)> Start;
        TEnd End;
    } roads[] = {
        {"a reference load, then the close",
         [&](TComparisonController& c) { c.BeginLoadComparison(file, false); }, TEnd::teClose},
        {"a reference load, then the controller's end",
         [&](TComparisonController& c) { c.BeginLoadComparison(file, false); }, TEnd::teDestroy},
        {"a choice load, then the close",
         [](TComparisonController& c) { c.BeginComparisonChoiceLoad("/data/photos", 7, "/data", true); },
         TEnd::teClose},
        {"a choice load, then the controller's end",
         [](TComparisonController& c) { c.BeginComparisonChoiceLoad("/data/photos", 7, "/data", true); },
         TEnd::teDestroy},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.Road);
        // Every task of the controller waits at the gate.
        auto gate = std::make_shared<TManualResetEvent>();
        // Declared before the controller, whose factory refers to it, so it outlives the
        // controller on every path out of the loop.
        std::vector<ITaskPtr> tasks;
        auto controller = std::make_unique<TComparisonController>(
            fSession, fShell, fOverviewRefreshes,
            TComparisonEnvironment{.CreateTask = [gate, &tasks](TTaskProc proc) {
                // The task holds the gate by value, so the event stays alive for a task that
                // outlasts the controller.
                ITaskPtr task = TThreadPool::Default().CreateTask([gate, proc] {
                    gate->WaitFor(INFINITE);
                    proc();
                });
                tasks.push_back(task);
                return task;
            }});
        road.Start(*controller);
        // Without a task the road would prove nothing: all_of over an empty list is true, and the
        // later wait would succeed at once.
        ASSERT_FALSE(tasks.empty());
        // A call queued before the command; a wait that ran it would open the gate.
        bool ranInside = false;
        // Queued from another thread, as a load would do it. The join makes sure the call is in
        // the queue before the controller is ended.
        std::thread([&] {
            fLoop->Queue([&] {
                ranInside = true;
                gate->SetEvent();
            });
        }).join();
        if (road.End == TEnd::teClose) {
            controller->OnClosing();
            controller->OnClosed();
        } else {
            controller.reset();
        }
        EXPECT_FALSE(ranInside);
        // A wait of zero only looks at the event. It is still unset, so the loads were held
        // throughout and the end returned without them.
        EXPECT_FALSE(gate->WaitFor(0));
        // The loads go on and end; what they queue finds the controller closed or gone.
        gate->SetEvent();
        EXPECT_TRUE(fLoop->RunUntil(
            [&] {
                // Wait(0) asks each task without blocking, so the loop keeps running what the
                // tasks queue.
                return std::all_of(tasks.begin(), tasks.end(), [](const ITaskPtr& t) { return t->Wait(0); });
            },
            kWaitMs));
        // Also runs calls that refer to this round's variables, which must happen before they go
        // out of scope.
        fLoop->ProcessPendingWork();
        // After the close the controller still exists and can be asked: the late results must have
        // left no reference and no load in progress. After its destruction there is nothing left
        // to ask.
        if (controller) {
            EXPECT_EQ(controller->GetReferenceScan(), nullptr);
            EXPECT_FALSE(controller->IsComparisonLoading());
            EXPECT_FALSE(controller->IsComparisonChoiceLoadBusy());
        }
    }
}

} // namespace
} // namespace bh
