#pragma once
// One scheduled run without any window: it scans the schedule's folder,
// saves the result as a full saved scan or a delta against the newest full
// base, records it in the catalog, prunes old results and reports, writes
// the schedule's report and "last-run.txt", and ends with an exit code.

#include "platform/mount_table.h"
#include "schedule/scheduled_output_folder.h"
#include "schedule/scheduled_scan_arguments.h"
#include "schedule/scheduled_scan_reports.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

class TIndexedRootFolder;
struct TScanHeader;

// Exit codes of a run.
enum : int32_t {
    kScheduledExitSuccess = 0,
    kScheduledExitInvalidCommandLine = 2,
    kScheduledExitNetworkPath = 3,
    kScheduledExitPathUnavailable = 4,
    kScheduledExitScanFailed = 5,
    kScheduledExitWithFailures = 6,
    kScheduledExitSaveFailed = 7,
    kScheduledExitLockTimeout = 8,
    kScheduledExitCancelled = 9,
    kScheduledExitReportFailed = 11,
};

// Builds the tree of a path the way the program scans: with a volume reader
// (setting DirectScan) or by enumerating. OnRootCreated gets the root before
// it is filled, so that the run can cancel it.
using TScheduledScanRootFunc = std::function<std::unique_ptr<TIndexedRootFolder>(
    const std::string& path, bool& directScan,
    const std::function<void(TIndexedRootFolder&)>& onRootCreated)>;

struct TScheduledScanRunServices {
    TScheduledScanRootFunc ScanRoot;
    TScheduledOverviewFunc CalculateOverview;
    // Empty members are the real ones.
    std::function<std::vector<TMountEntry>()> ReadMounts;
    std::function<bool()> IsElevated;
    // A stop was asked for (SIGTERM, SIGINT).
    std::function<bool()> IsStopRequested;
    std::function<bool()> IsOnBattery;
    // The wait for another run's scan lock.
    int64_t LockTimeoutMs = 86'400'000;
};

int32_t RunScheduledScan(const TScheduledScanArguments& arguments, const TScheduledScanRunServices& services);

// "<OutputDirectory>/yyyy-mm-dd-hh-nn-ss-<volume token><Extension>" of the
// local time now.
std::string GetScheduledResultFileName(const TScheduledScanArguments& arguments,
                                       const std::string& mountPoint, const std::string& extension);
// The newest complete full base of this schedule for the root in the pinned
// results folder, as a path through the pin; "" when none.
std::string FindDeltaBase(const TScheduledScanArguments& arguments, const TScheduledOutputFolder& output,
                          const TIndexedRootFolder& root);
// The newest complete result (full or delta) of this schedule for the root.
std::string FindPreviousScheduledResult(const TScheduledScanArguments& arguments,
                                        const TScheduledOutputFolder& output, const TIndexedRootFolder& root);
// Deletes all but the newest KeepLast results of this schedule (its
// ScheduleId) in the pinned results folder, deltas first, and their reports
// in ReportsFolder (none when it is ""). Other schedules' results stay; a
// full base stays while an existing delta of any schedule refers to it.
void PruneScheduledScans(const TScheduledScanArguments& arguments, const TScheduledOutputFolder& output,
                         const std::string& reportsFolder);

} // namespace bh
