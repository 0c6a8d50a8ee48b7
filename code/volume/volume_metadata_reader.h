#pragma once
// What the FAT32 and exFAT readers share: the entry and error lists, counted
// reads through the volume source, progress at a bounded rate and
// cancellation. The caller creates a reader class with a source, sets
// OnProgress and IsCancelled, calls Process once and takes Entries and Errors.

#include "volume/metadata_fields.h"
#include "volume/raw_volume_source.h"
#include "volume/volume_entry.h"

#include <functional>
#include <string>
#include <vector>

namespace bh {

class TVolumeMetadataReader {
public:
    // Raises EArgumentNilException "Source" without a source.
    explicit TVolumeMetadataReader(IRawVolumeSourcePtr source);
    virtual ~TVolumeMetadataReader() = default;
    TVolumeMetadataReader(const TVolumeMetadataReader&) = delete;
    TVolumeMetadataReader& operator=(const TVolumeMetadataReader&) = delete;

    // Reads the whole volume; raises EVolumeFormatError, EVolumeScanCancelled
    // or the source's EReadError when the volume cannot be read as a whole.
    virtual void Process() = 0;
    virtual std::string GetDiagnosticState() const;

    // Copies of the lists.
    std::vector<TVolumeEntry> GetEntries() const { return fEntries; }
    std::vector<TVolumeReaderError> GetErrors() const { return fErrors; }
    const TVolumeProgressProc& GetOnProgress() const { return fOnProgress; }
    void SetOnProgress(TVolumeProgressProc value) { fOnProgress = std::move(value); }
    const TVolumeCancelledFunc& GetIsCancelled() const { return fIsCancelled; }
    void SetIsCancelled(TVolumeCancelledFunc value) { fIsCancelled = std::move(value); }
    uint64_t GetBytesRead() const { return fBytesRead; }
    uint64_t GetTotalMetadataBytes() const { return fTotalMetadataBytes; }

protected:
    // Appends an entry and returns its Id; an empty name raises EVolumeFormatError.
    uint32_t AddEntry(uint32_t parentId, const std::string& name, uint32_t attributes, uint64_t logicalSize,
                      uint64_t allocatedSize, const FILETIME& creationTime, const FILETIME& lastAccessTime,
                      const FILETIME& lastWriteTime, bool win32ActionsSafe);
    void SetEntryAllocatedSize(uint32_t entryId, uint64_t allocatedSize);
    // "/Photos/2019/a.jpg"; "/" for Id 0 or an Id beyond the list.
    std::string GetEntryPath(uint32_t entryId) const;
    size_t GetEntryCount() const { return fEntries.size(); }
    void AddError(const std::string& path, const std::string& messageText, uint32_t errorCode);
    void CheckCancelled() const;
    TBytes ReadBytes(uint64_t offset, uint32_t count);
    void ReadInto(uint64_t offset, void* buffer, uint32_t count);
    void ReportProgress(bool force);
    void SetTotalMetadataBytes(uint64_t value);
    uint64_t GetSourceLength() const { return fSource->GetLength(); }
    // Reads a whole allocation table in slices of 1 MiB, checking for cancellation before each.
    void ReadTable(uint64_t offset, TBytes& table);
    // Copies the table sector holding the entry of `cluster` from the volume again, unless it was the
    // last one read for this chain; directories are followed through fresh sectors.
    void RefreshTableSector(uint64_t tableOffset, TBytes& table, uint32_t cluster, uint32_t bytesPerSector,
                            int64_t& lastSector);
    // The allocated size of a file from its chain: `countClusters` measures it (raising
    // EVolumeFormatError with an empty path for a broken chain, recorded with the path filled in and
    // the rounded size kept); a chain shorter than the rounded size records `shortChainMessage`.
    uint64_t MeasureChain(uint32_t entryId, uint64_t rounded, uint64_t bytesPerCluster, bool checkShortChain,
                          const char* shortChainMessage, const std::function<uint64_t()>& countClusters);

private:
    IRawVolumeSourcePtr fSource;
    std::vector<TVolumeEntry> fEntries;
    std::vector<TVolumeReaderError> fErrors;
    TVolumeProgressProc fOnProgress;
    TVolumeCancelledFunc fIsCancelled;
    uint64_t fBytesRead = 0;
    uint64_t fTotalMetadataBytes = 0;
    uint32_t fFolderCount = 0;
    uint32_t fLastProgressTick = 0;
};

// The message of a chain error raised with an empty path, with that path
// filled in: every "" becomes the path in double quotes.
std::string FillChainErrorPath(const std::string& message, const std::string& path);

} // namespace bh
