#pragma once
// The one main window of the interactive program: the tabbed command bar,
// the status bar, the scan command and its task, and the rules every piece
// of background work of the window follows. Results come back to the UI
// thread only as queued calls (QueueOnMainThread); a queued body first
// returns when the closing flag is set or its captured generation is stale.

#include "apps/widgets/installed_apps_host.h"
#include "foundation/file_system_change_store.h"
#include "foundation/ui_thread.h"
#include "foundation/user_interaction.h"
#include "main/delete_request.h"
#include "main/drive_capacity_probe.h"
#include "main/file_list_analyses.h"
#include "main/find_files_controller.h"
#include "main/folder_tree_columns.h"
#include "main/node_data.h"
#include "main/scan_way.h"
#include "main/view_filters.h"
#include "main/widgets/hints_and_commands_host.h"
#include "main/widgets/main_window_services.h"
#include "platform/thread_pool.h"
#include "savedscans/comparison_host.h"
#include "savedscans/widgets/saved_scans_host.h"
#include "session/folder_refresh.h"
#include "session/scan_session.h"
#include "ui/feature_hint_types.h"
#include "ui/list_deletion.h"

#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace bh {

class TCommandBar;
class TFileOpProgressDialog;
class TFindFilesTab;
class TfrmFilesGroups;
class TfrmVirtualFileList;
class TFolderTreeModel;
class TFolderTreeView;
class TIndexedFile;
class TIndexedFolder;
class TIndexedRootFolder;
class TBrenhavelToolBar;
class TComparisonController;
class TMountTableWatch;
class TOverviewHost;
class THintsAndCommandsController;
class TInstalledAppsController;
class TSavedScansController;
class TScanStatusBar;
struct TTreeNode;

// Private messages of the window.
constexpr uint32_t WM_APP = 0x8000;
constexpr uint32_t WM_CLOSE_AFTER_CLEANUP_REFRESH = WM_APP + 1;
constexpr uint32_t WM_REFRESH_SCAN_DRIVES = WM_APP + 3;

class TMainWindow : public QMainWindow,
                    private IScanHost,
                    private IScanSessionObserver,
                    private ISavedScansHost,
                    private IComparisonHost,
                    private IViewFilterHost,
                    private IHintsAndCommandsHost,
                    private IInstalledAppsHost {
    Q_OBJECT
public:
    using TFilterKind = bh::TFilterKind;

    // `arguments` are the program's arguments without the executable.
    explicit TMainWindow(std::vector<std::string> arguments, TMainWindowServices services = {},
                         QWidget* parent = nullptr);
    ~TMainWindow() override;

    // Starts a scan of the path; returns once its task started, the command
    // gave up, or the elevated relaunch was started.
    void ScanFolder(const std::string& path);
    // Stops the scan and everything that reads it; the window goes idle.
    void CancelRunningScan();
    // The folder of the selected tree node, else the current scan.
    TIndexedFolder* GetSelectedFolder() const;
    // Queues proc to the UI thread; it runs only while the window exists.
    void QueueOnMainThread(TThreadProc proc);

    void btnRefreshClick();
    void btnRestartAsAdminClick();
    void btnStopClick();
    void btnScheduleScanClick();

    // For the status bar and the tests.
    TScanSession& GetSession() { return fSession; }
    TIndexedRootFolder* GetCurrentScan() const { return fSession.GetCurrentScan(); }
    int32_t GetScanGeneration() const { return fSession.GetGeneration(); }
    bool HasScanTask() const { return fSession.HasScanTask(); }
    bool GetScanResultsPublished() const { return fSession.AreResultsPublished(); }
    bool GetCommandLineHandled() const { return fCommandLineHandled; }
    TScanStatusBar* GetStatusBarPanels() const { return fStatusPanels.get(); }
    TCommandBar* GetCommandBar() const { return fCommandBar; }
    // The icons of installed applications, asked by the overview's rows and the
    // launcher buttons with the window's receiver (GetMessageReceiver): each
    // finished request posts WM_INSTALLED_APP_ICONS_CHANGED to it.
    TInstalledAppIconCache& GetInstalledAppIcons() const;
    TMessageReceiverRef GetMessageReceiver() const { return fMessages.GetRef(); }
    const TScanState& GetScanStateView() const { return fSession.GetState(); }
    QLabel* GetStartHint() const { return fStartHint; }
    QMenu* GetScanMenu() const { return fScanMenu; }
    QToolButton* GetStopButton() const { return fBtnStop; }
    QToolButton* GetRefreshButton() const { return fBtnRefresh; }
    QToolButton* GetRestartAsAdminButton() const { return fBtnRestartAsAdmin; }
    // Scans of a completed task that reached CompleteScan with follow-up work.
    int32_t GetCompletedScanCount() const { return fCompletedScanCount; }

    // The folder tree (main_window_tree.cpp).
    TFolderTreeModel* GetFolderTreeModel() const { return fTreeModel; }
    TFolderTreeView* GetFolderTreeView() const { return FileTreeView; }
    TTreeNode* GetSelectedNode() const { return fSelectedNode; }
    QMenu* GetTreeContextMenu() const { return menuFileTreeView; }
    // Reveals, focuses and selects the node of the path; false when it is not in the scan.
    bool SelectPathInTree(const std::string& path) override;
    // Brings every initialised node in line with the scan tree.
    void CheckResortInitializedNodes();
    void ApplyTreeSort(int32_t SortColumn, TSortDirection SortDirection) override;
    // Sorts a node's children, or (null) those of every initialised node.
    void ResortChildNodes(TTreeNode* Node);
    PNodeData FindNodeDataByPath(const std::string& Path);
    // A click on a column header.
    void FileTreeViewHeaderClick(int32_t column, Qt::MouseButton button, const QPoint& globalPosition);
    // The context menu for the node at a point of the tree's viewport.
    void FileTreeViewContextPopup(const QPoint& viewportPosition, bool fromMouse);
    void FileTreeViewKeyDown(QKeyEvent* event);
    void FileTreeViewNodeDblClick(TTreeNode* node);

    // Folder changes (main_window_folder_changes.cpp).
    void HandleFolderFileSystemChange(PNodeData NodeData, const TFileSystemChangeRecord& Change);
    void ReplayDeferredFileSystemChanges() override;
    size_t GetDeferredFileSystemChangeCount() { return fSession.GetDeferredChanges().GetCount(); }
    bool GetFileSystemResortPending() const { return fFileSystemResortPending; }

    // Commands of the folder tree's context menu, keys and command bar on the
    // selected entries: deleting and recycling (main_window_delete.cpp), the
    // targeted refresh (main_window_folder_refresh.cpp) and the file commands
    // (main_window_file_commands.cpp).
    void DeleteSelected(bool AllowUndo);
    void OpenSelectedInFileManager();
    void CopySelectedFullPaths();
    void RefreshSelectedFolders();
    void CompressSelected();
    void ZipSelected();
    // The file or folder of the current scan at the path, in the file manager.
    void OpenPathInExplorer(const std::string& path);

    // Moves the paths to the Trash or deletes them permanently, after the
    // question when asked for; the window is disabled until the completion.
    void StartDeleteFilesAsync(TWindowDeleteRequest request);
    // Empties the Trash of the file system of RootPath (every one for "").
    void BeginEmptyRecycleBin(const std::string& RootPath, uint32_t Flags,
                              TFileOperationCompletedProc OnComplete, uint32_t ExpectedVolumeSerialNumber);

    // Re-reads the outermost of the paths that are folders of the current
    // scan on a background task and publishes them like a scan's end. True
    // when the task started, or when no path names a folder of the scan (then
    // OnComplete has run); false when it could not run (OnComplete is not called).
    bool RefreshScanFolders(TFolderRefreshRequest request) override;
    // Queues a refresh; it starts once no refresh, scan task or tree reader is active.
    void QueueReviewRefresh(TReviewRefreshRequest request) override;
    size_t GetQueuedReviewRefreshCount() { return fSession.GetReviewRefreshQueue().GetCount(); }
    bool IsCleanupRefreshActive() const { return fSession.IsCleanupRefreshActive(); }
    // The folder of the current scan at the path, or null.
    TIndexedFolder* FindScanFolderByPath(const std::string& Path) const;

    // Saved scans (main_window_saved_scans.cpp): "Save current scan..",
    // "Manage saved scans..." and what follows a change of the stored scans.
    void btnSaveScanClick();
    void ManageSavedScans();
    void menuManageScansClick();
    void RefreshAfterSavedScanManagement(TThreadProc OnComplete) override;
    bool CanChangeComparison() const;
    TSavedScansController* GetSavedScans() const { return fSavedScans.get(); }

    // The comparison with a saved scan (main_window_comparison.cpp).
    TComparisonController* GetComparison() const { return fComparison.get(); }
    // "Open scan..." and the saved scans of the Compare-to drop-down.
    void btnOpenScanClick();
    bool OpenSavedScan(const std::string& FileName);
    // The overview pane's "Compared to:" choice; "" for no comparison.
    void SelectComparison(const std::string& FileName);
    void BuildRecentScansMenu();
    // Whether the node's entry differs from its counterpart in the reference.
    bool NodeDiffersFromReference(const TTreeNode* Node) const;

    // The view filters (main_window_view_filters.cpp).
    TFilterKind GetCurrentFilterKind() const { return fViewFilters->GetKind(); }
    TViewFilters& GetViewFilters() const { return *fViewFilters; }
    void SetCurrentFilter(TFilterKind Kind, bool Force);
    void btnNoFilterClick();
    void btnViewCreatedClick();
    void btnViewModifiedClick();
    void btnFileNameFilterClick();
    void btnViewCompareClick();
    void btnEditFileNameFilterClick();
    // A cut-off of "Created in past..." or "Modified in past.." chosen.
    void ChooseCutOff(TFilterKind Kind, TCutOffItem Item, TDateTime Since);
    void btnNonEmptyOnlyClick();

    // The overview pane's host (main_window_overview.cpp).
    TOverviewHost* GetOverviewHost() const { return fOverviewHost.get(); }
    void ShowOverviewPane(bool Visible);
    void OverviewRefreshRequested();
    void CompleteManualOverviewRefresh();

    // The "Find Files" commands (main_window_file_lists.cpp): the file lists,
    // the file types, the file search, the duplicate search and the possible
    // duplicates of the overview.
    void btnLargestFilesClick();
    void btnRecentFilesClick();
    void btnFileTypesClick();
    void edtFileSearchPropertiesButtonClick();
    // A search from the tab (no target window, the folder of the selection)
    // or again from a result window's own panel (into it, in its folder).
    void RunFileSearch(const std::string& FileSearchMask, const std::string& TextSearchSubstring,
                       TfrmVirtualFileList* targetWindow, const std::string& SearchFolderPath);
    void btnFindDuplicatesClick();
    // The review of a possible-duplicate row of the overview, whose action
    // data is the result generation and the group index joined by ":".
    void ShowPossibleDuplicates(const std::string& ActionData);
    // The result of the automatic duplicate analysis and the generations it was made for.
    void SetAutomaticDuplicateResult(TAutomaticDuplicateResult Result, int32_t ResultGeneration,
                                     int32_t ScanGeneration, int32_t PresentationGeneration);
    // Selects the path picked in a result window in the folder tree.
    void ResultWindowSelectFile(QWidget* Sender, const std::string& FileName);
    TFindFilesTab* FindFilesTab() const;
    int32_t GetOverviewPresentationGeneration() const { return fSession.GetPresentationGeneration(); }
    const TFindFilesController& GetFindFiles() const { return *fFindFiles; }

    // The hint panel, the start hint, the error list and the small commands
    // (main_window_hints.cpp).
    // The one way to record a failure with details for the error list.
    void RecordApplicationError(const std::string& Caption, const std::string& Summary,
                                const std::string& Details);
    void lblErrorsClick();
    void btnCollapseFolderTreeClick();
    // The user reached a hinted feature on their own (the search panel, the
    // "Find Files" tab, the Schedules command): its hint is acknowledged.
    void AcknowledgeFeatureHint(TFeatureHintKind Kind);
    THintsAndCommandsController* GetHints() const { return fHints.get(); }

    // The installed applications: discovery, uninstall and management, the
    // wait for Steam, the review windows and the "Tools" tab's launchers
    // (main_window_installed_apps.cpp).
    TInstalledAppsController* GetInstalledApps() const { return fInstalledApps.get(); }

    // The scan-target menu (main_window_scan_menu.cpp).
    void CheckRebuildScanMenu();
    void RequestScanDrivesRefresh();
    const std::vector<std::string>& GetRecentFiles() const { return fRecentFiles; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // IInstalledAppsHost, on the UI thread.
    QWidget* InstalledAppsOwner() override { return this; }
    bool IsCloseAfterCleanupRefresh() override {
        return fSession.IsCloseWaitingFor(TCloseWait::cwCleanupRefresh);
    }
    TIndexedRootFolder* CurrentScan(int32_t& Generation) override;
    TScanVolumeIdentity CurrentScanVolume() override { return fSession.GetVolumeIdentity(); }
    bool TreeReadersActive() override { return fSession.HasActiveTreeReaders(); }
    bool ScanTreeBusy() override { return fSession.IsScanTreeBusy(); }
    bool CleanupRefreshRunning() override { return fSession.IsCleanupRefreshActive(); }
    void StopTreeAnalyses() override;
    void RemoveVanishedFolders(const std::vector<TIndexedFolder*>& Folders) override;
    std::vector<TSpaceSavingsVolumeState>
    CaptureVolumeFreeSpace(const std::vector<std::string>& Paths) override;
    void RefreshOverviewPane() override { RefreshOverviewPane(true, false, false); }
    void CreateInstalledApps();

    // IScanHost, on the scan task.
    TScanState& GetScanState() override { return fSession.GetState(); }
    bool IsScanCancelled(const TScanRequest& request) override;
    void ScanRootInitialized(const TScanRequestPtr& request) override;
    void QueuePostReadStep(const TScanRequestPtr& request, bool masterFileTable) override;
    void QueueScanCompletion(const TScanRequestPtr& request, uint32_t finishQueuedAt) override;
    void ShowScanErrorMessage(const TScanRequestPtr& request, const std::string& folderName,
                              const std::string& errorMessage) override;
    void CountScan() override;

    // ISavedScansHost, on the UI thread.
    QWidget* SavedScansOwner() override { return this; }
    TIndexedRootFolder* ShownScan(int32_t& Generation) override;
    bool IsScanTaskRunning() override { return fSession.HasScanTask(); }
    bool IsTreeBeingRead() override { return fSession.HasActiveTreeReaders(); }
    bool IsFileFilterInEffect() override;
    bool IsClosing() override;
    bool ComparisonMayChange() override { return CanChangeComparison(); }
    ITaskPtr StartSaveTreeReader(TIndexedRootFolder* Scan, int32_t Generation, TThreadProc CancelProc,
                                 TThreadProc Proc) override;
    void CountScanSaved() override;
    void RefreshSavedScansFolder(const std::string& Folder, TThreadProc OnComplete) override;
    void WaitForAutomaticSnapshot() override;
    void OpenSavedScanAsReference(const std::string& FileName) override;
    void UpdateCommandStates() override { UpdateActionStates(); }
    void CreateSavedScansCommands(TBrenhavelToolBar* Tab);
    void ApplySavedScansCommandsTheme();

    // IComparisonHost, on the UI thread (RecordSnapshotHintUsed on the snapshot's).
    TWindowHandle ComparisonOwner() override;
    TIndexedRootFolder* ComparisonScan() override { return GetCurrentScan(); }
    uint32_t CurrentScanVolumeSerial() override;
    std::string CurrentScanVolumeRoot() override;
    bool IsReferenceInUse() override;
    bool IsDifferenceView() override { return GetCurrentFilterKind() == fkDifference; }
    void ShowDifferenceView() override;
    void LeaveDifferenceView() override;
    void ReferenceChanged() override;
    void SetCompareCaption(const std::string& Caption) override;
    void UpdateInfoBar() override;
    void UpdateActionStates() override;
    void RefreshOverviewPane(bool Preserve, bool ComparisonOnly, bool DiscoveryOnly) override;
    void PopulateComparisons(const std::vector<TScanHeader>& Headers,
                             const std::string& SelectedFile) override;
    void SetComparisonLoading(bool Loading) override;
    std::string ChooseSavedScanFile(const std::string& Folder) override;
    void CountScanOpened() override;
    void QueueSavedScansRefresh(const std::string& Folder, TThreadProc OnComplete) override;
    void ShowNextFeatureHint(bool SnapshotSaved, const std::string& Detail) override;
    void HideSaveCompareHint() override;
    void RecordSnapshotHintUsed() override;
    void WaitForTaskWithoutUserInput(const ITaskPtr& Task) override;

    // IViewFilterHost.
    bool IsScanShown() override { return GetCurrentScan() != nullptr; }
    void RescanShownScan() override;
    void PressFilterButton(TFilterKind Kind) override;
    void AskForFilter(TFilterKind Kind) override;
    bool IsReferenceLoaded() override;
    int32_t GetSortColumn() override;
    TSortDirection GetSortDirection() override;
    bool IsColumnVisible(int32_t Column) override;
    void SetHideCaption(const std::string& Caption) override;
    void MarkNodes(bool Difference) override;
    void ViewFilterChanged() override;
    void CreateViewCommands(TBrenhavelToolBar* Tab);
    void BuildCutOffMenu(TFilterKind Kind);
    void LoadViewFilterOptions();
    void ApplyViewCommandsTheme();
    void CreateComparisonCommands(QMenu* CompareToMenu);

    // The overview pane's host.
    void CreateOverviewPane(QWidget* TreeHost);
    void ApplyOverviewTheme();
    void UpdateOverviewPaneStates(bool busy);

    // IHintsAndCommandsHost, on the UI thread (main_window_hints.cpp).
    QWidget* HintsOwner() override { return this; }
    bool IsShownScan(const TIndexedRootFolder* Scan, int32_t Generation) override;
    bool CanStartAnalysis() override { return fSession.CanStartTreeReader(); }
    TIndexedFolder* AnalysisFolder() override { return GetSelectedFolder(); }
    ITaskPtr StartAnalysisReader(TIndexedRootFolder* Scan, int32_t Generation, TThreadProc CancelProc,
                                 TThreadProc Proc) override;
    TFolderTreePresentation FolderTreePresentation() override;
    const TSavedScan* ComparisonReference() override;
    bool HidesEmptyFolders() override;
    TDuplicateMatches DuplicateCriteria(std::string& FileMask) override;
    std::vector<std::string> ListScheduledScanTasks() override;
    void RevealPathInTree(const std::string& Path) override { SelectPathInTree(Path); }
    void RefreshStatusBar() override { UpdateScanStatus(); }
    void RunSaveScan() override { btnSaveScanClick(); }
    void OpenSearchPanel() override { ShowSearchPanel(); }
    void OpenFindFilesTab() override;
    void OpenSchedules() override { btnScheduleScanClick(); }
    void CollapseFolderTree() override { btnCollapseFolderTreeClick(); }
    void CreateHintsAndCommands();

    // Building the window.
    void FormCreate();
    void CreateCommandBar();
    void CreateCentralArea();
    void CreateShortcuts();
    void FormShow();
    void FormDestroy();
    void ApplyTheme();

    // Command line and the Scan menu.
    void HandleCommandLine();
    void TryShowActionsDropDown();
    bool IsScanMenuReady() const;
    void SelectFolderToScan();
    void RefreshScanDriveItems();
    void InsertDriveButton(const std::string& Drive);
    QAction* AddScanMenuButton(const std::string& Path, const std::string& Caption, QMenu* Parent,
                               bool AlwaysAdd, std::vector<std::string>& addedPaths);
    void RefreshScanMenuIcons();
    void UpdateRecentFolderButtons();
    void WMRefreshScanDrives();
    void WMInstalledAppIconsChanged();
    // Those who show installed applications' icons ask the cache again.
    void RefreshGameLibraryButtonIcons();
    void RepaintOverviewInstalledApps();
    int32_t GetSmallImageIndex(const std::string& Path, bool ByAttributes);
    QIcon SmallImage(int32_t index) const;
    void StartMountTableWatch();

    // The folder tree.
    void CreateFolderTree(QWidget* host);
    void CreateTreeMenus();
    void BuildColumnsMenu();
    void ClearTree();
    void FileTreeViewExpanded(TTreeNode* node);
    void FileTreeViewCollapsed(TTreeNode* node);
    void FileTreeViewAddToSelection(TTreeNode* node);
    void LoadColumnOptions();
    void SaveColumnOptions();
    bool CanExpandNode(const TTreeNode* node) const;
    void BeginTreeUpdate();
    void EndTreeUpdate();
    std::string SelectedPathForBox() const;

    // The selected entries of the file commands: the selected nodes in tree
    // order (else the focused one), from the last to the first, a loose-files
    // node giving its folder's files. Empty when there is none.
    std::vector<TIndexedFile*> CollectSelectedEntries();
    // False after the box of the first entry that cannot be addressed by its path.
    bool EnsureEntriesSafe(const std::vector<TIndexedFile*>& entries);
    // The node the context menu was opened on, else the focused one.
    TTreeNode* CommandNode() const;
    // A message box through the user interaction, owned by the window or by
    // the application (the box's own Owner is replaced).
    enum class TBoxOwner { boWindow, boApplication };
    TDialogResult ShowBox(TMessageBoxRequest box, TBoxOwner owner = TBoxOwner::boWindow);

    // The targeted refresh (main_window_folder_refresh.cpp).
    enum class TRefreshStart { rsStarted, rsNothingToRefresh, rsNotRun, rsFailed };
    struct TFolderRefreshRun;
    TRefreshStart StartScanFolderRefresh(TFolderRefreshRequest request);
    void PublishScanFolderRefresh(const std::shared_ptr<TFolderRefreshRun>& run,
                                  const TFolderRefreshOutcome& outcome);
    void RestoreRefreshedNodes(const TFolderRefreshRun& run);

    // A window-modal progress dialog over the window, shown.
    std::shared_ptr<TFileOpProgressDialog>
    ShowProgressDialog(const std::string& title, const std::string& line1, const std::string& cancelText);

    // Compression and ZIP (main_window_file_commands.cpp).
    struct TFileTransformRun;
    // The selected entries when a compression or ZIP may start now; none otherwise.
    std::vector<TIndexedFile*> CollectFileTransformEntries();
    // Shows the progress dialog and starts the worker as a tree reader into
    // the task and lease fields; false (the dialog stopped) without a lease.
    bool StartFileTransform(const std::shared_ptr<TFileTransformRun>& run, const std::string& title,
                            const std::string& line1, ITaskPtr& task, ITreeReaderLeasePtr& lease,
                            TThreadProc worker);
    // On the worker: asks on the UI thread while the scan is current and the
    // run not cancelled; true skips the file.
    bool AskAboutFailedFile(const std::shared_ptr<TFileTransformRun>& run, const std::function<bool()>& ask);
    void EndFileTransform(const TFileTransformRun& run);
    struct TCompressionRun;
    struct TZipRun;
    void RunCompressionWorker(const std::shared_ptr<TCompressionRun>& run);
    bool AskCompressionError(TCompressionRun& run, const std::string& fileName, const std::string& message);
    void FinishCompression(TCompressionRun& run);
    void RunZipWorker(const std::shared_ptr<TZipRun>& run);
    bool AskZipError(TZipRun& run, const std::string& fileName, const std::string& message);
    void FinishZip(TZipRun& run);
    void RemoveZippedOriginals(const TZipRun& run);

    // Folder changes.
    void ApplyFileSystemChange(PNodeData NodeData, const TFileSystemChangeRecord& Change);
    void MarkFolderNode(PNodeData NodeData);
    void RefreshFolderNode(PNodeData NodeData);
    // Rebuilds the nodes' children from new snapshots (beforeReinit runs once
    // the old child nodes are gone), then restores by path what was expanded,
    // selected and focused.
    void RebuildNodes(const std::vector<TTreeNode*>& nodes,
                      const std::function<void(TTreeNode*)>& beforeReinit);
    // What is expanded at and below the nodes and what is selected and
    // focused, by path, and bringing it back once the nodes have new children.
    struct TTreeViewState {
        std::vector<std::string> ExpandedKeys;
        std::vector<std::string> SelectedKeys;
        std::string FocusedKey;
        std::string SelectedNodeKey;
    };
    TTreeViewState CaptureTreeViewState(const std::vector<TTreeNode*>& nodes);
    void RestoreTreeViewState(const TTreeViewState& state);
    TTreeNode* MatchingChildNode(TTreeNode* folderNode, const std::string& name) const;
    // Before a scan replaces the tree: the selected item and the open folders,
    // by path, for RestoreTreeAfterRescan when the scan completes.
    void RememberTreeForRescan();
    void RestoreTreeAfterRescan();

    // The "Find Files" commands.
    struct TTreeAnalysisRun;
    void CreateFindFilesTab();
    void ApplyFindFilesTheme();
    void UpdateFindFilesActionStates();
    // Cancels the analyses that read the tree and waits for them.
    void StopFindFilesRuns();
    void edtFileSearchEnter();
    void edtTextSearchSubstringEnter();
    void RememberSearch(const std::string& FileSearchMask, const std::string& TextSearchSubstring);
    // The current scan and a lease on it, or null (nothing to do).
    std::shared_ptr<TTreeAnalysisRun> AcquireTreeAnalysis();
    void ShowTreeAnalysisProgress(TTreeAnalysisRun& run, const std::string& title, const std::string& line1,
                                  const std::string& line2);
    void StartTreeAnalysis(const std::shared_ptr<TTreeAnalysisRun>& run, TThreadProc worker);
    void DisplayTreeAnalysis(const std::shared_ptr<TTreeAnalysisRun>& run,
                             const std::function<void(TMainWindow&)>& display);
    void ShowAllFilesSorted(TFileListOrder order, TWindowHandle TFindFilesController::*pWindow);
    void DisplaySearchResults(TTreeAnalysisRun& run, const std::string& FileSearchMask,
                              const std::string& TextSearchSubstring, TfrmVirtualFileList* targetWindow,
                              const std::vector<TIndexedFile*>& matches, int32_t skippedOnlineOnlyFileCount);
    TResultWindowServices ResultWindowServices(TIndexedRootFolder* scan, int32_t generation);
    TfrmVirtualFileList* CreateFileListWindow(TIndexedRootFolder* scan, int32_t generation,
                                              TWindowHandle TFindFilesController::*field);
    TfrmFilesGroups* CreateFileGroupsWindow(TIndexedRootFolder* scan, int32_t generation);

    // The file commands' readers.
    void CancelFileTransformLeases();
    void JoinFileTransformTasks();
    void ReapFinishedFileTransformTasks();

    // Closing.
    bool FormClose();
    void HandleMessage(const TMessage& message);
    void WMCloseAfterCleanupRefresh();
    // IScanSessionObserver: a reader of the tree let it go.
    void OnTreeReleased(TTreeReader Reader) override;
    void CaptureWindowPlacement();
    void RestoreWindowPlacement();
    void SaveWindowOptions();
    // Waits for the task in slices of at most 50 ms, running queued UI-thread calls.
    static void WaitForTask(const ITaskPtr& task);

    // The scan.
    bool IsSameScanPath(const std::string& scanPath) const;
    bool AskElevationForDirectScan(const std::string& scanPath, const std::string& fileSystemName,
                                   TScanWayChoice& choice, bool& closeWindow);
    void ResetScanStartState();
    void ShowScanRoot(const TScanRequestPtr& request);
    void DeliverScanCompletion(const TScanRequestPtr& request, uint32_t finishQueuedAt);
    void RunPostReadStep(const TScanRequestPtr& request, bool masterFileTable);
    void CompleteScan(bool takeAutomaticSnapshot, bool runFollowUpWork);
    void ShowPostMftState(const std::string& path, int32_t generation);
    void LogSuspiciousEmptyScan(TIndexedRootFolder& scan);
    void RetireScan(std::unique_ptr<TIndexedRootFolder> scan);

    // Status bar and timers.
    void tmrScanProgressTimer();
    void UiStateTimerTimer();
    void RefreshScanProgressNow();
    void UpdateScanStatus();
    void UpdateScanProgressBar();
    void UpdateCurrentPathBox(bool force);
    // Asks for a new measurement of the volume of `path` (while the bar
    // shows) and shows the last answer.
    void UpdateDriveCapacityBar(const std::string& path);
    void ShowDriveCapacity();
    void edtCurrentPathEnter();
    void edtCurrentPathEscape();
    void ShowStartHint(const std::string& text, bool ready);
    void HideStartHint();

    // Hooks of the features that other parts of the program add; each does
    // nothing yet (main_window_hooks.cpp).
    bool IsCacheEnumerationActive() const;
    bool IsFileOperationActive() const;
    bool HasRunningPrintQueueDiscovery() const;
    void CancelComparisonLoad();
    void CancelOverviewAnalysis();
    void CancelDiscoveries();
    void ClearComparisonChoices();
    void ClearDiscoveryResults();
    void InvalidateReviews(int32_t scanGeneration);
    void ReconcileComparisonReference(const std::string& scanPath, uint32_t serial,
                                      const std::string& volumeRoot);
    uint32_t WaitForAutomaticSnapshotTask();
    void HideFeatureHint();
    void ShowSearchPanel();
    void AddRecentFolder(const std::string& path);
    // The commands of the folder tree's context menu that other parts of the
    // program add.
    void SearchInSelectedFolder();
    void FindDuplicatesInSelectedFolder();
    void MoveRepositoryToRecycleBin();
    bool IsScannedGitRepository(const TIndexedFile* entry) const;
    bool IsComparisonLoading() const;
    bool IsOverviewAnalysisBusy() const;
    bool IsAutomaticSnapshotRunning() const;
    void RetryReferenceScanRetirements();
    void StartPostScanOverview(bool preserve);
    void StartDriveDiscoveries(const std::string& path);
    void StartAutomaticComparison();
    void BeginComparisonChoiceLoad(const std::string& path, bool force = false);
    void BeginInstalledAppDiscovery(const std::string& path);
    bool QueueAutomaticSnapshot(std::string& reason);
    void TryStartNextReviewRefresh();
    void WaitForOverviewAnalyses();
    void InvalidateInstalledAppOverviewMeasurements();
    // The lifetime space savings of the clean-up actions.
    std::vector<TSpaceSavingsVolumeState>
    CaptureSpaceSavingsVolumes(const std::vector<TSpaceSavingsCandidate>& Candidates);
    std::vector<TSpaceSavingsCandidate>
    CollapseSpaceSavingsCandidates(const std::vector<TSpaceSavingsCandidate>& Candidates);
    void RecordSpaceSavings(const std::vector<TSpaceSavingsCandidate>& Candidates,
                            const std::vector<TSpaceSavingsVolumeState>& Before) override;
    void RecordSpaceSavingsForPaths(const std::vector<TSpaceSavingsCandidate>& Candidates,
                                    const std::vector<std::string>& CompletedPaths,
                                    const std::vector<TSpaceSavingsVolumeState>& Before);
    void IncrementUsageCounter(const char* counterName);
    void StopSavedScansWatcher();
    void WaitForBackgroundAnalyses();
    void RunHousekeepingOfOtherParts();
    // What the saved-scan commands need of the comparison, the overview and
    // the targeted refresh.
    bool HasFileFilter() const;
    bool IsComparisonChoiceLoadBusy() const;
    bool IsReferenceScanFileGone() const;

    const std::vector<std::string> fArguments;
    TMainWindowServices fServices;
    TScanSession fSession;
    // The window's queued calls hold a weak reference to this.
    std::shared_ptr<TMainWindow*> fSelf;
    TMessageReceiver fMessages;

    TCommandBar* fCommandBar = nullptr;
    QToolButton* fBtnScan = nullptr;
    QToolButton* fBtnStop = nullptr;
    QToolButton* fBtnRefresh = nullptr;
    QToolButton* fBtnRestartAsAdmin = nullptr;
    QToolButton* fBtnSchedules = nullptr;
    QMenu* fScanMenu = nullptr;
    QWidget* fInfoBar = nullptr;
    QLabel* fInfoBarLabel = nullptr;
    QLabel* fStartHint = nullptr;
    std::unique_ptr<TScanStatusBar> fStatusPanels;
    QTimer* fScanProgressTimer = nullptr;
    QTimer* fUiStateTimer = nullptr;
    std::unique_ptr<TDriveCapacityProbe> fDriveCapacity;

    bool fFirstShown = false;
    bool fWindowPlacementCaptured = false;
    bool fCommandLineHandled = false;
    std::string fPendingScheduleData;

    std::string fSelectOnRefreshFileOrFolder;
    std::vector<std::string> fExpandOnRefreshKeys;
    // Nodes at the top of the folder tree: 1 once the scan root shows.
    int32_t fTreeRootCount = 0;
    int32_t fCompletedScanCount = 0;
    std::unique_ptr<TSavedScansController> fSavedScans;
    std::unique_ptr<TComparisonController> fComparison;
    std::unique_ptr<TViewFilters> fViewFilters;
    std::unique_ptr<TOverviewHost> fOverviewHost;
    std::unique_ptr<THintsAndCommandsController> fHints;
    std::unique_ptr<TInstalledAppsController> fInstalledApps;

    // The folder tree.
    TFolderTreeModel* fTreeModel = nullptr;
    TFolderTreeView* FileTreeView = nullptr;
    TTreeNode* fSelectedNode = nullptr;
    TTreeNode* fCurrentNode = nullptr;
    QMenu* menuFileTreeView = nullptr;
    QMenu* fColumnsMenu = nullptr;
    QToolButton* fBtnColumns = nullptr;
    std::map<std::string, QAction*> fTreeMenuItems;
    // Nested update brackets of the tree: painting resumes at the outermost end.
    int32_t fTreeUpdateCount = 0;
    std::vector<int32_t> fColumnWidths;

    // The file commands' readers.
    ITaskPtr fCompressionTask;
    ITreeReaderLeasePtr fCompressionLease;
    ITaskPtr fZipTask;
    ITreeReaderLeasePtr fZipLease;
    bool fFileSystemResortPending = false;

    // The scan-target menu.
    QAction* fDriveSeparator = nullptr;
    QAction* fMyFoldersSeparator = nullptr;
    QAction* fRecentSeparator = nullptr;
    std::vector<QAction*> fRecentFolderButtons;
    std::map<std::string, QAction*> fScanDriveButtons;
    bool fScanDrivesRefreshPending = false;
    std::vector<std::string> fRecentFiles;
    std::vector<QIcon> fSmallImages;
    std::unordered_map<std::string, int32_t> fSmallImagesMap;
    std::unique_ptr<TMountTableWatch> fMountTableWatch;

    // The "Find Files" commands' own state.
    std::unique_ptr<TFindFilesController> fFindFiles;

    bool fRealClose = false;
};

} // namespace bh
