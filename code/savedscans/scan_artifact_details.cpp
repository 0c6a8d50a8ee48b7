// The properties of one saved-scan file: its header, its dates and size,
// and for a delta the counts of its delta block.

#include "foundation/file_time_helpers.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_stream.h"
#include "savedscans/delta_block.h"
#include "savedscans/saved_file_dates.h"
#include "savedscans/saved_scan.h"

namespace bh {

TScanArtifactDetails TSavedScan::GetArtifactDetails(const std::string& fileName) {
    TScanArtifactDetails details;
    TFileStatus status;
    {
        TFileStream stream(fileName, TFileMode::OpenRead);
        details.Header = ReadScanHeader(stream);
        details.RecordedDate = details.Header.CreateDate;
        details.FileSize = stream.GetSize();
        if (details.Header.ArtifactKind == sakDelta) {
            const TDeltaBlock block = ReadDeltaBlock(stream);
            details.HasDeltaStatistics = true;
            details.DeltaPayloadVersion = block.PayloadVersion;
            details.ChangedFolderCount = block.ChangedFolderCount;
            details.ChangedFileCount = block.ChangedFileCount;
            details.DeletedEntryCount = block.DeletedEntryCount;
        }
        // The dates of the file read, whatever its name leads to by now.
        if (const DWORD error = stream.GetStatus(status); error != ERROR_SUCCESS)
            RaiseOSError(error, fileName);
    }
    details.Header.FileName = fileName;
    ApplyFileCreationDate(details.Header, status);
    // A file system without birth times has no creation date to show.
    details.FileCreatedDate = FileTimeToDateTime(status.CreationTime);
    details.FileModifiedDate = FileTimeToDateTime(status.LastWriteTime);
    return details;
}

} // namespace bh
