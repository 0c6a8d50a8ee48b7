/*
 * Lists the files below a set of folders by age and sorts their indexes into age buckets.
 * AnalyzeDownloads works in passes: it collects light entries from the scan tree, sorts them,
 * turns them into records on several lanes, then walks the records to fill the buckets. Between
 * the passes the sign of a file's time carries one flag, negative for a partial or undated file,
 * and the last pass takes it off again. BuildDownloadsRow runs this on the row's own vectors, adds
 * the folders to the builder and words the detail from the totals.
 */
#include "storage/downloads_review.h"

#include "foundation/parallel.h"
#include "foundation/size_format.h"
#include "platform/text.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "scan/path_compare.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <unordered_map>

namespace bh {

namespace {

// The records of this many files or more are made in parts at once.
constexpr size_t kRecordsPerSlice = 8192;
constexpr size_t kRecordSlices = 4;

// Leaves the sort when the analysis is cancelled.
struct TSortCancelled {};

bool Cancelled(const TConsumerStorageCancellationCheck& isCancelled) {
    return isCancelled && isCancelled();
}

// A FILETIME of 2^63 or more reads as a negative count; the smallest one has no opposite.
int64_t Magnitude(int64_t value) {
    // Negating the smallest value would overflow, so the largest one takes its place.
    if (value == std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::max();
    return value < 0 ? -value : value;
}

} // namespace

// Looks only at the text from the last dot on: "film.mp4.part" is partial, "film.part.mp4" is not,
// and a name without a dot never is.
bool IsPartialDownloadName(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view extension = name.substr(dot);
    for (const char* partial : {".crdownload", ".part", ".partial", ".tmp"})
        if (SameTextAscii(extension, partial))
            return true;
    return false;
}

// The buckets hold indexes into files, not copies, so the order of files must be final before the
// bucket pass. Null folders in the span are skipped.
void AnalyzeDownloads(std::span<TIndexedFolder* const> folders, std::span<const int32_t> ageTable,
                      std::vector<TDownloadReviewFile>& files, std::vector<TDownloadReviewBucket>& buckets,
                      const TConsumerStorageCancellationCheck& isCancelled, const TReviewAgeClock& clock) {
    files.clear();
    buckets.assign(ageTable.size(), {});
    std::vector<int64_t> cutOffs(ageTable.size());
    for (size_t i = 0; i < ageTable.size(); ++i) {
        buckets[i].MinimumAgeDays = ageTable[i];
        // Worked out once per age, so that all files are measured against the same limits.
        cutOffs[i] = clock.CutOffMilliseconds(ageTable[i]);
    }
    // Both outputs are emptied together; buckets left behind would point into a list that is gone.
    auto cancel = [&] {
        files.clear();
        buckets.clear();
    };

    // The files are found and sorted as entries with their keys; their
    // records, paths and all, are made once, in the final order.
    struct TFoundFile {
        const TIndexedFile* Entry;
        int64_t AllocatedSize;
        int64_t Modified;
    };
    std::vector<TFoundFile> found;
    // Only a size to reserve. A negative file count is raised to 0, as it would turn into a huge
    // size_t.
    size_t expected = 0;
    for (TIndexedFolder* folder : folders)
        if (folder)
            expected += static_cast<size_t>(std::max<int64_t>(folder->GetTotalFileNumber(), 0));
    found.reserve(expected);
    // A partial or undated file keeps its time negated: out of every dated bucket.
    for (TIndexedFolder* folder : folders) {
        if (!folder)
            continue;
        TIndexedTreeTraversal traversal(folder, {itekFile}, itcaDirect);
        TIndexedTreeEvent event;
        while (traversal.MoveNext(event)) {
            if (Cancelled(isCancelled)) {
                cancel();
                return;
            }
            const TIndexedFile* entry = event.Entry;
            TFoundFile file{entry, entry->GetAllocatedSize(),
                            static_cast<int64_t>(FileTimeTicks(entry->GetLastWriteTime()))};
            // A partial file written at tick 500 is kept as -500: the bucket pass sees the sign,
            // and the sort still gets 500 from Magnitude.
            if (IsPartialDownloadName(entry->GetName()) || !clock.LocalMilliseconds(file.Modified))
                file.Modified = -Magnitude(file.Modified);
            found.push_back(file);
        }
    }
    if (Cancelled(isCancelled)) {
        cancel();
        return;
    }

    int32_t comparisons = 0;
    try {
        std::sort(found.begin(), found.end(), [&](const TFoundFile& a, const TFoundFile& b) {
            // std::sort cannot be told to stop, so the comparison throws and the catch below
            // clears the outputs. The counter is captured by reference, so copies of the
            // comparison share it.
            if (++comparisons % 1024 == 0 && Cancelled(isCancelled))
                throw TSortCancelled{};
            // Compared without the sign, or the partial files would all come before the dated
            // ones.
            const int64_t ta = Magnitude(a.Modified), tb = Magnitude(b.Modified);
            if (ta != tb)
                return ta < tb;
            if (a.AllocatedSize != b.AllocatedSize)
                return a.AllocatedSize > b.AllocatedSize;
            return CompareTextAscii(a.Entry->GetName(), b.Entry->GetName()) < 0;
        });
    } catch (const TSortCancelled&) {
        cancel();
        return;
    }
    if (Cancelled(isCancelled)) {
        cancel();
        return;
    }

    // Each folder's path is looked up once, however its files interleave;
    // the records are then made in parts side by side.
    std::unordered_map<const TIndexedFolder*, std::string> folderPaths;
    // Neighbours in the sorted list often share a folder; remembering the last one saves a map
    // lookup for them. The map is complete before the lanes start, so they only read it.
    const TIndexedFolder* last = nullptr;
    for (const TFoundFile& entry : found)
        if (const TIndexedFolder* parent = entry.Entry->GetParent(); parent && parent != last) {
            last = parent;
            if (auto [at, added] = folderPaths.try_emplace(parent); added)
                at->second = parent->GetFullPath();
        }
    files.resize(found.size());
    // Each lane writes only its own range of files, which already has its full size, so no lock is
    // needed. A file without a parent keeps an empty Folder and has its name as Path.
    auto makeRecords = [&](size_t first, size_t end) {
        for (size_t k = first; k < end; ++k) {
            const TFoundFile& entry = found[k];
            TDownloadReviewFile& file = files[k];
            file.Name = std::string(entry.Entry->GetName());
            if (const TIndexedFolder* parent = entry.Entry->GetParent()) {
                file.Folder = folderPaths.find(parent)->second;
                file.Path = JoinEntryPath(file.Folder, file.Name);
            } else {
                file.Path = file.Name;
            }
            file.AllocatedSize = entry.AllocatedSize;
            file.Modified = entry.Modified;
        }
    };
    const size_t slices = found.size() < kRecordsPerSlice ? 1 : kRecordSlices;
    RunLanes(static_cast<int32_t>(slices), [&](int32_t lane) {
        const auto slice = static_cast<size_t>(lane);
        // Each slice ends where the next begins, whatever the remainder: 10,001 files give the
        // bounds 0, 2500, 5000, 7500 and 10,001.
        makeRecords(found.size() * slice / slices, found.size() * (slice + 1) / slices);
    });
    found = {};

    for (size_t k = 0; k < files.size(); ++k) {
        if (k % 1024 == 0 && Cancelled(isCancelled)) {
            cancel();
            return;
        }
        TDownloadReviewFile& file = files[k];
        // The flag has to be read here, before the end of the loop body restores the plain time.
        const bool dated = file.Modified >= 0;
        const std::optional<int64_t> local = clock.LocalMilliseconds(Magnitude(file.Modified));
        for (size_t i = 0; i < buckets.size(); ++i) {
            // The buckets overlap: with the Downloads ages, a complete file 200 days old is in
            // those of 0, 30, 90 and 180 days. An undated file with time 0 cannot carry the sign,
            // so local is tested as well as dated.
            const bool member = buckets[i].MinimumAgeDays <= 0 || (dated && local && *local <= cutOffs[i]);
            if (!member)
                continue;
            // Indexes are added in rising order, so each bucket keeps the order of the whole list.
            buckets[i].FileIndexes.push_back(static_cast<int32_t>(k));
            buckets[i].Amount += file.AllocatedSize;
            ++buckets[i].ItemCount;
        }
        file.Modified = Magnitude(file.Modified);
    }
}

void BuildDownloadsRow(TConsumerStorageBuilder& builder, std::span<TIndexedFolder* const> folders,
                       const TConsumerStorageCancellationCheck& isCancelled, const TReviewAgeClock& clock) {
    if (folders.empty())
        return;
    TConsumerStorageInfo& info = builder.Info();
    AnalyzeDownloads(folders, kDownloadsAgeTable, info.DownloadReviewFiles, info.DownloadReviewBuckets,
                     isCancelled, clock);
    for (TIndexedFolder* folder : folders)
        builder.AddFolder(folder);
    // Found by its age, not its position, so other ages can be added to the table freely. Without
    // a bucket of 365 days the detail takes its second form.
    const TDownloadReviewBucket* year = nullptr;
    for (const TDownloadReviewBucket& bucket : info.DownloadReviewBuckets)
        if (bucket.MinimumAgeDays == 365) {
            year = &bucket;
            break;
        }
    const std::string count = FormatCountOf(info.ItemCount, "file", "files");
    if (year && year->ItemCount != 0)
        info.Detail =
            fmt::format("{}; {} in {} older than one year", count, FormatByteSize(year->Amount, false),
                        FormatCountOf(year->ItemCount, "file", "files"));
    else
        info.Detail = fmt::format("{}; none older than one year", count);
}

} // namespace bh
