// The folder tree's file commands: opening an entry in the file manager,
// copying its path, deleting and moving to the Trash, compressing the
// selection and packing it into a ZIP archive. Compression and ZIP read the
// tree on a background task under a lease and ask the user on the UI thread
// when a file fails.

#include "main/widgets/tree_file_commands.h"

#include "fileops/file_compression.h"
#include "fileops/new_zip_file.h"
#include "fileops/permanent_delete.h"
#include "fileops/recycle_bin.h"
#include "fileops/zip_files.h"
#include "foundation/diagnostic_log.h"
#include "foundation/file_operation.h"
#include "foundation/size_format.h"
#include "main/fake_folder.h"
#include "main/new_zip_archive.h"
#include "main/widgets/app_icons.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/zip_archive_name.h"
#include "overview/overview_entry.h"
#include "platform/directory_path.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "scan/delete_list_builder.h"
#include "scan/indexed_root_folder.h"
#include "session/lease_bound_tree_read.h"
#include "session/scan_path_lookup.h"
#include "session/top_level_paths.h"
#include "ui/delete_confirmation.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/deletion_run.h"
#include "ui/widgets/file_op_progress_dialog.h"
#include "ui/widgets/progress_window.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/unanswered_mount_naming.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace bh {

namespace {

// The pattern must hold two "%s". Where find meets none it gives npos, and replace then throws
// std::out_of_range.
std::string FormatText(const char* pattern, const std::string& a, const std::string& b) {
    std::string text = pattern;
    text.replace(text.find("%s"), 2, a);
    text.replace(text.find("%s"), 2, b);
    return text;
}

// What an item was when it was packed: a file by device, inode, size and
// time, a folder by device and inode.
struct TPackedIdentity {
    bool IsDirectory = false;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    // Recorded for folders as well, but RemoveZippedOriginals compares size and time for files
    // alone: a folder is recognised by its kind, device and inode.
    uint64_t Size = 0;
    FILETIME LastWriteTime;
};

} // namespace

// fSelf is a shared cell that holds the pointer to this. Callbacks that may outlive the commands
// keep a weak reference to it and lock it before they touch anything here. A successful lock keeps
// the cell alive, not the commands, so the workers take it inside a call on the UI thread.
TTreeFileCommands::TTreeFileCommands(TScanSession& session, IShell& shell, TFolderTree& tree,
                                     TTreeFileCommandsServices services)
    : fSession(session), fShell(shell), fTree(tree), fServices(std::move(services)),
      fSelf(std::make_shared<TTreeFileCommands*>(this)) {}

TTreeFileCommands::~TTreeFileCommands() {
    // The weak references expire before the members are destroyed, so a callback that runs late
    // finds nothing to lock.
    fSelf.reset();
}

// Adds the commands to the tree's context menu and its Delete key, and to the tool bar when there
// is one. With a null tab the three button members stay null, which is why ApplyTheme and
// OnUpdateCommandStates test them. The key, the menu entries and the button all end in
// DeleteSelected and differ by the mode alone.
void TTreeFileCommands::InstallCommands(TBrenhavelToolBar* tab) {
    fTree.AddContextCommand(TTreeMenuGroup::tmgOpen, "Open in File Manager",
                            [this] { OpenSelectedInFileManager(); });
    fTree.AddContextCommand(TTreeMenuGroup::tmgOpen, "Copy full path", [this] { CopySelectedFullPaths(); });
    fCompressAction =
        fTree.AddContextCommand(TTreeMenuGroup::tmgTransform, "Compress", [this] { CompressSelected(); });
    fZipAction = fTree.AddContextCommand(TTreeMenuGroup::tmgTransform, "Zip", [this] { ZipSelected(); });
    fTree.SetOnDeleteKey([this](bool toTrash) {
        DeleteSelected(toTrash ? TDeletionMode::dmToTrash : TDeletionMode::dmPermanently);
    });
    fTree.SetContextDeletion({.MoveToTrash = [this] { DeleteSelected(TDeletionMode::dmToTrash); },
                              .DeletePermanently = [this] { DeleteSelected(TDeletionMode::dmPermanently); }});
    if (!tab)
        return;
    TCommandBar& bar = fShell.GetCommandBar();
    tab->addSeparator();
    // The button's own click moves to the Trash, as Del does; its menu holds both ways.
    auto* menu = new QMenu(tab);
    menu->addAction(QStringLiteral("Move selected to Trash (Del)"), this,
                    [this] { DeleteSelected(TDeletionMode::dmToTrash); });
    menu->addAction(QStringLiteral("Permanently delete selected (Shift+Del)"), this,
                    [this] { DeleteSelected(TDeletionMode::dmPermanently); });
    fDeleteButton = bar.AddLargeButton(
        tab, QStringLiteral("Delete / Move to Trash"), QStringLiteral("Move selected to Trash (Del)"),
        LoadAppIcon(TAppIcon::aiDeleteRecycle), [this] { DeleteSelected(TDeletionMode::dmToTrash); }, menu,
        QToolButton::MenuButtonPopup);
    fCompressButton = bar.AddLargeButton(tab, QStringLiteral("Compress"),
                                         QStringLiteral("Mark selected files or folders as compressed"),
                                         LoadAppIcon(TAppIcon::aiCompress), [this] { CompressSelected(); });
    fZipButton = bar.AddLargeButton(tab, QStringLiteral("ZIP"),
                                    QStringLiteral("Create a ZIP file containing selected files/folders."),
                                    LoadAppIcon(TAppIcon::aiZip), [this] { ZipSelected(); });
}

void TTreeFileCommands::ApplyTheme() {
    if (fDeleteButton)
        fDeleteButton->setIcon(LoadAppIcon(TAppIcon::aiDeleteRecycle));
    if (fCompressButton)
        fCompressButton->setIcon(LoadAppIcon(TAppIcon::aiCompress));
    if (fZipButton)
        fZipButton->setIcon(LoadAppIcon(TAppIcon::aiZip));
}

QWidget* TTreeFileCommands::Owner() const {
    return WidgetOf(fShell.GetOwner());
}

void TTreeFileCommands::SetWindowEnabled(bool enabled) {
    if (QWidget* owner = Owner())
        owner->setEnabled(enabled);
}

// ---- Following the session -------------------------------------------------------------

void TTreeFileCommands::OnScanCancelling(const TScanCancel&) {
    // The waiting edit was meant for the scan that is going away, so it is given up and does not
    // run on the next one.
    fEditWait.Drop();
    // A running compression or ZIP stops on its own lease of the old tree;
    // the next one waits for its end.
    CancelFileTransformLeases();
}

void TTreeFileCommands::OnTreeReleased(TTreeReader) {
    TryWaitingEditFromEventLoop();
}

void TTreeFileCommands::OnHousekeeping() {
    TryWaitingEditFromEventLoop();
}

// OnTreeReleased and OnHousekeeping both come here, so a waiting edit gets another try after a
// reader ends and again at housekeeping. The queued call has this as its context object: Qt
// discards it if the commands are destroyed first.
void TTreeFileCommands::TryWaitingEditFromEventLoop() {
    // A release may be told inside a wait that runs queued calls: the edit's
    // question would hold that wait.
    if (fEditWait.IsWaiting())
        QMetaObject::invokeMethod(
            this, [this] { fEditWait.TryRun(); }, Qt::QueuedConnection);
}

void TTreeFileCommands::OnUpdateCommandStates() {
    // Comes first because a held task greys the commands out: one that has ended but was not let
    // go would keep them disabled.
    ReapFinishedFileTransformTasks();
    const bool modify = fSession.CanModifyTree() && fTree.HasSelection() && !fCompressionTask && !fZipTask;
    if (fCompressAction)
        fCompressAction->setEnabled(modify);
    if (fZipAction)
        fZipAction->setEnabled(modify);
    for (QToolButton* button : {fDeleteButton.data(), fCompressButton.data(), fZipButton.data()})
        if (button)
            button->setEnabled(modify);
}

// The leases are cancelled while the members still point to them, and the members are cleared
// last. Clearing them drops the commands' own references; a worker still shares its lease through
// its run.
void TTreeFileCommands::OnShutdown() {
    fEditWait.Drop();
    CancelFileTransformLeases();
    // The workers reach the commands through fSelf: from now on they end
    // without them, on the tree their lease holds.
    fSelf.reset();
    fCompressionTask = nullptr;
    fCompressionLease = nullptr;
    fZipTask = nullptr;
    fZipLease = nullptr;
}

// ---- Deleting and recycling ------------------------------------------------------------

bool TTreeFileCommands::EnsureEntriesSafe(const std::vector<TIndexedFile*>& entries) {
    // Stops at the first entry that is refused, so the ones after it are not looked at. An empty
    // list passes, which is why the callers test for an empty selection themselves.
    for (TIndexedFile* entry : entries)
        if (!EnsureWin32ActionsSafe(entry->GetWin32ActionsSafe(), fShell.GetOwner()))
            return false;
    return true;
}

// The request's Owner is overwritten here, so a caller chooses the owner through the second
// parameter. With boApplication it is 0, and the box belongs to no window.
TDialogResult TTreeFileCommands::ShowBox(TMessageBoxRequest box, TBoxOwner owner) {
    box.Owner = owner == TBoxOwner::boWindow ? fShell.GetOwner() : 0;
    return ShowMessageBoxFromAnyThread(box);
}

// Returns while the dialog is still up. The caller owns its end: each way out of an operation has
// to reach Stop, as StartFileTransform does when the lease is refused or the task cannot start.
std::shared_ptr<TFileOpProgressDialog> TTreeFileCommands::ShowProgressDialog(const std::string& title,
                                                                             const std::string& line1,
                                                                             const std::string& cancelText) {
    auto progress = TFileOpProgressDialog::Create(Owner());
    TProgressDialog* dialog = progress->GetProgressDialog();
    dialog->SetTitle(title);
    dialog->SetLine1(line1, false);
    dialog->SetTextCancel(cancelText);
    dialog->SetModal(true);
    dialog->Execute(Owner());
    return progress;
}

// A tree that is in use makes this return without a word; DeletePaths, in contrast, waits for the
// tree.
void TTreeFileCommands::DeleteSelected(TDeletionMode mode) {
    if (!fSession.CanModifyTree())
        return;
    DeleteEntries(fTree.CollectSelectedEntries(), mode, {});
}

namespace {

// The entries the scan still holds at the paths, each once.
std::vector<TIndexedFile*> ScanEntriesAt(TIndexedRootFolder* scan, const std::vector<std::string>& paths) {
    // The result follows the order of the paths but may be shorter: a path the scan no longer
    // holds is left out, and a repeated one counts once. The paths /a, /a and /gone give one entry
    // for three paths. EditWhenOnDiskAndFree relies on that difference in length.
    std::vector<TIndexedFile*> entries;
    for (const std::string& path : paths)
        if (TIndexedFile* entry = FindScanItemByPath(scan, path);
            entry && std::find(entries.begin(), entries.end(), entry) == entries.end())
            entries.push_back(entry);
    return entries;
}

} // namespace

// The paths are looked up when the tree is free, not when the call is made, so a refresh in
// between does no harm. The callback ended runs from the deletion's completion: when the scan
// holds none of the paths any more, DeleteEntries returns without starting one and ended is not
// called.
void TTreeFileCommands::DeletePaths(const std::vector<std::string>& paths, TDeletionMode mode,
                                    std::function<void()> ended) {
    // A review list offers its commands whatever reads the tree: they wait
    // for the tree, as a command does after its look at the disk.
    fEditWait.RunWhenFree([this] { return fSession.CanModifyTree(); },
                          [this, paths, mode, ended = std::move(ended)] {
                              DeleteEntries(ScanEntriesAt(fSession.GetCurrentScan(), paths), mode, ended);
                          });
}

// Puts two waits in front of an edit: first the look at the disk for the entries, then fEditWait
// until free() is true. Deleting, compressing and zipping selected entries all pass through here.
// Between the waits the entries travel as paths, because pointers into the tree do not survive its
// replacement.
void TTreeFileCommands::EditWhenOnDiskAndFree(
    const std::vector<TIndexedFile*>& entries, std::function<bool()> free,
    std::function<void(const std::vector<TIndexedFile*>& entries)> edit) {
    std::weak_ptr<TTreeFileCommands*> self = fSelf;
    fTree.WhenOnDisk(
        entries,
        [self, free = std::move(free), edit = std::move(edit)](const std::vector<TIndexedFile*>& onDisk) {
            auto commands = self.lock();
            if (!commands)
                return;
            // The paths are read now, while the pointers of this answer are still good.
            std::vector<std::string> paths;
            paths.reserve(onDisk.size());
            for (const TIndexedFile* entry : onDisk)
                paths.push_back(entry->GetFullPath());
            TTreeFileCommands* c = *commands;
            // A refresh while it waits may replace the entries: they are found again by their paths.
            c->fEditWait.RunWhenFree(free, [c, paths = std::move(paths), edit] {
                const std::vector<TIndexedFile*> entries = ScanEntriesAt(c->fSession.GetCurrentScan(), paths);
                // All or nothing: if one of three paths has left the scan, two entries come back,
                // 2 differs from 3 and the edit does not run. The user chose the whole set, and a
                // part of it is not edited in its place.
                if (entries.size() == paths.size())
                    edit(entries);
            });
        },
        TDiskQuestion::dqInTurn);
}

void TTreeFileCommands::DeleteEntries(const std::vector<TIndexedFile*>& entries, TDeletionMode mode,
                                      std::function<void()> ended) {
    // Tested before the look at the disk, so a refused entry costs no wait.
    if (entries.empty() || !EnsureEntriesSafe(entries))
        return;
    EditWhenOnDiskAndFree(
        entries, [this] { return fSession.CanModifyTree(); },
        [this, mode, ended = std::move(ended)](const std::vector<TIndexedFile*>& onDisk) {
            AskAndDeleteEntries(onDisk, mode, ended);
        });
}

// Fills one request for both ways of deleting. A move to the Trash passes the paths and checks the
// kind of each item through VerifyItem. A permanent deletion passes a plan builder that reads the
// scan tree, and for that StartDeleteFilesAsync takes a lease.
void TTreeFileCommands::AskAndDeleteEntries(const std::vector<TIndexedFile*>& entries, TDeletionMode mode,
                                            std::function<void()> ended) {
    const bool allowUndo = mode == TDeletionMode::dmToTrash;
    TWindowDeleteRequest request;
    request.AllowUndo = allowUndo;
    request.Confirm = true;
    request.IdentifyFileInUseApplications = !allowUndo;
    // Every item is tried, and each cause of what stayed told once, as every other road tells it.
    request.ContinueOnError = !allowUndo;
    request.TellWhatStayed = !allowUndo;
    request.Paths.reserve(entries.size());
    std::unordered_map<std::string, bool> isFolder;
    for (TIndexedFile* entry : entries) {
        std::string path = entry->GetFullPath();
        // The size is taken now, since the entry may be gone from the tree once the deletion has
        // run. StartDeleteFilesAsync hands the candidates to the tally of a permanent deletion.
        request.Candidates.push_back(CreateSpaceSavingsCandidate(path, entry->GetPotentialReclaimableSize()));
        if (allowUndo)
            isFolder.emplace(NormalizeDirectoryPath(path), entry->IsFolder());
        request.Paths.push_back(std::move(path));
    }
    if (allowUndo) {
        // Only watched folders follow changes: an entry held as a file may be
        // a folder on disk by now, and is left alone.
        request.VerifyItem = [isFolder = std::move(isFolder)](const TFileOperationItem& item) {
            // An item that was not among the chosen entries is refused too, not just one whose
            // kind has changed. An entry held as a file that is now a folder compares false with
            // true and stays where it is.
            auto found = isFolder.find(item.Path);
            return found != isFolder.end() && found->second == item.IsDirectory;
        };
    } else {
        // The builder keeps raw pointers into the scan tree. They hold because
        // StartDeleteFilesAsync runs it under a lease on that tree, and does not start at all
        // without one.
        request.PlanBuilder = [entries](const IProgressCallbackPtr& progress) {
            return BuildDeleteEntriesFromSelection(entries, progress);
        };
    }
    // Scan and generation together name the tree the entries come from. The lease is asked for
    // with this pair, not with whatever scan is current later.
    request.Scan = fSession.GetCurrentScan();
    request.Generation = fSession.GetGeneration();
    std::weak_ptr<TTreeFileCommands*> self = fSelf;
    // Runs when the deletion has ended. It tells the caller first, then queues the refreshes of
    // the Trash folders, and last decides when the window comes back: at once, or after the
    // changed folders were read again. If the commands are gone or the session is closing, none of
    // this happens, ended included.
    request.Completion = [self, mode, allowUndo,
                          ended = std::move(ended)](const TFileOperationResult& result) {
        auto commands = self.lock();
        if (!commands || (*commands)->fSession.IsClosing())
            return;
        if (ended)
            ended();
        TTreeFileCommands* c = *commands;
        // What moves to a Trash inside the scanned tree stays in it: those
        // Trash folders are read again, so the totals keep it.
        for (TReviewRefreshRequest& refresh :
             MakeDeletionRefreshes(c->fSession.GetCurrentScan(), result.DeletedFiles, mode))
            c->fShell.QueueReviewRefresh(std::move(refresh));
        // A move to the Trash, or a deletion that left no half-emptied folder, has nothing more to
        // read, so the window is given back here.
        if (allowUndo || result.ChangedFolders.empty()) {
            c->SetWindowEnabled(true);
            return;
        }
        // Folders the deletion entered but left in place are read again; the
        // window stays disabled until then.
        c->SetWindowEnabled(false);
        TReviewRefreshRequest refresh;
        refresh.Paths = result.ChangedFolders;
        // This callback gives the window back after the refresh. It locks self anew, because the
        // commands may have gone while the folders were read.
        refresh.OnComplete = [self] {
            if (auto commands = self.lock(); commands && !(*commands)->fSession.IsClosing())
                (*commands)->SetWindowEnabled(true);
        };
        refresh.ErrorTitle = "Delete refresh";
        refresh.ErrorLead = "Could not completely refresh a partially deleted folder.";
        refresh.ExpectedPresentationGeneration = -1;
        refresh.RefreshOverview = true;
        c->fShell.QueueReviewRefresh(std::move(refresh));
    };
    StartDeleteFilesAsync(std::move(request));
}

// Turns a request into a deletion run; AskAndDeleteEntries and RemoveZippedOriginals both end
// here. A lease is taken when a plan builder is to read the tree; a request with paths alone needs
// none. If the lease is refused, the method returns before anything starts, and the request's
// Completion is not called.
void TTreeFileCommands::StartDeleteFilesAsync(TWindowDeleteRequest request) {
    ITreeReaderLeasePtr lease;
    if (request.PlanBuilder) {
        lease = fSession.TryAcquireTreeReaderLease(request.Scan, request.Generation);
        if (!lease)
            return;
    }
    const bool permanent = !request.AllowUndo;
    std::weak_ptr<TTreeFileCommands*> self = fSelf;
    TDeletionRun run;
    if (request.Confirm) {
        const TDeleteQuestion question = FormatDeleteQuestion(request.Paths, request.AllowUndo);
        // "No" is the default button, so pressing Enter without reading deletes nothing.
        run.Question = TMessageBoxRequest{.Owner = fShell.GetOwner(),
                                          .Caption = question.Caption,
                                          .Text = question.Text,
                                          .Icon = mbiWarning,
                                          .Buttons = mbbYesNo,
                                          .DefaultButton = idNo};
        // Tells the run whether its question still has a point. The commands may be gone, or the
        // session or the application closing, by the time the question could be shown.
        run.StillWanted = [self] {
            auto commands = self.lock();
            return commands && !(*commands)->fSession.IsClosing() && !QCoreApplication::closingDown();
        };
    }
    TDirectDeletePlanBuilder planBuilder = std::move(request.PlanBuilder);
    // The lease covers exactly the reading of the scan tree. A run the user
    // dropped while it waited (on a mount that does not answer) lets the
    // tree go at once, and its plan is never built.
    std::shared_ptr<TLeaseBoundTreeRead> treeRead;
    if (lease && planBuilder) {
        treeRead = std::make_shared<TLeaseBoundTreeRead>(lease);
        // Wraps the builder so that it reads the tree inside treeRead and nowhere else. The
        // original is moved into the wrapper, which then takes its place in planBuilder.
        planBuilder = [inner = std::move(planBuilder), treeRead](const IProgressCallbackPtr& progress) {
            std::vector<TDirectDeleteEntry> entries;
            // Read gives false when the tree was already let go. The builder did not run then and
            // entries stays empty, which the assertion accepts for a cancelled run alone.
            if (!treeRead->Read([&] { entries = inner(progress); }))
                assert(IsCancelled(progress) && "a plan is given up only for a dropped run");
            return entries;
        };
    }
    run.Operation.FileNames = request.Paths;
    run.Operation.AllowUndo = request.AllowUndo;
    run.Operation.ContinueOnError = request.ContinueOnError;
    run.Operation.OnWorkerComplete = std::move(request.OnWorkerComplete);
    run.Operation.ExpectedIdentities = std::move(request.ExpectedIdentities);
    run.Operation.IdentifyFileInUseApplications = request.IdentifyFileInUseApplications;
    run.Operation.PreparedEntries = std::move(request.PreparedEntries);
    run.Operation.PlanBuilder = std::move(planBuilder);
    run.Operation.VerifyItem = std::move(request.VerifyItem);
    run.Operation.EntriesOwnedBy = request.EntriesOwnedBy;
    run.Operation.LateContent = request.LateContent;
    run.ReadBefore = std::move(request.ReadBefore);
    if (permanent) {
        run.Progress = TDeletionProgressTexts{.Title = "Deleting files and folders...",
                                              .Line1 = "Preparing to delete files and folders...",
                                              .CancelText = "Cancelling deletion..."};
        if (lease)
            run.OnProgressShown = [lease](const std::shared_ptr<TFileOpProgressDialog>& progress) {
                // When the lease is cancelled, the progress stops. The link is made here because
                // the dialog does not exist before it is shown.
                lease->SetCancellation([progress] { progress->Stop(); });
            };
        if (!request.ContinueOnError || request.TellWhatStayed)
            run.FailureCaption = "Delete files and folders";
        // Opens the count of the space this deletion frees. It runs later than this method, so it
        // locks self first and gives an empty tally when the commands are gone.
        run.BeginTally = [self, candidates = std::move(request.Candidates)]() -> TDeletionTally {
            auto commands = self.lock();
            if (!commands)
                return {};
            // Record is then wrapped. The capture moves the original function out before the
            // assignment puts the wrapper in, so the wrapper calls the original and not itself.
            TDeletionTally tally = (*commands)->fSession.GetSpaceSavings().BeginDeletionTally(candidates);
            // Credited while the commands are there.
            tally.Record = [self, record = std::move(tally.Record)](const std::vector<std::string>& deleted) {
                if (self.lock())
                    record(deleted);
            };
            return tally;
        };
    }
    // Also when the plan was never built or the question was declined.
    if (treeRead)
        run.OnEnded = [treeRead] { treeRead->End(); };
    else if (lease)
        run.OnEnded = [lease] { lease->Complete(); };
    run.OnComplete = std::move(request.Completion);
    StartDeletionRun(Owner(), std::move(run));
}

// The window is disabled before the start. This method enables it again in one case, when the
// start throws, since no completion would follow; the exception then goes on to the caller. After
// a start that succeeds the window is still disabled on return.
void TTreeFileCommands::BeginEmptyRecycleBin(const std::string& rootPath, TRecycleBinListing listing,
                                             uint32_t flags, TRecycleBinEmptiedProc onComplete,
                                             uint32_t expectedVolumeSerialNumber,
                                             TRecycleBinEmptying emptying) {
    SetWindowEnabled(false);
    try {
        EmptyRecycleBinAsync(fShell.GetOwner(), rootPath, std::move(listing), flags, std::move(onComplete),
                             expectedVolumeSerialNumber, std::move(emptying));
    } catch (...) {
        SetWindowEnabled(true);
        throw;
    }
}

// What compression and ZIP share: the selection, the scan they read, their
// lease and progress dialog, and the failure of the whole operation.
struct TTreeFileCommands::TFileTransformRun {
    std::vector<std::string> Files;
    // A raw pointer into the session. The worker reads through it under TreeRead, and the UI side
    // asks IsCurrentScan with Scan and Generation before it acts on a result.
    TIndexedRootFolder* Scan = nullptr;
    int32_t Generation = 0;
    // Also the run's identity: LeaveFileTransformTurn compares this pointer to find out whether
    // the turn still belongs to this run.
    ITreeReaderLeasePtr Lease;
    // What the worker reads of the tree; the user's Cancel lets the tree go
    // unless that reading runs.
    std::shared_ptr<TLeaseBoundTreeRead> TreeRead;
    std::shared_ptr<TFileOpProgressDialog> Progress;
    // Empty means that nothing failed. The worker writes it before it hands over to the UI thread,
    // which reads it in FinishCompression or FinishZip.
    std::string ErrorMessage;
};

struct TTreeFileCommands::TCompressionRun : TFileTransformRun {
    // These paths serve twice: the worker captures the free space for them before compressing, and
    // measures the same entries again afterwards.
    std::vector<TSpaceSavingsCandidate> NormalizedCandidates;
    std::vector<TSpaceSavingsVolumeState> FreeSpaceBefore;
    std::vector<TSpaceSavingsCandidate> MeasuredCandidates;
    // Written by the question on the UI thread, read by the worker after it returned.
    bool IgnoreErrors = false;
    // Kept apart from ErrorMessage because it is told differently: FinishCompression shows
    // information for it, not an error.
    bool NotSupported = false;
};

struct TTreeFileCommands::TZipRun : TFileTransformRun {
    std::vector<std::string> SelectedFolders;
    std::string RootFolder;
    TZipFileIdentity Archive; // the empty archive this command made
    TZipFileIdentity Written; // the archive once packed
    // Keyed by normalized path and filled before packing starts. RemoveZippedOriginals compares
    // against it.
    std::unordered_map<std::string, TPackedIdentity> Packed;
    std::vector<std::string> Skipped;
    // Stays 0 when ZipFiles throws, and RunZipWorker takes 0 as the sign to remove the archive.
    int32_t NumFiles = 0;
    bool StatisticsAvailable = false;
    int64_t CompressedSize = 0;
    int64_t UncompressedSize = 0;
};

// ---- What compression and ZIP share ------------------------------------------------------

void TTreeFileCommands::WithFileTransformEntries(
    std::function<void(const std::vector<TIndexedFile*>& entries)> then) {
    // At most one compression or ZIP at a time, and no other reader of the tree.
    auto free = [this] {
        // Reaps first, so that a task that ended with an exception does not hold the turn.
        ReapFinishedFileTransformTasks();
        return fSession.CanModifyTree() && !fCompressionTask && !fZipTask;
    };
    // Asked twice: here, to drop the command at once when something is running, and again by the
    // edit's wait, because the look at the disk takes time in which another run may start.
    if (!free())
        return;
    std::vector<TIndexedFile*> entries = fTree.CollectSelectedEntries();
    if (entries.empty() || !EnsureEntriesSafe(entries))
        return;
    EditWhenOnDiskAndFree(entries, free, std::move(then));
}

// Starts the worker of a compression or ZIP: shows the progress, takes the lease, links
// cancellation both ways and starts the task. The parameters task and lease are the members for
// that kind of operation and mark its turn as taken. run->Files must not be empty, since its first
// path is used below. Returns false, with the dialog stopped, when the tree cannot be leased.
bool TTreeFileCommands::StartFileTransform(const std::shared_ptr<TFileTransformRun>& run,
                                           const std::string& title, const std::string& line1, ITaskPtr& task,
                                           ITreeReaderLeasePtr& lease, TThreadProc worker) {
    run->Scan = fSession.GetCurrentScan();
    run->Generation = fSession.GetGeneration();
    run->Progress = ShowProgressDialog(title, line1, "Cancelling...");
    NameUnansweredMountWhenStill(*run->Progress->GetProgressDialog(), run->Files.front());
    // A busy tree and a refused lease end alike: Lease stays null, and the test below closes the
    // dialog.
    if (fSession.CanModifyTree())
        run->Lease = fSession.TryAcquireTreeReaderLease(run->Scan, run->Generation);
    if (!run->Lease) {
        run->Progress->Stop();
        return false;
    }
    // From the session to the worker: cancelling the lease cancels the progress, which the file
    // operation was given. The handler further down covers the other direction, the user's Cancel.
    run->Lease->SetCancellation([progress = run->Progress] { progress->Cancel(); });
    run->TreeRead = std::make_shared<TLeaseBoundTreeRead>(run->Lease);
    // Cancel closes the window at once: a worker that waits on a mount that
    // does not answer ends when it answers, and no longer reads the tree.
    TProgressWindow* window = run->Progress->GetProgressDialog()->GetWindow();
    // The window is both sender and context, so the connection goes with it. The progress is held
    // weakly: a strong reference here would let the dialog's own window keep the dialog alive.
    QObject::connect(window, &TProgressWindow::Cancelled, window,
                     [window, read = run->TreeRead, shown = std::weak_ptr(run->Progress),
                      self = TSelfRef(fSelf), cancelled = run->Lease] {
                         read->End();
                         window->hide();
                         // The run gives up its turn: the next compression or ZIP does not
                         // wait for a mount that does not answer. Its own end finds the
                         // turn taken and leaves it.
                         if (auto commands = self.lock()) {
                             TTreeFileCommands& owner = **commands;
                             owner.GiveUpFileTransformTurn(cancelled);
                         }
                         // Not inside the window's own signal: the dialog goes from the event loop.
                         QTimer::singleShot(0, window, [shown] {
                             if (auto progress = shown.lock())
                                 progress->Stop();
                         });
                     });
    // Set before the task starts, so that OnScanCancelling and OnShutdown can reach the run from
    // its first moment.
    lease = run->Lease;
    try {
        // A quick worker may be done before this returns, but its end has to run on the UI thread,
        // which is busy here. LeaveFileTransformTurn therefore clears the member after this
        // assignment, not before it.
        task = fSession.StartTreeReaderTask(run->Lease, std::move(worker));
    } catch (...) {
        // No worker will end this run, so its steps are undone here: the turn is given back, the
        // lease lets go of the progress and is completed, and the dialog closes. Without Complete
        // the tree would stay leased.
        task = nullptr;
        lease = nullptr;
        run->Lease->SetCancellation(nullptr);
        run->Lease->Complete();
        run->Progress->Stop();
        throw;
    }
    // The turn is taken now, and OnUpdateCommandStates greys the commands out for it.
    fShell.UpdateCommandStates();
    return true;
}

// Called on the worker for a file that failed. True means skip the file and go on, false means
// stop. The lease is tested before the trip to the UI thread and again once there, because a
// cancel may arrive while the worker waits its turn.
bool TTreeFileCommands::AskAboutFailedFile(const TSelfRef& self,
                                           const std::shared_ptr<TFileTransformRun>& run,
                                           const std::function<bool(TTreeFileCommands&)>& ask) {
    if (run->Lease->IsCancelled())
        return false;
    bool skip = false;
    // Synchronize returns after the lambda has run, which is why it may capture locals by
    // reference. The worker stands still meanwhile, so the UI thread must not block on the worker;
    // ReapFinishedFileTransformTasks polls with a wait of 0.
    GetUiThread()->Synchronize([&] {
        // Nothing is asked once the commands are gone, the scan was replaced or the operation cancelled.
        auto commands = self.lock();
        skip = commands && (*commands)->fSession.IsCurrentScan(run->Scan, run->Generation) &&
               !run->Lease->IsCancelled() && ask(**commands);
    });
    return skip;
}

// The last step of both workers. It leaves the turn and then calls finish, which closes the dialog
// through EndFileTransform.
void TTreeFileCommands::EndFileTransformOnUiThread(const TSelfRef& self,
                                                   const std::shared_ptr<TFileTransformRun>& run,
                                                   const std::function<void(TTreeFileCommands&)>& finish) {
    GetUiThread()->Synchronize([&] {
        auto commands = self.lock();
        if (!commands) {
            // Without the commands there is no one to report to. What remains is to unlink the
            // lease from the dialog and close it.
            run->Lease->SetCancellation(nullptr);
            run->Progress->Stop();
            return;
        }
        TTreeFileCommands& owner = **commands;
        // The run is over for the commands: the next one may start once its lease ended.
        owner.LeaveFileTransformTurn(run->Lease);
        // finish may keep a message box open for long. The turn was left before it, so the command
        // states it updates no longer count this run.
        finish(owner);
    });
}

// Clears the slot that holds this very lease, whichever kind it is. Suppose the user cancels ZIP
// A, whose turn is given up, and starts ZIP B. When A's worker ends at last, fZipLease is B's,
// nothing matches, and B keeps its turn.
void TTreeFileCommands::LeaveFileTransformTurn(const ITreeReaderLeasePtr& runLease) {
    // The pairs hold pointers to the members, so the assignments in the loop reach the members and
    // not copies.
    for (auto [task, lease] :
         {std::pair{&fCompressionTask, &fCompressionLease}, std::pair{&fZipTask, &fZipLease}})
        if (*lease == runLease) {
            *task = nullptr;
            *lease = nullptr;
        }
}

// For a run the user cancelled whose worker may still be waiting. The states are updated here
// because that worker's own end may be far off.
void TTreeFileCommands::GiveUpFileTransformTurn(const ITreeReaderLeasePtr& runLease) {
    LeaveFileTransformTurn(runLease);
    fShell.UpdateCommandStates();
}

// The lease is unlinked before the dialog stops, so a later cancel of the lease does not reach a
// dialog that is gone.
void TTreeFileCommands::EndFileTransform(const TFileTransformRun& run) {
    run.Lease->SetCancellation(nullptr);
    run.Progress->Stop();
    fShell.UpdateCommandStates();
}

// ---- Opening and copying ------------------------------------------------------------

void TTreeFileCommands::OpenSelectedInFileManager() {
    // There may be no command node, and a node may carry no file or folder; in both cases nothing
    // is opened.
    TTreeNode* node = fTree.CommandNode();
    TNodeData* data = node ? fTree.GetModel()->DataOf(node) : nullptr;
    if (data && data->FileOrFolder)
        OpenPathInExplorer(data->FileOrFolder->GetFullPath());
}

void TTreeFileCommands::OpenEntryInFileManager(const TOverviewEntry& entry) {
    OpenPathInExplorer(entry.Path);
}

void TTreeFileCommands::OpenPathInExplorer(const std::string& path) {
    // The path has to lead to an entry of the current scan; a path the scan does not hold is not
    // opened.
    TIndexedFile* entry = FindScanItemByPath(fSession.GetCurrentScan(), path);
    if (!entry || !EnsureWin32ActionsSafe(entry->GetWin32ActionsSafe(), fShell.GetOwner()))
        return;
    // The two services are captured by value and this is not, so the answer can come after the
    // commands are gone. A folder is opened itself, while a file is shown in the file manager.
    fTree.WhenOnDisk({entry}, [open = fServices.OpenFile, show = fServices.ShowInFileManager](
                                  const std::vector<TIndexedFile*>& entries) {
        // The entry's own path, not the text that was passed.
        const TIndexedFile* onDisk = entries.front();
        if (onDisk->IsFolder())
            open(onDisk->GetFullPath());
        else
            show(onDisk->GetFullPath());
    });
}

// One path goes to the clipboard, that of the command node, whatever the size of the selection.
void TTreeFileCommands::CopySelectedFullPaths() {
    TTreeNode* node = fTree.CommandNode();
    TNodeData* data = node ? fTree.GetModel()->DataOf(node) : nullptr;
    if (data && data->FileOrFolder)
        QApplication::clipboard()->setText(QString::fromStdString(data->FileOrFolder->GetFullPath()));
}

// ---- Compression ----------------------------------------------------------------------

void TTreeFileCommands::CompressSelected() {
    WithFileTransformEntries([this](const std::vector<TIndexedFile*>& entries) { CompressEntries(entries); });
}

// Copies what the run needs out of the entries, paths and sizes, so that the worker does not
// depend on these pointers.
void TTreeFileCommands::CompressEntries(const std::vector<TIndexedFile*>& entries) {
    auto run = std::make_shared<TCompressionRun>();
    std::vector<TSpaceSavingsCandidate> candidates;
    for (TIndexedFile* entry : entries) {
        run->Files.push_back(entry->GetFullPath());
        candidates.push_back(
            CreateSpaceSavingsCandidate(run->Files.back(), entry->GetPotentialReclaimableSize()));
    }
    run->NormalizedCandidates = fSession.GetSpaceSavings().Collapse(candidates);
    // GetCapture is called here on the UI thread and its result travels with the worker, which
    // then need not touch the session. A refused lease is not reported: StartFileTransform has
    // closed its dialog and the run is dropped.
    StartFileTransform(run, "Compressing files...", "Compressing files and folders..", fCompressionTask,
                       fCompressionLease,
                       [self = TSelfRef(fSelf), run, capture = fSession.GetSpaceSavings().GetCapture()] {
                           // On the worker: a mount may hang.
                           std::vector<std::string> paths;
                           for (const TSpaceSavingsCandidate& candidate : run->NormalizedCandidates)
                               paths.push_back(candidate.Path);
                           // Has to come before the first file is compressed, because
                           // FinishCompression passes it to Record as the state before.
                           run->FreeSpaceBefore = capture(paths);
                           RunCompressionWorker(self, run);
                       });
}

// Compresses the files, then reads the changed entries again to measure what was gained, and ends
// on the UI thread. Failures do not leave this method as exceptions: they are stored in the run
// and told by FinishCompression.
void TTreeFileCommands::RunCompressionWorker(const TSelfRef& self,
                                             const std::shared_ptr<TCompressionRun>& run) {
    std::vector<std::string> changed;
    try {
        changed = SetFileCompression(
            run->Files, true, run->Progress,
            [self, run](const std::exception& error, const std::string& path) {
                const std::string message = error.what();
                // Once the user has ticked the box, later failures are passed over here without a
                // trip to the UI thread.
                return run->IgnoreErrors || AskAboutFailedFile(self, run, [&](TTreeFileCommands& commands) {
                           return commands.AskCompressionError(*run, path, message);
                       });
            });
    } catch (const ECompressionNotSupported&) {
        // The first handler that matches wins, so this one stands ahead of the general one.
        run->NotSupported = true;
    } catch (const std::exception& e) {
        run->ErrorMessage = e.what();
    }
    // changed is filled when SetFileCompression returns normally, so the measuring is left out
    // after a failure or a cancel.
    if (run->ErrorMessage.empty() && !run->NotSupported && !run->Lease->IsCancelled()) {
        run->Progress->SetLine(1, "Refreshing compressed files..", false);
        // Read does nothing once the user's Cancel has let the tree go. MeasuredCandidates stays
        // empty then, and FinishCompression does not record a cancelled run.
        run->TreeRead->Read([&] {
            try {
                // Before the measuring, so that the sizes below are those after compression.
                run->Scan->ResetChildren(changed);
                for (const TSpaceSavingsCandidate& candidate : run->NormalizedCandidates) {
                    TIndexedFile* entry = FindScanItemByPath(run->Scan, candidate.Path);
                    // The gain is the old size less the new one: 1000 before and 600 now give 400.
                    // An entry that is no longer in the scan takes its old size as the new one and
                    // so counts as a gain of 0.
                    const int64_t now = !entry              ? candidate.AllocatedSize
                                        : entry->IsFolder() ? entry->AsFolder()->GetTotalAllocatedFolderSize()
                                                            : entry->GetAllocatedSize();
                    run->MeasuredCandidates.push_back(
                        CreateSpaceSavingsCandidate(candidate.Path, candidate.AllocatedSize - now));
                }
            } catch (const std::exception& e) {
                // Caught inside the reading: an exception that left the worker here would bypass
                // EndFileTransformOnUiThread, and the progress dialog would stay up.
                run->ErrorMessage = e.what();
            }
        });
    }
    EndFileTransformOnUiThread(self, run,
                               [&](TTreeFileCommands& commands) { commands.FinishCompression(*run); });
}

bool TTreeFileCommands::AskCompressionError(TCompressionRun& run, const std::string& fileName,
                                            const std::string& message) {
    TTaskDialogRequest question;
    question.Caption = Owner()->windowTitle().toStdString();
    question.Title = "Compression Error";
    question.Text = FormatText("Error compressing file\r\n%s\r\n%s", fileName, message);
    question.Icon = TTaskDialogIcon::tdiError;
    question.CommandLinks = {{"Ignore", "Skip this file and continue."},
                             {"Cancel",
                              "Stop processing the remaining files.\r\nPreviously compressed files (if "
                              "any)\r\nwill remain compressed."}};
    question.VerificationText = "Ignore this error in the future";
    const TTaskDialogResult answer = fServices.ShowTaskDialog(Owner(), question);
    // The tick lasts as long as this run, since the flag is a field of the run; the next
    // compression asks again.
    if (answer.VerificationChecked)
        run.IgnoreErrors = true;
    // The answer is the index of the link: 0 is "Ignore". Any other result, "Cancel" included,
    // stops the compression.
    return answer.CommandLink == 0;
}

void TTreeFileCommands::FinishCompression(TCompressionRun& run) {
    // A run the user cancelled ends without a word.
    if (fSession.IsCurrentScan(run.Scan, run.Generation) && !run.Lease->IsCancelled() &&
        !run.Progress->HasUserCancelled()) {
        if (run.NotSupported) {
            ShowBox({.Caption = "Compress", .Text = kCompressionNotSupportedText, .Icon = mbiInformation});
        } else if (!run.ErrorMessage.empty()) {
            ShowBox({.Caption = "Compression error",
                     .Text = "Could not apply compressed attribute:\r\n" + run.ErrorMessage,
                     .Icon = mbiError});
        } else {
            // Recorded for a run without failure alone; the branches above tell the failure
            // instead.
            fSession.GetSpaceSavings().Record(run.MeasuredCandidates, run.FreeSpaceBefore);
            fTree.SetResortPending();
            fTree.Repaint();
            // The compressed entries take less space now.
            fSession.NotifyTreeEntriesChanged();
        }
    }
    // Reached by dropped runs as well, so that the dialog closes whatever happened. It comes after
    // HasUserCancelled was asked, because closing the window counts as a cancel.
    EndFileTransform(run);
}

// ---- ZIP archives -----------------------------------------------------------------------

void TTreeFileCommands::ZipSelected() {
    WithFileTransformEntries([this](const std::vector<TIndexedFile*>& entries) { ZipEntries(entries); });
}

// Notes the paths, and which of them are folders, while the entries are at hand. From here on the
// run works with paths: making the archive may take a while, and the tree may be replaced in that
// time.
void TTreeFileCommands::ZipEntries(const std::vector<TIndexedFile*>& entries) {
    auto run = std::make_shared<TZipRun>();
    for (TIndexedFile* entry : entries) {
        run->Files.push_back(entry->GetFullPath());
        if (entry->IsFolder())
            run->SelectedFolders.push_back(run->Files.back());
    }
    run->RootFolder = GetZipRootFolder(run->Files);
    MakeArchiveThenZip(run, MakeZipArchiveName(run->Files), TZipArchivePlace::zapBesideSelection);
}

void TTreeFileCommands::MakeArchiveThenZip(const std::shared_ptr<TZipRun>& run, const std::string& name,
                                           TZipArchivePlace place) {
    // Named and made off the UI thread, through the tree's wait: its folder
    // may be on a mount that does not answer (cached attributes let the look
    // at the selection through while a new name waits).
    std::weak_ptr<TTreeFileCommands*> self = fSelf;
    // The first function makes the archive off the UI thread; the one it returns is the answer,
    // which hands the archive to the commands. The shared pointer lets both refer to the same
    // archive, on which ZipIntoArchive sets Taken.
    fTree.GetDiskWait().Ask(
        name, [self, run, name, place, folders = run->SelectedFolders]() -> TDiskWait::TAnswer {
            std::shared_ptr<TNewZipArchive> archive = MakeNewZipArchive(name, folders, place);
            return [self, run, archive] {
                if (auto commands = self.lock())
                    (*commands)->ZipIntoArchive(run, *archive);
            };
        });
}

// With an archive made, this starts the packing. Without one it tells the failure and, where
// another place exists, offers the Desktop and begins again from MakeArchiveThenZip.
void TTreeFileCommands::ZipIntoArchive(const std::shared_ptr<TZipRun>& run, TNewZipArchive& archive) {
    if (archive.Made) {
        // An archive the command does not take goes again.
        ReapFinishedFileTransformTasks();
        // Another compression or ZIP may have started while the archive was being made. Returning
        // here leaves Taken unset, so the empty file does not stay behind.
        if (fCompressionTask || fZipTask)
            return;
        run->Archive = *archive.Made;
        // Taken follows the start: if the tree cannot be leased it is false, and the archive goes.
        archive.Taken = StartFileTransform(run, "Zipping files..", "Zipping files..", fZipTask, fZipLease,
                                           [self = TSelfRef(fSelf), run] { RunZipWorker(self, run); });
        return;
    }
    const std::string failure = FormatText("Could not create %s\r\n%s", archive.Path, archive.Failure);
    // These boxes belong to the application, not to the window.
    auto box = [this](const std::string& text, TMessageBoxButtons buttons = mbbOk) {
        return ShowBox({.Caption = "Cannot create ZIP file",
                        .Text = text,
                        .Icon = mbiError,
                        .Buttons = buttons,
                        .DefaultButton = buttons == mbbYesNo ? idYes : idOk},
                       TBoxOwner::boApplication);
    };
    // No other place to offer, so the user is told of the failure and nothing is asked.
    if (archive.Alternative.empty()) {
        box(failure);
        return;
    }
    if (archive.DesktopInsideSelection) {
        box(failure + "\r\n\r\nThe Desktop cannot be used because it is inside one of the selected folders.");
        return;
    }
    if (box(failure + "\r\n\r\nWould you like to create it on the Desktop instead?", mbbYesNo) != idYes)
        return;
    // The same run is used again, since no task or lease has been attached to it yet. Its files
    // and root folder still hold; what changes is the archive's name and place.
    MakeArchiveThenZip(run, archive.Alternative, TZipArchivePlace::zapDesktop);
}

// Notes what each item is, packs the files, reads the archive's totals and ends on the UI thread.
// The order matters: an item that changes during the packing no longer matches the identity noted
// before it, and so is not moved to the Trash.
void TTreeFileCommands::RunZipWorker(const TSelfRef& self, const std::shared_ptr<TZipRun>& run) {
    // What each selected item is as it is packed, for its removal afterwards.
    for (const std::string& path : run->Files) {
        TFileStatus status;
        // An item whose status cannot be read gets no identity. RemoveZippedOriginals then finds
        // none for it and leaves it in place.
        if (StatPath(path, status) == ERROR_SUCCESS)
            run->Packed[NormalizeDirectoryPath(path)] = {status.Kind == fkDirectory, status.Device,
                                                         status.Inode, status.Size, status.LastWriteTime};
    }
    try {
        run->NumFiles = ZipFiles(run->Archive.Path, run->RootFolder, run->Files, run->Progress,
                                 [self, run](const std::exception& error, const std::string& path) {
                                     const std::string message = error.what();
                                     const bool skip =
                                         AskAboutFailedFile(self, run, [&](TTreeFileCommands& commands) {
                                             return commands.AskZipError(*run, path, message);
                                         });
                                     // Noted so that RemoveZippedOriginals keeps the selected item
                                     // this file belongs to.
                                     if (skip)
                                         run->Skipped.push_back(path);
                                     return skip;
                                 });
        if (run->NumFiles > 0) {
            int32_t count = 0;
            run->StatisticsAvailable =
                GetZipArchiveTotals(run->Archive.Path, run->CompressedSize, run->UncompressedSize, count);
            // The identity is taken again because packing has changed the file: the one in Archive
            // describes it while it was empty.
            GetZipFileIdentity(run->Archive.Path, run->Written);
        }
    } catch (const std::exception& e) {
        // If ZipFiles threw, NumFiles was not assigned and is still 0, so the test below removes
        // the archive.
        run->ErrorMessage = e.what();
    }
    // A cancelled, failed or empty run leaves the empty archive it began with: it goes.
    if (run->NumFiles <= 0)
        DeleteZipFileIfUnchanged(run->Archive);
    EndFileTransformOnUiThread(self, run, [&](TTreeFileCommands& commands) { commands.FinishZip(*run); });
}

// Unlike compression there is no tick to ignore later errors: each file that fails is asked about.
bool TTreeFileCommands::AskZipError(TZipRun&, const std::string& fileName, const std::string& message) {
    TTaskDialogRequest question;
    question.Caption = Owner()->windowTitle().toStdString();
    question.Title = "ZIP Error";
    question.Text = FormatText("Error processing file\r\n%s\r\n%s", fileName, message);
    question.Icon = TTaskDialogIcon::tdiError;
    question.CommandLinks = {{"Ignore", "Skip this file and continue."},
                             {"Cancel", "Cancel zip file creation."}};
    return fServices.ShowTaskDialog(Owner(), question).CommandLink == 0;
}

// Closes the progress, tells a failure, or asks what becomes of the originals. The percentage in
// the details is compressed over uncompressed size: 250 of 1000 bytes show 25, while 125 of 1000
// are 12.5 and show 12. Originals without content show 0, which avoids a division by zero.
void TTreeFileCommands::FinishZip(TZipRun& run) {
    // A run the user cancelled ends without a word (asked before the window goes, which counts as a cancel).
    const bool dropped = run.Progress->HasUserCancelled();
    // Ends the progress before any question is shown, so the question does not stand behind a
    // modal progress dialog.
    EndFileTransform(run);
    if (!fSession.IsCurrentScan(run.Scan, run.Generation) || run.Lease->IsCancelled() || dropped)
        return;
    if (!run.ErrorMessage.empty()) {
        ShowBox(
            {.Caption = "Cannot create ZIP file",
             .Text = FormatText("Error creating zip file \"%s\"\r\n%s", run.Archive.Path, run.ErrorMessage),
             .Icon = mbiError});
        return;
    }
    // An empty archive was already removed by the worker, and without totals there are no sizes to
    // show, so nothing is asked.
    if (run.NumFiles <= 0 || !run.StatisticsAvailable)
        return;
    // To the nearest whole number, a half to the even neighbour.
    const int percent =
        run.UncompressedSize == 0
            ? 0
            : static_cast<int>(std::nearbyint(static_cast<double>(run.CompressedSize) * 100.0 /
                                              static_cast<double>(run.UncompressedSize)));
    TTaskDialogRequest question;
    question.Caption = Owner()->windowTitle().toStdString();
    question.Title = "Confirm Removal";
    question.Text = FormatCountOf(run.NumFiles, "file", "files") + " successfully added to zip file\r\n" +
                    run.Archive.Path + "\r\n\r\nWould you like to move the original files/folders to Trash?";
    question.ExpandedControlText = "Compression details";
    question.ExpandedInformation = "Compressed size:    \t" + FormatByteSize(run.CompressedSize) + " (" +
                                   std::to_string(percent) + "%)\r\nUncompressed size: \t" +
                                   FormatByteSize(run.UncompressedSize);
    question.Icon = TTaskDialogIcon::tdiWarning;
    question.CommandLinks = {
        {"Remove", "Move to Trash the original files/folders copied to the new ZIP file."},
        {"Keep", "Keep both the original files/folders and the new ZIP file."},
        {"Cancel", "Keep both the original files/folders and delete the new zip file."}};
    // The cases are the places of the links in the list above: 0 is "Remove", 1 "Keep", 2
    // "Cancel". Changing the order of the links means changing the cases.
    switch (fServices.ShowTaskDialog(Owner(), question).CommandLink) {
    case 0:
        RemoveZippedOriginals(run);
        break;
    case 2:
        // Deletes by the identity taken after packing; the archive no longer matches the one it
        // had while empty.
        DeleteZipFileIfUnchanged(run.Written);
        break;
    // "Keep", and a dialog closed without a choice, leave both the originals and the archive.
    default:
        break;
    }
}

// Only what was packed whole goes to the Trash: an item of which a file was
// skipped stays, and each item moves only while it is still what was packed.
void TTreeFileCommands::RemoveZippedOriginals(const TZipRun& run) {
    const TNameComparison comparison = run.Scan->GetComparison();
    TWindowDeleteRequest request;
    for (const std::string& path : run.Files) {
        // A skipped file keeps back the whole selected item above it. If /d/docs was selected and
        // /d/docs/a.txt skipped, the file lies inside the folder and /d/docs is not moved. Names
        // are compared by the scan's own rule.
        const bool skipped =
            std::any_of(run.Skipped.begin(), run.Skipped.end(),
                        [&](const std::string& file) { return IsSameOrInsidePath(file, path, comparison); });
        if (!skipped)
            request.Paths.push_back(path);
    }
    if (request.Paths.empty())
        return;
    request.AllowUndo = true;
    // The check has its own copy of the identities, so it does not need the run to outlive this
    // method.
    request.VerifyItem = [packed = run.Packed](const TFileOperationItem& item) {
        auto found = packed.find(item.Path);
        if (found == packed.end() || found->second.IsDirectory != item.IsDirectory ||
            found->second.Device != item.Device || found->second.Inode != item.Inode)
            return false;
        // A folder that passed the tests above is accepted here; a file must also have kept its
        // size and time of last change.
        return item.IsDirectory ||
               (found->second.Size == item.Size && found->second.LastWriteTime == item.LastWriteTime);
    };
    std::weak_ptr<TTreeFileCommands*> self = fSelf;
    request.Completion = [self](const TFileOperationResult&) {
        if (auto commands = self.lock(); commands && !(*commands)->fSession.IsClosing())
            (*commands)->SetWindowEnabled(true);
    };
    StartDeleteFilesAsync(std::move(request));
}

// ---- The tasks' ends --------------------------------------------------------------------

void TTreeFileCommands::CancelFileTransformLeases() {
    if (fCompressionLease)
        fCompressionLease->Cancel();
    if (fZipLease)
        fZipLease->Cancel();
}

void TTreeFileCommands::ReapFinishedFileTransformTasks() {
    // A task whose end the UI ran was let go there; one that ended otherwise
    // (its worker raised) goes once it ended.
    auto reap = [](ITaskPtr& task, ITreeReaderLeasePtr& lease) {
        if (!task)
            return;
        bool ended = false;
        try {
            // A wait of 0 asks without blocking the UI thread. It may also throw the error the
            // worker ended with, hence the handler.
            ended = task->Wait(0);
        } catch (const Exception& e) {
            LogDiagnostic("FileTransform", std::string("Background file operation ended with an error: ") +
                                               e.ClassName() + ": " + e.what());
            // A task that raised has ended too. If it were kept, the commands would stay disabled
            // and the next run would find no turn.
            ended = true;
        }
        if (ended) {
            task = nullptr;
            lease = nullptr;
        }
    };
    // Both kinds are reaped together, because either one blocks the other.
    reap(fCompressionTask, fCompressionLease);
    reap(fZipTask, fZipLease);
}

} // namespace bh
