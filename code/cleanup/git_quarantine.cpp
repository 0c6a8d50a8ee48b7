/*
 * Isolates a repository by renaming it into a newly made sibling folder, then either renames it
 * back or hands it to the Trash. QuarantineRepository fills a TQuarantine with the paths,
 * identities and open descriptor that the later steps take. Restoring and trashing both read the
 * identities at the quarantined path again and refuse to move anything else. The renames go
 * through handles of pinned parent folders, so a parent path that is swapped meanwhile does not
 * redirect them.
 */
#include "cleanup/git_quarantine.h"

#include "cleanup/git_preflight.h"
#include "fileops/trash_folder.h"
#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/entry_operations.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/guid.h"
#include "platform/known_folders.h"
#include "platform/safe_directory_path_pin.h"

#include <memory>

namespace bh {

namespace {

constexpr uint32_t kPrivateFolderMode = 0700;

// Null stands for every failure: the link flag and the error code are dropped here, so callers
// choose their own error.
std::unique_ptr<TSafeDirectoryPathPin> Pin(const std::string& path) {
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    bool isLink = false;
    DWORD error = ERROR_SUCCESS;
    TSafeDirectoryPathPin::TryCreate(path, pin, isLink, error);
    return pin;
}

// The GUID's usual text form without braces.
std::string NewQuarantineName() {
    TGUID guid;
    if (!CreateGuid(guid))
        return {};
    const std::string text = GuidToString(guid);
    // Drops the first and last character, the braces: a text of 38 characters gives substr(1, 36),
    // and with the 19 of the prefix a name of 55.
    return kQuarantinePrefix + text.substr(1, text.size() - 2);
}

const char kRestoreFailed[] = " Brenhavel could not safely restore the original path; review ";

} // namespace

bool CaptureRepositoryIdentities(const std::string& path, TDirectoryIdentities& identities) {
    // Cleared first and filled only once both reads succeed, so a caller that ignores the result
    // can test for an empty list instead.
    identities.clear();
    TCacheRootIdentity folder, gitFolder;
    if (!TryGetDirectoryIdentity(path, folder) || !TryGetDirectoryIdentity(path + "/.git", gitFolder))
        return false;
    identities = {folder, gitFolder};
    return true;
}

// Paths are left out because a rename changes them but not the device and inode. Two empty lists
// count as the same, so a caller must make sure that at least one side holds identities.
bool SameDirectoryObjects(const TDirectoryIdentities& a, const TDirectoryIdentities& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!a[i].SameDirectory(b[i]))
            return false;
    return true;
}

bool SameDirectoryIdentities(const TDirectoryIdentities& a, const TDirectoryIdentities& b) {
    if (!SameDirectoryObjects(a, b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameGitPath(a[i].Path, b[i].Path))
            return false;
    return true;
}

bool QuarantineRepository(const std::string& repositoryPath, const TDirectoryIdentities& expected,
                          TQuarantine& quarantine, std::string& errorText) {
    quarantine = {};
    errorText.clear();
    // Checked before anything is made on disk: expected[0] is read below, and the arrival check
    // needs the ".git" entry too.
    if (expected.size() != 2) {
        errorText = "The reviewed directory identity is incomplete.";
        return false;
    }
    const std::string path = NormalizeGitPath(repositoryPath);
    const std::string parentPath = ExtractFileDir(path);
    const std::string name = ExtractFileName(path);
    const std::string folderName = NewQuarantineName();
    std::unique_ptr<TSafeDirectoryPathPin> parent = Pin(parentPath);
    // Everything that can fail without touching the disk is tested together, so this exit has no
    // folder to take away. A GUID that could not be made is reported with the same error.
    if (path.empty() || name.empty() || folderName.empty() || !parent) {
        errorText = SysErrorMessage(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Private to us, and hidden by its leading ".".
    if (DWORD error = MakeDirectoryAt(parent->GetHandle(), folderName.c_str(), kPrivateFolderMode)) {
        errorText = SysErrorMessage(error);
        return false;
    }
    const std::string folderPath = JoinPath(parentPath, folderName);
    // The reviewed folder, held open: whatever happens to names from here
    // on, it says where the repository is.
    auto repository = std::make_shared<TUniqueFd>();
    // The status is read from the descriptor, not the name, so the object compared is the very one
    // held open. Only the folder is compared here; its ".git" is checked after the move.
    TFileStatus status;
    if (OpenDirectoryAt(parent->GetHandle(), name.c_str(), *repository) != ERROR_SUCCESS ||
        StatAt(repository->Get(), "", status) != ERROR_SUCCESS ||
        !expected[0].SameDirectory(MakeDirectoryIdentity(path, status.Device, status.Inode))) {
        errorText = "The repository identity changed during quarantine.";
        RemoveEmptyDirectory(folderPath);
        return false;
    }
    quarantine.Repository = repository;
    std::unique_ptr<TSafeDirectoryPathPin> folder;
    bool isLink = false;
    DWORD error = ERROR_SUCCESS;
    if (!parent->TryCreateChild(folderName.c_str(), folder, isLink, error)) {
        // A refused child may come without an error code, for instance when only isLink was set; a
        // code is put in so that the message is not one of success.
        errorText = SysErrorMessage(error != ERROR_SUCCESS ? error : ERROR_CANT_RESOLVE_FILENAME);
        RemoveEmptyDirectory(folderPath);
        return false;
    }
    if (DWORD moveError = MoveEntryAt(parent->GetHandle(), name.c_str(), folder->GetHandle(), name.c_str())) {
        errorText = SysErrorMessage(moveError);
        RemoveEmptyDirectory(folderPath);
        return false;
    }
    // Recorded as soon as the rename succeeds and before the arrival check, because from here on
    // the failure text must be able to say where the repository lies.
    quarantine.QuarantinedPath = JoinPath(folderPath, name);
    quarantine.QuarantineParent = folderPath;
    // Compared as objects, since the path is new by now. The fresh identities are kept because
    // they carry the quarantined paths, which the move to the Trash compares as well.
    TDirectoryIdentities arrived;
    if (CaptureRepositoryIdentities(quarantine.QuarantinedPath, arrived) &&
        SameDirectoryObjects(arrived, expected)) {
        quarantine.Identities = std::move(arrived);
        return true;
    }
    errorText = "The repository identity changed during quarantine.";
    if (!RestoreQuarantinedRepository(quarantine.QuarantinedPath, path, folderPath, expected))
        errorText += kRestoreFailed + LocateQuarantinedRepository(quarantine) + ".";
    return false;
}

std::string LocateQuarantinedRepository(const TQuarantine& quarantine) {
    const std::string now = quarantine.Repository ? GetPathOfOpenFolder(quarantine.Repository->Get()) : "";
    return now.empty() ? quarantine.QuarantinedPath : now;
}

bool RestoreQuarantinedRepository(const std::string& quarantinedPath, const std::string& originalPath,
                                  const std::string& quarantineParent, const TDirectoryIdentities& expected) {
    const std::string from = NormalizeGitPath(quarantinedPath);
    const std::string to = NormalizeGitPath(originalPath);
    // The parent must be the quarantine folder itself, as that folder is removed after the move
    // back. An empty quarantineParent fails here too.
    if (from.empty() || to.empty() || ExtractFileDir(from) != NormalizeGitPath(quarantineParent))
        return false;
    TDirectoryIdentities present;
    if (!DirectoryExists(from) || !CaptureRepositoryIdentities(from, present) ||
        !SameDirectoryObjects(present, expected))
        return false;
    std::unique_ptr<TSafeDirectoryPathPin> source = Pin(ExtractFileDir(from));
    std::unique_ptr<TSafeDirectoryPathPin> target = Pin(ExtractFileDir(to));
    if (!source || !target)
        return false;
    // Never over an entry that took the original place meanwhile.
    if (DWORD error = MoveEntryAt(source->GetHandle(), ExtractFileName(from).c_str(), target->GetHandle(),
                                  ExtractFileName(to).c_str())) {
        LogDiagnostic("FileOperation", "Quarantined repository not restored; Path=" + Quoted(from) +
                                           "; Error=" + std::to_string(error));
        return false;
    }
    RemoveEmptyDirectory(quarantineParent);
    return true;
}

void RemoveEmptyDirectory(const std::string& path) {
    const std::string normalized = NormalizeGitPath(path);
    // The root has no parent to remove it from. The result of the removal below is ignored: a
    // folder that still holds something stays.
    if (normalized.empty() || normalized == "/")
        return;
    if (std::unique_ptr<TSafeDirectoryPathPin> parent = Pin(ExtractFileDir(normalized)))
        RemoveEntryAt(parent->GetHandle(), ExtractFileName(normalized).c_str(), /*isDirectory=*/true);
}

DWORD MoveQuarantinedRepositoryToTrash(const std::string& quarantinedPath, const std::string& originalPath,
                                       const TDirectoryIdentities& expected) {
    const std::string path = NormalizeGitPath(quarantinedPath);
    TDirectoryIdentities present;
    // Paths count here, so `expected` must be the identities read after the quarantine. Those from
    // the review name the original path and would give ERROR_RETRY.
    if (path.empty() || expected.size() != 2 || !CaptureRepositoryIdentities(path, present) ||
        !SameDirectoryIdentities(present, expected))
        return ERROR_RETRY;
    std::unique_ptr<TSafeDirectoryPathPin> parent = Pin(ExtractFileDir(path));
    if (!parent)
        return ERROR_PATH_NOT_FOUND;
    std::unique_ptr<TTrashFolder> trash;
    if (DWORD error = TTrashFolder::Open(parent->GetPath(), trash))
        return error;
    return trash->MoveIn(*parent, ExtractFileName(path), NormalizeGitPath(originalPath),
                         expected[0].GetEntryIdentity());
}

} // namespace bh
