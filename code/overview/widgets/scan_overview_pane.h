#pragma once
// The overview pane as the main window drives it: the operations the window
// calls on the UI thread at each step of a scan, of the overview calculation
// and of the drive's discoveries, the events the pane raises, and what the
// pane asks of the window around it.

#include "apps/automatic_duplicate_types.h"
#include "apps/sql_server_storage.h"
#include "cleanup/lifetime_space_savings.h"
#include "cleanup/print_queue_types.h"
#include "overview/overview_refresh_scope.h"
#include "overview/overview_report_export.h"
#include "overview/overview_result.h"
#include "overview/widgets/overview_pane_events.h"
#include "overview/widgets/overview_row.h"
#include "platform/file_time.h"
#include "savedscans/saved_scan_header.h"
#include "session/volume_metadata_read.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPoint;
class QWidget;

namespace bh {

class TIndexedRootFolder;

struct TOverviewPaneEvents {
    // The user picked an entry of the "Compared to:" list; "" for "No comparison".
    std::function<void(const std::string& fileName)> OnComparisonSelected;
    std::function<void()> OnSave{};
    std::function<void()> OnManageScans{};
    std::function<void()> OnRefresh{};
    std::function<void()> OnHideRequested{};
    // The rating link was clicked.
    std::function<void()> OnRateRequested;
    // A row asks to show a path or for its action; the pane is the sender.
    TOverviewPathEvent OnNavigate{};
    TOverviewActionEvent OnAction{};
};

// The space the clean-ups freed so far, and since when they count.
using TLifetimeSpaceSavings = TLifetimeSavingsTotals;

struct TOverviewPaneServices {
    // Icons of installed applications' rows; none: rows without icons.
    TOverviewIconLookup IconLookup{};
    // The report's save dialog; none: a file picker owned by the pane.
    TOverviewReportSaveDialogFunc AskReportFileName{};
    // Opens the saved report; none: the desktop's application.
    TOpenReportFunc OpenReport{};
    // The lifetime savings; none: no savings line.
    std::function<TLifetimeSpaceSavings()> ReadLifetimeSavings{};
};

struct TScanProcessingStart {
    std::string RootPath;
    int32_t PresentationGeneration = 0;
    // A volume reader reads the volume's metadata first (the NTFS master file
    // table, the FAT32 or exFAT file allocation table).
    TVolumeMetadataRead MetadataRead = TVolumeMetadataRead::None;
    // Preserve: the previous overview stays on screen until results arrive.
    TExistingRows Existing = TExistingRows::Replace;
};

struct TOverviewRefreshStart {
    const TIndexedRootFolder* Scan = nullptr; // none: back to the empty pane
    int32_t PresentationGeneration = 0;
    TExistingRows Existing = TExistingRows::Replace;
    TOverviewRefreshScope Scope = TOverviewRefreshScope::Full;
    // The view filter the scan was made with ("Modified in past 30 days");
    // empty for an unfiltered scan.
    std::string FilterCaption{};
};

class IScanOverviewPane {
public:
    virtual ~IScanOverviewPane() = default;
    virtual QWidget* GetWidget() = 0;
    virtual void SetEvents(TOverviewPaneEvents events) = 0;
    virtual void SetServices(TOverviewPaneServices services) = 0;
    virtual void ApplyTheme() = 0;
    // A wheel turn at a screen position; true when the pane scrolled for it.
    virtual bool HandleMouseWheel(int32_t wheelDelta, const QPoint& screenPosition) = 0;

    // The scan.
    virtual void BeginScanProcessing(const TScanProcessingStart& start) = 0;
    // Acts only for the generation presented.
    virtual void MarkMftReadComplete(int32_t presentationGeneration) = 0;
    // Makes at most one row ahead of time (the scan's progress timer calls it per tick).
    virtual void WarmOverviewRows() = 0;
    virtual void CancelScanProcessing() = 0;

    // The overview calculation. Results stay the caller's.
    virtual void BeginOverviewRefresh(const TOverviewRefreshStart& start) = 0;
    virtual void CancelOverviewRefresh() = 0;
    virtual void SetOverviewRefreshError(const std::string& errorMessage, TExistingRows existing,
                                         TOverviewRefreshScope scope) = 0;
    virtual void ApplyOverviewProgress(TOverviewProgressStage stage, const TScanOverviewResult* result,
                                       TExistingRows existing) = 0;
    virtual void ApplyOverview(const TScanOverviewResult* result) = 0;
    // The tree changed since the shown calculation: the usage line shows its
    // total as it is now (nothing unless the line shows a scan's).
    virtual void UpdateScannedTotal(int64_t allocatedSize) = 0;

    // The discoveries.
    virtual void ApplyInstalledAppsUpdate(const TScanOverviewResult* result) = 0;
    // The icon cache has new icons: the application rows draw again.
    virtual void RefreshInstalledAppIcons() = 0;
    virtual void BeginPossibleDuplicateRefresh(TExistingRows existing) = 0;
    virtual void ApplyPossibleDuplicateCandidates(const TAutomaticDuplicateResult& result,
                                                  int32_t resultGeneration) = 0;
    virtual void SetPossibleDuplicateRefreshError(const std::string& errorMessage) = 0;
    virtual void ApplyDatabaseStorageUpdate(const std::vector<TDatabaseStorageInfo>& items) = 0;
    virtual void ApplyPrintQueueUpdate(const TPrintQueueDiscoveryResult& discovery) = 0;

    // The comparison.
    // "No comparison", then one entry per header in the given order; selects
    // the entry of SelectedFileName ("No comparison" when none has it).
    virtual void PopulateComparisons(const std::vector<TScanHeader>& headers,
                                     const std::string& selectedFileName) = 0;
    // While loading: "Loading comparison...", "Loading saved scan..." and the list disabled.
    virtual void SetComparisonLoading(bool loading) = 0;
    virtual void SetComparisonChoicesLoading(bool loading) = 0;

    // The header.
    virtual void RefreshLifetimeSavings() = 0;
    virtual void SetSaveEnabled(bool enabled) = 0;
    virtual void SetManageScansEnabled(bool enabled) = 0;
    // The refresh and export buttons: enabled when available and not busy.
    virtual void SetRefreshState(bool available, bool busy) = 0;
    virtual void SetRefreshingOverview(bool refreshing) = 0;
    virtual void SetBackgroundStatus(const std::string& text) = 0;
    virtual void SetRateBrenhavelLinkAvailable(bool available) = 0;
    // The HTML report of what the pane shows; nothing while export is disabled.
    virtual void ExportReport() = 0;

    // What the next calculations and the actions read.
    virtual const std::vector<std::string>& GetComparisonExcludedPaths() const = 0;
    virtual const std::string& GetCleanupRecyclePath() const = 0;
    virtual const std::string& GetCleanupTempPath() const = 0;
};

} // namespace bh
