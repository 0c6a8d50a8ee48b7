/*
 * Walks the folder tree depth first and turns files into overview rows in two stages: the walk
 * decides from folder sizes whose files are worth reading and queues those folders, then a batch
 * step fetches the saved entries and examines the queued files. The shared state supplies the
 * threshold and the saved scan and receives the rows and counters. A cancel ends the walk early
 * and leaves the rows gathered so far, so the caller has to ask the state whether the lists are
 * complete.
 */
#include "overview/overview_file_traversal.h"

#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"

#include <cstdlib>
#include <span>

namespace bh {

namespace {

// Both flags pass from parent to child: once set they hold for the whole subtree, so descendants
// need no test of their own.
struct TWorkItem {
    TIndexedFolder* Folder = nullptr;
    bool InsideAnalysisScope = false;
    bool InsideKnownCleanup = false;
};

// Cancellation is asked before every this many files of one folder.
constexpr size_t kFilesPerCancellationCheck = 1024;

// The first character of the extension is dropped: an extension returned as .iso gives "iso file".
std::string LargeFileDetail(std::string_view name) {
    std::string extension = ExtractTypeExtension(name);
    if (extension.empty())
        return "Large file";
    return extension.substr(1) + " file";
}

void AddChangedFile(TOverviewCalculationState& state, const TIndexedFile* file, const TSavedFacts& saved,
                    int64_t delta) {
    // Found is tested first: a file with no saved entry is new whatever the sign of delta.
    state.ChangedFileCandidates.push_back(
        !saved.Found ? state.MakeChangeRow(file->GetFullPath(), delta, ockNewFile, "New large file")
        : delta < 0  ? state.MakeChangeRow(file->GetFullPath(), delta, ockFileShrank,
                                           "File shrank since the selected scan")
                     : state.MakeChangeRow(file->GetFullPath(), delta, ockFileGrew,
                                           "File grew since the selected scan"));
}

TOverviewEntry FileRow(const TOverviewCalculationState& state, TOverviewEntryKind kind,
                       const TIndexedFile* file, std::string detail) {
    TOverviewEntry row{.Kind = kind};
    row.Path = file->GetFullPath();
    row.Caption = state.CaptionOf(row.Path);
    row.Detail = std::move(detail);
    row.Amount = row.BarValue = file->GetDisplayAllocatedSize();
    return row;
}

// A folder whose files are read, queued until the saved entries of the
// files of several folders have been looked up together.
struct TExaminedFolder {
    TIndexedFolder* Folder = nullptr;
    bool IsRoot = false;
    bool Known = false;
    bool Compare = false;   // its files are compared with the saved scan
    size_t FirstLookup = 0; // its first file's place in the batch of lookups
};

// The saved entries of this many files at least are looked up together:
// they wait for memory together, whichever folders they lie in.
constexpr size_t kFilesPerLookupBatch = 512;

// Reads one folder's files; false when cancelled.
bool ExamineFiles(TOverviewCalculationState& state, const TExaminedFolder& examined,
                  std::span<const TSavedFacts> savedFiles, bool comparisonOnly) {
    const int64_t threshold = state.ComparisonThreshold;
    const bool compare = examined.Compare;
    size_t index = 0;
    for (TIndexedFile* file : examined.Folder->GetFiles()) {
        ++state.Counters.FilesVisited;
        // The increment happens for every file, also for those skipped below, which keeps index in
        // step with the lookups. The question comes at the 1024th file, so a smaller folder never
        // asks here.
        if (index++ % kFilesPerCancellationCheck == kFilesPerCancellationCheck - 1 && state.Cancelled())
            return false;
        bool swapFile = false;
        const bool system = state.IsSystemManagedFile(file, examined.IsRoot, swapFile);
        if (system && !comparisonOnly)
            state.SystemFiles.push_back(FileRow(state, oekSystem, file,
                                                swapFile ? "Managed by the system; not included in "
                                                           "cleanup suggestions"
                                                         : "Managed by Windows; not included in "
                                                           "cleanup suggestions"));
        // A system-managed file is never listed as a large file, but it still takes part in the
        // comparison.
        if (system && !compare)
            continue;
        if (!comparisonOnly && !examined.Known && !system &&
            file->GetDisplayAllocatedSize() >= kOverviewLargeFileSize)
            state.LargeFiles.push_back(FileRow(state, oekFile, file, LargeFileDetail(file->GetName())));
        if (!compare)
            continue;
        ++state.Counters.FileCandidates;
        state.CountLookup();
        // index is already raised, so the first file reads FirstLookup + 0; with FirstLookup 300
        // the third file reads entry 302. This holds only while GetFiles gives the same files in
        // the same order as when they were queued.
        const TSavedFacts& saved = savedFiles[examined.FirstLookup + index - 1];
        const int64_t delta = file->GetDisplayAllocatedSize() - saved.EntryAllocatedSize;
        // Growth and shrinkage count alike: at a threshold of 256 MiB a file going from 400 to 100
        // MiB has a delta of -300 MiB and gets a row.
        if (std::llabs(delta) >= threshold)
            AddChangedFile(state, file, saved, delta);
    }
    return true;
}

} // namespace

void CollectFiles(TOverviewCalculationState& state, TIndexedFolder* startFolder,
                  TFileTraversalOptions options) {
    if (!startFolder)
        return;
    const int64_t threshold = state.ComparisonThreshold;
    const bool comparing = state.Reference != nullptr;
    const bool comparisonOnly = options.ComparisonOnly;
    std::vector<TWorkItem> stack{{startFolder, options.InsideAnalysisScope, false}};
    // The folders whose files are read, in the walk's order, and the files
    // among theirs that are looked up in the saved scan.
    std::vector<TExaminedFolder> examined;
    std::vector<TIndexedFile*> lookups;
    std::vector<TSavedFacts> savedFiles;
    // Saved entries are matched to files by position, so examined and lookups must be filled and
    // cleared together. After a cancel they stay filled, and the walk has to end.
    auto examineQueued = [&] {
        state.LookUpSavedFiles(lookups, savedFiles);
        for (const TExaminedFolder& folder : examined)
            if (!ExamineFiles(state, folder, savedFiles, comparisonOnly))
                return false;
        examined.clear();
        lookups.clear();
        return true;
    };
    while (!stack.empty()) {
        if (state.Cancelled())
            return;
        // Copied before the pop, because the element is gone afterwards and the pushes below may
        // move the stack's storage.
        TWorkItem item = stack.back();
        stack.pop_back();
        TIndexedFolder* folder = item.Folder;
        const bool known = item.InsideKnownCleanup || state.IsKnownCleanupFolder(folder);
        // If a clean-up folder A holds the analysis folder A/B, A is walked to reach B, while its
        // sibling A/C is neither inside nor an ancestor and is dropped below.
        const bool inside = item.InsideAnalysisScope || folder == state.AnalysisFolder;
        // A clean-up folder is walked only for the comparison, or on the way
        // down to the analysis folder.
        if (known && (!comparing || (!inside && !(state.AnalysisFolder &&
                                                  state.IsWithin(state.AnalysisFolder->GetFullPath(),
                                                                 folder->GetFullPath())))))
            continue;

        ++state.Counters.Folders;
        // Zero stands for no saved folder; then only the current sizes can reach the threshold.
        int64_t savedTotal = 0, savedThis = 0;
        if (inside && comparing)
            if (const TSavedFacts saved = state.LookUpSaved(folder); saved.IsFolder) {
                savedTotal = saved.AllocatedSize;
                savedThis = saved.ThisAllocatedSize;
            }
        // Two sizes below the threshold cannot differ by it, and a file is taken to be no larger
        // than its folder's total, so this subtree can give no row.
        if (comparisonOnly && folder->GetTotalAllocatedFolderSize() < threshold && savedTotal < threshold) {
            ++state.Counters.SubtreePruned;
            state.Counters.SkippedFiles += folder->GetTotalFileNumber();
            continue;
        }

        const bool isRoot = folder == state.Scan;
        const int64_t own = folder->GetThisAllocatedSize();
        // A full walk reads the root whatever its size, for the system-managed files. Elsewhere
        // the folder's own files must together reach a limit before one of them can; savedThis
        // keeps a folder whose files were large and have shrunk.
        const bool examine = (!comparisonOnly && !known && (isRoot || own >= kOverviewLargeFileSize)) ||
                             (inside && comparing && (own >= threshold || savedThis >= threshold));
        if (!examine) {
            state.Counters.SkippedFiles += folder->GetThisFolderFileNumber();
        } else {
            const bool compare = comparing && inside;
            // lookups.size() must be taken before the insert below, or it would point past this
            // folder's files.
            examined.push_back({folder, isRoot, known, compare, lookups.size()});
            if (compare) {
                const auto files = folder->GetFiles();
                lookups.insert(lookups.end(), files.begin(), files.end());
            }
            // Without a comparison nothing waits for lookups.
            if ((!compare || lookups.size() >= kFilesPerLookupBatch) && !examineQueued())
                return;
        }

        const auto children = folder->GetFolders();
        if (comparing && inside)
            state.PrefetchSavedSubfolders(folder);
        // Pushed in reverse so that the first child is popped first and the folders come in tree
        // order.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back({*child, inside, known});
    }
    // The last batch is usually short of kFilesPerLookupBatch; without this call its files would
    // get no rows.
    if (!examined.empty())
        examineQueued();
}

} // namespace bh
