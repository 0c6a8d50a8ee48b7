/*
 * Gives the steps of a calculation cheap answers to questions they ask again and again: what the
 * saved scan holds for a folder or file, and whether a folder or file belongs to the system or to
 * clean-up. Saved folder facts pass through one table, which the prefetch fills in bulk and single
 * lookups fill on demand, so a repeated comparison step finds them there. Lookups change the table
 * and the counters without a lock, so one thread must make them all.
 */
#include "overview/overview_calculation_state.h"

#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/swap_files.h"
#include "savedscans/saved_scan.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "storage/analysis_paths.h"

#include <algorithm>

namespace bh {

// Leaves the missing-folder counters and the row counts alone: the search for missing folders is
// not part of a step, and each step's measurement line prints its figures again.
void TOverviewComparisonCounters::ResetStep() {
    ChangedFoldersVisited = SizePruned = Folders = SubtreePruned = FilesVisited = SkippedFiles = 0;
    FileCandidates = RawCandidates = PositiveCandidates = NegativeCandidates = ReferenceLookups = 0;
}

namespace {

// A folder's own name; the root's name is its whole path.
std::string_view NameOf(const TIndexedFolder* folder, std::string& scratch) {
    if (folder->GetParent())
        return folder->GetName();
    // The returned view points into `scratch` here, so the caller's string must outlive the view.
    scratch = folder->GetFullPath();
    return LastPathComponent(scratch);
}

} // namespace

// The initialisers build on one another: EnumeratedTree and the three path sets read Rule, so Rule
// has to stay declared before them. A null scan gives empty paths and the exact rule, and so
// counts as an enumerated tree.
TOverviewCalculationState::TOverviewCalculationState(TIndexedRootFolder* scan,
                                                     TOverviewStateSettings settings)
    : Scan(scan),
      ScanRootPath(scan ? std::string(TrimTrailingSeparators(scan->GetFullPath())) : std::string()),
      Rule(scan ? scan->GetComparison() : TNameComparison::Exact),
      EnumeratedTree(Rule == TNameComparison::Exact),
      MountPoint(scan ? std::string(TrimTrailingSeparators(scan->GetTarget().MountPoint)) : std::string()),
      Reference(settings.Reference), IsCancelled(std::move(settings.IsCancelled)),
      Ticks(settings.Ticks ? std::move(settings.Ticks) : TOverviewTickFunc([] { return GetTickCount(); })),
      SwapFiles(Rule), KnownCleanupFolders(Rule), NonWindowsExcludedPaths(Rule) {
    if (Reference && Scan)
        fSavedFolders.Reserve(static_cast<size_t>(Scan->GetTotalFolderNumber()) + 1);
    // A given but empty list counts as given, and the system is then not asked.
    if (EnumeratedTree)
        for (const std::string& file : settings.SwapFiles ? *settings.SwapFiles : GetActiveSwapFiles()) {
            SwapFiles.Add(file);
            SwapFileNames.push_back(ExtractFileName(file));
        }
}

TIndexedFolder* TOverviewCalculationState::FindOverviewFolder(const std::string& path) const {
    if (Cancelled() || !Scan)
        return nullptr;
    return FindIndexedFolder(Scan, std::string(TrimTrailingSeparators(path)), {}, itcaDirect);
}

TSavedFacts TOverviewCalculationState::LookUpSaved(const TIndexedFolder* folder) {
    if (!Reference)
        return {};
    // Counted before the table is asked, so a prefetched answer counts like a fresh one: the
    // figure tells how often facts were wanted, not how often the saved scan was searched.
    CountLookup();
    if (const TSavedFacts* known = fSavedFolders.Find(folder))
        return *known;
    const TSavedFacts facts = Reference->GetMatchingFacts(folder);
    fSavedFolders.Add(folder, facts);
    return facts;
}

void TOverviewCalculationState::PrefetchSavedSubfolders(const TIndexedFolder* parent) {
    // The insert comes last in the condition, so a parent is remembered only when there is
    // something to look up; a second call for it ends here.
    if (!Reference || parent->GetFolders().empty() || !fPrefetchedParents.insert(parent).second)
        return;
    fPrefetchFolders.clear();
    // Folders already answered singly are left out, so none is added to the table twice.
    for (TIndexedFolder* folder : parent->GetFolders())
        if (!fSavedFolders.Find(folder))
            fPrefetchFolders.push_back(folder);
    if (fPrefetchFolders.empty())
        return;
    // The answers stand in the order of the folders asked; the loop pairs them by index.
    Reference->GetMatchingFacts(fPrefetchFolders, fMatches);
    for (size_t i = 0; i < fPrefetchFolders.size(); ++i)
        fSavedFolders.Add(fPrefetchFolders[i], fMatches[i]);
}

void TOverviewCalculationState::LookUpSavedFiles(std::span<TIndexedFile* const> files,
                                                 std::vector<TSavedFacts>& facts) {
    if (!Reference) {
        // One empty entry per file, so callers can index the facts by file without asking whether
        // there is a saved scan.
        facts.assign(files.size(), {});
        return;
    }
    Reference->GetMatchingFacts(files, facts);
}

bool TOverviewCalculationState::IsKnownCleanupFolder(const TIndexedFolder* folder) const {
    if (KnownCleanupFolders.Size() == 0)
        return false;
    // Asked of every folder of a walk: the path is composed, not cached in the
    // tree, and only where it can match. Below the root a path ends with its
    // folder's name, and an exact match ends with the same bytes.
    if (Rule == TNameComparison::Exact && folder->GetParent()) {
        // The suffix test can only rule a folder out. With "/data/cache" known, a folder named
        // "che" passes it and is turned down by the full path below.
        const std::string_view name = folder->GetName();
        const std::vector<std::string>& known = KnownCleanupFolders.Paths();
        if (std::none_of(known.begin(), known.end(),
                         [name](const std::string& path) { return path.ends_with(name); }))
            return false;
    }
    return KnownCleanupFolders.Contains(folder->ComposeFullPath());
}

bool TOverviewCalculationState::IsProtectedFolder(const TIndexedFolder* folder) const {
    std::string scratch;
    const std::string_view name = NameOf(folder, scratch);
    if (IsWindowsProtectedFolderName(name))
        return true;
    const TIndexedFolder* parent = folder->GetParent();
    if (!parent)
        return false;
    std::string parentScratch;
    const std::string_view parentName = NameOf(parent, parentScratch);
    if (IsWindowsProfileParentName(parentName))
        return true;
    if (!EnumeratedTree)
        return false;
    // Holds for the subfolders of any folder named "home", wherever it lies.
    if (parentName == "home")
        return true;
    // Linux system names count only directly below the mount point: with "/data" mounted, such a
    // name protects a folder in "/data" but not one in "/data/x".
    return IsLinuxSystemFolderName(name) && !MountPoint.empty() &&
           TrimTrailingSeparators(parent->GetFullPath()) == MountPoint;
}

bool TOverviewCalculationState::IsSystemManagedFile(const TIndexedFile* file, bool inScanRoot,
                                                    bool& isSwapFile) const {
    // Set before the first return, so a file known by its Windows name reports false.
    isSwapFile = false;
    if (inScanRoot && IsSystemManagedFileName(file->GetName()))
        return true;
    const std::string_view name = file->GetName();
    // The cheap name test comes first, so a full path is made only for files that share a swap
    // file's name. Without swap files the list is empty and no path is made here.
    isSwapFile = std::find(SwapFileNames.begin(), SwapFileNames.end(), name) != SwapFileNames.end() &&
                 SwapFiles.Contains(file->GetFullPath());
    return isSwapFile;
}

TOverviewEntry TOverviewCalculationState::MakeChangeRow(std::string path, int64_t delta,
                                                        TOverviewChangeKind kind, std::string detail) {
    // A delta of zero counts as positive.
    ++(delta < 0 ? Counters.NegativeCandidates : Counters.PositiveCandidates);
    // Must be made before `path` is moved into the row.
    std::string caption = CaptionOf(path);
    return {.Kind = oekChange,
            .ChangeKind = kind,
            .Path = std::move(path),
            .Caption = std::move(caption),
            .Detail = std::move(detail),
            .Amount = delta,
            .BarValue = delta < 0 ? -delta : delta};
}

void TOverviewCalculationState::RegisterCleanupFolder(std::string_view path, TCleanupRowKind kind) {
    KnownCleanupFolders.Add(path);
    if (kind == TCleanupRowKind::NonWindows)
        NonWindowsExcludedPaths.Add(path);
}

bool TOverviewCalculationState::IsWithin(std::string_view path, std::string_view folder) const {
    return IsPathWithin(path, folder, Rule);
}

} // namespace bh
