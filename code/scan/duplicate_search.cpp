/*
 * Finds sets of duplicate files below a folder. Files are gathered into one list, filtered, and
 * sorted so that equal ones become neighbours; the runs of neighbours are cut into sets, which a
 * content search then splits further by comparing bytes. Last, sets with fewer than two physical
 * files go and the rest are ordered by size. One TDuplicateSearch serves one call, and its phases
 * must run in this order, since they hand their results on through fAllFiles and fSets. The
 * content phase works in parallel and collects its groups under a lock. A cancelled search returns
 * no sets.
 */
#include "foundation/parallel.h"
#include "foundation/size_format.h"
#include "foundation/wildcard_match.h"
#include "platform/exceptions.h"
#include "platform/pinned_folders_pool.h"
#include "platform/text.h"
#include "scan/duplicate_links.h"
#include "scan/entry_comparison.h"
#include "scan/entry_names_pattern.h"
#include "scan/identical_files.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_tree_traversal.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_set>

namespace bh {

namespace {

using TFileList = std::vector<TIndexedFile*>;
using TFileSets = std::vector<TFileList>;
// -1, 0 or 1; decides both the sort order and which neighbours are equal.
using TEntryComparison = std::function<int(const TIndexedFile*, const TIndexedFile*)>;

// Compares instead of subtracting, because a 64-bit difference may not fit the int result.
int CompareSizes(const TIndexedFile* a, const TIndexedFile* b) {
    return a->GetSize() < b->GetSize() ? -1 : (a->GetSize() > b->GetSize() ? 1 : 0);
}

// Names, then sizes, then dates, each only where Match holds it; none when
// Match holds none of them.
TEntryComparison PickComparison(TDuplicateMatches match) {
    const bool name = match.Contains(dmName), size = match.Contains(dmSize), date = match.Contains(dmDate);
    if (!name && !size && !date)
        return {};
    // The flags are captured by value, so the comparison does not depend on `match` living on.
    return [name, size, date](const TIndexedFile* a, const TIndexedFile* b) {
        int c = name ? CompareTextAscii(a->GetName(), b->GetName()) : 0;
        if (c == 0 && size)
            c = CompareSizes(a, b);
        if (c == 0 && date)
            c = CompareEntryDates(*a, *b);
        return c;
    };
}

// A merge sort: it stays within the list and ends whatever the comparison,
// which for dates is not a strict order (equality within a minute does not
// carry over).
void SortWith(TFileList& list, const TEntryComparison& compare) {
    TFileList scratch(list.size());
    // Sorted stretches of `width` entries are merged in pairs, and the width doubles: five entries
    // take passes of width 1, 2 and 4. The limits are clamped to the list's end, so a stretch
    // without a partner is just copied.
    for (size_t width = 1; width < list.size(); width *= 2) {
        for (size_t lo = 0; lo < list.size(); lo += 2 * width) {
            const size_t mid = std::min(lo + width, list.size()), hi = std::min(lo + 2 * width, list.size());
            size_t a = lo, b = mid, out = lo;
            // The right entry goes first only when it is strictly smaller, so equal entries keep
            // their walk order.
            while (a < mid && b < hi)
                scratch[out++] = compare(list[b], list[a]) < 0 ? list[b++] : list[a++];
            while (a < mid)
                scratch[out++] = list[a++];
            while (b < hi)
                scratch[out++] = list[b++];
        }
        // Each pass ends with its result back in `list`, whatever the number of passes.
        list.swap(scratch);
    }
}

// The state of one FindDuplicates call.
class TDuplicateSearch {
public:
    TDuplicateSearch(TDuplicateMatches match, const std::string& fileMask,
                     const IProgressCallbackPtr& progress, int32_t& skippedOnlineOnlyFileCount,
                     TChunkReadCounters* counters)
        : fMatch(match), fFileMask(fileMask), fProgress(progress),
          fSkippedOnlineOnlyFileCount(skippedOnlineOnlyFileCount), fCounters(counters) {}

    TFileSets Run(TIndexedFolder* folder);

private:
    bool Cancelled() const { return fProgress->HasUserCancelled(); }
    void GetFilesFromFolder(TIndexedFolder* folder);
    void RemoveHardLinkRepeats();
    // Removes the entries `drop` accepts, last to first; false when cancelled.
    bool RemoveEntries(const std::function<bool(const TIndexedFile*)>& drop);
    bool CutIntoRuns(const TEntryComparison& compare);
    void CompareContents();
    void CompareSet(const TFileList& set, int32_t index, TPinnedFoldersPool& folders);

    // The criteria, which Run completes before the comparison is picked from them.
    TDuplicateMatches fMatch;
    // This and the other references belong to the caller and must outlive the search.
    const std::string& fFileMask;
    const IProgressCallbackPtr& fProgress;
    int32_t& fSkippedOnlineOnlyFileCount;
    TChunkReadCounters* fCounters;
    // The candidates, in walk order until Run sorts them.
    TFileList fAllFiles;
    // Runs of equal entries; after CompareContents, groups of identical files instead.
    TFileSets fSets;
    // Filled by the parallel workers, under fContentMatchesLock.
    TFileSets fContentMatches;
    std::mutex fContentMatchesLock;
    int32_t fTotalCount = 0;
    // Kept apart from the caller's counter, which is a plain integer, because several workers may
    // add at once.
    std::atomic<int32_t> fSkippedAfterScanCount{0};
};

TFileSets TDuplicateSearch::Run(TIndexedFolder* folder) {
    fSkippedOnlineOnlyFileCount = 0;
    // A negative count is raised to 0, as it would turn into a huge size_t.
    fAllFiles.reserve(static_cast<size_t>(std::max<int64_t>(folder->GetTotalFileNumber(), 0)));
    fProgress->SetLine(1, "Retrieving files", false);
    GetFilesFromFolder(folder);
    // The walk may have stopped halfway, so the partial list is dropped here.
    if (Cancelled())
        return {};
    if (fMatch.IsEmpty())
        fMatch = {dmName};
    // Files of different sizes cannot be identical; with size in the comparison, only files of
    // equal size come to be read.
    if (fMatch.Contains(dmContent))
        fMatch.Include(dmSize);
    // Compared by name, every link is listed under its own name and the
    // links of one file are told apart in each set; otherwise they would
    // only match each other.
    if (!fMatch.Contains(dmName))
        RemoveHardLinkRepeats();
    const TEntryComparison compare = PickComparison(fMatch);
    // Only dmExtension: no criterion to compare by, so no sets.
    if (!compare)
        return {};
    // A content search leaves out files that are not safe for Win32 actions and names ending in
    // ".sys". The length test must come first: for a shorter name the subtraction would wrap and
    // substr would throw.
    if (fMatch.Contains(dmContent) && !RemoveEntries([](const TIndexedFile* e) {
            const std::string_view name = e->GetName();
            return !e->GetWin32ActionsSafe() ||
                   (name.size() >= 4 && SameTextAscii(name.substr(name.size() - 4), ".sys"));
        }))
        return {};
    if (!fFileMask.empty() &&
        !RemoveEntries([this](const TIndexedFile* e) { return !MatchesWildcard(e->GetName(), fFileMask); }))
        return {};
    fProgress->SetLine(1, "Sorting files", false);
    if (Cancelled())
        return {};
    SortWith(fAllFiles, compare);
    if (Cancelled() || !CutIntoRuns(compare))
        return {};
    if (fMatch.Contains(dmContent))
        CompareContents();
    if (Cancelled())
        return {};
    fProgress->SetLine(1, "Sorting duplicate sets by size", false);
    // Links of one file are one file: a set needs two physical files, and
    // each counts once toward the set's size.
    std::erase_if(fSets, [](const TFileList& set) { return CountPhysicalFiles(set) < 2; });
    // Pairs of total and set index are sorted instead of the sets themselves.
    std::vector<std::pair<int64_t, size_t>> totals;
    totals.reserve(fSets.size());
    for (size_t i = 0; i < fSets.size(); ++i) {
        const std::vector<size_t> firstLinks = FirstLinkPositions(fSets[i]);
        int64_t sum = 0;
        // Two links of a 10 MB file and one separate copy total 20 MB, not 30.
        for (size_t m = 0; m < fSets[i].size(); ++m)
            if (firstLinks[m] == m)
                sum += fSets[i][m]->GetSize();
        totals.emplace_back(sum, i);
    }
    // Largest total first; sets with equal totals come in no particular order.
    std::sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    TFileSets result;
    result.reserve(fSets.size());
    // Each index occurs once in totals, so no set is moved from twice.
    for (const auto& [sum, i] : totals)
        result.push_back(std::move(fSets[i]));
    return result;
}

void TDuplicateSearch::GetFilesFromFolder(TIndexedFolder* folder) {
    WalkIndexedTree(
        folder, {},
        [this](TIndexedFile* file, int32_t) {
            if (Cancelled())
                return itwaStop;
            fAllFiles.push_back(file);
            return itwaContinue;
        },
        {}, [this] { return Cancelled(); }, itcaSnapshot);
}

void TDuplicateSearch::RemoveHardLinkRepeats() {
    // Of several links to one physical file only the last in walk order stays.
    struct THash {
        size_t operator()(const TPhysicalFileIdentity& id) const {
            return std::hash<uint64_t>()(id.FileReference ^ (uint64_t{id.VolumeSerialNumber} << 40));
        }
    };
    std::unordered_set<TPhysicalFileIdentity, THash> seen;
    std::vector<bool> repeat(fAllFiles.size());
    // Going backwards, the first link met is the last in walk order: of links at positions 2, 5
    // and 9, the one at 9 is kept and the others are marked.
    for (size_t i = fAllFiles.size(); i-- > 0;) {
        if (!fAllFiles[i]->GetIsHardLinked())
            continue;
        const TPhysicalFileIdentity identity = fAllFiles[i]->GetPhysicalIdentity();
        if (identity.FileReference != 0 && !seen.insert(identity).second)
            repeat[i] = true;
    }
    // Closes the gaps in one pass and keeps the order. `kept` never passes `i`, so no entry is
    // overwritten before it is read.
    size_t kept = 0;
    for (size_t i = 0; i < fAllFiles.size(); ++i)
        if (!repeat[i])
            fAllFiles[kept++] = fAllFiles[i];
    fAllFiles.resize(kept);
}

bool TDuplicateSearch::RemoveEntries(const std::function<bool(const TIndexedFile*)>& drop) {
    // Entries are marked first and removed afterwards, so a cancelled call leaves the list as it
    // was.
    std::vector<bool> dropped(fAllFiles.size());
    for (size_t i = fAllFiles.size(); i-- > 0;) {
        if (Cancelled())
            return false;
        dropped[i] = drop(fAllFiles[i]);
    }
    size_t kept = 0;
    for (size_t i = 0; i < fAllFiles.size(); ++i)
        if (!dropped[i])
            fAllFiles[kept++] = fAllFiles[i];
    fAllFiles.resize(kept);
    return true;
}

// Needs the list sorted by the same comparison. Sizes 5, 5, 7, 9, 9 give the sets {5, 5} and {9,
// 9}; an entry without an equal neighbour goes into no set.
bool TDuplicateSearch::CutIntoRuns(const TEntryComparison& compare) {
    fProgress->SetLine(1, "Looking for duplicate files", false);
    const size_t count = fAllFiles.size();
    fProgress->SetProgress(0, static_cast<uint32_t>(count));
    // Each set holds consecutive entries, each equal to the one before it.
    for (size_t i = 0; i + 1 < count;) {
        if (Cancelled())
            return false;
        // A run can jump over a multiple of 100, which merely skips that update.
        if (i % 100 == 0)
            fProgress->SetProgress(static_cast<uint32_t>(i), static_cast<uint32_t>(count));
        if (compare(fAllFiles[i], fAllFiles[i + 1]) != 0) {
            ++i;
            continue;
        }
        TFileList& set = fSets.emplace_back();
        set.push_back(fAllFiles[i]);
        // With dates this forms chains: files dated 0:00, 0:50 and 1:40 end up in one set,
        // although the first and the last are more than a minute apart.
        while (i + 1 < count && compare(fAllFiles[i], fAllFiles[i + 1]) == 0)
            set.push_back(fAllFiles[++i]);
        // Steps past the last entry of the run, which is already in the set.
        ++i;
    }
    return true;
}

void TDuplicateSearch::CompareContents() {
    fProgress->SetLine(1, "Comparing contents of potential duplicate files", false);
    fProgress->SetProgress(0, static_cast<uint32_t>(fSets.size()));
    fProgress->SetLine(2, "", false);
    fProgress->SetLine(3, "", false);
    // Online-only files are never read.
    for (size_t s = fSets.size(); s-- > 0;) {
        TFileList& set = fSets[s];
        // Backwards, so that an erase does not move the entries still to be checked.
        for (size_t m = set.size(); m-- > 0;)
            if (IsOnlineOnlyEntry(set[m])) {
                ++fSkippedOnlineOnlyFileCount;
                set.erase(set.begin() + static_cast<ptrdiff_t>(m));
            }
    }
    // A set left with a single file has nothing to be compared with.
    std::erase_if(fSets, [](const TFileList& set) { return set.size() < 2; });
    // Set before the workers start; they only read it for their messages.
    fTotalCount = static_cast<int32_t>(fSets.size());
    TParallelExecutionMetrics metrics;
    // The folders of the sets' files, each pinned once for the whole pass
    // (the copies of a set mostly lie in folders other sets come back to).
    TPinnedFoldersPool folders(TPinCheck::OncePerRun);
    try {
        TParallel<TFileList>::ParallelImmutableDynamic(
            fSets, fProgress,
            [this, &folders](const TFileList& set, int32_t index) { CompareSet(set, index, folders); },
            metrics, 1, -1);
    } catch (...) {
        // The same hand-over as after a normal end, so the caller's counter includes the workers'
        // skips even when the exception goes on.
        fSkippedOnlineOnlyFileCount += fSkippedAfterScanCount.load();
        fSets = std::move(fContentMatches);
        throw;
    }
    fSkippedOnlineOnlyFileCount += fSkippedAfterScanCount.load();
    fSets = std::move(fContentMatches);
}

// Runs on the workers, for one set at a time. It reads the set and leaves it unchanged; results go
// to fContentMatches.
void TDuplicateSearch::CompareSet(const TFileList& set, int32_t index, TPinnedFoldersPool& folders) {
    if (Cancelled())
        return;
    fProgress->SetLine(2, "Processing group " + std::to_string(index) + " of " + std::to_string(fTotalCount),
                       false);
    fProgress->SetLine(3,
                       FormatCount(static_cast<int64_t>(set.size())) + " files in group (" +
                           GetEntryNamesPattern(set) + ")",
                       false);
    fProgress->SetProgress(static_cast<uint32_t>(index), static_cast<uint32_t>(fTotalCount));
    try {
        int32_t skipped = 0;
        const TPinnedFoldersPool::TLease kept(folders);
        // One set can yield several groups: four files of equal size with contents A, A, B, B make
        // two.
        TFileSets groups = GroupIdenticalFiles(
            set, skipped, [this] { return Cancelled(); }, fCounters, kMaxOpenFilesPerComparison, kept.get());
        if (skipped > 0)
            fSkippedAfterScanCount.fetch_add(skipped);
        for (TFileList& group : groups) {
            if (Cancelled())
                break;
            // Locked for the append alone, not during the comparison. The groups arrive in the
            // order the workers finish; Run sorts them later.
            std::lock_guard lock(fContentMatchesLock);
            fContentMatches.push_back(std::move(group));
        }
    } catch (const EAbort&) {
        // After a cancel the abort is expected and ends here, and Run then returns an empty
        // result. Without one it is a real failure and goes on.
        if (!Cancelled())
            throw;
    }
}

} // namespace

std::vector<std::vector<TIndexedFile*>> TIndexedFolder::FindDuplicates(TDuplicateMatches match,
                                                                       const std::string& fileMask,
                                                                       const IProgressCallbackPtr& progress,
                                                                       int32_t& skippedOnlineOnlyFileCount,
                                                                       TChunkReadCounters* counters) {
    // The search calls the progress object without checking it, so null is refused up front.
    if (!progress)
        throw EArgumentException("FindDuplicates needs a progress callback");
    // The temporary lives until Run returns, and so do the arguments it refers to.
    return TDuplicateSearch(match, fileMask, progress, skippedOnlineOnlyFileCount, counters).Run(this);
}

} // namespace bh
