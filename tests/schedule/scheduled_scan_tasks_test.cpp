// Schedules as tasks of the schedule store with systemd user units, against a
// recording systemctl: what each operation writes and asks of the manager,
// the states and texts the list shows, the units systemd-analyze accepts and
// whose command line reads back, and the check a timer runs first.

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/local_time.h"
#include "platform/scheduled_task_store.h"
#include "platform/systemd_quoting.h"
#include "platform/systemd_user_units.h"
#include "platform/text.h"
#include "schedule/last_run_file.h"
#include "schedule/recording_systemd.h"
#include "schedule/schedule_test_support.h"
#include "schedule/schedule_triggers.h"
#include "schedule/scheduled_scan_tasks.h"
#include "support/run_tool.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

class ScheduledScanTasksTest : public test::ScheduleTest {
protected:
    // The units carry the program's path, so it has to be set before any is built. The test
    // program itself serves, because systemd-analyze wants an executable that exists.
    ScheduledScanTasksTest() { SetScheduledScanProgram(GetModuleFileName()); }
    // The setting belongs to the process and not to the fixture, so it is reset for the tests that
    // follow.
    ~ScheduledScanTasksTest() override { SetScheduledScanProgram(""); }

    TScheduledScanDefinition Schedule(const std::string& name = "Weekly photos") const {
        TScheduledScanDefinition d = TScheduledScanDefinition::CreateDefault(fHome.Path());
        d.Name = name;
        // Each schedule gets its own folder (out-1, out-2 and so on), so the last-run file of one
        // is never read as that of another.
        d.OutputDirectory = fHome / ("data/out-" + std::to_string(++fCount));
        d.RunElevated = false;
        return d;
    }
    // Reads the unit as stored, not as built in memory, so the test sees what the manager would
    // load. A unit that does not exist reads as an empty string.
    std::string ServiceOf(const TScheduledScanDefinition& d) const {
        return ReadSystemdUserUnit(GetScheduledServiceUnitName(d.Id));
    }
    // The ExecStart= line's words.
    static std::vector<std::string> ExecStartOf(const std::string& unit) {
        // The leading line break ties the match to the start of a line. It and "ExecStart=" are 11
        // characters, so the words start at + 11; the search for the end starts at + 1 so as not
        // to find that same line break.
        const size_t at = unit.find("\nExecStart=");
        const size_t end = unit.find('\n', at + 1);
        std::vector<std::string> words;
        EXPECT_TRUE(SplitSystemdCommandLine(unit.substr(at + 11, end - at - 11), words));
        return words;
    }
    // The pointer leads into the given vector and is valid only as long as that vector. It is null
    // for an id that is not listed.
    const TScheduledScanTaskInfo* Listed(const std::vector<TScheduledScanTaskInfo>& tasks,
                                         const std::string& id) {
        for (const TScheduledScanTaskInfo& task : tasks)
            if (task.Definition.Id == id)
                return &task;
        return nullptr;
    }

    test::RecordingSystemd fSystemd;
    mutable int fCount = 0;
};

TEST_F(ScheduledScanTasksTest, RegisteringWritesTheTaskAndItsUnitsAndStartsTheTimer) {
    const TScheduledScanDefinition d = Schedule();
    RegisterScheduledScanTask(d);
    // The id is 38 characters with its braces; unit and task names use the 36 between them.
    const std::string id = d.Id.substr(1, 36);
    // The whole list is compared, so order and number count. The manager must reload before it can
    // enable a timer whose file was only just written.
    EXPECT_EQ(fSystemd.Calls(),
              (std::vector<std::string>{"systemctl --user daemon-reload",
                                        "systemctl --user enable --now brenhavel-scan-" + id + ".timer"}));
    TScheduledTaskRecord record;
    ASSERT_TRUE(FindScheduledTaskRecord("Scheduled Scan " + id, record));
    EXPECT_EQ(record.Source, "Brenhavel Scheduled Scan");
    EXPECT_EQ(record.Author, "Brenhavel");
    EXPECT_EQ(record.Description, "Weekly photos");
    EXPECT_EQ(record.Uri, "\\Brenhavel\\Scheduled Scan " + id);
    // The task holds the whole definition as JSON, from which the list and later runs read the
    // schedule back.
    EXPECT_EQ(record.Data, d.ToJson());
    TFileStatus status;
    ASSERT_EQ(StatPath(GetScheduledTaskStoreFolder() + "/Scheduled Scan " + id + ".json", status),
              ERROR_SUCCESS);
    // Only the owner may read or write the stored task.
    EXPECT_EQ(status.Mode & 0777, 0600u);

    std::vector<std::string> expected = {GetModuleFileName()};
    for (const std::string& item : BuildScheduledTaskArguments(d))
        expected.push_back(item);
    // The stored action and the unit's command line are checked against the same words, so the two
    // cannot drift apart unnoticed.
    EXPECT_EQ(record.Action, expected);
    const std::string service = ServiceOf(d);
    EXPECT_EQ(ExecStartOf(service), expected);
    EXPECT_NE(service.find("\nConditionACPower=true\n"), std::string::npos);
    EXPECT_NE(service.find("\nRuntimeMaxSec=48h\n"), std::string::npos);
    EXPECT_NE(service.find("\nType=exec\n"), std::string::npos);
    // systemd runs this check before the scan itself. An exit code of 1 skips the start without
    // marking the service as failed.
    EXPECT_NE(service.find("ExecCondition=\"" + GetModuleFileName() +
                           "\" \"--scheduled-scan-due\" \"--schedule-id\" \"" + d.Id + "\"\n"),
              std::string::npos);
    const std::string timer = ReadSystemdUserUnit(GetScheduledTimerUnitName(d.Id));
    EXPECT_NE(timer.find("\nOnCalendar=" + BuildCalendarExpressions(d).front() + "\n"), std::string::npos);
    // Matched as one piece, so the two lines must also follow each other directly.
    EXPECT_NE(timer.find("\nPersistent=true\nUnit=brenhavel-scan-" + id + ".service\n"), std::string::npos);
    // Checked before the second schedule is registered, because the log keeps its lines and will
    // hold the word from then on.
    EXPECT_EQ(LogText().find("WakeSystem"), std::string::npos);

    // A user timer cannot wake the computer: a stored wish is logged, not written.
    TScheduledScanDefinition wake = Schedule("Wake");
    wake.WakeToRun = true;
    RegisterScheduledScanTask(wake);
    EXPECT_EQ(ReadSystemdUserUnit(GetScheduledTimerUnitName(wake.Id)).find("WakeSystem"), std::string::npos);
    EXPECT_NE(LogText().find("\"Wake\" asks to wake the computer, which a user timer cannot do; its "
                             "timer is written without WakeSystem."),
              std::string::npos)
        << LogText();

    // The command line of a root scan reads back with "/".
    TScheduledScanDefinition root = d;
    root.ScanPath = "/";
    // Counted from the program as word 0, the scan path is word 7. A path that is nothing but a
    // slash must not lose it when trailing slashes are cut.
    EXPECT_EQ(ExecStartOf(BuildScheduledServiceUnit(root))[7], "/");
}

TEST_F(ScheduledScanTasksTest, RefusesWhatCannotBeRegistered) {
    // One over the limit; the 255 characters further down are the longest name accepted.
    TScheduledScanDefinition d = Schedule(std::string(256, 'n'));
    EXPECT_THROW(RegisterScheduledScanTask(d), EArgumentException);
    // A name of blanks counts as no name.
    d.Name = "  ";
    EXPECT_THROW(RegisterScheduledScanTask(d), EArgumentException);
    d.Name = std::string(255, 'n');
    EXPECT_NO_THROW(RegisterScheduledScanTask(d));
    d.Name = "x";
    d.OutputDirectory = "relative";
    try {
        RegisterScheduledScanTask(d);
        // Reached only if nothing was thrown, which would otherwise pass unnoticed.
        ADD_FAILURE();
    } catch (const EArgumentException& e) {
        EXPECT_EQ(e.Message(),
                  "Scheduled scan and output paths must be fully qualified local paths. Scheduled "
                  "scans cannot reach network file systems.");
    }
    d = Schedule();
    // The default schedule goes by days of the week, and with none chosen it could never start.
    d.DaysOfWeek = 0;
    EXPECT_THROW(RegisterScheduledScanTask(d), EArgumentException);

    // The failure comes at the last step, when the task and its units are already written, so
    // registering has to remove them again.
    fSystemd.FailVerb("systemctl", "enable", "Failed to connect to bus: No medium found");
    try {
        RegisterScheduledScanTask(Schedule());
        ADD_FAILURE();
    } catch (const EOSError& e) {
        EXPECT_NE(e.Message().find("Failed to connect to bus: No medium found"), std::string::npos)
            << e.Message();
    }
    // The one task left is the one with the 255-character name registered above.
    EXPECT_EQ(ListScheduledTaskRecords(kScheduledTaskSource).size(), 1u) << "the failed one was taken back";
}

TEST_F(ScheduledScanTasksTest, ListsStatesAndResultsWithOneQuery) {
    // Listing an empty store has no side effects: it neither creates the folder nor asks the
    // manager anything.
    EXPECT_TRUE(ListScheduledScanTasks().empty());
    EXPECT_FALSE(DirectoryExists(GetScheduledTaskStoreFolder()));
    EXPECT_TRUE(fSystemd.Calls().empty());

    TScheduledScanDefinition ready = Schedule("Ready"), running = Schedule("Running"),
                             disabled = Schedule("Off"), edited = Schedule("Edited"),
                             timerFailed = Schedule("Timer failed"), badStart = Schedule("Bad start");
    disabled.Enabled = false;
    for (const auto* d : {&ready, &running, &disabled, &edited, &timerFailed, &badStart})
        RegisterScheduledScanTask(*d);
    fSystemd.SetActiveState(GetScheduledServiceUnitName(running.Id), "active");
    // The run's own failure is its last result; a timer that failed, or a run
    // that ended before it could write its last-run file, is the unit's.
    fSystemd.SetUnitState(GetScheduledServiceUnitName(ready.Id), "failed", "exit-code", 6);
    fSystemd.SetUnitState(GetScheduledTimerUnitName(timerFailed.Id), "failed", "resources", 0);
    // No last-run file exists for this schedule, so the unit's exit code is all there is, and it
    // is shown as a failure in words.
    fSystemd.SetUnitState(GetScheduledServiceUnitName(badStart.Id), "failed", "exit-code", 2);
    // One additional line makes the stored timer differ from the one the definition would give.
    // That is how a change by hand is noticed.
    WriteSystemdUserUnit(GetScheduledTimerUnitName(edited.Id),
                         BuildScheduledTimerUnit(edited) + "RandomizedDelaySec=1h\n");
    // Another program's task and an unreadable one are not listed.
    TScheduledTaskRecord other;
    other.Name = "Other";
    other.Source = "Someone Else";
    // The data is a valid definition, so only the source can keep this task out of the list.
    other.Data = ready.ToJson();
    SaveScheduledTaskRecord(other);
    // JSON cut off in the middle. One broken file must not stop the others from being listed.
    WriteFileBytesAtomic(GetScheduledTaskStoreFolder() + "/Broken.json", "{\"Name\":");
    TScheduledTaskRecord invalid = other;
    invalid.Name = "Invalid";
    invalid.Source = "brenhavel scheduled scan";
    invalid.Data = "{\"Version\":\"9\"}";
    SaveScheduledTaskRecord(invalid);

    TLastRunRecord lastRun;
    EncodeDateTime(TSystemTime{2025, 3, 1, 10, 30, 5, 0}, lastRun.Time);
    lastRun.ExitCode = 6;
    WriteLastRunFile(ready.OutputDirectory, lastRun);

    // Forgets the calls made while registering, so that only those of the listing are counted.
    fSystemd.ClearCalls();
    const std::vector<TScheduledScanTaskInfo> tasks = ListScheduledScanTasks();
    ASSERT_EQ(tasks.size(), 6u);
    // One question covers all six schedules, with both the service and the timer of each, instead
    // of one process per unit.
    ASSERT_EQ(fSystemd.Calls().size(), 1u);
    EXPECT_TRUE(fSystemd.Calls()[0].starts_with(
        "systemctl --user show --property=Result,ExecMainStatus,ActiveState brenhavel-scan-"));
    for (const std::string& unit :
         {GetScheduledServiceUnitName(badStart.Id), GetScheduledTimerUnitName(badStart.Id)})
        EXPECT_NE(fSystemd.Calls()[0].find(" " + unit), std::string::npos) << unit;
    EXPECT_EQ(Listed(tasks, timerFailed.Id)->State, tsFailed);
    EXPECT_EQ(GetTaskStatusText(*Listed(tasks, timerFailed.Id)), "Failed: Resources unavailable");
    EXPECT_EQ(GetTaskStatusText(*Listed(tasks, badStart.Id)), "Failed: Invalid command line");
    EXPECT_EQ(GetTaskStatusText(*Listed(tasks, running.Id)), "Running");
    EXPECT_EQ(Listed(tasks, running.Id)->State, tsRunning);
    EXPECT_EQ(Listed(tasks, disabled.Id)->State, tsDisabled);
    // A disabled schedule has no next run, even though its definition still has a start time.
    EXPECT_EQ(Listed(tasks, disabled.Id)->NextRunTime, 0);
    EXPECT_EQ(Listed(tasks, edited.Id)->State, tsUnknown);
    const TScheduledScanTaskInfo* first = Listed(tasks, ready.Id);
    EXPECT_EQ(first->State, tsReady);
    EXPECT_EQ(first->TaskName, GetScheduledTaskName(ready.Id));
    EXPECT_EQ(first->LastResult, 6);
    EXPECT_EQ(GetLastResultText(first->LastResult, first->LastRunTime), "Completed with skipped items");
    // The times count days, so 1e-6 is a little under a tenth of a second, enough for the rounding
    // of storing them as text.
    EXPECT_NEAR(first->LastRunTime, lastRun.Time, 1e-6);
    EXPECT_NEAR(first->NextRunTime, ready.StartAt, 1e-6);
    EXPECT_EQ(
        GetLastResultText(Listed(tasks, running.Id)->LastResult, Listed(tasks, running.Id)->LastRunTime),
        "Not run yet");

    // A hand-edited pair is not run until saved again.
    try {
        RunScheduledScanTask(edited.Id);
        ADD_FAILURE();
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "This scheduled scan's timer was changed outside Brenhavel. Edit and save the "
                               "schedule before running it.");
    }
    // Saving writes the timer afresh from the definition, so the two agree again and the schedule
    // is ready.
    RegisterScheduledScanTask(edited);
    EXPECT_EQ(Listed(ListScheduledScanTasks(), edited.Id)->State, tsReady);
}

// Follows one run by hand through its states: queued when asked for, running once the manager
// reports it, ready when it has ended. The queued state comes from a record kept on this side,
// because the manager may not show the start yet.
TEST_F(ScheduledScanTasksTest, RunNowShowsQueuedUntilTheManagerReportsIt) {
    const TScheduledScanDefinition d = Schedule();
    RegisterScheduledScanTask(d);
    fSystemd.ClearCalls();
    RunScheduledScanTask(d.Id);
    const std::string service = GetScheduledServiceUnitName(d.Id);
    // With --no-block the command returns once the job is queued, so the caller does not wait for
    // the scan.
    EXPECT_EQ(fSystemd.Calls().back(), "systemctl --user start --no-block " + service);
    EXPECT_EQ(ListScheduledScanTasks().at(0).State, tsQueued);
    try {
        RunScheduledScanTask(d.Id);
        ADD_FAILURE();
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "This scheduled scan is already running or waiting to run.");
    }
    // The run the timer's check lets through once, then the calendar decides.
    EXPECT_EQ(CheckScheduledScanDue({"--schedule-id", d.Id}), 0);
    EXPECT_EQ(CheckScheduledScanDue({"--schedule-id", d.Id}), 1) << "the default starts an hour from now";
    EXPECT_EQ(CheckScheduledScanDue({"--schedule-id", "x"}), 1);

    // A unit that is still starting already counts as running.
    fSystemd.SetActiveState(service, "activating");
    EXPECT_EQ(ListScheduledScanTasks().at(0).State, tsRunning);
    fSystemd.SetActiveState(service, "inactive");
    EXPECT_EQ(ListScheduledScanTasks().at(0).State, tsReady) << "seen running, so no longer pending";

    // The return value says whether a run is still under way: false here with the service
    // inactive, true at the end of the test with it active. Disabling does not depend on it.
    EXPECT_EQ(DisableScheduledScanTask(d.Id), false);
    EXPECT_EQ(fSystemd.Calls().back(),
              "systemctl --user show --property=Result,ExecMainStatus,ActiveState " + service);
    EXPECT_EQ(ListScheduledScanTasks().at(0).State, tsDisabled);
    try {
        RunScheduledScanTask(d.Id);
        ADD_FAILURE();
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "This scheduled scan is disabled.");
    }
    fSystemd.SetActiveState(service, "active");
    EXPECT_TRUE(DisableScheduledScanTask(d.Id));
}

// Tells two failures apart. Without a user manager the list still works from the store and marks
// the timers as unavailable; a manager that answers with an error makes the listing throw.
TEST_F(ScheduledScanTasksTest, WithoutAUserManagerTheStoreIsListedAndRunNowSaysWhy) {
    const TScheduledScanDefinition d = Schedule();
    RegisterScheduledScanTask(d);
    fSystemd.SetNoManager();
    const std::vector<TScheduledScanTaskInfo> tasks = ListScheduledScanTasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].State, tsTimerUnavailable);
    EXPECT_EQ(GetTaskStatusText(tasks[0]), "Timer unavailable");
    EXPECT_GT(tasks[0].NextRunTime, 0) << "the definition still says when";
    try {
        RunScheduledScanTask(d.Id);
        ADD_FAILURE();
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "No systemd user manager is running for your account, so this scheduled scan "
                               "cannot be started from here. Run its command line instead.");
    }
    // Another refusal of the manager is an error as before, naming the command.
    fSystemd.SetNoManager(false);
    fSystemd.FailVerb("systemctl", "show", "Access denied");
    try {
        ListScheduledScanTasks();
        ADD_FAILURE();
    } catch (const EOSError& e) {
        EXPECT_TRUE(e.Message().starts_with("\"systemctl --user show --property=Result,ExecMainStatus,"
                                            "ActiveState brenhavel-scan-"))
            << e.Message();
        // Its words on screen, its exit code in the log.
        EXPECT_TRUE(e.Message().ends_with("\" failed: Access denied")) << e.Message();
        // The exception in flight is described here, so this has to stay inside the handler.
        EXPECT_TRUE(DescribeException(std::current_exception()).ends_with(": Access denied; ExitCode=1"));
    }
}

// The command line shown for running a schedule by hand gives a shell the
// same words as the service's ExecStart=.
TEST_F(ScheduledScanTasksTest, TheCommandLineByHandReadsBackInAShell) {
    TScheduledScanDefinition d = Schedule("Bob's \"photos\" $HOME");
    // Each of these would be changed by a shell if left unquoted: braces and the star expand, the
    // semicolon ends the command, the parentheses and backticks run something, and the apostrophe
    // ends a quoted string.
    d.ScanPath = fHome.MakeFolder("it's {a..c} * ; $(x) `y` \\ ~");
    // The name of the shell function defined below, so bash calls that function in place of a
    // program and it prints the words it was given.
    SetScheduledScanProgram("run");
    std::string expected;
    // Brackets around each word show where it begins and ends. Two words joined, one word split or
    // an empty word dropped would all change the text.
    for (const std::string& item : BuildScheduledTaskArguments(d))
        expected += "[" + item + "]";
    const test::ToolResult r = test::RunTool(
        {"/bin/bash", "-c",
         "run() { for a; do printf '[%s]' \"$a\"; done; }; " + BuildScheduledScanCommandLine(d)});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Output, expected);
    // The id is quoted because of its braces, which a shell treats specially.
    EXPECT_TRUE(BuildScheduledScanCommandLine(d).starts_with("run --scheduled-scan --schedule-id '{"));
}

TEST_F(ScheduledScanTasksTest, DeletingStopsAndRemovesEverything) {
    const TScheduledScanDefinition d = Schedule();
    RegisterScheduledScanTask(d);
    // Leaves a request to run behind, so the test can tell that deleting removes it as well.
    RecordPendingRun(d.Id);
    fSystemd.ClearCalls();
    DeleteScheduledScanTask(d.Id);
    const std::string unit = "brenhavel-scan-" + d.Id.substr(1, 36);
    // The timer goes first, so it cannot start the service again after that was stopped. The
    // reload comes last, once the unit files are gone.
    EXPECT_EQ(fSystemd.Calls(), (std::vector<std::string>{"systemctl --user disable --now " + unit + ".timer",
                                                          "systemctl --user stop " + unit + ".service",
                                                          "systemctl --user daemon-reload"}));
    EXPECT_EQ(ReadSystemdUserUnit(unit + ".service"), "");
    EXPECT_EQ(ReadSystemdUserUnit(unit + ".timer"), "");
    EXPECT_TRUE(ListScheduledScanTasks().empty());
    // A request still on record would turn the ready state into queued.
    EXPECT_EQ(ApplyPendingRunState(d.Id, tsReady), tsReady);
    EXPECT_THROW(RunScheduledScanTask(d.Id), EOSError);
}

// systemd's own reader of unit files: every recurrence, and names and paths
// with quotes, backslashes, "%", "$", line breaks and bytes that are not UTF-8.
TEST_F(ScheduledScanTasksTest, SystemdAcceptsTheUnitsAndTheirCommandLinesReadBack) {
    if (test::RunTool({"systemd-analyze", "--version"}).ExitCode != 0)
        GTEST_SKIP() << "systemd-analyze is missing";
    // One schedule for each recurrence, paired with names that are hard to write into a unit file.
    // The first keeps the weekly default.
    std::vector<TScheduledScanDefinition> schedules;
    for (const std::string name :
         {"Plain", "Say \"cheese\" \\ 100% $HOME ${X} %n", "Two\nlines\\", "Tab\there;"}) {
        TScheduledScanDefinition d = Schedule(name);
        d.ScanPath = fHome.MakeFolder(name);
        d.OutputDirectory = fHome / ("out " + name);
        schedules.push_back(d);
    }
    schedules[1].Recurrence = ssrOnce;
    schedules[2].Recurrence = ssrDaily;
    schedules[2].Interval = 3;
    schedules[3].Recurrence = ssrMonthly;
    // Sets the lowest and the highest of the 31 day bits, so both ends of the range are written
    // out, together with the separate last-day setting.
    schedules[3].DaysOfMonth = 0x40000001;
    schedules[3].RunOnLastDayOfMonth = true;
    TScheduledScanDefinition weekdays = Schedule("Weekdays");
    weekdays.Recurrence = ssrMonthly;
    weekdays.UseMonthlyWeekdays = true;
    // All five weeks and all seven days, with every second month: 0x555 has six of the twelve bits
    // set, starting with the lowest.
    weekdays.WeeksOfMonth = 0x1F;
    weekdays.MonthlyDaysOfWeek = 0x7F;
    weekdays.MonthsOfYear = 0x555;
    // The other schedules keep these settings at their defaults, so this one covers the units
    // written without them.
    weekdays.StartWhenAvailable = weekdays.StartOnlyOnACPower = false;
    weekdays.WakeToRun = true;
    schedules.push_back(weekdays);

    const std::string folder = fHome.MakeFolder("units");
    // Checks service and timer together, because systemd-analyze also looks up the unit a timer
    // names. Both files are overwritten for each schedule.
    auto verify = [&](const std::string& service, const std::string& timer) {
        const std::string servicePath = fHome.WriteFile("units/check.service", service);
        const std::string timerPath = fHome.WriteFile("units/check.timer", timer);
        const test::ToolResult r =
            test::RunTool({"systemd-analyze", "verify", "--user", servicePath, timerPath});
        EXPECT_EQ(r.ExitCode, 0) << r.Output << service << timer;
        // A warning can be printed with exit code 0, so the output has to be empty too.
        EXPECT_EQ(r.Output, "") << service << timer;
    };
    for (TScheduledScanDefinition& d : schedules) {
        TScheduledScanDefinition stored;
        // Goes through JSON first, as a stored schedule does, so names with line breaks and tabs
        // must survive that as well.
        ASSERT_TRUE(TScheduledScanDefinition::TryFromJson(d.ToJson(), stored));
        std::string timer = BuildScheduledTimerUnit(stored);
        const std::string unitLine = "Unit=" + GetScheduledServiceUnitName(d.Id);
        // The service is written as check.service, so the timer has to name that file. Only this
        // copy is changed; the stored units keep their own names.
        timer.replace(timer.find(unitLine), unitLine.size(), "Unit=check.service");
        verify(BuildScheduledServiceUnit(stored), timer);
        std::vector<std::string> expected = {GetModuleFileName()};
        for (const std::string& item : BuildScheduledTaskArguments(stored))
            expected.push_back(item);
        EXPECT_EQ(ExecStartOf(BuildScheduledServiceUnit(stored)), expected);
    }
    // Bytes that are not UTF-8 travel as \xNN.
    TSystemdServiceUnit raw;
    raw.Description = "Raw \xFF bytes";
    // Each word tests one rule of the format: bytes outside UTF-8, a percent sign, which starts a
    // specifier, a dollar sign, which starts a variable, a line break and a control character. Two
    // dollar signs must come back as two.
    raw.ExecStart = {GetModuleFileName(), "--path", "/data/caf\xE9/\xFF\xFE", "100%", "$$", "a\nb", "\x7F"};
    const std::string service = FormatServiceUnit(raw);
    // The escapes are plain ASCII, so the unit file is valid UTF-8 although the words in it are
    // not.
    EXPECT_TRUE(IsValidUtf8(service));
    EXPECT_EQ(ExecStartOf(service), raw.ExecStart);
    TSystemdTimerUnit timer;
    timer.OnCalendar = {"*-*-* 10:00:00"};
    timer.Unit = "check.service";
    verify(service, FormatTimerUnit(timer));
}

TEST(ScheduledTaskTexts, StatesAndLastResults) {
    // Plain numbers instead of the enumerators, so reordering the states would fail here. 7 lies
    // past the last state and reads as unknown, like 0.
    const std::pair<int32_t, std::string> states[] = {
        {0, "Unknown"}, {1, "Disabled"},          {2, "Queued"}, {3, "Ready"}, {4, "Running"},
        {5, "Failed"},  {6, "Timer unavailable"}, {7, "Unknown"}};
    for (const auto& [state, text] : states)
        EXPECT_EQ(GetTaskStateText(state), text);
    // A queued run counts as active, just like a running one.
    EXPECT_TRUE(IsTaskActive(2) && IsTaskActive(4) && !IsTaskActive(3) && IsTaskDisabled(1) &&
                !IsTaskDisabled(0));
    // Any time above zero means that the task has run; the day itself does not matter.
    const TDateTime ran = 45000;
    const std::pair<int32_t, std::string> results[] = {
        {0, "Completed successfully"},
        {2, "Invalid command line"},
        {9, "Cancelled; not saved"},
        {11, "Could not save report"},
        // A code of no known meaning in words, never as a number.
        {1, "Stopped for an unexpected reason"},
        {static_cast<int32_t>(0x80070005), "Stopped for an unexpected reason"},
        {0x41306, "Terminated"},
        {0x41325, "Queued"},
    };
    for (const auto& [result, text] : results)
        EXPECT_EQ(GetLastResultText(result, ran), text);
    // Code 0 alone would read as success. Without a time there was no run, so the time decides
    // first.
    EXPECT_EQ(GetLastResultText(0, 0), "Not run yet");
    // This code means not run by itself, even with a time beside it.
    EXPECT_EQ(GetLastResultText(0x41303, ran), "Not run yet");
    EXPECT_FALSE(HasTaskRun(0, -1));
    // The number matters only for "exit-code", where it chooses the text: the run's own codes keep
    // their meaning, and 203 is systemd's code for a program it could not execute. A result word
    // without a text of its own, such as "protocol", is shown as it is.
    const std::tuple<std::string, int32_t, std::string> failures[] = {
        {"exit-code", 7, "Could not save result"},
        {"exit-code", 11, "Could not save report"},
        {"exit-code", 203, "The program could not be started"},
        {"exit-code", 1, "Stopped for an unexpected reason"},
        {"signal", 0, "Stopped by a signal"},
        {"start-limit-hit", 0, "Started too often"},
        {"protocol", 0, "protocol"},
    };
    for (const auto& [result, status, text] : failures)
        EXPECT_EQ(DescribeUnitFailure(result, status), text);
}

} // namespace
} // namespace bh
