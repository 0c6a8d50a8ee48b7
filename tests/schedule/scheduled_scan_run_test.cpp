// The scheduled run in this process, with the scan and the overview
// injected: results saved full and then as deltas, a name taken in the same
// second, the pruning of results and reports, the report itself, the exit
// codes with their last-run.txt, the wait for another run's lock, and stops.

#include "foundation/diagnostic_log.h"
#include "platform/durable_file.h"
#include "platform/file_system.h"
#include "platform/local_time.h"
#include "platform/text.h"
#include "savedscans/automatic_snapshot.h"
#include "savedscans/saved_scan.h"
#include "savedscans/scan_catalog.h"
#include "savedscans/scheduled_reports.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "schedule/last_run_file.h"
#include "schedule/recording_systemd.h"
#include "schedule/schedule_test_support.h"
#include "schedule/scheduled_scan_run.h"
#include "schedule/scheduled_scan_tasks.h"
#include "support/as_nobody.h"
#include "support/fed_tool.h"
#include "support/file_helpers.h"
#include "support/nobody_process.h"
#include "support/run_tool.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

// The braces belong to the id. It goes into the arguments, the expected last-run.txt and the
// expected log lines in this one spelling, so a run that reformatted it would fail the
// comparisons.
const std::string kId = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
// The bits the saved-scan writer sets of itself, whoever asks for the file.
constexpr uint32_t kWriterFlags = kScanFlagKeysKeepCase | kScanFlagSerialOfMountFolder;

// Fixture that drives RunScheduledScan() with ready-made arguments and injected services, then
// judges it by what it leaves on disk and in the log. Arguments() and Services() return fresh
// copies, so a test changes only the fields it is about. Results(), Reports() and LastRun() read
// the output folder anew on each call, so after a second run they describe the second run; a test
// that needs the earlier state has to keep it in a variable.
class ScheduledScanRunTest : public test::ScheduleTest {
protected:
    // Twelve is more than the results a test here saves under this setting, so nothing is pruned
    // until a test lowers KeepLast itself.
    TScheduledScanArguments Arguments() const {
        TScheduledScanArguments a;
        a.ScheduleId = kId;
        a.Name = "Nightly";
        a.ScanPath = fTree;
        a.OutputDirectory = fOut;
        a.KeepLast = 12;
        return a;
    }
    // The scan service holds a pointer to the fixture and looks at fBeforeScan only when a scan
    // starts. A hook can therefore be set or cleared after the services were built.
    TScheduledScanRunServices Services() {
        TScheduledScanRunServices s;
        s.ScanRoot = [this](const std::string& path, bool& direct,
                            const std::function<void(TIndexedRootFolder&)>& created) {
            // An output parameter, so it is set before anything in the scan can throw.
            direct = false;
            auto root = std::make_unique<TIndexedRootFolder>(MakeScanTarget(path));
            // The run receives the root before CheckInitialize(), while the scan is still to come.
            // fBeforeScan then gets the same object, so what a hook records on it is there before
            // the scan goes on.
            created(*root);
            if (fBeforeScan)
                fBeforeScan(*root);
            root->CheckInitialize();
            return root;
        };
        // The overview is fixed and never looks at the scanned root, so report tests do not depend
        // on the tree. Its caption depends only on whether a reference scan was passed, which lets
        // the report text prove that a later run found an earlier result.
        s.CalculateOverview = [](TIndexedRootFolder*, const TSavedScan* reference) {
            TScanOverviewResult overview;
            overview.ChangeCaption = reference ? "2 folders grew" : "";
            TOverviewEntry entry;
            entry.Kind = oekFolder;
            // Angle brackets, an ampersand and quotes all have a meaning in HTML, so this caption
            // comes back whole from a parser only if the report writer escapes it.
            entry.Caption = "photos <2024> & \"raw\"";
            entry.Path = "/data/photos";
            entry.Amount = 123456789;
            entry.BarValue = 123456789;
            overview.Concentrations.push_back(entry);
            return overview;
        };
        return s;
    }
    // Filtering by extension leaves last-run.txt out of the counts. A run that was refused may not
    // have made the folder at all, and that counts as no results.
    std::vector<std::string> Results() const {
        std::vector<std::string> names;
        if (!DirectoryExists(fOut))
            return names;
        for (const std::string& name : ListRegularFileNames(fOut))
            if (name.ends_with(".scan") || name.ends_with(".diff"))
                names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> Reports() const {
        const std::string folder = fOut + "/Reports";
        std::vector<std::string> names =
            DirectoryExists(folder) ? ListRegularFileNames(folder) : std::vector<std::string>{};
        std::sort(names.begin(), names.end());
        return names;
    }
    // A file that cannot be read marks the test as failed but does not end it; the caller then
    // goes on with a default record.
    TLastRunRecord LastRun() const {
        TLastRunRecord record;
        EXPECT_TRUE(ReadLastRunFile(fOut, record));
        return record;
    }
    // The file as the run writes it, with its own time.
    void ExpectLastRunFile(int32_t code, const std::string& message, const std::string& result = "",
                           const std::string& report = "", const std::string& exported = "") const {
        TLastRunRecord expected;
        // The time of the run cannot be predicted, so it is copied from the file itself. Every
        // other field is compared with a value the test states or derives.
        expected.Time = LastRun().Time;
        expected.ExitCode = code;
        expected.ScheduleId = kId;
        expected.ScanPath = fTree;
        expected.Result = result;
        expected.OverviewReport = report;
        expected.DataExport = exported;
        expected.Message = message;
        // Depends on who runs the tests, so the same expectation holds for root and for an
        // ordinary user.
        expected.Elevated = IsEffectiveRootForTest();
        // Compares the whole text, not parsed fields: an additional, absent or reordered line
        // fails too. An unreadable file becomes an empty string and fails as well.
        EXPECT_EQ(ReadFileBytes(fOut + "/last-run.txt").value_or(""), FormatLastRunFile(expected));
    }
    static bool IsEffectiveRootForTest() { return ::geteuid() == 0; }
    // Lets another process hold the lock that scheduled runs share, as a second run would. The
    // caller must keep the returned object for as long as the lock is needed. The marker file is
    // not removed, so a second call in the same test would see the old marker and return before
    // the lock is held.
    std::unique_ptr<test::FedTool> HoldScanLock() {
        ForceDirectories(GetSavedScansFolder() + "/Scheduled");
        const std::string held = fHome / "held";
        // The flock command takes the lock first and only then starts the shell, so the marker
        // proves that the lock is held. After that cat waits for input, and the lock lasts until
        // cat ends.
        auto holder = std::make_unique<test::FedTool>(
            std::vector<std::string>{"flock", GetSavedScansFolder() + "/Scheduled/.scan.lock", "sh", "-c",
                                     "touch '" + held + "'; cat"});
        EXPECT_TRUE(test::WaitForFile(held));
        return holder;
    }

    // A tree large enough for a delta of a few changes to stay small.
    std::string MakeTree(int files = 200) const {
        // File i holds i bytes: file0.txt is empty and file199.txt has 199, together 19900 bytes
        // for the default 200 files.
        for (int i = 0; i < files; ++i)
            fHome.WriteFile("tree/base/file" + std::to_string(i) + ".txt",
                            std::string(static_cast<size_t>(i), 'x'));
        return fTree;
    }

    std::string fTree = fHome.MakeFolder("tree");
    // Only the path is set here; the folder is left for the run to create. Tests that need
    // something in it beforehand make it themselves. It lies outside fTree, so saved results never
    // change the tree being scanned.
    std::string fOut = fHome / "data/Tollerbyworks/Brenhavel/Scans/Scheduled/Nightly";
    // Empty means no hook. It stays set for later runs in the same test until it is cleared.
    std::function<void(TIndexedRootFolder&)> fBeforeScan;
};

TEST_F(ScheduledScanRunTest, SavesAFullBaseThenDeltasAndCataloguesThem) {
    MakeTree();
    fHome.WriteFile("tree/a.txt", std::string(5000, 'a'));
    fHome.WriteFile("tree/sub/b.txt", "bb");
    EXPECT_EQ(RunScheduledScan(Arguments(), Services()), 0);
    ASSERT_EQ(Results().size(), 1u);
    const std::string first = fOut + "/" + Results()[0];
    const TScanHeader header = TSavedScan::GetHeader(first);
    // With the writer's own bits masked out, the flags must equal the scheduled bit exactly. A
    // partial bit set by mistake would fail here.
    EXPECT_EQ(header.Flags & ~kWriterFlags, kScanFlagScheduled);
    EXPECT_EQ(header.HashSize, 8);
    EXPECT_EQ(header.DisplayName, "Nightly");
    EXPECT_EQ(header.ScheduleName, "Nightly");
    // The name ends in a token made from the mount point of the scanned tree, not from the tree's
    // path or the schedule's name.
    EXPECT_TRUE(
        Results()[0].ends_with("-" + AutomaticSnapshotToken(MakeScanTarget(fTree).MountPoint) + ".scan"));
    EXPECT_NE(
        LogText().find("[ScheduledScan] Created a new compact full result base with 8-byte path hashes."),
        std::string::npos);
    EXPECT_NE(
        LogText().find("[ScheduledScan] Starting. Id=\"" + kId + "\"; Path=\"" + fTree + "\"; Elevated="),
        std::string::npos);
    ExpectLastRunFile(0, "Scheduled scan completed successfully.", first);
    // The catalogue is asked for the full path of the result, so a result that was saved but never
    // catalogued is noticed.
    bool catalogued = false;
    for (const TScanHeader& h : LoadScanCatalogHeaders(GetSavedScansFolder()))
        catalogued = catalogued || h.FileName == first;
    EXPECT_TRUE(catalogued);

    EXPECT_EQ(RunScheduledScan(Arguments(), Services()), 0);
    const std::vector<std::string> results = Results();
    ASSERT_EQ(results.size(), 2u);
    const auto diff = std::find_if(results.begin(), results.end(),
                                   [](const std::string& n) { return n.ends_with(".diff"); });
    ASSERT_NE(diff, results.end());
    // The link is the artifact id in the two headers, not the file name.
    EXPECT_EQ(TSavedScan::GetHeader(fOut + "/" + *diff).BaseArtifactId, header.ArtifactId);
    EXPECT_NE(LogText().find("Created delta result based on \"" + first + "\"."), std::string::npos);
    EXPECT_EQ(ListRegularFileNames(fOut).size(), 3u) << "two results and last-run.txt, no temporary file";
}

TEST_F(ScheduledScanRunTest, AResultOfTheSameSecondIsNeverReplaced) {
    fHome.WriteFile("tree/a.txt", "a");
    ASSERT_TRUE(ForceDirectories(fOut));
    // Whatever second the run names its result in, that name is taken.
    TScheduledScanArguments other = Arguments();
    other.ScheduleId = "not a GUID"; // no delta base: a full result
    const std::string token = AutomaticSnapshotToken(MakeScanTarget(fTree).MountPoint);
    const int64_t now = CurrentUnixSeconds();
    // Takes the names of five seconds, from now to now + 4, because the run picks its second a
    // little later than this loop. If it starts two seconds on, its first choice is still taken.
    for (int64_t s = now; s < now + 5; ++s) {
        const std::string name = AutomaticSnapshotFileName(fOut, token, MomentToLocalTime(s));
        WriteFileBytesAtomic(name, "earlier result");
    }
    EXPECT_EQ(RunScheduledScan(other, Services()), 0);
    const std::string result = LastRun().Result;
    // The run moves on to the first free number. With the plain name taken, that is the suffix -2.
    EXPECT_TRUE(result.ends_with("-" + token + "-2.scan")) << result;
    // All five files must keep their text, not just the one whose second the run met.
    for (int64_t s = now; s < now + 5; ++s)
        EXPECT_EQ(ReadFileBytes(AutomaticSnapshotFileName(fOut, token, MomentToLocalTime(s))).value_or(""),
                  "earlier result");
}

// Builds the chain F1, D1, D2, F2, where both deltas rest on F1. Keeping the last two means D2 and
// F2; D1 can go because D2 does not need it, while F1 has to stay or D2 could no longer be read.
TEST_F(ScheduledScanRunTest, PruningKeepsTheBaseOfAKeptDelta) {
    MakeTree();
    TScheduledScanArguments a = Arguments();
    auto run = [&](const std::string& expectedExtension) {
        // Puts at least 20 ms between the results of two runs, even where both fall in the same
        // second.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(RunScheduledScan(a, Services()), 0);
        // Takes the name from last-run.txt, so the path returned is that of the result just
        // written, whatever else the folder holds.
        EXPECT_TRUE(LastRun().Result.ends_with(expectedExtension)) << LastRun().Result;
        return LastRun().Result;
    };
    const std::string f1 = run(".scan");
    fHome.WriteFile("tree/b.txt", "b");
    const std::string d1 = run(".diff");
    fHome.WriteFile("tree/c.txt", "c");
    const std::string d2 = run(".diff");
    // Adds 400 files to a base of about 200. A delta would hold more entries than the base itself,
    // so the run starts a new full result.
    for (int i = 0; i < 400; ++i)
        fHome.WriteFile("tree/many/file" + std::to_string(i) + ".txt", "x");
    // Lowered only for the last run; the three before it had a limit of 12 and deleted nothing.
    a.KeepLast = 2;
    const std::string f2 = run(".scan");
    EXPECT_NE(LogText().find("Creating a new full base instead of a delta: "), std::string::npos);
    EXPECT_FALSE(FileExists(d1));
    EXPECT_TRUE(FileExists(f1)) << "D2 still refers to it";
    EXPECT_TRUE(FileExists(d2));
    EXPECT_TRUE(FileExists(f2));
}

// Two schedules save in one folder: every result is read as before, but a
// schedule prunes only its own results and their reports.
TEST_F(ScheduledScanRunTest, PruningRemovesOnlyTheSchedulesOwnResults) {
    MakeTree();
    TScheduledScanArguments first = Arguments();
    first.SaveOverviewReport = true;
    for (int i = 0; i < 3; ++i) {
        fHome.WriteFile("tree/x" + std::to_string(i) + ".txt", "x");
        EXPECT_EQ(RunScheduledScan(first, Services()), 0);
    }
    const std::vector<std::string> own = Results();
    ASSERT_EQ(own.size(), 3u);
    const std::vector<std::string> ownReports = Reports();
    ASSERT_EQ(ownReports.size(), 3u);
    TScheduledScanArguments other = first;
    // Name, scan path and folder are the same for both schedules. Only the id can tell whose
    // results are whose.
    other.ScheduleId = "{1A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
    // The first schedule has three results in the folder. A pruning that counted files instead of
    // owners would delete from them at this limit.
    other.KeepLast = 1;
    for (int i = 0; i < 2; ++i) {
        fHome.WriteFile("tree/y" + std::to_string(i) + ".txt", "y");
        EXPECT_EQ(RunScheduledScan(other, Services()), 0);
    }
    const std::vector<std::string> after = Results();
    for (const std::string& name : own)
        EXPECT_NE(std::find(after.begin(), after.end(), name), after.end()) << name;
    // The second schedule saved a full result and then a delta. At a limit of one the delta is
    // kept and brings its base along, which makes 3 + 2 = 5 results.
    EXPECT_EQ(after.size(), own.size() + 2) << "the other's delta keeps its base";
    const std::vector<std::string> reportsAfter = Reports();
    for (const std::string& name : ownReports)
        EXPECT_NE(std::find(reportsAfter.begin(), reportsAfter.end(), name), reportsAfter.end()) << name;
    // A report needs no base, so of the second schedule's two reports only the newer stays: 3 + 1
    // = 4, although both of its results are still there.
    EXPECT_EQ(reportsAfter.size(), ownReports.size() + 1);
}

// A link planted as the Reports folder ends the run (exit 5); nothing is
// written where it leads.
TEST_F(ScheduledScanRunTest, ALinkAsTheReportsFolderEndsTheRun) {
    fHome.WriteFile("tree/a.txt", "a");
    const std::string elsewhere = fHome.MakeFolder("elsewhere");
    ASSERT_TRUE(ForceDirectories(fOut));
    // The link leads to an existing, writable folder, so a run that followed it would succeed and
    // leave its report there.
    ASSERT_EQ(::symlink(elsewhere.c_str(), (fOut + "/Reports").c_str()), 0);
    TScheduledScanArguments a = Arguments();
    a.SaveOverviewReport = true;
    EXPECT_EQ(RunScheduledScan(a, Services()), 5);
    EXPECT_EQ(LastRun().Message, "EOSError: The reports folder \"" + fOut + "/Reports\" is a symbolic link.");
    // The scan is saved before the reports folder is looked at, so its result survives the failed
    // run and last-run.txt names it.
    EXPECT_TRUE(FileExists(LastRun().Result));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// The user nobody owns a folder above root's results folder and swaps the
// results folder for a link to another schedule's folder (and back) again
// and again. Root's run refuses the folder every time; nothing of the other
// schedule's folder changes and root writes nothing below nobody's folder.
TEST_F(ScheduledScanRunTest, RootRefusesAResultsFolderAnotherUserCanSwap) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act for the user nobody";
    constexpr int kTrials = 20;
    fHome.WriteFile("tree/a.txt", "a");
    // The user nobody must be able to pass through the test's home folder to reach the one it will
    // own.
    test::SetMode(fHome.Path(), 0755);
    // The other schedule's folder: three results, their reports and last-run.txt.
    const std::string victim = fHome / "victim";
    TScheduledScanArguments owner = Arguments();
    owner.ScheduleId = "{2A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
    owner.OutputDirectory = victim;
    owner.SaveOverviewReport = true;
    for (int i = 0; i < 3; ++i) {
        fHome.WriteFile("tree/v" + std::to_string(i) + ".txt", "v");
        ASSERT_EQ(RunScheduledScan(owner, Services()), 0);
    }
    // Records inode and content for each path. A file replaced by an identical copy gets another
    // inode, so it shows up even though its bytes are the same.
    auto snapshot = [](const std::string& folder) {
        std::map<std::string, std::pair<uintmax_t, std::string>> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            struct stat st {};
            ::lstat(entry.path().c_str(), &st);
            entries[entry.path().string()] = {st.st_ino, ReadFileBytes(entry.path().string()).value_or("")};
        }
        return entries;
    };
    const auto before = snapshot(victim);
    ASSERT_EQ(before.size(), 8u) << "3 results, last-run.txt, Reports and its 3 reports";

    const std::string mallory = fHome.MakeFolder("mallory");
    // Owning this folder is what lets nobody create, remove and swap the names in it, whoever owns
    // the things they lead to.
    ASSERT_EQ(::chown(mallory.c_str(), test::kNobodyId, test::kNobodyId), 0);
    const std::string out = mallory + "/out";
    // Signals once before the loop, so the trials do not begin before the other process runs. The
    // loop has no end of its own; Stop() ends it.
    test::TNobodyProcess swapper([&](const test::TNobodyProcess::TChannel& channel) {
        channel.Signal();
        // One round leaves the name as a link, then absent, then a real folder, then absent again.
        // Over the trials root's run can meet any of these states, also between two of its own
        // steps.
        for (;;) {
            ::symlink(victim.c_str(), out.c_str());
            ::unlink(out.c_str());
            ::mkdir(out.c_str(), 0777);
            ::rmdir(out.c_str());
        }
    });
    ASSERT_TRUE(swapper.WaitForSignal(10000)) << "the other user's process did not start";
    TScheduledScanArguments a = Arguments();
    a.OutputDirectory = out;
    a.KeepLast = 1;
    // With the report on, a run that went through the link would leave a result, a report and a
    // new last-run.txt in the other folder, which the comparison below would show.
    a.SaveOverviewReport = true;
    for (int trial = 0; trial < kTrials; ++trial)
        ASSERT_EQ(RunScheduledScan(a, Services()), 5) << "trial " << trial;
    // Stopped before the folders are read, so that nothing moves while they are listed.
    swapper.Stop();
    // The message names the parent folder, not the results folder: whoever owns the parent can
    // exchange what lies in it.
    EXPECT_NE(LogText().find("The output folder cannot be used by a scheduled run as root: \"" + mallory +
                             "\" can be changed by another user."),
              std::string::npos);
    EXPECT_EQ(snapshot(victim), before);
    // The link or the empty folder may still be there from the last round. The iterator does not
    // enter linked folders by default, so only files really below this folder are looked at.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mallory))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

TEST_F(ScheduledScanRunTest, WritesTheReportAndPrunesReportsByRun) {
    fHome.WriteFile("tree/a.txt", "a");
    TScheduledScanArguments a = Arguments();
    a.SaveOverviewReport = true;
    a.KeepLast = 2;
    EXPECT_EQ(RunScheduledScan(a, Services()), 0);
    const TLastRunRecord first = LastRun();
    ASSERT_FALSE(first.OverviewReport.empty());
    const TScanHeader header = TSavedScan::GetHeader(first.Result);
    // The report takes its stamp from the creation time in the result's header, not from the
    // clock, so a report can be matched to its result by name.
    EXPECT_EQ(first.OverviewReport,
              fOut + "/Reports/" + FormatReportStamp(header.FileCreateDateUtc) + "-overview.html");
    ExpectLastRunFile(0, "Scheduled scan and report completed successfully.", first.Result,
                      first.OverviewReport);
    const std::string html = ReadFileBytes(first.OverviewReport).value_or("");
    // The three bytes of the UTF-8 byte order mark, which tell a browser the encoding of a local
    // file.
    EXPECT_TRUE(html.starts_with("\xEF\xBB\xBF"));
    EXPECT_NE(html.find("No previous successful scheduled scan is available."), std::string::npos);
    // A real HTML parser reads the report. Python's warnings are turned off because they could mix
    // with the output compared below.
    const test::ToolResult parsed =
        test::RunTool({"/usr/bin/python3", "-W", "ignore",
                       std::string(BH_OVERVIEW_READERS) + "/parse_report.py", first.OverviewReport});
    EXPECT_EQ(parsed.ExitCode, 0) << parsed.Output;
    // The parser prints quotes with a backslash before them. The brackets and the ampersand are
    // back in their plain form, so they were escaped once and not twice.
    EXPECT_NE(parsed.Output.find("photos <2024> & \\\"raw\\\""), std::string::npos) << parsed.Output;

    // Two more runs make three in all, one over the limit of two, so the report of the first run
    // has to go.
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(RunScheduledScan(a, Services()), 0);
    }
    EXPECT_NE(ReadFileBytes(LastRun().OverviewReport).value_or("").find("2 folders grew"), std::string::npos);
    const std::vector<std::string> reports = Reports();
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_FALSE(FileExists(first.OverviewReport));

    // A CSV export of the duplicates instead.
    a.SaveOverviewReport = false;
    a.ReportDataKind = ssrdDuplicates;
    a.ReportDataFormat = ssrfCsv;
    EXPECT_EQ(RunScheduledScan(a, Services()), 0);
    // The tree holds a single file and so no duplicates, yet the export file is still written and
    // recorded.
    EXPECT_TRUE(LastRun().DataExport.ends_with("-duplicate-files.csv")) << LastRun().DataExport;
    EXPECT_TRUE(FileExists(LastRun().DataExport));
    EXPECT_EQ(LastRun().OverviewReport, "");
}

// The steps share one output folder and build on each other: each sets up one way to fail and
// checks the exit code and last-run.txt. What a step leaves behind has to be undone before the
// next, and the blocked lock comes last because nothing removes it again.
TEST_F(ScheduledScanRunTest, EndsWithTheCodeOfWhatWentWrong) {
    fHome.WriteFile("tree/a.txt", "a");
    // The output folder on a network file system.
    TScheduledScanRunServices network = Services();
    // The second mount covers the output folder but not the scanned tree, so the refusal can come
    // from the output side alone.
    network.ReadMounts = [this] {
        return ParseMountInfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:50 / " + fHome.Path() +
                              "/data rw - nfs4 server:/export rw\n");
    };
    EXPECT_EQ(RunScheduledScan(Arguments(), network), 3);
    ExpectLastRunFile(3, "Scheduled scans cannot access network paths.");
    EXPECT_TRUE(Results().empty());

    TScheduledScanArguments missing = Arguments();
    missing.ScanPath = fHome / "gone";
    EXPECT_EQ(RunScheduledScan(missing, Services()), 4);
    EXPECT_EQ(LastRun().Message, "The scan path is unavailable.");
    // This record carries the absent path, which is why the shared check, which expects fTree, is
    // not used here.
    EXPECT_EQ(LastRun().ScanPath, fHome / "gone");

    TScheduledScanRunServices failing = Services();
    failing.ScanRoot =
        [](const std::string&, bool&,
           const std::function<void(TIndexedRootFolder&)>&) -> std::unique_ptr<TIndexedRootFolder> {
        throw EOSError("The device is not ready.", ERROR_NOT_READY);
    };
    EXPECT_EQ(RunScheduledScan(Arguments(), failing), 5);
    ExpectLastRunFile(5, "EOSError: The device is not ready.");
    EXPECT_NE(LogText().find("Finished. Id=\"" + kId +
                             "\"; ExitCode=5; Message=\"EOSError: The device is not ready.\""),
              std::string::npos);

    // Folders the run could not read (corrupt records a reader skipped count
    // as one): saved as partial, exit 6, and the report all the same, its
    // header saying so; the export as well.
    fBeforeScan = [](TIndexedRootFolder& root) {
        // The text speaks of five records but the call adds one folder, and the message below
        // counts folders.
        root.AddFailedFolder(root.GetFullPath(), 1392, "5 corrupt NTFS records were skipped.", false);
    };
    TScheduledScanArguments withReport = Arguments();
    withReport.SaveOverviewReport = true;
    const std::string partialMessage = "Scheduled scan was saved with 1 inaccessible or unreadable folder.";
    EXPECT_EQ(RunScheduledScan(withReport, Services()), 6);
    const TLastRunRecord partial = LastRun();
    EXPECT_EQ(TSavedScan::GetHeader(partial.Result).Flags & ~kWriterFlags,
              kScanFlagScheduled | kScanFlagPartial);
    ASSERT_EQ(Reports().size(), 1u);
    ExpectLastRunFile(6, partialMessage, partial.Result, partial.OverviewReport);
    const std::string html = ReadFileBytes(partial.OverviewReport).value_or("");
    const size_t headerEnd = html.find("</header>");
    // A note that is absent gives npos, which is never less than headerEnd, so this fails for an
    // absent note as well as for one below the header.
    EXPECT_LT(html.find("1 folder could not be read; what they hold is not in this report."), headerEnd);
    TScheduledScanArguments withExport = Arguments();
    withExport.ReportDataKind = ssrdLargestFiles;
    withExport.ReportDataFormat = ssrfCsv;
    EXPECT_EQ(RunScheduledScan(withExport, Services()), 6);
    EXPECT_TRUE(FileExists(LastRun().DataExport)) << LastRun().DataExport;
    ExpectLastRunFile(6, partialMessage, LastRun().Result, "", LastRun().DataExport);
    // Later runs must be complete again, otherwise they would end with 6 before the next case is
    // reached.
    fBeforeScan = nullptr;
    // rmdir() removes only an empty folder, so the report of the partial run is deleted first.
    for (const std::string& name : Reports())
        DeleteFileByPath(fOut + "/Reports/" + name);
    ASSERT_EQ(::rmdir((fOut + "/Reports").c_str()), 0);

    // The Reports folder cannot be made: the result stays, the report fails.
    // A partial result is never a base: this complete one is full.
    fHome.WriteFile("data/Tollerbyworks/Brenhavel/Scans/Scheduled/Nightly/Reports", "a file");
    // A plain file in the way spoils only the report and gives 11, unlike the link in place of the
    // folder, which gives 5.
    EXPECT_EQ(RunScheduledScan(withReport, Services()), 11);
    EXPECT_TRUE(LastRun().Message.starts_with("The scan was saved, but its report could not be created: "));
    EXPECT_TRUE(FileExists(LastRun().Result));
    EXPECT_TRUE(LastRun().Result.ends_with(".scan")) << LastRun().Result;
    EXPECT_EQ(LastRun().OverviewReport, "");

    // The lock file cannot be opened.
    DeleteFileByPath(GetSavedScansFolder() + "/Scheduled/.scan.lock");
    // A folder under the lock's name cannot be opened as a lock file. That is an error at once
    // (5), not a wait that times out (8).
    ASSERT_TRUE(ForceDirectories(GetSavedScansFolder() + "/Scheduled/.scan.lock"));
    EXPECT_EQ(RunScheduledScan(Arguments(), Services()), 5);
    EXPECT_TRUE(LastRun().Message.starts_with("Could not acquire the scheduled scan lock: "))
        << LastRun().Message;
}

TEST_F(ScheduledScanRunTest, WaitsForAnotherRunAndStopsWhenAsked) {
    fHome.WriteFile("tree/a.txt", "a");
    auto holder = HoldScanLock();
    TScheduledScanRunServices services = Services();
    services.LockTimeoutMs = 1500;
    EXPECT_EQ(RunScheduledScan(Arguments(), services), 8);
    ExpectLastRunFile(8, "Timed out waiting for another scheduled Brenhavel scan.");

    // Atomic, because the asking thread sets it while the run polls it.
    std::atomic<bool> stop{false};
    // Far longer than the 300 ms until the stop, so an exit code of 9 can only come from the stop
    // and not from the timeout.
    services.LockTimeoutMs = 60000;
    services.IsStopRequested = [&stop] { return stop.load(); };
    std::thread asker([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    EXPECT_EQ(RunScheduledScan(Arguments(), services), 9);
    asker.join();
    EXPECT_EQ(LastRun().Message, "The scan was cancelled and was not saved.");

    // The other run ends: this one goes on and says how long it waited.
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        holder->Finish();
    });
    // The flag is still true from the step before and would end this run too.
    services.IsStopRequested = {};
    EXPECT_EQ(RunScheduledScan(Arguments(), services), 0);
    release.join();
    EXPECT_NE(LogText().find("[ScheduledScan] Waited "), std::string::npos);

    // A stop during the scan cancels it.
    services.IsStopRequested = [] { return true; };
    EXPECT_EQ(RunScheduledScan(Arguments(), services), 9);
    EXPECT_EQ(LastRun().Result, "");
}

// The battery setting is not among the run's arguments. The run looks it up in the registered task
// by its id, as the two calls with equal arguments and different exit codes show.
TEST_F(ScheduledScanRunTest, AScheduleThatStopsOnBatteryDoesSo) {
    fHome.WriteFile("tree/a.txt", "a");
    test::RecordingSystemd systemd;
    SetScheduledScanProgram(GetModuleFileName());
    TScheduledScanDefinition d = TScheduledScanDefinition::CreateDefault(fTree);
    d.Id = kId;
    d.OutputDirectory = fOut;
    d.StopOnBattery = true;
    RegisterScheduledScanTask(d);
    SetScheduledScanProgram("");
    TScheduledScanRunServices services = Services();
    services.IsOnBattery = [] { return true; };
    EXPECT_EQ(RunScheduledScan(Arguments(), services), 9);
    // Registering the same id again replaces the stored definition, and the next run follows the
    // new one although the computer is still on battery.
    d.StopOnBattery = false;
    RegisterScheduledScanTask(d);
    EXPECT_EQ(RunScheduledScan(Arguments(), services), 0);
}

} // namespace
} // namespace bh
