// The "Find Files" commands: the file lists ("Large Files", "Recent
// Files"), the file-type view, the file search, the duplicate search and the
// possible duplicates of the overview. Each analysis of the tree takes a
// lease, shows a modal progress dialog, reads the tree on a pool task and
// hands its result to the UI thread with a synchronous call that stops the
// dialog and opens or fills the result window.

#include "foundation/diagnostic_log.h"
#include "foundation/lambda_timer.h"
#include "foundation/options.h"
#include "main/drive_capacity.h"
#include "main/file_list_analyses.h"
#include "main/find_files_texts.h"
#include "main/widgets/app_icons.h"
#include "main/widgets/command_bar.h"
#include "main/widgets/find_files_tab.h"
#include "main/widgets/main_window.h"
#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "ui/widgets/auto_complete_edit.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/file_groups_window.h"
#include "ui/widgets/file_list_window.h"
#include "ui/widgets/file_op_progress_dialog.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QLineEdit>
#include <QTimer>

namespace bh {

namespace {

constexpr uint32_t kSearchFocusDelayMs = 200;

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// One analysis of the tree: the scan it reads, its lease and its progress
// dialog. The worker reads Progress; Stopped belongs to the UI thread.
struct TMainWindow::TTreeAnalysisRun {
    // Filled in by AcquireTreeAnalysis together with Generation. The pair travels on into
    // ResultWindowServices, where a result window uses it to tell whether its rows still come from
    // the session's current scan.
    TIndexedRootFolder* Scan = nullptr;
    int32_t Generation = 0;
    // Null after AcquireTreeAnalysis. The command sets it before StartTreeAnalysis, because the
    // worker and the display code use it without a check.
    TIndexedFolder* Folder = nullptr;
    // StartTreeAnalysis hands it to the session with the worker. The ways out that come before a
    // task exists complete it by hand.
    ITreeReaderLeasePtr Lease;
    std::shared_ptr<TFileOpProgressDialog> Progress;
    bool Stopped = false;

    // Without a dialog nothing counts as cancelled, so a run can be asked before
    // ShowTreeAnalysisProgress has created one.
    bool IsCancelled() const { return Progress && Progress->HasUserCancelled(); }
    void SetLine(uint32_t line, const std::string& text) const {
        if (Progress)
            Progress->SetLine(line, text, false);
    }
    // Can be called repeatedly: display code stops the dialog early when it wants to show a
    // message box, and the Stop that DisplayTreeAnalysis makes afterwards then finds Stopped set
    // and leaves the dialog alone.
    void Stop() {
        if (!Stopped && Progress)
            Progress->Stop();
        Stopped = true;
    }
};

// ---- The tab ------------------------------------------------------------------------------

void TMainWindow::CreateFindFilesTab() {
    // The controller comes before the tab, since the commands wired up below use fFindFiles
    // without testing it.
    fFindFiles = std::make_unique<TFindFilesController>();
    TBrenhavelToolBar* bar = fCommandBar->AddCommandTab(QStringLiteral("Find Files"));
    TFindFilesTab::TCommands commands;
    commands.LargestFiles = [this] { btnLargestFilesClick(); };
    commands.RecentFiles = [this] { btnRecentFilesClick(); };
    commands.FileTypes = [this] { btnFileTypesClick(); };
    commands.Search = [this] { edtFileSearchPropertiesButtonClick(); };
    commands.FindDuplicates = [this] { btnFindDuplicatesClick(); };
    commands.FileMaskEnter = [this] { edtFileSearchEnter(); };
    commands.FindTextEnter = [this] { edtTextSearchSubstringEnter(); };
    // No pointer is kept here. FindFilesTab() looks the tab up again by its object name among the
    // command bar's children, so that name has to stay the same in both places.
    new TFindFilesTab(fCommandBar, bar, std::move(commands));
}

// Null while there is no command bar or no tab in it yet, so callers test the result before using
// it.
TFindFilesTab* TMainWindow::FindFilesTab() const {
    return fCommandBar ? fCommandBar->findChild<TFindFilesTab*>(QStringLiteral("FindFilesTab")) : nullptr;
}

void TMainWindow::ApplyFindFilesTheme() {
    if (TFindFilesTab* tab = FindFilesTab())
        tab->ApplyTheme();
}

// The tab's commands and the search inside each open file list follow the same answer: whether the
// session would let another reader of the tree start. StartTreeAnalysis calls UpdateActionStates
// once its task is started.
void TMainWindow::UpdateFindFilesActionStates() {
    const bool readers = fSession.CanStartTreeReader();
    if (TFindFilesTab* tab = FindFilesTab())
        tab->SetCommandsEnabled(readers);
    // Result lists are created with the main window as their parent, so the direct children cover
    // them, including search windows that SearchResultsWindow no longer names.
    for (TfrmVirtualFileList* window : findChildren<TfrmVirtualFileList*>(Qt::FindDirectChildrenOnly))
        window->SetSearchEnabled(readers);
}

// The controller is missing if the tab was never created, and then there are no runs to stop.
void TMainWindow::StopFindFilesRuns() {
    if (!fFindFiles)
        return;
    // Set before cancelling and joining, so that a display call which still reaches the UI thread
    // in the meantime sees it, skips its result window and only stops its dialog.
    fFindFiles->Stopping = true;
    fFindFiles->CancelRuns();
    fFindFiles->JoinRuns();
}

void TMainWindow::ShowSearchPanel() {
    TFindFilesTab* tab = FindFilesTab();
    if (!tab)
        return;
    fCommandBar->setCurrentWidget(tab->GetPage());
    // The timer can fire after the window is gone, so it holds a weak reference rather than this,
    // and it looks the tab up again instead of keeping the pointer from above.
    std::weak_ptr<TMainWindow*> self = fSelf;
    TLambdaTimer::RunOnTimer(kSearchFocusDelayMs, [self] {
        if (auto window = self.lock())
            if (TFindFilesTab* tab = (*window)->FindFilesTab())
                tab->GetFileMaskEdit()->setFocus();
    });
}

void TMainWindow::OpenFindFilesTab() {
    if (TFindFilesTab* tab = FindFilesTab())
        fCommandBar->setCurrentWidget(tab->GetPage());
}

// Uses the mask, text and options as they stand in the tab. The folder is not passed on:
// RunFileSearch takes the selected one when it gets an empty path.
void TMainWindow::SearchInSelectedFolder() {
    OpenFindFilesTab();
    edtFileSearchPropertiesButtonClick();
}

void TMainWindow::FindDuplicatesInSelectedFolder() {
    if (TFindFilesTab* tab = FindFilesTab())
        fCommandBar->setCurrentWidget(tab->GetPage());
    btnFindDuplicatesClick();
}

void TMainWindow::ResultWindowSelectFile(QWidget*, const std::string& FileName) {
    SelectPathInTree(FileName);
}

// ---- The tree-analysis command --------------------------------------------------------------

std::shared_ptr<TMainWindow::TTreeAnalysisRun> TMainWindow::AcquireTreeAnalysis() {
    // Gives null when there is no scan or the session grants no lease, and callers then return
    // without a message. A run that is returned has a lease but still no folder and no dialog.
    auto run = std::make_shared<TTreeAnalysisRun>();
    run->Scan = GetCurrentScan();
    run->Generation = GetScanGeneration();
    if (!run->Scan)
        return nullptr;
    run->Lease = fSession.TryAcquireTreeReaderLease(run->Scan, run->Generation);
    return run->Lease ? run : nullptr;
}

// Needs a run that already holds its lease. The dialog is up before StartTreeAnalysis is called,
// so the worker finds Progress set from its first line and never sees it change.
void TMainWindow::ShowTreeAnalysisProgress(TTreeAnalysisRun& run, const std::string& title,
                                           const std::string& line1, const std::string& line2) {
    try {
        run.Progress = TFileOpProgressDialog::Create(this);
        // Cancelling the lease looks to the worker like the user's Cancel.
        run.Lease->SetCancellation([progress = run.Progress] { progress->Cancel(); });
        TProgressDialog* dialog = run.Progress->GetProgressDialog();
        dialog->SetTitle(title);
        dialog->SetLine1(line1, false);
        // An empty second line is not sent to the dialog; callers pass an empty string when they
        // have nothing to say there yet.
        if (!line2.empty())
            dialog->SetLine2(line2, false);
        dialog->SetTextCancel("Cancelling...");
        dialog->SetModal(true);
        dialog->Execute(this);
    } catch (...) {
        // No task has been started with the lease at this point, so nothing else would complete
        // it, and the session would go on counting a reader that does not exist.
        run.Lease->Complete();
        throw;
    }
}

// Expects the progress dialog to be showing. The worker runs on another thread, so it has to
// capture the run by shared pointer and may touch widgets only through DisplayTreeAnalysis or
// another call to the UI thread.
void TMainWindow::StartTreeAnalysis(const std::shared_ptr<TTreeAnalysisRun>& run, TThreadProc worker) {
    try {
        ITaskPtr task = fSession.StartTreeReaderTask(run->Lease, std::move(worker));
        // Records the lease and the task together, so that StopFindFilesRuns can cancel the one
        // and wait for the other.
        fFindFiles->AddRun(run->Lease, task);
    } catch (...) {
        // With no worker to reach DisplayTreeAnalysis, nothing else would take down the modal
        // dialog, and it would keep the main window blocked.
        run->Stop();
        throw;
    }
    // The session now has a reader more, which can change what CanStartTreeReader answers for the
    // commands.
    UpdateActionStates();
}

// Runs display on the UI thread while the worker waits; nothing once the
// window is gone or stopping its analyses. Stops the dialog after display
// unless display did.
void TMainWindow::DisplayTreeAnalysis(const std::shared_ptr<TTreeAnalysisRun>& run,
                                      const std::function<void(TMainWindow&)>& display) {
    std::weak_ptr<TMainWindow*> self = fSelf;
    // The call blocks the worker until the UI thread has finished, which is why this function and
    // the display lambdas can capture the worker's local results by reference. A call that only
    // queued the work would leave those references dangling.
    GetUiThread()->Synchronize([&] {
        auto window = self.lock();
        if (window && !(*window)->fFindFiles->Stopping && !IsMainWindowClosing())
            display(**window);
        // Outside the condition on purpose of order: the dialog also goes when the display was
        // skipped because the window is gone or closing.
        run->Stop();
    });
}

// ---- File lists ---------------------------------------------------------------------------

void TMainWindow::btnLargestFilesClick() {
    IncrementUsageCounter("NumLargeFilesClicks");
    // The member pointer chooses which handle in the controller is used, so "Large Files" and
    // "Recent Files" share all the code but each keeps and refills a window of its own.
    ShowAllFilesSorted(TFileListOrder::floLargest, &TFindFilesController::LargestFilesWindow);
}

void TMainWindow::btnRecentFilesClick() {
    IncrementUsageCounter("NumRecentFilesClicks");
    ShowAllFilesSorted(TFileListOrder::floRecent, &TFindFilesController::RecentFilesWindow);
}

// The callbacks can outlive the main window's state they refer to, so they hold a weak reference
// and test it on each call. The scan pointer is only compared, never followed.
TResultWindowServices TMainWindow::ResultWindowServices(TIndexedRootFolder* scan, int32_t generation) {
    TResultWindowServices services;
    services.OpenFile = fServices.OpenFile;
    services.ShowProperties = fServices.ShowProperties;
    services.ShowInFileManager = fServices.ShowInFileManager;
    std::weak_ptr<TMainWindow*> self = fSelf;
    services.IsSourceCurrent = [self, scan, generation] {
        // Both the scan and its generation have to match, so a list made from an earlier scan
        // reports itself as out of date.
        auto window = self.lock();
        return window && (*window)->fSession.IsCurrentScan(scan, generation);
    };
    // Works in two steps around a deletion. Calling it records the candidates and the state of
    // their volumes beforehand; the function it returns is called afterwards with the paths that
    // were deleted and records the savings. If the main window is gone, the returned function is
    // empty and must be tested before it is called.
    services.BeginSpaceSavingsTally = [self](const std::vector<TListDeletionItem>& items)
        -> std::function<void(const std::vector<std::string>&)> {
        auto window = self.lock();
        if (!window)
            return {};
        std::vector<TSpaceSavingsCandidate> candidates;
        candidates.reserve(items.size());
        for (const TListDeletionItem& item : items)
            candidates.push_back(CreateSpaceSavingsCandidate(item.Path, item.PotentialReclaimableSize));
        // Has to be taken before anything is deleted, as it is the state the later one is measured
        // against.
        std::vector<TSpaceSavingsVolumeState> before = (*window)->CaptureSpaceSavingsVolumes(candidates);
        return [self, candidates = std::move(candidates),
                before = std::move(before)](const std::vector<std::string>& deleted) {
            if (auto window = self.lock())
                (*window)->RecordSpaceSavingsForPaths(candidates, deleted, before);
        };
    };
    return services;
}

// The new window's handle is written to the given controller field, replacing what was there, so
// the next command of the same kind can find the window and refill it.
TfrmVirtualFileList* TMainWindow::CreateFileListWindow(TIndexedRootFolder* scan, int32_t generation,
                                                       TWindowHandle TFindFilesController::*field) {
    auto* window = new TfrmVirtualFileList(this, ResultWindowServices(scan, generation));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->OnSelectFile = [this](QWidget* sender, const std::string& path) {
        ResultWindowSelectFile(sender, path);
    };
    const TWindowHandle handle = WindowHandleOf(window);
    fFindFiles.get()->*field = handle;
    // The window may go with the main window, after the controller.
    std::weak_ptr<TMainWindow*> self = fSelf;
    connect(window, &QObject::destroyed, this, [self, field, handle] {
        // The field is cleared only if it still names this window. Say a search for "*.log" opened
        // window A and one for "*.tmp" then opened window B: the field holds B, and closing A must
        // not make the controller forget B.
        if (auto main = self.lock(); main && (*main)->fFindFiles.get()->*field == handle)
            (*main)->fFindFiles.get()->*field = 0;
    });
    return window;
}

// Refills the window named by the field if it is still open and creates one otherwise. Collecting
// and sorting run on the worker; the window is looked up and filled on the UI thread.
void TMainWindow::ShowAllFilesSorted(TFileListOrder order, TWindowHandle TFindFilesController::*pWindow) {
    std::shared_ptr<TTreeAnalysisRun> run = AcquireTreeAnalysis();
    if (!run)
        return;
    run->Folder = GetSelectedFolder();
    ShowTreeAnalysisProgress(*run, "Building file list",
                             "Retrieving files from " + run->Folder->GetFullPath(), "");
    StartTreeAnalysis(run, [this, run, order, pWindow] {
        std::vector<TIndexedFile*> allFiles;
        if (!run->IsCancelled()) {
            run->SetLine(1, "Retrieving files");
            allFiles = CollectFolderFiles(run->Folder, [run] { return run->IsCancelled(); });
        }
        // Cancel may have come while the files were being collected, so it is asked again before
        // the sort. The list may then be incomplete, and the display code below drops it.
        if (!run->IsCancelled()) {
            run->SetLine(1, "Sorting files");
            if (order == TFileListOrder::floLargest)
                SortLargestFirst(allFiles);
            else
                SortMostRecentFirst(allFiles);
        }
        DisplayTreeAnalysis(run, [&](TMainWindow& window) {
            if (run->IsCancelled())
                return;
            run->SetLine(1, "Displaying files");
            // Read here and not before the worker starts: the user may have closed the window
            // meanwhile, and the destroyed handler clears the field on this same thread.
            const TWindowHandle handle = window.fFindFiles.get()->*pWindow;
            TfrmVirtualFileList* list =
                handle ? reinterpret_cast<TfrmVirtualFileList*>(handle)
                       : window.CreateFileListWindow(run->Scan, run->Generation, pWindow);
            // A window that is reused still has services bound to the scan of its earlier rows.
            // They are replaced before the new rows go in, or IsSourceCurrent would judge these by
            // the old scan and generation.
            list->SetServices(window.ResultWindowServices(run->Scan, run->Generation));
            list->ShowFiles(allFiles);
            list->setWindowTitle(FromUtf8(FileListCaption(allFiles.size())));
        });
    });
}

// ---- File types ---------------------------------------------------------------------------

TfrmFilesGroups* TMainWindow::CreateFileGroupsWindow(TIndexedRootFolder* scan, int32_t generation) {
    // Unlike the file lists, no handle is kept, so each analysis opens a window of its own beside
    // earlier ones.
    auto* window = new TfrmFilesGroups(this, ResultWindowServices(scan, generation));
    // A closed window gives its rows back at once.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->OnSelectFile = [this](QWidget* sender, const std::string& path) {
        ResultWindowSelectFile(sender, path);
    };
    return window;
}

void TMainWindow::btnFileTypesClick() {
    // Tested before the usage counter, so a click without a scan is not counted.
    if (!GetCurrentScan())
        return;
    IncrementUsageCounter("NumLargeTypesClicks");
    std::shared_ptr<TTreeAnalysisRun> run = AcquireTreeAnalysis();
    if (!run)
        return;
    run->Folder = GetSelectedFolder();
    // Kept as text because the worker's lambda needs it later for the window's caption.
    const std::string folder = run->Folder->GetFullPath();
    ShowTreeAnalysisProgress(*run, "Size by file type in " + folder, "Processing File Types in " + folder,
                             "");
    StartTreeAnalysis(run, [this, run, folder] {
        run->SetLine(2, "Building list of file types");
        std::vector<TIndexedFile*> files =
            CollectFolderFiles(run->Folder, [run] { return run->IsCancelled(); });
        // Stays empty when the run is cancelled before grouping; the display code then returns
        // without opening a window.
        std::vector<std::vector<TIndexedFile*>> groups;
        if (!run->IsCancelled())
            groups =
                GroupFilesByType(files, {.OnStep = [run](const std::string& step) { run->SetLine(2, step); },
                                         .IsCancelled = [run] { return run->IsCancelled(); }});
        if (!run->IsCancelled())
            run->SetLine(2, "Displaying results");
        DisplayTreeAnalysis(run, [&](TMainWindow& window) {
            if (run->IsCancelled())
                return;
            TfrmFilesGroups* groupsWindow = window.CreateFileGroupsWindow(run->Scan, run->Generation);
            groupsWindow->setWindowTitle(FromUtf8(FileTypesCaption(groups.size(), folder)));
            groupsWindow->ShowFileGroups(TDuplicateMatches{dmExtension}, groups);
        });
    });
}

// ---- File search ------------------------------------------------------------------------------

void TMainWindow::edtFileSearchEnter() {
    TFindFilesTab* tab = FindFilesTab();
    if (!tab)
        return;
    // The saved masks are read from the options the first time the field gets the focus, not at
    // startup. The flag also tells RememberSearch that the history in memory can be written back.
    if (!fFindFiles->MaskHistoryLoaded) {
        fFindFiles->MaskHistoryLoaded = true;
        fFindFiles->MaskHistory.Load(GetOptions().GetFileSearchHistory(), "*.*");
        tab->MakeFileMaskHistory().SetACStrings(fFindFiles->MaskHistory.GetEntries());
    }
    tab->MakeFileMaskHistory().EnsureAutocompleteHooked();
}

void TMainWindow::edtTextSearchSubstringEnter() {
    TFindFilesTab* tab = FindFilesTab();
    if (!tab)
        return;
    // The searched texts are loaded separately from the masks, so a user who only ever enters the
    // mask field leaves this history unread.
    if (!fFindFiles->TextHistoryLoaded) {
        fFindFiles->TextHistoryLoaded = true;
        fFindFiles->TextHistory.Load(GetOptions().GetFileSearchTextHistory(), "");
        tab->MakeFindTextHistory().SetACStrings(fFindFiles->TextHistory.GetEntries());
    }
    tab->MakeFindTextHistory().EnsureAutocompleteHooked();
}

void TMainWindow::edtFileSearchPropertiesButtonClick() {
    if (TFindFilesTab* tab = FindFilesTab())
        RunFileSearch(tab->GetFileMask(), tab->GetFindText(), nullptr, "");
}

// Each history is updated only if it was loaded. Writing back one that was never read would
// replace the user's saved entries with just the latest search.
void TMainWindow::RememberSearch(const std::string& FileSearchMask, const std::string& TextSearchSubstring) {
    TFindFilesTab* tab = FindFilesTab();
    if (!FileSearchMask.empty() && fFindFiles->MaskHistoryLoaded) {
        fFindFiles->MaskHistory.Remember(FileSearchMask);
        GetOptions().SetFileSearchHistory(fFindFiles->MaskHistory.ToCommaText());
        if (tab)
            tab->MakeFileMaskHistory().SetACStrings(fFindFiles->MaskHistory.GetEntries());
    }
    if (!TextSearchSubstring.empty() && fFindFiles->TextHistoryLoaded) {
        fFindFiles->TextHistory.Remember(TextSearchSubstring);
        GetOptions().SetFileSearchTextHistory(fFindFiles->TextHistory.ToCommaText());
        if (tab)
            tab->MakeFindTextHistory().SetACStrings(fFindFiles->TextHistory.GetEntries());
    }
    GetOptions().Save();
}

// Serves both the tab and a result window searching again. The tab passes no target and no path; a
// result window passes itself, to be refilled, and the folder its search was made in.
void TMainWindow::RunFileSearch(const std::string& FileSearchMask, const std::string& TextSearchSubstring,
                                TfrmVirtualFileList* targetWindow, const std::string& SearchFolderPath) {
    if (!fSession.CanStartTreeReader() || !GetCurrentScan())
        return;
    IncrementUsageCounter("NumSearchesRan");
    std::shared_ptr<TTreeAnalysisRun> run = AcquireTreeAnalysis();
    if (!run)
        return;
    // The user may close the window while the worker runs. The QPointer then turns null, where a
    // plain pointer would dangle.
    QPointer<TfrmVirtualFileList> target(targetWindow);
    TSearchMatches searchMatches;
    try {
        RememberSearch(FileSearchMask, TextSearchSubstring);
        TFindFilesTab* tab = FindFilesTab();
        searchMatches = (tab ? tab->GetTextSearchOptions() : TTextSearchOptions{}).ToSearchMatches();
    } catch (...) {
        // There is no dialog to stop yet, but the lease is already taken and has to be given back.
        run->Lease->Complete();
        throw;
    }
    ShowTreeAnalysisProgress(*run, "File Search", "Searching for files...",
                             "Building list of files to search...");
    // The folder is looked up again by its path, because a result window may have been filled from
    // an earlier scan whose folder objects no longer apply.
    if (!SearchFolderPath.empty()) {
        run->Folder = FindScanFolderByPath(SearchFolderPath);
        if (!run->Folder) {
            // The modal progress dialog goes before the message box opens, so the two do not
            // compete for the user.
            run->Stop();
            ShowBox({.Caption = "File Search",
                     .Text = "The original search folder is not available in the current scan.",
                     .Icon = mbiInformation});
            run->Lease->Complete();
            return;
        }
    } else {
        run->Folder = GetSelectedFolder();
    }
    // From here on each way out has to enable the window again: a failed start, an error, a
    // cancel, and a search with or without matches.
    if (target)
        target->setEnabled(false);
    try {
        StartTreeAnalysis(run, [this, run, FileSearchMask, TextSearchSubstring, searchMatches, target] {
            int32_t skippedOnlineOnlyFileCount = 0;
            std::vector<TIndexedFile*> matches;
            std::string error;
            try {
                matches = run->Folder->FindFilesOrFolders(FileSearchMask, TextSearchSubstring, searchMatches,
                                                          run->Progress, skippedOnlineOnlyFileCount);
            } catch (const Exception& e) {
                // The exception is carried to the UI thread as text, since the message box can
                // only be shown there.
                error = e.what();
            }
            DisplayTreeAnalysis(run, [&](TMainWindow& window) {
                // Tested before the cancel, which DisplaySearchResults looks at, so an error is
                // reported even if the user had also cancelled.
                if (!error.empty()) {
                    run->Stop();
                    if (target)
                        target->setEnabled(true);
                    window.ShowBox(
                        {.Caption = "Brenhavel", .Text = "File Search error:\r\n" + error, .Icon = mbiError});
                    return;
                }
                window.DisplaySearchResults(*run, FileSearchMask, TextSearchSubstring, target.data(), matches,
                                            skippedOnlineOnlyFileCount);
            });
            // The window is enabled again whatever happened.
            GetUiThread()->Synchronize([target] {
                // DisplayTreeAnalysis may have skipped the display while analyses are being
                // stopped, and in that case nothing before this has enabled the window.
                if (target)
                    target->setEnabled(true);
            });
        });
    } catch (...) {
        // The worker never started, so its own call that enables the window will not come.
        if (target)
            target->setEnabled(true);
        throw;
    }
}

// Runs on the UI thread inside DisplayTreeAnalysis. A cancelled search changes no rows; one with
// matches fills the target, the remembered search window or a new one; one without matches empties
// the target, if there is one, and says so.
void TMainWindow::DisplaySearchResults(TTreeAnalysisRun& run, const std::string& FileSearchMask,
                                       const std::string& TextSearchSubstring,
                                       TfrmVirtualFileList* targetWindow,
                                       const std::vector<TIndexedFile*>& matches,
                                       int32_t skippedOnlineOnlyFileCount) {
    if (run.IsCancelled()) {
        run.Stop();
        if (targetWindow)
            targetWindow->setEnabled(true);
        return;
    }
    const std::string folder = run.Folder->GetFullPath();
    const QIcon searchIcon = LoadAppIcon(TAppIcon::aiSearch);
    if (!matches.empty()) {
        TfrmVirtualFileList* window = targetWindow;
        if (!window) {
            // A search of another mask leaves the window of the last one open on its own.
            if (fFindFiles->SearchResultsWindow && fFindFiles->SearchResultsTag != FileSearchMask)
                fFindFiles->SearchResultsWindow = 0;
            // Still set only if the last search used the same mask, so repeating "*.log" refills
            // its window, while a change to "*.tmp" has just cleared the handle and gets a new
            // one.
            if (fFindFiles->SearchResultsWindow) {
                window = reinterpret_cast<TfrmVirtualFileList*>(fFindFiles->SearchResultsWindow);
            } else {
                window = CreateFileListWindow(run.Scan, run.Generation,
                                              &TFindFilesController::SearchResultsWindow);
                window->OnSearch = [this](TfrmVirtualFileList* sender, const std::string& mask,
                                          const std::string& text, const std::string& searchFolder) {
                    // The window passes itself as the target, so searching again from it replaces
                    // its own rows instead of opening another window.
                    RunFileSearch(mask, text, sender, searchFolder);
                };
            }
        }
        run.SetLine(1, "Displaying search results...");
        window->ConfigureSearch(FileSearchMask, TextSearchSubstring, folder, searchIcon);
        window->SetServices(ResultWindowServices(run.Scan, run.Generation));
        window->ShowFiles(matches);
        // The tag describes the remembered window only. If an older window left open on its own
        // searches for "*.zip" while the remembered one shows "*.tmp", the tag stays "*.tmp".
        if (WindowHandleOf(window) == fFindFiles->SearchResultsWindow)
            fFindFiles->SearchResultsTag = FileSearchMask;
        window->setWindowTitle(FromUtf8(SearchResultsCaption(FileSearchMask, matches.size(), folder)));
        window->setEnabled(true);
        // Before the message box below, which would otherwise open with the progress dialog still
        // up.
        run.Stop();
        if (skippedOnlineOnlyFileCount > 0)
            ShowBox({.Caption = "File Search",
                     .Text = FormatOnlineOnlySkippedMessage(skippedOnlineOnlyFileCount),
                     .Icon = mbiInformation});
        return;
    }
    // The old rows would belong to the previous mask, so the target is emptied and retitled.
    // Without a target no window is opened for an empty result.
    if (targetWindow) {
        targetWindow->ConfigureSearch(FileSearchMask, TextSearchSubstring, folder, searchIcon);
        targetWindow->SetServices(ResultWindowServices(run.Scan, run.Generation));
        targetWindow->ShowFiles(std::span<TIndexedFile* const>{});
        targetWindow->setWindowTitle(FromUtf8(SearchResultsCaption(FileSearchMask, 0, folder)));
    }
    run.Stop();
    if (targetWindow)
        targetWindow->setEnabled(true);
    ShowBox({.Caption = "Find Files/Folders",
             .Text = NoMatchesMessage(folder, run.Folder == run.Scan, skippedOnlineOnlyFileCount),
             .Icon = mbiInformation});
}

// ---- Duplicates --------------------------------------------------------------------------------

void TMainWindow::btnFindDuplicatesClick() {
    if (!fSession.CanStartTreeReader() || !GetCurrentScan())
        return;
    IncrementUsageCounter("NumDupeSearchesRan");
    TFindFilesTab* tab = FindFilesTab();
    const TDuplicateCriteria criteria = tab ? tab->GetDuplicateCriteria() : TDuplicateCriteria{};
    const TDuplicateMatches matches = criteria.ToMatches();
    const std::string fileMask = criteria.FileMask();
    TIndexedFolder* folder = GetSelectedFolder();
    std::shared_ptr<TTreeAnalysisRun> run = AcquireTreeAnalysis();
    if (!run)
        return;
    run->Folder = folder;
    const std::string path = folder->GetFullPath();
    ShowTreeAnalysisProgress(*run, "Find duplicate files in " + path,
                             "Looking for duplicate files in " + path, "");
    StartTreeAnalysis(run, [this, run, matches, fileMask, path] {
        std::vector<std::vector<TIndexedFile*>> dupes;
        int32_t skippedOnlineOnlyFileCount = 0;
        std::string operationError;
        try {
            dupes = run->Folder->FindDuplicates(matches, fileMask, run->Progress, skippedOnlineOnlyFileCount);
        } catch (const Exception& e) {
            operationError = e.what();
        }
        DisplayTreeAnalysis(run, [&](TMainWindow& window) {
            // Asked before Stop, so the answer cannot depend on what stopping does to the dialog.
            const bool cancelled = run->IsCancelled();
            run->Stop();
            // As in the file search, an error is shown even when the run was cancelled as well.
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
            groups->setWindowTitle(FromUtf8(DuplicateSetsCaption(dupes.size(), path)));
            groups->ShowFileGroups(matches, dupes);
            if (skippedOnlineOnlyFileCount > 0)
                window.ShowBox({.Caption = "Duplicate Search",
                                .Text = FormatOnlineOnlySkippedMessage(skippedOnlineOnlyFileCount),
                                .Icon = mbiInformation});
        });
    });
}

// The result and its three generation numbers are replaced together, so ShowPossibleDuplicates
// never checks one result against another's numbers.
void TMainWindow::SetAutomaticDuplicateResult(TAutomaticDuplicateResult Result, int32_t ResultGeneration,
                                              int32_t ScanGeneration, int32_t PresentationGeneration) {
    fFindFiles->PossibleDuplicates = {std::move(Result), ResultGeneration, ScanGeneration,
                                      PresentationGeneration};
}

void TMainWindow::ShowPossibleDuplicates(const std::string& ActionData) {
    // A negative number means the overview's action no longer fits the stored result or the
    // present generations; otherwise it is the group that was chosen.
    const int32_t group =
        CurrentPossibleDuplicateGroup(fFindFiles->PossibleDuplicates, ActionData, GetScanGeneration(),
                                      fSession.GetPresentationGeneration());
    if (group < 0) {
        ShowBox({.Caption = "Possible duplicates",
                 .Text = "These possible duplicate results are no longer current. Refresh the Overview and "
                         "try again.",
                 .Icon = mbiInformation});
        return;
    }
    const TAutomaticDuplicateResult& result = fFindFiles->PossibleDuplicates.Result;
    // The sets are flattened into one list of rows, with the length of each set alongside. Two
    // sets of 3 and 2 files give five rows and the sizes 3 and 2, so rows 0 to 2 form the first
    // set and rows 3 and 4 the second.
    std::vector<TFileRowFields> fields;
    std::vector<size_t> sizes;
    for (const TAutomaticDuplicateGroup& set : result.Groups) {
        for (const TAutomaticDuplicateFileData& file : set.Files) {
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
    // The rows come from the stored result and not from the tree, so this command needs no lease,
    // worker or progress dialog.
    TfrmFilesGroups* window = CreateFileGroupsWindow(GetCurrentScan(), GetScanGeneration());
    window->setWindowTitle(FromUtf8(PossibleDuplicatesCaption(result.Groups.size())));
    window->ShowFileGroups(TDuplicateMatches{dmName, dmSize},
                           TFileGroupsData::FromSizes(TFileListRows::FromFields(fields), sizes), true, group);
}

} // namespace bh
