#pragma once
// Reducing a set of paths to the outermost ones, under the name rule of the
// scan they belong to (exact for trees of Linux file systems).

#include "platform/text.h"

#include <string>
#include <vector>

namespace bh {

// True when Path is Folder or lies inside it; one trailing "/" of each is
// ignored ("/" stays "/"). "/data2" is not inside "/data".
bool IsSameOrInsidePath(const std::string& path, const std::string& folder, TNameComparison comparison);

// The outermost of the paths, without their trailing "/" ("/" stays "/"),
// empty ones dropped, shortest first (equal lengths in name order). Of paths
// that are the same under the rule the first in that order stays.
std::vector<std::string> GetTopLevelPaths(const std::vector<std::string>& paths, TNameComparison comparison);

} // namespace bh
