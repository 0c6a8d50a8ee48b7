// Publishing a new saved scan (a private temporary file beside the
// destination, flushed and renamed onto it) and renaming a saved scan in
// place.

#include "foundation/stream_helper.h"
#include "platform/directory_path.h"
#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_text.h"
#include "savedscans/scan_origin.h"

namespace bh {

namespace {

constexpr int kTemporaryNameTries = 16;
constexpr int64_t kDisplayNameOffset = 16;

[[noreturn]] void RaiseFileError(const std::string& lead, DWORD error) {
    throw EOSError(lead + SysErrorMessage(error), error);
}

// Rewrites a version 3 file, open as `in`, as version 5 (the oldest layout
// with a display name) with the same records, through a private new file
// renamed onto it. The file keeps its modification time; its creation time
// cannot be set again.
void UpgradeVersion3(TFileStream& in, const TScanHeader& header, const std::string& displayName) {
    const std::string& fileName = in.GetFileName();
    std::unique_ptr<TPrivateNewFile> work;
    if (const DWORD error = TPrivateNewFile::Create(fileName + ".metadata.tmp", work); error != ERROR_SUCCESS)
        RaiseFileError("Could not update the saved scan: ", error);
    try {
        const std::string records =
            TStreamHelper::ReadAnsiChars(in, static_cast<int32_t>(RemainingBytes(in)));
        TScanHeader upgraded;
        upgraded.Version = 5;
        upgraded.Flags = SavedScansSubfolderOf(fileName) == "Automatic" ? kScanFlagAutomatic : 0;
        upgraded.DisplayName = displayName;
        upgraded.NumFolders = header.NumFolders;
        upgraded.NumFiles = header.NumFiles;
        upgraded.CreateDate = header.CreateDate;
        upgraded.RootFolder = header.RootFolder;
        WriteScanHeader(*work, upgraded);
        TStreamHelper::WriteAnsiChars(*work, records);
        TFileStatus status;
        if (in.GetStatus(status) == ERROR_SUCCESS)
            work->SetLastWriteTime(status.LastWriteTime);
        if (const DWORD error = work->Publish(ExtractFileName(fileName)); error != ERROR_SUCCESS)
            RaiseFileError("Could not update the saved scan: ", error);
    } catch (...) {
        work->Discard();
        throw;
    }
}

} // namespace

std::unique_ptr<TPrivateNewFile>
TSavedScan::CreatePublicationTempFile(const std::string& destinationFileName) {
    const std::string destination = NormalizeDirectoryPath(destinationFileName);
    if (destination.empty())
        throw EArgumentException("A saved-scan destination is required");
    const std::string folder = ExtractFileDir(destination);
    for (int i = 0; i < kTemporaryNameTries; ++i) {
        TGUID guid;
        if (!CreateGuid(guid))
            throw EOSError("Unable to create a temporary saved-scan name", ERROR_GEN_FAILURE);
        std::unique_ptr<TPrivateNewFile> file;
        const DWORD error = TPrivateNewFile::Create(JoinPath(folder, GuidToHex(guid) + ".tmp"), file);
        if (error == ERROR_SUCCESS)
            return file;
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            RaiseFileError("Could not create the temporary saved scan: ", error);
    }
    throw EOSError("Unable to create a unique temporary saved-scan name", ERROR_FILE_EXISTS);
}

void TSavedScan::PublishTemporaryFile(TPrivateNewFile& tempFile, const std::string& destinationFileName) {
    const std::string temp = NormalizeDirectoryPath(tempFile.GetFileName());
    const std::string destination = NormalizeDirectoryPath(destinationFileName);
    if (temp.empty() || destination.empty() || ExtractFileDir(temp) != ExtractFileDir(destination))
        throw EArgumentException("The temporary saved scan must be in the destination folder");
    if (const DWORD error = tempFile.Publish(ExtractFileName(destination)); error != ERROR_SUCCESS)
        RaiseFileError("Could not save scan: ", error);
}

void TSavedScan::SetDisplayName(const std::string& fileName, const std::string& displayName) {
    std::unique_ptr<TFileStream> file;
    if (const DWORD error = TFileStream::TryOpen(fileName, TFileMode::OpenReadWrite, file)) {
        // A file that cannot be read either raises as every reader does; one
        // that only cannot be written (read-only, immutable) is a failed update.
        TFileStream readable(fileName, TFileMode::OpenRead);
        if (ReadScanHeader(readable).Version < 3)
            throw EStreamError("This saved scan does not support editable names.");
        RaiseFileError("Could not update the saved scan: ", error);
    }
    const TScanHeader header = ReadScanHeader(*file);
    if (header.Version == 3)
        return UpgradeVersion3(*file, header, displayName);
    SetDisplayName(*file, displayName);
}

void TSavedScan::SetDisplayName(TFileStream& file, const std::string& displayName) {
    const TScanHeader header = ReadScanHeader(file);
    if (header.Version < 4)
        throw EStreamError("This saved scan does not support editable names.");
    const TDisplayNameField field = MakeDisplayNameField(displayName);
    file.SetPosition(kDisplayNameOffset);
    TStreamHelper::WriteAnsiChars(
        file, std::string_view(reinterpret_cast<const char*>(field.data()), field.size()));
    // A write-back that does not reach the disk is a failed rename.
    if (const DWORD error = file.FlushToDisk(); error != ERROR_SUCCESS)
        RaiseFileError("Could not update the saved scan: ", error);
}

} // namespace bh
