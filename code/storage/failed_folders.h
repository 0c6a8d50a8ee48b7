#pragma once
// The failed folders of a scan, captured once when an analysis starts, kept
// in tree order so that "a failed folder at or below this path" is one search
// however many folders failed. Read-only once made: worker threads may share
// it.

#include "platform/text.h"
#include "scan/scan_error.h"
#include "storage/path_keys.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class TFailedFolders {
public:
    explicit TFailedFolders(TNameComparison rule = TNameComparison::Exact) : fPaths(TPathTreeOrder{rule}) {}
    TFailedFolders(const std::vector<TScanError>& errors, TNameComparison rule);

    TNameComparison GetRule() const { return fPaths.key_comp().Rule; }
    bool Empty() const { return fPaths.empty(); }

    // Some failed folder equals the path or lies below it.
    bool HasAtOrBelow(std::string_view path) const;
    // Some failed folder equals the path.
    bool Contains(std::string_view path) const;

private:
    std::set<std::string, TPathTreeOrder> fPaths;
};

} // namespace bh
