// The schedule properties dialog, offscreen: proposed names and the results
// folder preview, the report choices, the validation in its order (what asks
// the disk last, once its answer came), what OK stores, and the dialog in
// both themes.

#include "platform/file_system.h"
#include "schedule/schedule_paths.h"
#include "schedule/schedule_test_support.h"
#include "schedule/widgets/scheduled_scan_properties_dialog.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"
#include "ui/widgets/brenhavel_combo_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <gtest/gtest.h>

namespace bh {
namespace {

std::string Text(QLineEdit* edit) {
    return edit->text().toStdString();
}

// The fields go in as year, month, day, hour and minute, with seconds and milliseconds 0. Nothing
// here checks that the encoding worked, so callers must pass a real date and time.
TDateTime Local(int year, int month, int day, int hour, int minute) {
    TDateTime value = 0;
    EncodeDateTime(TSystemTime{year, month, day, hour, minute, 0, 0}, value);
    return value;
}

// The services given to a dialog capture this fixture, so a dialog must not outlive its test body.
// Each test holds its dialogs in local unique_ptrs, which are gone before the fixture is
// destroyed.
class ScheduledScanPropertiesTest : public test::ScheduleTest {
protected:
    void SetUp() override { test::SetTestThemeMode(TThemeMode::tmLight); }

    // The helper takes names before folders, while the dialog's constructor takes folders before
    // names. Both are vectors of strings, so a swap would still compile: keep the crossing in the
    // return statement. Names and folders are those the other schedules already use.
    std::unique_ptr<TfrmScheduledScanProperties> Dialog(const TScheduledScanDefinition& d, bool autoName,
                                                        std::vector<std::string> names = {},
                                                        std::vector<std::string> folders = {}) {
        TScheduledScanPropertiesServices services;
        // Reads fNow at each call instead of the real clock, so whether a start lies in the past
        // does not depend on the day the tests run.
        services.Now = [this] { return fNow; };
        services.PickFolder = [this](QWidget*, const std::string& title, const std::string& start,
                                     std::function<void(const std::string&)> chosen) {
            // Title and start folder are joined with a bar so that one comparison checks both. The
            // choice is answered before PickFolder returns, so a test needs no event loop after a
            // Browse click.
            fPicked = title + "|" + start;
            chosen(fHome.Path());
        };
        services.OpenFolder = [this](const std::string& folder) {
            fOpened = folder;
            return true;
        };
        // fSave is copied here, so a test must set it before it calls Dialog. Left empty, as in
        // most tests, there is nothing to call and a valid OK is simply accepted.
        services.Save = fSave;
        return std::make_unique<TfrmScheduledScanProperties>(nullptr, d, folders, names, autoName, services);
    }
    // The name and the results folder belong together: the editing test expects the folder that
    // goes with "Photos" to come back unchanged. The folder is only named here, not created.
    TScheduledScanDefinition Schedule() const {
        TScheduledScanDefinition d =
            TScheduledScanDefinition::CreateDefault(fHome.Path(), Local(2030, 5, 4, 9, 10));
        d.OutputDirectory = GetScheduledOutputFolder("Photos");
        d.Name = "Photos";
        return d;
    }
    // Clicks the button, whose command asks the disk off the UI thread, and waits for its answer.
    static void Answered(TfrmScheduledScanProperties& dialog, void (TfrmScheduledScanProperties::*click)()) {
        (dialog.*click)();
        // The click may return while the disk is still being asked, so the outcome can be read
        // only once the wait has ended. If validation stopped before asking the disk, the
        // condition already holds and this returns at once.
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return !dialog.GetDiskWait().IsWaiting(); }));
    }
    // The empty case is handled first because back() on an empty list is undefined; a test whose
    // box never came then fails with an empty text.
    std::string LastBox() const { return fUser->Boxes().empty() ? "" : fUser->Boxes().back().Text; }

    // Must stay above fInstallation, whose initializer uses it: members are built in the order
    // they are declared.
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstallation{fUser};
    TDateTime fNow = Local(2030, 5, 4, 9, 10);
    std::string fPicked, fOpened;
    std::function<bool(TScheduledScanDefinition&)> fSave;
};

// Two schedules may share a results folder (each prunes only its own
// results there): the dialog says so while the folder is another's too.
TEST_F(ScheduledScanPropertiesTest, WarnsWhenAnotherScheduleSavesInTheSameFolder) {
    const TScheduledScanDefinition d = Schedule();
    // The second case adds a slash to the schedule's own folder, so the comparison has to see
    // "Photos" and "Photos/" as one folder. The first case shows that a different folder alone
    // raises no warning.
    struct TCase {
        std::vector<std::string> Others;
        bool Warned;
    } cases[] = {
        {{GetScheduledFolder() + "/Other"}, false},
        {{GetScheduledFolder() + "/Other", d.OutputDirectory + "/"}, true},
    };
    for (const TCase& c : cases) {
        auto dialog = Dialog(d, false, {}, c.Others);
        // The dialog is never shown here, so isVisible() would be false in both cases.
        // isVisibleTo() tells whether the label would appear if the dialog were shown.
        EXPECT_EQ(dialog->lblSharedOutput->isVisibleTo(dialog.get()), c.Warned) << c.Others.size();
    }
}

TEST_F(ScheduledScanPropertiesTest, AFailedSaveKeepsTheDialogOpenWithItsFields) {
    int attempts = 0;
    // The first call fails and the second succeeds. The second also changes the definition it was
    // handed, which lets the test see that the dialog keeps what the save wrote back and not only
    // what the controls held.
    fSave = [&attempts](TScheduledScanDefinition& d) {
        if (++attempts == 1)
            return false;
        d.OutputDirectory = "/saved/here";
        return true;
    };
    TScheduledScanDefinition stored = Schedule();
    stored.WakeToRun = true;
    auto dialog = Dialog(stored, false);
    dialog->edtName->setText("Typed by hand");
    dialog->udKeepLast->setValue(7);
    Answered(*dialog, &TfrmScheduledScanProperties::btnOKClick);
    EXPECT_EQ(attempts, 1);
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Text(dialog->edtName), "Typed by hand");
    EXPECT_EQ(dialog->udKeepLast->value(), 7);
    // Nothing is typed again before this second click, so the stored name shows that the fields
    // survived the failed save.
    Answered(*dialog, &TfrmScheduledScanProperties::btnOKClick);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->GetSchedule().Name, "Typed by hand");
    EXPECT_EQ(dialog->GetSchedule().OutputDirectory, "/saved/here");

    // A user timer cannot wake the computer; a stored wish stays as it was.
    EXPECT_FALSE(dialog->chkWake->isEnabled());
    EXPECT_EQ(dialog->chkWake->toolTip().toStdString(),
              "Schedules run as systemd user timers, which cannot wake the computer: that needs "
              "privileges a user's own timers do not have.");
    EXPECT_TRUE(dialog->GetSchedule().WakeToRun);
}

TEST_F(ScheduledScanPropertiesTest, ProposesNamesAndPreviewsTheResultsFolder) {
    auto dialog = Dialog(Schedule(), true, {"New weekly scan", " new weekly scan 2 "},
                         {GetScheduledFolder() + "/New weekly scan 3"});
    // Names are compared without regard to case or outer spaces: "New weekly scan" is taken, " new
    // weekly scan 2 " takes number 2, so 3 is the first free one.
    EXPECT_EQ(Text(dialog->edtName), "New weekly scan 3");
    // The name is free but its folder belongs to another schedule, so the folder alone gets "
    // (2)". Names and folders are made unique separately.
    EXPECT_EQ(Text(dialog->edtOutput), GetScheduledFolder() + "/New weekly scan 3 (2)");
    dialog->rbDaily->click();
    // No daily name is taken, so the new proposal carries no number.
    EXPECT_EQ(Text(dialog->edtName), "New daily scan");
    EXPECT_EQ(dialog->notebookRecurrence->currentIndex(), 1);
    dialog->edtName->setText("Nightly: photos");
    // The colon is replaced in the folder name only; the schedule keeps "Nightly: photos" as its
    // name.
    EXPECT_EQ(Text(dialog->edtOutput), GetScheduledFolder() + "/Nightly_ photos");
    dialog->rbMonthly->click();
    EXPECT_EQ(Text(dialog->edtName), "Nightly: photos") << "typing stops the proposals";
    EXPECT_FALSE(dialog->chkElevated->isEnabled());
    EXPECT_FALSE(dialog->chkElevated->isChecked());

    // Editing keeps the name and shows the current folder, and previews another for a new name.
    ASSERT_TRUE(ForceDirectories(GetScheduledFolder() + "/Photos"));
    // The folder now exists on disk, yet it must appear without a number, because it is this
    // schedule's own.
    auto edit = Dialog(Schedule(), false);
    EXPECT_EQ(Text(edit->edtName), "Photos");
    EXPECT_EQ(Text(edit->edtOutput), GetScheduledFolder() + "/Photos");
    edit->edtName->setText("Pictures");
    EXPECT_EQ(Text(edit->edtOutput), GetScheduledFolder() + "/Pictures");
    // Going back to the stored name must bring back the stored folder, not a fresh one beside it.
    edit->edtName->setText("Photos");
    EXPECT_EQ(Text(edit->edtOutput), GetScheduledFolder() + "/Photos");
}

TEST_F(ScheduledScanPropertiesTest, TheReportChoicesKeepTheLastExportFormat) {
    auto dialog = Dialog(Schedule(), false);
    EXPECT_EQ(dialog->cmbReportData->currentIndex(), 0);
    EXPECT_FALSE(dialog->cmbReportFormat->isEnabled());
    EXPECT_FALSE(dialog->btnOpenReportsFolder->isEnabled());
    // The order of these three choices matters: pick a kind of data with several formats, pick
    // CSV, then go to a kind that offers HTML only. The way back to index 3 shows that CSV was
    // remembered although the shorter list could not hold it.
    dialog->cmbReportData->setCurrentIndex(3);
    dialog->cmbReportFormat->setCurrentIndex(1);
    dialog->cmbReportData->setCurrentIndex(1);
    ASSERT_EQ(dialog->cmbReportFormat->count(), 1);
    EXPECT_EQ(dialog->cmbReportFormat->currentText(), "HTML page (.html)");
    dialog->cmbReportData->setCurrentIndex(3);
    EXPECT_EQ(dialog->cmbReportFormat->currentText(), "CSV UTF-8 (.csv)");
    EXPECT_TRUE(dialog->btnOpenReportsFolder->isEnabled());

    // The Reports folder does not exist yet, so the click explains this in a box. After the folder
    // is made, the same click opens it, so the answer has to come from the disk each time.
    Answered(*dialog, &TfrmScheduledScanProperties::btnOpenReportsFolderClick);
    EXPECT_EQ(LastBox(),
              "The Reports folder has not been created yet. It will be created when the scheduled scan "
              "produces its first report.");
    ASSERT_TRUE(ForceDirectories(GetScheduledFolder() + "/Photos/Reports"));
    Answered(*dialog, &TfrmScheduledScanProperties::btnOpenReportsFolderClick);
    EXPECT_EQ(fOpened, GetScheduledFolder() + "/Photos/Reports");
    // No wait is needed, since the stub answers within the call. The picker starts in the folder
    // currently set to be scanned.
    dialog->btnBrowseScanClick();
    EXPECT_EQ(fPicked, "Select the local folder to scan|" + fHome.Path());

    Answered(*dialog, &TfrmScheduledScanProperties::btnOKClick);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->GetSchedule().ReportDataKind, ssrdLargestFiles);
    EXPECT_EQ(dialog->GetSchedule().ReportDataFormat, ssrfCsv);
    EXPECT_FALSE(dialog->GetSchedule().SaveOverviewReport);
}

TEST_F(ScheduledScanPropertiesTest, ValidatesInItsOrder) {
    // Change spoils one part of an otherwise valid schedule, so the message can only come from the
    // check meant for that part.
    struct Case {
        std::function<void(TfrmScheduledScanProperties&)> Change;
        std::string Message;
    };
    // Several cases sit right at a limit: 256 characters is one over the 255 allowed, and 9:09 on
    // 4 May 2030 is one minute before the fixture's clock of 9:10. "25:99" has the form of a time
    // but is out of range, while "soon" is no time at all.
    const Case cases[] = {
        {[](auto& d) { d.edtName->setText("   "); }, "Enter a name for this scheduled scan."},
        {[](auto& d) { d.edtName->setText(QString(256, 'n')); },
         "Scheduled scan names are limited to 255 characters."},
        {[this](auto& d) { d.edtScanPath->setText(QString::fromStdString(fHome / "missing")); },
         "Select an existing local folder to scan."},
        {[](auto& d) { d.edtScanPath->setText("relative"); }, "Select an existing local folder to scan."},
        {[](auto& d) { d.cmbStartTime->setEditText("25:99"); }, "Select or enter a valid start time."},
        {[](auto& d) { d.cmbStartTime->setEditText("soon"); }, "Select or enter a valid start time."},
        {[](auto& d) {
             d.rbWeekly->click();
             for (QCheckBox* day : d.chkDays)
                 day->setChecked(false);
         },
         "Select at least one day of the week."},
        {[](auto& d) {
             d.rbOnce->click();
             d.dtpStartDate->setDate(QDate(2030, 5, 4));
             d.cmbStartTime->setEditText("9:09");
         },
         "Choose a future date and time for a one-time scheduled scan."},
    };
    for (const Case& c : cases) {
        // A new dialog for each case keeps one case's bad value from being reported in the next.
        auto dialog = Dialog(Schedule(), false);
        c.Change(*dialog);
        Answered(*dialog, &TfrmScheduledScanProperties::btnOKClick);
        EXPECT_EQ(LastBox(), c.Message);
        EXPECT_NE(dialog->result(), QDialog::Accepted) << c.Message;
    }
}

TEST_F(ScheduledScanPropertiesTest, OkStoresWhatTheControlsSay) {
    TScheduledScanDefinition d = Schedule();
    d.Recurrence = ssrMonthly;
    d.UseMonthlyWeekdays = true;
    d.WeeksOfMonth = 0x12;
    // Bit 0 stands for day 1, so bit 14 is the 15th, the value the spin box must show.
    d.DaysOfMonth = 1u << 14;
    auto dialog = Dialog(d, false);
    EXPECT_EQ(dialog->udMonthDay->value(), 15);
    dialog->cmbStartTime->setEditText("7:05");
    dialog->chkLastDay->setChecked(true);
    Answered(*dialog, &TfrmScheduledScanProperties::btnOKClick);
    ASSERT_EQ(dialog->result(), QDialog::Accepted) << LastBox();
    const TScheduledScanDefinition& stored = dialog->GetSchedule();
    // The schedule came in with monthly weekdays, but the dialog edits a day of the month. OK
    // therefore clears that flag and stores the day, and the last day of the month is kept beside
    // the 15th rather than in its place.
    EXPECT_FALSE(stored.UseMonthlyWeekdays);
    EXPECT_EQ(stored.DaysOfMonth, 1u << 14);
    EXPECT_TRUE(stored.RunOnLastDayOfMonth);
    const TSystemTime start = DecodeDateTime(stored.StartAt);
    EXPECT_EQ(start.Hour, 7);
    EXPECT_EQ(start.Minute, 5);
    EXPECT_FALSE(stored.RunElevated);

    // A daily schedule needs no weekday.
    auto daily = Dialog(Schedule(), false);
    daily->rbDaily->click();
    // The unit after an interval fits its number.
    const auto unitOf = [](QSpinBox* box) {
        return box->parentWidget()->findChildren<QLabel*>().back()->text().toStdString();
    };
    for (QSpinBox* box : {daily->udInterval, daily->udWeeklyInterval}) {
        box->setValue(1);
        const std::string one = unitOf(box);
        box->setValue(2);
        // The plural must be the singular plus "s", as in "day" and "days". The next check pins
        // the singular, so an empty label cannot pass.
        EXPECT_EQ(one + "s", unitOf(box));
        EXPECT_TRUE(one == "day" || one == "week") << one;
    }
    daily->udInterval->setValue(3);
    // The same empty set of days is refused for a weekly schedule in ValidatesInItsOrder; here it
    // must be saved as 0.
    for (QCheckBox* day : daily->chkDays)
        day->setChecked(false);
    Answered(*daily, &TfrmScheduledScanProperties::btnOKClick);
    ASSERT_EQ(daily->result(), QDialog::Accepted) << LastBox();
    EXPECT_EQ(daily->GetSchedule().DaysOfWeek, 0);
    EXPECT_EQ(daily->GetSchedule().Interval, 3);

    // An existing one-time schedule whose start has passed saves when its start is unchanged.
    TScheduledScanDefinition once = Schedule();
    once.Recurrence = ssrOnce;
    // Three days before the fixture's clock. The dialog opens with this start and nothing is
    // edited, which sets it apart from the refused 9:09 case.
    once.StartAt = Local(2030, 5, 1, 8, 0);
    auto past = Dialog(once, false);
    Answered(*past, &TfrmScheduledScanProperties::btnOKClick);
    EXPECT_EQ(past->result(), QDialog::Accepted) << LastBox();
}

TEST_F(ScheduledScanPropertiesTest, Screenshots) {
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        // The theme is set before the dialog is built, so that the dialog is created in the mode
        // its picture is compared with.
        test::SetTestThemeMode(mode);
        auto dialog = Dialog(Schedule(), true, {"New weekly scan"});
        dialog->cmbReportData->setCurrentIndex(3);
        dialog->show();
        test::CheckScreenshot(*dialog, mode, "scheduled-scan-properties");
    }
    // The mode is not part of the fixture and outlives the test, so it is put back.
    test::SetTestThemeMode(TThemeMode::tmLight);
}

} // namespace
} // namespace bh
