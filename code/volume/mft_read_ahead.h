#pragma once
// Reads the master file table ahead of its parser: blocks of contiguous
// records (4 MiB in ProcessMft), always the next block holding a record in
// use, read by threads of its own while the caller parses the block it took,
// and handed back in submission order. Buffers are swapped, never copied.
// With several threads each block is read in as many parts, one a thread,
// and each part may be decoded there too (TNtfsReader::DecodeBlockAhead),
// so that the caller only takes the records in order.

#include "platform/win32_error.h"
#include "volume/ntfs_decoded_block.h"
#include "volume/ntfs_name_table.h"
#include "volume/ntfs_types.h"
#include "volume/populated_vector.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace bh {

class TNtfsReader;

enum class TMftBlockDecoding { None, OnReadThreads };

struct TMftReadAheadSlot {
    // Grown to the first block read into it: a small MFT never gets blocks
    // of the full buffer size.
    TUnfilledBytes Buffer;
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
    uint32_t PartsLeft = 0; // parts not read yet (guarded by the pipeline's lock)
    // With TMftBlockDecoding::OnReadThreads, the records of each part.
    std::vector<TDecodedBlock> Parts;
};

class TMftReadAheadPipeline {
public:
    // No read yet; a queue depth of 0 or less uses one slot, a thread
    // count of 0 or less one thread (each block is read in one piece).
    TMftReadAheadPipeline(TNtfsReader& reader, TNtfsStream& dataStream, uint32_t bufferSize,
                          int32_t queueDepth, int32_t threads = 1,
                          TMftBlockDecoding decoding = TMftBlockDecoding::None);
    // Waits for the read in progress, drops the queued ones, ends the thread.
    ~TMftReadAheadPipeline();
    TMftReadAheadPipeline(const TMftReadAheadPipeline&) = delete;
    TMftReadAheadPipeline& operator=(const TMftReadAheadPipeline&) = delete;

    // Starts reading from `nodeIndex` up to (excluding) `maxInode`.
    void Prime(uint32_t nodeIndex, int32_t fragmentIndex, uint32_t maxInode);
    // The next block in `currentBuffer` (whose old buffer the slot keeps);
    // false when nothing is outstanding. Raises EInOutError for a failed read.
    bool Take(TUnfilledBytes& currentBuffer, int32_t& fragmentIndex, uint64_t& blockStart,
              uint64_t& blockEnd);
    // The same with the block's records as decoded ahead, one TDecodedBlock
    // a part in record order (none without TMftBlockDecoding::OnReadThreads).
    bool Take(TUnfilledBytes& currentBuffer, std::vector<TDecodedBlock>& decoded, int32_t& fragmentIndex,
              uint64_t& blockStart, uint64_t& blockEnd);

    // Waits until every read submitted has ended: the read threads then
    // touch nothing of the reader's until the next Take.
    void WaitForReads();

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
    // Ends the read threads, dropping the reads not started.
    void Stop();
    void ReadLoop();
    // Reads (and decodes) one part of a slot; the read's error code.
    DWORD ReadPart(TMftReadAheadSlot& slot, uint32_t part, uint32_t& received, TNameInserter& names);

    TNtfsReader& fReader;
    TNtfsStream& fDataStream;
    uint32_t fBufferSize;
    int32_t fQueueDepth;
    uint32_t fParts; // of each block, one a thread
    TMftBlockDecoding fDecoding;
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

    // The read threads and their queue of slots to read, in submission order.
    std::mutex fLock;
    std::condition_variable fRequested;                            // a slot to read, or stopping
    std::condition_variable fCompleted;                            // a slot read (only the taker waits)
    std::deque<std::pair<TMftReadAheadSlot*, uint32_t>> fRequests; // slot, part
    bool fStopping = false;
    std::vector<std::thread> fThreads;
};

} // namespace bh
