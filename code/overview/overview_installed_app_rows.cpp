/*
 * Turns the list of installed applications into overview rows with sizes measured in the scanned
 * tree. For each application the size paths are looked up as folders, captioned by what they hold,
 * summed and sorted; the row then takes its path, action and help text from the application and
 * those lines. Applications below the minimum size are dropped. Rows go to the shared state, and
 * the returned text sums up the counts and the time.
 */
#include "overview/overview_installed_app_rows.h"

#include "foundation/size_format.h"
#include "overview/overview_locations.h"
#include "platform/known_folders.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "storage/analysis_paths.h"

#include <algorithm>

namespace bh {

namespace {

// The direction matters: this asks whether one of the application's paths lies in the measured
// folder, not whether the folder lies in one of them.
bool AnyWithin(const std::vector<std::string>& paths, const std::string& folder, TNameComparison rule) {
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::string& path) { return IsPathWithin(path, folder, rule); });
}

bool SamePath(std::string_view a, std::string_view b, TNameComparison rule) {
    return SameNames(TrimTrailingSeparators(a), TrimTrailingSeparators(b), rule);
}

// Besides returning the detail, this writes the help title and text into the row for a shared
// folder, so the row must exist before the call and later help text has to be appended.
std::string DetailOf(const TInstalledAppInfo& app, const std::string& drive, TOverviewEntry& row) {
    switch (app.Kind) {
    case iakWin32:
        if (app.Members.size() >= 2) {
            row.HelpTitle = "Shared application folder";
            row.HelpText =
                "The total is the allocated space measured in the shared folder. Expanded application "
                "sizes are estimates registered with Windows and are not separate shares of the folder "
                "or values that should add up to the total. Use an expanded Uninstall button to remove "
                "one registered application. Manage shows the shared location in the File Manager.";
            return "Shared by " + std::to_string(app.Members.size()) + " desktop applications on " + drive;
        }
        // A single application without an uninstall command is worded as a shared folder, although
        // it has fewer than two members.
        return (app.UninstallCommand.empty() ? "Shared desktop application folder on "
                                             : "Desktop application on ") +
               drive;
    case iakSteam:
        return "Steam game on " + drive;
    case iakEpic:
        return "Epic Games title on " + drive;
    case iakStore:
        break;
    }
    return "Microsoft Store application on " + drive;
}

} // namespace

std::string FootprintCaption(const TInstalledAppInfo& app, const std::string& folder, TNameComparison rule,
                             const std::vector<std::string>& packageDataRoots) {
    const bool application = !app.ApplicationPath.empty() && IsPathWithin(app.ApplicationPath, folder, rule);
    const bool user = AnyWithin(app.UserDataPaths, folder, rule);
    const bool cache = AnyWithin(app.CachePaths, folder, rule);
    const bool shared = AnyWithin(app.SharedDataPaths, folder, rule);
    // The order of the tests decides the caption. Shared data comes first, so user data or cache
    // in the same folder then goes unnamed; after that the combination of three must precede the
    // pairs, and the pairs the single kinds, or the shorter caption would win.
    if (application && shared)
        return "Application and shared product data";
    if (shared)
        return "Shared product data";
    if (application && user && cache)
        return "Application, user data, and cache";
    if (application && user)
        return "Application and user data";
    if (application && cache)
        return "Application and cache";
    if (user && cache)
        return "User data and cache";
    if (user)
        return "User data";
    if (cache && !application)
        return "Cache";
    // Reached when none of the application's known paths lies in the folder. The primary path
    // still reads as the application; the package's own folder below a data root,
    // root\Packages\family name, is app data, and the rest is additional files.
    if (!application && !SamePath(folder, app.PrimaryPath, rule)) {
        if (!app.PackageFamilyName.empty())
            for (const std::string& root : packageDataRoots)
                if (SamePath(folder, JoinPath(JoinPath(root, "Packages"), app.PackageFamilyName), rule))
                    return "App data";
        return "Additional files";
    }
    return "Application";
}

std::string AddInstalledAppRows(TOverviewCalculationState& state, const std::vector<TInstalledAppInfo>& apps,
                                const TPackageDataRootsFunc& packageDataRoots) {
    const uint32_t start = state.Now();
    int64_t sizePaths = 0, foundPaths = 0, nodesVisited = 0;
    std::vector<std::string> dataRoots;
    bool dataRootsKnown = false;
    for (const TInstalledAppInfo& app : apps) {
        if (state.Cancelled())
            break;
        // The roots are fetched at most once, and only when the first packaged application turns
        // up. The flag, not an empty list, records this, so an empty answer is not asked for
        // again.
        if (!app.PackageFamilyName.empty() && !dataRootsKnown && packageDataRoots) {
            dataRoots = packageDataRoots();
            dataRootsKnown = true;
        }
        std::vector<TOverviewEntryLocation> lines;
        int64_t total = 0;
        for (const std::string& path : app.SizePaths) {
            ++sizePaths;
            int32_t examined = 0;
            TIndexedFolder* folder = FindIndexedFolderCounted(
                state.Scan, std::string(TrimTrailingSeparators(path)), examined, {}, itcaDirect);
            nodesVisited += examined;
            // A path that is not in the scanned tree adds neither a line nor an amount.
            if (!folder)
                continue;
            ++foundPaths;
            // The tree's own path is used from here on, not the spelling in the application's
            // entry.
            const std::string full = folder->GetFullPath();
            lines.push_back({.Caption = FootprintCaption(app, full, state.Rule, dataRoots),
                             .Path = full,
                             .Amount = folder->GetTotalAllocatedFolderSize()});
            // Each found folder adds its whole total, so the sum relies on size paths that neither
            // repeat nor lie inside one another.
            total += lines.back().Amount;
        }
        SortLocationsByAmount(lines, state.Rule);
        std::string rowPath = app.PrimaryPath;
        // The row opens the only measured folder if there is one. With several it prefers the
        // primary path when that was measured, and otherwise takes the first line after the sort,
        // which is why the sort comes before this.
        if (lines.size() == 1) {
            rowPath = lines.front().Path;
        } else if (!lines.empty()) {
            auto primary = std::find_if(lines.begin(), lines.end(), [&](const TOverviewEntryLocation& line) {
                return SamePath(line.Path, app.PrimaryPath, state.Rule);
            });
            rowPath = (primary != lines.end() ? *primary : lines.front()).Path;
        }
        // For a shared folder the measured lines give way to one line per member. This must follow
        // the choice of rowPath, which needs the measured lines. total keeps the measured sum,
        // while the member amounts are estimates and need not add up to it.
        if (!lines.empty() && app.Members.size() >= 2) {
            lines.clear();
            for (const TInstalledAppMemberInfo& member : app.Members)
                lines.push_back({.Caption = member.DisplayName,
                                 .Path = rowPath,
                                 .Amount = member.EstimatedSize,
                                 .Action = oaUninstallApp,
                                 .ActionData = member.ActionId,
                                 .ItemCount = member.RegisteredComponentCount,
                                 .Grouping = true});
        }
        if (total < kOverviewInstalledAppMinimum)
            continue;
        // An Epic title always gets the manage action and a Store application always uninstall;
        // the other kinds get uninstall only if they have a command for it. lines is moved into
        // the row and must not be read afterwards.
        TOverviewEntry row{.Kind = oekInstalledApp,
                           .Path = rowPath,
                           .Caption = app.DisplayName,
                           .Amount = total,
                           .BarValue = total,
                           .Action =
                               app.Kind == iakEpic || (app.Kind != iakStore && app.UninstallCommand.empty())
                                   ? oaManageInstalledApp
                                   : oaUninstallApp,
                           .ActionData = app.ActionId,
                           .IconPackageFullName = app.PackageFullName,
                           .IconPackageFamilyName = app.PackageFamilyName,
                           .IconPath = app.IconPath,
                           .IconIndex = app.IconIndex,
                           .Locations = std::move(lines)};
        row.Detail = DetailOf(app, state.MountPoint, row);
        // Runs after DetailOf: a shared folder keeps its help title, and this text follows its own
        // after a space.
        if (!app.UserDataPaths.empty()) {
            row.Detail += "; includes related user data";
            if (row.HelpTitle.empty())
                row.HelpTitle = "Related application data";
            row.HelpText += std::string(row.HelpText.empty() ? "" : " ") +
                            "The measured footprint includes known data folders owned by this application. "
                            "Uninstalling the application may leave some or all of that user data in place.";
        }
        state.InstalledApps.push_back(std::move(row));
    }
    // After a cancel the text is still built, with the paths and nodes counted up to then.
    return "Measured " + std::to_string(apps.size()) + " applications in " +
           std::to_string(state.Since(start)) + " ms; " + std::to_string(sizePaths) + " size paths, " +
           std::to_string(foundPaths) + " found, " + std::to_string(nodesVisited) +
           " folder nodes visited, " + std::to_string(state.InstalledApps.size()) + " entries at least " +
           FormatByteSize(kOverviewInstalledAppMinimum) + ".";
}

} // namespace bh
