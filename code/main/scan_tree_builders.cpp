/*
 * Connects the scan to the code that fills a tree, either by the root's own enumeration or from a
 * volume reader. CreateVolumeReader chooses the FAT32 or exFAT reader that
 * BuildTreeFromVolumeReader hands to the root. NTFS goes through CreateMftScanReader, whose result
 * wraps the NTFS reader; its ProcessMft comes before BuildTree, which hands that same reader to
 * the root.
 */
#include "main/scan_tree_builders.h"

#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"
#include "volume/exfat_reader.h"
#include "volume/fat32_reader.h"
#include "volume/ntfs_reader.h"
#include "volume/volume_exceptions.h"

namespace bh {

void EnumerateScanTree(TIndexedRootFolder& root) {
    root.CheckInitialize();
    root.WaitToComplete();
}

std::unique_ptr<TVolumeMetadataReader> CreateVolumeReader(TVolumeFileSystem fileSystem,
                                                          const IRawVolumeSourcePtr& source) {
    if (fileSystem == vfsFat32)
        return std::make_unique<TFat32Reader>(source);
    if (fileSystem == vfsExFat)
        return std::make_unique<TExFatReader>(source);
    // Any other value ends in an exception, so callers never get a null reader.
    throw EVolumeFormatError("Unsupported direct-scan filesystem");
}

void BuildTreeFromVolumeReader(TIndexedRootFolder& root, TVolumeMetadataReader& reader) {
    root.InitializeFromVolumeReader(&reader);
}

namespace {

class TNtfsMftScanReader final : public IMftScanReader {
public:
    // The mode arrives as a plain number and is cast without a check, so it must be one that
    // TRetrieveModes can represent.
    TNtfsMftScanReader(const TScanTarget& target, uint32_t retrieveMode, bool collectChildEntryCounts)
        : fReader(target.GetVolumeDevice(), target.RootPath, static_cast<TRetrieveModes>(retrieveMode),
                  collectChildEntryCounts) {}

    void SetOnProgress(TMftProgressCallback callback) override {
        fReader.SetOnMftProgress(std::move(callback));
    }
    void ProcessMft() override { fReader.ProcessMft(); }
    // The size is narrowed to 32 bits, which holds counts up to 4,294,967,295.
    uint32_t GetNodeCount() const override { return static_cast<uint32_t>(fReader.GetNodes().size()); }
    uint32_t GetNumFolders() const override { return fReader.GetNumFolders(); }
    uint32_t GetSkippedRecords() const override { return fReader.GetSkippedRecords(); }
    std::string GetDiagnosticState() const override { return fReader.GetDiagnosticState(); }
    void LogCorruptionDetails() override { fReader.LogCorruptionDetails(); }
    std::vector<TMftCorruptionRecord> GetCorruptionInfo(int64_t maxCount) override {
        std::vector<TMftCorruptionRecord> records;
        // Copies the file name and message into the scan's own record type, so callers need not
        // know the NTFS reader's types.
        for (const TNtfsCorruptionInfo& info : fReader.GetCorruptionInfo(maxCount))
            records.push_back({info.FileName, info.MessageText});
        return records;
    }
    bool TryGetCorruptionInfo(int64_t index, TMftCorruptionRecord& record) override {
        TNtfsCorruptionInfo info;
        // On false the caller's record is left as it was.
        if (!fReader.TryGetCorruptionInfo(index, info))
            return false;
        record = {info.FileName, info.MessageText};
        return true;
    }
    // The root is given the address of the reader held here, so this object must outlive the
    // build.
    void BuildTree(TIndexedRootFolder& root) override { root.InitializeFromNtfsReader(&fReader); }

private:
    TNtfsReader fReader;
};

} // namespace

std::unique_ptr<IMftScanReader> CreateMftScanReader(const TScanTarget& target, uint32_t retrieveMode,
                                                    bool collectChildEntryCounts) {
    return std::make_unique<TNtfsMftScanReader>(target, retrieveMode, collectChildEntryCounts);
}

} // namespace bh
