#pragma once
// The three ways a scan tree is built: the root enumerates itself, or it is
// built from a processed FAT32/exFAT reader or NTFS reader. A way whose
// builder this build lacks says so, and the scan enumerates instead.

#include "scan/scan_target.h"
#include "volume/volume_metadata_reader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

class TIndexedRootFolder;

// The root enumerates its whole tree on bounded parallel tasks; returns when
// all folders are done.
void EnumerateScanTree(TIndexedRootFolder& root);

// The FAT32 or exFAT reader of a raw volume; raises EVolumeFormatError for
// any other file system.
std::unique_ptr<TVolumeMetadataReader> CreateVolumeReader(TVolumeFileSystem fileSystem,
                                                          const IRawVolumeSourcePtr& source);

// The tree from a processed FAT32/exFAT reader.
void BuildTreeFromVolumeReader(TIndexedRootFolder& root, TVolumeMetadataReader& reader);

// A skipped master-file-table record.
struct TMftCorruptionRecord {
    std::string FileName;
    std::string MessageText;
};

using TMftProgressCallback = std::function<void(uint32_t current, uint32_t total, uint32_t folders)>;

// The NTFS master-file-table reader of one volume and the build of a tree
// from it, as the scan uses them.
class IMftScanReader {
public:
    virtual ~IMftScanReader() = default;
    virtual void SetOnProgress(TMftProgressCallback callback) = 0;
    virtual void ProcessMft() = 0;
    virtual uint32_t GetNodeCount() const = 0;
    virtual uint32_t GetNumFolders() const = 0;
    virtual uint32_t GetSkippedRecords() const = 0;
    virtual std::string GetDiagnosticState() const = 0;
    virtual void LogCorruptionDetails() = 0;
    virtual std::vector<TMftCorruptionRecord> GetCorruptionInfo(int64_t maxCount) = 0;
    virtual bool TryGetCorruptionInfo(int64_t index, TMftCorruptionRecord& info) = 0;
    virtual void BuildTree(TIndexedRootFolder& root) = 0;
};

// The retrieve mode the scan asks of the NTFS reader.
constexpr uint32_t kMftScanRetrieveMode = 0x0102;

// Opens the target's volume for reading its master file table, with the
// target's root as the path of the volume's root; raises when it cannot.
std::unique_ptr<IMftScanReader> CreateMftScanReader(const TScanTarget& target, uint32_t retrieveMode,
                                                    bool collectChildEntryCounts);

} // namespace bh
