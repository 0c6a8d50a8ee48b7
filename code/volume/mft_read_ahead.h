#pragma once
// Reads the master file table ahead of its parser: blocks of contiguous
// records (4 MiB in ProcessMft), always the next block holding a record in
// use, read by a thread of its own while the caller parses the block it took,
// and handed back in submission order. Buffers are swapped, never copied.

#include "platform/win32_error.h"
#include "volume/ntfs_types.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace bh {

class TNtfsReader;

struct TMftReadAheadSlot {
    // Grown to the first block read into it: a small MFT never gets blocks
    // of the full buffer size.
    std::vector<uint8_t> Buffer;
    uint64_t BlockStart = 0;
    uint64_t BlockEnd = 0; // excluded
    int32_t FragmentIndex = 0;
    uint64_t DiskOffset = 0;
    uint32_t RequestedBytes = 0;
    uint32_t CompletedBytes = 0;
    DWORD Error = ERROR_SUCCESS;
    int64_t SubmittedAt = 0;
    bool Submitted = false; // a read of this slot is outstanding
    bool Done = false;      // its read has ended (guarded by the pipeline's lock)
};

class TMftReadAheadPipeline {
public:
    // No read yet; a queue depth of 0 or less uses one slot.
    TMftReadAheadPipeline(TNtfsReader& reader, TNtfsStream& dataStream, uint32_t bufferSize,
                          int32_t queueDepth);
    // Waits for the read in progress, drops the queued ones, ends the thread.
    ~TMftReadAheadPipeline();
    TMftReadAheadPipeline(const TMftReadAheadPipeline&) = delete;
    TMftReadAheadPipeline& operator=(const TMftReadAheadPipeline&) = delete;

    // Starts reading from `nodeIndex` up to (excluding) `maxInode`.
    void Prime(uint32_t nodeIndex, int32_t fragmentIndex, uint32_t maxInode);
    // The next block in `currentBuffer` (whose old buffer the slot keeps);
    // false when nothing is outstanding. Raises EInOutError for a failed read.
    bool Take(std::vector<uint8_t>& currentBuffer, int32_t& fragmentIndex, uint64_t& blockStart,
              uint64_t& blockEnd);

    int32_t GetQueueDepth() const { return fQueueDepth; }
    int64_t GetWaitTicks() const { return fWaitTicks; }
    int64_t GetMaxSubmitToConsumeTicks() const { return fMaxSubmitToConsumeTicks; }
    uint64_t GetChunkCount() const { return fChunkCount; }
    uint32_t GetPendingReadCount() const { return fPendingReadCount; }
    uint32_t GetImmediateReadCount() const { return fImmediateReadCount; }
    uint32_t GetMaxOutstanding() const { return fMaxOutstanding; }
    int64_t SpanTicks() const;
    double AverageOutstanding() const;
    double AverageSubmitToConsumeTicks() const;

private:
    bool FindNextInUseNode(uint32_t start, uint32_t& found) const;
    void FillQueue();
    void Submit(TMftReadAheadSlot& slot, uint32_t nodeIndex);
    void ReadLoop();

    TNtfsReader& fReader;
    TNtfsStream& fDataStream;
    uint32_t fBufferSize;
    int32_t fQueueDepth;
    int32_t fHead = 0;
    int32_t fCount = 0;
    std::vector<TMftReadAheadSlot> fSlots;
    uint32_t fNextNode = 0;
    uint32_t fMaxInode = 0;
    int32_t fNextFragmentIndex = 0;
    bool fNoMoreRequests = false;
    int64_t fSpanStarted = 0;
    int64_t fSpanFinished = 0;
    int64_t fWaitTicks = 0;
    int64_t fSubmitToConsumeTicks = 0;
    int64_t fMaxSubmitToConsumeTicks = 0;
    int64_t fOutstandingAtTakeTotal = 0;
    uint64_t fChunkCount = 0;
    uint32_t fPendingReadCount = 0;
    uint32_t fImmediateReadCount = 0;
    uint32_t fMaxOutstanding = 0;

    // The read thread and its queue of slots to read, in submission order.
    std::mutex fLock;
    std::condition_variable fChanged;
    std::deque<TMftReadAheadSlot*> fRequests;
    bool fStopping = false;
    std::thread fThread;
};

} // namespace bh
