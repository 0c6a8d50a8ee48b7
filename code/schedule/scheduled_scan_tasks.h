#pragma once
// Schedules as tasks: each is a record of the schedule store (its
// definition's JSON as the task's data) and a pair of systemd user units that
// run the program's scheduled scan (brenhavel-scan-<Id>.service and .timer).
// Registering, listing, running now, disabling and deleting them; how a Run
// now shows as queued until the manager reports it; the texts of states and
// last results. Every operation raises on failure.

#include "platform/file_time.h"
#include "schedule/scheduled_scan_definition.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

inline constexpr const char* kScheduledTaskSource = "Brenhavel Scheduled Scan";
// The option of the check a timer runs before each start.
inline constexpr const char* kScheduledScanDueOption = "--scheduled-scan-due";

// Task states; the last two are the units' own: a failed timer or service,
// and no user manager to ask.
enum : int32_t {
    tsUnknown = 0,
    tsDisabled = 1,
    tsQueued = 2,
    tsReady = 3,
    tsRunning = 4,
    tsFailed = 5,
    tsTimerUnavailable = 6
};

// Task Scheduler results shown for a task that has no exit code of ours.
constexpr int32_t kTaskResultReady = 0x41300;
constexpr int32_t kTaskResultHasNotRun = 0x41303;

struct TScheduledScanTaskInfo {
    TScheduledScanDefinition Definition;
    std::string TaskName;
    int32_t State = tsUnknown;
    TDateTime LastRunTime = 0; // local
    TDateTime NextRunTime = 0; // local; 0 when there is none
    int32_t LastResult = kTaskResultHasNotRun;
    int32_t MissedRuns = 0;
    // Why the timer or service failed (State tsFailed), as the status says it.
    std::string FailureReason;
};

// "Scheduled Scan " and the Id without braces.
std::string GetScheduledTaskName(const std::string& id);
// "brenhavel-scan-" and the Id without braces, with ".service" or ".timer".
std::string GetScheduledServiceUnitName(const std::string& id);
std::string GetScheduledTimerUnitName(const std::string& id);

// The arguments of the run after the program: "--scheduled-scan" and the
// schedule's options, each an item of its own.
std::vector<std::string> BuildScheduledTaskArguments(const TScheduledScanDefinition& definition);

// The command line that runs the schedule's scan by hand, as a POSIX shell
// reads it: the program and its arguments, each quoted where needed.
std::string BuildScheduledScanCommandLine(const TScheduledScanDefinition& definition);

// The program the units start; this program unless another was set (tests).
std::string GetScheduledScanProgram();
void SetScheduledScanProgram(const std::string& program);

// The unit files a definition gives.
std::string BuildScheduledServiceUnit(const TScheduledScanDefinition& definition);
std::string BuildScheduledTimerUnit(const TScheduledScanDefinition& definition);

// Creates or replaces the schedule's task; its timer is enabled and started
// when the schedule is enabled, else disabled.
void RegisterScheduledScanTask(const TScheduledScanDefinition& definition);
// The store's schedules with their states, in the store's order; empty
// when there is no store. One query of the manager for all of them; when no
// user manager answers, every schedule is tsTimerUnavailable.
std::vector<TScheduledScanTaskInfo> ListScheduledScanTasks();
// The names of the store's schedules as ListScheduledScanTasks lists them,
// without asking the manager for their states.
std::vector<std::string> ListScheduledScanNames();
void RunScheduledScanTask(const std::string& id);
// Disables the timer; true when the schedule's scan runs (it is not stopped).
bool DisableScheduledScanTask(const std::string& id);
// Disables and stops the units and deletes them and the task. Without a
// user manager the files go all the same.
void DeleteScheduledScanTask(const std::string& id);

// A timer's start of the schedule is let through (0) or skipped (1): Run now
// asked for it, or it is one of the schedule's runs. The items follow
// kScheduledScanDueOption.
int32_t CheckScheduledScanDue(const std::vector<std::string>& items);

// The pending runs of this process: a Run now shows as queued for up to
// 10 seconds until the manager reports the scan active.
int32_t ApplyPendingRunState(const std::string& id, int32_t state);
void RecordPendingRun(const std::string& id);
void ClearPendingRun(const std::string& id);

std::string GetTaskStateText(int32_t state);
// The Status column: the state's text, "Failed: <reason>" for a failed unit.
std::string GetTaskStatusText(const TScheduledScanTaskInfo& info);
// Why a failed unit failed, from its Result and ExecMainStatus.
std::string DescribeUnitFailure(const std::string& result, int32_t exitStatus);
bool HasTaskRun(int32_t lastResult, TDateTime lastRunTime);
std::string GetLastResultText(int32_t lastResult, TDateTime lastRunTime);
bool IsTaskActive(int32_t state);
bool IsTaskDisabled(int32_t state);

} // namespace bh
