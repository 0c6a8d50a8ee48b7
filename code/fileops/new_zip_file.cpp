/*
 * Creates an empty archive under a free name, reads back its identity and later deletes it only if
 * that identity still fits. The functions pin the parent folder first and then work by name
 * relative to its handle, so looking and acting happen in the same folder even if its path is
 * changed meanwhile.
 */
#include "fileops/new_zip_file.h"

#include "fileops/unique_file_name.h"
#include "foundation/pinned_folder_chain.h"
#include "platform/directory_path.h"
#include "platform/entry_operations.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_system.h"

#include <memory>

namespace bh {

namespace {

// The end-of-central-directory record of an archive without entries.
constexpr char kEmptyZipArchive[22] = {0x50, 0x4B, 0x05, 0x06};
// Numbered names tried before giving up.
constexpr int kMaxNumberedNames = 10000;

[[noreturn]] void RaiseCreateError(const std::string& fileName, DWORD error) {
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + SysErrorMessage(error));
}

// Fills all fields but Path, which the caller sets. A folder or a symbolic link counts as no file.
bool IdentityAt(const TSafeDirectoryPathPin& folder, const std::string& name, TZipFileIdentity& identity) {
    TFileStatus status;
    if (StatAt(folder.GetHandle(), name.c_str(), status) != ERROR_SUCCESS || status.Kind != fkFile)
        return false;
    identity.Device = status.Device;
    identity.Inode = status.Inode;
    identity.Size = status.Size;
    identity.LastWriteTime = status.LastWriteTime;
    return true;
}

} // namespace

TZipFileIdentity CreateNewEmptyZipFile(const std::string& fileName) {
    const std::string path = NormalizeDirectoryPath(fileName);
    const std::string folderPath = ExtractFileDir(path);
    if (path.empty() || ExtractFileName(path).empty())
        RaiseCreateError(fileName, ERROR_INVALID_NAME);
    ForceDirectories(folderPath);
    std::unique_ptr<TSafeDirectoryPathPin> folder;
    if (DWORD e = PinDirectoryPath(folderPath, folder))
        RaiseCreateError(fileName, e);
    // The length is given because the record contains zero bytes: only 4 of the 22 are written
    // out, and a plain C string would end there.
    const std::string bytes(kEmptyZipArchive, sizeof(kEmptyZipArchive));
    for (int n = 0; n < kMaxNumberedNames; ++n) {
        const std::string candidate = NumberedFileName(path, n);
        const std::string name = ExtractFileName(candidate);
        // Creating exclusively is itself the test for a free name; a separate check beforehand
        // would leave a gap in which another program could take it. Only "exists" errors move on
        // to the next number, any other ends the search.
        DWORD e = CreateFileExclusiveAt(folder->GetHandle(), name.c_str(), bytes, 0666);
        if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
            continue;
        if (e != ERROR_SUCCESS)
            RaiseCreateError(candidate, e);
        TZipFileIdentity identity;
        identity.Path = candidate;
        if (!IdentityAt(*folder, name, identity))
            RaiseCreateError(candidate, ERROR_FILE_NOT_FOUND);
        return identity;
    }
    RaiseCreateError(fileName, ERROR_FILE_EXISTS);
}

// On false, identity.Path may already have been overwritten, so the result must be tested before
// identity is used.
bool GetZipFileIdentity(const std::string& path, TZipFileIdentity& identity) {
    const std::string normalized = NormalizeDirectoryPath(path);
    std::unique_ptr<TSafeDirectoryPathPin> folder;
    if (normalized.empty() || PinDirectoryPath(ExtractFileDir(normalized), folder) != ERROR_SUCCESS)
        return false;
    identity.Path = normalized;
    return IdentityAt(*folder, ExtractFileName(normalized), identity);
}

// Size and write time take part, so an identity taken at creation no longer fits once the archive
// has been packed; a fresh one from GetZipFileIdentity is needed then.
bool DeleteZipFileIfUnchanged(const TZipFileIdentity& identity) {
    std::unique_ptr<TSafeDirectoryPathPin> folder;
    if (identity.Path.empty() || PinDirectoryPath(ExtractFileDir(identity.Path), folder) != ERROR_SUCCESS)
        return false;
    const std::string name = ExtractFileName(identity.Path);
    TZipFileIdentity now;
    if (!IdentityAt(*folder, name, now) || now.Device != identity.Device || now.Inode != identity.Inode ||
        now.Size != identity.Size || !(now.LastWriteTime == identity.LastWriteTime))
        return false;
    return RemoveEntryAt(folder->GetHandle(), name.c_str(), false) == ERROR_SUCCESS;
}

} // namespace bh
