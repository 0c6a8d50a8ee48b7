#pragma once
// The list of Manage Saved Scans without its window: the entries and their
// display texts and order, the signature that tells whether the list
// changed, the deletion plan with the deltas that depend on a full scan, the
// deletion itself, the automatic-history summary and the folder listing that
// tells whether the folder changed. File names compare exactly.

#include "savedscans/saved_scan_header.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

struct TScanListEntry {
    TScanHeader Header;    // as the catalog gives it
    int64_t FileSize = -1; // -1 when it cannot be read
};

using TScanListEntries = std::vector<TScanListEntry>;
// Entries of a list, each once.
using TScanListPlan = std::vector<const TScanListEntry*>;

enum TScanListColumn : int32_t { slcName = 0, slcCreated = 1, slcLocation = 2, slcType = 3, slcSize = 4 };

// The headers of the folder's saved scans with their file sizes.
TScanListEntries LoadScanListEntries(const std::string& scanFolder);

// The display name (with " (partial)" for a partial scan), or for a scan
// without one its kind ("Scheduled scan", "Scheduled scan (partial)",
// "Automatic snapshot"), or its date, two blanks and its scanned folder.
std::string GetScanDisplayName(const TScanHeader& header);

// The order of the list by a column; ties of the other columns go by display text.
int CompareScanListEntries(const TScanListEntry& a, const TScanListEntry& b, int32_t sortColumn,
                           bool sortAscending);
void SortScanListEntries(TScanListEntries& entries, int32_t sortColumn, bool sortAscending);

// Equal for lists of the same files: per entry "I:" and its artifact id, or
// "F:" and its file name when it has none, sorted and joined.
std::string ScanListSignature(const TScanListPlan& entries);
std::string ScanListSignature(const TScanListEntries& entries);

// Adds the entry once and, for a full scan with an artifact id, every listed
// delta based on it.
void AddWithDependants(TScanListPlan& plan, const TScanListEntry& entry, const TScanListEntries& listed);
TScanListPlan PlanWithDependants(const TScanListPlan& selected, const TScanListEntries& listed);

// The entries of a fresh list for headers collected earlier: the same file
// name and, when the header has one, the same artifact id; failing that the
// one entry with that artifact id. Empty when any header is not found.
TScanListPlan FindEntriesAgain(const std::vector<TScanHeader>& collected, const TScanListEntries& listed);

struct TScanDeletionOutcome {
    int32_t Deleted = 0;
    int32_t Failed = 0;
    bool ReportFailure = false; // a scheduled run's report could not be deleted
    bool DeltaFailure = false;
};

struct TScanDeletionOptions {
    // The saved-scans folder the list came from: only files below it are deleted.
    std::string ScanFolder{};
    // Delete All: after a delta that could not be deleted, no full scan is deleted.
    bool KeepFullScansAfterDeltaFailure = false;
};

// Deletes the plan's deltas, then its full scans; a full scan stays (and
// counts as failed) while a listed delta whose file still exists is based on
// it. A file is deleted as DeleteSavedScanFile deletes it; one that does not
// lie below the folder counts as failed.
TScanDeletionOutcome DeletePlannedScans(const TScanListPlan& plan, const TScanListEntries& listed,
                                        const TScanDeletionOptions& options);

// The files and sizes (allocated, st_blocks x 512) of the "Automatic" folder.
struct TAutomaticHistory {
    int64_t Size = 0;
    int32_t Count = 0;
    bool Incomplete = false;
};

TAutomaticHistory MeasureAutomaticHistory(const std::string& scanFolder);
// "Automatic history storage: ..." as the window's label shows it.
std::string FormatAutomaticHistory(const TAutomaticHistory& history);

// The sorted full names of every saved-scan file of the folder; failed when
// it could not be listed completely (a missing folder is empty, not failed).
struct TSavedScanFolderListing {
    std::vector<std::string> FileNames;
    bool Failed = false;
};

TSavedScanFolderListing TakeSavedScanFolderListing(const std::string& scanFolder);

} // namespace bh
