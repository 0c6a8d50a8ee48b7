#pragma once
// The folder rule of the installed-application features, and the builder
// that collects the folders of one Store application while its packages are
// read.

#include "apps/installed_app_types.h"
#include "platform/text.h"
#include "storage/path_keys.h"

#include <set>
#include <string>
#include <string_view>

namespace bh {

// Path is Folder or lies below it ("/" the boundary), both without a
// trailing "/", compared under `rule`; two empty paths are the same.
bool IsSameOrInsidePath(std::string_view path, std::string_view folder, TNameComparison rule);

class TInstalledAppBuilder {
public:
    explicit TInstalledAppBuilder(TNameComparison rule = TNameComparison::Exact);

    // Set by the discovery.
    TInstalledAppKind Kind = iakStore;
    std::string ActionId;
    std::string DisplayName;
    std::string Publisher;
    std::string PackageFullName;
    std::string PackageFamilyName;
    std::string PrimaryPath;

    // Without a trailing "/"; an empty path and one listed already are ignored.
    void AddSizePath(const std::string& path);
    void AddRefreshPath(const std::string& path);

    // The record: size paths shortest first, none inside another; refresh
    // paths all of them, sorted.
    TInstalledAppInfo ToInfo() const;

private:
    static void AddTo(std::set<std::string, TPathLess>& list, const std::string& path);

    TNameComparison fRule;
    std::set<std::string, TPathLess> fSizePaths;
    std::set<std::string, TPathLess> fRefreshPaths;
};

} // namespace bh
