#pragma once
// Reads the project files the scan found, making sure each is still the
// very file of the scan (same volume, size and last-write time, no link on
// its way) and extracting what its XML says about output folders and
// referenced projects. One loader serves a whole analysis run and may be
// used by several threads at once.

#include "scan/scan_error.h"
#include "storage/project_xml_metadata.h"
#include "storage/read_cancellation.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh {

class TIndexedFile;
class TIndexedRootFolder;

struct TProjectMetadataLoaderOptions {
    // The scan whose files are read.
    const TIndexedRootFolder* CurrentScan = nullptr;
    // The scan's failed folders and entries: nothing at or below them is read.
    std::vector<TScanError> ScanErrors{};
    TReadCancellationCheck IsCancelled{};
    // False when files of the scanned volume may not be read at all.
    bool ReadsAllowed = false;
};

class TProjectMetadataLoader {
public:
    explicit TProjectMetadataLoader(TProjectMetadataLoaderOptions options);

    // Files above this size are not read.
    static constexpr int64_t kMaximumProjectFileSize = 16 * 1024 * 1024;

    // The whole file as text (see DecodeProjectFileText). `expectedFile` is
    // the file's scan entry, or null when only a path is known; with it the
    // file must still be that entry: same path, addressable and no link, not
    // below a failed folder, on the scanned volume, same size and last-write
    // time, unchanged while it is read. False (with `text` empty) otherwise.
    bool ReadText(const std::string& fileName, std::string& text, const TIndexedFile* expectedFile) const;

    // Reads and walks the project file. `metadata` is always a new object
    // (also on False); the result is its Valid. Never raises for anything
    // the file holds.
    bool Load(const std::string& projectPath, const TIndexedFile* expectedFile,
              std::unique_ptr<TProjectXmlMetadata>& metadata, int32_t& nodeVisitCount) const;

    // True when a scan error names the path or an entry below it.
    bool IsRecordedScanError(const std::string& path) const;

private:
    TNameComparison Comparison() const;
    bool IsOnScannedVolume(uint64_t device) const;

    const TProjectMetadataLoaderOptions fOptions;
    // Whether a device holds the scanned volume, asked once per device.
    mutable std::mutex fSerialLock;
    mutable std::unordered_map<uint64_t, bool> fScannedVolumeByDevice;
};

} // namespace bh
