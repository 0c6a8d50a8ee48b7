#pragma once
// The "Scheduled Scan Properties" dialog: one schedule's name, folder, run
// options, recurrence and start, the runs kept and the report. It proposes
// names for new schedules, previews the results folder and validates before
// it closes with OK; saving is the Schedules window's, asked for before the
// dialog closes. What OK and "Open Folder" ask of the disk is asked off the
// UI thread (TDiskWait); the dialog goes on with the answer, and a dialog
// closed meanwhile drops it.

#include "schedule/schedule_paths.h"
#include "schedule/scheduled_scan_definition.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/themed_form.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace bh {

class TBrenhavelComboBox;
class TBrenhavelGroupBox;

// What the dialog asks of the desktop; empty members are the real ones.
struct TScheduledScanPropertiesServices {
    // The folder picker: returns at once, and chosen(folder) follows once a
    // folder was chosen, never when cancelled.
    std::function<void(QWidget* owner, const std::string& title, const std::string& start,
                       std::function<void(const std::string& folder)> chosen)>
        PickFolder;
    // Opens a folder in the file manager; false when it did not open.
    std::function<bool(const std::string& folder)> OpenFolder;
    std::function<TDateTime()> Now;
    // Saves what OK would return (and may change it); false keeps the dialog
    // open with its fields, so that nothing typed is lost. Empty: OK closes.
    std::function<bool(TScheduledScanDefinition& schedule)> Save;
};

class TfrmScheduledScanProperties : public TThemedForm {
    Q_OBJECT
public:
    // Shows the dialog modally; true with Schedule changed on OK.
    static bool Execute(QWidget* aOwner, TScheduledScanDefinition& schedule,
                        const std::vector<std::string>& reservedOutputDirectories,
                        const std::vector<std::string>& reservedScheduleNames, bool autoName,
                        TScheduledScanPropertiesServices services = {});

    TfrmScheduledScanProperties(QWidget* aOwner, const TScheduledScanDefinition& schedule,
                                std::vector<std::string> reservedOutputDirectories,
                                std::vector<std::string> reservedScheduleNames, bool autoName,
                                TScheduledScanPropertiesServices services);
    ~TfrmScheduledScanProperties() override;

    const TScheduledScanDefinition& GetSchedule() const { return fSchedule; }

    // The controls, for the tests.
    QLineEdit* edtName = nullptr;
    QLineEdit* edtScanPath = nullptr;
    QPushButton* btnBrowseScan = nullptr;
    QLineEdit* edtOutput = nullptr;
    QLabel* lblSecurity = nullptr;
    QLabel* lblElevationWarning = nullptr;
    // Shown while another schedule saves its results in the same folder.
    QLabel* lblSharedOutput = nullptr;
    TBrenhavelGroupBox* grpRunOptions = nullptr;
    QCheckBox* chkEnabled = nullptr;
    QCheckBox* chkLoggedOff = nullptr;
    QCheckBox* chkElevated = nullptr;
    QCheckBox* chkACPower = nullptr;
    QCheckBox* chkStopOnBattery = nullptr;
    QCheckBox* chkWake = nullptr;
    QCheckBox* chkStartWhenAvailable = nullptr;
    TBrenhavelGroupBox* grpSchedule = nullptr;
    QRadioButton* rbOnce = nullptr;
    QRadioButton* rbDaily = nullptr;
    QRadioButton* rbWeekly = nullptr;
    QRadioButton* rbMonthly = nullptr;
    QDateEdit* dtpStartDate = nullptr;
    QComboBox* cmbStartTime = nullptr;
    QStackedWidget* notebookRecurrence = nullptr;
    QSpinBox* udInterval = nullptr;
    QSpinBox* udWeeklyInterval = nullptr;
    QCheckBox* chkDays[7] = {};
    QSpinBox* udMonthDay = nullptr;
    QCheckBox* chkLastDay = nullptr;
    QSpinBox* udKeepLast = nullptr;
    TBrenhavelGroupBox* grpReports = nullptr;
    TBrenhavelComboBox* cmbReportData = nullptr;
    QLabel* lblReportFormat = nullptr;
    TBrenhavelComboBox* cmbReportFormat = nullptr;
    QLabel* lblReportsFolder = nullptr;
    QPushButton* btnOpenReportsFolder = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // Both return at once; the dialog goes on once the disk answered.
    void btnOKClick();
    void btnBrowseScanClick();
    void btnOpenReportsFolderClick();
    // The wait for the disk of OK and "Open Folder" (tests).
    TDiskWait& GetDiskWait() { return fDiskWait; }

protected:
    void ApplyTheme() override;

private:
    void CreateControls();
    void LoadSchedule();
    void ShowRecurrencePage();
    void RecurrenceClick();
    void ApplyAutomaticName();
    void UpdateOutputFolderPreview();
    void UpdateSharedOutputWarning();
    void edtNameChange();
    void ReportOptionsChange();
    void UpdateReportFormatChoices();
    // The schedule the controls say, or none with the first fault warned of;
    // the disk is not asked.
    std::optional<TScheduledScanDefinition> ValidatedSchedule();
    // OK's part once the disk answered: the folders' faults, else the save and the close.
    void FinishOK(const TScheduledScanDefinition& schedule, const TScheduleFolderCheck& check);
    void OpenReportsFolder(const std::string& folder, bool exists);
    // A warning; the focus goes to the control when one is given.
    void Warn(const std::string& text, QWidget* focus = nullptr);
    TScheduledScanRecurrence CheckedRecurrence() const;

    TScheduledScanDefinition fSchedule;
    bool fAutoName = false;
    bool fIsNewSchedule = false;
    TScheduledScanRecurrence fOriginalRecurrence = ssrOnce;
    TDateTime fOriginalStartAt = 0;
    TScheduledScanReportDataFormat fReportDataFormat = ssrfXlsx;
    bool fUpdatingName = false;
    std::vector<std::string> fReservedOutputDirectories;
    std::vector<std::string> fReservedScheduleNames;
    TScheduledScanPropertiesServices fServices;
    QWidget* fRecurrencePages[4] = {};
    // Goes first at the dialog's end: no answer meets a dialog half gone.
    TDiskWait fDiskWait{this};
};

} // namespace bh
