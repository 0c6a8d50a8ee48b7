/*
 * Keeps each scheduled scan as a store record plus a systemd user service and timer, and turns
 * what the manager reports into states and texts. Both unit texts are rebuilt from the record's
 * definition, so a unit changed elsewhere shows up as a text mismatch. For a recurring schedule
 * systemd first runs CheckScheduledScanDue and starts the scan only when that answers 0. Run now
 * leaves a marker file that makes this check pass, and a mutex-guarded table in memory shows the
 * schedule as queued until its service is seen active. When no user manager answers, the files are
 * still written or removed, and the timer's wanted state is set directly.
 */
#include "schedule/scheduled_scan_tasks.h"

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/local_time.h"
#include "platform/mount_table.h"
#include "platform/scheduled_task_store.h"
#include "platform/systemd_user_manager.h"
#include "platform/systemd_user_units.h"
#include "platform/text.h"
#include "schedule/last_run_file.h"
#include "schedule/schedule_paths.h"
#include "schedule/schedule_text.h"
#include "schedule/schedule_triggers.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

namespace bh {

namespace {

// How long a requested run shows as queued while its service has not yet been seen active.
constexpr uint32_t kPendingRunMs = 10000;
// A Run now request lets the next start through for this long.
constexpr int64_t kRunNowRequestSeconds = 120;
// Counted in UTF-16 units, as RegisterScheduledScanTask measures the name.
constexpr size_t kMaximumNameLength = 255;

// One Run now request. Once ObservedActive is set, the next inactive state ends the entry instead
// of showing the run as queued again.
struct TPendingRunRequest {
    uint32_t RequestedAt = 0;
    bool ObservedActive = false;
};

std::mutex& PendingLock() {
    static std::mutex lock;
    return lock;
}

// Keyed by the upper-case id, so spellings that differ only in ASCII case share one entry. It
// takes no lock itself: callers hold PendingLock for as long as they use the reference.
std::map<std::string, TPendingRunRequest>& PendingRuns() {
    static std::map<std::string, TPendingRunRequest> table;
    return table;
}

// Empty means that the running executable is used.
std::string& ProgramOverride() {
    static std::string program;
    return program;
}

// Each brace is removed on its own, so "{1A2B}", "{1A2B" and "1A2B" all give "1A2B", and an empty
// id stays empty.
std::string IdWithoutBraces(const std::string& braced) {
    std::string id = braced;
    if (!id.empty() && id.front() == '{')
        id.erase(0, 1);
    if (!id.empty() && id.back() == '}')
        id.pop_back();
    return id;
}

// "{1A2B}" gives "brenhavel-scan-1A2B". The id's letter case is kept, unlike in the pending-run
// table, so callers must pass the id in the case it was registered with.
std::string UnitBaseName(const std::string& id) {
    return "brenhavel-scan-" + IdWithoutBraces(id);
}

// RunScheduledScanTask writes this file, CheckScheduledScanDue consumes it, and
// DeleteScheduledScanTask removes one that is left over.
std::string RunNowMarkerPath(const std::string& id) {
    return JoinPath(GetScheduledTaskStoreFolder(), GetScheduledTaskName(id) + ".run-now");
}

std::vector<std::string> WithProgram(std::vector<std::string> items) {
    items.insert(items.begin(), GetScheduledScanProgram());
    return items;
}

// UnitsMatch compares the text made from this with the file on disk, so the result may depend only
// on the definition and on stable surroundings. When the program path or a data folder changes,
// registered schedules show as unknown until they are saved again.
TSystemdServiceUnit ServiceUnitOf(const TScheduledScanDefinition& d) {
    TSystemdServiceUnit unit;
    unit.Description = d.Name;
    unit.ConditionACPower = d.StartOnlyOnACPower;
    // The run finds its saved scans and its store where this program does,
    // whatever environment the user's manager has.
    unit.Environment = {{"XDG_CONFIG_HOME", GetRoamingAppDataFolder()},
                        {"XDG_DATA_HOME", GetLocalAppDataFolder()}};
    // Calendars know no start date and no intervals: the program decides.
    if (d.Recurrence != ssrOnce)
        unit.ExecCondition = WithProgram({kScheduledScanDueOption, "--schedule-id", d.Id});
    unit.ExecStart = WithProgram(BuildScheduledTaskArguments(d));
    // Waiting for another run's scan lock may by default take 86,400,000 ms, which is 24 hours, so
    // a run that waited that long still has 24 hours for its scan.
    unit.RuntimeMaxSec = "48h";
    return unit;
}

TSystemdTimerUnit TimerUnitOf(const TScheduledScanDefinition& d) {
    TSystemdTimerUnit unit;
    unit.Description = d.Name;
    unit.OnCalendar = BuildCalendarExpressions(d);
    // Lets systemd make up for a start missed while the timer was not active. For a recurring
    // schedule the due check still decides whether that late start scans.
    unit.Persistent = d.StartWhenAvailable;
    unit.Unit = GetScheduledServiceUnitName(d.Id);
    return unit;
}

// Compares the whole text of both files with a fresh build, so a single changed character counts.
// StateOf reports a mismatch as tsUnknown, and RunScheduledScanTask then refuses to start the
// schedule.
bool UnitsMatch(const TScheduledScanDefinition& d) {
    return ReadSystemdUserUnit(GetScheduledServiceUnitName(d.Id)) == BuildScheduledServiceUnit(d) &&
           ReadSystemdUserUnit(GetScheduledTimerUnitName(d.Id)) == BuildScheduledTimerUnit(d);
}

// States of transition count as active too: systemd reports "activating" while the ExecCondition
// check runs, so a schedule can show as running before its scan begins.
bool IsActiveState(const std::string& state) {
    return state == "active" || state == "activating" || state == "deactivating" || state == "reloading";
}

// A property that was not reported reads as "", which equals none of the states tested here, so it
// counts neither as active nor as failed.
std::string PropertyOf(const TUnitProperties& unit, const char* name) {
    const auto it = unit.find(name);
    return it == unit.end() ? std::string() : it->second;
}

// One query of the manager for the units' state.
std::vector<TUnitProperties> ShowUnits(const ISystemdUserManagerPtr& manager,
                                       const std::vector<std::string>& units) {
    return manager->Show(units, {"Result", "ExecMainStatus", "ActiveState"});
}

// What a manager operation that failed means: nothing to undo when no user
// manager answers (the files wait for one); the error otherwise.
bool IsManagerMissing(const ISystemdUserManagerPtr& manager, const std::exception_ptr& error) {
    // Logged when it goes missing, not at every refresh of the Schedules window.
    static std::atomic<bool> missingBefore{false};
    // Asks the manager again instead of judging by the exception, so an operation that failed
    // although a manager is running stays an error for the caller.
    const bool missing = !manager->IsAvailable();
    // exchange returns the former value, so when several threads get here together only one of
    // them logs.
    if (missing && !missingBefore.exchange(true))
        LogDiagnostic("ScheduledScan", "No systemd user manager answers: " + DescribeException(error));
    if (!missing)
        missingBefore = false;
    return missing;
}

TDateTime LocalDateTimeOf(int64_t moment) {
    TDateTime value = 0;
    EncodeDateTime(MomentToLocalTime(moment), value);
    return value;
}

// Brings the local times of the last-run file to Unix seconds, so that they can be compared with
// RegisteredAt and the current time.
int64_t MomentOf(TDateTime local) {
    return LocalTimeToMoment(DecodeDateTime(local)).UnixSeconds;
}

// Definition is parsed from Record.Data. Changing one does not change the other.
struct TLoadedTask {
    TScheduledTaskRecord Record;
    TScheduledScanDefinition Definition;
};

// The store's task of the schedule; raises when there is no store or no task.
TLoadedTask LoadTask(const std::string& id) {
    // Tested on its own so that the error tells an absent store from a single absent schedule.
    if (!DirectoryExists(GetScheduledTaskStoreFolder()))
        throw EInOutError("The Brenhavel schedule store does not exist.", ERROR_PATH_NOT_FOUND);
    TLoadedTask task;
    // The record must be found first, since the second test parses the data it filled in. A record
    // whose definition does not parse is reported as not found.
    if (!FindScheduledTaskRecord(GetScheduledTaskName(id), task.Record) ||
        !TScheduledScanDefinition::TryFromJson(task.Record.Data, task.Definition))
        RaiseOSError(ERROR_FILE_NOT_FOUND, GetScheduledTaskName(id));
    return task;
}

// The units' state as the manager reports it; no timer properties when
// only the service was asked about.
struct TUnitsState {
    TUnitProperties Service;
    TUnitProperties Timer;
    // When set, Service and Timer say nothing, so StateOf tests this first.
    bool ManagerMissing = false;
};

// The state before the pending-run adjustment, from the units' properties;
// a failure's reason goes to FailureReason. A service that failed with the
// exit code of the last-run file is that run's result, not a failure of
// its own.
int32_t StateOf(const TLoadedTask& task, const TUnitsState& units, const TLastRunRecord* lastRun,
                std::string& failureReason) {
    // The order of these tests decides which state wins when several apply.
    if (units.ManagerMissing)
        return tsTimerUnavailable;
    if (!UnitsMatch(task.Definition))
        return tsUnknown;
    // Comes before the disabled test, so a scan that outlives the disabling of its schedule still
    // shows as running.
    if (IsActiveState(PropertyOf(units.Service, "ActiveState")))
        return tsRunning;
    if (!task.Record.Enabled)
        return tsDisabled;
    // When only the service was queried, Timer is empty and this test is simply passed over.
    if (PropertyOf(units.Timer, "ActiveState") == "failed") {
        failureReason = DescribeUnitFailure(PropertyOf(units.Timer, "Result"), 0);
        return tsFailed;
    }
    if (PropertyOf(units.Service, "ActiveState") == "failed") {
        const std::string result = PropertyOf(units.Service, "Result");
        int64_t status = 0;
        TryParseDecimal(PropertyOf(units.Service, "ExecMainStatus"), status);
        // If the service failed with status 5 and the last-run file also says 5, the run reported
        // its own result and the schedule is ready. If the file says 0 and the status is 5, the
        // failure is newer than the file or never reached it, so the state is failed. Without a
        // last-run record every failed service counts as failed.
        if (!(result == "exit-code" && lastRun && lastRun->ExitCode == status)) {
            failureReason = DescribeUnitFailure(result, static_cast<int32_t>(status));
            return tsFailed;
        }
    }
    return tsReady;
}

TScheduledScanTaskInfo InfoOf(const TLoadedTask& task, const TUnitsState& units, int64_t now) {
    TScheduledScanTaskInfo info;
    info.Definition = task.Definition;
    info.TaskName = task.Record.Name;
    TLastRunRecord lastRun;
    const bool hasRun = ReadLastRunFile(task.Definition.OutputDirectory, lastRun);
    // The last run is handed over only when its file was read; otherwise the default exit code of
    // an empty record could match the service's status and hide a failure.
    info.State = ApplyPendingRunState(task.Definition.Id,
                                      StateOf(task, units, hasRun ? &lastRun : nullptr, info.FailureReason));
    // StateOf may have set a reason for a failed state that a pending run then turned into queued.
    if (info.State != tsFailed)
        info.FailureReason.clear();
    // Missed runs count from the later of the registration and the last run: registered at 1000
    // and last run at 5000 gives 5000, so starts before that run are not reported as missed.
    int64_t since = task.Record.RegisteredAt;
    if (hasRun) {
        info.LastRunTime = lastRun.Time;
        info.LastResult = lastRun.ExitCode;
        since = std::max(since, MomentOf(lastRun.Time));
    }
    // A disabled schedule keeps the default next run time and missed count, since its timer is not
    // meant to start it.
    if (task.Record.Enabled) {
        const int64_t next = NextTriggerTime(task.Definition, now, TTriggerTimes::Runs);
        // A negative moment means that no further run comes, which is passed on as time 0.
        info.NextRunTime = next >= 0 ? LocalDateTimeOf(next) : 0;
        info.MissedRuns = CountMissedRuns(task.Definition, since, now);
    }
    return info;
}

} // namespace

// Also the record's key in the store. LoadStoredTasks skips a record whose name differs from the
// one made here from its definition's id.
std::string GetScheduledTaskName(const std::string& id) {
    return "Scheduled Scan " + IdWithoutBraces(id);
}

std::string GetScheduledServiceUnitName(const std::string& id) {
    return UnitBaseName(id) + ".service";
}

std::string GetScheduledTimerUnitName(const std::string& id) {
    return UnitBaseName(id) + ".timer";
}

// Gives separate arguments without the program, which WithProgram puts in front. The name travels
// as Base64, so quotes, spaces or line breaks in it cannot disturb the unit file. The list is part
// of the service unit's text, so a change to it makes units that are already registered mismatch
// until they are saved again.
std::vector<std::string> BuildScheduledTaskArguments(const TScheduledScanDefinition& d) {
    return {"--scheduled-scan",
            "--schedule-id",
            d.Id,
            "--name-base64",
            EncodeBase64Utf8(d.Name),
            "--path",
            d.ScanPath,
            "--output-directory",
            d.OutputDirectory,
            "--keep-last",
            std::to_string(d.KeepLast),
            "--save-overview-report",
            d.WritesOverviewReport() ? "1" : "0",
            "--report-data-kind",
            std::to_string(static_cast<int>(d.ReportDataKind)),
            "--report-data-format",
            std::to_string(static_cast<int>(d.ReportDataFormat))};
}

std::string BuildScheduledScanCommandLine(const TScheduledScanDefinition& definition) {
    std::string line;
    for (const std::string& item : WithProgram(BuildScheduledTaskArguments(definition))) {
        // An empty item is not plain, because unquoted it would vanish from the line. The test for
        // '\0' is needed because strchr also finds the string's terminator and would accept that
        // character.
        const bool plain = !item.empty() && std::all_of(item.begin(), item.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || (c != '\0' && std::strchr("-_./:=+@", c));
        });
        std::string quoted = "'";
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'. The closing quote is added below.
        for (const char c : item)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += (line.empty() ? "" : " ") + (plain ? item : quoted + "'");
    }
    return line;
}

std::string GetScheduledScanProgram() {
    return ProgramOverride().empty() ? GetModuleFileName() : ProgramOverride();
}

// An empty string goes back to the running executable. The program is part of the service unit's
// text, so a new value also changes what UnitsMatch expects.
void SetScheduledScanProgram(const std::string& program) {
    ProgramOverride() = program;
}

std::string BuildScheduledServiceUnit(const TScheduledScanDefinition& definition) {
    return FormatServiceUnit(ServiceUnitOf(definition));
}

std::string BuildScheduledTimerUnit(const TScheduledScanDefinition& definition) {
    return FormatTimerUnit(TimerUnitOf(definition));
}

// Everything is checked before anything is written. Then come the unit files, the record and the
// manager, and a failure in any of these restores the former files and record before the exception
// goes on to the caller.
void RegisterScheduledScanTask(const TScheduledScanDefinition& d) {
    const std::string name = Trim(d.Name);
    // Trimming serves only the test for a blank name; the name is measured and stored as given.
    if (name.empty() || Utf16Length(d.Name) > kMaximumNameLength)
        throw EArgumentException("The scheduled scan name is missing or too long.");
    if (!IsLocalFullPath(d.ScanPath) || !IsLocalFullPath(d.OutputDirectory))
        throw EArgumentException("Scheduled scan and output paths must be fully qualified local paths. "
                                 "Scheduled scans cannot reach network file systems.");
    // An empty list means that the recurrence has no calendar form, and a timer without one would
    // have nothing to start it.
    if (BuildCalendarExpressions(d).empty())
        throw EArgumentException("Unsupported scheduled scan recurrence.");
    if (d.WakeToRun)
        LogDiagnostic("ScheduledScan", "The schedule " + Quoted(d.Name) +
                                           " asks to wake the computer, which a user timer cannot do; "
                                           "its timer is written without WakeSystem.");
    TScheduledTaskRecord record;
    record.Name = GetScheduledTaskName(d.Id);
    record.Author = "Brenhavel";
    record.Source = kScheduledTaskSource;
    record.Description = d.Name;
    record.Uri = "\\Brenhavel\\" + record.Name;
    record.Data = d.ToJson();
    record.Action = WithProgram(BuildScheduledTaskArguments(d));
    record.Enabled = d.Enabled;
    // Each save sets this anew, so missed runs are not counted from before the latest edit.
    record.RegisteredAt = CurrentUnixSeconds();

    // The units are made from the definition as the store gives it back.
    TScheduledScanDefinition stored;
    // UnitsMatch later builds its texts from the parsed record. Units made from d directly could
    // differ from those wherever the JSON does not return a value exactly.
    if (!TScheduledScanDefinition::TryFromJson(record.Data, stored))
        throw EArgumentException("The scheduled scan definition is invalid.");
    const std::string service = GetScheduledServiceUnitName(d.Id);
    const std::string timer = GetScheduledTimerUnitName(d.Id);
    // What was registered before comes back when this registration fails.
    TScheduledTaskRecord previous;
    // The old record and unit texts must be read before the first write below, or there would be
    // nothing to go back to.
    const bool hadPrevious = FindScheduledTaskRecord(record.Name, previous);
    const std::string previousService = ReadSystemdUserUnit(service);
    const std::string previousTimer = ReadSystemdUserUnit(timer);
    const ISystemdUserManagerPtr manager = GetSystemdUserManager();
    try {
        WriteSystemdUserUnit(service, BuildScheduledServiceUnit(stored));
        WriteSystemdUserUnit(timer, BuildScheduledTimerUnit(stored));
        SaveScheduledTaskRecord(record);
        try {
            // systemd works from the units it has loaded, so it must read the new files before the
            // timer is enabled or disabled.
            manager->DaemonReload();
            if (d.Enabled)
                manager->EnableNow({timer});
            else
                manager->DisableNow({timer});
        } catch (...) {
            // A missing manager is no failure of the registration. Any other error reaches the
            // outer handler, which restores the former state.
            if (!IsManagerMissing(manager, std::current_exception()))
                throw;
            // Takes the place of EnableNow or DisableNow, so that a manager started later finds
            // the timer as the schedule wants it.
            SetSystemdUserTimerWanted(timer, d.Enabled);
        }
    } catch (...) {
        // Has a handler of its own, so a failure while undoing is logged and does not replace the
        // error that caused it.
        try {
            if (hadPrevious)
                SaveScheduledTaskRecord(previous);
            else
                DeleteScheduledTaskRecord(record.Name);
            for (const auto& [unit, text] :
                 {std::pair{service, previousService}, std::pair{timer, previousTimer}}) {
                // An empty text is taken to mean that the unit did not exist before, so the new
                // file is removed.
                if (text.empty())
                    RemoveSystemdUserUnit(unit);
                else
                    WriteSystemdUserUnit(unit, text);
            }
            // Makes the manager drop the units it may already have loaded from the failed
            // registration.
            manager->DaemonReload();
        } catch (...) {
            LogDiagnostic("ScheduledScan", "Could not undo a failed registration of " + Quoted(record.Name) +
                                               ": " + DescribeException(std::current_exception()));
        }
        // Throws the registration's own exception again; one caught while undoing has ended with
        // its handler.
        throw;
    }
}

namespace {

// The store's tasks of our source whose definitions read back, in the store's order.
std::vector<TLoadedTask> LoadStoredTasks() {
    std::vector<TLoadedTask> tasks;
    // Read once for the whole list and shared by the parsing of each definition.
    const std::vector<TMountEntry> mounts = ReadMountTable();
    for (TScheduledTaskRecord& record : ListScheduledTaskRecords(kScheduledTaskSource)) {
        TLoadedTask task;
        // Unit names, the marker and the record's key are all derived from the id. A record stored
        // under another name would make later operations on it reach a different record.
        if (!TScheduledScanDefinition::TryFromJson(record.Data, task.Definition, mounts) ||
            record.Name != GetScheduledTaskName(task.Definition.Id))
            continue;
        // Moved only now, because the test above still needs the record's name and data.
        task.Record = std::move(record);
        tasks.push_back(std::move(task));
    }
    return tasks;
}

} // namespace

// Reads only the store, so it works without a user manager.
std::vector<std::string> ListScheduledScanNames() {
    std::vector<std::string> names;
    for (const TLoadedTask& task : LoadStoredTasks())
        names.push_back(task.Record.Name);
    return names;
}

std::vector<TScheduledScanTaskInfo> ListScheduledScanTasks() {
    std::vector<TLoadedTask> tasks = LoadStoredTasks();
    // Services, then timers, in one query.
    std::vector<std::string> units;
    for (const TLoadedTask& task : tasks)
        units.push_back(GetScheduledServiceUnitName(task.Definition.Id));
    for (const TLoadedTask& task : tasks)
        units.push_back(GetScheduledTimerUnitName(task.Definition.Id));
    const ISystemdUserManagerPtr manager = GetSystemdUserManager();
    std::vector<TUnitsState> states(tasks.size());
    try {
        const std::vector<TUnitProperties> properties = ShowUnits(manager, units);
        for (size_t i = 0; i < tasks.size(); ++i) {
            // The query lists all services and then all timers: with 3 tasks, task 1 has its
            // service at 1 and its timer at 4. at() turns an answer that is too short into an
            // exception instead of a read past the end.
            states[i].Service = properties.at(i);
            states[i].Timer = properties.at(tasks.size() + i);
        }
    } catch (...) {
        // Without a manager the schedules are still listed, each as timer unavailable. Any other
        // failure ends the whole listing.
        if (!IsManagerMissing(manager, std::current_exception()))
            throw;
        for (TUnitsState& state : states)
            state.ManagerMissing = true;
    }
    // One moment for all rows, so their next and missed runs are counted from the same time.
    const int64_t now = CurrentUnixSeconds();
    std::vector<TScheduledScanTaskInfo> result;
    for (size_t i = 0; i < tasks.size(); ++i)
        result.push_back(InfoOf(tasks[i], states[i], now));
    return result;
}

void RunScheduledScanTask(const std::string& id) {
    const TLoadedTask task = LoadTask(id);
    const std::string service = GetScheduledServiceUnitName(id);
    const ISystemdUserManagerPtr manager = GetSystemdUserManager();
    TUnitsState units;
    try {
        // Only the service is queried, so a failed timer does not stand in the way of a start by
        // hand.
        units.Service = ShowUnits(manager, {service}).at(0);
    } catch (...) {
        if (!IsManagerMissing(manager, std::current_exception()))
            throw;
        throw EInvalidOperation("No systemd user manager is running for your account, so this scheduled "
                                "scan cannot be started from here. Run its command line instead.");
    }
    std::string failure;
    // No last run is passed, so an earlier run that ended with an error gives the failed state.
    // That does not matter here, because only unknown, disabled and active states are refused. The
    // pending table also catches a second request made before the first shows up in the manager.
    const int32_t state = ApplyPendingRunState(id, StateOf(task, units, nullptr, failure));
    if (state == tsUnknown)
        throw EInvalidOperation(
            "This scheduled scan's timer was changed outside Brenhavel. Edit and save the "
            "schedule before running it.");
    if (IsTaskDisabled(state))
        throw EInvalidOperation("This scheduled scan is disabled.");
    if (IsTaskActive(state))
        throw EInvalidOperation("This scheduled scan is already running or waiting to run.");
    // The marker must exist before Start, because the service's own check looks for it and would
    // otherwise refuse a start that no trigger made due. The file is empty, since only its
    // modification time is used.
    if (const DWORD error = WriteFileDurably(RunNowMarkerPath(id), "", 0600); error != ERROR_SUCCESS)
        RaiseOSError(error, RunNowMarkerPath(id));
    manager->Start(service);
    // Comes after Start, so a start that threw does not leave the schedule showing as queued.
    RecordPendingRun(id);
}

// Stops further starts by the timer but leaves a running scan alone. The result tells whether the
// service is still active.
bool DisableScheduledScanTask(const std::string& id) {
    TLoadedTask task = LoadTask(id);
    task.Record.Enabled = false;
    // Saved before the manager is asked: should that call fail, the due check of a recurring
    // schedule already finds it disabled and declines the timer's starts.
    SaveScheduledTaskRecord(task.Record);
    const ISystemdUserManagerPtr manager = GetSystemdUserManager();
    try {
        manager->DisableNow({GetScheduledTimerUnitName(id)});
        return IsActiveState(
            PropertyOf(ShowUnits(manager, {GetScheduledServiceUnitName(id)}).at(0), "ActiveState"));
    } catch (...) {
        if (!IsManagerMissing(manager, std::current_exception()))
            throw;
        // No manager runs the timer's scan.
        SetSystemdUserTimerWanted(GetScheduledTimerUnitName(id), false);
        return false;
    }
}

void DeleteScheduledScanTask(const std::string& id) {
    // Without a store there are no files to remove, but the pending entry below is cleared all the
    // same.
    if (DirectoryExists(GetScheduledTaskStoreFolder())) {
        const std::string service = GetScheduledServiceUnitName(id);
        const std::string timer = GetScheduledTimerUnitName(id);
        const ISystemdUserManagerPtr manager = GetSystemdUserManager();
        bool managerMissing = false;
        try {
            // The timer goes first, so that it cannot start the service again once that has been
            // stopped.
            manager->DisableNow({timer});
            manager->Stop({service});
        } catch (...) {
            if (!IsManagerMissing(manager, std::current_exception()))
                throw;
            managerMissing = true;
            SetSystemdUserTimerWanted(timer, false);
        }
        RemoveSystemdUserUnit(timer);
        RemoveSystemdUserUnit(service);
        // Follows the removal of the files, so that the manager forgets both units.
        if (!managerMissing)
            manager->DaemonReload();
        // The record goes after the units, so if a step above throws, the schedule is still listed
        // and can be deleted again.
        DeleteScheduledTaskRecord(GetScheduledTaskName(id));
        DeleteFileByPath(RunNowMarkerPath(id));
    }
    ClearPendingRun(id);
}

// The result is the exit status of the service's ExecCondition: with 0 systemd goes on to the
// scan, while 1 skips it without marking the service as failed. That is why errors here are logged
// and also answered with 1.
int32_t CheckScheduledScanDue(const std::vector<std::string>& items) {
    if (items.size() != 2 || !SameTextAscii(items[0], "--schedule-id") || !IsGuidText(items[1])) {
        LogDiagnostic("ScheduledScan", "The timer's check was given invalid arguments.");
        return 1;
    }
    const std::string& id = items[1];
    try {
        const TLoadedTask task = LoadTask(id);
        TFileStatus marker;
        const std::string markerPath = RunNowMarkerPath(id);
        if (StatPath(markerPath, marker) == ERROR_SUCCESS) {
            // Deleted whatever its age, so that one request lets only one start through.
            DeleteFileByPath(markerPath);
            // Converts file-time ticks to Unix seconds, the scale of CurrentUnixSeconds.
            const int64_t written =
                static_cast<int64_t>(FileTimeTicks(marker.LastWriteTime) / kFileTimeTicksPerSecond) -
                kUnixEpochInFileTimeSeconds;
            // A marker written at second 1000 still counts at 1120. At 1121 it is ignored and the
            // ordinary checks below decide.
            if (CurrentUnixSeconds() - written <= kRunNowRequestSeconds)
                return 0;
        }
        if (!task.Record.Enabled)
            return 1;
        // The same starting point as in InfoOf: a trigger from before the registration or the last
        // run does not make the schedule due.
        int64_t since = task.Record.RegisteredAt;
        TLastRunRecord lastRun;
        if (ReadLastRunFile(task.Definition.OutputDirectory, lastRun))
            since = std::max(since, MomentOf(lastRun.Time));
        return IsTimerStartDue(task.Definition, since, CurrentUnixSeconds()) ? 0 : 1;
    } catch (...) {
        LogDiagnostic("ScheduledScan",
                      "The timer's check failed: " + DescribeException(std::current_exception()));
        return 1;
    }
}

int32_t ApplyPendingRunState(const std::string& id, int32_t state) {
    std::lock_guard lock(PendingLock());
    auto& table = PendingRuns();
    const auto it = table.find(UpperCaseAscii(id));
    if (it == table.end())
        return state;
    // What the manager reports wins over the table, and the run is noted as having been seen.
    if (state == tsQueued || state == tsRunning) {
        it->second.ObservedActive = true;
        return state;
    }
    // The unsigned difference stays right when the tick count wraps: a request at 0xFFFFFF00 seen
    // at 0x00000100 is 512 ms old. A request not yet seen active shows as queued at 9999 ms and no
    // longer at 10000.
    if (!it->second.ObservedActive && GetTickCount() - it->second.RequestedAt < kPendingRunMs)
        return tsQueued;
    // The run was either seen active and has ended, or never appeared in time. In both cases the
    // manager's state counts from now on.
    table.erase(it);
    return state;
}

void RecordPendingRun(const std::string& id) {
    std::lock_guard lock(PendingLock());
    // Replaces an earlier entry for the same id, so its waiting time starts afresh and it counts
    // as not yet seen.
    PendingRuns()[UpperCaseAscii(id)] = TPendingRunRequest{GetTickCount(), false};
}

void ClearPendingRun(const std::string& id) {
    std::lock_guard lock(PendingLock());
    PendingRuns().erase(UpperCaseAscii(id));
}

std::string GetTaskStateText(int32_t state) {
    switch (state) {
    case tsDisabled:
        return "Disabled";
    case tsQueued:
        return "Queued";
    case tsReady:
        return "Ready";
    case tsRunning:
        return "Running";
    case tsFailed:
        return "Failed";
    case tsTimerUnavailable:
        return "Timer unavailable";
    default:
        return "Unknown";
    }
}

std::string GetTaskStatusText(const TScheduledScanTaskInfo& info) {
    if (info.State == tsFailed && !info.FailureReason.empty())
        return "Failed: " + info.FailureReason;
    return GetTaskStateText(info.State);
}

namespace {

// The exit statuses systemd gives a service whose program it could not start (EXIT_CHDIR, EXIT_EXEC ...).
constexpr int32_t kFirstSystemdStartFailure = 200;

} // namespace

std::string DescribeUnitFailure(const std::string& result, int32_t exitStatus) {
    if (result == "exit-code") {
        // The run's own codes say what went wrong; others are the program's start failing.
        if (exitStatus >= 2 && exitStatus <= 11)
            return GetLastResultText(exitStatus, 1);
        // The code is the log's; systemd's own (200 and on) say the program did not start.
        LogDiagnostic("ScheduledScan",
                      "UnitResult=" + Quoted(result) + "; ExitStatus=" + std::to_string(exitStatus));
        // Status 203 gives this text, while 1 goes on to the general wording below.
        if (exitStatus >= kFirstSystemdStartFailure)
            return "The program could not be started";
        // The 1 is merely a run time above zero, without which HasTaskRun would make the answer
        // "Not run yet".
        return GetLastResultText(exitStatus, 1);
    }
    static const std::pair<const char*, const char*> kResults[] = {
        {"signal", "Stopped by a signal"},
        {"core-dump", "Crashed"},
        {"timeout", "Timed out"},
        {"resources", "Resources unavailable"},
        {"start-limit-hit", "Started too often"},
        {"oom-kill", "Out of memory"},
        {"watchdog", "Watchdog timeout"},
        {"exec-condition", "Start check failed"},
    };
    for (const auto& [name, text] : kResults)
        if (result == name)
            return text;
    // A result without a text of its own is shown in systemd's word for it.
    return result.empty() ? std::string("Unknown reason") : result;
}

// Both signs are needed: a time of 0 means no run, and the special result says so even when a time
// is present.
bool HasTaskRun(int32_t lastResult, TDateTime lastRunTime) {
    return lastRunTime > 0 && lastResult != kTaskResultHasNotRun;
}

std::string GetLastResultText(int32_t lastResult, TDateTime lastRunTime) {
    if (!HasTaskRun(lastResult, lastRunTime))
        return "Not run yet";
    // The small values are the exit codes from scheduled_scan_run.h, with 11 placed last; 10 has
    // no text and gets the default. The 0x413xx values are Task Scheduler status codes.
    switch (lastResult) {
    case 0:
        return "Completed successfully";
    case 2:
        return "Invalid command line";
    case 3:
        return "Network path unsupported";
    case 4:
        return "Scan path unavailable";
    case 5:
        return "Scan failed";
    case 6:
        return "Completed with skipped items";
    case 7:
        return "Could not save result";
    case 8:
        return "Timed out waiting for another scan";
    case 9:
        return "Cancelled; not saved";
    case 0x41300:
        return "Ready";
    case 0x41301:
        return "Running";
    case 0x41302:
        return "Disabled";
    case 0x41304:
        return "No more scheduled runs";
    case 0x41305:
        return "Not scheduled";
    case 0x41306:
        return "Terminated";
    case 0x41307:
        return "No valid triggers";
    case 0x41308:
        return "Waiting for an event";
    case 0x41325:
        return "Queued";
    case 11:
        return "Could not save report";
    default:
        // Words, not the code: the run's log and its last-run file keep that.
        return "Stopped for an unexpected reason";
    }
}

// Queued counts as active, so that a second Run now is refused while the first is still waiting.
bool IsTaskActive(int32_t state) {
    return state == tsQueued || state == tsRunning;
}

bool IsTaskDisabled(int32_t state) {
    return state == tsDisabled;
}

} // namespace bh
