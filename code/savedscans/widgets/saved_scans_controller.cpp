#include "savedscans/widgets/saved_scans_controller.h"

#include "foundation/options.h"
#include "foundation/user_interaction.h"
#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "savedscans/save_scan_proposal.h"
#include "savedscans/save_scan_run.h"
#include "savedscans/saved_scan.h"
#include "savedscans/scan_catalog.h"
#include "savedscans/widgets/manage_scans_window.h"
#include "savedscans/widgets/save_scan_dialog.h"
#include "scan/indexed_root_folder.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <algorithm>

namespace bh {

namespace {

constexpr uint32_t kWaitSliceMs = 50;
constexpr const char* kAutomaticSnapshotsOption = "AutomaticSnapshotsEnabled";
constexpr const char* kManageCaption = "Manage Saved Scans";
constexpr const char* kBusyText = "Brenhavel is still processing scan results. Please try again in a moment.";

// The wait cursor for a scope.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace

void TSavedScansServices::FillDefaults() {
    if (!ExecuteSaveScanDialog)
        ExecuteSaveScanDialog = TfrmSaveScanDialog::Execute;
    if (!ExecuteManageScans)
        ExecuteManageScans = [](QWidget* Owner, const std::string& ScanFolder, std::string& SelectedFileName,
                                bool& AutomaticSnapshotsEnabled, bool& StorageChanged) {
            return TfrmManageScans::Execute(Owner, ScanFolder, SelectedFileName, AutomaticSnapshotsEnabled,
                                            StorageChanged);
        };
}

void WaitForTaskWithoutUserInput(const ITaskPtr& Task) {
    if (!Task || Task->Wait(0))
        return;
    TWaitCursor cursor;
    WaitWithQueuedCalls([&Task](uint32_t timeoutMs) {
        // Painting, timers and queued calls go on; clicks and keys wait.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return Task->Wait(std::min(timeoutMs, kWaitSliceMs));
    });
    // The input held back is delivered now, not only with the window system's next event.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

TSavedScansController::TSavedScansController(ISavedScansHost& Host, TSavedScansServices Services)
    : fHost(Host), fServices(std::move(Services)) {
    fServices.FillDefaults();
}

void TSavedScansController::SetServices(TSavedScansServices Services) {
    fServices = std::move(Services);
    fServices.FillDefaults();
}

void TSavedScansController::AddCompareToCommands(QMenu* CompareToMenu) {
    fSaveScanAction = CompareToMenu->addAction(QStringLiteral("Save current scan.."));
    QObject::connect(fSaveScanAction, &QAction::triggered, CompareToMenu, [this] { SaveScan(); });
    CompareToMenu->addSeparator();
    QMenu* previouslySaved = CompareToMenu->addMenu(QStringLiteral("Previously Saved Scans"));
    previouslySaved->setObjectName(QStringLiteral("menuPreviouslySavedScans"));
    fManageScansAction = previouslySaved->addAction(QStringLiteral("Manage saved scans..."));
    fManageScansAction->setStatusTip(QStringLiteral("Rename, compare, or delete saved scans"));
    fManageScansAction->setToolTip(fManageScansAction->statusTip());
    QObject::connect(fManageScansAction, &QAction::triggered, CompareToMenu, [this] { ManageSavedScans(); });
    QObject::connect(CompareToMenu, &QMenu::aboutToShow, CompareToMenu, [this] { UpdateManageScansState(); });
    UpdateActionStates();
}

void TSavedScansController::UpdateActionStates() {
    if (!fSaveScanAction)
        return;
    int32_t generation = 0;
    TIndexedRootFolder* scan = fHost.ShownScan(generation);
    fSaveScanAction->setEnabled(scan && !fHost.IsScanTaskRunning() && !fHost.IsTreeBeingRead() &&
                                !scan->GetFullPath().empty());
}

void TSavedScansController::UpdateManageScansState() {
    UpdateActionStates();
    if (!fManageScansAction)
        return;
    bool any = false;
    try {
        any = !LoadScanCatalogHeaders(GetSavedScanFolder()).empty();
    } catch (const std::exception&) {
    }
    fManageScansAction->setEnabled(any && fHost.ComparisonMayChange());
}

void TSavedScansController::SaveScan() {
    // One save at a time: nothing the user does reaches the window meanwhile,
    // but a timer or a queued call might ask again.
    if (fSaving)
        return;
    auto run = std::make_shared<TSaveScanRun>();
    run->ScanRoot = fHost.ShownScan(run->ScanGeneration);
    if (fHost.IsScanTaskRunning() || !run->ScanRoot || run->ScanRoot->GetFullPath().empty())
        return;
    const std::string rootPath = run->ScanRoot->GetFullPath();
    if (fHost.IsFileFilterInEffect() &&
        ShowOwnedMessageBox(
            fHost.SavedScansOwner(), "Filter warning",
            "The current scan has a filter applied to it.\r\nThe filtered out files and folders will not be "
            "saved in the scan.\r\n\r\nDo you want to continue saving the scan with some\r\nfiles or folders "
            "filtered out?",
            mbiWarning, mbbYesNo) != idYes)
        return;

    std::string folder;
    try {
        folder = GetSavedScanFolder();
    } catch (const std::exception& e) {
        ShowOwnedMessageBox(fHost.SavedScansOwner(), "Save error",
                            std::string("Could not save scan.\r\n\r\n") + e.what(), mbiError);
        return;
    }
    const std::string proposedName = ProposeSavedScanDisplayName(rootPath, NowLocal());
    const std::string proposedFile = ProposeSavedScanFileName(folder, rootPath, NowLocalSystemTime());
    fSaving = true;
    struct TSaveScope {
        bool& Saving;
        const TSaveScanRun& Run;
        ~TSaveScope() {
            // Every way out leaves no temporary file behind.
            DeleteSaveScanTempFile(Run);
            Saving = false;
        }
    } scope{fSaving, *run};
    if (!fServices.ExecuteSaveScanDialog(fHost.SavedScansOwner(), proposedName, proposedFile, folder,
                                         run->DisplayName, run->FileName))
        return;
    run->SavedScansFolder = folder;

    auto fail = [this, &run](const std::string& message) {
        ShowOwnedMessageBox(fHost.SavedScansOwner(), "Save error",
                            "Could not save scan\r\n" + run->FileName + "\r\n" + message, mbiError);
    };
    try {
        run->TempFile = TSavedScan::CreatePublicationTempFile(run->FileName);
    } catch (const std::exception& e) {
        fail(e.what());
        return;
    }
    try {
        std::weak_ptr<TSaveScanRun> weak = run;
        run->Task = fHost.StartSaveTreeReader(
            run->ScanRoot, run->ScanGeneration,
            [weak] {
                if (auto state = weak.lock())
                    state->RequestSaveCancellation();
            },
            [run] { RunSaveScan(*run); });
    } catch (const std::exception& e) {
        fail(e.what());
        return;
    }
    if (!run->Task) {
        ShowOwnedMessageBox(fHost.SavedScansOwner(), "Save cancelled",
                            "The scan changed while the Save Scan dialog was open. Please try again.",
                            mbiInformation);
        return;
    }
    try {
        WaitForTaskWithoutUserInput(run->Task);
    } catch (const std::exception& e) {
        run->Outcome = TSaveScanOutcome::ssoRenderFailed;
        run->ErrorMessage = e.what();
    }
    if (run->IsSaveCancelled() || run->Outcome == TSaveScanOutcome::ssoCancelled)
        return;
    if (run->Outcome != TSaveScanOutcome::ssoSaved) {
        ShowOwnedMessageBox(fHost.SavedScansOwner(), "Save error", SaveScanFailureText(*run), mbiError);
        return;
    }
    fHost.CountScanSaved();
    if (IsInSavedScansFolder(run->FileName, folder))
        fHost.RefreshSavedScansFolder(folder, nullptr);
}

void TSavedScansController::ManageSavedScans() {
    if (fSaving)
        return;
    auto canChange = [this] {
        if (fHost.ComparisonMayChange())
            return true;
        if (!fHost.IsClosing())
            ShowOwnedMessageBox(fHost.SavedScansOwner(), kManageCaption, kBusyText, mbiInformation);
        return false;
    };
    if (!canChange())
        return;
    {
        TWaitCursor cursor;
        fHost.WaitForAutomaticSnapshot();
    }
    if (!canChange())
        return;
    bool enabled = GetOptions().GetOption(kAutomaticSnapshotsOption) != "0";
    const bool wasEnabled = enabled;
    std::string selectedFileName;
    bool storageChanged = false;
    bool opened = false;
    try {
        opened = fServices.ExecuteManageScans(fHost.SavedScansOwner(), GetSavedScanFolder(), selectedFileName,
                                              enabled, storageChanged);
    } catch (const std::exception& e) {
        ShowOwnedMessageBox(fHost.SavedScansOwner(), kManageCaption, e.what(), mbiError);
        return;
    }
    if (enabled != wasEnabled) {
        GetOptions().SetOption(kAutomaticSnapshotsOption, enabled ? "1" : "0");
        GetOptions().Save();
    }
    ISavedScansHost& host = fHost;
    TThreadProc openSelectedScan = [&host, opened, selectedFileName] {
        if (opened && !selectedFileName.empty())
            host.OpenSavedScanAsReference(selectedFileName);
    };
    if (storageChanged)
        fHost.RefreshAfterSavedScanManagement(openSelectedScan);
    else
        openSelectedScan();
    fHost.UpdateCommandStates();
}

} // namespace bh
