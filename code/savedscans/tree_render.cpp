/*
 * Turns a scanned folder tree into the parts a saved scan is written from: entry lists, one 64-bit
 * hash key per entry, a header, and record bytes rendered in memory before they go to a stream.
 * The lists set the order for the later steps: keys of folders come first, then keys of files, by
 * list index. Keys, large sorts and records are worked out by splitting an index range over the
 * thread pool, and slices write to separate parts of the output, so they need no lock. Equal
 * case-folded keys whose paths differ make the whole tree be hashed again with case kept.
 */
#include "savedscans/tree_render.h"

#include "foundation/diagnostic_log.h"
#include "foundation/memory_stream.h"
#include "foundation/stream_helper.h"
#include "platform/exceptions.h"
#include "platform/memory_populate.h"
#include "platform/text.h"
#include "platform/thread_pool.h"
#include "savedscans/save_cancellation.h"
#include "scan/indexed_root_folder.h"
#include "scan/path_compare.h"

#include <algorithm>
#include <array>

namespace bh {

namespace {

// One MiB: the largest single write in WriteTo and the distance between its cancellation checks.
constexpr size_t kCopyPiece = 1048576;
// An estimate for reserving a slice's buffer, not a limit: longer records only make the stream
// grow.
constexpr size_t kSliceBytesPerEntry = 90;

// Full paths of a file list in walk order, built from each folder's path
// once: consecutive files mostly share their folder. Folder paths are
// composed, not cached in the tree: a save asks for every folder's, which
// the tree would keep for its whole life.
class TFilePathBuilder {
public:
    // The returned reference is to fPath, so the next call overwrites it and a caller that keeps
    // the path must copy it. The folder part is composed again only when the parent differs from
    // the last file's. With a folder part of "/data/" (6 bytes), going from "a.txt" to "b.txt"
    // just cuts back to 6 bytes and appends the new name.
    const std::string& PathOf(const TIndexedFile* file) {
        TIndexedFolder* parent = file->GetParent();
        if (parent != fParent) {
            fParent = parent;
            fPath.clear();
            if (parent) {
                parent->ComposeFullPathInto(fPath);
                AppendEntryName(fPath, {});
            }
            fPrefix = fPath.size();
        }
        fPath.resize(fPrefix);
        fPath.append(file->GetName());
        return fPath;
    }

private:
    TIndexedFolder* fParent = nullptr;
    std::string fPath;
    size_t fPrefix = 0;
};

} // namespace

TTreeEntries CollectTreeEntries(TIndexedRootFolder& root, const TIsCancelledFunc& isCancelled) {
    TTreeEntries entries;
    // A negative total is raised to 0 first, since converted to size_t it would ask for an
    // enormous reservation. The extra 1024 leaves room when the tree holds somewhat more than its
    // totals say.
    entries.Folders.reserve(static_cast<size_t>(std::max<int64_t>(0, root.GetTotalFolderNumber())) + 1024);
    entries.Files.reserve(static_cast<size_t>(std::max<int64_t>(0, root.GetTotalFileNumber())) + 1024);
    // Two event kinds are asked for, which is why the else branch below can take whatever is not a
    // folder as a file.
    TIndexedTreeTraversal walk(&root, {itekEnterFolder, itekFile}, itcaDirect);
    TIndexedTreeEvent event;
    for (;;) {
        CheckSaveCancelled(isCancelled);
        if (!walk.MoveNext(event))
            break;
        if (event.Kind == itekEnterFolder)
            entries.Folders.push_back(event.Folder);
        else
            entries.Files.push_back(event.Entry);
    }
    return entries;
}

TScanHeader MakeTreeHeader(const TIndexedRootFolder& root, const TTreeEntries& entries, TPathKeys keys,
                           uint32_t flags, const std::string& displayName,
                           const TScanArtifactMetadata& artifact) {
    TScanHeader header;
    header.Version = kSavedScanVersion;
    header.DisplayName = displayName;
    header.CreateDate = NowLocal();
    header.RootFolder = root.GetFullPath();
    header.VolumeRoot = root.GetVolumeRoot();
    // The caller's key-rule bit is dropped and set again from `keys`, so the header states the
    // rule the keys were really made by, even after ChooseEntryKeys went over to keeping case.
    header.Flags = (flags & ~kScanFlagKeysKeepCase) |
                   (keys == TPathKeys::KeepCase ? kScanFlagKeysKeepCase : 0) | kScanFlagSerialOfMountFolder;
    header.VolumeSerialNumber = root.GetVolumeSerialNumber();
    header.NumFolders = static_cast<int64_t>(entries.Folders.size());
    header.NumFiles = static_cast<int64_t>(entries.Files.size());
    header.ArtifactId = artifact.ArtifactId.IsEmpty() ? CreateArtifactId() : artifact.ArtifactId;
    header.ArtifactKind = artifact.ArtifactKind;
    header.BaseArtifactId = artifact.BaseArtifactId;
    header.BaseFileNameHint = artifact.BaseFileNameHint;
    header.ScheduleId = artifact.ScheduleId;
    header.ScheduleName = artifact.ScheduleName;
    return header;
}

// With fewer items than processors there is one slice per item, so no slice is empty.
// RenderRecords relies on getting the same number here as RunSlices does for the same count,
// because it creates one piece per slice beforehand.
size_t SliceCount(size_t count) {
    return std::min(count, static_cast<size_t>(GetLogicalProcessorCount()));
}

void RunSlices(size_t count, const std::function<void(size_t slice, size_t first, size_t last)>& body) {
    if (count == 0)
        return;
    const size_t slices = SliceCount(count);
    std::vector<ITaskPtr> tasks;
    // Reserved so that the push_back after Start cannot fail on memory and lose track of a task
    // that already runs.
    tasks.reserve(slices);
    try {
        for (size_t i = 0; i < slices; ++i) {
            // Multiplying before dividing leaves no gap or overlap: 10 items on 4 slices give 0-2,
            // 2-5, 5-7 and 7-10, with the end excluded.
            const size_t first = i * count / slices;
            const size_t last = (i + 1) * count / slices;
            ITaskPtr task =
                TThreadPool::Default().CreateTask([&body, i, first, last] { body(i, first, last); });
            task->Start();
            tasks.push_back(std::move(task));
        }
    } catch (...) {
        // Tasks already started still use `body` and the caller's locals by reference, so they
        // must end before the exception leaves. Their own failure is logged, and the first one is
        // raised on.
        try {
            WaitForAllTasks(tasks);
        } catch (...) {
            LogDiagnostic("TreeRender", DescribeException(std::current_exception()));
        }
        throw;
    }
    WaitForAllTasks(tasks);
}

// From 65536 keys on, one counting pass spreads the keys over 256 buckets by top byte, and the
// buckets are then sorted on slices. This needs a second buffer as large as the first.
void SortKeys(std::vector<uint64_t>& keys) {
    constexpr size_t kSortOnSlicesFrom = 65536;
    if (keys.size() < kSortOnSlicesFrom) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    // Keys are hash bits: their top bytes spread them evenly over 256 buckets.
    std::array<size_t, 257> start{};
    // Counts are stored one place up: a key with top byte 5 counts in start[6]. After the running
    // sum below, start[5] is where bucket 5 begins and start[6] where it ends; counts of 3, 0 and
    // 2 give starts 0, 3, 3 and 5.
    for (uint64_t key : keys)
        ++start[(key >> 56) + 1];
    for (size_t b = 1; b < start.size(); ++b)
        start[b] += start[b - 1];
    std::vector<uint64_t> scattered(keys.size());
    // Scattering advances these positions, so they are a copy: `start` is still needed as the
    // bucket bounds.
    std::array<size_t, 257> next = start;
    for (uint64_t key : keys)
        scattered[next[key >> 56]++] = key;
    RunSlices(256, [&](size_t, size_t first, size_t last) {
        for (size_t b = first; b < last; ++b)
            std::sort(scattered.begin() + static_cast<ptrdiff_t>(start[b]),
                      scattered.begin() + static_cast<ptrdiff_t>(start[b + 1]));
    });
    keys.swap(scattered);
}

TReturnedPagesVector<uint64_t> ComputeEntryKeys(const TTreeEntries& entries, TPathKeys pathKeys,
                                                const TIsCancelledFunc& isCancelled) {
    TReturnedPagesVector<uint64_t> keys(entries.Count());
    const size_t folderCount = entries.Folders.size();
    RunSlices(keys.size(), [&](size_t, size_t first, size_t last) {
        // The builder remembers its last folder between calls, so each slice has its own.
        TFilePathBuilder paths;
        std::string folderPath;
        for (size_t i = first; i < last; ++i) {
            CheckSaveCancelled(isCancelled);
            if (i < folderCount) {
                entries.Folders[i]->ComposeFullPathInto(folderPath);
                keys[i] = ComputePathHash(folderPath, pathKeys);
            } else {
                // Files follow the folders in the key list: with 3 folders, key 5 belongs to
                // Files[2].
                keys[i] = ComputePathHash(paths.PathOf(entries.Files[i - folderCount]), pathKeys);
            }
        }
    });
    CheckSaveCancelled(isCancelled);
    return keys;
}

namespace {

// A piece's buffer, on huge pages where the kernel offers them: fresh pages
// cost more than the bytes written into them.
std::unique_ptr<TMemoryStream> NewPiece(size_t expected) {
    std::string buffer;
    buffer.reserve(expected);
    // Advised before the first write, since it is the first touch of a page that makes the kernel
    // supply it.
    AdviseHugePages(buffer.data(), buffer.capacity());
    return std::make_unique<TMemoryStream>(std::move(buffer));
}

} // namespace

// The returned stream belongs to the artifact. The reference stays good when more pieces are
// added, because the vector holds pointers.
TStream& TRenderedArtifact::AddPiece(size_t expected) {
    fPieces.push_back(NewPiece(expected));
    return *fPieces.back();
}

void TRenderedArtifact::RenderRecords(size_t count,
                                      const std::function<void(size_t index, TStream& stream)>& render,
                                      const TIsCancelledFunc& isCancelled) {
    if (count == 0)
        return;
    const size_t slices = SliceCount(count);
    const size_t first = fPieces.size();
    // All pieces are added before a slice starts, so fPieces does not change while the slices look
    // up their own. For 10 records on 4 slices the second one gets 3 records and thus 90 * 3 +
    // 1024 = 1294 bytes.
    for (size_t i = 0; i < slices; ++i)
        fPieces.push_back(
            NewPiece(kSliceBytesPerEntry * ((i + 1) * count / slices - i * count / slices) + 1024));
    RunSlices(count, [&](size_t slice, size_t begin, size_t end) {
        TMemoryStream& stream = *fPieces[first + slice];
        for (size_t i = begin; i < end; ++i) {
            // A cancelled slice just stops, leaving its piece short. The check after RunSlices
            // must therefore stay: it keeps a partial artifact from passing as a finished one.
            if (isCancelled && isCancelled())
                return;
            render(i, stream);
        }
    });
    CheckSaveCancelled(isCancelled);
}

int64_t TRenderedArtifact::GetSize() const {
    int64_t size = 0;
    for (const auto& piece : fPieces)
        size += piece->GetSize();
    return size;
}

void TRenderedArtifact::WriteTo(TStream& out, const TIsCancelledFunc& isCancelled) const {
    // Cancellation is asked at each MiB of the whole, as if it were one buffer.
    size_t written = 0;
    for (const auto& piece : fPieces) {
        std::string_view bytes = piece->GetBytes();
        while (!bytes.empty()) {
            if (written % kCopyPiece == 0)
                CheckSaveCancelled(isCancelled);
            // A write ends at the next MiB of the whole, not of the piece. Two pieces of 700000
            // bytes go out as 700000, 348576 and 351424 bytes, with checks at 0 and at 1048576.
            const size_t size = std::min(bytes.size(), kCopyPiece - written % kCopyPiece);
            TStreamHelper::WriteAnsiChars(out, bytes.substr(0, size));
            bytes.remove_prefix(size);
            written += size;
        }
    }
}

namespace {

struct TKeyHolder {
    const char* Kind;
    std::string Path;
};

// The first two entries (folders first) whose key is `key`.
std::vector<TKeyHolder> FindKeyHolders(const TTreeEntries& entries, uint64_t key, TPathKeys keys,
                                       const TIsCancelledFunc& isCancelled) {
    // Paths are hashed again here, so `keys` must be the rule that made `key`; the search stops at
    // the second match.
    std::vector<TKeyHolder> found;
    for (size_t i = 0; i < entries.Folders.size() && found.size() < 2; ++i) {
        CheckSaveCancelled(isCancelled);
        TIndexedFolder* folder = entries.Folders[i];
        std::string path = folder->GetFullPath();
        if (ComputePathHash(path, keys) == key)
            found.push_back({"folder", std::move(path)});
    }
    TFilePathBuilder paths;
    for (size_t i = 0; i < entries.Files.size() && found.size() < 2; ++i) {
        CheckSaveCancelled(isCancelled);
        // This refers to the builder's own buffer, so the holder below takes a copy.
        const std::string& path = paths.PathOf(entries.Files[i]);
        if (ComputePathHash(path, keys) == key)
            found.push_back({"file", path});
    }
    return found;
}

} // namespace

TEntryKeys ChooseEntryKeys(const TTreeEntries& entries, TPathKeys treeRule,
                           const TIsCancelledFunc& isCancelled) {
    TEntryKeys result{treeRule, ComputeEntryKeys(entries, treeRule, isCancelled)};
    // Under another rule, equal keys are not looked for here and the keys go back as they are.
    if (treeRule != TPathKeys::Folded)
        return result;
    // A copy is sorted, because result.Keys must stay in entry order.
    std::vector<uint64_t> sorted(result.Keys.begin(), result.Keys.end());
    SortKeys(sorted);
    const auto equal = std::adjacent_find(sorted.begin(), sorted.end());
    if (equal == sorted.end())
        return result;
    const std::vector<TKeyHolder> holders = FindKeyHolders(entries, *equal, treeRule, isCancelled);
    // The first equal pair decides. "/a/Readme" and "/a/README" fold to one key but are different
    // paths, so all keys are made again with case kept. The same path listed twice would stay
    // equal under either rule, so then the tree's rule remains.
    if (holders.size() == 2 && holders[0].Path != holders[1].Path) {
        result.Rule = TPathKeys::KeepCase;
        result.Keys = ComputeEntryKeys(entries, TPathKeys::KeepCase, isCancelled);
    }
    return result;
}

void RaiseKeyCollision(const TTreeEntries& entries, uint64_t key, TPathKeys keys,
                       const TIsCancelledFunc& isCancelled) {
    const std::vector<TKeyHolder> found = FindKeyHolders(entries, key, keys, isCancelled);
    const std::string hex = PathHashToHex(key);
    if (found.size() < 2)
        throw EStreamError("Saved scan contains a duplicate 64-bit path hash: " + hex);
    // Identical paths are tested first, since they would pass the comparison without case as well.
    // What is left after both tests is two unrelated paths with one hash.
    const char* reason = found[0].Path == found[1].Path ? "Saved scan contains the same path more than once"
                         : SameTextAscii(found[0].Path, found[1].Path)
                             ? "Saved scan contains paths that differ only by case"
                             : "Saved scan contains a true 64-bit path hash collision";
    throw EStreamError(std::string(reason) + ". Hash=" + hex + "; First=" + found[0].Kind + " \"" +
                       found[0].Path + "\"; Second=" + found[1].Kind + " \"" + found[1].Path + "\"");
}

} // namespace bh
