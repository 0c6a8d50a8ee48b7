/*
 * Builds the lists of entries and errors and funnels reads through the volume source. An Id is an
 * entry's list position plus one, so lookups by Id index the vector directly, and path building
 * climbs parent Ids the same way. Reads and new entries both update the counters and then offer
 * progress, which is throttled by time. Dropping oversized files renumbers the list, so Ids
 * obtained earlier are stale afterwards and allocated sizes must be set before it.
 */
#include "volume/volume_metadata_reader.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/win32_error.h"
#include "volume/volume_exceptions.h"
#include "volume/volume_size_budget.h"
#include "volume/win32_safe_name.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>

namespace bh {

std::string GetVolumeFileSystemName(TVolumeFileSystem fileSystem) {
    switch (fileSystem) {
    case vfsFat32:
        return "FAT32";
    case vfsExFat:
        return "exFAT";
    default:
        return "unknown";
    }
}

TVolumeMetadataReader::TVolumeMetadataReader(IRawVolumeSourcePtr source) : fSource(std::move(source)) {
    // Tests the member, since the parameter has already been moved from.
    if (!fSource)
        throw EArgumentNilException("Source");
}

std::string TVolumeMetadataReader::GetDiagnosticState() const {
    return "Source=\"" + fSource->GetDescription() + "\"; Entries=" + std::to_string(fEntries.size()) +
           "; Folders=" + std::to_string(fFolderCount) + "; Errors=" + std::to_string(fErrors.size()) +
           "; BytesRead=" + std::to_string(fBytesRead) +
           "; MetadataBytes=" + std::to_string(fTotalMetadataBytes);
}

uint32_t TVolumeMetadataReader::AddEntry(uint32_t parentId, const std::string& name, uint32_t attributes,
                                         uint64_t logicalSize, uint64_t allocatedSize,
                                         const FILETIME& creationTime, const FILETIME& lastAccessTime,
                                         const FILETIME& lastWriteTime, bool win32ActionsSafe) {
    // Checked before the list is touched, so a rejected entry uses up no Id.
    if (name.empty())
        throw EVolumeFormatError("A volume entry has an empty name");
    const auto id = static_cast<uint32_t>(fEntries.size() + 1);
    fEntries.push_back(TVolumeEntry{id, parentId, name, attributes, logicalSize, allocatedSize, creationTime,
                                    lastAccessTime, lastWriteTime, win32ActionsSafe});
    if (attributes & kVolumeDirectoryAttribute)
        ++fFolderCount;
    // Comes after the folder count is raised, so both counts include this entry when a report goes
    // out.
    ReportProgress(false);
    return id;
}

void TVolumeMetadataReader::SetEntryAllocatedSize(uint32_t entryId, uint64_t allocatedSize) {
    // Id 0 stands for the root, which has no entry, and would wrap the index below.
    if (entryId == 0 || entryId > fEntries.size())
        throw EArgumentOutOfRangeException("EntryId");
    fEntries[entryId - 1].AllocatedSize = allocatedSize;
}

std::string TVolumeMetadataReader::GetEntryPath(uint32_t entryId) const {
    std::string path;
    // Parents stand earlier in the list, so the walk ends.
    while (entryId != 0 && entryId <= fEntries.size()) {
        const TVolumeEntry& entry = fEntries[entryId - 1];
        path = "/" + entry.Name + path;
        // Each step must go to a smaller Id; a parent that does not stand earlier ends the walk
        // with the path built so far.
        if (entry.ParentId >= entryId)
            break;
        entryId = entry.ParentId;
    }
    return path.empty() ? "/" : path;
}

void TVolumeMetadataReader::AddError(const std::string& path, const std::string& messageText,
                                     uint32_t errorCode) {
    fErrors.push_back(TVolumeReaderError{path, errorCode, messageText, IsWin32SafePath(path)});
}

void TVolumeMetadataReader::CheckCancelled() const {
    // Without a callback the scan cannot be cancelled.
    if (fIsCancelled && fIsCancelled())
        throw EVolumeScanCancelled("Volume scan cancelled");
}

TBytes TVolumeMetadataReader::ReadBytes(uint64_t offset, uint32_t count) {
    TBytes bytes(count);
    if (count > 0)
        ReadInto(offset, bytes.data(), count);
    return bytes;
}

void TVolumeMetadataReader::ReadInto(uint64_t offset, void* buffer, uint32_t count) {
    // Cancellation is noticed between reads, not during one; a read that raises adds nothing to
    // the byte count.
    CheckCancelled();
    fSource->ReadAt(offset, buffer, count);
    fBytesRead += count;
    ReportProgress(false);
}

void TVolumeMetadataReader::ReportProgress(bool force) {
    if (!fOnProgress)
        return;
    const uint32_t tick = GetTickCount();
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 it gives 32
    // ms, not a huge gap.
    if (!force && tick - fLastProgressTick < 100)
        return;
    fLastProgressTick = tick;
    fOnProgress(static_cast<int32_t>(fEntries.size()), fFolderCount, fBytesRead, fTotalMetadataBytes);
}

void TVolumeMetadataReader::SetTotalMetadataBytes(uint64_t value) {
    fTotalMetadataBytes = value;
    // Forced, so the new total is reported even within 100 ms of the last report.
    ReportProgress(true);
}

// Every total of the tree is a sum of the entries' sizes: in list order, each
// file's go into the budget; one that no longer fits is dropped, and the
// entries behind it move up (a file is nobody's parent, so only the Ids of
// the folders after it change).
void TVolumeMetadataReader::SkipEntriesBeyondSizeBudget() {
    TVolumeSizeBudget budget;
    std::vector<bool> dropped;
    for (size_t i = 0; i < fEntries.size(); ++i) {
        const TVolumeEntry& entry = fEntries[i];
        // Folders are kept without charging their sizes. A refused file takes nothing from the
        // budget, so a smaller one behind it may still fit.
        if ((entry.Attributes & kVolumeDirectoryAttribute) ||
            budget.TryTake(entry.LogicalSize, entry.AllocatedSize))
            continue;
        // Allocated at the first drop; while it is empty, nothing was dropped.
        if (dropped.empty())
            dropped.assign(fEntries.size(), false);
        dropped[i] = true;
        // The path is resolved here, while Ids still match list positions.
        AddError(GetEntryPath(entry.Id),
                 std::string(ChainTexts().FileSystem) +
                     " file sizes take the volume's totals past 2^63 - 1 bytes",
                 ERROR_FILE_CORRUPT);
    }
    if (dropped.empty())
        return;
    // Maps old Id to new Id; slot 0 stays 0, so children of the root remain there.
    std::vector<uint32_t> newIds(fEntries.size() + 1, 0);
    size_t kept = 0;
    for (size_t i = 0; i < fEntries.size(); ++i) {
        if (dropped[i])
            continue;
        newIds[i + 1] = static_cast<uint32_t>(++kept);
        TVolumeEntry& entry = fEntries[kept - 1];
        if (kept - 1 != i)
            entry = std::move(fEntries[i]);
        entry.Id = static_cast<uint32_t>(kept);
        // Parents come first, so their new Id is already known. If entry 2 of 4 is dropped, old 3
        // becomes 2, and its child, old 4, becomes 3 with ParentId 2.
        if (entry.ParentId < newIds.size())
            entry.ParentId = newIds[entry.ParentId];
    }
    const size_t skipped = fEntries.size() - kept;
    fEntries.resize(kept);
    LogDiagnostic(
        "VolumeReader",
        fmt::format("{}; Entries beyond the volume's size totals skipped. Count={}; LogicalBytes={}; "
                    "AllocatedBytes={}",
                    ChainTexts().FileSystem, skipped, budget.GetLogical(), budget.GetAllocated()));
}

// Scans only the message and never the inserted path, so quotes within the path are left alone.
// With path /a.jpg, the text [chain of "" loops] becomes [chain of "/a.jpg" loops].
std::string FillChainErrorPath(const std::string& message, const std::string& path) {
    std::string out;
    for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '"' && i + 1 < message.size() && message[i + 1] == '"') {
            out += "\"" + path + "\"";
            ++i;
        } else {
            out += message[i];
        }
    }
    return out;
}

} // namespace bh
