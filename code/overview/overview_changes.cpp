/*
 * Turns the differences between the current tree and a saved scan into the rows and summary line
 * of WHAT CHANGED. The scope comes first, since the caption, the missing-folder search and the
 * comparison steps all read the folder and paths it sets; the search must also precede the steps,
 * which take its rows as candidates. A step collects folder and file candidates above a threshold,
 * then keeps the largest that do not overlap. The ladder repeats this with lower thresholds while
 * too few rows remain. Results and measurements are left in the shared calculation state, and
 * cancellation can end the work early with lists empty or partly filled.
 */
#include "overview/overview_changes.h"

#include "foundation/display_time.h"
#include "foundation/size_format.h"
#include "overview/overview_file_traversal.h"
#include "overview/overview_folder_walk.h"
#include "platform/exceptions.h"
#include "savedscans/saved_scan.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_folder.h"
#include "scan/path_compare.h"
#include "storage/analysis_paths.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace bh {

namespace {

// The next component of a path from `position`, skipping separators; false at its end.
bool NextComponent(std::string_view path, size_t& position, std::string_view& component) {
    // Repeated separators count as one: "/a//b" gives "a", then "b", then false.
    while (position < path.size() && path[position] == '/')
        ++position;
    if (position >= path.size())
        return false;
    size_t end = path.find('/', position);
    if (end == std::string_view::npos)
        end = path.size();
    component = path.substr(position, end - position);
    position = end;
    return true;
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the pattern.
std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    // Measuring uses up an argument list, so it works on a copy and leaves the original for the
    // writing call.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The size passed includes the terminating null, which lands on the string's own terminator. A
    // failed or empty measurement skips this and gives an empty string.
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, pattern, args);
    va_end(args);
    return text;
}

// int64_t is not long long on every platform, and %lld requires exactly that type.
long long LL(int64_t value) {
    return static_cast<long long>(value);
}

} // namespace

// ---- The index of kept paths ----

struct TChangedPathIndex::TNode {
    explicit TNode(TNameComparison rule) : Children(4, TPathHash{rule}, TPathEqual{rule}) {}
    std::unordered_map<std::string, std::unique_ptr<TNode>, TPathHash, TPathEqual> Children;
    // A kept folder ends at this node; it covers everything below.
    bool FolderSelected = false;
    bool FileSelected = false;
    // Kept paths that end at this node or pass through it, so a value above zero means something
    // is kept here or deeper.
    int32_t SelectedCount = 0;
};

TChangedPathIndex::TChangedPathIndex(TNameComparison rule)
    : fRule(rule), fRoot(std::make_unique<TNode>(rule)) {}

// Defined here because destroying the root needs the complete node type.
TChangedPathIndex::~TChangedPathIndex() = default;

// Adding folder "/a/b" raises the count of the root, "a" and "b", but flags only "b". The counts
// on the way let Overlaps answer for an ancestor without searching its subtree.
void TChangedPathIndex::Add(std::string_view path, bool isFolder) {
    path = TrimTrailingSeparators(path);
    TNode* node = fRoot.get();
    ++node->SelectedCount;
    size_t position = 0;
    std::string_view component;
    while (NextComponent(path, position, component)) {
        // Searches with the view itself; a string is made only when a new node is needed.
        auto found = node->Children.find(component);
        if (found == node->Children.end())
            found = node->Children.emplace(std::string(component), std::make_unique<TNode>(fRule)).first;
        node = found->second.get();
        ++node->SelectedCount;
    }
    (isFolder ? node->FolderSelected : node->FileSelected) = true;
}

// Two paths overlap when they are equal or one is a folder that contains the other. With folder
// "/a/b" kept, the file "/a/b/c" and the folder "/a" overlap it, while "/a/c" does not.
bool TChangedPathIndex::Overlaps(std::string_view path, bool isFolder) const {
    path = TrimTrailingSeparators(path);
    const TNode* node = fRoot.get();
    size_t position = 0;
    std::string_view component;
    for (;;) {
        if (!NextComponent(path, position, component)) {
            if (node->FolderSelected)
                return true;
            // At the end of the path a folder meets whatever is kept beneath it, but a file meets
            // only a file kept under the same path.
            return isFolder ? node->SelectedCount > 0 : node->FileSelected;
        }
        // Components remain, so this node is an ancestor of the path, and a kept folder here
        // already covers it.
        if (node->FolderSelected)
            return true;
        auto found = node->Children.find(component);
        if (found == node->Children.end())
            return false;
        node = found->second.get();
    }
}

// ---- Rows from candidates ----

std::vector<TOverviewEntry> PrepareChangedEntries(const std::vector<TOverviewEntry>& folders,
                                                  const std::vector<TOverviewEntry>& files, int32_t limit,
                                                  const TReclaimableDataCancellationCheck& isCancelled,
                                                  TNameComparison rule,
                                                  std::vector<TOverviewEntry>& missing) {
    // Cleared before anything can return, so a cancelled call leaves no rows of an earlier one.
    missing.clear();
    if (limit <= 0)
        return {};
    auto cancelled = [&] { return isCancelled && isCancelled(); };
    struct TChangedCandidate {
        // Points into the caller's lists, which must stay unchanged until the rows are copied out.
        const TOverviewEntry* Entry;
        bool IsFolder;
    };
    std::vector<TChangedCandidate> candidates;
    candidates.reserve(folders.size() + files.size());
    for (const auto* list : {&folders, &files})
        for (const TOverviewEntry& entry : *list) {
            if (cancelled())
                return {};
            candidates.push_back({&entry, list == &folders});
        }

    uint64_t comparisons = 0;
    try {
        std::sort(candidates.begin(), candidates.end(),
                  [&](const TChangedCandidate& a, const TChangedCandidate& b) {
                      // An exception is the way out of a running sort. It is caught below, and
                      // asking once in 4096 comparisons keeps the check cheap.
                      if (++comparisons % 4096 == 0 && cancelled())
                          throw EAbort("Overview calculation cancelled");
                      // The order decides which of two overlapping rows survives, because the
                      // first one wins. A folder "/a" and its file "/a/x" with equal bars keep the
                      // folder; if the file's bar is larger, the file is kept and the folder
                      // dropped. The path comes last so that ties do not depend on the input
                      // order.
                      if (a.Entry->BarValue != b.Entry->BarValue)
                          return a.Entry->BarValue > b.Entry->BarValue;
                      const bool aMissing = a.Entry->ChangeKind == ockMissingFolder;
                      const bool bMissing = b.Entry->ChangeKind == ockMissingFolder;
                      if (aMissing != bMissing)
                          return aMissing;
                      if (a.IsFolder != b.IsFolder)
                          return a.IsFolder;
                      return CompareNames(a.Entry->Path, b.Entry->Path, rule) < 0;
                  });
    } catch (const EAbort&) {
        return {};
    }
    if (cancelled())
        return {};

    // Growth and shrinkage are kept apart: a folder that grew inside one that shrank does not hide
    // it, and both can be listed.
    TChangedPathIndex growth(rule), shrinkage(rule);
    std::vector<TOverviewEntry> rows;
    std::vector<TOverviewEntry> kept;
    for (const TChangedCandidate& candidate : candidates) {
        if (cancelled())
            return {};
        const TOverviewEntry& entry = *candidate.Entry;
        TChangedPathIndex& index = entry.Amount >= 0 ? growth : shrinkage;
        if (index.Overlaps(entry.Path, candidate.IsFolder))
            continue;
        // Goes on past the limit, so a missing folder beyond it is still checked against all
        // larger rows before it is collected.
        index.Add(entry.Path, candidate.IsFolder);
        if (rows.size() < static_cast<size_t>(limit))
            rows.push_back(entry);
        // Collects listed and cut-off missing folders alike; BuildChangedDisplayEntries later
        // leaves out those it shows singly.
        if (entry.ChangeKind == ockMissingFolder)
            kept.push_back(entry);
    }
    // Handed over only at the end, so a cancelled call returns no partial list.
    missing = std::move(kept);
    return rows;
}

// ---- Scope and summary ----

void DetermineAnalysisScope(TOverviewCalculationState& state) {
    state.AnalysisFolder = state.Scan;
    state.AnalysisRootPath.clear();
    state.MappedSavedRoot.clear();
    if (!state.Reference)
        return;
    state.MappedSavedRoot = std::string(TrimTrailingSeparators(
        state.Reference->MapSavedPathToCurrent(state.Reference->GetHeader().RootFolder)));
    // The saved scan covers the current one: with "/" saved and "/home" scanned, the scope is all
    // of "/home".
    if (state.IsWithin(state.ScanRootPath, state.MappedSavedRoot)) {
        state.AnalysisRootPath = state.ScanRootPath; // the whole scan
    } else if (state.IsWithin(state.MappedSavedRoot, state.ScanRootPath)) {
        // The saved scan covers a part: with "/home/a" saved and "/home" scanned, the scope is
        // "/home/a". The folder is null when it no longer exists, but the path stays set, which
        // lets FindMissingFolders report it.
        state.AnalysisRootPath = state.MappedSavedRoot;
        state.AnalysisFolder = state.FindOverviewFolder(state.MappedSavedRoot);
    } else {
        // The two scans do not meet. The root path stays empty, and that makes the missing-folder
        // search and the ladder return at once.
        state.AnalysisFolder = nullptr;
    }
}

void BuildChangeCaption(TOverviewCalculationState& state) {
    if (!state.Reference) {
        state.ChangeCaption = "Select a saved scan to see what changed";
        return;
    }
    // Without a folder to compare, the whole saved total stands against a current size of zero.
    const int64_t saved = state.AnalysisFolder ? state.ReferenceAllocatedSize(state.AnalysisFolder)
                                               : state.Reference->GetRootAllocatedSize();
    const int64_t current = state.AnalysisFolder ? state.AnalysisFolder->GetTotalAllocatedFolderSize() : 0;
    const int64_t net = current - saved;
    const std::string date = FormatShortDate(state.Reference->GetHeader().CreateDate);
    std::string line;
    if (net >= 1)
        line = FormatByteSize(net) + " more allocated than the " + date + " scan";
    else if (net == 0)
        line = "No net change since the " + date + " scan";
    else
        line = FormatByteSize(-net) + " less allocated than the " + date + " scan";
    // Names the scope when the saved root is not the scan root, since the figures then need not
    // cover the whole of both scans.
    if (!state.AnalysisRootPath.empty() && !SameNames(state.MappedSavedRoot, state.ScanRootPath, state.Rule))
        line = "Changes within " + state.AnalysisRootPath + ": " + line;
    state.ChangeCaption = std::move(line);
}

// ---- Missing folders ----

namespace {

// Does not count the row as a candidate. AddMissingCandidates does that in each step that takes
// it, as the counters are reset between steps.
TOverviewEntry MissingFolderRow(const TOverviewCalculationState& state, const std::string& path,
                                int64_t size) {
    TOverviewEntry row{.Kind = oekChange, .ChangeKind = ockMissingFolder};
    row.Path = path;
    row.Caption = state.CaptionOf(path);
    row.Detail = "Folder no longer present; contained " + FormatByteSize(size) + " in the selected scan";
    row.HelpTitle = "Folder no longer present";
    row.HelpText = "The folder existed in the selected scan but is not present at this path now. It may have "
                   "been deleted, moved, or renamed.";
    row.Amount = -size;
    row.BarValue = size;
    return row;
}

} // namespace

namespace {

// The number of components of a path.
size_t ComponentCount(std::string_view path) {
    size_t count = 0, position = 0;
    std::string_view component;
    while (NextComponent(path, position, component))
        ++count;
    return count;
}

// Whether the folder at `path`, which lies within the analysis folder whose
// path has `rootComponents` components, is in the current tree. Each folder
// entered on the way down is counted once with its child folders, as a walk
// over the tree that enters only the targets' ancestors would visit them.
bool SavedFolderStillExists(TOverviewCalculationState& state, std::string_view path, size_t rootComponents,
                            std::unordered_set<const TIndexedFolder*>& entered) {
    size_t position = 0;
    std::string_view component;
    // Skips the part of the path that leads to the analysis folder: for a root "/data" with one
    // component, "/data/a/b" is searched from "a". A path that ends here has nothing left to look
    // for and counts as present.
    for (size_t i = 0; i < rootComponents; ++i)
        if (!NextComponent(path, position, component))
            return true;
    const TIndexedFolder* folder = state.AnalysisFolder;
    while (NextComponent(path, position, component)) {
        // The set is shared by all targets, so two targets below the same folder add its
        // subfolders once.
        if (entered.insert(folder).second)
            state.Counters.ExistenceVisits += static_cast<int64_t>(folder->GetFolders().size());
        // A name that is gone, or that no longer belongs to a folder, makes the saved folder
        // missing.
        const TIndexedFile* child = folder->FindChild(component);
        folder = child ? child->AsFolder() : nullptr;
        if (!folder)
            return false;
    }
    return true;
}

} // namespace

// Keeps missing folders of all sizes, because each comparison step applies its own threshold to
// them. Cancellation may leave the list empty or cut short.
void FindMissingFolders(TOverviewCalculationState& state) {
    if (!state.Reference || state.AnalysisRootPath.empty() || state.Cancelled())
        return;
    state.MissingFolders.clear();
    state.Counters.MissingTargets = 0;
    state.Counters.ExistenceVisits = 0;
    const TPathHash hash{state.Rule};
    const TPathEqual equal{state.Rule};
    // The saved scan's order, for the rows; a later duplicate's size wins.
    std::unordered_map<std::string, int64_t, TPathHash, TPathEqual> targets(16, hash, equal);
    std::vector<std::string> order;
    for (const TSavedSignificantFolder& folder : state.Reference->GetSignificantFolders()) {
        if (state.Cancelled())
            return;
        const std::string path(TrimTrailingSeparators(state.Reference->MapSavedPathToCurrent(folder.Path)));
        if (path.empty() || !state.IsWithin(path, state.AnalysisRootPath))
            continue;
        // A path enters `order` the first time only. Sizes 5 and then 7 for one path give a single
        // row, at the first one's place, with 7.
        if (targets.emplace(path, folder.AllocatedSize).second)
            order.push_back(path);
        else
            targets[path] = folder.AllocatedSize;
    }
    // Taken before present folders are removed: the number of distinct folders looked for, not of
    // those found missing.
    state.Counters.MissingTargets = static_cast<int64_t>(targets.size());

    // Each target is looked up by its names from the analysis folder, rather
    // than the folders beside its ancestors walked and their paths compared.
    if (state.AnalysisFolder) {
        // The analysis folder itself is the first visit. If it has 3 subfolders and one of them,
        // with 2 of its own, is entered, the count is 1 + 3 + 2 = 6.
        state.Counters.ExistenceVisits = 1;
        const size_t rootComponents = ComponentCount(state.AnalysisRootPath);
        std::unordered_set<const TIndexedFolder*> entered;
        for (const std::string& path : order) {
            if (state.Cancelled())
                return;
            // Only the map loses the path; the loop below passes over entries of `order` that are
            // no longer in it.
            if (SavedFolderStillExists(state, path, rootComponents, entered))
                targets.erase(path);
        }
    }
    for (const std::string& path : order) {
        if (state.Cancelled())
            return;
        auto target = targets.find(path);
        if (target != targets.end())
            state.MissingFolders.push_back(MissingFolderRow(state, path, target->second));
    }
    const int64_t rootSize = state.Reference->GetRootAllocatedSize();
    // The saved root itself is gone. Its row may stand beside rows of folders within it;
    // PrepareChangedEntries later keeps the first in its order and drops those that overlap it.
    if (!state.AnalysisFolder && rootSize > 0 &&
        state.IsWithin(state.MappedSavedRoot, state.AnalysisRootPath))
        state.MissingFolders.push_back(MissingFolderRow(state, state.MappedSavedRoot, rootSize));
}

void AddMissingCandidates(TOverviewCalculationState& state, int64_t threshold) {
    for (const TOverviewEntry& row : state.MissingFolders) {
        if (state.Cancelled())
            return;
        // A row exactly at the threshold is taken.
        if (row.BarValue < threshold)
            continue;
        state.ChangedFolderCandidates.push_back(row);
        // Counted by hand, since these rows are not made by MakeChangeRow.
        ++state.Counters.NegativeCandidates;
    }
}

// ---- Rows, steps and the ladder ----

namespace {

// The rows of the candidates into the state's Changed and ChangedMissing,
// with the rows counted; returns the preparation's milliseconds.
uint32_t PrepareRows(TOverviewCalculationState& state) {
    TOverviewComparisonCounters& counters = state.Counters;
    // The number before overlapping rows are dropped and the limit is applied.
    counters.RawCandidates =
        static_cast<int64_t>(state.ChangedFolderCandidates.size() + state.ChangedFileCandidates.size());
    const uint32_t start = state.Now();
    state.ChangedMissing.clear();
    // Replaces the rows of an earlier step; when cancelled, the list becomes empty.
    state.Changed =
        PrepareChangedEntries(state.ChangedFolderCandidates, state.ChangedFileCandidates,
                              kOverviewSectionLimit, state.IsCancelled, state.Rule, state.ChangedMissing);
    const uint32_t elapsed = state.Since(start);
    // Counted on the rows that were kept. A missing folder of more than zero bytes counts as
    // shrunk as well as missing, and a change of zero as neither grown nor shrunk.
    counters.GrewRows = counters.ShrankRows = counters.MissingRows = 0;
    for (const TOverviewEntry& row : state.Changed) {
        counters.GrewRows += row.Amount > 0;
        counters.ShrankRows += row.Amount < 0;
        counters.MissingRows += row.ChangeKind == ockMissingFolder;
    }
    return elapsed;
}

void AppendMeasurement(TOverviewCalculationState& state, const std::string& line) {
    if (!state.MeasurementText.empty())
        state.MeasurementText += ' ';
    state.MeasurementText += line;
}

} // namespace

// Does no walking of its own: the candidates, counters and traversal times must already be in the
// state, gathered at its current threshold. It prepares the rows from them and adds the first
// measurement line.
void FinishFirstComparisonPass(TOverviewCalculationState& state) {
    const uint32_t preparation = PrepareRows(state);
    const TOverviewComparisonCounters& c = state.Counters;
    AppendMeasurement(
        state,
        Format(
            "Threshold %s: %zu rows (%lld grew/new, %lld shrank/missing, %lld missing); changed folders %u "
            "ms "
            "(%lld visited, %lld size-pruned); combined file traversal %u ms (%lld folders, %lld files "
            "visited, %lld skipped, %lld file candidates); %lld raw candidates (%lld positive, %lld "
            "negative); %lld reference lookups; missing targets %lld, %lld existence visits; preparation %u "
            "ms.",
            FormatByteSize(state.ComparisonThreshold).c_str(), state.Changed.size(), LL(c.GrewRows),
            LL(c.ShrankRows), LL(c.MissingRows), state.ChangedFolderTraversalElapsed,
            LL(c.ChangedFoldersVisited), LL(c.SizePruned), state.FileTraversalElapsed, LL(c.Folders),
            LL(c.FilesVisited), LL(c.SkippedFiles), LL(c.FileCandidates), LL(c.RawCandidates),
            LL(c.PositiveCandidates), LL(c.NegativeCandidates), LL(c.ReferenceLookups), LL(c.MissingTargets),
            LL(c.ExistenceVisits), preparation));
}

// Starts again from empty candidate lists instead of adding to the previous step's, because a
// lower threshold finds the larger changes again and they would stand there twice.
// FindMissingFolders must have run, as its rows are reused here.
void RunComparisonStep(TOverviewCalculationState& state, int64_t threshold) {
    state.ChangedFolderCandidates.clear();
    state.ChangedFileCandidates.clear();
    state.Counters.ResetStep();
    const uint32_t start = state.Now();
    AddMissingCandidates(state, threshold);
    // Has to be set before the file traversal, which is given no threshold as an argument, unlike
    // the folder walk.
    state.ComparisonThreshold = threshold;
    uint32_t folderMs = 0, fileMs = 0;
    // Without an analysis folder there is nothing to walk, and the missing folders are the only
    // candidates.
    if (state.AnalysisFolder) {
        uint32_t begin = state.Now();
        WalkFolders(state, state.AnalysisFolder, state.ChangedFolderCandidates, threshold,
                    TFolderWalkMode::Change);
        folderMs = state.Since(begin);
        // The state sums the times of all steps, while this step's line reports the local figure.
        state.ChangedFolderTraversalElapsed += folderMs;
        begin = state.Now();
        CollectFiles(state, state.AnalysisFolder, {.InsideAnalysisScope = true, .ComparisonOnly = true});
        fileMs = state.Since(begin);
        state.FileTraversalElapsed += fileMs;
    }
    const uint32_t preparation = PrepareRows(state);
    const TOverviewComparisonCounters& c = state.Counters;
    // Appended to the lines of earlier steps. The total time is read after the preparation and so
    // includes it.
    AppendMeasurement(
        state,
        Format(
            "Threshold %s: %u ms, %zu rows (%lld grew/new, %lld shrank/missing, %lld missing); changed "
            "folders %u ms (%lld visited, %lld size-pruned); files %u ms (%lld folders, %lld subtree-pruned, "
            "%lld files visited, %lld skipped, %lld file candidates); %lld raw candidates (%lld positive, "
            "%lld negative); %lld reference lookups; missing targets %lld, %lld existence visits; "
            "preparation %u ms.",
            FormatByteSize(threshold).c_str(), state.Since(start), state.Changed.size(), LL(c.GrewRows),
            LL(c.ShrankRows), LL(c.MissingRows), folderMs, LL(c.ChangedFoldersVisited), LL(c.SizePruned),
            fileMs, LL(c.Folders), LL(c.SubtreePruned), LL(c.FilesVisited), LL(c.SkippedFiles),
            LL(c.FileCandidates), LL(c.RawCandidates), LL(c.PositiveCandidates), LL(c.NegativeCandidates),
            LL(c.ReferenceLookups), LL(c.MissingTargets), LL(c.ExistenceVisits), preparation));
}

// When the first step is not asked for, Changed must already hold the rows of a first pass,
// because its size decides whether a lower threshold is tried at all.
void RunComparisonLadder(TOverviewCalculationState& state, TComparisonLadderStart start) {
    if (!state.Reference || state.AnalysisRootPath.empty())
        return;
    if (start == TComparisonLadderStart::WithFirstStep)
        RunComparisonStep(state, kOverviewComparisonThreshold);
    for (int64_t threshold : {kOverviewSecondComparisonThreshold, kOverviewLastComparisonThreshold}) {
        // With 4 rows after the first pass the 100 MiB step runs; if that gives 9, the 10 MiB step
        // is left out. Cancellation is asked first, since a cancelled step leaves an empty list
        // that would otherwise call for another.
        if (state.Cancelled() || state.Changed.size() >= kOverviewChangedRowsWanted)
            return;
        RunComparisonStep(state, threshold);
    }
}

} // namespace bh
