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

constexpr size_t kCopyPiece = 1048576;
constexpr size_t kSliceBytesPerEntry = 90;

// Full paths of a file list in walk order, built from each folder's path
// once: consecutive files mostly share their folder.
class TFilePathBuilder {
public:
    const std::string& PathOf(const TIndexedFile* file) {
        TIndexedFolder* parent = file->GetParent();
        if (parent != fParent) {
            fParent = parent;
            fPath = parent ? JoinEntryPath(parent->GetFullPath(), {}) : std::string();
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

TTreeEntries CollectTreeEntries(TIndexedRootFolder& Root, const TIsCancelledFunc& IsCancelled) {
    TTreeEntries entries;
    entries.Folders.reserve(static_cast<size_t>(std::max<int64_t>(0, Root.GetTotalFolderNumber())) + 1024);
    entries.Files.reserve(static_cast<size_t>(std::max<int64_t>(0, Root.GetTotalFileNumber())) + 1024);
    TIndexedTreeTraversal walk(&Root, {itekEnterFolder, itekFile}, itcaDirect);
    TIndexedTreeEvent event;
    for (;;) {
        CheckSaveCancelled(IsCancelled);
        if (!walk.MoveNext(event))
            break;
        if (event.Kind == itekEnterFolder)
            entries.Folders.push_back(event.Folder);
        else
            entries.Files.push_back(event.Entry);
    }
    return entries;
}

TScanHeader MakeTreeHeader(const TIndexedRootFolder& Root, const TTreeEntries& Entries, TPathKeys Keys,
                           uint32_t Flags, const std::string& DisplayName,
                           const TScanArtifactMetadata& Artifact) {
    TScanHeader header;
    header.Version = kSavedScanVersion;
    header.DisplayName = DisplayName;
    header.CreateDate = NowLocal();
    header.RootFolder = Root.GetFullPath();
    header.VolumeRoot = Root.GetVolumeRoot();
    header.Flags = (Flags & ~kScanFlagKeysKeepCase) |
                   (Keys == TPathKeys::KeepCase ? kScanFlagKeysKeepCase : 0) | kScanFlagSerialOfMountFolder;
    header.VolumeSerialNumber = Root.GetVolumeSerialNumber();
    header.NumFolders = static_cast<int64_t>(Entries.Folders.size());
    header.NumFiles = static_cast<int64_t>(Entries.Files.size());
    header.ArtifactId = Artifact.ArtifactId.IsEmpty() ? CreateArtifactId() : Artifact.ArtifactId;
    header.ArtifactKind = Artifact.ArtifactKind;
    header.BaseArtifactId = Artifact.BaseArtifactId;
    header.BaseFileNameHint = Artifact.BaseFileNameHint;
    header.ScheduleId = Artifact.ScheduleId;
    header.ScheduleName = Artifact.ScheduleName;
    return header;
}

size_t SliceCount(size_t count) {
    return std::min(count, static_cast<size_t>(GetLogicalProcessorCount()));
}

void RunSlices(size_t count, const std::function<void(size_t slice, size_t first, size_t last)>& body) {
    if (count == 0)
        return;
    const size_t slices = SliceCount(count);
    std::vector<ITaskPtr> tasks;
    tasks.reserve(slices);
    try {
        for (size_t i = 0; i < slices; ++i) {
            const size_t first = i * count / slices;
            const size_t last = (i + 1) * count / slices;
            ITaskPtr task =
                TThreadPool::Default().CreateTask([&body, i, first, last] { body(i, first, last); });
            task->Start();
            tasks.push_back(std::move(task));
        }
    } catch (...) {
        try {
            WaitForAllTasks(tasks);
        } catch (...) {
            LogDiagnostic("TreeRender", DescribeException(std::current_exception()));
        }
        throw;
    }
    WaitForAllTasks(tasks);
}

void SortKeys(std::vector<uint64_t>& Keys) {
    constexpr size_t kSortOnSlicesFrom = 65536;
    if (Keys.size() < kSortOnSlicesFrom) {
        std::sort(Keys.begin(), Keys.end());
        return;
    }
    // Keys are hash bits: their top bytes spread them evenly over 256 buckets.
    std::array<size_t, 257> start{};
    for (uint64_t key : Keys)
        ++start[(key >> 56) + 1];
    for (size_t b = 1; b < start.size(); ++b)
        start[b] += start[b - 1];
    std::vector<uint64_t> scattered(Keys.size());
    std::array<size_t, 257> next = start;
    for (uint64_t key : Keys)
        scattered[next[key >> 56]++] = key;
    RunSlices(256, [&](size_t, size_t first, size_t last) {
        for (size_t b = first; b < last; ++b)
            std::sort(scattered.begin() + static_cast<ptrdiff_t>(start[b]),
                      scattered.begin() + static_cast<ptrdiff_t>(start[b + 1]));
    });
    Keys.swap(scattered);
}

std::vector<uint64_t> ComputeEntryKeys(const TTreeEntries& Entries, TPathKeys Keys,
                                       const TIsCancelledFunc& IsCancelled) {
    std::vector<uint64_t> keys(Entries.Count());
    const size_t folderCount = Entries.Folders.size();
    RunSlices(keys.size(), [&](size_t, size_t first, size_t last) {
        TFilePathBuilder paths;
        for (size_t i = first; i < last; ++i) {
            CheckSaveCancelled(IsCancelled);
            keys[i] = i < folderCount ? ComputePathHash(Entries.Folders[i]->GetFullPath(), Keys)
                                      : ComputePathHash(paths.PathOf(Entries.Files[i - folderCount]), Keys);
        }
    });
    CheckSaveCancelled(IsCancelled);
    return keys;
}

namespace {

// A piece's buffer, on huge pages where the kernel offers them: fresh pages
// cost more than the bytes written into them.
std::unique_ptr<TMemoryStream> NewPiece(size_t expected) {
    std::string buffer;
    buffer.reserve(expected);
    AdviseHugePages(buffer.data(), buffer.capacity());
    return std::make_unique<TMemoryStream>(std::move(buffer));
}

} // namespace

TStream& TRenderedArtifact::AddPiece(size_t expected) {
    fPieces.push_back(NewPiece(expected));
    return *fPieces.back();
}

void TRenderedArtifact::RenderRecords(size_t count,
                                      const std::function<void(size_t index, TStream& stream)>& render,
                                      const TIsCancelledFunc& IsCancelled) {
    if (count == 0)
        return;
    const size_t slices = SliceCount(count);
    const size_t first = fPieces.size();
    for (size_t i = 0; i < slices; ++i)
        fPieces.push_back(
            NewPiece(kSliceBytesPerEntry * ((i + 1) * count / slices - i * count / slices) + 1024));
    RunSlices(count, [&](size_t slice, size_t begin, size_t end) {
        TMemoryStream& stream = *fPieces[first + slice];
        for (size_t i = begin; i < end; ++i) {
            if (IsCancelled && IsCancelled())
                return;
            render(i, stream);
        }
    });
    CheckSaveCancelled(IsCancelled);
}

int64_t TRenderedArtifact::GetSize() const {
    int64_t size = 0;
    for (const auto& piece : fPieces)
        size += piece->GetSize();
    return size;
}

void TRenderedArtifact::WriteTo(TStream& out, const TIsCancelledFunc& IsCancelled) const {
    // Cancellation is asked at each MiB of the whole, as if it were one buffer.
    size_t written = 0;
    for (const auto& piece : fPieces) {
        std::string_view bytes = piece->GetBytes();
        while (!bytes.empty()) {
            if (written % kCopyPiece == 0)
                CheckSaveCancelled(IsCancelled);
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
std::vector<TKeyHolder> FindKeyHolders(const TTreeEntries& Entries, uint64_t key, TPathKeys Keys,
                                       const TIsCancelledFunc& IsCancelled) {
    std::vector<TKeyHolder> found;
    for (size_t i = 0; i < Entries.Folders.size() && found.size() < 2; ++i) {
        CheckSaveCancelled(IsCancelled);
        TIndexedFolder* folder = Entries.Folders[i];
        std::string path = folder->GetFullPath();
        if (ComputePathHash(path, Keys) == key)
            found.push_back({"folder", std::move(path)});
    }
    TFilePathBuilder paths;
    for (size_t i = 0; i < Entries.Files.size() && found.size() < 2; ++i) {
        CheckSaveCancelled(IsCancelled);
        const std::string& path = paths.PathOf(Entries.Files[i]);
        if (ComputePathHash(path, Keys) == key)
            found.push_back({"file", path});
    }
    return found;
}

} // namespace

TEntryKeys ChooseEntryKeys(const TTreeEntries& Entries, TPathKeys TreeRule,
                           const TIsCancelledFunc& IsCancelled) {
    TEntryKeys result{TreeRule, ComputeEntryKeys(Entries, TreeRule, IsCancelled)};
    if (TreeRule != TPathKeys::Folded)
        return result;
    std::vector<uint64_t> sorted = result.Keys;
    SortKeys(sorted);
    const auto equal = std::adjacent_find(sorted.begin(), sorted.end());
    if (equal == sorted.end())
        return result;
    const std::vector<TKeyHolder> holders = FindKeyHolders(Entries, *equal, TreeRule, IsCancelled);
    if (holders.size() == 2 && holders[0].Path != holders[1].Path) {
        result.Rule = TPathKeys::KeepCase;
        result.Keys = ComputeEntryKeys(Entries, TPathKeys::KeepCase, IsCancelled);
    }
    return result;
}

void RaiseKeyCollision(const TTreeEntries& Entries, uint64_t key, TPathKeys Keys,
                       const TIsCancelledFunc& IsCancelled) {
    const std::vector<TKeyHolder> found = FindKeyHolders(Entries, key, Keys, IsCancelled);
    const std::string hex = PathHashToHex(key);
    if (found.size() < 2)
        throw EStreamError("Saved scan contains a duplicate 64-bit path hash: " + hex);
    const char* reason = found[0].Path == found[1].Path ? "Saved scan contains the same path more than once"
                         : SameTextAscii(found[0].Path, found[1].Path)
                             ? "Saved scan contains paths that differ only by case"
                             : "Saved scan contains a true 64-bit path hash collision";
    throw EStreamError(std::string(reason) + ". Hash=" + hex + "; First=" + found[0].Kind + " \"" +
                       found[0].Path + "\"; Second=" + found[1].Kind + " \"" + found[1].Path + "\"");
}

} // namespace bh
