#pragma once
// One overview row and the lines shown when it is expanded. Rows are plain
// values: every producer builds one from an all-empty entry and sets only
// what its rule names (with designated initialisers), so a default field
// means "none". Copying a row copies its lines and review files too; moving
// it is cheap.

#include "overview/overview_action.h"
#include "storage/consumer_storage_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// The section a row belongs to and how it is drawn.
enum TOverviewEntryKind : uint8_t {
    oekFolder = 0, // a folder concentration (LARGEST FOLDERS)
    oekFile = 1,   // an unusually large file
    oekChange = 2, // a change against the compared saved scan (WHAT CHANGED)
    oekCleanup = 3,
    oekReview = 4,
    oekSystem = 5, // space the system manages, or an informational row without a clean-up
    oekInstalledApp = 6,
    oekPossibleDuplicate = 7,
};

// The kind of a WHAT CHANGED row; every other row carries ockNone.
enum TOverviewChangeKind : uint8_t {
    ockNone = 0,
    ockNewFolder = 1, // no folder counterpart in the saved scan
    ockNewFile = 2,
    ockFolderGrew = 3,   // grew by at least the threshold
    ockFolderShrank = 4, // shrank by at least the threshold
    ockFileGrew = 5,
    ockFileShrank = 6,
    ockMissingFolder = 7,    // recorded in the saved scan, no longer present
    ockMissingAggregate = 8, // the sum of missing folders not listed singly; made by the pane only
};

// One line inside an expanded row.
struct TOverviewEntryLocation {
    std::string Caption{}; // a relative path, an age bucket, a data role or a member application
    std::string Path{};    // the folder the line stands for; empty when it cannot be navigated
    int64_t Amount = 0;    // bytes
    TOverviewAction Action = oaNone;
    std::string ActionData{};
    // Files counted, 0 when not counted; on a member line of a shared
    // application folder the member's registered component count.
    int64_t ItemCount = 0;
    // The line sums the row's items by a grouping (an age bucket, all of
    // them, a member application) rather than naming where they are.
    bool Grouping = false;
    // What the amount counts where the caption alone does not say it; shown
    // in the line's hint. Empty for most lines.
    std::string Note{};
};

struct TOverviewEntry {
    TOverviewEntryKind Kind = oekFolder;
    TOverviewChangeKind ChangeKind = ockNone;
    // Full path of what the row stands for (a folder or file of the scan, a
    // category's primary folder, the scan root for drive-wide rows); may be empty.
    std::string Path{};
    // Folder, file and change rows: the path relative to the scan root (the
    // full path when it lies outside); otherwise the category, user or
    // application name.
    std::string Caption{};
    std::string Detail{}; // the second line
    // Bytes: an allocated size, or on change rows the signed change
    // (negative: shrank or missing).
    int64_t Amount = 0;
    // The magnitude the section sorts by and draws the bar against, never
    // negative: Amount, except on change rows, where it is the absolute change.
    int64_t BarValue = 0;
    TOverviewAction Action = oaNone; // oaNone: no action button
    std::string ActionData{};        // a path list, a consumer review list or a decimal number
    TOverviewAction SecondaryAction = oaNone;
    std::string SecondaryActionData{}; // also further data the main action needs (IIS log rows)
    std::string HelpTitle{};           // empty when the row has no explanation
    std::string HelpText{};
    int64_t ItemCount = 0; // files the row covers, 0 when not counted
    // The icon of an installed-application row.
    std::string IconPackageFullName{};
    std::string IconPackageFamilyName{};
    std::string IconPath{};
    int32_t IconIndex = 0; // within IconPath
    // With a count above 0 and a preview action, the expanded row lists only
    // that many Locations and a link to the rest; 0 lists all.
    int32_t LocationPreviewCount = 0;
    TOverviewAction LocationPreviewAction = oaNone;
    std::string LocationPreviewActionData{};
    std::vector<TOverviewEntryLocation> Locations{};
    // The files the Downloads and IIS log rows offer for review, with the
    // identity captured when they were listed, and their age buckets.
    std::vector<TDownloadReviewFile> DownloadReviewFiles{};
    std::vector<TDownloadReviewBucket> DownloadReviewBuckets{};
};

} // namespace bh
