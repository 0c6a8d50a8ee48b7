// The window's Qt-free decisions: the way of scanning, the capacity states,
// the restored placement, the path box text, the lifetime token, the
// processor summary and the start-up relaunch.

#include "foundation/comparison_load_lifetime.h"
#include "foundation/options.h"
#include "main/drive_capacity.h"
#include "main/drive_capacity_probe.h"
#include "main/path_box_text.h"
#include "main/scan_performance_sampler.h"
#include "main/scan_status_text.h"
#include "main/scan_way.h"
#include "main/startup.h"
#include "main/window_placement.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "platform/sync_event.h"
#include "scan/indexed_root_folder.h"
#include "support/diagnostic_log_reading.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace bh {
namespace {

// Names come in pairs that differ only in case, because the file system name is matched without
// regard to it. The rows with false show that the name alone is not enough: NTFS or FAT32 away
// from a local drive root is still enumerated.
TEST(ScanWay, OnlyLocalDriveRootsOfNtfsFat32AndExFatAreReadDirectly) {
    struct Case {
        bool LocalDriveRoot;
        const char* FileSystem;
        TScanWay Way;
        // Filled only for swDirect. The NTFS rows expect vfsUnknown as well, so this field alone
        // cannot tell an MFT scan from an enumeration; Way has to be read first.
        TVolumeFileSystem Direct;
    } cases[] = {
        {true, "NTFS", TScanWay::swMft, vfsUnknown},
        {true, "ntfs", TScanWay::swMft, vfsUnknown},
        {true, "FAT32", TScanWay::swDirect, vfsFat32},
        {true, "fat32", TScanWay::swDirect, vfsFat32},
        {true, "exFAT", TScanWay::swDirect, vfsExFat},
        {true, "EXFAT", TScanWay::swDirect, vfsExFat},
        {true, "ext4", TScanWay::swEnumeration, vfsUnknown},
        {true, "FAT", TScanWay::swEnumeration, vfsUnknown},
        {true, "", TScanWay::swEnumeration, vfsUnknown},
        {false, "NTFS", TScanWay::swEnumeration, vfsUnknown},
        {false, "FAT32", TScanWay::swEnumeration, vfsUnknown},
    };
    for (const Case& c : cases) {
        TScanWayChoice choice = ChooseScanWay(c.LocalDriveRoot, c.FileSystem);
        EXPECT_EQ(choice.Way, c.Way) << c.FileSystem << " " << c.LocalDriveRoot;
        EXPECT_EQ(choice.DirectFileSystem, c.Direct) << c.FileSystem;
        // UsesDirect covers both swMft and swDirect, not just the way that carries the word in its
        // name.
        EXPECT_EQ(choice.UsesDirect(), c.Way != TScanWay::swEnumeration);
    }
    // The trailing slash goes, except on the root, where removing it would leave an empty path.
    EXPECT_EQ(NormalizeScanPath("/media/anna/USB/"), "/media/anna/USB");
    EXPECT_EQ(NormalizeScanPath("/"), "/");
    // Doubled and trailing slashes do not make paths differ, but letter case does.
    EXPECT_TRUE(SameScanPath("/data//x/", "/data/x"));
    EXPECT_FALSE(SameScanPath("/data/X", "/data/x"));
}

// State 3 reaches up to a twentieth free, state 2 up to a tenth and state 1 lies above that. Both
// limits belong to the worse state: of 1000, 50 free is still 3 and 100 free is still 2.
TEST(DriveCapacity, StatesAtATenthAndATwentiethFree) {
    EXPECT_EQ(DriveCapacityState(1000, 50), 3); // 5 % free: critical
    EXPECT_EQ(DriveCapacityState(1000, 49), 3);
    EXPECT_EQ(DriveCapacityState(1000, 51), 2);
    EXPECT_EQ(DriveCapacityState(1000, 100), 2); // 10 % exactly: low
    EXPECT_EQ(DriveCapacityState(1000, 101), 1);
    EXPECT_EQ(DriveCapacityState(1009, 100), 2); // whole-number division: 1009 / 10 = 100
    // 6 of 1000 used is 0.6 %, which rounds to 1.
    EXPECT_EQ(DriveUsedPercent(1000, 994), 1);
    EXPECT_EQ(DriveUsedPercent(1000, 995), 1); // 0.5 rounds up
    EXPECT_EQ(DriveUsedPercent(1000, 0), 100);
    // A volume of size zero reports 0 instead of dividing by its size.
    EXPECT_EQ(DriveUsedPercent(0, 0), 0);
    EXPECT_EQ(ShortenVolumeLabel("ABCDEFGHIJKLMNOPQR"), "ABCDEFGHIJKLMNOPQR");  // 18: whole
    // A cut label keeps 15 characters and adds three dots, so it is again 18 long.
    EXPECT_EQ(ShortenVolumeLabel("ABCDEFGHIJKLMNOPQRS"), "ABCDEFGHIJKLMNO..."); // 19: cut
    // The limit counts characters, not bytes: the umlaut takes two bytes in UTF-8, yet 15
    // characters remain before the dots.
    EXPECT_EQ(ShortenVolumeLabel("Ärger-Daten-Sicherung"), "Ärger-Daten-Sic...");
}

TEST(DriveCapacity, CaptionOfTheRootFileSystemAndOfNoVolume) {
    // Starts below the valid range, so the check for at least 0 fails unless the call writes the
    // percentage.
    int32_t percent = -1;
    uint8_t state = 9;
    std::string text = FormatDriveCapacity("/", percent, state);
    EXPECT_EQ(text.rfind("/ ", 0), 0u) << text;
    EXPECT_NE(text.find(" free of "), std::string::npos) << text;
    EXPECT_GE(percent, 0);
    EXPECT_GE(state, 1);
    // Without a volume the caption keeps its leading space, and both outputs are set to 0 so that
    // the values of the previous call do not linger.
    EXPECT_EQ(FormatDriveCapacity("", percent, state), " Space unavailable");
    EXPECT_EQ(percent, 0);
    EXPECT_EQ(state, 0);
}

// A volume that does not answer (a hung network mount) must not stall the
// window: the measurement runs off the UI thread, one at a time for a path,
// and the last answer stands until the next of that path arrives.
TEST(DriveCapacity, MeasuredOffTheUiThreadOneAtATime) {
    // The measuring function runs on another thread, so what it touches is held by shared_ptr and
    // captured by value. The counter answers is a plain int captured by reference, which relies on
    // the notification arriving through this thread's event loop.
    auto release = std::make_shared<TManualResetEvent>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto uiThread = std::this_thread::get_id();
    auto measuredOn = std::make_shared<std::thread::id>();
    int answers = 0;
    TDriveCapacityProbe probe([&] { ++answers; },
                              [=](const std::string& path) {
                                  *measuredOn = std::this_thread::get_id();
                                  ++*calls;
                                  // The time limit lets the worker end even if the test fails
                                  // before it opens the event. Being a manual-reset event, it
                                  // stays set once opened, so the later measurement of /next
                                  // passes without waiting.
                                  release->WaitFor(10000);
                                  return TDriveCapacityAnswer{path + " 1 GB free of 2 GB", 50, 1, true};
                              });
    probe.Request("/hung");
    probe.Request("/hung"); // dropped: the first is still running
    EXPECT_TRUE(probe.IsMeasuring());
    EXPECT_FALSE(probe.GetAnswer().Measured);
    // Events are processed while the measurement is still held, so a notification sent too early
    // would be counted here.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);
    release->SetEvent();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return answers == 1; }));
    EXPECT_EQ(probe.GetAnswer().Text, "/hung 1 GB free of 2 GB");
    // One call for two requests: the second was dropped, not queued to run after the first.
    EXPECT_EQ(calls->load(), 1);
    EXPECT_NE(*measuredOn, uiThread);
    probe.Request("/next");
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return answers == 2; }));
    EXPECT_EQ(probe.GetAnswer().Text, "/next 1 GB free of 2 GB");

    // An answer that arrives after the probe has gone is dropped.
    auto late = std::make_shared<TManualResetEvent>();
    {
        // The event opens only after this block, so the probe is destroyed while its measurement
        // may still be waiting. The worker therefore owns its share of late, and a destructor that
        // waited for it would be held for up to ten seconds.
        TDriveCapacityProbe gone([&] { ++answers; },
                                 [late](const std::string&) {
                                     late->WaitFor(10000);
                                     return TDriveCapacityAnswer{};
                                 });
        gone.Request("/");
    }
    late->SetEvent();
    // There is no condition to wait for when nothing should happen, so a late answer gets twenty
    // rounds of event processing in which to show up.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(answers, 2);
}

TEST(DriveCapacity, OnlineOnlySkippedMessage) {
    // The expected sentence is 55 characters long; only this opening is compared, leaving what
    // follows it free.
    EXPECT_EQ(FormatOnlineOnlySkippedMessage(1).substr(0, 55),
              "1 online-only file was skipped to avoid downloading it.");
    // rfind with position 0 matches only at the start, so this is a prefix check. It covers the
    // plural and the thousands separator.
    EXPECT_EQ(FormatOnlineOnlySkippedMessage(1234).rfind(
                  "1,234 online-only files were skipped to avoid downloading them.", 0),
              0u);
}

TEST(WindowPlacement, RestoredRectangleFollowsTheWorkAreaAndDensity) {
    // A rectangle is left, top, right, bottom. The arguments after it are the corner of the work
    // area it was saved on and the DPI it was saved at, then the work area and DPI of the monitor
    // it is restored to.
    TPlacementRect work{0, 0, 1920, 1040};
    // Saved on the same monitor: unchanged.
    EXPECT_EQ(FitRestoredPlacement({100, 50, 1100, 750}, 0, 0, 96, work, 96),
              (TPlacementRect{100, 50, 1100, 750}));
    // 192 DPI restored at 96 DPI: half the size and half the offset.
    EXPECT_EQ(FitRestoredPlacement({200, 100, 2200, 1500}, 0, 0, 192, work, 96),
              (TPlacementRect{100, 50, 1100, 750}));
    // Larger than the work area: shrunk to it.
    EXPECT_EQ(FitRestoredPlacement({-50, -50, 3000, 2000}, 0, 0, 96, work, 96),
              (TPlacementRect{0, 0, 1920, 1040}));
    // Never below 320 x 240 at 96 DPI, scaled with the monitor.
    EXPECT_EQ(FitRestoredPlacement({10, 10, 20, 20}, 0, 0, 96, work, 96), (TPlacementRect{10, 10, 330, 250}));
    // The minimum doubles to 640 x 480 at 192 DPI, so the right edge is 10 + 640 = 650 and the
    // bottom 10 + 480 = 490.
    EXPECT_EQ(FitRestoredPlacement({10, 10, 20, 20}, 0, 0, 192, work, 192),
              (TPlacementRect{10, 10, 650, 490}));
    // ... unless the work area itself is smaller; moved with the work-area corner; DPI 0 means the monitor's.
    EXPECT_EQ(FitRestoredPlacement({10, 10, 20, 20}, 0, 0, 96, {0, 0, 300, 200}, 96),
              (TPlacementRect{0, 0, 300, 200}));
    // The left edge lay 2020 - 1920 = 100 from the old corner and keeps that distance from the new
    // one. The size stays 800 x 600, as DPI 0 leads to no scaling.
    EXPECT_EQ(FitRestoredPlacement({1920 + 100, 30, 1920 + 900, 630}, 1920, 0, 0, work, 96),
              (TPlacementRect{100, 30, 900, 630}));
}

// A completed scan below 1000 ms gets words instead of 00:00:00. From there on fractions are
// dropped: 3,725,400 ms is 3725 whole seconds, or 01:02:05. A stopped scan shows no time, however
// long it ran.
TEST(ScanStatusText, AStoppedScanSaysSoAndAnInstantOneIsNotZero) {
    const struct {
        uint64_t ElapsedMs;
        TScanEnd End;
        const char* Text;
    } cases[] = {
        {0, TScanEnd::seCompleted, "Scanned in less than a second"},
        {999, TScanEnd::seCompleted, "Scanned in less than a second"},
        {1'000, TScanEnd::seCompleted, "Scanned in 00:00:01"},
        {3'725'400, TScanEnd::seCompleted, "Scanned in 01:02:05"},
        {0, TScanEnd::seStopped, "Scan stopped"},
        {65'000, TScanEnd::seStopped, "Scan stopped"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScanEndedText(c.ElapsedMs, c.End), c.Text) << c.ElapsedMs;
}

TEST(PathBoxText, QuotesTrimmedAndVariablesExpanded) {
    // Blanks are trimmed outside the quotes and again inside them, while the blank within the name
    // stays.
    EXPECT_EQ(CleanPathBoxText("  \" /home/anna/My Files \"  "), "/home/anna/My Files");
    // A single quote mark is not a pair, so it is kept.
    EXPECT_EQ(CleanPathBoxText("\""), "\"");
    EXPECT_EQ(CleanPathBoxText("   "), "");
    test::ScopedEnv home{"BH_TEST_HOME", "/home/anna"};
    test::ScopedEnv unset{"BH_TEST_UNSET", std::nullopt};
    EXPECT_EQ(ExpandEnvironmentVariables("$BH_TEST_HOME/Music"), "/home/anna/Music");
    // Braces end the name, so the x after them is plain text. A variable that is not set stays as
    // typed, with or without braces, rather than becoming empty.
    EXPECT_EQ(ExpandEnvironmentVariables("${BH_TEST_HOME}x/${BH_TEST_UNSET}/$BH_TEST_UNSET"),
              "/home/annax/${BH_TEST_UNSET}/$BH_TEST_UNSET");
    EXPECT_EQ(ExpandEnvironmentVariables("a$ b ${unclosed"), "a$ b ${unclosed");
}

TEST(ComparisonLoadLifetime, WaiterLearnsTheFirstDecisionOnly) {
    for (bool accept : {true, false}) {
        auto lifetime = std::make_shared<TComparisonLoadLifetime>();
        // Starts as the opposite of the expected answer, so the check fails if the waiter never
        // stores a result.
        bool accepted = !accept;
        // The thread may begin to wait before or after the decision is made; both orders have to
        // give the same answer.
        std::thread waiter([&] { accepted = lifetime->WaitForAcceptance(); });
        if (accept)
            lifetime->Accept();
        else
            lifetime->Abandon();
        // The join must come before accepted is read, since the other thread writes it without a
        // lock.
        waiter.join();
        EXPECT_EQ(accepted, accept);
        // A later decision changes nothing.
        lifetime->Abandon();
        lifetime->Accept();
        // A waiter that comes after the decision gets the same answer.
        EXPECT_EQ(lifetime->WaitForAcceptance(), accept);
        EXPECT_EQ(lifetime->IsAbandoned(), !accept);
    }
}

TEST(ScanPerformanceSampler, SummaryAveragesPeaksAndTimeline) {
    // The last three flags say whether the system, process and queue values are valid. In b only
    // the process values are, so its zeros for system and queue must not count.
    TScanPerformanceSample a{2000, 50, 25, 2, 1, true, true, true};
    TScanPerformanceSample b{4000, 0, 0, 0, 0, false, true, false};
    b.ProcessCpuPercent = 12.5;
    b.ProcessCoreUsage = 1;
    // Averages divide by the valid samples of each value: process CPU is (25 + 12.5) / 2 = 18.75,
    // shown as 18.8, while system CPU stays 50.0 because b is left out.
    std::string summary = FormatScanPerformanceSummary({a, b}, 2000, 8, "");
    EXPECT_EQ(summary,
              "Samples=2; IntervalMs=2000; LogicalProcessors=8; SystemCpuAvgPeak=50.0/50.0%; "
              "ProcessCpuAvgPeak=18.8/25.0%; ProcessCoresAvgPeak=1.50/2.00; ProcessorQueueAvgPeak=1.0/1.0; "
              "Timeline=\"2.0s sys=50.0% proc=25.0%/2.00 cores queue=1.0 | 4.0s sys=n/a "
              "proc=12.5%/1.00 cores queue=n/a\"");
    // Without samples the averages are 0 and the timeline is omitted. CounterErrors appears only
    // when there is error text, as the summary above shows.
    EXPECT_EQ(FormatScanPerformanceSummary({}, 2000, 4, "x"),
              "Samples=0; IntervalMs=2000; LogicalProcessors=4; SystemCpuAvgPeak=0.0/0.0%; "
              "ProcessCpuAvgPeak=0.0/0.0%; ProcessCoresAvgPeak=0.00/0.00; ProcessorQueueAvgPeak=0.0/0.0; "
              "CounterErrors=\"x\"");
    // Two busy cores over 1000 ms of 8 processors: 25 %.
    std::optional<double> cores = ProcessCoresBetween(0, 2 * 10'000'000, 5000, 6000);
    ASSERT_TRUE(cores);
    EXPECT_DOUBLE_EQ(*cores, 2.0);
    EXPECT_DOUBLE_EQ(*cores * 100.0 / 8, 25.0);
    // No elapsed time, or a process time that went backwards, gives no value instead of a division
    // by zero or a wrapped difference.
    EXPECT_FALSE(ProcessCoresBetween(0, 10, 6000, 6000));
    EXPECT_FALSE(ProcessCoresBetween(10, 5, 5000, 6000));
}

TEST(ScanPerformanceSampler, WithoutSystemCountersProcessValuesStillCountAndErrorsShow) {
    uint64_t processTime = 0;
    // The priming reading and one sample's: the low-priority thread may be late on a busy machine.
    TManualResetEvent sampled;
    TCpuReaders readers;
    readers.SystemTimes = [] { return std::optional<TSystemCpuTimes>(); };
    readers.RunnableThreads = [] { return std::optional<uint32_t>(); };
    readers.ProcessTime = [&] {
        processTime += 10'000;
        if (processTime >= 20'000)
            sampled.SetEvent();
        return std::optional<uint64_t>(processTime);
    };
    // Declared after the event and counter that the readers capture by reference, so it is
    // destroyed before them.
    TScanPerformanceSampler sampler(readers, 20, 8);
    ASSERT_TRUE(sampled.WaitFor(30'000));
    std::string summary = sampler.StopAndGetSummary();
    EXPECT_EQ(summary.find("Samples=0"), std::string::npos) << summary;
    EXPECT_NE(summary.find("LogicalProcessors=8"), std::string::npos);
    EXPECT_NE(summary.find("sys=n/a proc="), std::string::npos) << summary;
    EXPECT_NE(summary.find("queue=n/a"), std::string::npos) << summary;
    // The closing quote pins the whole list: each unavailable source is named once, however many
    // samples lacked it.
    EXPECT_NE(summary.find("CounterErrors=\"ReadSystemCpuTimes(SystemCpu)=unavailable; "
                           "ReadRunnableThreadCount(ProcessorQueue)=unavailable\""),
              std::string::npos)
        << summary;
    // A second stop neither signals nor waits again.
    EXPECT_EQ(sampler.StopAndGetSummary(), summary);
}

class StartupTest : public ::testing::Test {
protected:
    test::TempFolder fConfig;
    // Declared after fConfig because its initializer needs that folder's path; members are
    // destroyed in reverse, so the variable is restored before the folder goes.
    test::ScopedEnv fEnv{"XDG_CONFIG_HOME", fConfig.Path()};
    // Runs before the members are destroyed, so the option is cleared while the temporary
    // configuration folder still exists.
    void TearDown() override { GetOptions().SetOption("AlwaysStartAsAdministrator", ""); }
};

TEST_F(StartupTest, OnlyExactlyOneMeansAlwaysStartAsAdministrator) {
    for (const char* value : {"1", "0", "", "true", " 1", "yes"}) {
        GetOptions().SetOption("AlwaysStartAsAdministrator", value);
        // The conversion to std::string compares the text; two char pointers would compare
        // addresses.
        EXPECT_EQ(IsAlwaysStartAsAdministrator(), std::string(value) == "1") << value;
    }
    SetAlwaysStartAsAdministrator(true);
    EXPECT_EQ(GetOptions().GetOption("AlwaysStartAsAdministrator"), "1");
    SetAlwaysStartAsAdministrator(false);
    EXPECT_EQ(GetOptions().GetOption("AlwaysStartAsAdministrator"), "0");
}

TEST_F(StartupTest, RelaunchPassesEveryArgumentUnchangedAndOnlyWhenAskedAndUnelevated) {
    std::vector<std::string> launched;
    std::string launchedFile;
    DWORD failure = 0;
    bool launchSucceeds = true;
    TElevatedRelaunchServices services;
    bool elevated = false;
    services.IsElevated = [&] { return elevated; };
    services.Launch = [&](const std::string& file, const std::vector<std::string>& arguments, DWORD& error) {
        launchedFile = file;
        launched = arguments;
        // ERROR_CANCELLED is the code Windows reports when the user declines the elevation prompt.
        error = launchSucceeds ? ERROR_SUCCESS : ERROR_CANCELLED;
        return launchSucceeds;
    };
    services.ShowFailure = [&](DWORD error) { failure = error; };
    // A trailing backslash, inner quotes and an empty argument are what joining and splitting a
    // command line easily spoils, so they have to reach Launch as separate, equal strings.
    const std::vector<std::string> arguments = {"/media/anna/My Files\\", "say \"hi\"", ""};

    GetOptions().SetOption("AlwaysStartAsAdministrator", "0");
    EXPECT_FALSE(RelaunchElevatedAtStartup(arguments, services));
    EXPECT_TRUE(launched.empty());

    GetOptions().SetOption("AlwaysStartAsAdministrator", "1");
    // A process that is already elevated must not launch another even with the option on, or each
    // start would lead to the next.
    elevated = true;
    EXPECT_FALSE(RelaunchElevatedAtStartup(arguments, services));
    EXPECT_TRUE(launched.empty());

    elevated = false;
    EXPECT_TRUE(RelaunchElevatedAtStartup(arguments, services));
    EXPECT_EQ(launched, arguments);
    EXPECT_EQ(launchedFile, GetModuleFileName());
    EXPECT_EQ(failure, 0u);

    // A failed launch returns false, like the cases where none was tried, but its error code also
    // reaches ShowFailure.
    launchSucceeds = false;
    EXPECT_FALSE(RelaunchElevatedAtStartup(arguments, services));
    EXPECT_EQ(failure, static_cast<DWORD>(ERROR_CANCELLED));
}

class ScheduledScanHookTest : public ::testing::Test {
protected:
    test::TempFolder fData;
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fData.Path()};
    std::string Log() const { return test::DiagnosticLogText(); }
};

TEST_F(ScheduledScanHookTest, TakesOnlyAScheduledRun) {
    // Neither result uses 7, so both checks below prove that the call writes the exit code, even
    // when it returns false for an ordinary command line.
    int exitCode = 7;
    EXPECT_FALSE(RunScheduledScanFromCommandLine({"--path", "/tmp"}, exitCode));
    EXPECT_EQ(exitCode, 0);
    // A scheduled run the parser refuses ends at once with exit 2 and says why.
    EXPECT_TRUE(RunScheduledScanFromCommandLine({"--scheduled-scan"}, exitCode));
    EXPECT_EQ(exitCode, 2);
    EXPECT_NE(Log().find("[ScheduledScan] The scheduled scan identifier is missing."), std::string::npos);
}

} // namespace
} // namespace bh
