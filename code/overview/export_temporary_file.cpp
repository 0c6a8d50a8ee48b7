/*
 * The constructor creates the file and keeps only its path, the caller fills it through that path,
 * and Publish comes last, as only its success stops the destructor from deleting the file.
 */
#include "overview/export_temporary_file.h"

#include "platform/directory_path.h"
#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/guid.h"
#include "platform/known_folders.h"

namespace bh {

TExportTemporaryFile::TExportTemporaryFile(const std::string& target) {
    const std::string normalized = NormalizeDirectoryPath(target);
    fTarget = normalized.empty() ? target : normalized;
    TGUID guid;
    if (!CreateGuid(guid))
        throw EOSError("Unable to create a temporary export file name", ERROR_GEN_FAILURE);
    // A rename can replace a file in one step only within one file system, hence the target's own
    // folder.
    const std::string path = JoinPath(ExtractFileDir(fTarget), GuidToHex(guid) + ".tmp");
    if (const DWORD error = CreatePrivateNewFile(path))
        throw EFCreateError("Cannot create file \"" + path + "\". " + SysErrorMessage(error));
    fPath = path;
}

TExportTemporaryFile::~TExportTemporaryFile() {
    if (!fPublished)
        DeleteFileByPath(fPath);
}

void TExportTemporaryFile::Publish() {
    // Mode and flush come before the rename, so that the target's name never leads to a file still
    // private or unflushed; the first error skips the later steps.
    DWORD error = SetFileMode(fPath, ReplacementFileMode(fTarget));
    if (error == ERROR_SUCCESS)
        error = FlushFileToDisk(fPath);
    if (error == ERROR_SUCCESS)
        error = ReplaceFileDurably(fPath, fTarget);
    if (error != ERROR_SUCCESS)
        throw EOSError("Unable to save \"" + fTarget + "\": " + SysErrorMessage(error), error);
    fPublished = true;
}

} // namespace bh
