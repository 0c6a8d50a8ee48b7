/*
 * Turns entries into the texts and derived entries a row needs, with no widget and no stored
 * state, so results depend on the arguments alone. The painting code asks here for the link
 * captions and the detail line. A single location can be turned into an entry of its own, which
 * then stands in for the whole row, and the paths of the locations are gathered into a hint whose
 * joined form is built from its line-by-line form.
 */
#include "overview/widgets/overview_row_model.h"

#include "overview/overview_locations.h"
#include "platform/text.h"

#include <algorithm>
#include <string_view>

namespace bh {

std::string GetOverviewActionCaption(TOverviewAction action) {
    // The switch has no default label, so a compiler that checks enum switches can report an
    // action added without a caption. A value outside the listed cases leaves the switch and gets
    // the empty string at the end.
    switch (action) {
    case oaNone:
    case oaOpenInWindowsExplorer:
    case oaCopyFullPath:
        return {};
    case oaEmptyRecycleBin:
        return "Empty...";
    case oaDeleteRecycleBinUser:
        return "Delete...";
    case oaUninstallApp:
        return "Uninstall...";
    case oaResetStoreCache:
        return "Reset...";
    case oaRemoveCrashReports:
        return "Remove...";
    case oaFreeOneDriveSpace:
        return "Free up...";
    case oaRefreshDevelopmentArtifacts:
        return "Refresh";
    case oaManageAppleBackups:
    case oaManageOutlook:
    case oaManageDellRecovery:
    case oaManageInstalledApp:
    case oaManageRestorePoints:
    case oaManageSavedScans:
        return "Manage...";
    case oaReviewWindowsCleanup:
    case oaReviewFiles:
    case oaReviewFilesOldest:
    case oaReviewFilesBySize:
    case oaReviewDownloads:
    case oaReviewAdditionalWindowsCleanup:
    case oaReviewPrintQueue:
    case oaReviewIisLogs:
    case oaReviewWslStorage:
    case oaReviewPossibleDuplicates:
    // The temporary files' row opens the list of its files.
    case oaCleanTempFiles:
        return "Review...";
    case oaCleanCache:
    case oaCleanDeliveryOptimization:
    case oaCleanInternetCache:
    case oaCleanNpmCache:
    case oaCleanDebuggerSymbols:
    case oaCleanComponentStore:
    case oaCleanGpuShaderCache:
    case oaCleanTeamsCache:
    case oaCleanSlackCache:
    case oaCleanDiscordCache:
    case oaCleanSpotifyCache:
    case oaCleanZoomCache:
    case oaCleanVsCodeCache:
    case oaCleanClaudeCache:
    case oaCleanNuGetCache:
    case oaCleanPipCache:
    case oaCleanWindowsHandler:
    case oaCleanKiroCache:
    case oaCleanCursorCache:
    case oaCleanPostmanCache:
    case oaCleanAntigravityCache:
    case oaCleanQoderCache:
    case oaCleanGoBuildCache:
    case oaCleanGoModuleCache:
    case oaCleanCondaCache:
    case oaCleanScoopCache:
    case oaCleanChocolateyCache:
    case oaCleanDockerStorage:
        return "Clean...";
    }
    return {};
}

bool SameLocations(const std::vector<TOverviewEntryLocation>& a,
                   const std::vector<TOverviewEntryLocation>& b) {
    // The four-iterator form of std::equal also compares the lengths, so a list that is a prefix
    // of the other is unequal and neither is read past its end. Order counts too: the same
    // locations in another order are unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const TOverviewEntryLocation& x, const TOverviewEntryLocation& y) {
                          return x.Caption == y.Caption && x.Path == y.Path && x.Amount == y.Amount &&
                                 x.Action == y.Action && x.ActionData == y.ActionData &&
                                 x.ItemCount == y.ItemCount && x.Grouping == y.Grouping;
                      });
}

std::string BuildOverviewDetailLine(const TOverviewEntry& entry) {
    // The number shown comes from CountPlaceLocations, not from the size of Locations. A count of
    // 1 adds nothing to the line.
    const size_t places = CountPlaceLocations(entry.Locations);
    if (places > 1 && entry.Kind != oekReview)
        return entry.Detail + " - " + std::to_string(places) + " locations";
    return entry.Detail;
}

TOverviewEntry BuildLocationEntry(const TOverviewEntry& entry, size_t index) {
    // at() throws std::out_of_range for an index past the end, before anything is copied.
    const TOverviewEntryLocation& location = entry.Locations.at(index);
    // Starting from a full copy keeps the fields not assigned below, such as Kind and the icon
    // fields. `location` refers into `entry`, not into `result`, so clearing the copy's Locations
    // at the end does not disturb it.
    TOverviewEntry result = entry;
    result.Caption =
        location.Action == oaUninstallApp ? location.Caption : entry.Caption + " - " + location.Caption;
    result.Path = location.Path;
    result.Amount = location.Amount;
    result.Action = location.Action;
    result.ActionData = location.ActionData;
    result.ItemCount = location.ItemCount;
    result.BarValue = location.Amount;
    result.Locations.clear();
    return result;
}

std::vector<std::string> BuildLocationPathsHintLines(const TOverviewEntry& entry, TNameComparison rule) {
    // Strips repeated slashes but stops at one character, so "/a//" becomes "/a" while the root
    // "/" stays as it is.
    auto trimmed = [](std::string_view path) {
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        return path;
    };
    // These views point into the strings of `entry`, which outlives them; only the lines that are
    // returned become strings of their own.
    std::vector<std::string_view> distinct;
    for (const TOverviewEntryLocation& location : entry.Locations) {
        if (location.Path.empty())
            continue;
        const std::string_view path = trimmed(location.Path);
        // Both sides are trimmed only for the comparison. The list keeps the path as first
        // written, so "/a/" followed by "/a" shows the single line "/a/".
        const bool known = std::any_of(distinct.begin(), distinct.end(), [&](std::string_view seen) {
            return SameNames(trimmed(seen), path, rule);
        });
        if (!known)
            distinct.push_back(location.Path);
    }
    if (distinct.empty())
        return {entry.Path};
    std::vector<std::string> lines(distinct.begin(),
                                   distinct.begin() + std::min<ptrdiff_t>(10, std::ssize(distinct)));
    // Eleven paths leave exactly one out, which needs the singular. With 13 paths, ten are listed
    // and the last line reads "... and 3 more paths".
    if (distinct.size() == 11)
        lines.push_back("... and 1 more path");
    else if (distinct.size() > 11)
        lines.push_back("... and " + std::to_string(distinct.size() - 10) + " more paths");
    return lines;
}

std::string BuildLocationPathsHint(const TOverviewEntry& entry, TNameComparison rule) {
    std::string hint;
    for (const std::string& line : BuildLocationPathsHintLines(entry, rule)) {
        if (!hint.empty())
            hint += "\r\n";
        hint += line;
    }
    return hint;
}

} // namespace bh
