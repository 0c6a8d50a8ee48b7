#pragma once
// The one main window of the interactive program: the tabbed command bar,
// the status bar, the scan command and its task, and the rules every piece
// of background work of the window follows. Results come back to the UI
// thread only as queued calls (QueueOnMainThread); a queued body first
// returns when the closing flag is set or its captured generation is stale.

#include "foundation/file_system_change_store.h"
#include "foundation/ui_thread.h"
#include "main/deferred_file_system_changes.h"
#include "main/folder_tree_columns.h"
#include "main/node_data.h"
#include "main/scan_request.h"
#include "main/scan_retirement.h"
#include "main/scan_state.h"
#include "main/scan_way.h"
#include "main/tree_reader_lease.h"
#include "main/widgets/main_window_services.h"
#include "platform/thread_pool.h"
#include "savedscans/widgets/saved_scans_host.h"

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
class TFolderTreeModel;
class TFolderTreeView;
class TIndexedFile;
class TIndexedFolder;
class TIndexedRootFolder;
class TBrenhavelToolBar;
class TMountTableWatch;
class TSavedScansController;
class TScanStatusBar;
struct TTreeNode;

// Private messages of the window.
constexpr uint32_t WM_APP = 0x8000;
constexpr uint32_t WM_CLOSE_AFTER_CLEANUP_REFRESH = WM_APP + 1;
constexpr uint32_t WM_TREE_READERS_RELEASED = WM_APP + 2;
constexpr uint32_t WM_REFRESH_SCAN_DRIVES = WM_APP + 3;

class TMainWindow : public QMainWindow, private IScanHost, private ISavedScansHost {
    Q_OBJECT
public:
    enum TFilterKind { fkNoFilter, fkCreatedSince, fkModifiedSince, fkFileName, fkDifference };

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
    TIndexedRootFolder* GetCurrentScan() const { return fScanState.GetCurrentScan(); }
    int32_t GetScanGeneration() const { return fScanState.ScanGeneration; }
    bool HasScanTask() const { return fCurrentScanTask != nullptr; }
    bool GetScanResultsPublished() const { return fScanResultsPublished; }
    bool GetCommandLineHandled() const { return fCommandLineHandled; }
    TScanStatusBar* GetStatusBarPanels() const { return fStatusPanels.get(); }
    TCommandBar* GetCommandBar() const { return fCommandBar; }
    const TScanState& GetScanStateView() const { return fScanState; }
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
    QMenu* GetColumnsMenu() const { return fColumnsMenu; }
    // Reveals, focuses and selects the node of the path; false when it is not in the scan.
    bool SelectPathInTree(const std::string& path);
    // Brings every initialised node in line with the scan tree.
    void CheckResortInitializedNodes();
    void ApplyTreeSort(int32_t SortColumn, TSortDirection SortDirection);
    // Sorts a node's children, or (null) those of every initialised node.
    void ResortChildNodes(TTreeNode* Node);
    PNodeData FindNodeDataByPath(const std::string& Path);
    // A click on a column header.
    void FileTreeViewHeaderClick(int32_t column, Qt::MouseButton button, const QPoint& globalPosition);
    // The context menu for the node at a point of the tree's viewport.
    void FileTreeViewContextPopup(const QPoint& viewportPosition, bool fromMouse);
    void FileTreeViewKeyDown(QKeyEvent* event);
    void FileTreeViewNodeDblClick(TTreeNode* node);

    // Tree readers (main_window_tree_readers.cpp).
    ITreeReaderLeasePtr TryAcquireTreeReaderLease(TIndexedRootFolder* Scan, int32_t Generation,
                                                  bool BlocksTreeAnalysis, bool AllowAfterPublish);
    // Runs Proc on the pool; the lease is completed on the UI thread afterwards, whatever Proc does.
    ITaskPtr StartTreeReaderTask(const ITreeReaderLeasePtr& Lease, TThreadProc Proc);
    bool HasActiveTreeReaders() const;
    bool HasBlockingTreeReaders() const;
    bool CanStartTreeReader() const;
    bool CanModifyTree() const;
    bool IsScanTreeBusy() const;
    bool IsCurrentScan(const TIndexedRootFolder* Scan, int32_t Generation) const;

    // Folder changes (main_window_folder_changes.cpp).
    void HandleFolderFileSystemChange(PNodeData NodeData, const TFileSystemChangeRecord& Change);
    void ReplayDeferredFileSystemChanges();
    size_t GetDeferredFileSystemChangeCount() const { return fDeferredFileSystemChanges.GetCount(); }
    bool GetFileSystemResortPending() const { return fFileSystemResortPending; }

    // Saved scans (main_window_saved_scans.cpp): "Save current scan..",
    // "Manage saved scans..." and what follows a change of the stored scans.
    void btnSaveScanClick();
    void ManageSavedScans();
    void menuManageScansClick();
    void RefreshAfterSavedScanManagement(TThreadProc OnComplete) override;
    bool CanChangeComparison() const;
    TSavedScansController* GetSavedScans() const { return fSavedScans.get(); }

    // The scan-target menu (main_window_scan_menu.cpp).
    void CheckRebuildScanMenu();
    void RequestScanDrivesRefresh();
    const std::vector<std::string>& GetRecentFiles() const { return fRecentFiles; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // IScanHost, on the scan task.
    TScanState& GetScanState() override { return fScanState; }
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
    bool IsScanTaskRunning() override { return fCurrentScanTask != nullptr; }
    bool IsTreeBeingRead() override { return HasActiveTreeReaders(); }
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

    // Folder changes.
    void ApplyFileSystemChange(PNodeData NodeData, const TFileSystemChangeRecord& Change);
    void MarkFolderNode(PNodeData NodeData);
    void RefreshFolderNode(PNodeData NodeData);
    // Rebuilds the nodes' children from new snapshots (beforeReinit runs once
    // the old child nodes are gone), then restores by path what was expanded,
    // selected and focused.
    void RebuildNodes(const std::vector<TTreeNode*>& nodes,
                      const std::function<void(TTreeNode*)>& beforeReinit);
    TTreeNode* MatchingChildNode(TTreeNode* folderNode, const std::string& name) const;

    // Tree readers.
    void WaitForTreeReaders();
    void CancelFileTransformLeases();
    void JoinFileTransformTasks();
    void ReapFinishedFileTransformTasks();

    // Closing.
    bool FormClose();
    void HandleMessage(const TMessage& message);
    void WMCloseAfterCleanupRefresh();
    void WMTreeReadersReleased();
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
    void UpdateDriveCapacityBar(const std::string& path);
    void UpdateInfoBar();
    void UpdateActionStates();
    void edtCurrentPathEnter();
    void edtCurrentPathEscape();
    void ShowStartHint(const std::string& text, bool ready);
    void HideStartHint();

    // Hooks of the features that other parts of the program add; each does
    // nothing yet (main_window_hooks.cpp).
    bool IsCacheEnumerationActive() const;
    bool IsFileOperationActive() const;
    bool HasRunningPrintQueueDiscovery() const;
    void CancelTreeReaders();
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
    // The commands of the folder tree's context menu and keys that other
    // parts of the program add.
    void DeleteSelected(bool recycle);
    void OpenSelectedInFileManager();
    void CopySelectedFullPaths();
    void SearchInSelectedFolder();
    void FindDuplicatesInSelectedFolder();
    void RefreshSelectedFolders();
    void MoveRepositoryToRecycleBin();
    void CompressSelected();
    void ZipSelected();
    bool IsScannedGitRepository(const TIndexedFile* entry) const;
    bool IsComparisonLoading() const;
    bool IsOverviewAnalysisBusy() const;
    bool IsAutomaticSnapshotRunning() const;
    void RetryReferenceScanRetirements();
    void StartPostScanOverview(bool preserve);
    void StartDriveDiscoveries(const std::string& path);
    void StartAutomaticComparison();
    void BeginComparisonChoiceLoad(const std::string& path);
    void BeginInstalledAppDiscovery(const std::string& path);
    bool QueueAutomaticSnapshot(std::string& reason);
    void ShowNextFeatureHint(bool snapshotSaved, const std::string& saveCompareDetail);
    void TryStartNextReviewRefresh();
    void IncrementUsageCounter(const char* counterName);
    void StopSavedScansWatcher();
    void WaitForBackgroundAnalyses();
    void RunHousekeepingOfOtherParts();
    // What the saved-scan commands need of the comparison, the overview and
    // the targeted refresh.
    bool HasFileFilter() const;
    bool IsComparisonChoiceLoadBusy() const;
    bool IsReferenceScanFileGone() const;
    void SelectComparison(const std::string& FileName);
    void BuildRecentScansMenu();
    void RefreshOverviewPane(bool Preserve);
    bool OpenSavedScan(const std::string& FileName);
    // QueueReviewRefresh of the targeted folder refresh.
    void QueueSavedScanRefresh(const std::vector<std::string>& Paths, TThreadProc OnComplete,
                               const std::string& ErrorTitle, const std::string& ErrorLead,
                               int32_t ExpectedPresentationGeneration, bool RefreshOverview);

    const std::vector<std::string> fArguments;
    TMainWindowServices fServices;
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

    bool fFirstShown = false;
    bool fWindowPlacementCaptured = false;
    bool fCommandLineHandled = false;
    std::string fPendingScheduleData;

    TScanState fScanState;
    ITaskPtr fCurrentScanTask;
    bool fScanResultsPublished = false;
    bool fPreserveOverviewDuringScan = false;
    int32_t fPostMftOverviewGeneration = -1;
    int32_t fOverviewPresentationGeneration = 0;
    std::string fSelectOnRefreshFileOrFolder;
    TFilterKind fCurrentFilterKind = fkNoFilter;
    // Nodes at the top of the folder tree: 1 once the scan root shows.
    int32_t fTreeRootCount = 0;
    int32_t fCompletedScanCount = 0;
    TScanRetirement fScanRetirement;
    std::unique_ptr<TSavedScansController> fSavedScans;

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

    // Tree readers and deferred folder changes.
    std::shared_ptr<TTreeReaderLeases> fTreeReaderLeases;
    ITaskPtr fCompressionTask;
    ITreeReaderLeasePtr fCompressionLease;
    ITaskPtr fZipTask;
    ITreeReaderLeasePtr fZipLease;
    TDeferredFileSystemChanges fDeferredFileSystemChanges;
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

    // Close deferral of the work other parts add.
    bool fCloseAfterTreeReaders = false;
    bool fCleanupRefreshActive = false;
    bool fCloseAfterCleanupRefresh = false;
    int32_t fCleanupRefreshGeneration = 0;
    bool fCloseAfterCacheEnumeration = false;
    bool fCloseAfterPrintQueueDiscovery = false;
    bool fRealClose = false;
};

} // namespace bh
