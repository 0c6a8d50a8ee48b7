// The one pass over the master file table, its progress, and the records it
// had to skip.

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "platform/text.h"
#include "platform/thread_pool.h"
#include "volume/mft_read_ahead.h"
#include "volume/ntfs_decoded_block.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader.h"
#include "volume/populated_vector.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fmt/format.h>
#include <functional>

namespace bh {

using namespace ntfs;

namespace {

constexpr uint32_t kReadBufferBytes = 0x400000;
constexpr int32_t kReadAheadDepth = 2;
constexpr size_t kMaxDetailedCorruptRecords = 1000;
// Records ahead whose names are prefetched.
constexpr uint32_t kNamePrefetchDistance = 4;
// Records ahead whose bytes are asked for, so that the name prefetch and
// then the decoding find them in the cache.
constexpr uint32_t kRecordPrefetchDistance = 8;
// Read threads that also decode, each a part of every block, and the records
// a thread is worth starting for.
constexpr int32_t kMaxReadThreads = 7;
constexpr uint32_t kRecordsPerReadThread = 512;

int32_t ReadThreadsFor(uint32_t records) {
    const auto worth =
        static_cast<int32_t>(std::min<uint32_t>(records / kRecordsPerReadThread, kMaxReadThreads));
    return std::clamp(std::min(GetLogicalProcessorCount() - 1, worth), 1, kMaxReadThreads);
}

std::string DecodedFixupFailure(const TDecodedBlock& block, uint64_t record) {
    for (const auto& [failed, message] : block.FixupFailures)
        if (block.FirstRecord + failed == record)
            return message;
    return {};
}

// The records of a block as decoded ahead, part by part, looked up in
// record order.
class TDecodedCursor {
public:
    void Restart() {
        fPart = 0;
        fBlock = nullptr;
    }
    // The record, or null when it was not decoded ahead.
    const TDecodedRecord* At(const std::vector<TDecodedBlock>& parts, uint64_t record) {
        while (fPart < parts.size() && record >= End(parts[fPart]))
            ++fPart;
        fBlock = fPart < parts.size() && record >= parts[fPart].FirstRecord ? &parts[fPart] : nullptr;
        return fBlock ? &fBlock->Records[record - fBlock->FirstRecord] : nullptr;
    }
    // The part of the record last found.
    const TDecodedBlock& Block() const { return *fBlock; }

private:
    static uint64_t End(const TDecodedBlock& part) { return part.FirstRecord + part.Records.size(); }

    size_t fPart = 0;
    const TDecodedBlock* fBlock = nullptr;
};

// Ticks to milliseconds, halves to even.
int64_t TicksToMs(double ticks, int64_t frequency) {
    return frequency >= 1
               ? static_cast<int64_t>(std::nearbyint(ticks * 1000.0 / static_cast<double>(frequency)))
               : 0;
}

} // namespace

void TNtfsReader::ProcessMft() {
    const uint64_t startTicks = GetTickCount64();
    fReadCallCount = fReadRequestedBytes = fReadCompletedBytes = 0;
    fReadPerformanceTicks = 0;
    fChildEntryCountEntries = 0;
    fChildEntryCountParents = 0;
    fChildEntryCounts.clear();
    fLastMftPhase = "ProcessMft:start";
    fLastMftNodeIndex = 0;
    fLastMftBlockStart = fLastMftBlockEnd = 0;
    fRejectedCompressedSizeFields = 0;
    fSizeBudget = {};
    fSizeBudgetSkips = 0;
    fSkippedNodeIndices.clear();
    fSkippedNodeNames.clear();
    fSkippedNodeMessages.clear();
    fSkippedNodeLookup.clear();
    fFileNameLinks.clear();
    fFolderOrRootRecords.clear();
    fAttributeListExtensionRecordCount = fAttributeListDataResolvedCount = 0;
    fAttributeListExtensionBeforeBaseCount = fAttributeListDataAmbiguousCount = 0;
    fAttributeListDataSizeMismatchCount = fAttributeListDataUnreferencedCount = 0;
    fAttributeLists = std::make_unique<TAttributeListTables>();
    fReadMftRecordFromCacheOnly = false;

    TNtfsStreamList mftStreams;
    // Record 0 first; blocks of the read-ahead take its place.
    TUnfilledBytes buffer(fDiskInfo.BytesPerMftRecord);
    std::unique_ptr<TMftReadAheadPipeline> pipeline;
    uint64_t mftDataBytes = 0;

    // Runs at the end, also when ProcessMft fails.
    auto cleanUp = [&] {
        fNameInserters = nullptr;
        pipeline.reset();
        if ((fRetrieveMode & rmStreams) && !fStreams.empty()) {
            fStreams[0] = std::move(mftStreams);
        } else {
            fMftDataStream = nullptr;
            mftStreams.clear();
        }
        fAttributeLists.reset();
        fReadMftRecordFromCacheOnly = false;
        buffer = {};
        // Records settled after the pass were noted again, after the others.
        auto& noted = fFolderOrRootRecords;
        if (std::adjacent_find(noted.begin(), noted.end(), std::greater_equal<uint32_t>()) != noted.end()) {
            std::sort(noted.begin(), noted.end());
            noted.erase(std::unique(noted.begin(), noted.end()), noted.end());
        }
    };

    try {
        const TDiskInfo& d = fDiskInfo;
        const uint64_t r = d.BytesPerMftRecord;
        fLastMftPhase = "ProcessMft:read-mft-record";
        if (d.MftStartLcn > UINT64_MAX / d.BytesPerCluster)
            throw Exception("MFT start byte offset overflow");
        Read(buffer.data(), static_cast<uint32_t>(r), d.MftStartLcn * d.BytesPerCluster);

        fLastMftPhase = "ProcessMft:fixup-mft-record";
        FixupRecord(buffer.data(), r);
        if (fRetrieveMode & rmStandardInformation) {
            // Released first, so that the table grows below on fresh zeroed storage.
            ReleaseZeroedTable(fStandardInformations);
            fStandardInformations.resize(1);
        }

        fLastMftPhase = "ProcessMft:process-mft-record";
        TNode mftNode;
        if (!ProcessFileRecord(buffer.data(), r, 0, mftNode, &mftStreams, true))
            throw Exception("Can't interpret Mft Record");

        fLastMftPhase = "ProcessMft:retrieve-bitmap";
        RetrieveBitmap(&mftStreams);

        fLastMftPhase = "ProcessMft:find-data-stream";
        TNtfsStream* dataStream = FindStream(mftStreams, kTypeData);
        if (!dataStream)
            throw Exception("MFT $DATA stream was not found in the base MFT record");
        fMftDataStream = dataStream;
        ValidateStreamFragmentMap(dataStream, "MFT $DATA", true, d.MftValidDataLength);

        fLastMftPhase = "ProcessMft:allocate-node-arrays";
        if (r == 0 || d.MftValidDataLength < r)
            throw Exception("NTFS volume data does not contain a valid MFT length");
        const uint64_t records = d.MftValidDataLength / r;
        if (records > UINT32_MAX)
            throw Exception(fmt::format("MFT contains too many records: {}", records));
        uint64_t limit = records;
        if (!fBitmapData.empty())
            limit = std::min<uint64_t>(limit, uint64_t{8} * fBitmapData.size());
        const uint32_t maxInode = static_cast<uint32_t>(limit);
        if (dataStream->Size != d.MftValidDataLength)
            LogDiagnostic("MftReader",
                          fmt::format("{}; MFT $DATA size differs from volume metadata. DataStreamSize={}; "
                                      "MftValidDataLength={}",
                                      DrivePrefix(), dataStream->Size, d.MftValidDataLength));
        // Grown from empty on fresh zeroed storage: every record starts as TNode().
        ReleaseZeroedTable(fNodes);
        ReservePopulated(fNodes, maxInode);
        fNodes.resize(maxInode);
        if (fCollectChildEntryCounts) {
            ReservePopulated(fChildEntryCounts, maxInode);
            fChildEntryCounts.assign(maxInode, 0);
        }
        if (maxInode > 0) {
            fNodes[0] = mftNode;
            NoteStoredNode(0, mftNode);
        }
        uint64_t parsed = 1;
        ClearFullPathCache();
        if (fRetrieveMode & rmStandardInformation) {
            ReservePopulated(fStandardInformations, std::max<size_t>(maxInode, 1));
            fStandardInformations.resize(std::max<size_t>(maxInode, 1));
        }
        if (fRetrieveMode & rmStreams)
            fStreams.resize(maxInode);
        LogDiagnostic("MftReader",
                      fmt::format("{}; DataStreamSize={}; MftValidDataLength={}; BitmapBytes={}; "
                                  "MaxInode={}; BytesPerMftRecord={}",
                                  DrivePrefix(), dataStream->Size, d.MftValidDataLength, fBitmapData.size(),
                                  maxInode, r));

        const bool keepStreams = fRetrieveMode & rmStreams;
        // Without streams each block is read and decoded in parts, one a
        // read thread, and this thread takes the records in order; streams
        // share the reader's tables as each record is decoded.
        if (keepStreams)
            pipeline = std::make_unique<TMftReadAheadPipeline>(*this, *dataStream, kReadBufferBytes,
                                                               kReadAheadDepth);
        else
            pipeline = std::make_unique<TMftReadAheadPipeline>(*this, *dataStream, kReadBufferBytes,
                                                               kReadAheadDepth, ReadThreadsFor(maxInode),
                                                               TMftBlockDecoding::OnReadThreads);
        if (!keepStreams)
            fNameInserters = pipeline.get();
        pipeline->Prime(1, 0, maxInode);
        uint64_t blockStart = 0, blockEnd = 0;
        int32_t fragmentIndex = 0;
        std::vector<TDecodedBlock> decoded;
        TDecodedCursor cursor;
        for (uint32_t i = 1; i < maxInode; ++i) {
            fLastMftNodeIndex = i;
            if (!fBitmapData.empty() && ((fBitmapData[i / 8] >> (i % 8)) & 1u) == 0)
                continue;
            if (i >= blockEnd) {
                fLastMftPhase = "ProcessMft:wait-read-ahead";
                if (!pipeline->Take(buffer, decoded, fragmentIndex, blockStart, blockEnd))
                    break;
                // A read thread found the name table full and left its records
                // to this thread: grown now, the next blocks are decoded ahead again.
                if (fNameInserters && fNames.GrowthWanted()) {
                    pipeline->WaitForReads();
                    fNames.Grow();
                }
                cursor.Restart();
                fLastMftBlockStart = blockStart;
                fLastMftBlockEnd = blockEnd;
                mftDataBytes += (blockEnd - blockStart) * r;
                if (fOnMftProgress)
                    fOnMftProgress(i, maxInode, fNumFolders);
            }
            uint8_t* rec = buffer.data() + (i - blockStart) * r;
            const TDecodedRecord* ahead = cursor.At(decoded, i);
            const TDecodedOutcome outcome = ahead ? ahead->Outcome : TDecodedOutcome::Raw;
            if (!ahead) {
                if (i + kRecordPrefetchDistance < blockEnd)
                    for (uint64_t line = 0; line < r; line += 64)
                        __builtin_prefetch(rec + kRecordPrefetchDistance * r + line);
                if (i + kNamePrefetchDistance < blockEnd)
                    PrefetchRecordNames(rec + kNamePrefetchDistance * r, r);
            }
            if (outcome == TDecodedOutcome::Decoded) {
                TakeDecodedInto(*ahead, i, parsed);
                continue;
            }
            TNode node;
            node.NodeIndex = i;
            TNtfsStreamList streams;
            try {
                bool inUse = false;
                switch (outcome) {
                case TDecodedOutcome::Raw:
                    fLastMftPhase = "ProcessMft:fixup-record";
                    FixupRecord(rec, r);
                    [[fallthrough]];
                case TDecodedOutcome::Fixed:
                    fLastMftPhase = "ProcessMft:process-record";
                    inUse = ProcessFileRecord(rec, r, i, node, keepStreams ? &streams : nullptr, false);
                    break;
                case TDecodedOutcome::FixupFailed:
                    throw Exception(DecodedFixupFailure(cursor.Block(), i));
                case TDecodedOutcome::NotBase:
                    break;
                case TDecodedOutcome::Decoded:
                    break; // taken above
                }
                if (inUse) {
                    CheckSizeBudget(node);
                    fNodes[i] = node;
                    NoteStoredNode(i, node);
                    CountChildEntries(node, true);
                    ++parsed;
                    fLastMftPhase = "ProcessMft:record-bitmap";
                    if (keepStreams) {
                        RetrieveBitmap(&streams);
                        fStreams[i] = std::move(streams);
                    }
                } else {
                    ProcessExtensionRecord(rec, r, i);
                }
            } catch (const EInOutError&) {
                throw;
            } catch (const Exception& e) {
                RecordSkippedNode(i, node, e.Message());
            }
        }
        parsed -= ResolvePendingFileNameAttributeLists();
        ResolveAttributeListData();
        parsed -= TakeLateSizeBudget();
        // Paths built while records were still coming in may have changed.
        ClearFullPathCache();
        if (fOnMftProgress)
            fOnMftProgress(maxInode, maxInode, fNumFolders);

        LogDiagnostic("MftReader", fmt::format("{}; ParsedRecords={}; SkippedRecords={}", DrivePrefix(),
                                               parsed, fSkippedNodeIndices.size()));
        LogDiagnostic(
            "MftReader",
            fmt::format("{}; AttributeList extension resolution. ExtensionRecords={}; DataSizesResolved={}; "
                        "ExtensionBeforeBase={}; AmbiguousDataSizes={}; UnreferencedDataCandidates={}; "
                        "FileNameSizeMismatches={}; PendingUnresolved={}",
                        DrivePrefix(), fAttributeListExtensionRecordCount, fAttributeListDataResolvedCount,
                        fAttributeListExtensionBeforeBaseCount, fAttributeListDataAmbiguousCount,
                        fAttributeListDataUnreferencedCount, fAttributeListDataSizeMismatchCount,
                        fAttributeLists->PendingAttributeListData.size()));
        if (fCollectChildEntryCounts)
            LogDiagnostic("MftReader",
                          fmt::format("{}; MFT child capacities collected. Entries={}; Parents={}; "
                                      "Bytes={}",
                                      DrivePrefix(), fChildEntryCountEntries, fChildEntryCountParents,
                                      uint64_t{4} * fChildEntryCounts.size()));
        if (fRejectedCompressedSizeFields != 0) {
            uint32_t detailed = std::min<uint32_t>(fRejectedCompressedSizeFields, 5);
            LogDiagnostic("MftReader",
                          fmt::format("{}; RejectedCompressedSizeFields={}; DetailedExamples={}; "
                                      "Suppressed={}",
                                      DrivePrefix(), fRejectedCompressedSizeFields, detailed,
                                      fRejectedCompressedSizeFields - detailed));
        }
        LogPipelineTiming(startTicks, pipeline.get(), mftDataBytes, dataStream->FragmentCount());
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
}

// Straight into the record's slot: a copy through a local would wait on the
// name index just written into it.
void TNtfsReader::TakeDecodedInto(const TDecodedRecord& record, uint32_t n, uint64_t& parsed) {
    fLastMftPhase = "ProcessMft:process-record";
    TNode& stored = fNodes[n];
    TakeDecodedRecord(record, stored);
    bool taken = false;
    try {
        CheckSizeBudget(stored);
        taken = true;
        NoteStoredNode(n, stored);
        CountChildEntries(stored, true);
        ++parsed;
        fLastMftPhase = "ProcessMft:record-bitmap";
    } catch (const EInOutError&) {
        throw;
    } catch (const Exception& e) {
        const TNode node = stored;
        if (!taken)
            stored = TNode();
        RecordSkippedNode(n, node, e.Message());
    }
}

void TNtfsReader::LogPipelineTiming(uint64_t startTicks, const TMftReadAheadPipeline* pipeline,
                                    uint64_t mftDataBytes, size_t mftFragments) {
    const int64_t f = fPerformanceFrequency;
    const int64_t totalMs = static_cast<int64_t>(GetTickCount64() - startTicks);
    const int64_t synchronousMs = TicksToMs(static_cast<double>(fReadPerformanceTicks), f);
    const int64_t spanMs = TicksToMs(static_cast<double>(pipeline->SpanTicks()), f);
    const int64_t waitMs = TicksToMs(static_cast<double>(pipeline->GetWaitTicks()), f);
    const int64_t averageMs = TicksToMs(pipeline->AverageSubmitToConsumeTicks(), f);
    const int64_t maxMs = TicksToMs(static_cast<double>(pipeline->GetMaxSubmitToConsumeTicks()), f);
    const int64_t pipelineNonWaitMs = std::max<int64_t>(spanMs - waitMs, 0);
    const int64_t criticalPathMs = std::max<int64_t>(totalMs - (synchronousMs + waitMs), 0);
    LogDiagnostic(
        "MftReader",
        fmt::format("{}; ProcessMft timing. TotalMs={}; SynchronousReadMs={}; AsyncReadSpanMs={}; "
                    "ReadAheadWaitMs={}; PipelineNonWaitMs={}; CriticalPathNonWaitMs={}; QueueDepth={}; "
                    "AverageOutstanding={:.2f}; MaxOutstanding={}; AverageSubmitToConsumeMs={}; "
                    "MaxSubmitToConsumeMs={}; PendingReads={}; ImmediateReads={}; ReadAheadChunks={}; "
                    "ReadCalls={}; RequestedBytes={}; CompletedBytes={}; MftDataBytes={}; MftFragments={}; "
                    "BufferBytes={}",
                    DrivePrefix(), totalMs, synchronousMs, spanMs, waitMs, pipelineNonWaitMs, criticalPathMs,
                    pipeline->GetQueueDepth(), pipeline->AverageOutstanding(), pipeline->GetMaxOutstanding(),
                    averageMs, maxMs, pipeline->GetPendingReadCount(), pipeline->GetImmediateReadCount(),
                    pipeline->GetChunkCount(), fReadCallCount, fReadRequestedBytes, fReadCompletedBytes,
                    mftDataBytes, mftFragments, kReadBufferBytes));
}

std::string TNtfsReader::GetSkippedNodeDisplayName(const TNode& node) {
    if (node.NameIndex <= 0 || static_cast<size_t>(node.NameIndex) >= fNames.Count())
        return {};
    const std::string name(fNames[node.NameIndex]);
    std::string parentPath;
    if (node.ParentNodeIndex < fNodes.size() && node.ParentNodeIndex != node.NodeIndex) {
        const TNode& parent = fNodes[node.ParentNodeIndex];
        if (parent.NodeIndex == node.ParentNodeIndex && parent.SequenceNumber == node.ParentSequenceNumber)
            parentPath = BuildFullPath(node.ParentNodeIndex);
    }
    if (parentPath.empty())
        return name;
    return parentPath.back() == '/' ? parentPath + name : parentPath + "/" + name;
}

void TNtfsReader::RecordSkippedNode(uint32_t n, const TNode& node, const std::string& message) {
    std::string name = GetSkippedNodeDisplayName(node);
    if (name.empty())
        name = fmt::format("MFT record #{}", n);
    std::string text = Trim(message);
    if (text.empty())
        text = "Malformed NTFS metadata.";
    auto it = fSkippedNodeLookup.find(n);
    if (it != fSkippedNodeLookup.end()) {
        std::string& storedName = fSkippedNodeNames[it->second];
        std::string& storedMessage = fSkippedNodeMessages[it->second];
        if (storedName.starts_with("MFT record #") && !name.starts_with("MFT record #"))
            storedName = name;
        if (storedMessage.find(text) == std::string::npos)
            storedMessage += "; " + text;
        return;
    }
    fSkippedNodeLookup.emplace(n, fSkippedNodeIndices.size());
    fSkippedNodeIndices.push_back(n);
    fSkippedNodeNames.push_back(std::move(name));
    fSkippedNodeMessages.push_back(std::move(text));
}

void TNtfsReader::DropStoredNode(uint32_t n, TNode node, const std::vector<TNtfsFileNameLink>& countedLinks,
                                 const std::string& message) {
    fFileNameLinks.erase(n);
    for (const TNtfsFileNameLink& link : countedLinks)
        CountChildEntry(n, link, false);
    if ((fRetrieveMode & rmStreams) && n < fStreams.size())
        fStreams[n].clear();
    fNodes[n] = TNode{};
    RecordSkippedNode(n, node, message);
}

// Every total of the tree is a sum of what the records give: each file's sizes
// go into the budget once per name, its allocation as at least the largest the
// tree may give it (the allocated, compressed or logical size, rounded up to
// whole clusters: at most a cluster less a byte more). The metafiles below the
// first user record never reach the tree.
bool TNtfsReader::TakeSizeBudget(const TNode& node, std::string& problem) {
    if (node.NodeIndex < kFirstUserRecord || node.NameIndex <= 0 || node.IsDirectory())
        return true;
    const uint64_t largest = std::max({node.AllocatedSize, node.CompressedSize, node.Size});
    const uint64_t allocation = largest > TVolumeSizeBudget::kLimit
                                    ? UINT64_MAX
                                    : largest + std::max<uint64_t>(fDiskInfo.BytesPerCluster, 1) - 1;
    const auto names = static_cast<uint64_t>(GetFileNameLinkCount(node));
    if (fSizeBudget.TryTake(node.Size, allocation, names))
        return true;
    ++fSizeBudgetSkips;
    problem = fmt::format("NTFS file sizes in MFT record {} take the volume's totals past 2^63 - 1 bytes. "
                          "Size={}; AllocatedSize={}; CompressedSize={}; Names={}.",
                          node.NodeIndex, node.Size, node.AllocatedSize, node.CompressedSize, names);
    return false;
}

void TNtfsReader::CheckSizeBudget(const TNode& node) {
    if (node.HasAttributeList != 0 && fAttributeLists) {
        if (!node.IsDirectory())
            fAttributeLists->LateSizedRecords.push_back(node.NodeIndex);
        return;
    }
    std::string problem;
    if (!TakeSizeBudget(node, problem))
        throw Exception(problem);
}

uint32_t TNtfsReader::TakeLateSizeBudget() {
    uint32_t dropped = 0;
    for (uint32_t n : fAttributeLists->LateSizedRecords) {
        const TNode node = fNodes[n];
        std::string problem;
        if (node.NodeIndex != n || TakeSizeBudget(node, problem))
            continue;
        DropStoredNode(n, node, GetFileNameLinks(node), problem);
        ++dropped;
    }
    if (fSizeBudgetSkips != 0)
        LogDiagnostic("MftReader",
                      fmt::format("{}; Records beyond the volume's size totals skipped. Count={}; "
                                  "LogicalBytes={}; AllocatedBytes={}",
                                  DrivePrefix(), fSizeBudgetSkips, fSizeBudget.GetLogical(),
                                  fSizeBudget.GetAllocated()));
    return dropped;
}

// The full path of a skipped record when it can be built, else its recorded name.
std::string TNtfsReader::SkippedRecordPath(size_t position) {
    uint32_t n = fSkippedNodeIndices[position];
    if (n < fNodes.size() && fNodes[n].NameIndex > 0) {
        std::string path = BuildFullPath(n);
        if (!path.empty())
            return path;
    }
    return fSkippedNodeNames[position];
}

std::vector<std::string> TNtfsReader::GetSkippedFileNames() {
    std::vector<std::string> names;
    for (size_t i = 0; i < fSkippedNodeIndices.size(); ++i)
        names.push_back(SkippedRecordPath(i));
    return names;
}

bool TNtfsReader::TryGetCorruptionInfo(int64_t index, TNtfsCorruptionInfo& info) {
    info = TNtfsCorruptionInfo();
    if (index < 0 || static_cast<uint64_t>(index) >= fSkippedNodeIndices.size())
        return false;
    info.FileName = SkippedRecordPath(static_cast<size_t>(index));
    info.MessageText = fSkippedNodeMessages[static_cast<size_t>(index)];
    return true;
}

std::vector<TNtfsCorruptionInfo> TNtfsReader::GetCorruptionInfo(int64_t maxCount) {
    std::vector<TNtfsCorruptionInfo> result;
    size_t count =
        std::min<size_t>(fSkippedNodeIndices.size(), maxCount < 0 ? 0 : static_cast<size_t>(maxCount));
    result.resize(count);
    for (size_t i = 0; i < count; ++i)
        TryGetCorruptionInfo(static_cast<int64_t>(i), result[i]);
    return result;
}

void TNtfsReader::LogCorruptionDetails() {
    if (fSkippedNodeIndices.empty())
        return;
    try {
        const size_t count = fSkippedNodeIndices.size();
        const size_t detailed = std::min(count, kMaxDetailedCorruptRecords);
        std::vector<std::string> lines;
        lines.reserve(detailed + 1);
        lines.push_back(fmt::format("{}; CorruptRecords={}; DetailedExamples={}; Suppressed={}",
                                    DrivePrefix(), count, detailed, count - detailed));
        for (size_t i = 0; i < detailed; ++i)
            lines.push_back(fmt::format("{}; Node={}; Path=\"{}\"; Problem=\"{}\"", DrivePrefix(),
                                        fSkippedNodeIndices[i], SkippedRecordPath(i),
                                        fSkippedNodeMessages[i]));
        LogDiagnosticBatch("MftReader.Corruption", lines);
    } catch (const std::exception&) {
        // Formatting the lines failed: the log misses them, the reading goes on.
    }
}

} // namespace bh
