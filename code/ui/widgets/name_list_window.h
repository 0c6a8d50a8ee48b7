#pragma once
// One list window with three uses (TNameListUse): the error list (the
// folders a scan could not read, then the application errors); the file
// review list (scan entries an overview row asks the user to look at,
// sortable, with a chosen first selection, whose menu acts on the rows
// through the host's commands); and the deletion review (the
// files of one age bucket, which the user selects and moves to the Trash). The deletion review
// prepares and sorts its rows on the pool, keeps running sums of the rows'
// allocated sizes so that any range of rows prices at once, checks every
// selected file's identity before the move and each file again as the move
// reaches it, and refuses to move anything once the scan it was built from
// was replaced. Modeless; its host frees it when it closes.

#include "foundation/file_operation.h"
#include "foundation/ui_thread.h"
#include "foundation/user_interaction.h"
#include "platform/thread_pool.h"
#include "scan/scan_error.h"
#include "session/tree_departures.h"
#include "ui/application_error_info.h"
#include "ui/list_deletion.h"
#include "ui/review_reconcile_context.h"
#include "ui/review_rows.h"
#include "ui/review_sort_context.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/scan_list_window.h"
#include "ui/widgets/shell_context_menu.h"
#include "ui/widgets/themed_form.h"

#include <QIcon>
#include <QItemSelection>
#include <QPoint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTreeView;
class QWidget;

namespace bh {

class TIndexedFile;
class TNameListModel;

struct TNameListServices {
    std::function<void(QWidget* owner, const std::string& caption, const std::string& summary,
                       const std::string& details)>
        ShowErrorDetails;
    // The shell context menu for the paths (`oneFile`: they are one file),
    // the window's items on top and the deletions the window offers.
    std::function<void(const std::vector<std::string>& paths, bool oneFile, const QPoint& position,
                       QWidget* owner, QMenu* popupMenu, const TShellMenuDeletion& deletion)>
        ShowContextMenu;
    std::function<void(const std::string& path)> ShowInFileManager;
    // The icon of a file by its name; folders get the folder icon.
    std::function<QIcon(const std::string& path)> FileIcon;
    // Runs on the verification task after every selected file was checked
    // and before the move begins (tests change the files there).
    std::function<void()> AfterVerification;

    // The real service for every one left empty (AfterVerification stays empty).
    void FillDefaults();
};

// What the host does with the selected rows of a file review list. Each
// command asks its own question; `ended` runs on the UI thread once what
// went is gone (not at all when nothing was done), and the list then drops
// the rows whose entries are gone from disk. A command not given has no item.
struct TReviewListCommands {
    using TEnded = std::function<void()>;
    // Before any command on the selected rows and before the context menu
    // (either review): whether their entries are still on disk, looked at off
    // the UI thread (see TResultWindowServices::CheckOnDisk).
    TOnDiskCheckFunc CheckOnDisk;
    std::function<void(const std::vector<std::string>& paths, TEnded ended)> MoveToTrash;
    std::function<void(const std::vector<std::string>& paths, TEnded ended)> DeletePermanently;
    // The repository removal, offered for a single row it takes.
    std::function<bool(const std::string& path)> OffersRepositoryRemoval;
    std::function<void(const std::string& path, TEnded ended)> MoveRepositoryToTrash;
};

// What the list window is used for.
enum class TNameListUse {
    // The folders a scan could not read, then the application errors.
    nuErrorList,
    // Scan entries an overview row asks the user to look at.
    nuFileReview,
    // The files of one age bucket, which the user selects and moves to the Trash.
    nuDeletionReview,
};

class TdlgNameList : public TThemedForm, public IScanListWindow {
    Q_OBJECT
public:
    using TSelectFileEvent = std::function<void(const std::string& fileName)>;
    // Files were moved; the host refreshes its scan and then calls
    // onReconciled on the UI thread exactly once.
    using TFilesDeletedEvent =
        std::function<void(const std::vector<std::string>& fileNames, std::function<void()> onReconciled)>;
    // False: the review no longer matches the host's scan.
    using TCanDeleteFilesEvent = std::function<bool()>;

    explicit TdlgNameList(QWidget* owner, TNameListServices services = {});
    ~TdlgNameList() override;

    // The error list: the scan errors by name, then the application errors
    // in their order; shows the window. May be called again to refill it.
    void ShowErrorList(const std::vector<TScanError>& files,
                       const std::vector<TApplicationErrorInfo>& applicationErrors = {});
    // The file review list. A value of modifiedValues above 0 replaces the
    // modification time of the entry at its position.
    void ShowFileList(const std::vector<const TIndexedFile*>& files,
                      const std::vector<int64_t>& modifiedValues, const std::string& windowCaption,
                      TReviewInitialSelection initialSelection);
    // The deletion review of the files that fileIndexes name, in that order.
    void ShowFileList(std::vector<TDownloadReviewFile> files, std::vector<int32_t> fileIndexes,
                      int64_t totalAllocatedSize, const std::string& windowCaption);
    // A scan generation other than the review's makes the deletion review
    // unusable for good and asks the window to close.
    void InvalidateReview(int32_t currentScanGeneration);
    // The review's rows whose entries left the scan tree go; the counts
    // follow. A deletion review that sorts or moves keeps its rows.
    void DropRowsLeftTree(const TTreeDepartureCheck& check) override;

    // Events and properties of the host.
    void SetOnSelectFile(TSelectFileEvent event) { fOnSelectFile = std::move(event); }
    void SetOnFilesDeleted(TFilesDeletedEvent event) { fOnFilesDeleted = std::move(event); }
    void SetOnCanDeleteFiles(TCanDeleteFilesEvent event) { fOnCanDeleteFiles = std::move(event); }
    // The commands of a file review list's menu.
    void SetReviewCommands(TReviewListCommands commands) { fReviewCommands = std::move(commands); }
    int32_t GetReviewScanGeneration() const { return fReviewScanGeneration; }
    void SetReviewScanGeneration(int32_t value) { fReviewScanGeneration = value; }
    const std::string& GetReviewSubject() const { return fReviewSubject; }
    void SetReviewSubject(std::string value) { fReviewSubject = std::move(value); }
    const std::string& GetDeleteWarning() const { return fDeleteWarning; }
    void SetDeleteWarning(std::string value) { fDeleteWarning = std::move(value); }
    const std::string& GetRefreshFolderPath() const { return fRefreshFolderPath; }
    void SetRefreshFolderPath(std::string value) { fRefreshFolderPath = std::move(value); }
    const std::string& GetValidationPaths() const { return fValidationPaths; }
    void SetValidationPaths(std::string value) { fValidationPaths = std::move(value); }

    // The commands.
    void SetAllSelected(bool selected);
    void SelectSingleItem(int row);
    void ColumnClick(int column);
    void btnDeleteSelectedClick();
    void OpenInFileManagerClick();
    // The file review list's commands on the selected rows.
    void MoveSelectedToTrashClick();
    void DeleteSelectedPermanentlyClick();
    void MoveRepositoryToTrashClick();
    // What a double click on the row does.
    void RowDoubleClicked(int row);
    // What a right click on the row at the view's point does.
    void RowRightClicked(int row, const QPoint& globalPosition);

    // For the host and the tests.
    QTreeView* GetListView() const { return fFileListView; }
    TNameListModel* GetModel() const { return fModel; }
    QLabel* GetSummaryLabel() const { return fLblSelectionSummary; }
    QWidget* GetReviewPanel() const { return fPnlReviewActions; }
    QPushButton* GetDeleteButton() const { return fBtnDeleteSelected; }
    QPushButton* GetSelectAllButton() const { return fBtnSelectAll; }
    QPushButton* GetClearSelectionButton() const { return fBtnClearSelection; }
    QMenu* GetPopupMenu() const { return fMenuFileTreeView; }
    QAction* GetMoveRepositoryAction() const { return fMoveRepositoryAction; }
    int GetRowCount() const;
    std::string CellText(int row, int column) const;
    int64_t GetSelectedCount() const { return fSelection.Count; }
    int64_t GetSelectedAllocatedSize() const { return fSelection.AllocatedSize; }
    int32_t GetSortColumn() const { return fSortColumn; }
    bool GetSortAscending() const { return fSortAscending; }
    bool IsSortPending() const { return fSortPending; }
    bool IsDeleteOperationPending() const { return fDeleteOperationPending; }
    bool IsReviewInvalidated() const { return fReviewInvalidated; }
    TNameListUse GetUse() const { return fUse; }
    bool IsReviewMode() const { return fUse != TNameListUse::nuErrorList; }
    // The paths of the selected rows in row order.
    std::vector<std::string> SelectedPaths() const;

protected:
    void ApplyTheme() override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // One row of the error list.
    struct TErrorRow {
        std::string Text;
        std::string Error;
        bool Marked = false;           // not safe for actions by path: no event, no menu
        int32_t ApplicationError = -1; // index into fApplicationErrors
    };

    void CreateControls();
    void HandleMessage(const TMessage& message);

    // Review lists.
    void BeginReviewList(const std::string& windowCaption, TNameListUse use);
    void FinishReviewList(TReviewInitialSelection initialSelection);
    void SortReviewFiles(int32_t column, bool ascending, bool sortIndexes);
    void UpdateSortIndicators();
    bool TryGetReviewFile(int row, TReviewFileValue& value) const;
    QString ReviewCellText(int row, int column) const;
    QString ErrorCellText(int row, int column) const;
    QIcon RowIcon(int row);
    int64_t RowAllocatedSize(int row) const;
    // The selected rows as sorted, merged row intervals (first, last).
    std::vector<std::pair<int, int>> SelectedRowIntervals() const;
    std::vector<int32_t> GetSelectedFileIndexes() const;
    int64_t IntervalsAllocatedSize(const std::vector<std::pair<int, int>>& intervals) const;
    // Selects exactly the rows of the intervals, without notifications.
    void SelectRowIntervals(const std::vector<std::pair<int, int>>& intervals);
    void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void UpdateSelectionSummary();
    void QueueSelectionUpdate();
    void SelectionUpdated();
    void QueueSelectionRefresh();
    void RefreshSelectionDisplay();
    void ApplyColumnWidths();

    // The deletion review's background work.
    // A close asked for while a sort or a move runs waits for its end; true then.
    bool DeferClose();
    void CompleteReviewSort(int32_t generation);
    // The window takes input again after a sort or preparation, whatever its outcome.
    void EndReviewSort();
    bool HostStillCurrent();
    void CompleteDeleteFiles(const TReviewReconcileContextPtr& context, const TFileOperationResult& result);
    void EndDeleteOperation();
    void ApplyReconciliation(const TReviewReconcileContext& context);
    // The file review list's command ended: the rows gone from disk go.
    TReviewListCommands::TEnded DropGoneRowsWhenEnded();
    void DropGoneRows();
    // Looks off the UI thread at the rows of one mount, on that mount's thread.
    void LookForGoneRows(const std::string& mount);
    // Takes the file review list's rows out that `gone` names; the window
    // closes when none is left.
    void TakeOutReviewRows(const std::function<bool(const TReviewFileValue& row)>& gone);
    void TakeOutDeletionReviewRows(const TTreeDepartureCheck& check);
    // The context menu of the selected rows whose paths are still on disk;
    // the others leave the selection.
    void ShowContextMenu(const QPoint& globalPosition, const std::vector<std::string>& kept);

    TNameListServices fServices;
    // Queued calls and tasks hold a weak reference to this.
    std::shared_ptr<TdlgNameList*> fSelf;
    TMessageReceiver fMessages;

    QTreeView* fFileListView = nullptr;
    TNameListModel* fModel = nullptr;
    QWidget* fPnlReviewActions = nullptr;
    QLabel* fLblSelectionSummary = nullptr;
    QPushButton* fBtnDeleteSelected = nullptr;
    QPushButton* fBtnClearSelection = nullptr;
    QPushButton* fBtnSelectAll = nullptr;
    QMenu* fMenuFileTreeView = nullptr;
    QAction* fMoveRepositoryAction = nullptr;

    std::vector<TApplicationErrorInfo> fApplicationErrors;
    std::vector<TErrorRow> fErrorRows;
    std::vector<TReviewFileValue> fReviewFileData;
    TReviewFileArray fDownloadReviewFiles;
    std::vector<int32_t> fReviewFileIndexes;
    TAllocatedPrefix fReviewAllocatedPrefix;
    int64_t fReviewTotalAllocatedSize = 0;
    TReviewSelectionTotals fSelection;
    TNameListUse fUse = TNameListUse::nuErrorList;
    bool fAllowDelete = false;
    bool fReviewInvalidated = false;
    bool fUpdatingSelection = false;
    bool fDeleteOperationPending = false;
    TReviewReconcileContextPtr fDeleteContext;
    bool fClosePending = false;
    bool fClosing = false; // inside the base class's close
    bool fDestroying = false;
    bool fSelectionRefreshPosted = false;
    bool fSelectionUpdatePosted = false;
    int32_t fSortColumn = rcModified;
    bool fSortAscending = true;
    bool fSortPending = false;
    int32_t fSortGeneration = 0;
    TReviewSortContextPtr fSortContext;
    ITaskPtr fSortTask;

    TSelectFileEvent fOnSelectFile;
    TFilesDeletedEvent fOnFilesDeleted;
    TCanDeleteFilesEvent fOnCanDeleteFiles;
    TReviewListCommands fReviewCommands;
    // The commands look at their rows' entries on disk first.
    TDiskWait fDiskWait{this};
    // The rows still on disk after a command, looked at a mount at a time:
    // the paths gone.
    TUnawaitedWork<std::vector<std::string>> fGoneRowLooks{
        {.Place = TWorkPlace::wpMountThread, .Answers = TAnswers::akEvery}};
    // The mounts looked at now, each with whether a later command asks again
    // once the look answers (a mount that does not answer holds one look).
    std::unordered_map<std::string, bool> fGoneRowLooksPending;
    int32_t fReviewScanGeneration = 0;
    std::string fReviewSubject = "Downloads";
    std::string fDeleteWarning;
    std::string fRefreshFolderPath;
    std::string fValidationPaths;
};

} // namespace bh
