#pragma once
// The "Scheduled Scans" window: the schedules of the schedule store with
// their timers' states, refreshed every 5 seconds (the listing runs off the
// UI thread; an unchanged list costs the UI thread a comparison), and the
// commands to add, edit, remove and run them now. Where no user manager
// answers, a notice says so once and shows the command line that runs the
// selected schedule by hand. A schedule handed over by another copy of the
// program is saved when the window is shown.

#include "schedule/schedule_changes.h"
#include "schedule/scheduled_scan_tasks.h"
#include "ui/widgets/themed_form.h"

#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace bh {

class TBrenhavelToolBar;

// What the window asks for beyond the schedules themselves.
struct TScheduledScansServices {
    // The properties dialog, which saves through Save before it closes;
    // empty: the real one.
    std::function<bool(QWidget* owner, TScheduledScanDefinition& schedule,
                       const std::vector<std::string>& folders, const std::vector<std::string>& names,
                       bool autoName, const std::function<bool(TScheduledScanDefinition&)>& save)>
        EditSchedule;
};

class TfrmScheduledScans : public TThemedForm {
    Q_OBJECT
public:
    static int Execute(QWidget* aOwner, const std::string& initialPath,
                       const std::string& pendingScheduleData, std::function<void()> onViewScans,
                       TScheduledScansServices services = {});

    TfrmScheduledScans(QWidget* aOwner, const std::string& initialPath,
                       const std::string& pendingScheduleData, std::function<void()> onViewScans,
                       TScheduledScansServices services);
    ~TfrmScheduledScans() override;

    void LoadSchedules(bool showErrors, bool waitCursor);
    // The timer's refresh: lists on a worker and applies a changed list here.
    void RefreshInBackground();
    // The refresh's part on the UI thread: a changed list replaces the rows.
    void ApplyRefreshed(std::vector<TScheduledScanTaskInfo> items);
    const std::vector<TScheduledScanTaskInfo>& GetItems() const { return fItems; }
    std::vector<std::string> GetSelectedScheduleIds() const;
    // Sorts fItems by the column and direction (not stable).
    static void SortItems(std::vector<TScheduledScanTaskInfo>& items, int32_t sortColumn, bool sortAscending);
    // The row's column texts.
    static std::vector<std::string> RowTexts(const TScheduledScanTaskInfo& item);

    void btnAddClick();
    void btnEditClick();
    void btnRemoveClick();
    void btnRunNowClick();
    void btnRefreshClick();
    void btnViewScansClick();
    void listSchedulesColumnClick(int column);

    QLabel* lblDescription = nullptr;
    // The notice shown while no user manager answers.
    QFrame* pnlNoManager = nullptr;
    QLabel* lblNoManager = nullptr;
    QLineEdit* edtCommandLine = nullptr;
    QPushButton* btnCopyCommandLine = nullptr;
    TBrenhavelToolBar* toolbarActions = nullptr;
    QAction* tbbAdd = nullptr;
    QAction* tbbEdit = nullptr;
    QAction* tbbRemove = nullptr;
    QAction* tbbRunNow = nullptr;
    QAction* tbbRefresh = nullptr;
    QAction* tbbViewScans = nullptr;
    QTreeWidget* listSchedules = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* refreshTimer = nullptr;

protected:
    void ApplyTheme() override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void FormShow();
    void PopulateList(const std::vector<std::string>& selectedIds);
    void UpdateSortIndicators();
    void UpdateActionButtons();
    // Shows the notice while some schedule's timer is unavailable, with the
    // command line of the selected schedule (or the first).
    void UpdateNoManagerNotice();
    int GetSingleSelectedIndex() const;
    std::vector<std::string> GetOtherOutputDirectories(const std::string& exceptId) const;
    std::vector<std::string> GetOtherScheduleNames(const std::string& exceptId) const;
    // The dialog, saving the schedule before it closes.
    bool EditAndSaveSchedule(TScheduledScanDefinition& schedule, const std::vector<std::string>& folders,
                             const std::vector<std::string>& names, bool autoName);
    // The context of a change made from this window.
    TScheduleChangeContext MakeChangeContext();

    std::string fInitialPath;
    bool fLoadingSchedules = false;
    std::string fPendingScheduleData;
    bool fSortAscending = true;
    int32_t fSortColumn = 0;
    std::vector<TScheduledScanTaskInfo> fItems;
    std::function<void()> fOnViewScans;
    TScheduledScansServices fServices;
    bool fShown = false;
    std::jthread fRefresh;
    bool fRefreshRunning = false;
};

} // namespace bh
