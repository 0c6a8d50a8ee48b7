/*
 * Runs the saved-scan commands of the Compare-to menu: listing compatible scans, saving the shown
 * scan and managing the stored ones. Opening the menu shows the last folder answer and starts a
 * new read, whose result rebuilds the sub-menu on arrival. A save passes from SaveScan through the
 * dialog to SaveChosen, then to a tree-reader task, and ends in SaveEnded on the UI thread;
 * fSaving spans that whole path. Managing waits for a running snapshot, opens its window and then
 * refreshes what depends on the stored scans. Callbacks of the save and of the snapshot wait reach
 * the controller through a weak reference to fSelf.
 */
#include "savedscans/widgets/saved_scans_controller.h"

#include "foundation/diagnostic_log.h"
#include "foundation/options.h"
#include "foundation/user_interaction.h"
#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/mount_path_walk.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/comparison_headers.h"
#include "savedscans/save_scan_proposal.h"
#include "savedscans/save_scan_run.h"
#include "savedscans/saved_scan.h"
#include "savedscans/scan_catalog.h"
#include "savedscans/widgets/comparison_menu.h"
#include "savedscans/widgets/manage_scans_window.h"
#include "savedscans/widgets/save_scan_dialog.h"
#include "scan/indexed_root_folder.h"
#include "ui/usage_counters.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <algorithm>

namespace bh {

namespace {

constexpr const char* kAutomaticSnapshotsOption = "AutomaticSnapshotsEnabled";
constexpr const char* kManageCaption = "Manage Saved Scans";
constexpr const char* kBusyText = "Brenhavel is still processing scan results. Please try again in a moment.";
constexpr const char* kRefreshErrorTitle = "Saved scan refresh";
constexpr const char* kRefreshErrorLead = "Could not completely refresh Brenhavel saved-scan storage.";

// The wait cursor for a scope.
class TWaitCursor {
public:
    // Qt stacks override cursors, so each set needs exactly one restore; a copy of this object
    // would restore twice, which is why copying is deleted.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace

void TSavedScansServices::FillDefaults() {
    if (!OpenSaveScanDialog)
        OpenSaveScanDialog = TfrmSaveScanDialog::Open;
    if (!ExecuteManageScans)
        ExecuteManageScans = [](QWidget* owner, const std::string& scanFolder, std::string& selectedFileName,
                                bool& automaticSnapshotsEnabled, bool& storageChanged) {
            return TfrmManageScans::Execute(owner, scanFolder, selectedFileName, automaticSnapshotsEnabled,
                                            storageChanged);
        };
}

// fSelf is the one lasting strong reference to a cell that holds this pointer. Work that may
// outlast the controller keeps a weak reference and does nothing once locking it fails.
TSavedScansController::TSavedScansController(TScanSession& session, IShell& shell,
                                             TComparisonController& comparison,
                                             TOverviewRefreshRequests& overviewRefreshes,
                                             TSavedScansServices services)
    : fSession(session), fOverviewRefreshes(overviewRefreshes), fShell(shell), fComparison(comparison),
      fServices(std::move(services)), fSelf(std::make_shared<TSavedScansController*>(this)) {
    fServices.FillDefaults();
}

QWidget* TSavedScansController::Owner() const {
    return WidgetOf(fShell.GetOwner());
}

// Replaces the whole set: a dialog or window left empty goes back to the real one, not to the
// service set before.
void TSavedScansController::SetServices(TSavedScansServices services) {
    fServices = std::move(services);
    fServices.FillDefaults();
}

void TSavedScansController::InstallCompareToMenu(QMenu* compareToMenu) {
    fSaveScanAction = compareToMenu->addAction(QStringLiteral("Save current scan.."));
    // The menu is the context of the connection, so the connection ends with it. The lambda holds
    // a plain this, so the controller must live as long as the menu can be used.
    QObject::connect(fSaveScanAction, &QAction::triggered, compareToMenu, [this] { SaveScan(); });
    compareToMenu->addSeparator();
    QMenu* previouslySaved = compareToMenu->addMenu(QStringLiteral("Previously Saved Scans"));
    previouslySaved->setObjectName(QStringLiteral("menuPreviouslySavedScans"));
    fManageScansAction = previouslySaved->addAction(QStringLiteral("Manage saved scans..."));
    fManageScansAction->setStatusTip(QStringLiteral("Rename, compare, or delete saved scans"));
    fManageScansAction->setToolTip(fManageScansAction->statusTip());
    QObject::connect(fManageScansAction, &QAction::triggered, compareToMenu, [this] { ManageSavedScans(); });
    QObject::connect(compareToMenu, &QMenu::aboutToShow, compareToMenu, [this] { CompareToMenuOpening(); });
    AddOpenScanCommand(compareToMenu, [this] { fComparison.OpenScanCommand(); });
    fPreviouslySaved = previouslySaved;
    AddNoPreviouslySavedItem(previouslySaved);
    OnUpdateCommandStates();
}

// Fills the menu from the last answer before asking the folder, so a slow mount does not delay the
// drop-down. The scan's path and volume are copied into the request here, on the UI thread, and
// the worker never touches the session.
void TSavedScansController::CompareToMenuOpening() {
    UpdateManageScansState();
    BuildPreviouslySavedScans();
    TFolderRead asked;
    if (TIndexedRootFolder* scan = fSession.GetCurrentScan()) {
        const TScanVolumeIdentity volume = fSession.GetVolumeIdentity();
        asked.ScanRoot = scan->GetFullPath();
        asked.VolumeSerial = volume.Serial;
        asked.VolumeRoot = volume.Root;
    }
    const std::string folder = GetSavedScansFolder();
    fFolderReads.Start(
        [folder, asked](const std::string& walked) {
            TFolderRead read = asked;
            CreateSavedScanFolder(walked);
            read.Any = !LoadScanCatalogHeaders(walked).empty();
            // Without a shown scan there is nothing to be compatible with: CompareTo stays empty,
            // while Any still tells whether scans are stored.
            if (!read.ScanRoot.empty())
                read.CompareTo =
                    LoadComparisonHeaders(walked, read.ScanRoot, read.VolumeSerial, read.VolumeRoot);
            // The headers were loaded through the walked path; their names are put back under the
            // folder as first written, since the menu code gets them next to the reference's file
            // name.
            for (TScanHeader& header : read.CompareTo)
                header.FileName = NamedAsWritten(header.FileName, walked, folder);
            // Marks a real answer. A default TFolderRead keeps this false, and FolderRead and
            // BuildPreviouslySavedScans both ignore it then.
            read.Read = true;
            return read;
        },
        [this](const TFolderRead& read) { FolderRead(read); }, {.Device = {}, .Key = {}, .Path = folder});
}

void TSavedScansController::FolderRead(const TFolderRead& read) {
    // A refused answer leaves the previous one in fLastRead, so the menu keeps what it showed.
    if (!read.Read || !fSession.AcceptsResults())
        return;
    fLastRead = read;
    UpdateManageScansState();
    BuildPreviouslySavedScans();
}

void TSavedScansController::BuildPreviouslySavedScans() {
    if (!fPreviouslySaved)
        return;
    // The last answer counts for the scan it was read for.
    std::vector<TScanHeader> compareTo;
    if (TIndexedRootFolder* scan = fSession.GetCurrentScan()) {
        const TScanVolumeIdentity volume = fSession.GetVolumeIdentity();
        if (fLastRead.Read && scan->GetFullPath() == fLastRead.ScanRoot &&
            volume.Serial == fLastRead.VolumeSerial && volume.Root == fLastRead.VolumeRoot)
            compareTo = fLastRead.CompareTo;
    }
    TSavedScan* reference = fComparison.GetReferenceScan();
    FillPreviouslySavedScans(
        fPreviouslySaved, compareTo, reference ? reference->GetHeader().FileName : std::string(),
        [this](const std::string& root) { return fServices.RootIcon ? fServices.RootIcon(root) : QIcon(); },
        [this](const std::string& fileName) { fComparison.OpenSavedScan(fileName); });
}

void TSavedScansController::OnUpdateCommandStates() {
    // The session may call this before the menu is installed; the QPointer is also null once the
    // menu and its actions are gone.
    if (!fSaveScanAction)
        return;
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    fSaveScanAction->setEnabled(fSession.IsScanIdle() && !scan->GetFullPath().empty());
}

void TSavedScansController::UpdateManageScansState() {
    OnUpdateCommandStates();
    if (!fManageScansAction)
        return;
    // Any counts stored scans of every root, not just compatible ones. It starts false, so the
    // command stays disabled until the folder has answered once.
    fManageScansAction->setEnabled(fLastRead.Any && fComparison.CanChangeComparison());
}

// Checks the scan, asks about a filter and about a stopped scan, proposes the names and opens the
// dialog. Nothing is written here. The scan pointer and its generation are kept in the run, so
// that SaveChosen can request a reader for exactly this scan after the dialog closed.
void TSavedScansController::SaveScan() {
    // One save at a time: a second waits for nothing and does nothing.
    if (fSaving)
        return;
    auto run = std::make_shared<TSaveScanRun>();
    run->ScanRoot = fSession.GetCurrentScan();
    run->ScanGeneration = fSession.GetGeneration();
    if (fSession.HasScanTask() || !run->ScanRoot || run->ScanRoot->GetFullPath().empty())
        return;
    const std::string rootPath = run->ScanRoot->GetFullPath();
    if (fSession.IsFileFilterInEffect() &&
        ShowOwnedMessageBox(
            Owner(), "Filter warning",
            "The current scan has a filter applied to it.\r\nThe filtered out files and folders will not be "
            "saved in the scan.\r\n\r\nDo you want to continue saving the scan with some\r\nfiles or folders "
            "filtered out?",
            mbiWarning, mbbYesNo) != idYes)
        return;
    // A stopped scan is never to be taken for a whole one.
    run->Partial = run->ScanRoot->GetCancelled();
    // Asked independently of the filter question: a filtered scan that was also stopped needs two
    // Yes answers, and any other answer ends the save before fSaving is set.
    if (run->Partial &&
        ShowOwnedMessageBox(
            Owner(), "Partial scan",
            "The scan was stopped before it finished.\r\nFolders it did not reach are missing "
            "or shown empty.\r\n\r\nDo you want to save it as a partial scan?",
            mbiWarning, mbbYesNo) != idYes)
        return;

    // Named only: the dialog's Save and the save's task make it, off the UI thread.
    const std::string folder = GetSavedScansFolder();
    const std::string proposedName = ProposeSavedScanDisplayName(rootPath, NowLocal());
    const std::string proposedFile = ProposeSavedScanFileName(folder, rootPath, NowLocalSystemTime());
    run->SavedScansFolder = folder;
    // Set before the dialog opens, because the open call returns at once and the command could be
    // chosen again. A service that answers within the call also relies on this order: set
    // afterwards, the flag would undo the clearing done in SaveChosen.
    fSaving = true;
    std::weak_ptr<TSavedScansController*> self = fSelf;
    fServices.OpenSaveScanDialog(
        Owner(), {.InitialName = proposedName, .InitialFileName = proposedFile, .DefaultFolder = folder},
        [self, run](const std::optional<TSaveScanChoice>& choice) {
            if (auto owner = self.lock())
                (*owner)->SaveChosen(run, choice);
        });
}

// Turns the dialog's choice into a background save. Cancel, an exception while starting and a
// refused reader all leave through TSaveScope, which clears fSaving so that the next save can
// begin.
void TSavedScansController::SaveChosen(const std::shared_ptr<TSaveScanRun>& run,
                                       const std::optional<TSaveScanChoice>& choice) {
    // Until the task took the run over, every way out ends the save here.
    struct TSaveScope {
        TSavedScansController& Owner;
        bool HandedOver = false;
        ~TSaveScope() {
            if (!HandedOver)
                Owner.fSaving = false;
        }
    } scope{*this};
    if (!choice)
        return;
    run->DisplayName = choice->DisplayName;
    run->FileName = choice->FileName;

    ITaskPtr task;
    try {
        // The cancel procedure holds the run only weakly, so it does not keep it alive, and a
        // cancellation that comes after the run is gone does nothing.
        std::weak_ptr<TSaveScanRun> weak = run;
        std::weak_ptr<TSavedScansController*> self = fSelf;
        task = fSession.StartTreeReader(
            run->ScanRoot, run->ScanGeneration,
            [weak] {
                if (auto state = weak.lock())
                    state->RequestSaveCancellation();
            },
            [run, self] {
                // The file is made and left here, off the UI thread: it may lie
                // on a mount that does not answer.
                try {
                    // Only the saved-scans folder is created on demand; for a target elsewhere
                    // this step is skipped.
                    if (IsInSavedScansFolder(run->FileName, run->SavedScansFolder))
                        CreateSavedScanFolder(run->SavedScansFolder);
                    run->TempFile = TSavedScan::CreatePublicationTempFile(run->FileName);
                    RunSaveScan(*run);
                } catch (const std::exception& e) {
                    // An exception becomes an outcome of the run, so it does not leave the task
                    // here, and the end is still queued. Without that end fSaving would stay set
                    // and block later saves.
                    run->Outcome = TSaveScanOutcome::ssoRenderFailed;
                    run->ErrorMessage = e.what();
                }
                // Reached after success, failure and cancellation alike, and before the end is
                // told.
                DeleteSaveScanTempFile(*run);
                // The end is told on the UI thread.
                GetUiThread()->Queue([run, self] {
                    if (auto owner = self.lock())
                        (*owner)->SaveEnded(*run);
                });
            });
    } catch (const std::exception& e) {
        ShowOwnedMessageBox(Owner(), "Save error",
                            "Could not save scan\r\n" + run->FileName + "\r\n" + e.what(), mbiError);
        return;
    }
    // No task means the reader was refused for the scan and generation noted in SaveScan. The user
    // is told to start over, as the proposed names belonged to that scan.
    if (!task) {
        ShowOwnedMessageBox(Owner(), "Save cancelled",
                            "The scan changed while the Save Scan dialog was open. Please try again.",
                            mbiInformation);
        return;
    }
    // From here on only SaveEnded clears fSaving. Even a task that has already finished cannot get
    // ahead of this line: its end is queued to the UI thread, which is still running this method.
    scope.HandedOver = true;
    fShell.UpdateCommandStates();
}

// Clears the flag before any message box, so an open message does not count as a running save. A
// cancelled save ends without a message; a failed one shows its reason.
void TSavedScansController::SaveEnded(const TSaveScanRun& run) {
    fSaving = false;
    if (run.IsSaveCancelled() || run.Outcome == TSaveScanOutcome::ssoCancelled)
        return;
    if (run.Outcome != TSaveScanOutcome::ssoSaved) {
        ShowOwnedMessageBox(Owner(), "Save error", SaveScanFailureText(run), mbiError);
        return;
    }
    CountUsage("NumScansSaved");
    // A scan saved elsewhere counts as saved too, but leaves the saved-scans folder unchanged, so
    // nothing is read again.
    if (IsInSavedScansFolder(run.FileName, run.SavedScansFolder))
        RefreshSavedScansFolder(run.SavedScansFolder, nullptr);
}

void TSavedScansController::RefreshSavedScansFolder(const std::string& folder, TThreadProc onComplete) {
    fShell.QueueReviewRefresh({.Paths = {folder},
                               .OnComplete = std::move(onComplete),
                               .ErrorTitle = kRefreshErrorTitle,
                               .ErrorLead = kRefreshErrorLead,
                               .RefreshOverview = true});
}

// Opens the window at once, or after a running snapshot has ended. Afterwards it stores a changed
// snapshot option, refreshes if the stored scans changed, and opens the scan that was chosen.
void TSavedScansController::ManageSavedScans() {
    if (fSaving || fManageWaiting)
        return;
    if (fComparison.IsAutomaticSnapshotRunning()) {
        // The snapshot publishes into the folder the window manages: the
        // window opens once the snapshot's end was told.
        fManageWaiting = true;
        std::weak_ptr<TSavedScansController*> self = fSelf;
        auto cursor = std::make_shared<TWaitCursor>();
        fComparison.WhenAutomaticSnapshotEnded([self, cursor] {
            // From the event loop, not inside the snapshot's end.
            QTimer::singleShot(0, [self, cursor]() mutable {
                // Releases the wait cursor before the modal window opens; otherwise this lambda
                // would hold it until that window closed.
                cursor.reset();
                // fManageWaiting is cleared first, or the new call would return at its opening
                // check. That call starts from the beginning, so it waits again if another
                // snapshot is running by then.
                if (auto owner = self.lock()) {
                    (*owner)->fManageWaiting = false;
                    (*owner)->ManageSavedScans();
                }
            });
        });
        return;
    }
    auto canChange = [this] {
        if (fComparison.CanChangeComparison())
            return true;
        // While the session closes, the refusal stays silent instead of holding up the end with a
        // message.
        if (!fSession.IsClosing())
            ShowOwnedMessageBox(Owner(), kManageCaption, kBusyText, mbiInformation);
        return false;
    };
    if (!canChange())
        return;
    // Only "0" means off; any other value, an empty one included, leaves snapshots on.
    bool enabled = GetOptions().GetOption(kAutomaticSnapshotsOption) != "0";
    const bool wasEnabled = enabled;
    std::string selectedFileName;
    bool storageChanged = false;
    bool opened = false;
    try {
        opened = fServices.ExecuteManageScans(Owner(), GetSavedScansFolder(), selectedFileName, enabled,
                                              storageChanged);
    } catch (const std::exception& e) {
        ShowOwnedMessageBox(Owner(), kManageCaption, e.what(), mbiError);
        return;
    }
    // Applies however the window was closed, since the option does not depend on a scan being
    // chosen.
    if (enabled != wasEnabled) {
        GetOptions().SetOption(kAutomaticSnapshotsOption, enabled ? "1" : "0");
        GetOptions().Save();
    }
    TComparisonController& comparison = fComparison;
    TThreadProc openSelectedScan = [&comparison, opened, selectedFileName] {
        if (opened && !selectedFileName.empty())
            comparison.OpenSavedScan(selectedFileName);
    };
    // The refresh can clear the comparison, so after a storage change the chosen scan is opened as
    // the refresh's completion, not before it.
    if (storageChanged)
        RefreshAfterSavedScanManagement(openSelectedScan);
    else
        openSelectedScan();
    fShell.UpdateCommandStates();
}

void TSavedScansController::RefreshAfterSavedScanManagement(TThreadProc onComplete) {
    const TSavedScan* reference = fComparison.GetReferenceScan();
    if (!reference) {
        RefreshKnowingTheReference(false, std::move(onComplete));
        return;
    }
    // The name is copied because the reference can change or go before the mount answers; the
    // answer compares it with the reference of that moment.
    const std::string file = reference->GetHeader().FileName;
    fReferenceLooks.Start([file] { return !FileExists(file); },
                          [this, file, onComplete](const bool& gone) {
                              // Gone counts only while that file is still the reference.
                              const TSavedScan* now = fComparison.GetReferenceScan();
                              RefreshKnowingTheReference(gone && now && now->GetHeader().FileName == file,
                                                         onComplete);
                          },
                          {.Device = {}, .Key = {}, .Path = file});
}

void TSavedScansController::RefreshKnowingTheReference(bool referenceGone, TThreadProc onComplete) {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (scan) {
        try {
            fComparison.BeginComparisonChoiceLoad(scan->GetFullPath(), true);
        } catch (const std::exception& e) {
            // A failed load of the choices is only logged; the steps below and onComplete still
            // follow.
            LogDiagnostic("ComparisonChoices",
                          std::string("Could not refresh saved scans after scan management: ") +
                              ExceptionClassName(e) + ": " + e.what());
        }
    }
    if (referenceGone)
        fComparison.SelectComparison({});
    // Built from the last folder answer but with the reference as it is now; the folder itself is
    // asked again when the drop-down next opens.
    BuildPreviouslySavedScans();
    // With a scan shown, the queued refresh takes over onComplete and renews the overview itself.
    // Without one nothing is queued, so onComplete runs right here and the overview is asked
    // separately.
    if (scan) {
        RefreshSavedScansFolder(GetSavedScansFolder(), std::move(onComplete));
        return;
    }
    if (onComplete)
        onComplete();
    if (!referenceGone)
        fOverviewRefreshes.NotifyOverviewRefreshWanted(
            {.Scope = TOverviewScope::osFull, .Presentation = TOverviewPresentation::opPreserve});
}

} // namespace bh
