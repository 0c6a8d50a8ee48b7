/*
 * Turns a project file on disk into XML metadata and gives up as soon as the file stops matching
 * its scan entry. Load calls ReadText, which first checks the entry against the scan tree, then
 * opens the file, compares its status with the entry, reads it and compares the status once more.
 * The options stay fixed after construction. The const methods change only the per-device answer
 * map, which has its own lock, so threads can share one loader.
 */
#include "storage/project_metadata_loader.h"

#include "platform/device_volume_serial.h"
#include "platform/file_attributes.h"
#include "platform/file_status.h"
#include "platform/read_only_file.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_root_folder.h"

namespace bh {

namespace {

// Leaves a lone "/" in place, so that the root stays distinct from an empty path: "/a//" becomes
// "/a" and "//" becomes "/".
std::string_view WithoutTrailingSeparator(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

bool IsSafeEntry(const TIndexedFile* entry) {
    return entry->GetWin32ActionsSafe() && !(entry->GetAttributes() & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

TProjectMetadataLoader::TProjectMetadataLoader(TProjectMetadataLoaderOptions options)
    : fOptions(std::move(options)) {}

TNameComparison TProjectMetadataLoader::Comparison() const {
    return fOptions.CurrentScan ? fOptions.CurrentScan->GetComparison() : TNameComparison::Exact;
}

bool TProjectMetadataLoader::IsRecordedScanError(const std::string& path) const {
    std::string_view within = WithoutTrailingSeparator(path);
    if (within.empty())
        return false;
    const TNameComparison comparison = Comparison();
    for (const TScanError& error : fOptions.ScanErrors) {
        std::string_view failed = WithoutTrailingSeparator(error.FileName);
        if (SameNames(failed, within, comparison))
            return true;
        // The failed path must go on with a "/" right behind the prefix: for "/a/b" an error at
        // "/a/b/c" counts, one at "/a/bc" does not. The root needs its own test because its
        // separator is the prefix itself.
        if (within == "/" ? failed.starts_with("/")
                          : failed.size() > within.size() && failed[within.size()] == '/' &&
                                SameNames(failed.substr(0, within.size()), within, comparison))
            return true;
    }
    return false;
}

bool TProjectMetadataLoader::IsOnScannedVolume(uint64_t device) const {
    const uint32_t scanned = fOptions.CurrentScan ? fOptions.CurrentScan->GetVolumeSerialNumber() : 0;
    if (scanned == 0)
        return false;
    // The lock also covers the device query, so threads that meet the same new device wait for one
    // answer instead of each asking.
    std::lock_guard lock(fSerialLock);
    auto known = fScannedVolumeByDevice.find(device);
    if (known == fScannedVolumeByDevice.end())
        known = fScannedVolumeByDevice.emplace(device, IsDeviceOfVolume(device, scanned)).first;
    return known->second;
}

bool TProjectMetadataLoader::ReadText(const std::string& fileName, std::string& text,
                                      const TIndexedFile* expectedFile) const {
    text.clear();
    if (!fOptions.ReadsAllowed || IsReadCancelled(fOptions.IsCancelled))
        return false;
    // A caller that passes no entry skips the path, link, volume, size and time comparisons with
    // the scan.
    if (expectedFile) {
        const TIndexedFolder* parent = expectedFile->GetParent();
        if (!fOptions.CurrentScan || !parent ||
            !SameNames(expectedFile->GetFullPath(), fileName, Comparison()) || !IsSafeEntry(expectedFile) ||
            !IsSafeEntry(parent) || IsRecordedScanError(expectedFile->GetFullPath()))
            return false;
    }
    // Opened below its pinned folder, never through a link, only a regular file.
    TReadOnlyFile file;
    TFileStatus opened;
    if (file.Open(fileName, rpSequential, &opened) != ERROR_SUCCESS)
        return false;
    const int64_t size = file.GetSize();
    // Tested before the buffer is allocated; a file of exactly 16 MiB still passes.
    if (size < 0 || size > kMaximumProjectFileSize)
        return false;
    if (expectedFile && (!IsOnScannedVolume(opened.Device) || size != expectedFile->GetSize() ||
                         !(opened.LastWriteTime == expectedFile->GetLastWriteTime())))
        return false;
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t got = 0;
    // A short read is a failure, since the rest of the buffer would still hold the zero bytes it
    // was filled with.
    if (file.ReadAt(0, bytes.data(), bytes.size(), got) != ERROR_SUCCESS || got != bytes.size())
        return false;
    // Writers cannot be locked out: the file must not have changed while it was read.
    TFileStatus after;
    if (file.Stat(after) != ERROR_SUCCESS || after.Size != opened.Size ||
        !(after.LastWriteTime == opened.LastWriteTime))
        return false;
    return DecodeProjectFileText(bytes, text);
}

bool TProjectMetadataLoader::Load(const std::string& projectPath, const TIndexedFile* expectedFile,
                                  std::unique_ptr<TProjectXmlMetadata>& metadata,
                                  int32_t& nodeVisitCount) const {
    // Both results are set before anything can fail, so a caller never sees values left from an
    // earlier call.
    nodeVisitCount = 0;
    metadata = std::make_unique<TProjectXmlMetadata>();
    std::string text;
    if (!ReadText(projectPath, text, expectedFile) || IsReadCancelled(fOptions.IsCancelled))
        return false;
    return CollectProjectXmlMetadata(text, Comparison(), fOptions.IsCancelled, *metadata, nodeVisitCount);
}

} // namespace bh
