/*
 * Keeps the folder lists of application records free of duplicates and answers whether a folder is
 * already counted. Sources claim the folders they count in a TClaimedPaths;
 * DropAttributedSizePaths then takes claimed folders out of a later record. An application's own
 * folders therefore have to be claimed after this check, or it would lose those other than its
 * primary path.
 */
#include "apps/installed_app_paths.h"

#include "apps/installed_app_builder.h"
#include "foundation/diagnostic_log.h"
#include "storage/analysis_paths.h"

#include <algorithm>
#include <fmt/format.h>

namespace bh {

// Compares with each entry in turn and keeps the list's order, so the first spelling wins. An
// empty path is not filtered out.
void AddUniquePath(std::vector<std::string>& paths, std::string_view path, TNameComparison rule) {
    const std::string_view trimmed = TrimTrailingSeparators(path);
    for (const std::string& existing : paths)
        if (SameNames(TrimTrailingSeparators(existing), trimmed, rule))
            return;
    paths.emplace_back(trimmed);
}

void SortUniquePaths(std::vector<std::string>& paths, TNameComparison rule) {
    // std::unique removes only neighbours, so sorting under the same rule has to come first.
    std::sort(paths.begin(), paths.end(), TPathLess{rule});
    paths.erase(
        std::unique(paths.begin(), paths.end(),
                    [&](const std::string& a, const std::string& b) { return SameNames(a, b, rule); }),
        paths.end());
}

void RemovePath(std::vector<std::string>& paths, std::string_view path, TNameComparison rule) {
    const std::string_view trimmed = TrimTrailingSeparators(path);
    std::erase_if(paths,
                  [&](const std::string& p) { return SameNames(TrimTrailingSeparators(p), trimmed, rule); });
    // Sorts even when nothing was removed, so callers cannot rely on the earlier order.
    SortUniquePaths(paths, rule);
}

void RemovePathsInside(std::vector<std::string>& paths, std::string_view folder, TNameComparison rule) {
    // Entries are compared untrimmed here, so they must already lack a trailing "/".
    std::erase_if(paths, [&](const std::string& p) { return IsSameOrInsidePath(p, folder, rule); });
    SortUniquePaths(paths, rule);
}

void MergeAppPaths(TInstalledAppInfo& target, const TInstalledAppInfo& source, TNameComparison rule) {
    auto merge = [&](std::vector<std::string>& to, const std::vector<std::string>& from) {
        for (const std::string& path : from)
            AddUniquePath(to, path, rule);
    };
    merge(target.SizePaths, source.SizePaths);
    merge(target.RefreshPaths, source.RefreshPaths);
    merge(target.UserDataPaths, source.UserDataPaths);
    merge(target.CachePaths, source.CachePaths);
    merge(target.SharedDataPaths, source.SharedDataPaths);
}

void TClaimedPaths::Claim(std::string_view path) {
    const std::string_view trimmed = TrimTrailingSeparators(path);
    if (!trimmed.empty())
        fPaths.emplace(trimmed);
}

bool TClaimedPaths::IsClaimed(std::string_view path) const {
    const std::string_view p = TrimTrailingSeparators(path);
    if (p.empty() || fPaths.empty())
        return false;
    // In tree order a folder is followed directly by everything inside it.
    auto it = fPaths.lower_bound(p);
    // For /a/b and a claimed /a/b/c, the first entry not before /a/b is /a/b/c, so one lookup
    // finds an equal or inner claim. Plain byte order could put /a/b-x between them.
    if (it != fPaths.end() && IsSameOrInsidePath(*it, p, fRule))
        return true;
    // A claimed folder that contains the path is one of its ancestors.
    for (size_t slash = p.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = p.rfind('/', slash - 1))
        if (fPaths.find(p.substr(0, slash)) != fPaths.end())
            return true;
    // The loop tries /a/b and /a for /a/b/c and stops at the leading slash, so the root needs its
    // own lookup.
    return p.front() == '/' && fPaths.find(std::string_view("/")) != fPaths.end();
}

void DropAttributedSizePaths(TInstalledAppInfo& app, const TClaimedPaths& claims, TNameComparison rule) {
    std::vector<std::string> kept;
    for (const std::string& path : app.SizePaths) {
        // The primary path stays even when claimed, so the record keeps its main folder.
        if (SameNames(TrimTrailingSeparators(path), TrimTrailingSeparators(app.PrimaryPath), rule) ||
            !claims.IsClaimed(path)) {
            kept.push_back(path);
            continue;
        }
        // Removes equal entries only; folders inside the path stay in these lists. SizePaths
        // itself is left alone until the loop ends, because path refers into it.
        RemovePath(app.RefreshPaths, path, rule);
        RemovePath(app.UserDataPaths, path, rule);
        RemovePath(app.CachePaths, path, rule);
        RemovePath(app.SharedDataPaths, path, rule);
        LogDiagnostic("InstalledAppRelatedData",
                      fmt::format("Application=\"{}\"; Path=\"{}\"; Status=\"Already attributed\"",
                                  app.DisplayName, path));
    }
    SortUniquePaths(kept, rule);
    app.SizePaths = std::move(kept);
}

} // namespace bh
