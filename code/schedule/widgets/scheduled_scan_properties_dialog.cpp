/*
 * Edits one schedule in a modal dialog and gives the caller a changed definition only when OK
 * passes every check. The controls are filled from fSchedule, and OK builds a fresh definition
 * from them, has its folders looked at off the UI thread, then saves and accepts. Until the user
 * types a name, the name follows the chosen recurrence; the output folder follows the name.
 * fUpdatingName tells the form's own name changes from typed ones, and fReportDataFormat remembers
 * the data format while the format box shows something else.
 */
#include "schedule/widgets/scheduled_scan_properties_dialog.h"

#include "foundation/shell_actions.h"
#include "foundation/size_format.h"
#include "platform/desktop_shell.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/locale_format.h"
#include "platform/text.h"
#include "savedscans/scheduled_reports.h"
#include "schedule/schedule_changes.h"
#include "schedule/schedule_paths.h"
#include "schedule/schedule_text.h"
#include "ui/theme_state.h"
#include "ui/widgets/brenhavel_combo_box.h"
#include "ui/widgets/brenhavel_group_box.h"
#include "ui/widgets/path_picker.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/theme_helpers.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

namespace bh {

namespace {

// Counted in UTF-16 units, as QLineEdit counts its maximum length.
constexpr int kMaximumNameLength = 255;
// Sunday comes first because the index is also the day's bit in DaysOfWeek.
const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string S(const QString& text) {
    return text.toStdString();
}

std::string TimeText(int hour, int minute) {
    TSystemTime time;
    // The date only completes the value; the short time format is what turns it into text.
    time.Year = 2000;
    time.Month = time.Day = 1;
    time.Hour = hour;
    time.Minute = minute;
    return FormatSystemTime(UserFormatSettings().ShortTimeFormat, time);
}

QSpinBox* NumberBox(QWidget* parent, int minimum, int maximum) {
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    return box;
}

// The unit after a number box: "day" at 1, "days" otherwise, as the box changes.
QLabel* UnitLabel(QWidget* parent, QSpinBox* box, const char* singular, const char* plural) {
    // Singular and plural are kept as bare pointers for as long as the label lives, so pass string
    // literals.
    auto* label = new QLabel(parent);
    auto show = [label, singular, plural](int value) {
        label->setText(QString::fromUtf8(NounFor(value, singular, plural)));
    };
    // Called once by hand, since valueChanged reports later changes only. The label is the
    // connection's context, so the connection ends with it.
    show(box->value());
    QObject::connect(box, &QSpinBox::valueChanged, label, show);
    return label;
}

} // namespace

// The schedule is both input and result: it is written only after the dialog was accepted, and
// Cancel leaves it as it was.
bool TfrmScheduledScanProperties::Execute(QWidget* aOwner, TScheduledScanDefinition& schedule,
                                          const std::vector<std::string>& reservedOutputDirectories,
                                          const std::vector<std::string>& reservedScheduleNames,
                                          bool autoName, TScheduledScanPropertiesServices services) {
    TfrmScheduledScanProperties dialog(aOwner, schedule, reservedOutputDirectories, reservedScheduleNames,
                                       autoName, std::move(services));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    schedule = dialog.GetSchedule();
    return true;
}

// autoName seeds two flags that part later: fAutoName falls at the first typed name, while
// fIsNewSchedule holds for the dialog's life. The original recurrence and start are kept so that
// ValidatedSchedule can tell whether a one-time start was changed.
TfrmScheduledScanProperties::TfrmScheduledScanProperties(QWidget* aOwner,
                                                         const TScheduledScanDefinition& schedule,
                                                         std::vector<std::string> reservedOutputDirectories,
                                                         std::vector<std::string> reservedScheduleNames,
                                                         bool autoName,
                                                         TScheduledScanPropertiesServices services)
    : TThemedForm(aOwner), fSchedule(schedule), fAutoName(autoName), fIsNewSchedule(autoName),
      fOriginalRecurrence(schedule.Recurrence), fOriginalStartAt(schedule.StartAt),
      fReservedOutputDirectories(std::move(reservedOutputDirectories)),
      fReservedScheduleNames(std::move(reservedScheduleNames)), fServices(std::move(services)) {
    // Services left empty get the real ones here, so the code below calls them without a test.
    // Save gets no default; FinishOK tests it.
    if (!fServices.PickFolder)
        fServices.PickFolder = bh::PickFolder;
    if (!fServices.OpenFolder)
        fServices.OpenFolder = [](const std::string& folder) {
            return OpenWithDefaultApplication(folder) == ERROR_SUCCESS;
        };
    if (!fServices.Now)
        fServices.Now = [] { return NowLocal(); };
    setWindowTitle(QStringLiteral("Scheduled Scan Properties"));
    setSizeGripEnabled(true);
    // The controls must exist before LoadSchedule fills them. Their signals are connected by then
    // too, so loading has to guard against its own changes.
    CreateControls();
    LoadSchedule();
    // A dialog closed while the disk is asked drops the answer.
    connect(this, &QDialog::finished, this, [this] { fDiskWait.Cancel(); });
}

TfrmScheduledScanProperties::~TfrmScheduledScanProperties() = default;

void TfrmScheduledScanProperties::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    auto* paths = new QGridLayout;
    paths->addWidget(new QLabel(QStringLiteral("Name:"), this), 0, 0);
    edtName = new QLineEdit(this);
    // One more than the limit, so that a name that is too long reaches the warning in
    // ValidatedSchedule instead of being cut silently at 255.
    edtName->setMaxLength(kMaximumNameLength + 1);
    paths->addWidget(edtName, 0, 1, 1, 2);
    paths->addWidget(new QLabel(QStringLiteral("Folder to scan:"), this), 1, 0);
    edtScanPath = new QLineEdit(this);
    paths->addWidget(edtScanPath, 1, 1);
    btnBrowseScan = new QPushButton(QStringLiteral("Browse..."), this);
    paths->addWidget(btnBrowseScan, 1, 2);
    paths->addWidget(new QLabel(QStringLiteral("Save results in:"), this), 2, 0);
    edtOutput = new QLineEdit(this);
    // The folder is derived from the name, not typed.
    edtOutput->setReadOnly(true);
    paths->addWidget(edtOutput, 2, 1, 1, 2);
    layout->addLayout(paths);

    lblSecurity =
        new QLabel(QStringLiteral("Logged-off scans use lingering: no password is stored, but network file "
                                  "systems and encrypted home folders are unavailable."),
                   this);
    lblSecurity->setWordWrap(true);
    layout->addWidget(lblSecurity);
    lblElevationWarning =
        new QLabel(QStringLiteral("Brenhavel is not elevated. Clear \"highest privileges\" to create "
                                  "a slower scan, or restart Brenhavel as administrator when "
                                  "prompted."),
                   this);
    lblElevationWarning->setWordWrap(true);
    layout->addWidget(lblElevationWarning);
    lblSharedOutput = new QLabel(QStringLiteral("Another scheduled scan already saves its results in this "
                                                "folder. Each schedule removes only its own old results."),
                                 this);
    lblSharedOutput->setWordWrap(true);
    lblSharedOutput->setVisible(false);
    layout->addWidget(lblSharedOutput);

    grpRunOptions = new TBrenhavelGroupBox(QStringLiteral(" Run options "), this);
    auto* options = new QVBoxLayout(grpRunOptions);
    auto check = [&](const char* caption) {
        auto* box = new QCheckBox(QString::fromUtf8(caption), grpRunOptions);
        options->addWidget(box);
        return box;
    };
    chkEnabled = check("Enabled");
    chkLoggedOff = check("Run whether user is logged on or not");
    chkElevated = check("Run with highest privileges");
    chkACPower = check("Start only when the computer is on AC power");
    chkStopOnBattery = check("Stop if the computer switches to battery");
    chkWake = check("Wake the computer to run this scan");
    chkStartWhenAvailable = check("Run as soon as possible after a missed start");
    // User timers run with the user's own rights, and cannot wake the machine.
    chkElevated->setEnabled(false);
    chkWake->setEnabled(false);
    chkWake->setToolTip(QStringLiteral("Schedules run as systemd user timers, which cannot wake the "
                                       "computer: that needs privileges a user's own timers do not have."));
    layout->addWidget(grpRunOptions);

    grpSchedule = new TBrenhavelGroupBox(QStringLiteral(" Schedule "), this);
    auto* schedule = new QGridLayout(grpSchedule);
    auto* kinds = new QVBoxLayout;
    rbOnce = new QRadioButton(QStringLiteral("Once"), grpSchedule);
    rbDaily = new QRadioButton(QStringLiteral("Daily"), grpSchedule);
    rbWeekly = new QRadioButton(QStringLiteral("Weekly"), grpSchedule);
    rbMonthly = new QRadioButton(QStringLiteral("Monthly"), grpSchedule);
    for (QRadioButton* button : {rbOnce, rbDaily, rbWeekly, rbMonthly}) {
        kinds->addWidget(button);
        // clicked comes from the user only; setChecked in LoadSchedule does not emit it, so
        // loading never runs RecurrenceClick.
        connect(button, &QRadioButton::clicked, this, [this] { RecurrenceClick(); });
    }
    kinds->addStretch(1);
    schedule->addLayout(kinds, 0, 0, 3, 1);
    auto* starts = new QHBoxLayout;
    starts->addWidget(new QLabel(QStringLiteral("Starts:"), grpSchedule));
    dtpStartDate = new QDateEdit(grpSchedule);
    dtpStartDate->setCalendarPopup(true);
    starts->addWidget(dtpStartDate);
    cmbStartTime = new QComboBox(grpSchedule);
    // Editable because the list offers half hours only, while a schedule may start at any minute.
    cmbStartTime->setEditable(true);
    cmbStartTime->setMaxVisibleItems(12);
    starts->addWidget(cmbStartTime);
    starts->addStretch(1);
    schedule->addLayout(starts, 0, 1);

    notebookRecurrence = new QStackedWidget(grpSchedule);
    // The pages stand in the order of the recurrence values, since ShowRecurrencePage uses the
    // value as the index. The first, for Once, stays empty.
    fRecurrencePages[0] = new QWidget(notebookRecurrence);
    fRecurrencePages[1] = new QWidget(notebookRecurrence);
    auto* daily = new QHBoxLayout(fRecurrencePages[1]);
    daily->addWidget(new QLabel(QStringLiteral("Recur every:"), fRecurrencePages[1]));
    udInterval = NumberBox(fRecurrencePages[1], 1, 999);
    daily->addWidget(udInterval);
    daily->addWidget(UnitLabel(fRecurrencePages[1], udInterval, "day", "days"));
    daily->addStretch(1);
    fRecurrencePages[2] = new QWidget(notebookRecurrence);
    auto* weekly = new QGridLayout(fRecurrencePages[2]);
    weekly->addWidget(new QLabel(QStringLiteral("Recur every:"), fRecurrencePages[2]), 0, 0);
    // Daily and weekly have a box each for the one Interval field; ValidatedSchedule reads the box
    // of the checked recurrence.
    udWeeklyInterval = NumberBox(fRecurrencePages[2], 1, 999);
    weekly->addWidget(udWeeklyInterval, 0, 1);
    weekly->addWidget(UnitLabel(fRecurrencePages[2], udWeeklyInterval, "week", "weeks"), 0, 2);
    for (int day = 0; day < 7; ++day) {
        chkDays[day] = new QCheckBox(QString::fromUtf8(kDayNames[day]), fRecurrencePages[2]);
        // Four days to a row below the interval: Friday, day 5, lands in row 2, column 1.
        weekly->addWidget(chkDays[day], 1 + day / 4, day % 4);
    }
    fRecurrencePages[3] = new QWidget(notebookRecurrence);
    auto* monthly = new QHBoxLayout(fRecurrencePages[3]);
    monthly->addWidget(new QLabel(QStringLiteral("Day of month:"), fRecurrencePages[3]));
    udMonthDay = NumberBox(fRecurrencePages[3], 1, 31);
    monthly->addWidget(udMonthDay);
    chkLastDay = new QCheckBox(QStringLiteral("Also run on the last day"), fRecurrencePages[3]);
    monthly->addWidget(chkLastDay);
    monthly->addStretch(1);
    for (QWidget* page : fRecurrencePages) {
        page->setAutoFillBackground(true);
        notebookRecurrence->addWidget(page);
    }
    schedule->addWidget(notebookRecurrence, 1, 1);
    auto* keep = new QHBoxLayout;
    keep->addWidget(new QLabel(QStringLiteral("Keep latest runs:"), grpSchedule));
    udKeepLast = NumberBox(grpSchedule, 1, 1000);
    udKeepLast->setValue(kDefaultScheduledKeepLast);
    keep->addWidget(udKeepLast);
    keep->addStretch(1);
    schedule->addLayout(keep, 2, 1);
    layout->addWidget(grpSchedule);

    grpReports = new TBrenhavelGroupBox(QStringLiteral(" Reports "), this);
    auto* reports = new QGridLayout(grpReports);
    reports->addWidget(new QLabel(QStringLiteral("Export:"), grpReports), 0, 0);
    cmbReportData = new TBrenhavelComboBox(grpReports);
    // The order carries meaning: 0 is none, 1 the overview, and from 2 on the index is the report
    // data kind plus one. LoadSchedule and ValidatedSchedule both convert by it, so a new entry
    // must keep to the enum's order.
    cmbReportData->addItems({QStringLiteral("None"), QStringLiteral("Overview report"),
                             QStringLiteral("File tree"), QStringLiteral("Largest files"),
                             QStringLiteral("Newest files"), QStringLiteral("Modified files"),
                             QStringLiteral("Duplicate files")});
    reports->addWidget(cmbReportData, 0, 1);
    lblReportFormat = new QLabel(QStringLiteral("Format:"), grpReports);
    reports->addWidget(lblReportFormat, 0, 2);
    cmbReportFormat = new TBrenhavelComboBox(grpReports);
    cmbReportFormat->setEnabled(false);
    cmbReportFormat->addItems({QStringLiteral("Excel workbook (.xlsx)"), QStringLiteral("CSV UTF-8 (.csv)")});
    reports->addWidget(cmbReportFormat, 0, 3);
    lblReportsFolder = new QLabel(
        QStringLiteral("The export is retained with its scheduled scan result in the Reports subfolder."),
        grpReports);
    lblReportsFolder->setWordWrap(true);
    reports->addWidget(lblReportsFolder, 1, 0, 1, 3);
    btnOpenReportsFolder = new QPushButton(QStringLiteral("Open Folder"), grpReports);
    reports->addWidget(btnOpenReportsFolder, 1, 3);
    reports->setColumnStretch(1, 1);
    reports->setColumnStretch(3, 1);
    layout->addWidget(grpReports);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Keeps Cancel from becoming the default button when it gets the focus; OK stays the default.
    btnCancel->setAutoDefault(false);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    // Connected last, when every control exists. Filling cmbReportData already changes its index
    // from -1 to 0, and a handler connected before that would use cmbReportFormat before it is
    // created.
    connect(edtName, &QLineEdit::textChanged, this, [this] { edtNameChange(); });
    connect(btnBrowseScan, &QPushButton::clicked, this, [this] { btnBrowseScanClick(); });
    connect(btnOpenReportsFolder, &QPushButton::clicked, this, [this] { btnOpenReportsFolderClick(); });
    connect(cmbReportData, &QComboBox::currentIndexChanged, this, [this] { ReportOptionsChange(); });
    connect(edtOutput, &QLineEdit::textChanged, this, [this] { UpdateSharedOutputWarning(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The order matters: the recurrence is checked before the automatic name, which reads it, and the
// report format is stored before the format box is filled from it.
void TfrmScheduledScanProperties::LoadSchedule() {
    edtScanPath->setText(Q(fSchedule.ScanPath));
    edtOutput->setText(Q(fSchedule.OutputDirectory));
    chkEnabled->setChecked(fSchedule.Enabled);
    chkLoggedOff->setChecked(fSchedule.RunWhenLoggedOff);
    // Off whatever the definition says; ValidatedSchedule likewise stores false.
    chkElevated->setChecked(false);
    chkACPower->setChecked(fSchedule.StartOnlyOnACPower);
    chkStopOnBattery->setChecked(fSchedule.StopOnBattery);
    // The box is disabled but still shows the stored value, and OK writes that value back
    // unchanged.
    chkWake->setChecked(fSchedule.WakeToRun);
    chkStartWhenAvailable->setChecked(fSchedule.StartWhenAvailable);

    const TSystemTime start = DecodeDateTime(fSchedule.StartAt);
    dtpStartDate->setDate(QDate(start.Year, start.Month, start.Day));
    cmbStartTime->clear();
    // 48 half hours: 27 gives hour 13 and minute 30.
    for (int half = 0; half < 48; ++half)
        cmbStartTime->addItem(Q(TimeText(half / 2, half % 2 * 30)));
    // Puts in the schedule's own time, which need not be one of the listed half hours.
    cmbStartTime->setEditText(Q(TimeText(start.Hour, start.Minute)));

    QRadioButton* kinds[] = {rbOnce, rbDaily, rbWeekly, rbMonthly};
    // The recurrence value is the index into the buttons. A value beyond monthly has no button and
    // shows as weekly.
    kinds[fSchedule.Recurrence <= ssrMonthly ? fSchedule.Recurrence : ssrWeekly]->setChecked(true);
    if (fAutoName) {
        ApplyAutomaticName();
    } else {
        // Without the guard, setting the stored name would count as typing and replace the stored
        // output folder with a newly derived one.
        fUpdatingName = true;
        edtName->setText(Q(fSchedule.Name));
        fUpdatingName = false;
    }
    // Both boxes get the same interval, so switching between daily and weekly starts from the
    // stored number. An interval of 0 shows as 1.
    udInterval->setValue(std::clamp(fSchedule.Interval, 1, 999));
    udWeeklyInterval->setValue(std::clamp(fSchedule.Interval, 1, 999));
    for (int day = 0; day < 7; ++day)
        chkDays[day]->setChecked(fSchedule.DaysOfWeek & (1u << day));
    // The box holds one day, so the lowest set bit is shown: days 10 and 20 show as 10. When none
    // of the first 30 bits is set the day is 31, which covers both the 31st and an empty mask.
    int monthDay = 31;
    for (int day = 1; day <= 30; ++day)
        if (fSchedule.DaysOfMonth & (1u << (day - 1))) {
            monthDay = day;
            break;
        }
    udMonthDay->setValue(monthDay);
    chkLastDay->setChecked(fSchedule.RunOnLastDayOfMonth);
    udKeepLast->setValue(std::clamp(fSchedule.KeepLast, 1, 1000));

    // Taken before the report box is touched; UpdateReportFormatChoices selects this format at the
    // end.
    fReportDataFormat = fSchedule.ReportDataFormat;
    // Unblocked, the index change would run ReportOptionsChange, which would copy the format box's
    // initial choice, Excel, over the format just loaded.
    const QSignalBlocker blocker(cmbReportData);
    // A data kind wins over the overview flag when both are set.
    cmbReportData->setCurrentIndex(fSchedule.ReportDataKind != ssrdNone ? fSchedule.ReportDataKind + 1
                                   : fSchedule.SaveOverviewReport       ? 1
                                                                        : 0);
    // Highest privileges cannot be asked for: the warning about them is moot.
    lblElevationWarning->setVisible(false);
    // Neither setChecked nor the blocked report box has updated the dependent controls, so both
    // updates are called by hand.
    ShowRecurrencePage();
    UpdateReportFormatChoices();
}

TScheduledScanRecurrence TfrmScheduledScanProperties::CheckedRecurrence() const {
    if (rbOnce->isChecked())
        return ssrOnce;
    if (rbDaily->isChecked())
        return ssrDaily;
    if (rbMonthly->isChecked())
        return ssrMonthly;
    // Weekly is also the answer when no button is checked.
    return ssrWeekly;
}

void TfrmScheduledScanProperties::ShowRecurrencePage() {
    notebookRecurrence->setCurrentIndex(CheckedRecurrence());
}

// Changes the name only while it is still automatic; a typed name survives a change of recurrence.
void TfrmScheduledScanProperties::RecurrenceClick() {
    ShowRecurrencePage();
    if (fAutoName)
        ApplyAutomaticName();
}

// Takes the recurrence's base name, or the first free number after it: with "New daily scan" and
// "New daily scan 2" reserved, the result is "New daily scan 3". The search ends because the
// reserved list is finite.
void TfrmScheduledScanProperties::ApplyAutomaticName() {
    static const char* const bases[] = {"New one-time scan", "New daily scan", "New weekly scan",
                                        "New monthly scan"};
    const std::string base = bases[CheckedRecurrence()];
    std::string candidate = base;
    auto reserved = [this](const std::string& name) {
        for (const std::string& other : fReservedScheduleNames)
            if (SameText(Trim(other), name))
                return true;
        return false;
    };
    for (int n = 2; reserved(candidate); ++n)
        candidate = base + " " + std::to_string(n);
    // Keeps edtNameChange from taking this text for a typed name, which would end automatic
    // naming. That handler then skips the folder as well, so the preview is updated directly
    // below.
    fUpdatingName = true;
    edtName->setText(Q(candidate));
    fUpdatingName = false;
    UpdateOutputFolderPreview();
}

void TfrmScheduledScanProperties::UpdateOutputFolderPreview() {
    // An existing schedule passes the folder it was loaded with, not the one now in the box, so
    // each keystroke starts from the same folder. The test is fIsNewSchedule because fAutoName is
    // already false once the user types.
    edtOutput->setText(
        Q(GetUniqueScheduledOutputFolder(S(edtName->text()), fReservedOutputDirectories,
                                         fIsNewSchedule ? std::string() : fSchedule.OutputDirectory)));
}

void TfrmScheduledScanProperties::UpdateSharedOutputWarning() {
    // Both sides are compared in normalized form. An empty folder never counts as shared, and the
    // result is only a notice: it does not hold up OK.
    const std::string folder = NormalizeSchedulePath(S(edtOutput->text()));
    const bool shared =
        !folder.empty() &&
        std::any_of(fReservedOutputDirectories.begin(), fReservedOutputDirectories.end(),
                    [&](const std::string& other) { return NormalizeSchedulePath(other) == folder; });
    lblSharedOutput->setVisible(shared);
}

void TfrmScheduledScanProperties::edtNameChange() {
    if (fUpdatingName)
        return;
    // Automatic naming ends here for good; even emptying the box does not bring it back.
    fAutoName = false;
    UpdateOutputFolderPreview();
}

void TfrmScheduledScanProperties::ReportOptionsChange() {
    // Remembers the format before the list is rebuilt. Two entries mean the data formats are
    // showing; the overview's single HTML entry must not count. With CSV chosen for the file tree,
    // going to the overview and on to largest files thus finds CSV again.
    if (cmbReportFormat->count() == 2 && cmbReportFormat->currentIndex() >= 0)
        fReportDataFormat = static_cast<TScheduledScanReportDataFormat>(cmbReportFormat->currentIndex());
    UpdateReportFormatChoices();
}

// Rebuilds the format list for the chosen report. The data formats stand in the order of their
// enum, so the remembered format serves as the index.
void TfrmScheduledScanProperties::UpdateReportFormatChoices() {
    const int index = cmbReportData->currentIndex();
    cmbReportFormat->clear();
    if (index == 1) {
        cmbReportFormat->addItem(QStringLiteral("HTML page (.html)"));
        cmbReportFormat->setCurrentIndex(0);
    } else {
        cmbReportFormat->addItems(
            {QStringLiteral("Excel workbook (.xlsx)"), QStringLiteral("CSV UTF-8 (.csv)")});
        cmbReportFormat->setCurrentIndex(fReportDataFormat);
    }
    // False for "None" and also for -1, when nothing is selected.
    const bool enabled = index > 0;
    // The list's type is spelled out because the pointers are of different widget classes and no
    // common type would be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{lblReportFormat, cmbReportFormat,
                                                            lblReportsFolder, btnOpenReportsFolder})
        control->setEnabled(enabled);
}

void TfrmScheduledScanProperties::btnBrowseScanClick() {
    // The picker looks at the disk off the UI thread; the dialog goes on meanwhile.
    fServices.PickFolder(this, "Select the local folder to scan", S(edtScanPath->text()),
                         [path = QPointer<QLineEdit>(edtScanPath)](const std::string& folder) {
                             // The answer may come after the dialog has closed; the QPointer is
                             // null once the edit is gone. An empty folder leaves the path as it
                             // was.
                             if (path && !folder.empty())
                                 path->setText(Q(folder));
                         });
}

void TfrmScheduledScanProperties::btnOpenReportsFolderClick() {
    // Built from the folder now shown, which for a new or renamed schedule may not exist yet.
    const std::string folder = JoinPath(S(edtOutput->text()), kScheduledReportsFolderName);
    // The folder may lie on a mount that does not answer: it is looked at off the UI thread.
    fDiskWait.Ask(folder, [this, folder]() -> TDiskWait::TAnswer {
        // This part works on the captured path alone; the widgets are left to the returned answer.
        const bool exists = DirectoryExists(folder);
        return [this, folder, exists] { OpenReportsFolder(folder, exists); };
    });
}

void TfrmScheduledScanProperties::OpenReportsFolder(const std::string& folder, bool exists) {
    // A folder that does not exist is normal before the first report, so it gets information
    // rather than a warning.
    if (exists) {
        if (!fServices.OpenFolder(folder))
            ShowScheduleMessage(WindowHandleOf(this), mbiWarning,
                                "Could not open the Reports folder.\r\n\r\n" + folder);
        return;
    }
    ShowScheduleMessage(
        WindowHandleOf(this), mbiInformation,
        "The Reports folder has not been created yet. It will be created when the scheduled scan "
        "produces its first report.");
}

// OK works in two stages: what the controls alone can tell is checked at once, and only a
// definition that passes goes on to the disk check and FinishOK. The dialog stays open in between.
void TfrmScheduledScanProperties::btnOKClick() {
    std::optional<TScheduledScanDefinition> schedule = ValidatedSchedule();
    if (!schedule) {
        // An OK asked before goes no further than this one.
        fDiskWait.Cancel();
        return;
    }
    // Where the folders lie is asked off the UI thread, since either may be
    // on a mount that does not answer; the answer goes on with the schedule
    // as the controls said at this click.
    const std::string scanPath = schedule->ScanPath;
    // The path is copied beforehand because the lambda moves the schedule away, and the order in
    // which arguments are evaluated is not fixed; reading the path from the schedule here could
    // find it empty.
    fDiskWait.Ask(scanPath, [this, asked = std::move(*schedule)]() -> TDiskWait::TAnswer {
        const TScheduleFolderCheck check = CheckScheduleFolders(asked.ScanPath, asked.OutputDirectory);
        return [this, check, asked] { FinishOK(asked, check); };
    });
}

void TfrmScheduledScanProperties::FinishOK(const TScheduledScanDefinition& schedule,
                                           const TScheduleFolderCheck& check) {
    // Asked first, so that a bad scan folder gets its own message and the focus on its box.
    if (!check.ScanFolderIsLocal) {
        Warn("Select an existing local folder to scan.", edtScanPath);
        return;
    }
    if (check.OnNetwork) {
        Warn("Scheduled scans support local paths only. Tasks that run while you are logged off cannot reach "
             "network "
             "file systems.");
        return;
    }
    // Save works on a copy. If it returns false the dialog stays open, with fSchedule still as
    // loaded, and no message is shown here. Without a Save service the dialog just accepts.
    TScheduledScanDefinition saved = schedule;
    if (fServices.Save && !fServices.Save(saved))
        return;
    // Set before accepting, since Execute takes the result once the dialog has closed.
    fSchedule = saved;
    accept();
}

void TfrmScheduledScanProperties::Warn(const std::string& text, QWidget* focus) {
    ShowScheduleMessage(WindowHandleOf(this), mbiWarning, text);
    if (focus)
        focus->setFocus();
}

// Starts from the loaded definition, so that fields without a control keep their values. The first
// check that fails warns and returns nothing. fSchedule itself is not changed here.
std::optional<TScheduledScanDefinition> TfrmScheduledScanProperties::ValidatedSchedule() {
    TScheduledScanDefinition schedule = fSchedule;
    schedule.Name = Trim(S(edtName->text()));
    schedule.ScanPath = NormalizeSchedulePath(S(edtScanPath->text()));
    schedule.OutputDirectory = NormalizeSchedulePath(S(edtOutput->text()));
    if (schedule.Name.empty()) {
        Warn("Enter a name for this scheduled scan.", edtName);
        return std::nullopt;
    }
    // Counts UTF-16 units rather than the string's bytes, in keeping with the edit box: an "é"
    // takes two bytes in UTF-8 but is one unit.
    if (Utf16Length(schedule.Name) > static_cast<size_t>(kMaximumNameLength)) {
        Warn("Scheduled scan names are limited to " + std::to_string(kMaximumNameLength) + " characters.",
             edtName);
        return std::nullopt;
    }
    // Whether the folder is there and local is asked of the disk once the rest holds.
    if (!schedule.ScanPath.starts_with('/')) {
        Warn("Select an existing local folder to scan.", edtScanPath);
        return std::nullopt;
    }
    const QDate date = dtpStartDate->date();
    if (!date.isValid()) {
        Warn("Select a valid start date.", dtpStartDate);
        return std::nullopt;
    }
    int hour = 0, minute = 0, second = 0;
    // Parsed with the user's own time separator, as the list's texts are made with the user's time
    // format.
    if (!TryParseTimeOfDay(S(cmbStartTime->currentText()), UserFormatSettings().TimeSeparator, hour, minute,
                           second)) {
        Warn("Select or enter a valid start time.", cmbStartTime);
        return std::nullopt;
    }
    schedule.Enabled = chkEnabled->isChecked();
    schedule.RunWhenLoggedOff = chkLoggedOff->isChecked();
    schedule.RunElevated = false;
    schedule.StartOnlyOnACPower = chkACPower->isChecked();
    schedule.StopOnBattery = chkStopOnBattery->isChecked();
    schedule.WakeToRun = chkWake->isChecked();
    schedule.StartWhenAvailable = chkStartWhenAvailable->isChecked();
    // Filled before the one-time check below, which compares StartAt with the current time.
    EncodeDateTime(TSystemTime{date.year(), date.month(), date.day(), hour, minute, second, 0},
                   schedule.StartAt);
    schedule.Recurrence = CheckedRecurrence();
    // Once and monthly have no interval of their own and store 1, whatever the hidden boxes hold.
    schedule.Interval = schedule.Recurrence == ssrDaily    ? udInterval->value()
                        : schedule.Recurrence == ssrWeekly ? udWeeklyInterval->value()
                                                           : 1;
    schedule.KeepLast = udKeepLast->value();
    const int report = cmbReportData->currentIndex();
    schedule.SaveOverviewReport = report == 1;
    // The reverse of LoadSchedule: index 3, "Largest files", becomes kind 2, which loads as index
    // 3 again.
    schedule.ReportDataKind = report > 1 ? static_cast<TScheduledScanReportDataKind>(report - 1) : ssrdNone;
    // Read only for a data report. With the overview or none, the format remembered earlier is
    // stored.
    if (schedule.ReportDataKind != ssrdNone && cmbReportFormat->count() == 2)
        fReportDataFormat = static_cast<TScheduledScanReportDataFormat>(cmbReportFormat->currentIndex());
    schedule.ReportDataFormat = fReportDataFormat;
    // A past start is refused for a new schedule, one just changed to once, or one whose start was
    // moved. A one-time schedule that has already run can thus be renamed without a new date.
    // Times are in days, so 0.5 / 86400 is half a second, enough to absorb rounding when the start
    // is put together again.
    if (schedule.Recurrence == ssrOnce && fServices.Now() >= schedule.StartAt &&
        (fIsNewSchedule || fOriginalRecurrence != ssrOnce ||
         std::fabs(schedule.StartAt - fOriginalStartAt) > 0.5 / 86400.0)) {
        Warn("Choose a future date and time for a one-time scheduled scan.", dtpStartDate);
        return std::nullopt;
    }
    // Collected for every recurrence, so the ticked days are stored even for a daily schedule;
    // only weekly needs at least one. Monday and Friday give 2 + 32 = 34.
    schedule.DaysOfWeek = 0;
    for (int day = 0; day < 7; ++day)
        if (chkDays[day]->isChecked())
            schedule.DaysOfWeek |= static_cast<uint16_t>(1u << day);
    if (schedule.Recurrence == ssrWeekly && schedule.DaysOfWeek == 0) {
        Warn("Select at least one day of the week.");
        return std::nullopt;
    }
    schedule.MonthsOfYear = kAllMonthsOfYear;
    // Exactly one bit: day 15 sets bit 14, and day 31 sets bit 30, which still fits the unsigned
    // value.
    schedule.DaysOfMonth = 1u << (udMonthDay->value() - 1);
    schedule.RunOnLastDayOfMonth = chkLastDay->isChecked();
    // This form sets a monthly run by day number only, so the choice by weekday is switched off.
    schedule.UseMonthlyWeekdays = false;
    return schedule;
}

// The base class goes first, so that the colours set here lie on top of its own.
void TfrmScheduledScanProperties::ApplyTheme() {
    TThemedForm::ApplyTheme();
    // The pages fill their own background and get the window colour here; in dark mode they keep
    // what the base class gave them.
    if (GetThemeMode() != TThemeMode::tmDark)
        for (QWidget* page : fRecurrencePages)
            SetWidgetBackground(page, ToQColor(GetThemePalette().WindowColor));
    if (lblElevationWarning)
        ApplyTextColor(lblElevationWarning, 2);
    if (lblSharedOutput)
        ApplyTextColor(lblSharedOutput, 2);
    // These boxes have an ApplyTheme of their own, which is called here on each change of theme.
    for (TBrenhavelComboBox* box : {cmbReportData, cmbReportFormat})
        if (box)
            box->ApplyTheme();
}

} // namespace bh
