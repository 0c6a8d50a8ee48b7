#pragma once
// The overview pane beside the folder tree: a header with the title, five
// symbol buttons and a search box; the usage, change and savings lines; the
// "Compared to:" row; and a scroll box with the eight sections and the
// message shown in their place. It lays itself out, keeps the user's place
// across updates, remembers collapsed sections and turns the window's calls
// (scan_overview_pane.h) into what the sections show. UI thread only.

#include "foundation/unawaited_work.h"
#include "overview/widgets/overview_section_content.h"
#include "overview/widgets/overview_section_set.h"
#include "overview/widgets/scan_overview_pane.h"
#include "platform/volume_info.h"
#include "ui/widgets/disk_wait.h"

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;

namespace bh {

class TBrenhavelComboBox;
class TElidedLabel;
class TOverviewHeaderButton;
class TOverviewScrollBox;
class TOverviewSection;
class TOverviewToggleHeaderButton;

// The row the user looks at, to be brought back to the same place on screen.
struct TOverviewScrollAnchor {
    TOverviewSection* Section = nullptr;
    std::string Path;
    std::string Caption;
    int32_t ScreenTop = 0;
    bool Valid = false;
};

class TScanOverviewPane : public QWidget, public IScanOverviewPane, private IOverviewSectionContentHost {
    Q_OBJECT
public:
    explicit TScanOverviewPane(QWidget* parent = nullptr);
    ~TScanOverviewPane() override;

    // IScanOverviewPane.
    QWidget* GetWidget() override { return this; }
    void SetEvents(TOverviewPaneEvents events) override { fEvents = std::move(events); }
    void SetServices(TOverviewPaneServices services) override;
    void ApplyTheme() override;
    bool HandleMouseWheel(int32_t wheelDelta, const QPoint& screenPosition) override;
    void BeginScanProcessing(const TScanProcessingStart& start) override;
    void MarkMftReadComplete(int32_t presentationGeneration) override;
    void WarmOverviewRows() override;
    void CancelScanProcessing() override;
    void BeginOverviewRefresh(const TOverviewRefreshStart& start) override;
    void CancelOverviewRefresh() override;
    void SetOverviewRefreshError(const std::string& errorMessage, TExistingRows existing,
                                 TOverviewRefreshScope scope) override;
    void ApplyOverviewProgress(TOverviewProgressStage stage, const TScanOverviewResult* result,
                               TExistingRows existing) override;
    void ApplyOverview(const TScanOverviewResult* result) override;
    void UpdateScannedTotal(int64_t allocatedSize) override;
    void ApplyInstalledAppsUpdate(const TScanOverviewResult* result) override;
    void RefreshInstalledAppIcons() override;
    void BeginPossibleDuplicateRefresh(TExistingRows existing) override;
    void ApplyPossibleDuplicateCandidates(const TAutomaticDuplicateResult& result,
                                          int32_t resultGeneration) override;
    void SetPossibleDuplicateRefreshError(const std::string& errorMessage) override;
    void ApplyDatabaseStorageUpdate(const std::vector<TDatabaseStorageInfo>& items) override;
    void ApplyPrintQueueUpdate(const TPrintQueueDiscoveryResult& discovery) override;
    void PopulateComparisons(const std::vector<TScanHeader>& headers,
                             const std::string& selectedFileName) override;
    void SetComparisonLoading(bool loading) override;
    void SetComparisonChoicesLoading(bool loading) override;
    // The counter is read off the UI thread (it lies in the user's settings); the line follows the answer.
    void RefreshLifetimeSavings() override;
    bool IsReadingLifetimeSavings() const { return fLifetimeSavingsReads.IsRunning(); }
    void SetSaveEnabled(bool enabled) override;
    void SetManageScansEnabled(bool enabled) override;
    void SetRefreshState(bool available, bool busy) override;
    void SetRefreshingOverview(bool refreshing) override;
    void SetBackgroundStatus(const std::string& text) override;
    void SetRateBrenhavelLinkAvailable(bool available) override;
    void ExportReport() override;
    const std::vector<std::string>& GetComparisonExcludedPaths() const override;
    const std::string& GetCleanupRecyclePath() const override { return fCleanupRecyclePath; }
    const std::string& GetCleanupTempPath() const override { return fCleanupTempPath; }

    // Layout and scrolling.
    void LayoutHeader() override;
    void LayoutSections() override;
    // The word-wrapped height of the label's text in `width`, 0 for no text.
    int32_t MeasureLabelHeight(const QLabel* label, int32_t width) const;
    int32_t GetScrollPosition() override;
    void ScrollTo(int32_t position) override;
    bool CaptureScrollAnchor(TOverviewScrollAnchor& anchor) const;
    bool RestoreScrollAnchor(const TOverviewScrollAnchor& anchor);

    // What the report of the pane holds: the texts and sections as shown.
    TOverviewReportData BuildReportData() const;

    // For the window's tests and the benchmark.
    const TOverviewSectionSet& GetSections() const { return fSections; }
    const TOverviewPresentationState& GetPresentationState() const { return fContent->State(); }
    bool IsScanProcessingPreservingExisting() const { return fScanProcessingPreservesExisting; }
    TElidedLabel* GetTitleLabel() const { return fTitleLabel; }
    QLabel* GetUsageLabel() const { return fUsageLabel; }
    QLabel* GetChangeLabel() const { return fChangeLabel; }
    QLabel* GetSavingsLabel() const { return fSavingsLabel; }
    QLabel* GetCompareLabel() const { return fCompareLabel; }
    TBrenhavelComboBox* GetCompareCombo() const { return fCompareCombo; }
    TOverviewHeaderButton* GetManageScansButton() const { return fManageScansButton; }
    TOverviewHeaderButton* GetSaveButton() const { return fSaveButton; }
    TOverviewHeaderButton* GetExportButton() const { return fExportButton; }
    TOverviewHeaderButton* GetRefreshButton() const { return fRefreshButton; }
    TOverviewToggleHeaderButton* GetSearchButton() const { return fSearchButton; }
    TOverviewHeaderButton* GetCloseButton() const { return fCloseButton; }
    QLineEdit* GetSearchEdit() const { return fSearchEdit; }
    TElidedLabel* GetRefreshStatusLabel() const { return fRefreshStatusLabel; }
    QLabel* GetEmptyLabel() const { return fEmptyLabel; }
    QLabel* GetRateLink() const { return fRateBrenhavelLink; }
    TOverviewScrollBox* GetScrollBox() const { return fScrollBox; }
    // The file names of the "Compared to:" entries, "" for "No comparison".
    std::vector<std::string> ListedFileNames() const;
    // Layouts that placed the sections, and the placing passes within them.
    int32_t GetSectionLayoutCount() const { return fSectionLayoutCount; }
    int32_t GetPlacePassCount() const { return fPlacePassCount; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // IOverviewSectionContentHost (the rest is public above).
    void SetEmptyMessage(const std::string& text, bool visible) override;
    void ShowChangeLine(const std::string& text) override;
    void ForgetRefreshScrollPosition() override;
    const std::string& GetSearchQuery() override { return fSearchQuery; }

    // Construction (overview_pane.cpp).
    void CreateHeader();
    void CreateLines();
    void CreateSections();
    void RestoreCollapsedSections();
    void SaveCollapsedSections();
    void SectionNavigate(const std::string& path);
    void SectionAction(const TOverviewEntry& entry);
    void UpdateNavigationEnabled();
    void CompareComboChange(int index);
    void RateLinkClick();
    void SaveButtonClick();
    void RefreshButtonClick();
    void HideButtonClick();

    // Layout (overview_pane_layout.cpp).
    void PlaceSections(int32_t width);
    int32_t SectionLayoutWidth() const;
    void ScrollByWheel(int32_t delta);
    void ScrollBoxUserScroll();

    // Lines and states (overview_pane_states.cpp).
    void SetTitle(const std::string& text);
    void SetUsageText(const std::string& text);
    // The usage line of the scan (fScanUsage) with its total.
    void ShowScanUsage(int64_t allocatedSize);
    // Reads the space of the scan's volume for the usage line, unless a read runs.
    void ReadVolumeSpace();
    void SetChangeText(const std::string& text, const std::string& hint);
    void SetCompareRowVisible(bool visible);
    void HideEmptyMessage();
    void UpdateEmptyLabel();
    void UpdateCompareEnabled();
    void UpdateRefreshStatus();
    void SetAllProgressApplied(bool applied);
    void RememberRefreshScrollPosition();
    void RestoreRefreshScrollPosition();
    // An update of the review section that keeps the row under the mouse in place.
    void UpdateReviewSectionKeepingPlace(const char* category, const std::string& logText);

    // Search (overview_pane_states.cpp).
    void SearchButtonClick();
    void ApplySearchQuery();
    bool HasVisibleEntries() const;

    // Results (overview_pane_results.cpp).
    void TakeChangeRows(const TScanOverviewResult& result);
    // WHAT CHANGED and the three folder and file sections of a result; the
    // section timings go to the log line's caller.
    struct TFolderAndFileTimes {
        uint32_t Changed = 0, Concentrations = 0, LargeFiles = 0, System = 0;
    };
    TFolderAndFileTimes ApplyFolderAndFileSections(const TScanOverviewResult& result);
    void ApplyInstalledAppsSection(const TScanOverviewResult& result);

    // Report (overview_pane_report.cpp).
    void AskReportFileName(const TOverviewReportSaveDialog& dialog,
                           std::function<void(const std::string& fileName)> chosen);

    TOverviewPaneEvents fEvents;
    TOverviewPaneServices fServices;
    // The report's write, off the UI thread.
    TDiskWait fReportWait{this};

    TElidedLabel* fTitleLabel = nullptr;
    TOverviewHeaderButton* fSaveButton = nullptr;
    TOverviewHeaderButton* fExportButton = nullptr;
    TOverviewHeaderButton* fRefreshButton = nullptr;
    TOverviewToggleHeaderButton* fSearchButton = nullptr;
    TOverviewHeaderButton* fCloseButton = nullptr;
    QLineEdit* fSearchEdit = nullptr;
    std::string fSearchQuery;
    TElidedLabel* fRefreshStatusLabel = nullptr;
    bool fRefreshingOverview = false;
    std::string fBackgroundStatus;
    QLabel* fUsageLabel = nullptr;
    QLabel* fChangeLabel = nullptr;
    QLabel* fSavingsLabel = nullptr;
    QLabel* fCompareLabel = nullptr;
    TBrenhavelComboBox* fCompareCombo = nullptr;
    TOverviewHeaderButton* fManageScansButton = nullptr;
    QLabel* fEmptyLabel = nullptr;
    std::string fEmptyMessage;
    bool fEmptyMessageVisible = true;
    TOverviewScrollBox* fScrollBox = nullptr;
    QLabel* fRateBrenhavelLink = nullptr;
    bool fRateBrenhavelLinkAvailable = false;
    bool fRateLinkEnabled = true;
    TOverviewSectionSet fSections;
    std::unique_ptr<TOverviewSectionContent> fContent;
    // The saved-scan file of each "Compared to:" entry; "" for "No comparison".
    std::vector<std::string> fChoices;
    bool fPopulatingChoices = false;
    bool fComparisonLoading = false;
    bool fComparisonChoicesLoading = false;
    int32_t fWheelRemainder = 0;
    bool fScanProcessingPreservesExisting = false;
    // What the scan being presented reads first, for the notice when it is read.
    TVolumeMetadataRead fMetadataRead = TVolumeMetadataRead::None;
    // What the usage line shows beside the scan's total, while it shows one.
    struct TScanUsage {
        std::string Root;
        std::string FilterCaption;
        int64_t AllocatedSize = 0;
    };
    std::optional<TScanUsage> fScanUsage;
    // The space of the volume last read, and the root it was read for. The
    // read runs on a thread of its own, one at a time: statvfs of a hung
    // network mount does not return.
    std::string fVolumeSpaceRoot;
    std::optional<TVolumeSpace> fVolumeSpace;
    TUnawaitedWork<std::optional<TVolumeSpace>> fVolumeSpaceRead{
        {.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akEvery}};
    // A refresh came while a read ran: one more read follows it.
    bool fVolumeSpaceReadAgain = false;
    void ShowLifetimeSavings(const std::optional<TLifetimeSpaceSavings>& savings);
    TUnawaitedWork<std::optional<TLifetimeSpaceSavings>> fLifetimeSavingsReads{
        {.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akLatest}};
    int32_t fRowWarmupSectionIndex = 0;
    int32_t fRefreshScrollPosition = 0;
    bool fRefreshScrollPositionValid = false;
    std::string fLayoutKey;
    std::string fCleanupRecyclePath;
    std::string fCleanupTempPath;
    bool fCleanupProgressApplied = false;
    bool fReviewProgressApplied = false;
    bool fInstalledAppsProgressApplied = false;
    bool fFolderAndFileProgressApplied = false;
    // A section's height changed while the sections were being placed.
    bool fLayingOutSections = false;
    bool fSectionLayoutAgain = false;
    int32_t fSectionLayoutCount = 0;
    int32_t fPlacePassCount = 0;
};

} // namespace bh
