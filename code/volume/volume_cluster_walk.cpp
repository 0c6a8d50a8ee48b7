// The walk of a volume whose files are chains of clusters in an allocation
// table (FAT32, exFAT): the table, the directories breadth-first with every
// directory cluster read once, and the measure of every file's chain.

#include "foundation/hex_text.h"
#include "platform/win32_error.h"
#include "volume/chain_loop_detector.h"
#include "volume/volume_exceptions.h"
#include "volume/volume_metadata_reader.h"

#include <algorithm>
#include <fmt/format.h>

namespace bh {

namespace {

constexpr uint32_t kEntrySize = 32;
constexpr uint64_t kMaxDirectoryChunk = 8192;
constexpr uint64_t kTableSliceBytes = 1'048'576;
// A remainder of a chain: the clusters from there to its end, or with this
// bit an index into the chain errors. 0 is not known yet.
constexpr uint32_t kChainErrorBit = 0x80000000u;

bool TestBit(const std::vector<uint64_t>& bits, uint32_t index) {
    return (bits[index / 64] >> (index % 64)) & 1u;
}

void SetBit(std::vector<uint64_t>& bits, uint32_t index) {
    bits[index / 64] |= uint64_t{1} << (index % 64);
}

// Data clusters are numbered from 2, so the highest number is clusterCount + 1 and two extra bits
// are needed. 62 clusters fit one 64-bit word, 63 need two.
std::vector<uint64_t> BitsFor(uint32_t clusterCount) {
    return std::vector<uint64_t>((uint64_t{clusterCount} + 2 + 63) / 64, 0);
}

} // namespace

// The order matters: directories are found through the table, and file chains are measured once
// the walk is done, so that clusters shared between files can be recognised in one pass.
void TVolumeMetadataReader::Process() {
    ReadBootMetadata();
    LoadTable(false);
    // Releases the walk's state on a normal return and also when a read error or a cancellation
    // leaves by exception.
    struct TCleanup {
        TVolumeMetadataReader& Reader;
        ~TCleanup() { Reader.FreeWalkState(); }
    } cleanup{*this};
    PrepareDirectoryWalk();
    // The root is registered by hand as entry 0, since it does not pass through QueueDirectory. A
    // subdirectory that claims the root's first cluster is then refused there.
    fDirectoryStarts[fGeometry.RootCluster] = 0;
    fDirectoryQueue.push_back({fGeometry.RootCluster, 0, UINT64_MAX, false, "/"});
    while (!fDirectoryQueue.empty()) {
        CheckCancelled();
        TDirectoryWorkItem item = std::move(fDirectoryQueue.front());
        fDirectoryQueue.pop_front();
        ReadDirectory(item);
    }
    // The walk may have taken long on a volume in use, so the table is read again to measure files
    // against a newer state than the one loaded at the start.
    LoadTable(true);
    ResolveFileAllocations();
    SkipEntriesBeyondSizeBudget();
    ReportProgress(true);
}

void TVolumeMetadataReader::FreeWalkState() {
    fDirectoryQueue = {};
    fDirectoryStarts = {};
    fDirectoryClusters = {};
    fWalkedDirectoryClusters = {};
    fChunk = {};
    fFileAllocations = {};
    fMeasuredClusters = {};
    fChainRemainders = {};
    fChainErrors = {};
    fChainWalk = {};
    fTailWalk = {};
}

// This answer lets the cluster-in-use tests of WalkDirectory and WalkChain pass, leaving the table
// links alone to decide.
bool TVolumeMetadataReader::IsChainClusterInUse(uint32_t) {
    return true;
}

// Cluster 2 is the first of the data area. With 4096-byte clusters, cluster 5 lies 3 * 4096 =
// 12288 bytes after the heap offset.
uint64_t TVolumeMetadataReader::ClusterToOffset(uint32_t cluster) const {
    if (!IsDataCluster(cluster))
        throw EVolumeFormatError(fmt::format(fmt::runtime(ChainTexts().ClusterOutside), cluster));
    return fGeometry.HeapOffset + uint64_t{cluster - 2} * fGeometry.BytesPerCluster;
}

uint32_t TVolumeMetadataReader::TableEntry(uint32_t cluster) const {
    const uint64_t offset = uint64_t{cluster} * 4;
    // The size is tested first so that subtracting 4 cannot wrap. The mask then drops the bits
    // that are not part of the link, as FAT32 uses 28 of the 32.
    if (fTable.size() < 4 || offset > fTable.size() - 4)
        throw EVolumeFormatError(std::string(ChainTexts().FileSystem) +
                                 " chain extends past the allocation table");
    return ReadUInt32(fTable, static_cast<int64_t>(offset)) & fGeometry.EntryMask;
}

void TVolumeMetadataReader::LoadTable(bool reload) {
    const std::string fileSystem = ChainTexts().FileSystem;
    // Four bytes for each cluster plus 8 for the two entries before cluster 2, rounded up to
    // sectors. 1000 clusters take 4008 bytes, or 4096 with 512-byte sectors.
    const uint64_t size =
        RoundUpToAllocationUnit(uint64_t{fGeometry.ClusterCount} * 4 + 8, fGeometry.BytesPerSector);
    if (size > UINT32_MAX)
        throw EVolumeFormatError(fileSystem + " allocation table is too large");
    if (!reload)
        fTable.assign(size, 0);
    else if (fTable.size() != size)
        throw EVolumeFormatError(fileSystem + " allocation table size changed");
    // Read in slices so that a cancellation is noticed between them, even with a large table.
    for (uint64_t done = 0; done < fTable.size();) {
        CheckCancelled();
        const auto slice = static_cast<uint32_t>(std::min<uint64_t>(kTableSliceBytes, fTable.size() - done));
        ReadInto(fGeometry.TableOffset + done, fTable.data() + done, slice);
        done += slice;
    }
}

uint32_t TVolumeMetadataReader::RefreshTableEntry(uint32_t cluster, int64_t& lastSector) {
    // Directories are followed through fresh table sectors: the copy may be
    // older than a directory written meanwhile.
    const uint32_t sectorBytes = fGeometry.BytesPerSector;
    // `lastSector` remembers the sector read last, so neighbouring links cost one read: a 512-byte
    // sector holds 128 entries. The caller starts it at -1, which matches no sector, so a new walk
    // begins with a fresh read.
    const auto sector = static_cast<int64_t>(uint64_t{cluster} * 4 / sectorBytes);
    const uint64_t start = static_cast<uint64_t>(sector) * sectorBytes;
    if (sector != lastSector && start + sectorBytes <= fTable.size()) {
        CheckCancelled();
        ReadInto(fGeometry.TableOffset + start, fTable.data() + start, sectorBytes);
        lastSector = sector;
    }
    return TableEntry(cluster);
}

// Hands the directory's 32-byte entries to `entry` in order, until it returns false, the chain
// ends or the cluster limit is reached. The pointer refers to the shared chunk buffer, which the
// next read overwrites, so the callback must not keep it. Broken chains raise with the directory's
// path.
void TVolumeMetadataReader::WalkDirectory(const TDirectoryWorkItem& item, TDirectoryClaim claim,
                                          const std::function<bool(const uint8_t*)>& entry) {
    const TChainTexts& texts = ChainTexts();
    auto fail = [&](const char* text, uint32_t cluster) {
        throw EVolumeFormatError(fmt::format(fmt::runtime(text), cluster, item.Path));
    };
    // Reading a large cluster in pieces saves the rest when the callback stops early. A 32768-byte
    // cluster is read as up to four chunks, a cluster of 8192 bytes or less as one.
    const auto chunkSize = static_cast<uint32_t>(std::min(fGeometry.BytesPerCluster, kMaxDirectoryChunk));
    const uint64_t chunksPerCluster = fGeometry.BytesPerCluster / chunkSize;
    fChunk.resize(chunkSize);
    if (claim == TDirectoryClaim::Claim && fDirectoryClusters.empty())
        fDirectoryClusters = BitsFor(fGeometry.ClusterCount);
    fWalkedDirectoryClusters.clear();
    TChainLoopDetector loop;
    loop.Init(item.FirstCluster);
    int64_t lastTableSector = -1;
    uint32_t cluster = item.FirstCluster;
    for (uint64_t read = 0; read < item.ClusterLimit;) {
        CheckCancelled();
        if (!IsDataCluster(cluster))
            fail(texts.DirectoryClusterOutside, cluster);
        if (!IsChainClusterInUse(cluster))
            fail(texts.DirectoryClusterFree, cluster);
        // Claimed clusters are remembered across directories, so a cluster is read for one owner.
        // An already claimed cluster is either this directory's own, which is a loop, or
        // another's, which is a cross-link. The linear search that decides runs just on such a
        // collision.
        if (claim == TDirectoryClaim::Claim) {
            if (TestBit(fDirectoryClusters, cluster)) {
                if (std::find(fWalkedDirectoryClusters.begin(), fWalkedDirectoryClusters.end(), cluster) !=
                    fWalkedDirectoryClusters.end())
                    fail(texts.DirectoryLoop, cluster);
                // Its clusters are another directory's too: what they hold was read there.
                AddError(item.Path,
                         fmt::format("Directory cluster {} is cross-linked with another directory", cluster),
                         ERROR_FILE_CORRUPT);
                return;
            }
            SetBit(fDirectoryClusters, cluster);
            fWalkedDirectoryClusters.push_back(cluster);
        }
        ++fDirectoryClustersRead;
        const uint64_t offset = ClusterToOffset(cluster);
        for (uint64_t chunk = 0; chunk < chunksPerCluster; ++chunk) {
            ReadInto(offset + chunk * chunkSize, fChunk.data(), chunkSize);
            for (uint32_t at = 0; at + kEntrySize <= chunkSize; at += kEntrySize)
                if (!entry(fChunk.data() + at))
                    return;
        }
        ++read;
        // A contiguous directory has no links to follow in the table; the cluster limit, or the
        // data-cluster check above, ends it.
        if (item.Contiguous) {
            ++cluster; // below the heap's end + 1, so it cannot wrap
            continue;
        }
        const uint32_t next = RefreshTableEntry(cluster, lastTableSector);
        const TLink link = ClassifyLink(next);
        if (link == TLink::End)
            return;
        if (link == TLink::Bad)
            fail(texts.DirectoryBadCluster, next);
        if (link == TLink::Invalid)
            fail(texts.DirectoryInvalidLink, next);
        // The claim bits find loops just when claiming. This detector also ends a looping chain
        // that is walked without claims.
        if (loop.Step(next))
            fail(texts.DirectoryLoop, next);
        cluster = next;
    }
}

// Accepts a start cluster once, which keeps directories that point at each other or at an ancestor
// from being queued without end. A refused directory is reported under its own path and the walk
// goes on.
void TVolumeMetadataReader::QueueDirectory(uint32_t firstCluster, uint32_t entryId, uint64_t clusterLimit,
                                           bool contiguous, std::string path) {
    if (!IsDataCluster(firstCluster)) {
        AddError(path, "Directory start cluster is invalid", ERROR_FILE_CORRUPT);
        return;
    }
    // The owner is kept as its entry, not its path: paths of deep trees add up.
    auto [owner, added] = fDirectoryStarts.try_emplace(firstCluster, entryId);
    if (!added) {
        const std::string ownerPath = owner->second == 0 ? "/" : GetEntryPath(owner->second) + "/";
        AddError(path, "Directory cluster is already owned by \"" + ownerPath + "\"", ERROR_FILE_CORRUPT);
        return;
    }
    fDirectoryQueue.push_back({firstCluster, entryId, clusterLimit, contiguous, std::move(path)});
}

void TVolumeMetadataReader::ResolveFileAllocations() {
    // Shared by all the files measured below, so that a chain running into an earlier file's
    // clusters is noticed.
    fMeasuredClusters = BitsFor(fGeometry.ClusterCount);
    for (const TFileAllocationWorkItem& item : fFileAllocations) {
        CheckCancelled();
        SetEntryAllocatedSize(item.EntryId, MeasureChain(item));
    }
}

// Returns the bytes a file's chain occupies. A chain that ends too early is reported but still
// counted as it is; a broken one falls back to the logical size rounded up to clusters. With
// 4096-byte clusters, a 10000-byte file needs 12288, so a chain of two clusters yields 8192 and an
// error.
uint64_t TVolumeMetadataReader::MeasureChain(const TFileAllocationWorkItem& item) {
    const uint64_t bytesPerCluster = fGeometry.BytesPerCluster;
    const uint64_t rounded = RoundUpToAllocationUnit(item.LogicalSize, bytesPerCluster);
    try {
        const uint64_t allocated = CountChainClusters(item.FirstCluster) * bytesPerCluster;
        if (item.LogicalSize > 0 && allocated < rounded)
            AddError(GetEntryPath(item.EntryId), ChainTexts().ShortChain, ERROR_FILE_CORRUPT);
        return allocated;
    } catch (const EVolumeFormatError& e) {
        const std::string path = GetEntryPath(item.EntryId);
        // Stored chain errors carry no path, because several files can share the same broken tail.
        // The path of the file being measured is filled in here.
        AddError(path, FillChainErrorPath(e.Message(), path), ERROR_FILE_CORRUPT);
        return rounded;
    }
}

uint64_t TVolumeMetadataReader::CountChainClusters(uint32_t first) {
    // A first cluster of 0 means the file has no chain, so there is nothing to walk.
    if (first == 0)
        return 0;
    const uint32_t result = WalkChain(first, false);
    if (result & kChainErrorBit)
        throw EVolumeFormatError(fChainErrors[result & ~kChainErrorBit]);
    return result;
}

uint32_t TVolumeMetadataReader::ChainError(std::string message) {
    fChainErrors.push_back(std::move(message));
    // The marker bit makes even index 0 a nonzero value, so an error cannot be mistaken for a
    // remainder not known yet.
    return kChainErrorBit | static_cast<uint32_t>(fChainErrors.size() - 1);
}

// Follows a chain to its end, or to a cluster whose remainder is known. A
// file's chain (not `tail`) that meets a chain measured before goes on with
// that chain's remainder. Every cluster walked is marked measured and, once
// remainders are kept, gets its own.
uint32_t TVolumeMetadataReader::WalkChain(uint32_t first, bool tail) {
    const TChainTexts& texts = ChainTexts();
    // A file's walk can start a tail walk through TailOfChain while its own list is still needed,
    // so the two must not share a buffer.
    std::vector<uint32_t>& walk = tail ? fTailWalk : fChainWalk;
    walk.clear();
    auto error = [&](const char* text, uint32_t value) {
        return ChainError(fmt::format(fmt::runtime(text), value, "", FormatHex8(value)));
    };
    TChainLoopDetector loop;
    loop.Init(first);
    uint32_t result = 0;
    uint32_t joined = 0;
    for (uint32_t cluster = first;;) {
        CheckCancelled();
        if (!IsDataCluster(cluster)) {
            result = error(texts.FileClusterOutside, cluster);
            break;
        }
        if (!IsChainClusterInUse(cluster)) {
            result = error(texts.FileClusterFree, cluster);
            break;
        }
        if (!fChainRemainders.empty() && fChainRemainders[cluster] != 0) {
            joined = fChainRemainders[cluster];
            break;
        }
        // A tail walk skips this test: its clusters are measured already, and it would call itself
        // again from the first one. Bits are set after the loop, so a hit here means an earlier
        // walk and not this one.
        if (!tail && TestBit(fMeasuredClusters, cluster)) {
            joined = TailOfChain(cluster);
            break;
        }
        // Added before its link is read, so a cluster whose link is broken is marked measured as
        // well.
        walk.push_back(cluster);
        uint32_t next = 0;
        try {
            next = TableEntry(cluster);
        } catch (const EVolumeFormatError& e) {
            result = ChainError(e.Message());
            break;
        }
        const TLink link = ClassifyLink(next);
        if (link == TLink::End) {
            result = static_cast<uint32_t>(walk.size());
            break;
        }
        if (link == TLink::Bad) {
            result = error(texts.FileBadCluster, next);
            break;
        }
        if (link == TLink::Invalid) {
            result = error(texts.FileInvalidLink, next);
            break;
        }
        if (loop.Step(next)) {
            result = error(texts.FileLoop, next);
            break;
        }
        cluster = next;
    }
    // Clusters walked here are added to the known remainder: 3 walked before joining a tail of 5
    // make 8. An error in the tail becomes this chain's result unchanged.
    if (joined != 0)
        result = (joined & kChainErrorBit) ? joined : static_cast<uint32_t>(walk.size()) + joined;
    for (size_t i = 0; i < walk.size(); ++i) {
        SetBit(fMeasuredClusters, walk[i]);
        // Remainders count down along the chain, so a result of 8 gives its first three clusters
        // 8, 7 and 6. After an error the clusters get the same error value, and a later chain that
        // joins them reports it without another walk.
        if (!fChainRemainders.empty())
            fChainRemainders[walk[i]] =
                (result & kChainErrorBit) ? result : result - static_cast<uint32_t>(i);
    }
    return result;
}

// The remainder of a chain measured before from `cluster` on: walked once
// more, from then on kept for every cluster.
uint32_t TVolumeMetadataReader::TailOfChain(uint32_t cluster) {
    // The table costs four bytes for each cluster, so it is created when two chains first meet; a
    // volume without shared clusters does without it. Zero can stand for unknown because a
    // remainder counts its own cluster and is at least 1.
    if (fChainRemainders.empty())
        fChainRemainders.assign(uint64_t{fGeometry.ClusterCount} + 2, 0);
    return WalkChain(cluster, true);
}

} // namespace bh
