/*
 * Helpers for the lines shown under an expanded overview row. They keep no state: each works only
 * on what its caller hands it, and names and paths compare under the rule given with the call.
 */
#include "overview/overview_locations.h"

#include "platform/file_system.h"
#include "storage/analysis_paths.h"

#include <algorithm>

namespace bh {

void SortLocationsByAmount(std::vector<TOverviewEntryLocation>& locations, TNameComparison rule) {
    // The sort is stable, so lines that tie in amount, caption and path keep the order they came
    // in.
    std::stable_sort(locations.begin(), locations.end(),
                     [rule](const TOverviewEntryLocation& a, const TOverviewEntryLocation& b) {
                         if (a.Amount != b.Amount)
                             return a.Amount > b.Amount;
                         // A result of 0 means the captions are equal under the rule, and the path
                         // decides.
                         if (int c = CompareNames(a.Caption, b.Caption, rule))
                             return c < 0;
                         return CompareNames(a.Path, b.Path, rule) < 0;
                     });
}

std::string CommonParentFolder(const std::vector<std::string>& paths, TNameComparison rule) {
    if (paths.empty())
        return {};
    auto parentOf = [](const std::string& path) {
        // A path that is its own parent yields an empty string, which is what ends the climb in
        // the loop below.
        const std::string parent = ExtractFileDir(std::string(TrimTrailingSeparators(path)));
        return parent == path ? std::string() : parent;
    };
    // Starts from the first path's parent and climbs until each path lies within: for /a/b/x and
    // /a/c/y it goes from /a/b to /a. One path alone gives its parent, not itself.
    std::string common = parentOf(paths.front());
    for (const std::string& path : paths)
        while (!common.empty() && !IsPathWithin(path, common, rule))
            common = parentOf(common);
    return common;
}

size_t CountPlaceLocations(const std::vector<TOverviewEntryLocation>& locations) {
    return static_cast<size_t>(
        std::count_if(locations.begin(), locations.end(),
                      [](const TOverviewEntryLocation& line) { return !line.Grouping; }));
}

std::vector<TOverviewEntryLocation>
BuildDownloadReviewLocations(const std::string& primaryPath,
                             const std::vector<TDownloadReviewBucket>& buckets, TOverviewAction reviewAction,
                             const std::string& allCaption) {
    std::vector<TOverviewEntryLocation> lines;
    for (const TDownloadReviewBucket& bucket : buckets) {
        TOverviewEntryLocation line{.Amount = bucket.Amount, .ItemCount = bucket.ItemCount, .Grouping = true};
        // Only these exact day counts have a caption of their own; others, 0 included, take
        // allCaption.
        switch (bucket.MinimumAgeDays) {
        case 30:
            line.Caption = "Older than one month";
            break;
        case 90:
            line.Caption = "Older than three months";
            break;
        case 180:
            line.Caption = "Older than six months";
            break;
        case 365:
            line.Caption = "Older than one year";
            break;
        case 730:
            line.Caption = "Older than two years";
            break;
        default:
            line.Caption = allCaption;
        }
        if (bucket.MinimumAgeDays <= 0) {
            line.Path = primaryPath;
        } else if (bucket.ItemCount > 0) {
            line.Path = primaryPath;
            line.Action = reviewAction;
            line.ActionData = std::to_string(bucket.MinimumAgeDays);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace bh
