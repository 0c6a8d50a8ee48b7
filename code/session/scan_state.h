#pragma once
// The main window's scan fields that a scan task writes and the UI thread
// reads (the 500 ms timers among them): every one is atomic, the volume
// identity sits under a lock of its own.

#include "volume/volume_entry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace bh {

class TIndexedRootFolder;

struct TScanVolumeIdentity {
    std::string Root;
    uint32_t Serial = 0;
};

class TScanState {
public:
    TScanState() = default;
    // Frees a scan still held.
    ~TScanState();
    TScanState(const TScanState&) = delete;
    TScanState& operator=(const TScanState&) = delete;

    // The current scan, owned here; a task publishes the root it created.
    TIndexedRootFolder* GetCurrentScan() const { return fCurrentScan.load(); }
    void PublishCurrentScan(std::unique_ptr<TIndexedRootFolder> root);
    // Takes the current scan away; the caller owns it.
    std::unique_ptr<TIndexedRootFolder> TakeCurrentScan();

    TScanVolumeIdentity GetVolumeIdentity() const;
    void SetVolumeIdentity(const TScanVolumeIdentity& identity);

    // Only ever increases; a scan task compares its own with it.
    std::atomic<int32_t> ScanGeneration{0};
    // Millisecond ticks of the scan's start and end; 0 = none.
    std::atomic<uint64_t> ScanStartTick{0};
    std::atomic<uint64_t> ScanFinishTick{0};
    // Reader progress.
    std::atomic<uint32_t> MftProcessedNodes{0};
    std::atomic<uint32_t> MftTotalNodes{0};
    std::atomic<uint32_t> MftFolders{0};
    std::atomic<bool> MftReading{false};
    // The way of the last scan.
    std::atomic<bool> LastScanUsedMft{false};
    std::atomic<bool> LastScanUsedDirect{false};
    std::atomic<TVolumeFileSystem> LastDirectFileSystem{vfsUnknown};

    void SetLastScanWay(bool usedMft, bool usedDirect, TVolumeFileSystem directFileSystem) {
        LastScanUsedMft = usedMft;
        LastScanUsedDirect = usedDirect;
        LastDirectFileSystem = directFileSystem;
    }
    void ResetReaderCounters() {
        MftProcessedNodes = 0;
        MftTotalNodes = 0;
        MftFolders = 0;
    }

private:
    std::atomic<TIndexedRootFolder*> fCurrentScan{nullptr};
    mutable std::mutex fVolumeLock;
    TScanVolumeIdentity fVolume;
};

} // namespace bh
