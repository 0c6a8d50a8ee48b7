// Saving and removing schedules under the locks, against a recording
// systemctl and real folders: the rename of a results folder with its notes,
// the refusals of a change made elsewhere or while another window or
// process holds a lock, the undoing of a failed registration, the removal
// of results folders that never follows a link, and the handed-over schedule.

#include "foundation/diagnostic_log.h"
#include "platform/file_system.h"
#include "platform/scheduled_task_store.h"
#include "platform/systemd_user_units.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scheduled_scan_lock.h"
#include "scan/indexed_root_folder.h"
#include "schedule/recording_systemd.h"
#include "schedule/schedule_changes.h"
#include "schedule/schedule_management_lock.h"
#include "schedule/schedule_paths.h"
#include "schedule/schedule_test_support.h"
#include "schedule/schedule_text.h"
#include "support/fed_tool.h"
#include "support/scripted_user_interaction.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

// Fixture for saving and removing schedules with the real code over a temporary home, a recorded
// systemctl and scripted answers to message boxes. The base's folders and environment come first,
// then the members here, then the constructor body, so the services it installs are in place
// before a test starts. A typical test builds a definition, passes it with a fresh Context() to
// SaveSchedule or RemoveSchedules, and then checks the store, the folders, the recorded calls and
// the boxes.
class ScheduleChangesTest : public test::ScheduleTest {
protected:
    ScheduleChangesTest() {
        SetScheduledScanProgram(GetModuleFileName());
        // Reads fDirect at the time of the call, not a copy, so a test can choose the
        // direct-reader volume after construction.
        ScheduleChangeServices().HasDirectReader = [this](const std::string& path) {
            return path == fDirect;
        };
        // A fixed user, whatever account runs the tests; the handed-over schedule is checked
        // against this very text.
        ScheduleChangeServices().GetCurrentUserSid = [] { return std::string("S-1-22-1-1000"); };
    }
    // The services are shared by the whole process and one of them captured `this`. Resetting them
    // here keeps later tests from calling into a destroyed fixture.
    ~ScheduleChangesTest() override {
        SetScheduledScanProgram("");
        ScheduleChangeServices() = {};
    }

    // Only builds a definition; nothing is registered or created. The folder is the plain one for
    // the name, even if taken: SaveSchedule picks the free one and writes it back into the
    // definition.
    TScheduledScanDefinition NewSchedule(const std::string& name) const {
        TScheduledScanDefinition d = TScheduledScanDefinition::CreateDefault(fHome.Path());
        d.Name = name;
        d.OutputDirectory = GetScheduledOutputFolder(name);
        return d;
    }
    // The listing is a snapshot taken at this call, and SaveSchedule and RemoveSchedules refuse
    // when the store no longer agrees with it. Pass a new Context() for a change that should
    // succeed, and keep an old one to play a window whose list is stale.
    TScheduleChangeContext Context() {
        TScheduleChangeContext context;
        context.Owner = 7;
        context.Listed = ListScheduledScanTasks();
        context.Reload = [this] { ++fReloads; };
        return context;
    }
    // Adds a schedule as the window would, its folder created.
    TScheduledScanDefinition Added(const std::string& name) {
        // Returns the definition as SaveSchedule left it, so its OutputDirectory is the folder
        // really created and its Id can be used to find the units.
        TScheduledScanDefinition d = NewSchedule(name);
        EXPECT_TRUE(SaveSchedule(d, Context()));
        return d;
    }
    // The texts of the boxes shown since the test began, oldest first. Nothing clears them, so
    // back() is the latest one and must not be used before a box has been shown.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const TMessageBoxRequest& box : fUser->Boxes())
            texts.push_back(box.Text);
        return texts;
    }
    // Another process holding a lock file of the Scheduled folder until Finish.
    std::unique_ptr<test::FedTool> HoldLock(const std::string& name) {
        // flock creates a missing lock file but not its folder.
        ForceDirectories(GetScheduledFolder());
        const std::string held = fHome / ("held-" + name);
        // The shell starts only once flock has the lock, so the touched file proves that it is
        // held; without waiting for it the test would race the other process. cat then keeps the
        // shell, and with it the lock, alive until its input ends.
        auto holder = std::make_unique<test::FedTool>(std::vector<std::string>{
            "flock", GetScheduledFolder() + "/" + name, "sh", "-c", "touch '" + held + "'; cat"});
        EXPECT_TRUE(test::WaitForFile(held));
        return holder;
    }

    test::RecordingSystemd fSystemd;
    // Has to stay above fInstallation, which is initialised from it.
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstallation{fUser};
    // No test scans this path, so the question about the slower scan stays away unless a test sets
    // another one.
    std::string fDirect = "/nowhere";
    // Counts the Reload callbacks of every context this fixture hands out, not just of the latest.
    int fReloads = 0;
};

TEST_F(ScheduleChangesTest, AddingCreatesTheFolderAndLetsTheUserLinger) {
    TScheduledScanDefinition d = NewSchedule("Weekly");
    // Set so that the check below can see the save switch it off.
    d.RunElevated = true;
    d.RunWhenLoggedOff = true;
    // Takes the plain name before the save, which must then move on to "Weekly (2)" rather than
    // share a folder with unknown contents.
    ASSERT_TRUE(ForceDirectories(GetScheduledFolder() + "/Weekly"));
    ASSERT_TRUE(SaveSchedule(d, Context()));
    EXPECT_EQ(d.OutputDirectory, GetScheduledFolder() + "/Weekly (2)") << "an existing folder is not taken";
    EXPECT_TRUE(DirectoryExists(d.OutputDirectory));
    EXPECT_FALSE(d.RunElevated);
    // Being the last call, lingering is asked for only after the timer has been dealt with.
    EXPECT_EQ(fSystemd.Calls().back(), "loginctl enable-linger");
    const auto tasks = ListScheduledScanTasks();
    ASSERT_EQ(tasks.size(), 1u);
    // The save changed d in place, so the caller's copy and the stored one must agree in every
    // field that JSON carries.
    EXPECT_EQ(tasks[0].Definition.ToJson(), d.ToJson());
    EXPECT_TRUE(fUser->Boxes().empty());
    // The names alone come from the store without asking the manager.
    const size_t calls = fSystemd.Calls().size();
    EXPECT_EQ(ListScheduledScanNames(), std::vector<std::string>{GetScheduledTaskName(d.Id)});
    EXPECT_EQ(fSystemd.Calls().size(), calls);

    // A refused lingering is the save's note.
    fSystemd.SetLinger(false);
    // Lingering was switched off just before because the first save had turned it on; otherwise
    // this save would find it on and never make the call that is to fail.
    fSystemd.FailVerb("loginctl", "enable-linger", "Could not enable linger: Access denied");
    TScheduledScanDefinition second = NewSchedule("Second");
    second.RunWhenLoggedOff = true;
    // Still true: the schedule itself is registered, and only a warning tells of the lingering.
    ASSERT_TRUE(SaveSchedule(second, Context()));
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Icon, mbiWarning);
    EXPECT_TRUE(fUser->Boxes()[0].Text.starts_with("The schedule was saved, but lingering could not be "
                                                   "enabled for your user account, so it will not run "
                                                   "while you are logged out.\r\n\r\n"));
}

TEST_F(ScheduleChangesTest, LingeringIsOnOnlyWhileASchedulesAsksAndOffAgainIfOurs) {
    // Counts whole lines of the log, so it matches only calls with the verb and no further
    // arguments.
    auto lingerCalls = [this](const std::string& verb) {
        const std::vector<std::string> calls = fSystemd.Calls();
        return std::count(calls.begin(), calls.end(), "loginctl " + verb);
    };
    TScheduledScanDefinition a = Added("A");
    EXPECT_FALSE(a.RunWhenLoggedOff) << "new schedules run only while logged on";
    EXPECT_FALSE(fSystemd.Linger());
    EXPECT_EQ(lingerCalls("enable-linger"), 0);

    a.RunWhenLoggedOff = true;
    ASSERT_TRUE(SaveSchedule(a, Context()));
    EXPECT_TRUE(fSystemd.Linger());
    TScheduledScanDefinition b = NewSchedule("B");
    b.RunWhenLoggedOff = true;
    ASSERT_TRUE(SaveSchedule(b, Context()));
    // The count still stands at the one call made for A, as B found lingering on.
    EXPECT_EQ(lingerCalls("enable-linger"), 1) << "on already";

    // Unticked on one, the other still asks; removing that one ends it.
    a.RunWhenLoggedOff = false;
    ASSERT_TRUE(SaveSchedule(a, Context()));
    EXPECT_TRUE(fSystemd.Linger());
    // The context keeps both schedules in its list, while only B is passed for removal. A no
    // longer asks for lingering, so B is the last one that does.
    TScheduleChangeContext context = Context();
    std::vector<TScheduledScanTaskInfo> onlyB;
    for (const TScheduledScanTaskInfo& item : context.Listed)
        if (item.Definition.Id == b.Id)
            onlyB.push_back(item);
    // Answers are queued before the call, since the question is asked and answered inside
    // RemoveSchedules.
    fUser->Answer({idYes});
    RemoveSchedules(onlyB, context);
    EXPECT_FALSE(fSystemd.Linger());
    EXPECT_EQ(lingerCalls("disable-linger"), 1);
    EXPECT_TRUE(fUser->Boxes().size() == 1) << "only the question";

    // Lingering the user turned on is left alone.
    fSystemd.SetLinger(true);
    // Lingering is already on when C is saved, so no enable call is made and it does not count as
    // ours. Both counts therefore stay at 1 from the steps above, even after C stops asking for
    // it.
    TScheduledScanDefinition c = NewSchedule("C");
    c.RunWhenLoggedOff = true;
    ASSERT_TRUE(SaveSchedule(c, Context()));
    c.RunWhenLoggedOff = false;
    ASSERT_TRUE(SaveSchedule(c, Context()));
    EXPECT_TRUE(fSystemd.Linger());
    EXPECT_EQ(lingerCalls("enable-linger"), 1);
    EXPECT_EQ(lingerCalls("disable-linger"), 1);
}

// Where no user manager answers (a container, an ssh session), schedules are
// made, edited and removed all the same; their timers wait for a manager.
TEST_F(ScheduleChangesTest, WithoutAUserManagerSchedulesAreStillMadeAndRemoved) {
    fSystemd.SetNoManager();
    TScheduledScanDefinition weekly = Added("Weekly");
    EXPECT_TRUE(fUser->Boxes().empty()) << (fUser->Boxes().empty() ? "" : BoxTexts().back());
    const std::string timer = GetScheduledTimerUnitName(weekly.Id);
    // `systemctl enable` would normally make this link. With every systemctl call failing, the
    // save has to leave it in place itself, so that a manager started later finds the timer
    // wanted.
    const std::string wanted = GetSystemdUserUnitFolder() + "/timers.target.wants/" + timer;
    EXPECT_EQ(ReadSymbolicLinkText(wanted).value_or(""), GetSystemdUserUnitFolder() + "/" + timer);
    std::vector<TScheduledScanTaskInfo> listed = ListScheduledScanTasks();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].State, tsTimerUnavailable);
    EXPECT_EQ(GetTaskStatusText(listed[0]), "Timer unavailable");

    // Renamed and disabled: the folder goes along, the timer is no longer wanted.
    TScheduledScanDefinition daily = weekly;
    daily.Name = "Daily";
    daily.Enabled = false;
    ASSERT_TRUE(SaveSchedule(daily, Context()));
    EXPECT_EQ(daily.OutputDirectory, GetScheduledFolder() + "/Daily");
    EXPECT_TRUE(DirectoryExists(daily.OutputDirectory));
    EXPECT_FALSE(ReadSymbolicLinkText(wanted).has_value());
    EXPECT_TRUE(fUser->Boxes().empty()) << (fUser->Boxes().empty() ? "" : BoxTexts().back());

    const TScheduleChangeContext context = Context();
    fUser->Answer({idYes});
    RemoveSchedules(context.Listed, context);
    EXPECT_TRUE(ListScheduledScanTasks().empty());
    // An empty text stands for a unit file that is gone; the listing alone would not show a
    // leftover.
    EXPECT_EQ(ReadSystemdUserUnit(timer), "");
    EXPECT_FALSE(DirectoryExists(daily.OutputDirectory));
    // The one box is the question. A second would be the report of a removal that was only partly
    // done.
    EXPECT_EQ(fUser->Boxes().size(), 1u) << BoxTexts().back();
}

TEST_F(ScheduleChangesTest, AScanOfADirectReadersVolumeAsksFirst) {
    fDirect = fHome / "ntfs";
    TScheduledScanDefinition d = NewSchedule("Disk");
    d.ScanPath = fDirect;
    // Used in order: No for the first save, which must register nothing, and Yes for the second
    // with the same definition.
    fUser->Answer({idNo, idYes});
    EXPECT_FALSE(SaveSchedule(d, Context()));
    EXPECT_TRUE(ListScheduledScanTasks().empty());
    EXPECT_TRUE(SaveSchedule(d, Context()));
    ASSERT_EQ(fUser->Boxes().size(), 2u);
    EXPECT_EQ(
        fUser->Boxes()[0].Text,
        "This scheduled scan will not run with highest privileges. Brenhavel will use folder enumeration "
        "instead of its fast direct-volume scanner, so the scan can be much slower.\r\n\r\nCreate the slower "
        "non-elevated schedule anyway?");
    EXPECT_EQ(fUser->Boxes()[0].Buttons, mbbYesNo);
}

TEST_F(ScheduleChangesTest, ARenamedScheduleTakesItsFolderAlong) {
    TScheduledScanDefinition weekly = Added("Weekly");
    // Kept apart because the folder no longer exists under this name after the rename.
    const std::string oldFolder = weekly.OutputDirectory;
    fHome.WriteFile("data/Tollerbyworks/Brenhavel/Scans/Scheduled/Weekly/last-run.txt", "Time=x");
    // Its results are shown by the schedule's name, unless the user named one.
    const auto root = test::ScanFolder(fHome.MakeFolder("tree"));
    TScanArtifactMetadata artifact = CreateScanArtifactMetadata();
    // Ties the saved scans to this schedule by its id, as a scheduled run's scans are; the flag
    // below marks them as scheduled.
    ASSERT_TRUE(TryParseGuidText(weekly.Id, artifact.ScheduleId));
    TSaveScanOptions options;
    options.Flags = kScanFlagScheduled;
    // One scan bears the schedule's old name and the other a name of its own. After the rename
    // only the first may show "Daily"; the files themselves keep their names, so it is still found
    // as Weekly.scan.
    for (const std::string name : {"Weekly", "Mine"}) {
        options.DisplayName = name;
        TSavedScan::SaveScan(root.get(), oldFolder + "/" + name + ".scan", artifact, options);
    }
    // Kept in a variable on purpose: it fits the store for the first save and is out of date for
    // the second one below.
    const TScheduleChangeContext context = Context();
    TScheduledScanDefinition daily = weekly;
    daily.Name = "Daily";
    ASSERT_TRUE(SaveSchedule(daily, context));
    EXPECT_EQ(daily.OutputDirectory, GetScheduledFolder() + "/Daily");
    EXPECT_TRUE(FileExists(daily.OutputDirectory + "/last-run.txt"));
    EXPECT_EQ(TSavedScan::GetHeader(daily.OutputDirectory + "/Weekly.scan").DisplayName, "Daily");
    EXPECT_EQ(TSavedScan::GetHeader(daily.OutputDirectory + "/Mine.scan").DisplayName, "Mine");
    EXPECT_FALSE(DirectoryExists(oldFolder));
    EXPECT_EQ(ListScheduledScanTasks().at(0).Definition.ToJson(), daily.ToJson());
    EXPECT_TRUE(fUser->Boxes().empty());

    // The window's list is stale now: the edit is refused and nothing written.
    TScheduledScanDefinition again = weekly;
    again.Name = "Monthly";
    EXPECT_FALSE(SaveSchedule(again, context));
    EXPECT_EQ(
        BoxTexts().back(),
        "This schedule changed in another Brenhavel window. Review the refreshed schedule and try again.");
    // Only the refusal reloads. The add and the rename before it went through contexts that count
    // as well, and added nothing.
    EXPECT_EQ(fReloads, 1);
    EXPECT_EQ(ListScheduledScanTasks().at(0).Definition.Name, "Daily");
}

TEST_F(ScheduleChangesTest, AFolderStaysWhereItCannotBeRenamedSafely) {
    TScheduledScanDefinition weekly = Added("Weekly");
    // This schedule's own scan runs: the task is disabled, registered again, the folder kept.
    fSystemd.SetActiveState(GetScheduledServiceUnitName(weekly.Id), "active");
    TScheduledScanDefinition renamed = weekly;
    renamed.Name = "Daily";
    const TScheduleChangeContext context = Context();
    // Leaves only the calls of the save that follows, so that the index used below counts from its
    // start.
    fSystemd.ClearCalls();
    // The new name is saved although the folder stays, so the result is true and the box only
    // explains what was left undone.
    ASSERT_TRUE(SaveSchedule(renamed, context));
    EXPECT_EQ(renamed.OutputDirectory, weekly.OutputDirectory);
    EXPECT_TRUE(DirectoryExists(weekly.OutputDirectory));
    EXPECT_EQ(
        BoxTexts().back(),
        "The schedule was updated, but its results folder could not be renamed because this scheduled scan "
        "is running.");
    const std::vector<std::string> calls = fSystemd.Calls();
    ASSERT_GE(calls.size(), 2u);
    // The timer is stopped early in the save, which keeps it from starting another run while its
    // units and folder are being changed.
    EXPECT_EQ(calls[1], "systemctl --user disable --now " + GetScheduledTimerUnitName(weekly.Id));
    EXPECT_EQ(ListScheduledScanTasks().at(0).Definition.Name, "Daily");
    // Back to idle, so that the next refusal can come only from the lock held by the other
    // process.
    fSystemd.SetActiveState(GetScheduledServiceUnitName(weekly.Id), "inactive");

    // Another schedule's run holds the scan lock in another process.
    auto holder = HoldLock(".scan.lock");
    // Starts from the definition as saved above, whose folder still has the name Weekly; only the
    // schedule's name has moved on.
    TScheduledScanDefinition other = renamed;
    other.Name = "Monthly";
    ASSERT_TRUE(SaveSchedule(other, Context()));
    EXPECT_EQ(other.OutputDirectory, weekly.OutputDirectory);
    EXPECT_EQ(BoxTexts().back(),
              "The schedule was updated, but its results folder could not be renamed because "
              "another scheduled scan is running.");
    // Frees the scan lock, or the next save would be held up by it and not by the place of the
    // folder.
    holder->Finish();

    // A folder outside the Scheduled folder is never renamed.
    TScheduledScanDefinition outside = NewSchedule("Outside");
    outside.OutputDirectory = fHome.MakeFolder("elsewhere/Outside");
    // Registered directly, past SaveSchedule, to get a stored schedule whose folder lies outside
    // the Scheduled folder.
    RegisterScheduledScanTask(outside);
    outside.Name = "Inside";
    ASSERT_TRUE(SaveSchedule(outside, Context()));
    EXPECT_EQ(outside.OutputDirectory, fHome / "elsewhere/Outside");
    EXPECT_EQ(BoxTexts().back(),
              "The schedule was updated, but its results folder is outside Brenhavel's managed "
              "Scheduled folder and was not renamed.");
}

TEST_F(ScheduleChangesTest, AFailedRegistrationIsUndone) {
    TScheduledScanDefinition weekly = Added("Weekly");
    // Taken from the store before the edit, to compare with what the undo puts back.
    const std::string before = ListScheduledScanTasks().at(0).Definition.ToJson();
    TScheduledScanDefinition daily = weekly;
    daily.Name = "Daily";
    // Fails once only. By then the folder has been moved, and undoing it registers the old
    // definition again, which needs an enable that works; a lasting failure would break the undo
    // too.
    fSystemd.FailVerbOnce("systemctl", "enable", "Unit file is masked.");
    EXPECT_FALSE(SaveSchedule(daily, Context()));
    EXPECT_TRUE(DirectoryExists(weekly.OutputDirectory)) << "moved back";
    EXPECT_FALSE(DirectoryExists(GetScheduledFolder() + "/Daily"));
    EXPECT_EQ(ListScheduledScanTasks().at(0).Definition.ToJson(), before);
    ASSERT_FALSE(fUser->Boxes().empty());
    EXPECT_EQ(fUser->Boxes().back().Icon, mbiError);
    EXPECT_TRUE(
        BoxTexts().back().starts_with("Could not save the schedule in the systemd user timers.\r\n\r\n"))
        << BoxTexts().back();
    EXPECT_NE(BoxTexts().back().find("Unit file is masked."), std::string::npos);
    // A step of the undo that fails would be told in the same box with these words, so their
    // absence shows that the folder and the task were both restored.
    EXPECT_EQ(BoxTexts().back().find("could not be"), std::string::npos) << "every undo worked";

    // A failed add leaves neither a task nor a folder.
    fSystemd.FailVerbOnce("systemctl", "daemon-reload", "Access denied");
    // The one task left afterwards is Weekly from above. An add has no earlier definition to go
    // back to, so its undo removes the new task and the new folder.
    TScheduledScanDefinition added = NewSchedule("Added");
    EXPECT_FALSE(SaveSchedule(added, Context()));
    EXPECT_EQ(ListScheduledScanTasks().size(), 1u);
    EXPECT_FALSE(DirectoryExists(GetScheduledFolder() + "/Added"));
}

TEST_F(ScheduleChangesTest, AnotherWindowsChangeIsWaitedForThenRefused) {
    // Holds the lock for changes, not the one for scans, and keeps it to the end of the test, so
    // the save can never get it.
    auto holder = HoldLock(kScheduleManagementLockName);
    TScheduledScanDefinition d = NewSchedule("Weekly");
    EXPECT_FALSE(SaveSchedule(d, Context()));
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{"Another Brenhavel window is changing scheduled scans. Wait "
                                        "for it to finish and try again."}));
    EXPECT_TRUE(ListScheduledScanTasks().empty());
}

TEST_F(ScheduleChangesTest, RemovalDeletesManagedFoldersButNoLinkedTarget) {
    // A and B are saved with their managed folders. C is only built here, then registered directly
    // so that its folder can lie outside.
    TScheduledScanDefinition a = Added("A"), b = Added("B"), c = NewSchedule("C");
    c.OutputDirectory = fHome.MakeFolder("outside/C");
    RegisterScheduledScanTask(c);
    const std::string victim = fHome.WriteFile("victim/keep.txt", "precious");
    fHome.WriteFile("data/Tollerbyworks/Brenhavel/Scans/Scheduled/A/result.scan", "x");
    // The link sits inside a folder that will be deleted and points to a folder that must survive.
    // Deleting through it would take keep.txt along.
    ASSERT_EQ(::symlink(ExtractFileDir(victim).c_str(), (a.OutputDirectory + "/link").c_str()), 0);
    // Makes B count as running, which adds the last sentence to the question: 3 selected, 1 of
    // them to be stopped.
    fSystemd.SetActiveState(GetScheduledServiceUnitName(b.Id), "active");

    TScheduleChangeContext context = Context();
    fUser->Answer({idNo});
    RemoveSchedules(context.Listed, context);
    EXPECT_EQ(ListScheduledScanTasks().size(), 3u);
    EXPECT_EQ(BoxTexts().back(),
              "Remove the 3 selected schedules and permanently delete their saved scan "
              "results?\r\n\r\nThis cannot be undone.\r\n\r\n1 selected scan is running or "
              "waiting to run and will be stopped.");
    fUser->Answer({idYes});
    // The same context still fits, because the answer No changed nothing in the store.
    RemoveSchedules(context.Listed, context);
    EXPECT_TRUE(ListScheduledScanTasks().empty());
    EXPECT_FALSE(DirectoryExists(a.OutputDirectory));
    EXPECT_FALSE(DirectoryExists(b.OutputDirectory));
    EXPECT_TRUE(DirectoryExists(c.OutputDirectory));
    EXPECT_EQ(ReadFileBytes(victim).value_or(""), "precious");
    // All three schedules are gone, but C's folder was kept, so the removal is reported as
    // partial. A and B went completely and are not named.
    EXPECT_EQ(BoxTexts().back(),
              "The removal was only partially completed.\r\n\r\n\"C\": the results folder is "
              "outside Brenhavel's managed Scheduled folder and was kept.\r\n");
    // One reload for the removal that went through; the declined one asked for none.
    EXPECT_EQ(fReloads, 1);
}

TEST_F(ScheduleChangesTest, RemovalKeepsFoldersWhileAScanRunsAndRefusesAChangedList) {
    TScheduledScanDefinition a = Added("A");
    TScheduleChangeContext context = Context();
    fUser->Answer({idYes});
    // Held for the whole removal: the schedule itself goes, but its folder stays, since a run
    // might still be writing there.
    auto holder = HoldLock(".scan.lock");
    RemoveSchedules(context.Listed, context);
    holder->Finish();
    EXPECT_TRUE(ListScheduledScanTasks().empty());
    EXPECT_TRUE(DirectoryExists(a.OutputDirectory));
    EXPECT_EQ(BoxTexts().back(),
              "The removal was only partially completed.\r\n\r\n\"A\": the results folder was "
              "kept because a scheduled scan is running or still shutting down.\r\n");

    TScheduledScanDefinition b = Added("B");
    // Lists B as it is now. The save below uses a Context() of its own, so this one falls behind
    // the store, by a change of KeepLast alone.
    context = Context();
    TScheduledScanDefinition changed = b;
    changed.KeepLast = 3;
    ASSERT_TRUE(SaveSchedule(changed, Context()));
    fUser->Answer({idYes});
    RemoveSchedules(context.Listed, context);
    // Still there: a selected schedule that differs from the list is not removed, even when the
    // answer is Yes.
    EXPECT_EQ(ListScheduledScanTasks().size(), 1u);
    EXPECT_EQ(BoxTexts().back(),
              "One or more selected schedules changed in another Brenhavel window. Review the "
              "refreshed list and try again.");
}

TEST_F(ScheduleChangesTest, AHandedOverScheduleIsTakenOnlyFromItsOwnUser) {
    const TScheduledScanDefinition d = NewSchedule("Handed over");
    TScheduledScanDefinition received;
    // The user is written with a small "s" here and a capital one in the fixture, so the
    // comparison ignores case.
    ASSERT_TRUE(ReceivePendingSchedule(BuildPendingScheduleData("s-1-22-1-1000", d), 7, received));
    EXPECT_EQ(received.ToJson(), d.ToJson());
    // The data is Base64 of the user, a zero byte and the schedule's JSON. The rows are another
    // user, text that is not Base64, no zero byte, an empty user before it, and the right user
    // with a schedule that is not valid.
    const std::pair<std::string, std::string> refusals[] = {
        {BuildPendingScheduleData("S-1-22-1-0", d), "Brenhavel was elevated under a different account. The "
                                                    "schedule was not created because that account "
                                                    "would own and run it.\r\n\r\nSign in with the account "
                                                    "that should own the schedule, then start Brenhavel "
                                                    "and create the schedule again."},
        {"not base64!", "The pending scheduled scan could not be restored after elevation."},
        {EncodeBase64Utf8("no separator"),
         "The pending scheduled scan does not identify the user account that requested elevation."},
        {EncodeBase64Utf8(std::string(1, '\0') + d.ToJson()),
         "The pending scheduled scan does not identify the user account that requested elevation."},
        {BuildPendingScheduleData("S-1-22-1-1000", TScheduledScanDefinition{}),
         "The pending scheduled scan could not be restored after elevation."},
    };
    for (const auto& [data, message] : refusals) {
        EXPECT_FALSE(ReceivePendingSchedule(data, 7, received));
        EXPECT_EQ(BoxTexts().back(), message);
        EXPECT_EQ(fUser->Boxes().back().Icon, mbiError);
    }
}

} // namespace
} // namespace bh
