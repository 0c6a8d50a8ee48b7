/*
 * Fills the set of callable services through which the main window reaches the system and asks the
 * user. A slot is given its real implementation only if it is still empty, so a caller that wants
 * its own sets it before FillDefaults runs, and a second run replaces nothing. Some defaults are
 * plain functions, while others are small lambdas that convert strings to Qt's type, hand a
 * callback on or open a dialog.
 */
#include "main/widgets/main_window_services.h"

#include "cleanup/lifetime_space_savings.h"
#include "foundation/drives.h"
#include "foundation/inotify_hub.h"
#include "foundation/shell_actions.h"
#include "main/startup.h"
#include "main/widgets/elevation_dialogs.h"
#include "main/widgets/volume_access_dialog.h"
#include "platform/desktop_shell.h"
#include "platform/logical_drives.h"
#include "savedscans/widgets/comparison_menu.h"
#include "schedule/scheduled_scan_tasks.h"
#include "schedule/widgets/scheduled_scans_window.h"
#include "ui/widgets/file_name_filter_dialog.h"
#include "ui/widgets/path_picker.h"
#include "ui/widgets/task_dialog.h"

#include <QLineEdit>

namespace bh {

// ListTrashMountPoints and RefreshFolders are not touched here: for those two, empty is itself a
// valid setting with its own meaning.
void TMainWindowServices::FillDefaults() {
    if (!ReadFreeSpace)
        ReadFreeSpace = ReadVolumeFreeSpace;
    // The bh:: prefix is needed because the member of the same name hides the free function inside
    // this method. The same holds for the other defaults written with bh::.
    if (!AddLifetimeSpaceSavings)
        AddLifetimeSpaceSavings = [](int64_t bytes) { bh::AddLifetimeSpaceSavings(bytes); };
    if (!IsElevated)
        IsElevated = IsProcessElevated;
    if (!DescribeScanTarget)
        DescribeScanTarget = MakeScanTarget;
    if (!AskVolumeRetry)
        AskVolumeRetry = AskToRetryInaccessibleVolume;
    if (!ShowElevationPrompt)
        ShowElevationPrompt = bh::ShowElevationPrompt;
    if (!ShowElevationFailure)
        ShowElevationFailure = bh::ShowElevationFailure;
    if (!LaunchElevated)
        LaunchElevated = LaunchWithRunAsArguments;
    if (!ShowError)
        ShowError = [](QWidget* parent, const std::string& caption, const std::string& text) {
            QMessageBox::critical(parent, QString::fromStdString(caption), QString::fromStdString(text));
        };
    if (!ShowInformation)
        ShowInformation = [](QWidget* parent, const std::string& text) {
            // The title is read when the box is shown, not when the defaults are filled.
            QMessageBox::information(parent, QString::fromStdString(GetApplicationTitle()),
                                     QString::fromStdString(text));
        };
    if (!SelectFolder)
        SelectFolder = [](QWidget* parent, const std::string& initialFolder,
                          std::function<void(const std::string& folder)> chosen) {
            PickFolder(parent, "Select folder to scan", initialFolder, std::move(chosen));
        };
    if (!IsWatchLimitReached)
        IsWatchLimitReached = IsInotifyLimitReached;
    if (!MeasureDriveCapacity)
        MeasureDriveCapacity = bh::MeasureDriveCapacity;
    if (!ListDriveRoots)
        ListDriveRoots = GetLogicalDriveRoots;
    if (!WatchMountTable)
        WatchMountTable = [](std::function<void()> onChanged) {
            // Each call makes a new watch, and the caller owns it through the returned pointer.
            return std::make_unique<TMountTableWatch>(std::move(onChanged));
        };
    if (!OpenFile)
        OpenFile = [](const std::string& path) { ShellOpenFile(path); };
    if (!ShowProperties)
        ShowProperties = [](const std::string& path) { ShowFileProperties(path); };
    if (!ShowInFileManager)
        ShowInFileManager = ShowInFileManagerUnawaited;
    if (!ShowTaskDialog)
        ShowTaskDialog = bh::ShowTaskDialog;
    if (!ChooseSavedScanFile)
        ChooseSavedScanFile = OpenScanDialog;
    if (!ShowScheduledScans)
        ShowScheduledScans = [](QWidget* owner, const std::string& initialPath, const std::string& pending,
                                std::function<void()> onViewScans) {
            TfrmScheduledScans::Execute(owner, initialPath, pending, std::move(onViewScans));
        };
    if (!ListScheduledScanNames)
        ListScheduledScanNames = bh::ListScheduledScanNames;
    // The two strings go in as the starting texts and come back changed only on OK. After a cancel
    // they still hold what the caller passed, so the caller can go on using them.
    if (!ExecuteFileNameFilterDialog)
        ExecuteFileNameFilterDialog = [](QWidget*, std::string& include, std::string& exclude) {
            // Without owner: the dialog centres on the screen.
            TdlgFileNameFilter dialog;
            dialog.GetIncludeEdit()->setText(QString::fromStdString(include));
            dialog.GetExcludeEdit()->setText(QString::fromStdString(exclude));
            // exec() blocks until the dialog closes, and the edits are read while the local dialog
            // object still exists.
            if (dialog.exec() != QDialog::Accepted)
                return false;
            include = dialog.GetIncludeEdit()->text().toStdString();
            exclude = dialog.GetExcludeEdit()->text().toStdString();
            return true;
        };
}

} // namespace bh
