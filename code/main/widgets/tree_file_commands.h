#pragma once
// The folder tree's file commands on the selected entries: opening one in
// the file manager, copying its path, deleting and moving to the Trash (with
// the question, the progress and the refresh of what
// it left), compressing and packing into a ZIP archive. Compression and ZIP
// read the tree on a background task under a lease and ask the user on the
// UI thread when a file fails.

#include "fileops/recycle_bin.h"
#include "main/new_zip_archive.h"
#include "main/tree_edit_wait.h"
#include "session/delete_request.h"
#include "session/deletion_refresh.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "ui/task_dialog_request.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QToolButton;
class QWidget;

namespace bh {

class TBrenhavelToolBar;
struct TOverviewEntry;
class TFileOpProgressDialog;
class TFolderTree;
class TIndexedFile;

struct TTreeFileCommandsServices {
    std::function<void(const std::string& path)> OpenFile;
    std::function<void(const std::string& path)> ShowInFileManager;
    // A question with command links (the error questions of compression and
    // ZIP, the removal after a ZIP).
    std::function<TTaskDialogResult(QWidget* parent, const TTaskDialogRequest& request)> ShowTaskDialog;
};

// How the selection goes.

class TTreeFileCommands : public QObject, public IScanSessionObserver {
    Q_OBJECT
public:
    TTreeFileCommands(TScanSession& session, IShell& shell, TFolderTree& tree,
                      TTreeFileCommandsServices services);
    ~TTreeFileCommands() override;

    // "Open in File Manager", "Copy full path", "Compress", "Zip" and the
    // two deletions in the tree's context menu, the Delete key, and the
    // buttons "Delete / Move to Trash" (with its two deletions), "Compress" and
    // "ZIP" at the end of the tab.
    void InstallCommands(TBrenhavelToolBar* tab);
    // The buttons' icons in the variant of the theme.
    void ApplyTheme();

    void OpenSelectedInFileManager();
    void CopySelectedFullPaths();
    void DeleteSelected(TDeletionMode mode);
    // The same for the entries of the current scan at the paths (a review
    // list's rows), with the tree's question, once the tree is free; `ended`
    // runs once the operation ended, not when the question was declined.
    void DeletePaths(const std::vector<std::string>& paths, TDeletionMode mode, std::function<void()> ended);
    void MoveSelectedToTrash() { DeleteSelected(TDeletionMode::dmToTrash); }
    void DeleteSelectedPermanently() { DeleteSelected(TDeletionMode::dmPermanently); }
    void CompressSelected();
    void ZipSelected();
    // The file or folder of the current scan at the path, in the file manager.
    void OpenPathInExplorer(const std::string& path);
    // The overview row's path, in the file manager.
    void OpenEntryInFileManager(const TOverviewEntry& entry);

    // Moves the paths to the Trash or deletes them permanently, after the
    // question when asked for; the window is disabled until the completion.
    void StartDeleteFilesAsync(TWindowDeleteRequest request);
    // Empties the listed items of the Trash of the file system of RootPath (every one for "").
    void BeginEmptyRecycleBin(const std::string& rootPath, TRecycleBinListing listing, uint32_t flags,
                              TRecycleBinEmptiedProc onComplete, uint32_t expectedVolumeSerialNumber,
                              TRecycleBinEmptying emptying);

    bool IsTransformRunning() const { return fCompressionTask || fZipTask; }
    // A command found its entries on disk and waits for the tree to be free.
    bool IsEditWaiting() const { return fEditWait.IsWaiting(); }

    // ---- IScanSessionObserver ----
    void OnScanCancelling(const TScanCancel& cancel) override;
    void OnTreeReleased(TTreeReader reader) override;
    void OnHousekeeping() override;
    void OnUpdateCommandStates() override;
    void OnShutdown() override;

private:
    struct TFileTransformRun;
    struct TCompressionRun;
    struct TZipRun;
    // A message box owned by the window or by the application.
    enum class TBoxOwner { boWindow, boApplication };

    QWidget* Owner() const;
    TDialogResult ShowBox(TMessageBoxRequest box, TBoxOwner boxOwner = TBoxOwner::boWindow);
    // False after the box of the first entry that cannot be addressed by its path.
    bool EnsureEntriesSafe(const std::vector<TIndexedFile*>& entries);
    // Looks at the entries on disk (off the UI thread), then edits them as
    // the scan holds them once free() holds; nothing when one is gone.
    void EditWhenOnDiskAndFree(const std::vector<TIndexedFile*>& entries, std::function<bool()> free,
                               std::function<void(const std::vector<TIndexedFile*>& entries)> edit);
    // Looks at the entries on disk first (off the UI thread), then asks.
    void DeleteEntries(const std::vector<TIndexedFile*>& entries, TDeletionMode mode,
                       std::function<void()> ended);
    void AskAndDeleteEntries(const std::vector<TIndexedFile*>& entries, TDeletionMode mode,
                             std::function<void()> ended);
    // A window-modal progress dialog over the window, shown.
    std::shared_ptr<TFileOpProgressDialog>
    ShowProgressDialog(const std::string& title, const std::string& line1, const std::string& cancelText);
    // The selected entries, when a compression or ZIP may start now, once they
    // were found on disk (off the UI thread) and no compression or ZIP runs
    // and the tree may be modified.
    void WithFileTransformEntries(std::function<void(const std::vector<TIndexedFile*>& entries)> then);
    void CompressEntries(const std::vector<TIndexedFile*>& entries);
    void ZipEntries(const std::vector<TIndexedFile*>& entries);
    // Names and makes the archive off the UI thread, through the tree's wait, then zips into it.
    void MakeArchiveThenZip(const std::shared_ptr<TZipRun>& run, const std::string& name,
                            TZipArchivePlace place);
    // Once the archive was made, or the boxes of its failure (the Desktop offered).
    void ZipIntoArchive(const std::shared_ptr<TZipRun>& run, TNewZipArchive& archive);
    // Shows the progress dialog and starts the worker as a tree reader into
    // the task and lease fields; false (the dialog stopped) without a lease.
    bool StartFileTransform(const std::shared_ptr<TFileTransformRun>& run, const std::string& title,
                            const std::string& line1, ITaskPtr& task, ITreeReaderLeasePtr& lease,
                            TThreadProc worker);
    // The workers reach the commands through this; it expires at shutdown.
    using TSelfRef = std::weak_ptr<TTreeFileCommands*>;
    // On the worker: asks on the UI thread while the commands are there, the
    // scan is current and the run not cancelled; true skips the file.
    static bool AskAboutFailedFile(const TSelfRef& self, const std::shared_ptr<TFileTransformRun>& run,
                                   const std::function<bool(TTreeFileCommands&)>& ask);
    // On the worker, last: the run's end on the UI thread; without the
    // commands only its dialog stops.
    static void EndFileTransformOnUiThread(const TSelfRef& self,
                                           const std::shared_ptr<TFileTransformRun>& run,
                                           const std::function<void(TTreeFileCommands&)>& finish);
    void EndFileTransform(const TFileTransformRun& run);
    static void RunCompressionWorker(const TSelfRef& self, const std::shared_ptr<TCompressionRun>& run);
    bool AskCompressionError(TCompressionRun& run, const std::string& fileName, const std::string& message);
    void FinishCompression(TCompressionRun& run);
    static void RunZipWorker(const TSelfRef& self, const std::shared_ptr<TZipRun>& run);
    bool AskZipError(TZipRun& run, const std::string& fileName, const std::string& message);
    void FinishZip(TZipRun& run);
    void RemoveZippedOriginals(const TZipRun& run);
    void CancelFileTransformLeases();
    void ReapFinishedFileTransformTasks();
    // The run of that lease no longer holds the one turn of compression and ZIP.
    void LeaveFileTransformTurn(const ITreeReaderLeasePtr& runLease);
    // Also tells the commands' states (the user cancelled the run).
    void GiveUpFileTransformTurn(const ITreeReaderLeasePtr& runLease);
    void SetWindowEnabled(bool enabled);
    // Lets a command that waits for the tree go on from the event loop itself.
    void TryWaitingEditFromEventLoop();

    TScanSession& fSession;
    IShell& fShell;
    TFolderTree& fTree;
    TTreeFileCommandsServices fServices;
    // Queued calls and completions hold a weak reference to this.
    std::shared_ptr<TTreeFileCommands*> fSelf;
    TTreeEditWait fEditWait{fSession};
    QPointer<QAction> fCompressAction;
    QPointer<QAction> fZipAction;
    QPointer<QToolButton> fDeleteButton;
    QPointer<QToolButton> fCompressButton;
    QPointer<QToolButton> fZipButton;
    ITaskPtr fCompressionTask;
    ITreeReaderLeasePtr fCompressionLease;
    ITaskPtr fZipTask;
    ITreeReaderLeasePtr fZipLease;
};

} // namespace bh
