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

int Sign(double value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

bool IsListedDeltaOf(const TScanListEntry& Delta, const TScanListEntry& Full) {
    return Delta.Header.ArtifactKind == sakDelta && !Full.Header.ArtifactId.IsEmpty() &&
           Delta.Header.BaseArtifactId == Full.Header.ArtifactId;
}

bool IsFolderMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

TScanListEntries LoadScanListEntries(const std::string& ScanFolder) {
    TScanListEntries entries;
    for (TScanHeader& header : LoadScanCatalogHeaders(ScanFolder)) {
        TScanListEntry entry;
        entry.FileSize = GetFileSizeFromPath(header.FileName);
        entry.Header = std::move(header);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string GetScanDisplayName(const TScanHeader& Header) {
    if (!Header.DisplayName.empty())
        return IsPartialScan(Header) ? Header.DisplayName + " (partial)" : Header.DisplayName;
    switch (GetScanOrigin(Header)) {
    case kScanOriginScheduled:
        return IsPartialScan(Header) ? "Scheduled scan (partial)" : "Scheduled scan";
    case kScanOriginAutomatic:
        return "Automatic snapshot";
    default:
        return FormatShortDateTime(Header.CreateDate) + "  " + Header.RootFolder;
    }
}

int CompareScanListEntries(const TScanListEntry& A, const TScanListEntry& B, int32_t SortColumn,
                           bool SortAscending) {
    const std::string nameA = GetScanDisplayName(A.Header);
    const std::string nameB = GetScanDisplayName(B.Header);
    int result = 0;
    switch (SortColumn) {
    case slcName:
        result = CompareText(nameA, nameB);
        break;
    case slcCreated:
        result = Sign(A.Header.CreateDate - B.Header.CreateDate);
        break;
    case slcLocation:
        result = CompareText(A.Header.RootFolder, B.Header.RootFolder);
        break;
    case slcType: {
        const bool automaticA = GetScanOrigin(A.Header) == kScanOriginAutomatic;
        const bool automaticB = GetScanOrigin(B.Header) == kScanOriginAutomatic;
        result = automaticA == automaticB ? 0 : automaticA ? -1 : 1;
        break;
    }
    case slcSize:
        result = A.FileSize < B.FileSize ? -1 : A.FileSize > B.FileSize ? 1 : 0;
        break;
    default:
        break;
    }
    if (result != 0)
        return SortAscending ? result : -result;
    return SortColumn == slcName ? 0 : CompareText(nameA, nameB);
}

void SortScanListEntries(TScanListEntries& Entries, int32_t SortColumn, bool SortAscending) {
    std::stable_sort(Entries.begin(), Entries.end(), [&](const TScanListEntry& a, const TScanListEntry& b) {
        return CompareScanListEntries(a, b, SortColumn, SortAscending) < 0;
    });
}

std::string ScanListSignature(const TScanListPlan& Entries) {
    std::vector<std::string> lines;
    lines.reserve(Entries.size());
    for (const TScanListEntry* entry : Entries)
        lines.push_back(entry->Header.ArtifactId.IsEmpty() ? "F:" + entry->Header.FileName
                                                           : "I:" + GuidToString(entry->Header.ArtifactId));
    // Sorted exactly, so that equal lists always give equal text.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

std::string ScanListSignature(const TScanListEntries& Entries) {
    TScanListPlan all;
    for (const TScanListEntry& entry : Entries)
        all.push_back(&entry);
    return ScanListSignature(all);
}

void AddWithDependants(TScanListPlan& Plan, const TScanListEntry& Entry, const TScanListEntries& Listed) {
    auto add = [&Plan](const TScanListEntry& e) {
        if (std::find(Plan.begin(), Plan.end(), &e) == Plan.end())
            Plan.push_back(&e);
    };
    add(Entry);
    if (Entry.Header.ArtifactKind != sakFull)
        return;
    for (const TScanListEntry& other : Listed)
        if (IsListedDeltaOf(other, Entry))
            add(other);
}

TScanListPlan PlanWithDependants(const TScanListPlan& Selected, const TScanListEntries& Listed) {
    TScanListPlan plan;
    for (const TScanListEntry* entry : Selected)
        AddWithDependants(plan, *entry, Listed);
    return plan;
}

TScanListPlan FindEntriesAgain(const std::vector<TScanHeader>& Collected, const TScanListEntries& Listed) {
    TScanListPlan found;
    for (const TScanHeader& header : Collected) {
        const TScanListEntry* match = nullptr;
        for (const TScanListEntry& entry : Listed)
            if (entry.Header.FileName == header.FileName &&
                (header.ArtifactId.IsEmpty() || entry.Header.ArtifactId == header.ArtifactId)) {
                match = &entry;
                break;
            }
        if (!match && !header.ArtifactId.IsEmpty()) {
            int count = 0;
            for (const TScanListEntry& entry : Listed)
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

TScanDeletionOutcome DeletePlannedScans(const TScanListPlan& Plan, const TScanListEntries& Listed,
                                        const TScanDeletionOptions& Options) {
    TScanDeletionOutcome outcome;
    auto remove = [&outcome, &Options](const TScanListEntry& entry) {
        const DWORD error = DeleteSavedScanFile(Options.ScanFolder, entry.Header.FileName);
        // A file that is already gone is as good as deleted.
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
            return false;
        ++outcome.Deleted;
        if (!DeleteScheduledScanReports(entry.Header))
            outcome.ReportFailure = true;
        return true;
    };
    for (const TScanListEntry* entry : Plan)
        if (entry->Header.ArtifactKind == sakDelta && !remove(*entry)) {
            ++outcome.Failed;
            outcome.DeltaFailure = true;
        }
    for (const TScanListEntry* entry : Plan) {
        if (entry->Header.ArtifactKind == sakDelta)
            continue;
        bool needed = Options.KeepFullScansAfterDeltaFailure && outcome.DeltaFailure;
        for (const TScanListEntry& other : Listed)
            if (!needed && IsListedDeltaOf(other, *entry) && FileExists(other.Header.FileName))
                needed = true;
        if (needed || !remove(*entry))
            ++outcome.Failed;
    }
    return outcome;
}

TAutomaticHistory MeasureAutomaticHistory(const std::string& ScanFolder) {
    TAutomaticHistory history;
    const TSavedScanListing listing = ListSavedScanFiles(JoinPath(ScanFolder, "Automatic"));
    if (listing.FolderError != ERROR_SUCCESS) {
        history.Incomplete = !IsFolderMissing(listing.FolderError);
        return history;
    }
    history.Incomplete = listing.Error != ERROR_SUCCESS;
    for (const TSavedScanFile& file : listing.Files) {
        ++history.Count;
        if (file.StatError != ERROR_SUCCESS)
            history.Incomplete = true;
        else
            history.Size += static_cast<int64_t>(file.Status.AllocatedSize);
    }
    return history;
}

std::string FormatAutomaticHistory(const TAutomaticHistory& History) {
    const std::string lead = "Automatic history storage: ";
    if (History.Incomplete && History.Count == 0)
        return lead + "unavailable";
    std::string text = lead + (History.Incomplete ? "at least " : "") + FormatByteSize(History.Size) +
                       " in " + std::to_string(History.Count) +
                       (History.Count == 1 ? " snapshot" : " snapshots");
    return History.Incomplete ? text + " (some sizes unavailable)" : text;
}

TSavedScanFolderListing TakeSavedScanFolderListing(const std::string& ScanFolder) {
    TSavedScanFolderListing result;
    const TSavedScanListing listing = ListSavedScanFiles(ScanFolder);
    if (listing.FolderError != ERROR_SUCCESS) {
        result.Failed = !IsFolderMissing(listing.FolderError);
        return result;
    }
    if (listing.Error != ERROR_SUCCESS) {
        result.Failed = true;
        return result;
    }
    result.FileNames = SavedScanFileNames(listing);
    std::sort(result.FileNames.begin(), result.FileNames.end());
    return result;
}

} // namespace bh
