/*
 * Turns consumer and developer storage items into overview rows. For each item it registers known
 * folders if asked, builds the expanded lines, completes the detail text, fills the row and moves
 * it into the review list or, for IIS logs, the clean-up list when there is one. Lines and action
 * data are built before the item's review files and buckets are moved out, and that order must
 * stay. The scan held by the state supplies folder sizes and nesting for the Git repository notes.
 */
#include "overview/overview_consumer_rows.h"

#include "apps/action_data_text.h"
#include "foundation/size_format.h"
#include "overview/overview_locations.h"
#include "scan/indexed_root_folder.h"
#include "storage/consumer_review_list.h"

#include <unordered_set>

namespace bh {

namespace {

// Rows of Outlook data list this many files and a link to the rest.
constexpr int32_t kOutlookPreviewCount = 7;

using TCleanupRowKind = TOverviewCalculationState::TCleanupRowKind;

// Picks the items whose row-level review list carries the activity recorded for each path; the
// others pass a plain path list.
bool ReviewsByAge(TConsumerStorageKind kind) {
    return IsDevelopmentKind(kind) || kind == cskKiroOldLogs || kind == cskAntigravityOldLogs;
}

// Developer paths are registered as given, without a lookup in the scan. The Adobe and Lightroom
// folders are registered only when the scan has them, and other kinds register nothing.
void RegisterPaths(TOverviewCalculationState& state, const TConsumerStorageInfo& item) {
    if (IsDevelopmentKind(item.Kind)) {
        for (const std::string& path : item.Paths)
            state.RegisterCleanupFolder(path, TCleanupRowKind::NonWindows);
    } else if (item.Kind == cskAdobeMediaCache || item.Kind == cskLightroomPreviews) {
        for (const std::string& path : item.Paths)
            if (TIndexedFolder* folder = state.FindOverviewFolder(path))
                state.RegisterCleanupFolder(folder->GetFullPath(), TCleanupRowKind::NonWindows);
    }
}

// A Git repository's amount leaves out the sub-folders other rows count
// (build artifacts and the like), while its review list and its removal
// take it whole. Where the two differ, the row and its lines say how much
// the listed repositories hold in all; a repository inside another listed
// one is in that one's size already.
std::string WholeSizeNote(const TOverviewCalculationState& state, const std::vector<std::string>& paths,
                          int64_t amount) {
    // Holds folder nodes rather than strings, so paths that lead to the same folder count once.
    std::unordered_set<const TIndexedFolder*> listed;
    for (const std::string& path : paths)
        if (const TIndexedFolder* folder = state.FindOverviewFolder(path))
            listed.insert(folder);
    int64_t whole = 0;
    // With listed repositories A of 10 GB, B of 2 GB inside A, and C of 3 GB, B is skipped and the
    // whole is 13 GB. The walk starts at the parent, since each folder is in the set itself and
    // would otherwise count as nested.
    for (const TIndexedFolder* folder : listed) {
        bool nested = false;
        for (const TIndexedFolder* parent = folder->GetParent(); parent && !nested;
             parent = parent->GetParent())
            nested = listed.contains(parent);
        if (!nested)
            whole += folder->GetTotalAllocatedFolderSize();
    }
    // Also covers the case where no path is in the scan and the whole stays 0. For a whole of 13
    // GB and an amount of 9 GB the note names both.
    if (whole <= amount)
        return {};
    return FormatByteSize(whole) + " in all, " + FormatByteSize(amount) + " of it not counted in other rows";
}

// The IIS row's main data is a fixed number, so its paths travel in the secondary action data
// instead.
std::string ActionDataOf(const TConsumerStorageInfo& item) {
    if (item.Kind == cskIisLogs)
        return "90";
    // Exclusions are dropped for Git repositories only, which keeps the list in step with the
    // whole size in the note.
    if (ReviewsByAge(item.Kind))
        return BuildConsumerReviewListWithActivity(
            item.Paths, item.Kind == cskGitRepositories ? std::vector<std::string>{} : item.ExcludedPaths,
            item.PathActivities);
    return StringArrayToText(item.Paths);
}

// Downloads and IIS logs get their lines from the review buckets; other kinds get one line per
// breakdown. The item is only read here, so its buckets are still there for the row.
std::vector<TOverviewEntryLocation> LinesOf(const TOverviewCalculationState& state,
                                            const TConsumerStorageInfo& item) {
    if (item.Kind == cskDownloads)
        return BuildDownloadReviewLocations(item.PrimaryPath, item.DownloadReviewBuckets, oaReviewDownloads,
                                            "All Downloads");
    if (item.Kind == cskIisLogs)
        return BuildDownloadReviewLocations(item.PrimaryPath, item.DownloadReviewBuckets, oaReviewIisLogs,
                                            "All IIS logs");
    std::vector<TOverviewEntryLocation> lines;
    for (const TConsumerStorageBreakdown& breakdown : item.Breakdowns) {
        TOverviewEntryLocation line{.Caption = breakdown.Caption,
                                    .Path = breakdown.PrimaryPath,
                                    .Amount = breakdown.Amount,
                                    .ItemCount = breakdown.ItemCount,
                                    .Grouping = breakdown.Grouping};
        if (item.Kind == cskGitRepositories)
            line.Note = WholeSizeNote(state, breakdown.Paths, breakdown.Amount);
        // A breakdown without paths stays a plain line with no action.
        if (!breakdown.Paths.empty()) {
            // The order of the tests decides: a developer breakdown marked to sort by size opens
            // the list by size, not the oldest-first one.
            line.Action = item.Kind == cskWslDistributions ? oaReviewWslStorage
                          : breakdown.SortBySize           ? oaReviewFilesBySize
                          : IsDevelopmentKind(item.Kind)   ? oaReviewFilesOldest
                                                           : oaReviewFiles;
            line.ActionData = BuildConsumerReviewListWithActivity(
                breakdown.Paths,
                item.Kind == cskGitRepositories ? std::vector<std::string>{} : breakdown.ExcludedPaths,
                breakdown.PathActivities);
        }
        lines.push_back(std::move(line));
    }
    // Developer artifacts keep the analysis's order.
    if (!IsDevelopmentKind(item.Kind))
        SortLocationsByAmount(lines, state.Rule);
    return lines;
}

} // namespace

// Developer kinds are settled before the switch. A kind without a case of its own falls to the
// general file review.
TOverviewAction ConsumerStorageAction(TConsumerStorageKind kind) {
    if (IsDevelopmentKind(kind))
        return oaNone;
    switch (kind) {
    case cskDownloads:
        return oaNone;
    case cskAppleDeviceBackups:
        return oaManageAppleBackups;
    case cskOneDriveFiles:
        return oaFreeOneDriveSpace;
    case cskAdobeMediaCache:
    case cskLightroomPreviews:
        return oaCleanCache;
    case cskOutlookData:
        return oaManageOutlook;
    case cskDellRecovery:
        return oaManageDellRecovery;
    case cskVuriridavOavedScans:
        return oaManageSavedScans;
    case cskIisLogs:
        return oaReviewIisLogs;
    case cskWslDistributions:
        return oaReviewWslStorage;
    default:
        return oaReviewFiles;
    }
}

// Takes the items by value because their detail is changed and their review files are moved away.
void AddConsumerStorageRows(TOverviewCalculationState& state, std::vector<TConsumerStorageInfo> items,
                            const TConsumerRowTargets& targets) {
    for (TConsumerStorageInfo& item : items) {
        if (targets.RegisterKnownPaths)
            RegisterPaths(state, item);
        std::vector<TOverviewEntryLocation> lines = LinesOf(state, item);
        if (item.Kind == cskGitRepositories) {
            // First, so that a narrow pane still shows it.
            const std::string note = WholeSizeNote(state, item.Paths, item.Amount);
            if (!note.empty())
                item.Detail = item.Detail.empty() ? note : note + "; " + item.Detail;
        }
        // The target list and the row's kind change together, so an IIS row without a clean-up
        // list is an ordinary review row.
        const bool cleanup = item.Kind == cskIisLogs && targets.CleanupList;
        std::vector<TOverviewEntry>& list = cleanup ? *targets.CleanupList : targets.ReviewList;
        // Braced initialisers run in the order written, so Path reads the first line before
        // Locations takes the lines over. An Outlook row thus points to its first sorted line, or
        // to the primary path when it has none.
        TOverviewEntry row{.Kind = cleanup ? oekCleanup : oekReview,
                           .Path = item.Kind == cskOutlookData && !lines.empty() ? lines.front().Path
                                                                                 : item.PrimaryPath,
                           .Caption = item.Caption,
                           .Detail = item.Detail,
                           .Amount = item.Amount,
                           .BarValue = item.Amount,
                           .Action = ConsumerStorageAction(item.Kind),
                           .ActionData = ActionDataOf(item),
                           .HelpTitle = item.HelpTitle,
                           .HelpText = item.HelpText,
                           .ItemCount = item.ItemCount,
                           .Locations = std::move(lines),
                           .DownloadReviewFiles = std::move(item.DownloadReviewFiles),
                           .DownloadReviewBuckets = std::move(item.DownloadReviewBuckets)};
        // Ten data files show seven lines, and the link receives the three at indexes 7 to 9. With
        // exactly seven there is no link.
        if (item.Kind == cskOutlookData && row.Locations.size() > kOutlookPreviewCount) {
            row.LocationPreviewCount = kOutlookPreviewCount;
            row.LocationPreviewAction = oaReviewFilesBySize;
            std::vector<std::string> rest;
            for (size_t i = kOutlookPreviewCount; i < row.Locations.size(); ++i)
                rest.push_back(row.Locations[i].Path);
            row.LocationPreviewActionData = BuildConsumerReviewList(rest, {});
        }
        if (item.Kind == cskIisLogs)
            row.SecondaryActionData = BuildConsumerReviewList(item.Paths, {});
        // The secondary data holds a single value, so the refresh key replaces whatever was set
        // before.
        if (item.Refreshable) {
            row.SecondaryAction = oaRefreshDevelopmentArtifacts;
            row.SecondaryActionData = item.RefreshKey;
        }
        list.push_back(std::move(row));
    }
}

} // namespace bh
