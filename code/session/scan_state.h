#pragma once
// The main window's scan fields that a scan task writes and the UI thread
// reads (the 500 ms timers among them): every one is atomic, the volume
// identity and the current root's holds sit under locks of their own.

#include "session/scan_tree_handle.h"
#include "volume/volume_entry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace bh {

class TIndexedRootFolder;

struct TScanVolumeIdentity {
    std::string Root;
    uint32_t Serial = 0;
};

// A root taken out of the state with the holds of its readers.
struct TTakenScan {
    std::unique_ptr<TIndexedRootFolder> Root;
    TScanTreeHoldsPtr Holds;
};

class TScanState {
public:
    TScanState() = default;
    // Frees a scan still held.
    ~TScanState();
    TScanState(const TScanState&) = delete;
    TScanState& operator=(const TScanState&) = delete;

    // The current scan, owned here; a task publishes the root it created
    // and gets a handle of it, which it holds while it builds the tree.
    TIndexedRootFolder* GetCurrentScan() const { return fCurrentScan.load(); }
    TScanTreeHandle PublishCurrentScan(std::unique_ptr<TIndexedRootFolder> root);
    // As above for the task of the generation: once a newer one was asked
    // for, the root replaces nothing, and its handle alone keeps it (the last
    // let-go frees it). A stopped task that was let go still runs then.
    TScanTreeHandle PublishCurrentScan(std::unique_ptr<TIndexedRootFolder> root, int32_t generation);
    // A handle of the current scan when it is `scan` (any thread); empty otherwise.
    TScanTreeHandle HoldCurrentScan(const TIndexedRootFolder* scan);
    // The holds of the current scan (null without one): its handles and its readers.
    TScanTreeHoldsPtr GetCurrentHolds() const;
    // Takes the current scan away with its holds; the caller owns it.
    TTakenScan TakeCurrentScan();
    // Called on the letting thread when the last handle of a retired root goes (set once, first).
    void SetOnRetiredLetGo(std::function<void()> onRetiredLetGo) {
        fOnRetiredLetGo = std::move(onRetiredLetGo);
    }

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
    std::function<void()> fOnRetiredLetGo;
    mutable std::mutex fHoldsLock;
    TScanTreeHoldsPtr fCurrentHolds;
    mutable std::mutex fVolumeLock;
    TScanVolumeIdentity fVolume;
};

} // namespace bh
