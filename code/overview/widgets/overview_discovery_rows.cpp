/*
 * Turns the results of three separate discoveries into overview rows, one builder for each, with
 * no state shared between them. The duplicate and database builders make a row per group or
 * storage location and list its files as locations; the print queue builder sums its jobs up in
 * one row. Amounts and file lists are taken as the discovery delivers them, and the work here lies
 * in wording, singular and plural forms, and the data a row's action needs later.
 */
#include "overview/widgets/overview_discovery_rows.h"

#include "foundation/size_format.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "storage/consumer_review_list.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace bh {

namespace {

// Serves both as the number of file lines shown and as the index where the review list starts; the
// two must agree, or files would be missing from both or appear twice.
constexpr int32_t kDatabaseFilePreview = 7;

// Ends in the middle of a sentence, because the builder appends the group's allocated size and the
// rest of the sentence.
const char* const kDuplicateHelp =
    "These files have the same complete filename and logical size. Brenhavel did not compare their "
    "contents. Review each set before deleting anything. Together these candidates use ";

const char* const kSharedDatabaseHelp =
    "These files are under a storage location registered by more than one local SQL Server instance, "
    "so Brenhavel cannot attribute them without connecting to SQL Server. Do not delete database files "
    "directly. Use SQL Server administration tools to identify and manage them.";

const char* const kInstanceDatabaseHelp =
    "These files were found beneath a storage location registered to this local SQL Server instance. "
    "Attribution is inferred from the path because Brenhavel did not connect to SQL Server; detached "
    "databases or copies may be included, while custom locations or nonstandard extensions may not be. "
    "Do not delete database files directly. Use SQL Server administration tools to identify and manage "
    "them.";

// The print system of the Linux build is CUPS.
const char* const kPrintQueueHelp =
    "CUPS can retain large rendered print jobs when a printer is offline, paused, blocked, or configured "
    "to keep printed documents. Review the document, owner, printer, age, status, and reported job size "
    "before cancelling anything. Brenhavel asks CUPS to cancel only the jobs you select and never deletes "
    "spool files directly.";

} // namespace

std::vector<TOverviewEntry> BuildPossibleDuplicateRows(const TAutomaticDuplicateResult& result,
                                                       int32_t resultGeneration) {
    std::vector<TOverviewEntry> rows;
    rows.reserve(result.Groups.size());
    for (size_t g = 0; g < result.Groups.size(); ++g) {
        const TAutomaticDuplicateGroup& group = result.Groups[g];
        // The action data names the group by its zero-based index, which has meaning within this
        // one result; the generation in front tells which result that is. The second group of
        // generation 4 gives "4:1". Amount and bar show the reclaimable estimate, not the total
        // size of the files.
        TOverviewEntry row{
            .Kind = oekPossibleDuplicate,
            .Caption = fmt::format("{} ({})", group.FileName, FormatByteSize(group.FileSize)),
            .Detail = fmt::format("{} separate files - {} total file size - up to {} potentially reclaimable",
                                  FormatCount(group.FileCount), FormatByteSize(group.LogicalTotalSize),
                                  FormatByteSize(group.PotentialReclaimableSize)),
            .Amount = group.PotentialReclaimableSize,
            .BarValue = group.PotentialReclaimableSize,
            .Action = oaReviewPossibleDuplicates,
            .ActionData = fmt::format("{}:{}", resultGeneration, g),
            .HelpTitle = "Metadata match, not content verification",
            .HelpText =
                kDuplicateHelp + FormatByteSize(group.PhysicalAllocatedSize) +
                " of physical allocation in the scan; the reclaimable estimate keeps one physical file.",
            .ItemCount = group.FileCount};
        // The first file stands for the group as the row's path; a group without files keeps an
        // empty path and no locations.
        if (!group.Files.empty())
            row.Path = JoinPath(group.Files.front().ParentFolder, group.Files.front().FileName);
        // A location shows its file's own size while the row shows the reclaimable part, so the
        // lines need not add up to the row's amount.
        for (const TAutomaticDuplicateFileData& file : group.Files)
            row.Locations.push_back({.Caption = file.ParentFolder,
                                     .Path = JoinPath(file.ParentFolder, file.FileName),
                                     .Amount = file.Size,
                                     .ItemCount = 1});
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<TOverviewEntry> BuildDatabaseStorageRows(const std::vector<TDatabaseStorageInfo>& items) {
    std::vector<TOverviewEntry> rows;
    for (const TDatabaseStorageInfo& item : items) {
        // Must come before the row is built, which takes its path from the first file.
        if (item.Files.empty())
            continue;
        const int64_t count = static_cast<int64_t>(item.Files.size());
        // Shared storage cannot be put down to one instance, so its caption leaves out
        // InstanceName and its help text gives the reason. The row names no action of its own; the
        // help points to the SQL Server tools instead.
        TOverviewEntry row{
            .Kind = oekReview,
            .Path = item.Files.front().Path,
            .Caption = item.Shared ? std::string("SQL Server database files (shared storage)")
                                   : "SQL Server database files (" + item.InstanceName + " storage)",
            .Detail = count == 1
                          ? std::string("1 data or log file under a registered SQL Server storage location")
                          : fmt::format("{} data and log files under registered SQL Server storage locations",
                                        FormatCount(count)),
            .Amount = item.Amount,
            .BarValue = item.Amount,
            .HelpTitle = "SQL Server database storage",
            .HelpText = item.Shared ? kSharedDatabaseHelp : kInstanceDatabaseHelp,
            .ItemCount = count,
            .LocationPreviewCount = kDatabaseFilePreview};
        // The files beyond the preview become locations too; LocationPreviewCount alone marks
        // where the preview ends.
        for (const TDatabaseStorageFileInfo& file : item.Files)
            row.Locations.push_back({.Caption = ExtractFileName(file.Path),
                                     .Path = file.Path,
                                     .Amount = file.AllocatedSize,
                                     .ItemCount = 1});
        // Seven files fit the preview and need no link. With ten, the review list takes the last
        // three, at indexes 7 to 9, so it relies on the locations above keeping the order of
        // item.Files.
        if (count > kDatabaseFilePreview) {
            std::vector<std::string> rest;
            for (size_t i = kDatabaseFilePreview; i < item.Files.size(); ++i)
                rest.push_back(item.Files[i].Path);
            row.LocationPreviewAction = oaReviewFilesBySize;
            row.LocationPreviewActionData = BuildConsumerReviewList(rest, {});
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<TOverviewEntry> BuildPrintQueueRows(const TPrintQueueDiscoveryResult& discovery,
                                                TDateTime nowUtc) {
    // A row needs a job to count, an amount to show and a folder for its path; if one of them is
    // missing, there is no row.
    if (discovery.Jobs.empty() || discovery.Amount <= 0 || discovery.SpoolDirectory.empty())
        return {};
    const int64_t count = static_cast<int64_t>(discovery.Jobs.size());
    std::string detail =
        count == 1 ? std::string("1 older job is still held by a local print queue")
                   : fmt::format("{} older jobs are still held by local print queues", FormatCount(count));
    // Without a submission time the detail ends after the job count.
    if (discovery.OldestSubmittedUtc > 0) {
        // The difference of two TDateTime values is in days. Truncating counts full days, so 2.9
        // becomes 2, and a job dated ahead of the clock comes out as 0 instead of a negative age.
        const double age = std::max(0.0, std::trunc(nowUtc - discovery.OldestSubmittedUtc));
        const int64_t days = static_cast<int64_t>(age);
        // An age of 0 adds no text, so a job submitted less than a day ago is not given as "0
        // days".
        if (days == 1)
            detail += "; oldest submitted 1 day ago";
        else if (days > 1)
            detail += fmt::format("; oldest submitted {} days ago", days);
    }
    return {{.Kind = oekReview,
             .Path = discovery.SpoolDirectory,
             .Caption = "Stale print jobs",
             .Detail = std::move(detail),
             .Amount = discovery.Amount,
             .BarValue = discovery.Amount,
             .Action = oaReviewPrintQueue,
             .HelpTitle = "Stale print jobs",
             .HelpText = kPrintQueueHelp,
             .ItemCount = count}};
}

} // namespace bh
