/*
 * Builds, names, compares and sorts the entries of the saved-scan list, plans and carries out
 * deletions, and measures the automatic history. A plan holds pointers into the list it was made
 * from, so that list must stay unchanged while the plan is in use; FindEntriesAgain turns
 * remembered headers into pointers to a newly loaded list. PlanWithDependants adds the listed
 * deltas of each selected full scan, and DeletePlannedScans removes deltas before full scans, so
 * that a delta is not left without its base.
 */
#include "savedscans/saved_scan_list.h"

#include "foundation/display_time.h"
#include "foundation/size_format.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "savedscans/saved_scan_listing.h"
#include "savedscans/saved_scan_removal.h"
#include "savedscans/scan_catalog.h"
#include "savedscans/scan_origin.h"
#include "savedscans/scheduled_reports.h"
#include "savedscans/scheduled_scan_lock.h"

#include <algorithm>

namespace bh {

namespace {

// Casting the difference itself to int would lose fractions: dates half a day apart differ by 0.5,
// which would become 0 and count as equal.
int Sign(double value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

// The test for an empty identifier is needed because two empty ones compare equal, which would tie
// unrelated scans together.
bool IsListedDeltaOf(const TScanListEntry& delta, const TScanListEntry& full) {
    return delta.Header.ArtifactKind == sakDelta && !full.Header.ArtifactId.IsEmpty() &&
           delta.Header.BaseArtifactId == full.Header.ArtifactId;
}

} // namespace

TScanListEntries LoadScanListEntries(const std::string& scanFolder) {
    TScanListEntries entries;
    for (TScanHeader& header : LoadScanCatalogHeaders(scanFolder)) {
        TScanListEntry entry;
        // The size must be read before the header is moved away, since the move takes FileName
        // with it.
        entry.FileSize = GetFileSizeFromPath(header.FileName);
        entry.Header = std::move(header);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A stored name wins over one made from the origin. A scan with neither a name nor a scheduled or
// automatic origin is told apart by its date and root folder.
std::string GetScanDisplayName(const TScanHeader& header) {
    if (!header.DisplayName.empty())
        return IsPartialScan(header) ? header.DisplayName + " (partial)" : header.DisplayName;
    switch (GetScanOrigin(header)) {
    case kScanOriginScheduled:
        return IsPartialScan(header) ? "Scheduled scan (partial)" : "Scheduled scan";
    case kScanOriginAutomatic:
        return "Automatic snapshot";
    default:
        return FormatShortDateTime(header.CreateDate) + "  " + header.RootFolder;
    }
}

// The direction applies only to the chosen column; ties are ordered by name, ascending either way.
// Two scans of equal size named "a" and "b" stay in that order in a descending sort too.
int CompareScanListEntries(const TScanListEntry& a, const TScanListEntry& b, int32_t sortColumn,
                           bool sortAscending) {
    const std::string nameA = GetScanDisplayName(a.Header);
    const std::string nameB = GetScanDisplayName(b.Header);
    int result = 0;
    switch (sortColumn) {
    case slcName:
        result = CompareText(nameA, nameB);
        break;
    case slcCreated:
        result = Sign(a.Header.CreateDate - b.Header.CreateDate);
        break;
    case slcLocation:
        result = CompareText(a.Header.RootFolder, b.Header.RootFolder);
        break;
    case slcType: {
        const bool automaticA = GetScanOrigin(a.Header) == kScanOriginAutomatic;
        const bool automaticB = GetScanOrigin(b.Header) == kScanOriginAutomatic;
        // Automatic snapshots come first in ascending order; scheduled and other scans tie here
        // and go on to the name.
        result = automaticA == automaticB ? 0 : automaticA ? -1 : 1;
        break;
    }
    case slcSize:
        result = a.FileSize < b.FileSize ? -1 : a.FileSize > b.FileSize ? 1 : 0;
        break;
    // An unknown column leaves 0, so the entries are ordered by name.
    default:
        break;
    }
    if (result != 0)
        return sortAscending ? result : -result;
    return sortColumn == slcName ? 0 : CompareText(nameA, nameB);
}

// The stable sort keeps entries that compare equal in their earlier order, so they do not jump
// about when the list is sorted again.
void SortScanListEntries(TScanListEntries& entries, int32_t sortColumn, bool sortAscending) {
    std::stable_sort(entries.begin(), entries.end(), [&](const TScanListEntry& a, const TScanListEntry& b) {
        return CompareScanListEntries(a, b, sortColumn, sortAscending) < 0;
    });
}

// Equal text means the same set of scans, whatever their order. An entry with an identifier keeps
// its line when its file is renamed; the prefixes keep file names and identifiers apart.
std::string ScanListSignature(const TScanListPlan& entries) {
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const TScanListEntry* entry : entries)
        lines.push_back(entry->Header.ArtifactId.IsEmpty() ? "F:" + entry->Header.FileName
                                                           : "I:" + GuidToString(entry->Header.ArtifactId));
    // Sorted exactly, so that equal lists always give equal text.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

std::string ScanListSignature(const TScanListEntries& entries) {
    TScanListPlan all;
    for (const TScanListEntry& entry : entries)
        all.push_back(&entry);
    return ScanListSignature(all);
}

// Duplicates are found by address, not by content, so the entry must be an element of the listed
// vector. Selecting delta A1 and then its base A, which also has delta A2, gives the plan A1, A,
// A2.
void AddWithDependants(TScanListPlan& plan, const TScanListEntry& entry, const TScanListEntries& listed) {
    auto add = [&plan](const TScanListEntry& e) {
        if (std::find(plan.begin(), plan.end(), &e) == plan.end())
            plan.push_back(&e);
    };
    add(entry);
    if (entry.Header.ArtifactKind != sakFull)
        return;
    for (const TScanListEntry& other : listed)
        if (IsListedDeltaOf(other, entry))
            add(other);
}

TScanListPlan PlanWithDependants(const TScanListPlan& selected, const TScanListEntries& listed) {
    TScanListPlan plan;
    for (const TScanListEntry* entry : selected)
        AddWithDependants(plan, *entry, listed);
    return plan;
}

// All or nothing: one header without a match gives an empty plan, so a caller never acts on part
// of what was collected.
TScanListPlan FindEntriesAgain(const std::vector<TScanHeader>& collected, const TScanListEntries& listed) {
    TScanListPlan found;
    for (const TScanHeader& header : collected) {
        const TScanListEntry* match = nullptr;
        for (const TScanListEntry& entry : listed)
            if (entry.Header.FileName == header.FileName &&
                (header.ArtifactId.IsEmpty() || entry.Header.ArtifactId == header.ArtifactId)) {
                match = &entry;
                break;
            }
        // The file may have been renamed, so the identifier alone is tried next. It must occur
        // exactly once; with two copies there is no telling which one was meant.
        if (!match && !header.ArtifactId.IsEmpty()) {
            int count = 0;
            for (const TScanListEntry& entry : listed)
                if (entry.Header.ArtifactId == header.ArtifactId) {
                    match = &entry;
                    ++count;
                }
            if (count != 1)
                match = nullptr;
        }
        if (!match)
            return {};
        found.push_back(match);
    }
    return found;
}

// Deleted counts the files removed or already gone, Failed the planned entries that remain. A full
// scan held back for a delta's sake also counts as failed.
TScanDeletionOutcome DeletePlannedScans(const TScanListPlan& plan, const TScanListEntries& listed,
                                        const TScanDeletionOptions& options) {
    TScanDeletionOutcome outcome;
    auto remove = [&outcome, &options](const TScanListEntry& entry) {
        const DWORD error = DeleteSavedScanFile(options.ScanFolder, entry.Header.FileName);
        // A file that is already gone is as good as deleted.
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
            return false;
        ++outcome.Deleted;
        // Reports that could not be deleted are noted apart; the scan itself still counts as
        // deleted.
        if (!DeleteScheduledScanReports(entry.Header))
            outcome.ReportFailure = true;
        return true;
    };
    // This pass must finish before the next one, which looks at what is left of the deltas on
    // disk.
    for (const TScanListEntry* entry : plan)
        if (entry->Header.ArtifactKind == sakDelta && !remove(*entry)) {
            ++outcome.Failed;
            outcome.DeltaFailure = true;
        }
    for (const TScanListEntry* entry : plan) {
        if (entry->Header.ArtifactKind == sakDelta)
            continue;
        // With this option a single failed delta holds back every full scan of the plan, not just
        // its own base.
        bool needed = options.KeepFullScansAfterDeltaFailure && outcome.DeltaFailure;
        // The list dates from before the deletions, so the disk is asked whether a delta still
        // exists. Deltas outside the plan count too and keep their base.
        for (const TScanListEntry& other : listed)
            if (!needed && IsListedDeltaOf(other, *entry) && FileExists(other.Header.FileName))
                needed = true;
        if (needed || !remove(*entry))
            ++outcome.Failed;
    }
    return outcome;
}

TAutomaticHistory MeasureAutomaticHistory(const std::string& scanFolder) {
    TAutomaticHistory history;
    const TSavedScanListing listing = ListSavedScanFiles(JoinPath(scanFolder, "Automatic"));
    if (listing.FolderError != ERROR_SUCCESS) {
        // A missing folder is simply an empty history; other errors mean the amount is unknown.
        history.Incomplete = !IsNotFoundError(listing.FolderError);
        return history;
    }
    history.Incomplete = listing.Error != ERROR_SUCCESS;
    for (const TSavedScanFile& file : listing.Files) {
        // Counted even when its size can't be read, so Count may cover more files than Size does,
        // and Incomplete marks Size as a lower bound.
        ++history.Count;
        if (file.StatError != ERROR_SUCCESS)
            history.Incomplete = true;
        else
            history.Size += static_cast<int64_t>(file.Status.AllocatedSize);
    }
    return history;
}

// An incomplete history with one snapshot reads "at least ... in 1 snapshot (some sizes
// unavailable)"; with none counted there is no figure worth showing.
std::string FormatAutomaticHistory(const TAutomaticHistory& history) {
    const std::string lead = "Automatic history storage: ";
    if (history.Incomplete && history.Count == 0)
        return lead + "unavailable";
    std::string text = lead + (history.Incomplete ? "at least " : "") + FormatByteSize(history.Size) +
                       " in " + std::to_string(history.Count) +
                       (history.Count == 1 ? " snapshot" : " snapshots");
    return history.Incomplete ? text + " (some sizes unavailable)" : text;
}

// A missing folder gives an empty list that has not failed, so callers must look at Failed to tell
// it from an unreadable one.
TSavedScanFolderListing TakeSavedScanFolderListing(const std::string& scanFolder) {
    TSavedScanFolderListing result;
    const TSavedScanListing listing = ListSavedScanFiles(scanFolder);
    if (listing.FolderError != ERROR_SUCCESS) {
        result.Failed = !IsNotFoundError(listing.FolderError);
        return result;
    }
    // A listing broken off midway is dropped whole, for a name absent from it would look like a
    // deleted file.
    if (listing.Error != ERROR_SUCCESS) {
        result.Failed = true;
        return result;
    }
    result.FileNames = SavedScanFileNames(listing);
    // Sorted so that two listings of the same files compare equal whatever order the folder gave
    // them in.
    std::sort(result.FileNames.begin(), result.FileNames.end());
    return result;
}

} // namespace bh
