// The drive's discoveries with a real session, a shell without a window and
// the file-backed print spooler: which scans start them and in what order,
// print-queue runs that drain before the window may close, and the database
// storage waiting for a blocking reader or the scan's task.

#include "foundation/size_format.h"
#include "main/widgets/drive_discoveries.h"
#include "platform/file_print_spooler.h"
#include "platform/volume_info.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_fixture.h"
#include "support/fake_shell.h"
#include "support/plain_ui_loop_test.h"
#include "support/running_scan_task.h"
#include "support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace bh {
namespace {

// Each test publishes a scan into a real session, sends the notifications a window would send, and
// then checks the service callbacks, the log and the discoveries' own getters. Runs end in the
// background, so a test pumps fLoop until a condition holds before it looks at a result. The
// spooler gate and the blockers stop a run at a known point, which makes the states in between
// checkable. Database rows come from a stub that records each drive root it is asked for. The
// discoveries see session events only while fRegistration is held, and TearDown takes the pieces
// apart in a fixed order.
constexpr TDateTime kNow = 45'000.5;
// The 64-bit base keeps the products below in int64_t: 200 * kMiB is 209715200.
constexpr int64_t kMiB = int64_t{1} << 20;

// The file spooler, held at its first question until the test opens it.
class GatedSpooler : public IPrintSpooler {
public:
    explicit GatedSpooler(IPrintSpoolerPtr inner) : fInner(std::move(inner)) {}
    // Starts open, so only a test that closes it holds runs back. Atomic because the test's thread
    // writes it while a run polls it from another thread.
    std::atomic<bool> Open{true};

    TSpoolDirectory GetSpoolDirectory() override {
        // Blocks the calling thread in 1 ms steps with no timeout. A run must therefore ask from
        // another thread than the test's, which is the one that opens the gate.
        while (!Open.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return fInner->GetSpoolDirectory();
    }
    // Not gated: a closed gate holds only a caller that asks for the spool directory.
    std::unique_ptr<IPrintSpoolerConnection> Connect(TSpoolerResult& result) override {
        return fInner->Connect(result);
    }

private:
    IPrintSpoolerPtr fInner;
};

// Records what the command states saw: the print-queue run starts before the database storage.
class RecordingShell : public test::FakeShell {
public:
    std::function<void()> OnUpdate;
    void UpdateCommandStates() override {
        FakeShell::UpdateCommandStates();
        // An empty std::function throws when called, and the hook is empty except while a test has
        // set it.
        if (OnUpdate)
            OnUpdate();
    }
};

// The temporary folder plays a fixed drive mounted there, its spool folder on it.
class DriveDiscoveriesTest : public test::PlainUiLoopTest {
protected:
    // Declared first because the spooler's file path and then the spooler itself are built from it
    // in their initialisers.
    test::TempFolder fDrive;
    std::string fSpoolerFile = fDrive / "spooler.json";
    std::shared_ptr<GatedSpooler> fSpooler =
        std::make_shared<GatedSpooler>(MakeFilePrintSpooler(fSpoolerFile));
    TScanSession fSession;
    RecordingShell fShell;
    std::vector<TPrintQueueDiscoveryResult> fPrintQueueShown;
    std::vector<std::vector<TDatabaseStorageInfo>> fDatabaseShown;
    std::vector<std::string> fErrors;
    // The database stub can be called off the test's thread, so its record of roots needs a lock.
    // The lists filled by the other services have none and are read directly between loop runs.
    std::mutex fLock;
    std::vector<std::string> fDatabaseRoots; // guarded by fLock
    TOverviewRefreshRequests fOverviewRefreshes;
    std::unique_ptr<TDriveDiscoveries> fDiscoveries;
    TObserverRegistration fRegistration;

    void SetUp() override {
        TSpoolerJob job;
        job.PrinterName = "Office";
        job.JobId = 7;
        job.DocumentName = "poster.pdf";
        job.Status = JOB_STATUS_PRINTED;
        // The clock given to the discoveries returns kNow, so the job's age is 3 whatever the real
        // date.
        job.SubmittedUtc = kNow - 3;
        job.Size = 200 * kMiB;
        // Filled field by field: GCC 12 takes a braced queue's printer name
        // for uninitialised at -O2.
        TFilePrintSpoolerState state;
        state.SpoolDirectory = fDrive.MakeFolder("spool");
        // The reference stays valid only as long as no further queue is added to the vector.
        TFilePrintQueue& office = state.Queues.emplace_back();
        office.Printer.Name = "Office";
        office.Jobs = {job};
        ASSERT_EQ(SaveFilePrintSpoolerState(fSpoolerFile, state), ERROR_SUCCESS);

        TDriveDiscoveriesServices services;
        services.ShowPrintQueue = [this](const TPrintQueueDiscoveryResult& d) {
            fPrintQueueShown.push_back(d);
        };
        services.ShowDatabaseStorage = [this](const std::vector<TDatabaseStorageInfo>& items) {
            fDatabaseShown.push_back(items);
        };
        services.RecordApplicationError = [this](const std::string& caption, const std::string& summary,
                                                 const std::string&) {
            fErrors.push_back(caption + ": " + summary);
        };
        services.PrintQueue = {fSpooler, [] { return kNow; }};
        // Stands in for the real search: it ignores the scan and the cancellation check and
        // returns one row with 2 files and 3 MiB, the values the log is later searched for.
        services.DiscoverDatabaseStorage = [this](TIndexedRootFolder*, const std::string& driveRoot,
                                                  const TDatabaseStorageCancellationCheck&, std::string&) {
            std::lock_guard lock(fLock);
            fDatabaseRoots.push_back(driveRoot);
            TDatabaseStorageInfo row;
            row.InstanceName = "MSSQLSERVER";
            row.Files.resize(2);
            row.Amount = 3 * kMiB;
            return std::vector<TDatabaseStorageInfo>{row};
        };
        fDiscoveries =
            std::make_unique<TDriveDiscoveries>(fSession, fShell, fOverviewRefreshes, std::move(services));
        // Without the registration the session's scan and housekeeping notifications would not
        // reach the discoveries.
        fRegistration = fSession.AddObserver(*fDiscoveries, "Discoveries");
    }
    void TearDown() override {
        // Opened first because a test that stopped at a failed assertion may have left the gate
        // closed, and a held run would then poll forever.
        fSpooler->Open = true;
        // Ends the notifications before their receiver is destroyed on the next line.
        fRegistration.Reset();
        fDiscoveries.reset();
    }

    // A new scan of root on the file system mounted at mount, shown and completed as the window does.
    void ScanAndComplete(const std::string& root, const std::string& mount,
                         uint32_t driveType = DRIVE_FIXED) {
        // The old scan is cancelled under a new generation before the next one starts, so each
        // call also gives up the runs of the call before.
        fSession.NotifyScanCancelling({.Generation = fSession.AdvanceGeneration()});
        TScanStart start;
        start.Path = root;
        fSession.NotifyScanStarting(start);
        fSession.AdvancePresentationGeneration();
        fSession.GetState().PublishCurrentScan(std::make_unique<TIndexedRootFolder>(
            TScanTarget{.RootPath = root, .MountPoint = mount, .DriveType = driveType}));
        TIndexedRootFolder* scan = fSession.GetCurrentScan();
        TScanCompletion completion;
        completion.RunFollowUpWork = true;
        // Needs a fixed drive, a root that is its mount point and no file filter. Scanning the
        // subfolder "sub" of the mounted folder gives false, as does the drive's own root once a
        // filter is set.
        completion.DiscoversDrive = scan->GetTarget().IsFixedDriveRoot() && !fSession.GetViewFileFilter();
        fSession.NotifyScanCompleted(completion);
    }
    size_t DatabaseRuns() {
        // Counts the calls since the fixture was made and is never reset, so a test with several
        // rounds compares it with an earlier value.
        std::lock_guard lock(fLock);
        return fDatabaseRoots.size();
    }
};

TEST_F(DriveDiscoveriesTest, ThePrintQueueRowComesOnlyAfterAScanOfAFixedDrivesRootWithoutAViewFilter) {
    ScanAndComplete(fDrive.Path(), fDrive.Path());
    // Asserted rather than expected, because the lines below index the first element.
    ASSERT_TRUE(fLoop->RunUntil([&] { return !fPrintQueueShown.empty(); }, 10000));
    ASSERT_EQ(fPrintQueueShown.size(), 1u);
    ASSERT_EQ(fPrintQueueShown[0].Jobs.size(), 1u);
    EXPECT_EQ(fPrintQueueShown[0].Jobs[0].DocumentName, "poster.pdf");
    EXPECT_EQ(fPrintQueueShown[0].SpoolDirectory, fDrive / "spool");
    EXPECT_EQ(fDiscoveries->GetPrintQueueJobs().size(), 1u);
    EXPECT_EQ(fDiscoveries->GetPrintQueueSpoolDirectory(), fDrive / "spool");
    EXPECT_NE(Log().find("[PrintQueue] Discovered 1 stale local print job(s), reported size " +
                         FormatByteSize(200 * kMiB) + ", in "),
              std::string::npos);
    EXPECT_TRUE(fErrors.empty());

    // Neither the completion nor a later look (the print-queue review's) starts one for these,
    // once the database storage discovery of the drive's own scan is over.
    ASSERT_TRUE(fLoop->RunUntil([&] { return !fDiscoveries->IsDatabaseStorageDiscoveryRunning(); }, 10000));
    const std::string sub = fDrive.MakeFolder("sub");
    struct Case {
        const char* Name;
        std::string Root;
        uint32_t DriveType;
        bool ViewFilter;
    };
    // Each case breaks just one of the conditions for a discovery and keeps the other two, so a
    // failure points at the condition that was missed.
    for (const Case& c : {Case{"a subfolder", sub, DRIVE_FIXED, false},
                          Case{"with a view filter", fDrive.Path(), DRIVE_FIXED, true},
                          Case{"a removable drive", fDrive.Path(), DRIVE_REMOVABLE, false}}) {
        // The filter lets each file through: its mere presence has to hold the discoveries back,
        // not what it hides.
        fSession.SetViewFilter({.FileFilter = c.ViewFilter ? std::make_shared<test::TWatchingFilter>(
                                                                 [](const TIndexedFile&) { return true; })
                                                           : nullptr});
        ScanAndComplete(c.Root, fDrive.Path(), c.DriveType);
        // Asks directly as well, so the refusal is shown to lie in the discoveries too and not
        // only in the completion's flag.
        fDiscoveries->BeginPrintQueueDiscovery(c.Root);
        EXPECT_EQ(fDiscoveries->GetPrintQueueDriveRoot(), "") << c.Name;
        EXPECT_TRUE(fDiscoveries->GetPrintQueueJobs().empty()) << c.Name;
        EXPECT_TRUE(fDiscoveries->GetDatabaseStoragePendingRoot().empty()) << c.Name;
        EXPECT_FALSE(fDiscoveries->IsDatabaseStorageDiscoveryRunning()) << c.Name;
    }
    fSession.SetViewFilter({});
    // Gives a run started by mistake the time to deliver, otherwise the count below could pass too
    // early. The wait's own result does not matter.
    fLoop->RunUntil([&] { return !fDiscoveries->HasRunningPrintQueueDiscovery(); }, 10000);
    EXPECT_EQ(fPrintQueueShown.size(), 1u);

    // Without a spooler: the run ends with no row and no error.
    std::filesystem::remove(fSpoolerFile);
    ScanAndComplete(fDrive.Path(), fDrive.Path());
    // One result from the first scan plus this empty one; the three refused cases added none.
    ASSERT_TRUE(fLoop->RunUntil([&] { return fPrintQueueShown.size() == 2; }, 10000));
    EXPECT_TRUE(fPrintQueueShown[1].Jobs.empty());
    EXPECT_EQ(fPrintQueueShown[1].SpoolDirectory, "");
    EXPECT_TRUE(fErrors.empty());
}

TEST_F(DriveDiscoveriesTest, PrintQueueRunsDrainBeforeTheWindowMayClose) {
    // Two quick rescans of the same drive: two runs, held by the spooler.
    fSpooler->Open = false;
    ScanAndComplete(fDrive.Path(), fDrive.Path());
    ScanAndComplete(fDrive.Path(), fDrive.Path());
    // The second scan replaces the first run as the current one, yet the first task is still
    // counted until it has drained.
    EXPECT_EQ(fDiscoveries->GetPrintQueueTaskCount(), 2u);
    EXPECT_TRUE(fSession.IsWorkRunning(TWorkHold::whWindowClose));
    // With the gate closed neither run can finish, so the hold on the window must outlast these 30
    // ms of events.
    fLoop->RunFor(30);
    EXPECT_TRUE(fSession.IsWorkRunning(TWorkHold::whWindowClose)) << "neither has drained";

    fSpooler->Open = true;
    ASSERT_TRUE(fLoop->RunUntil([&] { return !fSession.IsWorkRunning(TWorkHold::whWindowClose); }, 10000));
    EXPECT_EQ(fDiscoveries->GetPrintQueueTaskCount(), 0u);
    ASSERT_EQ(fPrintQueueShown.size(), 1u) << "only the second run's result is applied";
    EXPECT_EQ(fPrintQueueShown[0].Jobs.size(), 1u);

    // The close waits: the housekeeping stops the current run, whose
    // cancelled result drains without being applied.
    fSpooler->Open = false;
    fDiscoveries->BeginPrintQueueDiscovery(fDrive.Path());
    fSession.SetCloseWait(TCloseWait::cwRunningWork, true);
    fSession.NotifyHousekeeping();
    // The run stops being the current one at once, while its task still holds the window until the
    // spooler lets it return.
    EXPECT_EQ(fDiscoveries->GetPrintQueueDriveRoot(), "");
    EXPECT_TRUE(fSession.IsWorkRunning(TWorkHold::whWindowClose));
    fSpooler->Open = true;
    ASSERT_TRUE(fLoop->RunUntil([&] { return !fSession.IsWorkRunning(TWorkHold::whWindowClose); }, 10000));
    EXPECT_EQ(fPrintQueueShown.size(), 1u);
}

TEST_F(DriveDiscoveriesTest, TheDatabaseStorageWaitsForABlockingReaderOrTheScanTaskAndTheTimerStartsIt) {
    struct Blocker {
        const char* Name;
        // The returned function owns the lease or task through a shared pointer, so the blocker
        // lives on after Hold returns.
        std::function<std::function<void()>(TScanSession&)> Hold; // gives the release
    };
    const Blocker blockers[] = {
        {"a blocking tree reader",
         [](TScanSession& session) {
             ITreeReaderLeasePtr lease = session.TryAcquireTreeReaderLease(
                 session.GetCurrentScan(), session.GetGeneration(), {.HoldsAnalysesBack = true});
             EXPECT_TRUE(lease);
             return std::function<void()>([lease] { lease->Complete(); });
         }},
        {"the scan's task",
         [](TScanSession& session) {
             auto task = std::make_shared<test::RunningScanTask>(session);
             return std::function<void()>([task] { task->End(); });
         }},
    };
    // The discoveries report the root with a closing slash although they are started with the path
    // without one.
    const std::string driveRoot = fDrive.Path() + "/";
    for (const Blocker& b : blockers) {
        // Published without a completion notification, so the only request for a database run is
        // the explicit one below.
        fSession.GetState().PublishCurrentScan(std::make_unique<TIndexedRootFolder>(
            TScanTarget{.RootPath = fDrive.Path(), .MountPoint = fDrive.Path(), .DriveType = DRIVE_FIXED}));
        const std::function<void()> release = b.Hold(fSession);
        const size_t runs = DatabaseRuns();
        const size_t shown = fDatabaseShown.size();
        fDiscoveries->StartDatabaseStorageDiscoveryForPath(fDrive.Path());
        // A housekeeping tick while the blocker is held must leave the root pending instead of
        // starting or dropping it.
        fSession.NotifyHousekeeping();
        EXPECT_EQ(fDiscoveries->GetDatabaseStoragePendingRoot(), driveRoot) << b.Name;
        EXPECT_FALSE(fDiscoveries->IsDatabaseStorageDiscoveryRunning()) << b.Name;

        release();
        fSession.NotifyHousekeeping();
        EXPECT_EQ(fDiscoveries->GetDatabaseStoragePendingRoot(), "") << b.Name;
        ASSERT_TRUE(fLoop->RunUntil([&] { return fDatabaseShown.size() == shown + 1; }, 10000)) << b.Name;
        EXPECT_EQ(DatabaseRuns(), runs + 1) << b.Name;
        ASSERT_EQ(fDatabaseShown.back().size(), 1u);
        // The next round takes its own lease or task on this session, so readers left from this
        // run have to be gone first.
        fLoop->RunUntil([&] { return !fSession.HasActiveTreeReaders(); }, 10000);
    }
    {
        std::lock_guard lock(fLock);
        EXPECT_EQ(fDatabaseRoots, (std::vector<std::string>{driveRoot, driveRoot}));
    }
    const std::string log = Log();
    EXPECT_NE(log.find("[DatabaseStorage] Discovered 1 local SQL Server storage entries in "),
              std::string::npos);
    // The elapsed time between the two parts varies from run to run, so the line is matched in two
    // pieces.
    EXPECT_NE(log.find(" ms without opening a database connection.\r\n"), std::string::npos);
    EXPECT_NE(log.find("[DatabaseStorage] Instance=\"MSSQLSERVER\"; Files=2; Allocated=" +
                       FormatByteSize(3 * kMiB) + ".\r\n"),
              std::string::npos);

    // A root left pending for another drive than the shown scan's is dropped.
    std::function<void()> release = blockers[0].Hold(fSession);
    fDiscoveries->StartDatabaseStorageDiscoveryForPath(fDrive.Path());
    // The pending root belongs to the temporary drive and the shown scan is now "/other", so the
    // tick after the release drops it and the count stays at the 2 runs of the loop.
    fSession.GetState().PublishCurrentScan(std::make_unique<TIndexedRootFolder>(
        TScanTarget{.RootPath = "/other", .MountPoint = "/other", .DriveType = DRIVE_FIXED}));
    release();
    fSession.NotifyHousekeeping();
    EXPECT_EQ(fDiscoveries->GetDatabaseStoragePendingRoot(), "");
    EXPECT_EQ(DatabaseRuns(), 2u);
}

TEST_F(DriveDiscoveriesTest, TheDiscoveriesStartCancelAndClearInTheOverviewsOrder) {
    // Each step notes which of the print-queue (P) and database (D) runs are under way.
    std::vector<std::string> steps;
    auto note = [&](const std::string& step) {
        const bool printQueue = !fDiscoveries->GetPrintQueueDriveRoot().empty();
        // A database run may be pending, running or already over when a step is noted. The count
        // of calls covers the last case, so a quick run still shows as D.
        const bool database = !fDiscoveries->GetDatabaseStoragePendingRoot().empty() ||
                              fDiscoveries->IsDatabaseStorageDiscoveryRunning() || DatabaseRuns() > 0;
        steps.push_back(step + " " + (printQueue ? "P" : "-") + (database ? "D" : "-"));
    };
    auto hook = [&](const std::string& name) {
        // The name is copied because the parameter is gone once hook returns, while the hooks are
        // called later.
        return TDriveDiscoveryHook{.Start = [&, name](const std::string&) { note(name + " start"); },
                                   .Cancel = [&, name] { note(name + " cancel"); },
                                   .Clear = [&, name] { note(name + " clear"); }};
    };
    fDiscoveries->SetInstalledAppsHook(hook("apps"));
    TDriveDiscoveryHook windows = hook("windows");
    windows.Start = [&](const std::string&) {
        note("windows start");
        throw std::runtime_error("no handlers");
    };
    fDiscoveries->SetWindowsCleanupHook(windows);
    fShell.OnUpdate = [&] { note("print queue started"); };

    ScanAndComplete(fDrive.Path(), fDrive.Path());
    // Command state updates after this point, such as those at a run's end, would add steps at
    // unpredictable moments.
    fShell.OnUpdate = nullptr;
    note("completed");
    // Both hooks are cancelled, then both cleared, then both started. "P-" shows the print-queue
    // run under way before the database storage was even pending.
    EXPECT_EQ(steps, (std::vector<std::string>{"apps cancel --", "windows cancel --", "apps clear --",
                                               "windows clear --", "apps start --", "windows start --",
                                               "print queue started P-", "completed PD"}));
    EXPECT_NE(Log().find("[ScanOverview] Starting post-scan discovery work for \"" + fDrive.Path() + "\"."),
              std::string::npos);
    EXPECT_NE(Log().find("[WindowsCleanupDiscovery] Could not start discovery: "), std::string::npos)
        << "a failing start is logged and the others go on";

    steps.clear();
    fSession.NotifyScanCancelling({.Generation = fSession.AdvanceGeneration()});
    ASSERT_EQ(steps.size(), 2u);
    // Cut off before the database letter, which is left open here. The P proves that the hooks are
    // cancelled while the print-queue run is still current; it is given up by the time the
    // notification returns.
    EXPECT_EQ(steps[0].substr(0, 13), "apps cancel P");
    EXPECT_EQ(steps[1].substr(0, 16), "windows cancel P");
    EXPECT_EQ(fDiscoveries->GetPrintQueueDriveRoot(), "");
    EXPECT_EQ(fDiscoveries->GetDatabaseStoragePendingRoot(), "");
    // The hooks refer to locals of this test, but the discoveries live until TearDown and must not
    // call them after the body ends.
    fDiscoveries->SetInstalledAppsHook({});
    fDiscoveries->SetWindowsCleanupHook({});
    fLoop->RunUntil(
        [&] { return !fDiscoveries->HasRunningPrintQueueDiscovery() && !fSession.HasActiveTreeReaders(); },
        10000);
}

} // namespace
} // namespace bh
