/*
 * Reads blocks of the MFT ahead of their consumer through a ring of slots. Prime and Take run
 * FillQueue, which picks the next record in use, has GetMftChunk locate its block on disk, and
 * queues one request for each part of it. The read threads fetch the parts, decode them if asked,
 * and the last one marks the slot done. Take waits for the oldest slot, hands over its contents
 * and refills the ring, so blocks come out in the order submitted. fLock guards the requests and
 * the completion fields; the ring position belongs to the calling thread.
 */
#include "volume/mft_read_ahead.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "volume/ntfs_reader.h"
#include "volume/populated_vector.h"

#include <algorithm>
#include <fmt/format.h>

namespace bh {

// Depth and thread count are raised to at least 1. fParts is both the number of threads and the
// number of parts a block is cut into.
TMftReadAheadPipeline::TMftReadAheadPipeline(TNtfsReader& reader, TNtfsStream& dataStream,
                                             uint32_t bufferSize, int32_t queueDepth, int32_t threads,
                                             TMftBlockDecoding decoding)
    : fReader(reader), fDataStream(dataStream), fBufferSize(bufferSize),
      fQueueDepth(queueDepth > 0 ? queueDepth : 1), fParts(static_cast<uint32_t>(std::max(threads, 1))),
      fDecoding(decoding) {
    fSlots.resize(fQueueDepth);
    try {
        for (uint32_t i = 0; i < fParts; ++i)
            fThreads.emplace_back([this] { ReadLoop(); });
    } catch (...) {
        // A constructor that throws gets no destructor call, and destroying a thread not yet
        // joined would end the process, so those already started are joined here.
        Stop();
        throw;
    }
}

TMftReadAheadPipeline::~TMftReadAheadPipeline() {
    Stop();
}

// Requests not yet picked up are dropped, but a thread in the middle of a part finishes it before
// join returns. Slots whose requests were dropped never become done, so nothing may wait for them
// afterwards.
void TMftReadAheadPipeline::Stop() {
    {
        std::lock_guard lock(fLock);
        fStopping = true;
        fRequests.clear();
    }
    fRequested.notify_all();
    for (std::thread& thread : fThreads)
        thread.join();
    fThreads.clear();
}

void TMftReadAheadPipeline::ReadLoop() {
    // This thread's text of the names it interns.
    TNameInserter names;
    std::unique_lock lock(fLock);
    for (;;) {
        fRequested.wait(lock, [this] { return fStopping || !fRequests.empty(); });
        if (fStopping)
            return;
        const auto [slot, part] = fRequests.front();
        fRequests.pop_front();
        const bool more = !fRequests.empty();
        lock.unlock();
        // Each woken thread wakes the next, so that the taker wakes one
        // thread a block, not one a part.
        if (more)
            fRequested.notify_one();
        uint32_t received = 0;
        const DWORD error = ReadPart(*slot, part, received, names);
        lock.lock();
        slot->CompletedBytes += received;
        if (slot->Error == ERROR_SUCCESS)
            slot->Error = error;
        if (--slot->PartsLeft == 0) {
            slot->Done = true;
            fCompleted.notify_one();
        }
    }
}

// On a read thread: the part's bytes and decoded records are this thread's
// until the part is counted done.
DWORD TMftReadAheadPipeline::ReadPart(TMftReadAheadSlot& slot, uint32_t part, uint32_t& received,
                                      TNameInserter& names) {
    const uint64_t r = fReader.GetDiskInfo().BytesPerMftRecord;
    const uint64_t records = slot.BlockEnd - slot.BlockStart;
    // Adjacent parts use the same formula for their shared border, so none overlap or leave a gap:
    // 100 records in 3 parts split into 33, 33 and 34. With fewer records than parts, some parts
    // are empty.
    const uint64_t first = slot.BlockStart + records * part / fParts;
    const uint64_t end = slot.BlockStart + records * (part + 1) / fParts;
    const uint64_t offset = (first - slot.BlockStart) * r;
    const auto count = static_cast<uint32_t>((end - first) * r);
    received = 0;
    // Cleared before the empty-part return, so that records of an earlier block are not handed out
    // again.
    if (fDecoding == TMftBlockDecoding::OnReadThreads)
        slot.Parts[part].Clear();
    if (count == 0)
        return ERROR_SUCCESS;
    const DWORD error =
        fReader.ReadVolumeAt(slot.DiskOffset + offset, slot.Buffer.data() + offset, count, received);
    // A short read returns success undecoded; Take notices it from the byte total.
    if (fDecoding != TMftBlockDecoding::OnReadThreads || error != ERROR_SUCCESS || received != count)
        return error;
    try {
        fReader.DecodeBlockAhead(slot.Buffer.data() + offset, first, end, slot.Parts[part], names);
    } catch (const std::exception& e) {
        // Each record keeps how far it got: the pass does the rest itself.
        LogDiagnostic("MftReader", fmt::format("Decoding ahead failed. BlockStart={}; BlockEnd={}; {}", first,
                                               end, e.what()));
    }
    return ERROR_SUCCESS;
}

// Without a bitmap, each node below fMaxInode counts as in use. Otherwise node 10 is bit 2 of byte
// 1, and nodes past the end of the bitmap count as free.
bool TMftReadAheadPipeline::FindNextInUseNode(uint32_t start, uint32_t& found) const {
    const std::vector<uint8_t>& bitmap = fReader.GetBitmapData();
    if (bitmap.empty()) {
        found = start;
        return start < fMaxInode;
    }
    for (uint32_t i = start; i < fMaxInode; ++i) {
        if (i / 8 < bitmap.size() && (bitmap[i / 8] >> (i % 8)) & 1u) {
            found = i;
            return true;
        }
    }
    return false;
}

// Moves only the point where requests continue; blocks already in the ring are still taken first.
void TMftReadAheadPipeline::Prime(uint32_t nodeIndex, int32_t fragmentIndex, uint32_t maxInode) {
    fNextNode = nodeIndex;
    fNextFragmentIndex = fragmentIndex;
    fMaxInode = maxInode;
    fNoMoreRequests = false;
    FillQueue();
}

void TMftReadAheadPipeline::FillQueue() {
    while (fCount < fQueueDepth && !fNoMoreRequests) {
        uint32_t node;
        if (!FindNextInUseNode(fNextNode, node)) {
            fNoMoreRequests = true;
            break;
        }
        // The first free slot follows the filled ones: with depth 4, head 3 and 2 filled it is
        // slot 1. It is counted only after Submit has queued it.
        Submit(fSlots[(fHead + fCount) % fQueueDepth], node);
        if (fNoMoreRequests)
            break;
        ++fCount;
        fMaxOutstanding = std::max<uint32_t>(fMaxOutstanding, fCount);
    }
}

void TMftReadAheadPipeline::Submit(TMftReadAheadSlot& slot, uint32_t nodeIndex) {
    slot.FragmentIndex = fNextFragmentIndex;
    uint64_t diskOffset = 0, byteCount = 0;
    if (!fReader.GetMftChunk(fBufferSize, nodeIndex, slot.FragmentIndex, fDataStream, slot.BlockStart,
                             slot.BlockEnd, diskOffset, byteCount)) {
        fNoMoreRequests = true;
        return;
    }
    // The next search starts at this fragment and at the record after this block. Between calls of
    // Prime node numbers only rise, so earlier fragments need no second look.
    fNextFragmentIndex = slot.FragmentIndex;
    fNextNode = static_cast<uint32_t>(slot.BlockEnd);
    slot.DiskOffset = diskOffset;
    slot.RequestedBytes = static_cast<uint32_t>(byteCount);
    // The buffer only grows here and may be longer than the block; RequestedBytes holds the length
    // in use.
    if (slot.Buffer.size() < byteCount) {
        ReservePopulated(slot.Buffer, byteCount);
        slot.Buffer.resize(byteCount);
    }
    // Take swapped the last parts out for the caller's.
    if (fDecoding == TMftBlockDecoding::OnReadThreads)
        slot.Parts.resize(fParts);
    slot.CompletedBytes = 0;
    slot.Error = ERROR_SUCCESS;
    slot.SubmittedAt = fReader.GetPerformanceFrequency() > 0 ? TNtfsReader::PerformanceCounter() : 0;
    if (fSpanStarted == 0)
        fSpanStarted = slot.SubmittedAt;
    {
        std::lock_guard lock(fLock);
        slot.Done = false;
        slot.PartsLeft = fParts;
        for (uint32_t part = 0; part < fParts; ++part)
            fRequests.emplace_back(&slot, part);
    }
    fRequested.notify_one();
    ++fPendingReadCount;
    slot.Submitted = true;
    ++fChunkCount;
    fReader.CountSubmittedRead(slot.RequestedBytes);
}

bool TMftReadAheadPipeline::Take(TUnfilledBytes& currentBuffer, int32_t& fragmentIndex, uint64_t& blockStart,
                                 uint64_t& blockEnd) {
    std::vector<TDecodedBlock> decoded;
    return Take(currentBuffer, decoded, fragmentIndex, blockStart, blockEnd);
}

bool TMftReadAheadPipeline::Take(TUnfilledBytes& currentBuffer, std::vector<TDecodedBlock>& decoded,
                                 int32_t& fragmentIndex, uint64_t& blockStart, uint64_t& blockEnd) {
    if (fCount == 0)
        return false;
    TMftReadAheadSlot& slot = fSlots[fHead];
    const bool timed = fReader.GetPerformanceFrequency() > 0;
    int64_t waitStarted = timed ? TNtfsReader::PerformanceCounter() : 0;
    {
        std::unique_lock lock(fLock);
        fCompleted.wait(lock, [&] { return slot.Done; });
    }
    if (waitStarted != 0)
        fWaitTicks += TNtfsReader::PerformanceCounter() - waitStarted;
    // The slot can be read without the lock now, as the read threads leave it alone once Done is
    // set. A throw here leaves it at the head of the ring.
    if (slot.Error != ERROR_SUCCESS)
        throw EInOutError(
            fmt::format("MFT queued read completion failed. BlockStart={}; BlockEnd={}; Error={}; {}",
                        slot.BlockStart, slot.BlockEnd, slot.Error, SysErrorMessage(slot.Error)),
            slot.Error);
    if (slot.CompletedBytes != slot.RequestedBytes)
        throw EInOutError(
            fmt::format("MFT queued read was incomplete. BlockStart={}; BlockEnd={}; Requested={}; "
                        "Completed={}",
                        slot.BlockStart, slot.BlockEnd, slot.RequestedBytes, slot.CompletedBytes));
    int64_t now = timed ? TNtfsReader::PerformanceCounter() : 0;
    fSpanFinished = now;
    if (slot.SubmittedAt != 0 && now != 0) {
        int64_t ticks = now - slot.SubmittedAt;
        fSubmitToConsumeTicks += ticks;
        fMaxSubmitToConsumeTicks = std::max(fMaxSubmitToConsumeTicks, ticks);
    }
    fOutstandingAtTakeTotal += fCount;
    fReader.CountCompletedRead(slot.CompletedBytes);

    // Nothing is copied: the caller gets the filled buffer, and its old one goes into the slot for
    // a later read. The caller must therefore be finished with the previous block.
    std::swap(currentBuffer, slot.Buffer);
    std::swap(decoded, slot.Parts);
    fragmentIndex = slot.FragmentIndex;
    blockStart = slot.BlockStart;
    blockEnd = slot.BlockEnd;
    slot.Submitted = false;
    fHead = (fHead + 1) % fQueueDepth;
    --fCount;
    FillQueue();
    return true;
}

// Leaves finished blocks in the ring, where Take can still collect them.
void TMftReadAheadPipeline::WaitForReads() {
    std::unique_lock lock(fLock);
    fCompleted.wait(lock, [this] {
        return std::all_of(fSlots.begin(), fSlots.end(),
                           [](const TMftReadAheadSlot& slot) { return !slot.Submitted || slot.Done; });
    });
}

int64_t TMftReadAheadPipeline::SpanTicks() const {
    return fSpanStarted != 0 && fSpanFinished >= fSpanStarted ? fSpanFinished - fSpanStarted : 0;
}

// The total grows in Take but the divisor grows in Submit, so the average is complete only once
// each submitted block has been taken.
double TMftReadAheadPipeline::AverageOutstanding() const {
    return fChunkCount == 0 ? 0.0
                            : static_cast<double>(fOutstandingAtTakeTotal) / static_cast<double>(fChunkCount);
}

double TMftReadAheadPipeline::AverageSubmitToConsumeTicks() const {
    return fChunkCount == 0 ? 0.0
                            : static_cast<double>(fSubmitToConsumeTicks) / static_cast<double>(fChunkCount);
}

// Clips the block starting at nodeIndex to the buffer, the valid MFT length and one contiguous
// fragment. fragmentIndex is where the search starts and only moves forward, so it must not lie
// past the fragment that holds the node.
bool TNtfsReader::GetMftChunk(uint32_t bufferSize, uint32_t nodeIndex, int32_t& fragmentIndex,
                              TNtfsStream& stream, uint64_t& blockStart, uint64_t& blockEnd,
                              uint64_t& diskOffset, uint64_t& byteCount) const {
    const uint64_t r = fDiskInfo.BytesPerMftRecord;
    const uint64_t k = fDiskInfo.BytesPerCluster;
    blockStart = nodeIndex;
    blockEnd = nodeIndex + bufferSize / r;
    const uint64_t valid = fDiskInfo.MftValidDataLength / r;
    blockEnd = std::min(blockEnd, valid);
    if (blockStart >= blockEnd)
        throw Exception(fmt::format("MFT chunk starts beyond MftValidDataLength. Node={}; ValidRecords={}",
                                    nodeIndex, valid));
    const uint64_t l = uint64_t{nodeIndex} * r;
    const std::vector<TFragment>& fragments = stream.GetFragments();
    for (; fragmentIndex >= 0 && static_cast<size_t>(fragmentIndex) < fragments.size(); ++fragmentIndex) {
        const TFragment& f = fragments[fragmentIndex];
        if (f.Vcn >= f.NextVcn)
            throw Exception(fmt::format("Invalid MFT $DATA fragment. Fragment={}; Vcn={}; NextVcn={}",
                                        fragmentIndex, f.Vcn, f.NextVcn));
        if (f.NextVcn * k > l)
            break;
    }
    if (fragmentIndex < 0 || static_cast<size_t>(fragmentIndex) >= fragments.size())
        throw Exception(
            fmt::format("MFT $DATA is missing the fragment for node {} at logical offset {}", nodeIndex, l));
    const TFragment& f = fragments[fragmentIndex];
    if (f.Lcn == kSparseLcn)
        throw Exception(
            fmt::format("MFT $DATA contains a sparse fragment. Node={}; Fragment={}; Vcn={}; NextVcn={}",
                        nodeIndex, fragmentIndex, f.Vcn, f.NextVcn));
    if (f.Vcn * k > l)
        throw Exception(
            fmt::format("MFT $DATA contains a logical gap. Node={}; Fragment={}; LogicalOffset={}; "
                        "FragmentOffset={}",
                        nodeIndex, fragmentIndex, l, f.Vcn * k));
    // Rounding down leaves out a record that runs over the end of the fragment.
    blockEnd = std::min(blockEnd, f.NextVcn * k / r);
    if (blockStart >= blockEnd)
        throw Exception(
            fmt::format("MFT $DATA fragment does not cover node {}. Fragment={}; Vcn={}; NextVcn={}",
                        nodeIndex, fragmentIndex, f.Vcn, f.NextVcn));
    // With 4,096-byte clusters and 1,024-byte records, node 10 is at logical byte 10,240; in a
    // fragment with Vcn 2 and Lcn 100 that is disk byte 411,648.
    diskOffset = l + f.Lcn * k - f.Vcn * k;
    byteCount = (blockEnd - blockStart) * r;
    // Submit and ReadPart hold the byte count in 32 bits.
    if (byteCount > UINT32_MAX)
        throw Exception(
            fmt::format("MFT data fragment is too large to read in one call: {} bytes", byteCount));
    return true;
}

} // namespace bh
