#pragma once
// The folder lists of installed-application records and the claims: folders
// already counted in some application's size, so that no folder is counted
// for two. Paths are tree paths compared under the scan's name rule.

#include "apps/installed_app_types.h"
#include "platform/text.h"
#include "storage/path_keys.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// Appends Path (without trailing "/") unless an equal entry is listed.
void AddUniquePath(std::vector<std::string>& paths, std::string_view path, TNameComparison rule);
// The entries not equal to Path, sorted, without duplicates.
void RemovePath(std::vector<std::string>& paths, std::string_view path, TNameComparison rule);
// The entries not same-or-inside Folder, sorted, without duplicates.
void RemovePathsInside(std::vector<std::string>& paths, std::string_view folder, TNameComparison rule);
// Sorted under the rule, without duplicates.
void SortUniquePaths(std::vector<std::string>& paths, TNameComparison rule);
// Every entry of Source's five path lists added to Target's with AddUniquePath.
void MergeAppPaths(TInstalledAppInfo& target, const TInstalledAppInfo& source, TNameComparison rule);

class TClaimedPaths {
public:
    explicit TClaimedPaths(TNameComparison rule) : fRule(rule), fPaths(TPathTreeOrder{rule}) {}

    void Claim(std::string_view path);
    // A claimed folder equals Path, lies inside it or contains it.
    bool IsClaimed(std::string_view path) const;
    size_t Count() const { return fPaths.size(); }

private:
    TNameComparison fRule;
    std::set<std::string, TPathTreeOrder> fPaths;
};

// Drops every size path other than PrimaryPath that a claim touches, from all
// path lists, with an "Already attributed" line for each; SizePaths ends
// sorted without duplicates.
void DropAttributedSizePaths(TInstalledAppInfo& app, const TClaimedPaths& claims, TNameComparison rule);

} // namespace bh
