/*
 * Collects the folders of one application in two ordered sets and turns them into a record. Size
 * paths enter both sets, since a counted folder also has to be refreshed; refresh paths enter only
 * their own. ToInfo works on copies, so it can be called again after more paths have been added.
 */
#include "apps/installed_app_builder.h"

#include "storage/analysis_paths.h"

#include <algorithm>
#include <vector>

namespace bh {

bool IsSameOrInsidePath(std::string_view path, std::string_view folder, TNameComparison rule) {
    return IsSameOrBelowPath(path, folder, rule);
}

TInstalledAppBuilder::TInstalledAppBuilder(TNameComparison rule)
    : fRule(rule), fSizePaths(TPathLess{rule}), fRefreshPaths(TPathLess{rule}) {}

// The set compares under the builder's rule, so of two spellings the rule treats as equal the
// first one added stays.
void TInstalledAppBuilder::AddTo(std::set<std::string, TPathLess>& list, const std::string& path) {
    std::string_view trimmed = TrimTrailingSeparators(path);
    if (!trimmed.empty())
        list.emplace(trimmed);
}

void TInstalledAppBuilder::AddSizePath(const std::string& path) {
    AddTo(fSizePaths, path);
    AddTo(fRefreshPaths, path);
}

void TInstalledAppBuilder::AddRefreshPath(const std::string& path) {
    AddTo(fRefreshPaths, path);
}

TInstalledAppInfo TInstalledAppBuilder::ToInfo() const {
    TInstalledAppInfo info;
    info.Kind = Kind;
    info.ActionId = ActionId;
    info.DisplayName = DisplayName;
    info.Publisher = Publisher;
    info.PackageFullName = PackageFullName;
    info.PackageFamilyName = PackageFamilyName;
    info.ApplicationPath = PrimaryPath;
    info.PrimaryPath = PrimaryPath;
    // Shortest first, so that a folder another listed folder covers is never counted twice.
    std::vector<std::string> sorted(fSizePaths.begin(), fSizePaths.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    // With /a/b and /a collected, /a comes first and is kept, then /a/b is found inside it and
    // dropped. A containing folder is always shorter, so comparing with the kept entries is
    // enough.
    for (auto& path : sorted) {
        const bool covered =
            std::any_of(info.SizePaths.begin(), info.SizePaths.end(),
                        [&](const std::string& kept) { return IsSameOrInsidePath(path, kept, fRule); });
        if (!covered)
            info.SizePaths.push_back(std::move(path));
    }
    info.RefreshPaths.assign(fRefreshPaths.begin(), fRefreshPaths.end());
    return info;
}

} // namespace bh
