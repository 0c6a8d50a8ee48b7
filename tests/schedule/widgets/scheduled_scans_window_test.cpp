// The Schedules window, offscreen, over the schedule store and a recording
// systemctl: its rows and their texts, sorting and the kept selection, the
// buttons' states, Run now, the quiet 5-second refresh, the handed-over
// schedule, and the window in both themes.

#include "foundation/display_time.h"
#include "platform/file_system.h"
#include "schedule/last_run_file.h"
#include "schedule/recording_systemd.h"
#include "schedule/schedule_changes.h"
#include "schedule/schedule_paths.h"
#include "schedule/schedule_test_support.h"
#include "schedule/schedule_text.h"
#include "schedule/widgets/scheduled_scans_window.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"

#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace bh {
namespace {

class ScheduledScansWindowTest : public test::ScheduleTest {
protected:
    // The program path and the change services are global, so they are set for each test and
    // cleared in the destructor. The fixed user id is the one that the handed-over schedule has to
    // match.
    ScheduledScansWindowTest() {
        SetScheduledScanProgram(GetModuleFileName());
        ScheduleChangeServices().GetCurrentUserSid = [] { return std::string("S-1-22-1-1000"); };
    }
    ~ScheduledScansWindowTest() override {
        SetScheduledScanProgram("");
        ScheduleChangeServices() = {};
    }
    void SetUp() override { test::SetTestThemeMode(TThemeMode::tmLight); }

    // Must be called before Window for the schedule to be in the first list. 0x7F sets all seven
    // weekday bits, so the first run falls on startDay itself whatever weekday that is, and tests
    // can order schedules by next run through the day alone. The definition is returned for its Id
    // and folder.
    TScheduledScanDefinition Registered(const std::string& name, int startDay, bool enabled = true) {
        TScheduledScanDefinition d = TScheduledScanDefinition::CreateDefault(fHome.Path());
        d.Name = name;
        d.OutputDirectory = GetScheduledOutputFolder(name);
        d.Enabled = enabled;
        EncodeDateTime(TSystemTime{2031, 1, startDay, 10, 0, 0, 0}, d.StartAt);
        d.DaysOfWeek = 0x7F;
        RegisterScheduledScanTask(d);
        return d;
    }
    // The refresh timer becoming active is taken as the sign that the first list has been loaded,
    // so callers can read rows at once. Without onViewScans the View scans button stays disabled.
    std::unique_ptr<TfrmScheduledScans> Window(std::function<void()> onViewScans = {},
                                               const std::string& pending = "",
                                               TScheduledScansServices services = {}) {
        auto window = std::make_unique<TfrmScheduledScans>(nullptr, fHome.Path(), pending,
                                                           std::move(onViewScans), std::move(services));
        window->show();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return window->refreshTimer->isActive(); }));
        return window;
    }
    // Returns the texts from top to bottom as displayed, so comparing a whole column also checks
    // the sort order.
    static std::vector<std::string> Column(const TfrmScheduledScans& window, int column) {
        std::vector<std::string> texts;
        for (int row = 0; row < window.listSchedules->topLevelItemCount(); ++row)
            texts.push_back(window.listSchedules->topLevelItem(row)->text(column).toStdString());
        return texts;
    }
    // Rows are positions in the current sort order, not in the order of registration. Each must
    // exist, since topLevelItem() returns null past the end and the result is used directly.
    static void Select(TfrmScheduledScans& window, std::vector<int> rows) {
        window.listSchedules->clearSelection();
        for (int row : rows)
            window.listSchedules->topLevelItem(row)->setSelected(true);
    }

    // Stands in for systemctl, so tests choose unit states and failures without touching the
    // user's real timers.
    test::RecordingSystemd fSystemd;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    // Declared after fUser because it is built from it.
    TUserInteractionInstallation fInstallation{fUser};
};

TEST_F(ScheduledScansWindowTest, ListsSortsAndKeepsTheSelection) {
    // Registered out of order and in mixed case, so the expected "alpha", "Beta", "Gamma", "Off"
    // shows a sort that ignores case; a plain byte comparison would put "alpha" last.
    const TScheduledScanDefinition beta = Registered("Beta", 5), alpha = Registered("alpha", 5),
                                   gamma = Registered("Gamma", 9), off = Registered("Off", 3, false);
    TLastRunRecord lastRun;
    EncodeDateTime(TSystemTime{2030, 12, 24, 18, 0, 0, 0}, lastRun.Time);
    lastRun.ExitCode = 11;
    // Only Gamma gets a last run file, in its own results folder. Its exit code 11 must read
    // "Could not save report", while the others show that they have not run.
    WriteLastRunFile(gamma.OutputDirectory, lastRun);

    auto window = Window();
    EXPECT_FALSE(window->tbbViewScans->isEnabled());
    EXPECT_EQ(Column(*window, 0), (std::vector<std::string>{"alpha", "Beta", "Gamma", "Off"}));
    EXPECT_EQ(Column(*window, 1)[0], fHome.Path());
    EXPECT_EQ(Column(*window, 2)[0], "Weekly at 10:00 am");
    EXPECT_EQ(Column(*window, 3)[3], "Disabled");
    EXPECT_EQ(Column(*window, 4),
              (std::vector<std::string>{"Not yet", "Not yet", FormatShortDateTime(lastRun.Time), "Not yet"}));
    EXPECT_EQ(Column(*window, 5), (std::vector<std::string>{"Not run yet", "Not run yet",
                                                            "Could not save report", "Not run yet"}));
    EXPECT_EQ(Column(*window, 6), (std::vector<std::string>{"Ready", "Ready", "Ready", "Disabled"}));

    // Next run descending: the latest first, equal ones by name ascending, none last.
    window->listSchedulesColumnClick(3);
    // The first click on a new column sorts it ascending and the second turns it round.
    window->listSchedulesColumnClick(3);
    EXPECT_EQ(Column(*window, 0), (std::vector<std::string>{"Gamma", "alpha", "Beta", "Off"}));
    window->listSchedulesColumnClick(0);
    window->listSchedulesColumnClick(0);
    EXPECT_EQ(Column(*window, 0), (std::vector<std::string>{"Off", "Gamma", "Beta", "alpha"}));

    // A reload keeps the selection by id; a schedule removed elsewhere just goes.
    Select(*window, {1, 3});
    // Rows 1 and 3 are Gamma and alpha in the descending order. With alpha deleted, Gamma must
    // stay selected, and it must be found by its id and not by its position.
    DeleteScheduledScanTask(alpha.Id);
    window->btnRefreshClick();
    // Read right after the click, so a Refresh click has to finish its reload before it returns,
    // unlike the refresh in the background.
    EXPECT_EQ(Column(*window, 0), (std::vector<std::string>{"Off", "Gamma", "Beta"}));
    EXPECT_EQ(window->GetSelectedScheduleIds(), (std::vector<std::string>{gamma.Id}));
    (void)beta;
    (void)off;
}

TEST_F(ScheduledScansWindowTest, ButtonsFollowTheSelectionAndRunNowQueues) {
    Registered("Active", 5);
    Registered("Off", 6, false);
    bool viewed = false;
    auto window = Window([&viewed] { viewed = true; });
    window->btnViewScansClick();
    EXPECT_TRUE(viewed);
    // With two rows selected only Remove makes sense: Edit and Run now work on a single schedule.
    Select(*window, {0, 1});
    EXPECT_FALSE(window->tbbEdit->isEnabled());
    EXPECT_FALSE(window->tbbRunNow->isEnabled());
    EXPECT_TRUE(window->tbbRemove->isEnabled());
    Select(*window, {1});
    EXPECT_TRUE(window->tbbEdit->isEnabled());
    EXPECT_FALSE(window->tbbRunNow->isEnabled()) << "disabled";
    Select(*window, {0});
    ASSERT_TRUE(window->tbbRunNow->isEnabled());
    window->btnRunNowClick();
    // The state changes within the click itself, with no refresh in between. Run now goes off with
    // it, so a queued schedule cannot be started twice from here.
    EXPECT_EQ(Column(*window, 6)[0], "Queued");
    EXPECT_FALSE(window->tbbRunNow->isEnabled());
    EXPECT_EQ(fUser->Boxes().back().Text,
              "The scheduled scan was started. This list will refresh automatically as its state changes.");
    EXPECT_EQ(fUser->Boxes().back().Icon, mbiInformation);

    // The quiet refresh shows no error; a Refresh click does.
    fSystemd.FailVerb("systemctl", "show", "Failed to connect to bus");
    // The earlier Run now box is still in the list, so both checks below compare with this count
    // and not with zero.
    const size_t boxes = fUser->Boxes().size();
    window->RefreshInBackground();
    // The condition never holds, so this simply runs events for 300 ms to give the background read
    // time to fail. Its result is of no use and is ignored.
    test::ProcessEventsUntil([] { return false; }, 300);
    EXPECT_EQ(fUser->Boxes().size(), boxes);
    // A failed background read must leave the last good list in place rather than empty it.
    EXPECT_EQ(Column(*window, 0).size(), 2u);
    window->btnRefreshClick();
    ASSERT_EQ(fUser->Boxes().size(), boxes + 1);
    EXPECT_TRUE(fUser->Boxes().back().Text.starts_with(
        "Could not read Brenhavel schedules from the systemd user timers.\r\n\r\n"));
}

TEST_F(ScheduledScansWindowTest, TheRefreshAppliesOnlyAChangedList) {
    const TScheduledScanDefinition d = Registered("Weekly", 5);
    auto window = Window();
    // Kept only to compare addresses and never read through, so it does no harm if the list is
    // rebuilt and the item deleted.
    QTreeWidgetItem* before = window->listSchedules->topLevelItem(0);
    window->RefreshInBackground();
    // Half a second of events gives the refresh time to arrive; an unchanged address afterwards
    // means that the row was not made anew.
    test::ProcessEventsUntil([] { return false; }, 500);
    EXPECT_EQ(window->listSchedules->topLevelItem(0), before) << "nothing changed, nothing rebuilt";
    // The service unit is the one that does the scan, so its active state is what turns the row to
    // "Running".
    fSystemd.SetActiveState(GetScheduledServiceUnitName(d.Id), "active");
    window->RefreshInBackground();
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return Column(*window, 6)[0] == "Running"; }));
}

TEST_F(ScheduledScansWindowTest, AHandedOverScheduleIsSavedWhenShown) {
    TScheduledScanDefinition d = TScheduledScanDefinition::CreateDefault(fHome.Path());
    d.Name = "Handed over";
    d.OutputDirectory = GetScheduledOutputFolder(d.Name);
    // The user id in the pending data equals the one the fixture reports, so the window accepts
    // the schedule and saves it without a click.
    auto window = Window({}, BuildPendingScheduleData("S-1-22-1-1000", d));
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return Column(*window, 0).size() == 1; }));
    EXPECT_EQ(Column(*window, 0)[0], "Handed over");
    EXPECT_TRUE(DirectoryExists(d.OutputDirectory));

    // The same schedule under another user id must be refused with a message. The wait for a first
    // box also relies on the accepted save above having shown none.
    auto refused = Window({}, BuildPendingScheduleData("S-1-22-1-0", d));
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return !fUser->Boxes().empty(); }));
    EXPECT_TRUE(fUser->Boxes().back().Text.starts_with("Brenhavel was elevated under a different account."));
}

// No user manager (a container, an ssh session): the definitions are listed
// as they are, the notice says so once with the selected schedule's command
// line, and schedules are still edited and removed; nothing is an error.
TEST_F(ScheduledScansWindowTest, WithoutAUserManagerTheSchedulesStayWithTheirCommandLine) {
    const TScheduledScanDefinition photos = Registered("Photos", 5), music = Registered("Music", 6);
    // Called after both schedules are registered, so they were stored while a manager was there
    // and only the window meets its absence.
    fSystemd.SetNoManager();
    auto window = Window();
    EXPECT_EQ(Column(*window, 0), (std::vector<std::string>{"Music", "Photos"}));
    EXPECT_EQ(Column(*window, 6), (std::vector<std::string>{"Timer unavailable", "Timer unavailable"}));
    EXPECT_TRUE(window->pnlNoManager->isVisibleTo(window.get()));
    // The test has selected nothing yet, and the notice already gives the command line of the
    // first row.
    EXPECT_EQ(window->edtCommandLine->text().toStdString(), BuildScheduledScanCommandLine(music));
    EXPECT_TRUE(window->edtCommandLine->isReadOnly());
    Select(*window, {1});
    EXPECT_EQ(window->edtCommandLine->text().toStdString(), BuildScheduledScanCommandLine(photos));
    EXPECT_TRUE(window->tbbEdit->isEnabled());
    // Running goes through the user manager, so it is disabled, while Edit stays available.
    EXPECT_FALSE(window->tbbRunNow->isEnabled());
    test::CheckScreenshot(*window, TThemeMode::tmLight, "scheduled-scans-no-manager");
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(fUser->Boxes().empty()) << fUser->Boxes().front().Text;

    // The answer must be queued before the click, because the confirmation is asked while the
    // click is handled.
    fUser->Answer({idYes});
    window->btnRemoveClick();
    EXPECT_EQ(Column(*window, 0), (std::vector<std::string>{"Music"}));
    // That one box is the confirmation, so removing a schedule without a manager raised no error
    // of its own.
    EXPECT_EQ(fUser->Boxes().size(), 1u) << fUser->Boxes().back().Text;

    // With a manager again, the notice goes.
    fSystemd.SetNoManager(false);
    window->btnRefreshClick();
    // Music was registered before the manager went away, so one refresh is enough to show it as
    // Ready again.
    EXPECT_EQ(Column(*window, 6), (std::vector<std::string>{"Ready"}));
    EXPECT_FALSE(window->pnlNoManager->isVisibleTo(window.get()));
}

// A failed timer or service shows why, the whole text in the tooltip.
TEST_F(ScheduledScansWindowTest, AFailedUnitShowsWhy) {
    const TScheduledScanDefinition photos = Registered("Photos", 5);
    Registered("Music", 6);
    // The failure is put on the timer, not the service, and its result "resources" must be turned
    // into readable words.
    fSystemd.SetUnitState(GetScheduledTimerUnitName(photos.Id), "failed", "resources", 0);
    TLastRunRecord lastRun;
    EncodeDateTime(TSystemTime{2030, 12, 24, 18, 0, 0, 0}, lastRun.Time);
    // Exit code 6 describes the last scan and goes to column 5. It is independent of the failed
    // timer in column 6, so the row shows both.
    lastRun.ExitCode = 6;
    WriteLastRunFile(photos.OutputDirectory, lastRun);
    auto window = Window();
    EXPECT_EQ(Column(*window, 6), (std::vector<std::string>{"Ready", "Failed: Resources unavailable"}));
    EXPECT_EQ(window->listSchedules->topLevelItem(1)->toolTip(5).toStdString(),
              "Completed with skipped items");
    EXPECT_EQ(window->listSchedules->topLevelItem(1)->toolTip(6).toStdString(),
              "Failed: Resources unavailable");
    EXPECT_FALSE(window->pnlNoManager->isVisibleTo(window.get()));
    Select(*window, {1});
    EXPECT_TRUE(window->tbbRunNow->isEnabled()) << "a run by hand may well succeed";
    test::CheckScreenshot(*window, TThemeMode::tmLight, "scheduled-scans-failed-unit");
}

// The dialog saves before it closes: a failed save leaves it open to try again.
TEST_F(ScheduledScansWindowTest, AFailedSaveLeavesTheDialogToTryAgain) {
    TScheduledScansServices services;
    std::vector<bool> saves;
    // Takes the place of the dialog: it fills in the fields and calls save as an OK click would.
    // It captures saves by reference, so that vector must live as long as the window's services.
    services.EditSchedule = [&saves](QWidget*, TScheduledScanDefinition& schedule,
                                     const std::vector<std::string>&, const std::vector<std::string>&, bool,
                                     const std::function<bool(TScheduledScanDefinition&)>& save) {
        schedule.Name = "Typed";
        schedule.OutputDirectory = GetScheduledOutputFolder("Typed");
        // Tries at most twice and stops after a success. The first pass runs because saves is
        // empty, the second only because the last entry is false.
        for (int attempt = 0; attempt < 2 && (saves.empty() || !saves.back()); ++attempt)
            saves.push_back(save(schedule));
        return saves.back();
    };
    // Only the first enable fails, so the second attempt meets a working systemctl and the results
    // are false, then true.
    fSystemd.FailVerbOnce("systemctl", "enable", "Unit brenhavel-scan.timer is masked.");
    auto window = Window({}, "", services);
    window->btnAddClick();
    EXPECT_EQ(saves, (std::vector<bool>{false, true}));
    ASSERT_FALSE(fUser->Boxes().empty());
    // The message has to quote the command that failed, up to the fixed start of the unit's name;
    // the rest of that name varies with the schedule.
    EXPECT_NE(fUser->Boxes().front().Text.find("\"systemctl --user enable --now brenhavel-scan-"),
              std::string::npos)
        << fUser->Boxes().front().Text;
    // A single row shows that the failed first attempt left no second entry behind.
    EXPECT_EQ(Column(*window, 0), (std::vector<std::string>{"Typed"}));
}

TEST_F(ScheduledScansWindowTest, Screenshots) {
    Registered("Photos", 5);
    Registered("Documents", 7, false);
    TLastRunRecord lastRun;
    EncodeDateTime(TSystemTime{2030, 12, 24, 18, 0, 0, 0}, lastRun.Time);
    WriteLastRunFile(GetScheduledOutputFolder("Photos"), lastRun);
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        // An empty callback is enough to have the View scans button enabled in the picture.
        auto window = Window([] {});
        // Rows are sorted by name, so row 1 is Photos, the enabled schedule with a last run.
        Select(*window, {1});
        test::CheckScreenshot(*window, mode, "scheduled-scans");
    }
    // Later tests in the same process would otherwise start from the dark theme if they do not set
    // one themselves.
    test::SetTestThemeMode(TThemeMode::tmLight);
}

} // namespace
} // namespace bh
