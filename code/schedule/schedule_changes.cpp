/*
 * Saves and removes scheduled scans, keeping the systemd user timers, results folders, saved-scan
 * catalog and lingering in step. SaveSchedule and RemoveSchedules follow one course: ask the user
 * where needed, take the management lock, list the schedules afresh, stop if what the user saw has
 * changed, then act. The scan lock comes second, before results are moved, renamed or deleted. A
 * save whose registration fails is rolled back, while later trouble ends as a note or a log line.
 * Two further functions carry a definition across elevation, bound to the user's account.
 */
#include "schedule/schedule_changes.h"

#include "fileops/permanent_delete.h"
#include "fileops/recycle_bin.h"
#include "foundation/diagnostic_log.h"
#include "foundation/drives.h"
#include "foundation/silent_progress_callback.h"
#include "foundation/size_format.h"
#include "platform/directory_enumerator.h"
#include "platform/durable_file.h"
#include "platform/elevation.h"
#include "platform/entry_operations.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/scheduled_task_store.h"
#include "platform/systemd_user_manager.h"
#include "platform/text.h"
#include "savedscans/saved_scan.h"
#include "savedscans/scan_catalog.h"
#include "savedscans/scheduled_reports.h"
#include "savedscans/scheduled_scan_lock.h"
#include "schedule/schedule_management_lock.h"
#include "schedule/schedule_paths.h"
#include "schedule/schedule_text.h"

#include <algorithm>

namespace bh {

namespace {

constexpr const char* kCrLf2 = "\r\n\r\n";

TDialogResult Show(TWindowHandle owner, TMessageBoxIcon icon, const std::string& text,
                   TMessageBoxButtons buttons = mbbOk, TDialogResult defaultButton = idOk) {
    return ShowScheduleMessage(owner, icon, text, buttons, defaultButton);
}

// Rethrows the stored exception to get at its message, so callers in a catch (...) block can pass
// std::current_exception() without knowing the type.
std::string ErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

// A function set in ScheduleChangeServices replaces the system query; an empty one falls through
// to it. HasDirectReaderAt and CurrentUserSid work the same way.
bool IsElevatedNow() {
    const auto& services = ScheduleChangeServices();
    return services.IsElevated ? services.IsElevated() : IsEffectiveRoot();
}

bool HasDirectReaderAt(const std::string& path) {
    const auto& services = ScheduleChangeServices();
    if (services.HasDirectReader)
        return services.HasDirectReader(path);
    // Only the root of a local drive qualifies, so a folder inside an NTFS volume yields false
    // before the file system is looked up.
    if (!IsLocalDriveRoot(path))
        return false;
    const std::string fileSystem = GetFileSystemName(path);
    return fileSystem == "NTFS" || fileSystem == "FAT32" || fileSystem == "exFAT";
}

std::string CurrentUserSid() {
    const auto& services = ScheduleChangeServices();
    return services.GetCurrentUserSid ? services.GetCurrentUserSid() : GetCurrentUserSid();
}

// The result points into the list and holds only as long as that list is neither changed nor
// destroyed; null means no schedule has the id.
const TScheduledScanTaskInfo* FindById(const std::vector<TScheduledScanTaskInfo>& items,
                                       const std::string& id) {
    for (const TScheduledScanTaskInfo& item : items)
        if (SameTextAscii(item.Definition.Id, id))
            return &item;
    return nullptr;
}

// The folders a schedule may not take. Its own is left out, because it may keep that one, and
// empty paths reserve nothing.
std::vector<std::string> OtherOutputDirectories(const std::vector<TScheduledScanTaskInfo>& items,
                                                const std::string& exceptId) {
    std::vector<std::string> folders;
    for (const TScheduledScanTaskInfo& item : items)
        if (!SameTextAscii(item.Definition.Id, exceptId) && !item.Definition.OutputDirectory.empty())
            folders.push_back(item.Definition.OutputDirectory);
    return folders;
}

// Renames a folder to another name in the Scheduled folder, never replacing
// anything; the Win32 code.
DWORD MoveFolder(const std::string& from, const std::string& to) {
    // The move works on names relative to the two opened parent folders. Each step runs only if
    // the one before succeeded, so the code returned is that of the first failure.
    TUniqueFd fromFolder, toFolder;
    DWORD error = OpenDirectory(ExtractFileDir(from), fromFolder);
    if (error == ERROR_SUCCESS)
        error = OpenDirectory(ExtractFileDir(to), toFolder);
    if (error == ERROR_SUCCESS)
        error = MoveEntryAt(fromFolder.Get(), ExtractFileName(from).c_str(), toFolder.Get(),
                            ExtractFileName(to).c_str());
    return error;
}

bool FolderExists(const std::string& path) {
    TFileStatus status;
    return StatPath(path, status) == ERROR_SUCCESS && status.Kind == fkDirectory;
}

// Deletes a results folder and everything in it without following a link.
void DeleteResultsFolder(const std::string& folder) {
    TFileOperationResult result;
    ExecutePermanentDeleteFiles(
        result, {.FileNames = {folder}, .Progress = std::make_shared<TSilentProgressCallback>()});
    // The folder is looked for again because a result without an error code or abort does not by
    // itself show that it is gone.
    if (result.HResult < 0 || result.AnyOperationsAborted || FolderExists(folder))
        throw EOSError(FormatDeleteFailureMessage(result), ERROR_GEN_FAILURE);
}

// The schedule's results still named after it take its new name, as Manage
// Saved Scans shows them; a name given in Manage Saved Scans stays. The
// caller holds the scan lock.
void RenameScheduleResults(const TScheduledScanDefinition& schedule, const std::string& oldName) {
    TGUID id;
    // Without a readable id no result can be matched to the schedule, and without a folder there
    // is nothing to rename.
    if (!TryParseGuidText(schedule.Id, id) || !DirectoryExists(schedule.OutputDirectory))
        return;
    for (const std::string& name : ListRegularFileNames(schedule.OutputDirectory)) {
        const std::string ext = ExtractFileExt(name);
        if (!SameTextAscii(ext, ".scan") && !SameTextAscii(ext, ".diff"))
            continue;
        const std::string path = JoinPath(schedule.OutputDirectory, name);
        // The try block covers one file, so a result whose header cannot be read is logged and the
        // rest are still renamed.
        try {
            const TScanHeader header = TSavedScan::GetHeader(path);
            // Both must match: the id leaves out results of other schedules in the folder, and the
            // old name leaves out those the user has renamed. With old name "Daily", a result
            // shown as "Before cleanup" stays.
            if (header.ScheduleId == id && header.DisplayName == oldName)
                TSavedScan::SetDisplayName(path, schedule.Name);
        } catch (...) {
            LogDiagnostic("ScheduledScan", "Could not rename the scheduled result \"" + path +
                                               "\": " + DescribeException(std::current_exception()));
        }
    }
}

// The store's note that Brenhavel turned lingering on, so that it may turn
// it off again; lingering the user turned on is theirs.
std::string LingerMarkerPath() {
    return JoinPath(GetScheduledTaskStoreFolder(), "linger-enabled-by-brenhavel");
}

// Lingering follows the schedules: turned on when one runs while the user is
// logged off and it is off, turned off when none does and Brenhavel turned
// it on. The note for the user when it could not be turned on.
std::string UpdateLingering(bool wanted) {
    const ISystemdUserManagerPtr manager = GetSystemdUserManager();
    const std::string marker = LingerMarkerPath();
    try {
        if (wanted) {
            // Lingering keeps a user's systemd manager running after logout. If it is already on,
            // no marker is written, so a later call with wanted false finds none and leaves the
            // user's setting alone.
            if (manager->IsLingerEnabled())
                return {};
            manager->EnableLinger();
            if (const DWORD error = WriteFileDurably(marker, "", 0600); error != ERROR_SUCCESS)
                RaiseOSError(error, marker);
            LogDiagnostic("ScheduledScan", "Enabled lingering for a schedule that runs while logged off.");
        } else if (FileExists(marker)) {
            // The marker is deleted only after lingering went off. If DisableLinger throws, the
            // marker is still there and the next change comes back to this branch.
            manager->DisableLinger();
            DeleteFileByPath(marker);
            LogDiagnostic("ScheduledScan", "Disabled lingering: no schedule runs while logged off.");
        }
        return {};
    } catch (...) {
        if (!wanted) {
            // Lingering stays on; the next change tries again.
            LogDiagnostic("ScheduledScan",
                          "Could not disable lingering: " + DescribeException(std::current_exception()));
            return {};
        }
        // Returned rather than thrown, because the schedule is already registered by now and the
        // caller only adds this text to its notes.
        return std::string("The schedule was saved, but lingering could not be enabled for your user "
                           "account, so it will not run while you are logged out.") +
               kCrLf2 + ErrorText(std::current_exception());
    }
}

// Some schedule of the list but those of `except` runs while logged off.
bool AnyRunsLoggedOff(const std::vector<TScheduledScanTaskInfo>& items,
                      const std::vector<std::string>& except) {
    return std::any_of(items.begin(), items.end(), [&except](const TScheduledScanTaskInfo& item) {
        return item.Definition.RunWhenLoggedOff &&
               std::none_of(except.begin(), except.end(),
                            [&item](const std::string& id) { return SameTextAscii(id, item.Definition.Id); });
    });
}

// The two locks of one change. Management is taken first and Scan second, if at all, and the two
// are released in the opposite order; keep to that order in new code.
struct TLocks {
    TScheduledScanLock Management;
    TScheduledScanLock Scan;
};

// Takes the management lock (waiting up to 5 seconds) and lists the
// schedules afresh; false after telling the user why not.
bool LockAndListAfresh(TLocks& locks, TWindowHandle owner, std::vector<TScheduledScanTaskInfo>& fresh) {
    try {
        // False means the wait ran out, which is an ordinary case with its own message; an
        // exception goes to the error text below.
        if (!AcquireScheduleManagementLock(locks.Management, kScheduleChangeLockTimeoutMs)) {
            Show(
                owner, mbiInformation,
                "Another Brenhavel window is changing scheduled scans. Wait for it to finish and try again.");
            return false;
        }
        // Listed while the lock is held, so another window that takes the same lock cannot change
        // the schedules between this list and the caller's work on them.
        fresh = ListScheduledScanTasks();
        return true;
    } catch (...) {
        Show(owner, mbiError,
             std::string("Could not verify the current schedules in the systemd user timers.") + kCrLf2 +
                 ErrorText(std::current_exception()));
        return false;
    }
}

} // namespace

// Without a user interaction object nothing is shown and the default button is the answer. The
// yes/no questions here therefore pass idNo, so that an unattended call declines instead of going
// ahead.
TDialogResult ShowScheduleMessage(TWindowHandle owner, TMessageBoxIcon icon, const std::string& text,
                                  TMessageBoxButtons buttons, TDialogResult defaultButton) {
    TMessageBoxRequest request;
    request.Owner = owner;
    request.Caption = kSchedulesCaption;
    request.Text = text;
    request.Icon = icon;
    request.Buttons = buttons;
    request.DefaultButton = defaultButton;
    IUserInteractionPtr interaction = GetUserInteraction();
    return interaction ? interaction->ShowMessageBox(request) : defaultButton;
}

// One table for the whole process, handed out by reference so that callers can set its functions.
// It is created on first use.
TScheduleChangeServices& ScheduleChangeServices() {
    static TScheduleChangeServices services;
    return services;
}

// Gives the definition an existing results folder. True means this call made a new one, which
// SaveSchedule uses to decide whether a failed save must remove it; false means the old folder is
// kept.
bool EnsureOutputFolder(TScheduledScanDefinition& definition, const std::vector<std::string>& reserved,
                        const std::string& oldFolder) {
    // All three are needed: an edit may point at another folder, and an old folder that has since
    // vanished must be made anew.
    if (!oldFolder.empty() &&
        NormalizeSchedulePath(definition.OutputDirectory) == NormalizeSchedulePath(oldFolder) &&
        FolderExists(oldFolder))
        return false;
    // A name free when it was chosen can be taken before the folder is made. Creation then fails
    // with "already exists" and the loop picks another name; any other error ends it by an
    // exception.
    for (;;) {
        const std::string candidate = GetUniqueScheduledOutputFolder(definition.Name, reserved, oldFolder);
        const std::string parent = ExtractFileDir(candidate);
        if (!ForcePrivateDirectories(parent))
            RaiseOSError(ERROR_PATH_NOT_FOUND, parent);
        TUniqueFd folder;
        DWORD error = OpenDirectory(parent, folder);
        // Creating the folder, rather than testing for it first, proves that it is new and belongs
        // to this schedule. Mode 0700 limits it to its owner.
        if (error == ERROR_SUCCESS)
            error = MakeDirectoryAt(folder.Get(), ExtractFileName(candidate).c_str(), 0700);
        if (error == ERROR_SUCCESS) {
            definition.OutputDirectory = candidate;
            return true;
        }
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            RaiseOSError(error, candidate);
    }
}

// Creates the schedule, or edits it when its id is in context.Listed. True means the task was
// registered, even if the folder kept its old name or lingering failed; false means the user
// declined, the schedules were locked or changed, or the save failed.
bool SaveSchedule(TScheduledScanDefinition& definition, const TScheduleChangeContext& context) {
    const TScheduledScanTaskInfo* listedOld = FindById(context.Listed, definition.Id);
    const bool isEdit = listedOld != nullptr;
    // A copy of the definition the user started from: it is compared with the fresh list, supplies
    // the old folder and name, and is registered again on rollback.
    const TScheduledScanDefinition old = isEdit ? listedOld->Definition : TScheduledScanDefinition{};
    const std::string oldFolder = isEdit ? old.OutputDirectory : std::string();

    // User timers run with the user's rights only.
    definition.RunElevated = false;
    // Asked before any lock is taken, so that an open question does not hold up other windows.
    if (HasDirectReaderAt(definition.ScanPath) &&
        Show(
            context.Owner, mbiWarning,
            "This scheduled scan will not run with highest privileges. Brenhavel will use folder enumeration "
            "instead of its fast direct-volume scanner, so the scan can be much slower.\r\n\r\nCreate the "
            "slower "
            "non-elevated schedule anyway?",
            mbbYesNo, idNo) != idYes)
        return false;

    TLocks locks;
    std::vector<TScheduledScanTaskInfo> fresh;
    if (!LockAndListAfresh(locks, context.Owner, fresh))
        return false;
    if (isEdit) {
        const TScheduledScanTaskInfo* current = FindById(fresh, old.Id);
        // The whole definition is compared through its JSON, so a change to any field written
        // there stops the edit instead of being overwritten.
        if (!current || current->Definition.ToJson() != old.ToJson()) {
            Show(context.Owner, mbiInformation,
                 "This schedule changed in another Brenhavel window. Review the refreshed schedule and try "
                 "again.");
            if (context.Reload)
                context.Reload();
            return false;
        }
    }
    const std::vector<std::string> reserved = OtherOutputDirectories(fresh, definition.Id);
    // Only a proposed name so far: a new schedule gets its folder from EnsureOutputFolder, which
    // chooses again when it creates one.
    const std::string finalFolder = GetUniqueScheduledOutputFolder(definition.Name, reserved, oldFolder);

    std::string note;
    // These record how far the save got. In the outer catch, renamed moves the folder back,
    // created removes the new one and touched registers the old definition again.
    bool renamed = false, created = false, touched = false, catalogFailed = false;
    try {
        if (isEdit && FolderExists(oldFolder) && finalFolder != oldFolder) {
            const std::string lead = "The schedule was updated, but its results folder ";
            // Until the move succeeds the definition names the folder that really holds the
            // results, so each refusal below can fall through to registration with only a note.
            definition.OutputDirectory = oldFolder;
            try {
                if (!IsManagedScheduledFolder(oldFolder)) {
                    note = lead + "is outside Brenhavel's managed Scheduled folder and was not renamed.";
                } else if (old.RunElevated && !IsElevatedNow()) {
                    note = lead + "could not be safely renamed without administrator privileges.";
                } else {
                    // Set before the call, since a disable that throws may already have altered
                    // the task and the rollback must then restore it.
                    touched = true;
                    // The timer is disabled before the scan lock is tried, so that it does not
                    // start a run into a folder being moved. A true result means a run is already
                    // under way.
                    if (DisableScheduledScanTask(definition.Id)) {
                        note = lead + "could not be renamed because this scheduled scan is running.";
                    } else if (!AcquireScheduledScanLock(locks.Scan, 0)) {
                        note = lead + "could not be renamed because another scheduled scan is running.";
                    } else if (const DWORD error = MoveFolder(oldFolder, finalFolder);
                               error != ERROR_SUCCESS) {
                        note = lead + "could not be renamed: " + SysErrorMessage(error);
                    } else {
                        renamed = true;
                        definition.OutputDirectory = finalFolder;
                        catalogFailed = !ReconcileScanCatalog(GetSavedScansFolder());
                    }
                }
            } catch (...) {
                locks.Scan.Release();
                definition.OutputDirectory = oldFolder;
                note = lead + "could not be renamed: " + ErrorText(std::current_exception());
            }
        }
        // For an edit whose old folder still exists this changes nothing and returns false; for a
        // new schedule, or a lost folder, it makes one.
        if (!renamed)
            created = EnsureOutputFolder(definition, reserved, oldFolder);
        RegisterScheduledScanTask(definition);
    } catch (...) {
        std::string message = std::string("Could not save the schedule in the systemd user timers.") +
                              kCrLf2 + ErrorText(std::current_exception());
        // The undo runs in order: first the folder goes back, then the catalog is matched to it,
        // and last the old definition, which names that folder, is registered.
        if (renamed) {
            if (const DWORD error = MoveFolder(finalFolder, oldFolder); error != ERROR_SUCCESS)
                message +=
                    std::string(kCrLf2) +
                    "The results folder was renamed, but could not be moved back: " + SysErrorMessage(error);
            ReconcileScanCatalog(GetSavedScansFolder());
            definition.OutputDirectory = oldFolder;
        }
        // Reached only for a folder made by this call, so an older folder with results is never
        // removed here.
        if (created) {
            TUniqueFd parent;
            if (OpenDirectory(ExtractFileDir(definition.OutputDirectory), parent) == ERROR_SUCCESS)
                RemoveEntryAt(parent.Get(), ExtractFileName(definition.OutputDirectory).c_str(), true);
        }
        if (touched) {
            try {
                RegisterScheduledScanTask(old);
            } catch (...) {
                // A failed restore is added to the message, because the user's previous task may
                // then be left disabled.
                message += std::string(kCrLf2) + "The original task definition could not be restored: " +
                           ErrorText(std::current_exception());
            }
        }
        Show(context.Owner, mbiError, message);
        return false;
    }
    if (isEdit && old.Name != definition.Name) {
        try {
            // The lock may still be held from moving the folder. Otherwise it is tried without
            // waiting, and a running scan just leaves the results under their old name.
            if (locks.Scan.IsHeld() || AcquireScheduledScanLock(locks.Scan, 0)) {
                RenameScheduleResults(definition, old.Name);
                // The call stands to the left of || so that the catalog is updated even if an
                // earlier attempt failed, while that earlier failure stays recorded.
                catalogFailed = !ReconcileScanCatalog(GetSavedScansFolder()) || catalogFailed;
            } else {
                LogDiagnostic("ScheduledScan", "The results of \"" + definition.Name +
                                                   "\" keep their name: a scheduled scan is running.");
            }
        } catch (...) {
            // Only logged: the schedule is registered at this point, and the names of old results
            // do not decide whether it was saved.
            LogDiagnostic("ScheduledScan", "Could not rename the results of \"" + definition.Name +
                                               "\": " + DescribeException(std::current_exception()));
        }
    }
    // Both locks go before the final message is shown, so a box left open blocks neither a scan
    // nor another window.
    locks.Scan.Release();
    locks.Management.Release();

    if (catalogFailed)
        note +=
            (note.empty() ? "" : kCrLf2) +
            std::string("The results folder was renamed, but the saved-scan catalog could not be updated. "
                        "Brenhavel will retry when saved scans are refreshed.");
    // The fresh list still holds this schedule as it was before the edit, so it is excluded and
    // the new definition asked instead. If the only logged-off schedule is edited to run when
    // logged on, both parts are false and lingering may be turned off.
    if (const std::string lingering =
            UpdateLingering(definition.RunWhenLoggedOff || AnyRunsLoggedOff(fresh, {definition.Id}));
        !lingering.empty())
        note += (note.empty() ? "" : kCrLf2) + lingering;
    if (!note.empty())
        Show(context.Owner, mbiWarning, note);
    return true;
}

// Removes the tasks first and their results afterwards. Each failure is collected and the work
// goes on, so one bad schedule does not keep the others; the user gets a single summary at the
// end.
void RemoveSchedules(const std::vector<TScheduledScanTaskInfo>& selected,
                     const TScheduleChangeContext& context) {
    if (selected.empty())
        return;
    std::string question =
        selected.size() == 1
            ? "Remove the schedule \"" + selected[0].Definition.Name +
                  "\" and permanently delete its saved scan results?\r\n\r\nThis cannot be undone."
            : "Remove the " + std::to_string(selected.size()) +
                  " selected schedules and permanently delete their saved scan results?\r\n\r\nThis cannot "
                  "be undone.";
    // Active runs are counted from the list the user saw, only to word the question.
    const auto active =
        std::count_if(selected.begin(), selected.end(),
                      [](const TScheduledScanTaskInfo& item) { return IsTaskActive(item.State); });
    if (active > 0)
        question += std::string(kCrLf2) + FormatCountOf(active, "selected scan is", "selected scans are") +
                    " running or waiting to run and will be stopped.";
    if (Show(context.Owner, mbiWarning, question, mbbYesNo, idNo) != idYes)
        return;

    TLocks locks;
    std::vector<TScheduledScanTaskInfo> fresh;
    if (!LockAndListAfresh(locks, context.Owner, fresh))
        return;
    // Every selected schedule is checked before the first is deleted, so one that is stale or gone
    // stops the whole removal with nothing changed.
    for (const TScheduledScanTaskInfo& item : selected) {
        const TScheduledScanTaskInfo* current = FindById(fresh, item.Definition.Id);
        if (!current || current->Definition.ToJson() != item.Definition.ToJson()) {
            Show(context.Owner, mbiInformation,
                 "One or more selected schedules changed in another Brenhavel window. Review the refreshed "
                 "list "
                 "and try again.");
            if (context.Reload)
                context.Reload();
            return;
        }
    }

    std::vector<std::string> problems;
    // Pointers into selected, which must stay unchanged until the folders are done. Only schedules
    // whose task was really removed get in, so a schedule that remains keeps its results.
    std::vector<const TScheduledScanTaskInfo*> deleted;
    std::vector<std::string> deletedIds;
    for (const TScheduledScanTaskInfo& item : selected) {
        try {
            DeleteScheduledScanTask(item.Definition.Id);
            deleted.push_back(&item);
            deletedIds.push_back(item.Definition.Id);
        } catch (...) {
            problems.push_back("\"" + item.Definition.Name + "\": the schedule could not be removed: " +
                               ErrorText(std::current_exception()));
        }
    }
    bool catalogFailed = false;
    if (!deleted.empty()) {
        try {
            // Unlike the tries in SaveSchedule this one waits, which gives a run stopped by the
            // removal time to finish and let go of the lock.
            if (AcquireScheduledScanLock(locks.Scan, kScheduleChangeLockTimeoutMs, {}) == lwAcquired) {
                for (const TScheduledScanTaskInfo* item : deleted) {
                    const std::string& folder = item->Definition.OutputDirectory;
                    // A folder that is already gone is the wanted outcome and no problem to
                    // report.
                    if (!FolderExists(folder))
                        continue;
                    // The path comes from the schedule's definition and may lie anywhere, so only
                    // folders inside the managed one are deleted with their contents.
                    if (!IsManagedScheduledFolder(folder)) {
                        problems.push_back(
                            "\"" + item->Definition.Name +
                            "\": the results folder is outside Brenhavel's managed Scheduled folder "
                            "and was kept.");
                        continue;
                    }
                    try {
                        DeleteResultsFolder(folder);
                    } catch (...) {
                        problems.push_back("\"" + item->Definition.Name +
                                           "\": the results folder could not be completely deleted: " +
                                           ErrorText(std::current_exception()));
                    }
                }
                // Once after all folders, also when some could not be deleted, so the catalog
                // follows what is left on disk.
                catalogFailed = !ReconcileScanCatalog(GetSavedScansFolder());
            } else {
                for (const TScheduledScanTaskInfo* item : deleted)
                    if (FolderExists(item->Definition.OutputDirectory))
                        problems.push_back(
                            "\"" + item->Definition.Name +
                            "\": the results folder was kept because a scheduled scan is running or "
                            "still shutting down.");
            }
        } catch (...) {
            problems.push_back("The results folders could not be cleaned up: " +
                               ErrorText(std::current_exception()));
        }
    }
    if (catalogFailed)
        problems.push_back("The saved-scan catalog could not be updated. Brenhavel will retry when saved "
                           "scans are refreshed.");
    // Only deleted ids are excluded. If two logged-off schedules were selected and one could not
    // be removed, that one still counts and lingering stays wanted.
    if (!deleted.empty())
        UpdateLingering(AnyRunsLoggedOff(fresh, deletedIds));
    locks.Scan.Release();
    locks.Management.Release();
    // Reload runs after partial failures too, so the window shows what remains before the summary
    // appears.
    if (context.Reload)
        context.Reload();
    if (!problems.empty()) {
        std::string text = std::string("The removal was only partially completed.") + kCrLf2;
        for (const std::string& line : problems)
            text += line + "\r\n";
        Show(context.Owner, mbiWarning, text);
    }
}

std::string BuildPendingScheduleData(const std::string& userSid, const TScheduledScanDefinition& definition) {
    // The NUL is added as a one-character string because a "\0" literal would be read as empty.
    // Account "abc" gives "abc", a NUL, then the JSON.
    return EncodeBase64Utf8(userSid + std::string(1, '\0') + definition.ToJson());
}

bool ReceivePendingSchedule(const std::string& data, TWindowHandle owner,
                            TScheduledScanDefinition& definition) {
    const std::string restoreError = "The pending scheduled scan could not be restored after elevation.";
    std::string payload;
    if (!TryDecodeBase64Utf8(data, payload)) {
        Show(owner, mbiError, restoreError);
        return false;
    }
    // The first NUL ends the account: for "abc" it is at 3 and the JSON starts at 4. Position 0
    // would mean an empty account, which is refused like a missing separator.
    const size_t separator = payload.find('\0');
    if (separator == std::string::npos || separator == 0) {
        Show(owner, mbiError,
             "The pending scheduled scan does not identify the user account that requested elevation.");
        return false;
    }
    const std::string current = CurrentUserSid();
    // An unknown current account is refused too. The check precedes parsing, so the caller's
    // definition is not touched for another user's data.
    if (current.empty() || !SameTextAscii(current, payload.substr(0, separator))) {
        Show(owner, mbiError,
             "Brenhavel was elevated under a different account. The schedule was not created because that "
             "account would own and run it.\r\n\r\nSign in with the account that should own the schedule, "
             "then "
             "start Brenhavel and create the schedule again.");
        return false;
    }
    if (!TScheduledScanDefinition::TryFromJson(payload.substr(separator + 1), definition)) {
        Show(owner, mbiError, restoreError);
        return false;
    }
    return true;
}

} // namespace bh
