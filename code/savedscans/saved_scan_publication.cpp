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

// Rewrites a version 3 file as version 5 (the oldest layout with a display
// name) with the same records. The file keeps its modification time; its
// creation time cannot be set again.
void UpgradeVersion3(const std::string& fileName, const std::string& displayName) {
    const std::string work = fileName + ".metadata.tmp";
    DeleteFileByPath(work);
    TFileStatus status;
    const bool haveTimes = StatPath(fileName, status) == ERROR_SUCCESS;
    try {
        TScanHeader header;
        std::string records;
        {
            TFileStream in(fileName, TFileMode::OpenRead);
            header = ReadScanHeader(in);
            if (header.Version != 3)
                throw EStreamError("Only version 3 saved scans can be upgraded in place.");
            records = TStreamHelper::ReadAnsiChars(in, static_cast<int32_t>(RemainingBytes(in)));
        }
        if (const DWORD error = CreatePrivateNewFile(work); error != ERROR_SUCCESS)
            RaiseFileError("Could not update the saved scan: ", error);
        {
            TScanHeader upgraded;
            upgraded.Version = 5;
            upgraded.Flags = SavedScansSubfolderOf(fileName) == "Automatic" ? kScanFlagAutomatic : 0;
            upgraded.DisplayName = displayName;
            upgraded.NumFolders = header.NumFolders;
            upgraded.NumFiles = header.NumFiles;
            upgraded.CreateDate = header.CreateDate;
            upgraded.RootFolder = header.RootFolder;
            TFileStream out(work, TFileMode::OpenWrite);
            WriteScanHeader(out, upgraded);
            TStreamHelper::WriteAnsiChars(out, records);
        }
        if (const DWORD error = FlushFileToDisk(work); error != ERROR_SUCCESS)
            RaiseFileError("Could not update the saved scan: ", error);
        if (const DWORD error = ReplaceFileDurably(work, fileName); error != ERROR_SUCCESS)
            RaiseFileError("Could not update the saved scan: ", error);
    } catch (...) {
        DeleteFileByPath(work);
        throw;
    }
    if (haveTimes)
        SetFileLastWriteTime(fileName, status.LastWriteTime);
}

} // namespace

std::string TSavedScan::CreatePublicationTempFileName(const std::string& DestinationFileName) {
    const std::string destination = NormalizeDirectoryPath(DestinationFileName);
    if (destination.empty())
        throw EArgumentException("A saved-scan destination is required");
    const std::string folder = ExtractFileDir(destination);
    for (int i = 0; i < kTemporaryNameTries; ++i) {
        TGUID guid;
        if (!CreateGuid(guid))
            throw EOSError("Unable to create a temporary saved-scan name", ERROR_GEN_FAILURE);
        const std::string candidate = JoinPath(folder, GuidToHex(guid) + ".tmp");
        const DWORD error = CreatePrivateNewFile(candidate);
        if (error == ERROR_SUCCESS)
            return candidate;
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            RaiseFileError("Could not create the temporary saved scan: ", error);
    }
    throw EOSError("Unable to create a unique temporary saved-scan name", ERROR_FILE_EXISTS);
}

void TSavedScan::PublishTemporaryFile(const std::string& TempFileName,
                                      const std::string& DestinationFileName) {
    const std::string temp = NormalizeDirectoryPath(TempFileName);
    const std::string destination = NormalizeDirectoryPath(DestinationFileName);
    if (temp.empty() || destination.empty() || ExtractFileDir(temp) != ExtractFileDir(destination))
        throw EArgumentException("The temporary saved scan must be in the destination folder");
    if (const DWORD error = FlushFileToDisk(temp); error != ERROR_SUCCESS)
        RaiseFileError("Could not flush the saved scan: ", error);
    if (const DWORD error = ReplaceFileDurably(temp, destination); error != ERROR_SUCCESS)
        RaiseFileError("Could not save scan: ", error);
}

void TSavedScan::SetDisplayName(const std::string& FileName, const std::string& DisplayName) {
    const TScanHeader header = GetHeader(FileName);
    if (header.Version == 3)
        return UpgradeVersion3(FileName, DisplayName);
    if (header.Version < 3)
        throw EStreamError("This saved scan does not support editable names.");
    const TDisplayNameField field = MakeDisplayNameField(DisplayName);
    // A write-back that does not reach the disk is a failed rename.
    const DWORD error =
        WriteFileRangeDurably(FileName, kDisplayNameOffset,
                              std::string_view(reinterpret_cast<const char*>(field.data()), field.size()));
    if (error != ERROR_SUCCESS)
        RaiseFileError("Could not update the saved scan: ", error);
}

} // namespace bh
