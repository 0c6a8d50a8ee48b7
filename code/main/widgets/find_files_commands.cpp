// The "Find Files" commands: the file lists ("Large Files", "Recent
// Files"), the file-type view, the file search, the duplicate search and the
// possible duplicates of the overview. Each analysis of the tree takes a
// lease, shows a modal progress dialog, reads the tree on a pool task and
// hands its result to the UI thread with a synchronous call that stops the
// dialog and opens or fills the result window.

#include "main/widgets/find_files_commands.h"

#include "foundation/diagnostic_log.h"
#include "foundation/lambda_timer.h"
#include "foundation/options.h"
#include "main/drive_capacity.h"
#include "main/file_list_analyses.h"
#include "main/find_files_texts.h"
#include "main/widgets/app_icons.h"
#include "main/widgets/find_files_tab.h"
#include "main/widgets/folder_tree.h"
#include "overview/automatic_duplicate_search.h"
#include "overview/overview_entry.h"
#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"
#include "session/deletion_refresh.h"
#include "session/scan_path_lookup.h"
#include "ui/file_list_rows.h"
#include "ui/usage_counters.h"
#include "ui/widgets/auto_complete_edit.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/file_groups_window.h"
#include "ui/widgets/file_list_window.h"
#include "ui/widgets/file_op_progress_dialog.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QLineEdit>
#include <QTimer>

namespace bh {

namespace {

constexpr uint32_t kSearchFocusDelayMs = 200;

} // namespace

// One analysis of the tree: the scan it reads, its lease and its progress
// dialog. The worker reads Progress; Stopped belongs to the UI thread.
struct TFindFilesCommands::TTreeAnalysisRun {
    TIndexedRootFolder* Scan = nullptr;
    int32_t Generation = 0;
    // Set by the command after the lease was granted. The pointer leads into the tree, so it may
    // be used as long as the lease holds that tree.
    TIndexedFolder* Folder = nullptr;
    ITreeReaderLeasePtr Lease;
    std::shared_ptr<TFileOpProgressDialog> Progress;
    bool Stopped = false;

    // Progress is empty until ShowTreeAnalysisProgress has run, so the helpers accept a run
    // without a dialog and report it as not cancelled.
    bool IsCancelled() const { return Progress && Progress->HasUserCancelled(); }
    void SetLine(uint32_t line, const std::string& text) const {
        if (Progress)
            Progress->SetLine(line, text, false);
    }
    // May be called more than once: a display stops the dialog early when it wants to show a
    // message box, and DisplayTreeAnalysis stops it again afterwards.
    void Stop() {
        if (!Stopped && Progress)
            Progress->Stop();
        Stopped = true;
    }
};

// ---- The tab ------------------------------------------------------------------------------

TFindFilesCommands::TFindFilesCommands(TScanSession& session, IShell& shell, TFolderTree& tree,
                                       TResultWindowServices services)
    : fSession(session), fShell(shell), fTree(tree), fServices(std::move(services)),
      fSelf(std::make_shared<TFindFilesCommands*>(this)), fState(std::make_unique<TFindFilesController>()) {}

// Dropping the shared pointer makes lock() fail in callbacks that arrive later from workers,
// timers and result windows, so they do nothing instead of reaching a destroyed object.
TFindFilesCommands::~TFindFilesCommands() {
    fSelf.reset();
}

QWidget* TFindFilesCommands::Owner() const {
    return WidgetOf(fShell.GetOwner());
}

TDialogResult TFindFilesCommands::ShowBox(TMessageBoxRequest box) {
    box.Owner = fShell.GetOwner();
    return ShowMessageBoxFromAnyThread(box);
}

// The tab's handlers and the tree's context commands capture this object directly, without the
// weak reference the workers use, so they must not be invoked after its destruction.
void TFindFilesCommands::InstallCommands() {
    TCommandBar& commandBar = fShell.GetCommandBar();
    TBrenhavelToolBar* bar = commandBar.AddCommandTab(QStringLiteral("Find Files"));
    TFindFilesTab::TCommands commands;
    commands.LargestFiles = [this] { btnLargestFilesClick(); };
    commands.RecentFiles = [this] { btnRecentFilesClick(); };
    commands.FileTypes = [this] { btnFileTypesClick(); };
    commands.Search = [this] { edtFileSearchPropertiesButtonClick(); };
    commands.FindDuplicates = [this] { btnFindDuplicatesClick(); };
    commands.FileMaskEnter = [this] { edtFileSearchEnter(); };
    commands.FindTextEnter = [this] { edtTextSearchSubstringEnter(); };
    auto* tab = new TFindFilesTab(&commandBar, bar, std::move(commands));
    // Reaching the tab is reaching the duplicate search.
    connect(&commandBar, &QTabWidget::currentChanged, this, [this, &commandBar, tab](int index) {
        // Qt reports index -1 when no tab is current, hence the range check before the page is
        // looked up.
        if (index >= 0 && commandBar.widget(index) == tab->GetPage())
            FeatureReached(fhFindDuplicates);
    });
    fSearchHere =
        fTree.AddContextCommand(TTreeMenuGroup::tmgFind, "Search here", [this] { SearchInSelectedFolder(); });
    // The shortcut shows in the menu; the window's own Ctrl+F stays the one that acts.
    fSearchHere->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    fSearchHere->setShortcutContext(Qt::WidgetShortcut);
    fFindDuplicatesHere = fTree.AddContextCommand(TTreeMenuGroup::tmgFind, "Find duplicates here",
                                                  [this] { FindDuplicatesInSelectedFolder(); });
}

// Looked up by object name on each call, so no pointer is kept that could outlive the tab. The
// result may be null, and callers have to check it.
TFindFilesTab* TFindFilesCommands::GetTab() const {
    return fShell.GetCommandBar().findChild<TFindFilesTab*>(QStringLiteral("FindFilesTab"));
}

// Gives two results: the match flags as return value and the file mask through the parameter.
// Without a tab both come from default criteria.
TDuplicateMatches TFindFilesCommands::GetDuplicateMatches(std::string& fileMask) const {
    const TFindFilesTab* tab = GetTab();
    const TDuplicateCriteria criteria = tab ? tab->GetDuplicateCriteria() : TDuplicateCriteria{};
    fileMask = criteria.FileMask();
    return criteria.ToMatches();
}

void TFindFilesCommands::ApplyTheme() {
    if (TFindFilesTab* tab = GetTab())
        tab->ApplyTheme();
}

// One question to the session governs the tab, both context commands and the search in open result
// windows, so they are enabled and disabled together.
void TFindFilesCommands::OnUpdateCommandStates() {
    const bool readers = fSession.CanStartTreeReader();
    if (TFindFilesTab* tab = GetTab())
        tab->SetCommandsEnabled(readers);
    if (fSearchHere)
        fSearchHere->setEnabled(readers);
    if (fFindDuplicatesHere)
        fFindDuplicatesHere->setEnabled(readers);
    if (QWidget* owner = Owner())
        for (TfrmVirtualFileList* window :
             owner->findChildren<TfrmVirtualFileList*>(Qt::FindDirectChildrenOnly))
            window->SetSearchEnabled(readers);
}

void TFindFilesCommands::OnShutdown() {
    // The runs are asked to stop and left to end: each holds its tree by its
    // lease and reaches the commands only through fSelf.
    fState->Stopping = true;
    // Stopping is set before the runs are cancelled, so that a worker reaching DisplayTreeAnalysis
    // from here on opens no window. The tasks are not waited for here: a worker may itself be
    // waiting for the UI thread.
    fState->CancelRuns();
}

void TFindFilesCommands::FeatureReached(TFeatureHintKind kind) {
    if (fOnFeatureReached)
        fOnFeatureReached(kind);
}

void TFindFilesCommands::ShowSearchPanel() {
    FeatureReached(fhSearchFiles);
    TFindFilesTab* tab = GetTab();
    if (!tab)
        return;
    fShell.GetCommandBar().setCurrentWidget(tab->GetPage());
    std::weak_ptr<TFindFilesCommands*> self = fSelf;
    // The focus is set after a delay, by which time the commands or the tab may be gone. The timer
    // therefore locks the weak reference and looks the tab up again instead of keeping the pointer
    // from above.
    TLambdaTimer::RunOnTimer(kSearchFocusDelayMs, [self] {
        if (auto window = self.lock())
            if (TFindFilesTab* tab = (*window)->GetTab())
                tab->GetFileMaskEdit()->setFocus();
    });
}

void TFindFilesCommands::OpenTab() {
    if (TFindFilesTab* tab = GetTab())
        fShell.GetCommandBar().setCurrentWidget(tab->GetPage());
}

// Needs no folder argument: the search started from the tab reads the tree's selected folder,
// which is the one the context menu was opened for.
void TFindFilesCommands::SearchInSelectedFolder() {
    OpenTab();
    edtFileSearchPropertiesButtonClick();
}

void TFindFilesCommands::FindDuplicatesInSelectedFolder() {
    OpenTab();
    btnFindDuplicatesClick();
}

// ---- The tree-analysis command --------------------------------------------------------------

std::shared_ptr<TFindFilesCommands::TTreeAnalysisRun> TFindFilesCommands::AcquireTreeAnalysis() {
    // Returns null when there is no scan or the session refuses the lease; the commands then end
    // silently. A run that is returned has neither folder nor dialog yet, and its lease must be
    // completed on each path that starts no task.
    auto run = std::make_shared<TTreeAnalysisRun>();
    run->Scan = fSession.GetCurrentScan();
    run->Generation = fSession.GetGeneration();
    if (!run->Scan)
        return nullptr;
    run->Lease = fSession.TryAcquireTreeReaderLease(run->Scan, run->Generation);
    return run->Lease ? run : nullptr;
}

// Comes between acquiring the lease and starting the task. If the dialog cannot be shown there is
// no worker that could end the lease, so it is completed here before the exception goes on.
void TFindFilesCommands::ShowTreeAnalysisProgress(TTreeAnalysisRun& run, const std::string& title,
                                                  const std::string& line1, const std::string& line2) {
    try {
        run.Progress = TFileOpProgressDialog::Create(Owner());
        // Cancelling the lease looks to the worker like the user's Cancel.
        run.Lease->SetCancellation([progress = run.Progress] { progress->Cancel(); });
        TProgressDialog* dialog = run.Progress->GetProgressDialog();
        dialog->SetTitle(title);
        dialog->SetLine1(line1, false);
        if (!line2.empty())
            dialog->SetLine2(line2, false);
        dialog->SetTextCancel("Cancelling...");
        dialog->SetModal(true);
        dialog->Execute(Owner());
    } catch (...) {
        run.Lease->Complete();
        throw;
    }
}

// Hands the lease to a pool task and records both, which lets OnShutdown cancel the run. If the
// start fails, the dialog is stopped first, since it is modal and would otherwise keep the window
// blocked.
void TFindFilesCommands::StartTreeAnalysis(const std::shared_ptr<TTreeAnalysisRun>& run, TThreadProc worker) {
    try {
        ITaskPtr task = fSession.StartTreeReaderTask(run->Lease, std::move(worker));
        fState->AddRun(run->Lease, task);
    } catch (...) {
        run->Stop();
        throw;
    }
    // The lease now taken can change what CanStartTreeReader answers, so the commands are updated
    // once the task is under way.
    fShell.UpdateCommandStates();
}

// Runs display on the UI thread while the worker waits; nothing once the
// window is gone or stopping its analyses. Stops the dialog after display
// unless display did.
void TFindFilesCommands::DisplayTreeAnalysis(const std::weak_ptr<TFindFilesCommands*>& self,
                                             const std::shared_ptr<TTreeAnalysisRun>& run,
                                             const std::function<void(TFindFilesCommands&)>& display) {
    // The worker stands still until this returns. That makes capturing its locals by reference
    // valid and keeps the tree under its lease while display reads entries. The UI thread must
    // never block on such a worker, because each would then wait for the other.
    GetUiThread()->Synchronize([&] {
        auto window = self.lock();
        if (window && !(*window)->fState->Stopping && !(*window)->fSession.IsClosing())
            display(**window);
        // Outside the condition, so the progress dialog is also taken down when nothing is
        // displayed.
        run->Stop();
    });
}

// ---- File lists ---------------------------------------------------------------------------

void TFindFilesCommands::btnLargestFilesClick() {
    CountUsage("NumLargeFilesClicks");
    // The member pointer names the slot in the controller that remembers this command's window.
    // Large and recent files have separate slots, so one list does not replace the other.
    ShowAllFilesSorted(TFileListOrder::floLargest, &TFindFilesController::LargestFilesWindow);
}

void TFindFilesCommands::btnRecentFilesClick() {
    CountUsage("NumRecentFilesClicks");
    ShowAllFilesSorted(TFileListOrder::floRecent, &TFindFilesController::RecentFilesWindow);
}

// Builds the callbacks a result window works with, bound to the scan and generation its rows came
// from. Windows can stay open while the scan is replaced, so the callbacks that depend on the scan
// compare both values before acting.
TResultWindowServices TFindFilesCommands::ResultWindowServices(TIndexedRootFolder* scan, int32_t generation) {
    TResultWindowServices services;
    services.OpenFile = fServices.OpenFile;
    services.ShowProperties = fServices.ShowProperties;
    services.ShowInFileManager = fServices.ShowInFileManager;
    services.CheckOnDisk = fServices.CheckOnDisk;
    std::weak_ptr<TFindFilesCommands*> self = fSelf;
    // Answers false when the commands are gone, just as for a replaced scan, so a window left
    // behind treats its rows as outdated.
    services.IsSourceCurrent = [self, scan, generation] {
        auto window = self.lock();
        return window && (*window)->fSession.IsCurrentScan(scan, generation);
    };
    services.BeginSpaceSavingsTally = [self](const std::vector<TListDeletionItem>& items) -> TDeletionTally {
        auto window = self.lock();
        if (!window)
            return {};
        // The sizes are taken from the list items before anything is deleted; afterwards the files
        // could no longer be asked.
        std::vector<TSpaceSavingsCandidate> candidates;
        candidates.reserve(items.size());
        for (const TListDeletionItem& item : items)
            candidates.push_back(CreateSpaceSavingsCandidate(item.Path, item.PotentialReclaimableSize));
        TDeletionTally tally =
            (*window)->fSession.GetSpaceSavings().BeginDeletionTally(std::move(candidates));
        // Credited while the commands are there.
        tally.Record = [self, record = std::move(tally.Record)](const std::vector<std::string>& deleted) {
            if (self.lock())
                record(deleted);
        };
        return tally;
    };
    // A folder nobody has open has no watcher: what went is read where it was.
    services.EntriesDeleted = [self, scan, generation](const TListDeletionOutcome& outcome) {
        auto window = self.lock();
        if (!window || !(*window)->fSession.IsCurrentScan(scan, generation))
            return;
        // The mode follows the undo choice: deletions that allow undo are refreshed as moved to
        // the trash, the others as permanent. One deletion may lead to several refreshes, and each
        // is queued by itself.
        for (TReviewRefreshRequest& refresh : MakeDeletionRefreshes(
                 scan, outcome.DeletedPaths,
                 outcome.AllowUndo ? TDeletionMode::dmToTrash : TDeletionMode::dmPermanently))
            (*window)->fShell.QueueReviewRefresh(std::move(refresh));
    };
    return services;
}

// Makes a list window and stores its handle in the given controller slot, so that a later command
// can reuse it. Qt deletes the window on close, and the destroyed handler then empties the slot.
TfrmVirtualFileList* TFindFilesCommands::CreateFileListWindow(TIndexedRootFolder* scan, int32_t generation,
                                                              TWindowHandle TFindFilesController::*field) {
    auto* window = new TfrmVirtualFileList(Owner(), ResultWindowServices(scan, generation));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->OnSelectFile = [this](QWidget*, const std::string& path) { fShell.RevealPathInTree(path); };
    const TWindowHandle handle = WindowHandleOf(window);
    fState.get()->*field = handle;
    // The window may go with the main window, after the controller.
    std::weak_ptr<TFindFilesCommands*> self = fSelf;
    // The slot is cleared just when it still holds this window's handle. If a search window was
    // detached and a newer one took the slot, closing the older one must not make the commands
    // forget the newer.
    connect(window, &QObject::destroyed, this, [self, field, handle] {
        if (auto commands = self.lock(); commands && (*commands)->fState.get()->*field == handle)
            (*commands)->fState.get()->*field = 0;
    });
    return window;
}

// Shared by both sorted lists: order picks the sorting and pWindow the window to reuse.
// Collecting, sorting and making the rows happen on the worker; the UI thread finds or creates the
// window and fills it.
void TFindFilesCommands::ShowAllFilesSorted(TFileListOrder order,
                                            TWindowHandle TFindFilesController::*pWindow) {
    std::shared_ptr<TTreeAnalysisRun> run = AcquireTreeAnalysis();
    if (!run)
        return;
    // Read on the UI thread and after the lease was granted, so the folder pointer handed to the
    // worker stays covered by it.
    run->Folder = fTree.GetSelectedFolder();
    ShowTreeAnalysisProgress(*run, "Building file list",
                             "Retrieving files from " + run->Folder->GetFullPath(), "");
    StartTreeAnalysis(run, [self = std::weak_ptr<TFindFilesCommands*>(fSelf), run, order, pWindow] {
        std::vector<TIndexedFile*> allFiles;
        if (!run->IsCancelled()) {
            run->SetLine(1, "Retrieving files");
            allFiles = CollectFolderFiles(run->Folder, [run] { return run->IsCancelled(); });
        }
        // Cancel is asked again before each stage, as the collection stops early on Cancel and
        // leaves a partial list that is not worth sorting. A cancelled run reaches the display
        // with empty rows.
        if (!run->IsCancelled()) {
            run->SetLine(1, "Sorting files");
            if (order == TFileListOrder::floLargest)
                SortLargestFirst(allFiles);
            else
                SortMostRecentFirst(allFiles);
        }
        // The rows are made here, under the lease, so that the UI thread
        // only takes the finished list.
        TFileListRowsPtr rows;
        if (!run->IsCancelled()) {
            run->SetLine(1, "Displaying files");
            rows = TFileListRows::FromEntries(allFiles);
        }
        DisplayTreeAnalysis(self, run, [&](TFindFilesCommands& window) {
            // The user can still cancel between the last stage and this call, so the question is
            // repeated before a window is opened.
            if (run->IsCancelled())
                return;
            // The slot is read now and not when the command started, because the user may have
            // closed the window while the worker ran. A handle that is not 0 is the window's
            // address and can be cast back.
            const TWindowHandle handle = window.fState.get()->*pWindow;
            TfrmVirtualFileList* list =
                handle ? reinterpret_cast<TfrmVirtualFileList*>(handle)
                       : window.CreateFileListWindow(run->Scan, run->Generation, pWindow);
            // A reused window still carries the services of the run that filled it before. It
            // needs those of this scan and generation before it gets the new rows, or it would
            // judge them by the old scan.
            list->SetServices(window.ResultWindowServices(run->Scan, run->Generation));
            list->ShowFiles(std::move(rows));
            list->SetListTitle(FileListCaption);
        });
    });
}

// ---- File types ---------------------------------------------------------------------------

TfrmFilesGroups* TFindFilesCommands::CreateFileGroupsWindow(TIndexedRootFolder* scan, int32_t generation) {
    // No slot is kept for group windows: each result opens its own, and earlier ones stay open
    // beside it.
    auto* window = new TfrmFilesGroups(Owner(), ResultWindowServices(scan, generation));
    // A closed window gives its rows back at once.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->OnSelectFile = [this](QWidget*, const std::string& path) { fShell.RevealPathInTree(path); };
    return window;
}

void TFindFilesCommands::btnFileTypesClick() {
    // Checked before the usage is counted, so a click without a scan leaves no trace in the
    // counter.
    if (!fSession.GetCurrentScan())
        return;
    CountUsage("NumLargeTypesClicks");
    std::shared_ptr<TTreeAnalysisRun> run = AcquireTreeAnalysis();
    if (!run)
        return;
    run->Folder = fTree.GetSelectedFolder();
    // The path is copied as text because the window's title function uses it long after the lease
    // has ended, when the folder itself may be gone.
    const std::string folder = run->Folder->GetFullPath();
    ShowTreeAnalysisProgress(*run, "Size by file type in " + folder, "Processing File Types in " + folder,
                             "");
    StartTreeAnalysis(run, [self = std::weak_ptr<TFindFilesCommands*>(fSelf), run, folder] {
        // The grouping reports its steps on the dialog's second line and polls for Cancel. Its
        // result is finished on the worker, so the UI thread merely moves it into the window.
        TFileGroupsData types = FileTypeGroupRows(
            run->Folder, {.OnStep = [run](const std::string& step) { run->SetLine(2, step); },
                          .IsCancelled = [run] { return run->IsCancelled(); }});
        DisplayTreeAnalysis(self, run, [&](TFindFilesCommands& window) {
            if (run->IsCancelled())
                return;
            TfrmFilesGroups* groupsWindow = window.CreateFileGroupsWindow(run->Scan, run->Generation);
            // The title is a function of the number of types shown, so the window can ask for it
            // again when that number changes.
            groupsWindow->SetGroupsTitle(
                [folder](size_t shownTypes) { return FileTypesCaption(shownTypes, folder); });
            groupsWindow->ShowFileGroups(TDuplicateMatches{dmExtension}, std::move(types), false, -1);
        });
    });
}

// ---- File search ------------------------------------------------------------------------------

void TFindFilesCommands::edtFileSearchEnter() {
    FeatureReached(fhSearchFiles);
    TFindFilesTab* tab = GetTab();
    if (!tab)
        return;
    // The stored history is read the first time the field is entered and not at startup. The flag
    // doubles as permission for RememberSearch to write the history back.
    if (!fState->MaskHistoryLoaded) {
        fState->MaskHistoryLoaded = true;
        fState->MaskHistory.Load(GetOptions().GetFileSearchHistory(), "*.*");
        tab->MakeFileMaskHistory().SetACStrings(fState->MaskHistory.GetEntries());
    }
    // Repeated on each entry, outside the one-time loading.
    tab->MakeFileMaskHistory().EnsureAutocompleteHooked();
}

void TFindFilesCommands::edtTextSearchSubstringEnter() {
    TFindFilesTab* tab = GetTab();
    if (!tab)
        return;
    // Has its own flag, apart from the mask's: entering one field does not load the history of the
    // other.
    if (!fState->TextHistoryLoaded) {
        fState->TextHistoryLoaded = true;
        fState->TextHistory.Load(GetOptions().GetFileSearchTextHistory(), "");
        tab->MakeFindTextHistory().SetACStrings(fState->TextHistory.GetEntries());
    }
    tab->MakeFindTextHistory().EnsureAutocompleteHooked();
}

// The null window and empty path choose the plain form of the search: the tree's selected folder,
// with results in the shared search window.
void TFindFilesCommands::edtFileSearchPropertiesButtonClick() {
    if (TFindFilesTab* tab = GetTab())
        RunFileSearch(tab->GetFileMask(), tab->GetFindText(), nullptr, "");
}

void TFindFilesCommands::RememberSearch(const std::string& fileSearchMask,
                                        const std::string& textSearchSubstring) {
    TFindFilesTab* tab = GetTab();
    // A history that was never loaded holds none of the stored entries, so writing it back would
    // replace the user's list with this one search. A mask searched before its field was entered
    // is therefore not remembered.
    if (!fileSearchMask.empty() && fState->MaskHistoryLoaded) {
        fState->MaskHistory.Remember(fileSearchMask);
        GetOptions().SetFileSearchHistory(fState->MaskHistory.ToCommaText());
        if (tab)
            tab->MakeFileMaskHistory().SetACStrings(fState->MaskHistory.GetEntries());
    }
    if (!textSearchSubstring.empty() && fState->TextHistoryLoaded) {
        fState->TextHistory.Remember(textSearchSubstring);
        GetOptions().SetFileSearchTextHistory(fState->TextHistory.ToCommaText());
        if (tab)
            tab->MakeFindTextHistory().SetACStrings(fState->TextHistory.GetEntries());
    }
    GetOptions().Save();
}

// Serves two callers. The tab passes no window and no path; a result window passes itself and the
// path of the folder it searched before, and gets its own list refilled.
void TFindFilesCommands::RunFileSearch(const std::string& fileSearchMask,
                                       const std::string& textSearchSubstring,
                                       TfrmVirtualFileList* targetWindow,
                                       const std::string& searchFolderPath) {
    if (!fSession.CanStartTreeReader() || !fSession.GetCurrentScan())
        return;
    CountUsage("NumSearchesRan");
    std::shared_ptr<TTreeAnalysisRun> run = AcquireTreeAnalysis();
    if (!run)
        return;
    // The pointer turns null by itself when the window is destroyed, so the later steps can test
    // it even if the window was closed during the search.
    QPointer<TfrmVirtualFileList> target(targetWindow);
    TSearchMatches searchMatches;
    try {
        RememberSearch(fileSearchMask, textSearchSubstring);
        TFindFilesTab* tab = GetTab();
        searchMatches = (tab ? tab->GetTextSearchOptions() : TTextSearchOptions{}).ToSearchMatches();
    } catch (...) {
        // No task exists yet that could end the lease, so a failure while saving the history or
        // reading the options has to give it back here.
        run->Lease->Complete();
        throw;
    }
    ShowTreeAnalysisProgress(*run, "File Search", "Searching for files...",
                             "Building list of files to search...");
    if (!searchFolderPath.empty()) {
        // Result windows remember the folder as a path, since the scan may have been replaced
        // after their search. The path is resolved in the current tree, and it can be missing
        // there.
        run->Folder = FindScanFolderByPath(fSession.GetCurrentScan(), searchFolderPath);
        if (!run->Folder) {
            // The modal progress dialog goes away before the message appears, so that the two do
            // not compete for input.
            run->Stop();
            ShowBox({.Caption = "File Search",
                     .Text = "The original search folder is not available in the current scan.",
                     .Icon = mbiInformation});
            run->Lease->Complete();
            return;
        }
    } else {
        run->Folder = fTree.GetSelectedFolder();
    }
    // Keeps the user from starting a second search from the same window while this one runs. Each
    // way out from here must enable it again.
    if (target)
        target->setEnabled(false);
    try {
        StartTreeAnalysis(run, [self = std::weak_ptr<TFindFilesCommands*>(fSelf), run, fileSearchMask,
                                textSearchSubstring, searchMatches, target] {
            int32_t skippedOnlineOnlyFileCount = 0;
            std::vector<TIndexedFile*> matches;
            std::string error;
            try {
                matches = run->Folder->FindFilesOrFolders(fileSearchMask, textSearchSubstring, searchMatches,
                                                          run->Progress, skippedOnlineOnlyFileCount);
            } catch (const Exception& e) {
                error = e.what();
            }
            DisplayTreeAnalysis(self, run, [&](TFindFilesCommands& window) {
                if (!error.empty()) {
                    run->Stop();
                    if (target)
                        target->setEnabled(true);
                    window.ShowBox(
                        {.Caption = "Brenhavel", .Text = "File Search error:\r\n" + error, .Icon = mbiError});
                    return;
                }
                // If the target was closed in the meantime, data() gives null and the matches go
                // to the shared search window or a new one.
                window.DisplaySearchResults(*run, fileSearchMask, textSearchSubstring, target.data(), matches,
                                            skippedOnlineOnlyFileCount);
            });
            // The window is enabled again whatever happened.
            GetUiThread()->Synchronize([target] {
                if (target)
                    target->setEnabled(true);
            });
        });
    } catch (...) {
        if (target)
            target->setEnabled(true);
        throw;
    }
}

// Runs on the UI thread while the worker waits, so the matches may be read. It has three ways out:
// cancelled, matches found, and none found. Each stops the dialog and enables the target window.
void TFindFilesCommands::DisplaySearchResults(TTreeAnalysisRun& run, const std::string& fileSearchMask,
                                              const std::string& textSearchSubstring,
                                              TfrmVirtualFileList* targetWindow,
                                              const std::vector<TIndexedFile*>& matches,
                                              int32_t skippedOnlineOnlyFileCount) {
    // Matches collected before the cancel are dropped, and a target window keeps the rows it had.
    if (run.IsCancelled()) {
        run.Stop();
        if (targetWindow)
            targetWindow->setEnabled(true);
        return;
    }
    const std::string folder = run.Folder->GetFullPath();
    const QIcon searchIcon = LoadAppIcon(TAppIcon::aiSearch);
    if (!matches.empty()) {
        // A window that asked for the search is refilled itself. Otherwise the shared window is
        // used, provided its last mask is the same as this one.
        TfrmVirtualFileList* window = targetWindow;
        if (!window) {
            // A search of another mask leaves the window of the last one open on its own.
            if (fState->SearchResultsWindow && fState->SearchResultsTag != fileSearchMask)
                fState->SearchResultsWindow = 0;
            // With "*.txt" in the shared window, a search for "*.pdf" has just emptied the slot,
            // so a new window opens and takes it. Searching "*.pdf" again finds the mask unchanged
            // and refills that window.
            if (fState->SearchResultsWindow) {
                window = reinterpret_cast<TfrmVirtualFileList*>(fState->SearchResultsWindow);
            } else {
                window = CreateFileListWindow(run.Scan, run.Generation,
                                              &TFindFilesController::SearchResultsWindow);
                window->OnSearch = [this](TfrmVirtualFileList* sender, const std::string& mask,
                                          const std::string& text, const std::string& searchFolder) {
                    // The window hands itself over as target, so a search typed there stays in
                    // that window, whichever one holds the shared slot by then.
                    RunFileSearch(mask, text, sender, searchFolder);
                };
            }
        }
        run.SetLine(1, "Displaying search results...");
        window->ConfigureSearch(fileSearchMask, textSearchSubstring, folder, searchIcon);
        window->SetServices(ResultWindowServices(run.Scan, run.Generation));
        window->ShowFiles(matches);
        // The mask belongs to the shared window alone. A detached window that searched again must
        // not change it, while the shared one searching another mask must, or the next search
        // would compare with the old mask.
        if (WindowHandleOf(window) == fState->SearchResultsWindow)
            fState->SearchResultsTag = fileSearchMask;
        window->SetListTitle([fileSearchMask, folder](size_t listed) {
            return SearchResultsCaption(fileSearchMask, listed, folder);
        });
        window->setEnabled(true);
        // Stopped before the note on skipped files, as that box would otherwise open while the
        // modal progress dialog is still up.
        run.Stop();
        if (skippedOnlineOnlyFileCount > 0)
            ShowBox({.Caption = "File Search",
                     .Text = FormatOnlineOnlySkippedMessage(skippedOnlineOnlyFileCount),
                     .Icon = mbiInformation});
        return;
    }
    // The list is emptied and given the new mask, so old rows do not remain under a search that
    // found nothing. Without a target window none is opened; the message below is the whole
    // answer.
    if (targetWindow) {
        targetWindow->ConfigureSearch(fileSearchMask, textSearchSubstring, folder, searchIcon);
        targetWindow->SetServices(ResultWindowServices(run.Scan, run.Generation));
        targetWindow->ShowFiles(std::span<TIndexedFile* const>{});
        targetWindow->SetListTitle([fileSearchMask, folder](size_t listed) {
            return SearchResultsCaption(fileSearchMask, listed, folder);
        });
    }
    run.Stop();
    if (targetWindow)
        targetWindow->setEnabled(true);
    // Comparing the folder with the scan tells whether the whole tree was searched, and the text
    // can differ accordingly. Files skipped because they are online-only are mentioned here, since
    // they may explain the empty result.
    ShowBox({.Caption = "Find Files/Folders",
             .Text = NoMatchesMessage(folder, run.Folder == run.Scan, skippedOnlineOnlyFileCount),
             .Icon = mbiInformation});
}

// ---- Duplicates --------------------------------------------------------------------------------

void TFindFilesCommands::btnFindDuplicatesClick() {
    if (!fSession.CanStartTreeReader() || !fSession.GetCurrentScan())
        return;
    CountUsage("NumDupeSearchesRan");
    TFindFilesTab* tab = GetTab();
    // The criteria live in the tab's controls, so they are read here on the UI thread. The worker
    // gets copies, and changes made during the search do not affect it.
    const TDuplicateCriteria criteria = tab ? tab->GetDuplicateCriteria() : TDuplicateCriteria{};
    const TDuplicateMatches matches = criteria.ToMatches();
    const std::string fileMask = criteria.FileMask();
    TIndexedFolder* folder = fTree.GetSelectedFolder();
    std::shared_ptr<TTreeAnalysisRun> run = AcquireTreeAnalysis();
    if (!run)
        return;
    run->Folder = folder;
    const std::string path = folder->GetFullPath();
    ShowTreeAnalysisProgress(*run, "Find duplicate files in " + path,
                             "Looking for duplicate files in " + path, "");
    StartTreeAnalysis(run, [self = std::weak_ptr<TFindFilesCommands*>(fSelf), run, matches, fileMask, path] {
        std::vector<std::vector<TIndexedFile*>> dupes;
        int32_t skippedOnlineOnlyFileCount = 0;
        std::string operationError;
        try {
            // The search gets the progress dialog to report to and to learn of a Cancel. It counts
            // the online-only files it left out, and that number is reported with the result.
            dupes = run->Folder->FindDuplicates(matches, fileMask, run->Progress, skippedOnlineOnlyFileCount);
        } catch (const Exception& e) {
            operationError = e.what();
        }
        DisplayTreeAnalysis(self, run, [&](TFindFilesCommands& window) {
            const bool cancelled = run->IsCancelled();
            // Stopped ahead of the branches below, because several of them open a message box.
            run->Stop();
            // Tested before the cancel, so an error is shown even if the user cancelled as well.
            if (!operationError.empty()) {
                window.ShowBox({.Caption = "Duplicate Search", .Text = operationError, .Icon = mbiError});
                return;
            }
            if (cancelled)
                return;
            if (dupes.empty()) {
                window.ShowBox(
                    {.Caption = "Duplicate Search",
                     .Text = NoDuplicatesMessage(path, run->Folder == run->Scan, skippedOnlineOnlyFileCount),
                     .Icon = mbiInformation});
                return;
            }
            TfrmFilesGroups* groups = window.CreateFileGroupsWindow(run->Scan, run->Generation);
            groups->SetGroupsTitle([path](size_t sets) { return DuplicateSetsCaption(sets, path); });
            // The sets hold pointers into the tree, so the window takes them over here, while the
            // waiting worker still holds the lease.
            groups->ShowFileGroups(matches, dupes);
            // Shown after the results, so the user sees what was found before reading what was
            // left out.
            if (skippedOnlineOnlyFileCount > 0)
                window.ShowBox({.Caption = "Duplicate Search",
                                .Text = FormatOnlineOnlySkippedMessage(skippedOnlineOnlyFileCount),
                                .Icon = mbiInformation});
        });
    });
}

void TFindFilesCommands::SetAutomaticDuplicateResult(TAutomaticDuplicateResult result,
                                                     int32_t resultGeneration, int32_t scanGeneration,
                                                     int32_t presentationGeneration) {
    // The three generations are stored with the result, because it comes from an earlier analysis
    // and has to be checked against the session when an entry is opened.
    fState->PossibleDuplicates = {std::move(result), resultGeneration, scanGeneration,
                                  presentationGeneration};
}

void TFindFilesCommands::KeepAutomaticDuplicates(const TKeptAutomaticDuplicates& kept) {
    SetAutomaticDuplicateResult(kept.Result, kept.ResultGeneration, kept.ScanGeneration,
                                kept.PresentationGeneration);
}

void TFindFilesCommands::ShowPossibleDuplicatesOf(const TOverviewEntry& entry) {
    ShowPossibleDuplicates(entry.ActionData);
}

void TFindFilesCommands::ShowPossibleDuplicates(const std::string& actionData) {
    // Turns the entry's action data into the index of its set. A negative index means that the
    // data does not match the kept result or that the scan or presentation has moved on.
    const int32_t group =
        CurrentPossibleDuplicateGroup(fState->PossibleDuplicates, actionData, fSession.GetGeneration(),
                                      fSession.GetPresentationGeneration());
    if (group < 0) {
        ShowBox({.Caption = "Possible duplicates",
                 .Text = "These possible duplicate results are no longer current. Refresh the Overview and "
                         "try again.",
                 .Icon = mbiInformation});
        return;
    }
    // Works from the kept copy of names and sizes and not from tree entries, so this view needs no
    // lease, worker or progress dialog.
    const TAutomaticDuplicateResult& result = fState->PossibleDuplicates.Result;
    // The sets are flattened into one row list plus a list of set sizes. Sets of 3 and 2 files
    // give five rows and the sizes 3 and 2, from which the window tells where each set begins. The
    // order has to stay the same in both.
    std::vector<TFileRowFields> fields;
    std::vector<size_t> sizes;
    for (const TAutomaticDuplicateGroup& set : result.Groups) {
        for (const TAutomaticDuplicateFileData& file : set.Files) {
            // The reference is valid until the next row is added, as growing the vector can move
            // its elements; it is not used beyond this pass.
            TFileRowFields& row = fields.emplace_back();
            row.FileName = file.FileName;
            row.ParentFolder = file.ParentFolder;
            row.Size = file.Size;
            row.AllocatedSize = file.AllocatedSize;
            row.PotentialReclaimableSize = file.PotentialReclaimableSize;
            row.HardLinkCount = file.HardLinkCount;
            row.Win32ActionsSafe = file.Win32ActionsSafe;
        }
        sizes.push_back(set.Files.size());
    }
    TfrmFilesGroups* window = CreateFileGroupsWindow(fSession.GetCurrentScan(), fSession.GetGeneration());
    // The whole result is shown, with the index of the chosen set passed along, so the other sets
    // are at hand in the same window.
    window->ShowFileGroups(TDuplicateMatches{dmName, dmSize},
                           TFileGroupsData::FromSizes(TFileListRows::FromFields(fields), sizes), true, group);
    window->SetGroupsTitle(PossibleDuplicatesCaption);
}

} // namespace bh
