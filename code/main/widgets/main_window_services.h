#pragma once
// What the main window asks of the system and of the user outside its own
// controls: elevation, the volume check, the dialogs of the scan command and
// the scan-error box. The defaults are the real ones; tests put their own.

#include "apps/icons/installed_app_icon_cache.h"
#include "main/drive_capacity_probe.h"
#include "platform/mount_table_watch.h"
#include "platform/win32_error.h"
#include "scan/mount_points_below.h"
#include "scan/scan_target.h"
#include "session/scan_session.h"
#include "session/space_savings.h"
#include "ui/task_dialog_request.h"

#include <QMessageBox>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace bh {

// The file-name filter dialog: the include and exclude patterns to show, and
// on OK (true) the texts the user left in its two edits.
using TFileNameFilterDialogProc =
    std::function<bool(QWidget* owner, std::string& includeText, std::string& excludeText)>;

// The "Scheduled Scans" window, shown modally: a new schedule starts at the
// initial path; the pending data is a schedule another copy handed over;
// "View scans" calls OnViewScans.
using TScheduledScansWindowProc =
    std::function<void(QWidget* owner, const std::string& initialPath, const std::string& pendingScheduleData,
                       std::function<void()> onViewScans)>;

struct TMainWindowServices {
    std::function<bool()> IsElevated;
    // The folder to scan and its volume, found once per scan, off the UI thread.
    std::function<TScanTarget(const std::string& path)> DescribeScanTarget;
    // A local drive root whose volume cannot be read: true when the user
    // made it available (Retry; the target is found again), false to give up.
    std::function<bool(QWidget* parent, const std::string& root)> AskVolumeRetry;
    // Yes, No or Cancel, and the state of the "Always start" box.
    std::function<QMessageBox::StandardButton(QWidget* parent, const std::string& fileSystemName,
                                              bool& alwaysStart)>
        ShowElevationPrompt;
    std::function<void(QWidget* parent, DWORD errorCode)> ShowElevationFailure;
    // Starts the program elevated with the arguments, each passed unchanged.
    std::function<bool(const std::string& fileName, const std::vector<std::string>& arguments,
                       DWORD& errorCode)>
        LaunchElevated;
    // A message box with the error icon.
    std::function<void(QWidget* parent, const std::string& caption, const std::string& text)> ShowError;
    // An information box with OK.
    std::function<void(QWidget* parent, const std::string& text)> ShowInformation;
    // Opens a picker of a folder to scan, starting at `initialFolder`, and
    // returns: chosen(folder) follows once the user chose one (never when cancelled).
    std::function<void(QWidget* parent, const std::string& initialFolder,
                       std::function<void(const std::string& folder)> chosen)>
        SelectFolder;
    // The roots of the drives present (the scan menu's drive buttons).
    std::function<std::vector<std::string>()> ListDriveRoots;
    // Measures the volume of a path for the capacity bar; called off the UI thread.
    std::function<TDriveCapacityAnswer(const std::string& path)> MeasureDriveCapacity;
    // The user's inotify limit was reached: some folders do not follow the disk.
    std::function<bool()> IsWatchLimitReached;
    // Watches mounts and unmounts; onChanged runs on the watch's thread. Null: no watch.
    std::function<std::unique_ptr<TMountTableWatch>(std::function<void()> onChanged)> WatchMountTable;
    // Opens a file in its application; shows an item's properties.
    std::function<void(const std::string& path)> OpenFile;
    std::function<void(const std::string& path)> ShowProperties;
    // Shows an item in the file manager.
    std::function<void(const std::string& path)> ShowInFileManager;
    // A question with command links (the error questions of compression and
    // ZIP, the removal after a ZIP).
    std::function<TTaskDialogResult(QWidget* parent, const TTaskDialogRequest& request)> ShowTaskDialog;
    // How the installed applications' icon cache finds icons and how long its
    // shutdown waits; the defaults are the real resolver and 10 seconds.
    TInstalledAppIconCacheOptions InstalledAppIcons;

    // "Open scan...": returns at once; chosen(fileName) follows once a
    // saved-scan file was chosen in the folder, never when cancelled.
    std::function<void(QWidget* parent, const std::string& folder,
                       std::function<void(const std::string& fileName)> chosen)>
        ChooseSavedScanFile;
    // "Edit file name filter...": the "File Name Filter" dialog, shown modally.
    TFileNameFilterDialogProc ExecuteFileNameFilterDialog;
    TScheduledScansWindowProc ShowScheduledScans;
    // The names of the scheduled scans; raises when their store cannot be read.
    std::function<std::vector<std::string>()> ListScheduledScanNames;
    // The free space of a path's volume, for the space savings.
    TFreeSpaceFunc ReadFreeSpace;
    // Takes the bytes a clean-up or uninstall gave back into the lifetime space savings.
    std::function<void(int64_t bytes)> AddLifetimeSpaceSavings;
    // The mount points whose Trash folders the Trash's clean-ups list beside
    // the home Trash (asked on a worker; a row's Trash on a mount not among
    // them lists the home Trash alone); none: the machine's.
    std::function<std::vector<std::string>()> ListTrashMountPoints;
    // How long Empty Trash waits for one mount's Trash before it leaves it.
    uint32_t TrashAnswerWithinMs = kMountPointAnswerWithinMs;
    // The read of a targeted refresh's folders on its worker; empty: the session's own.
    TRefreshFoldersFunc RefreshFolders;

    // The real service for every one left empty.
    void FillDefaults();
};

} // namespace bh
