/*
 * Pure text rules for tree paths: trimming, containment, drive comparison and last names. The
 * string views returned point into the caller's text and live no longer than it.
 */
#include "storage/analysis_paths.h"

#include "scan/path_compare.h"
#include "storage/path_keys.h"

namespace bh {

std::string_view TrimTrailingSeparators(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

bool IsSameOrBelowPath(std::string_view path, std::string_view folder, TNameComparison rule) {
    path = TrimTrailingSeparators(path);
    folder = TrimTrailingSeparators(folder);
    // Equal bytes match under every rule: only the rest is compared by the
    // rule, from the start of the character where the bytes part.
    size_t same = CommonBytePrefixLength(path, folder);
    size_t consumed = same;
    if (same < folder.size()) {
        if (rule == TNameComparison::Exact)
            return false;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so that the rule sees whole
        // characters: "é" (C3 A9) and "É" (C3 89) part at their second byte, and the comparison
        // must start at C3.
        while (same > 0 && same < path.size() && (static_cast<unsigned char>(path[same]) & 0xC0) == 0x80)
            --same;
        size_t rest = 0;
        if (!PathStartsWith(path.substr(same), folder.substr(same), rule, &rest))
            return false;
        // Counted in bytes of the path, as it indexes the path below; names equal under the rule
        // need not be equally long.
        consumed = same + rest;
    }
    if (consumed >= path.size())
        return true; // the same path
    // For "/a/Data2" and "/a/Data" the byte at 7 is '2', so the path is outside. Folder "/" has
    // its separator consumed already, hence the second test.
    return path[consumed] == '/' || (!folder.empty() && folder.back() == '/');
}

bool IsPathWithin(std::string_view path, std::string_view folder, TNameComparison rule) {
    if (TrimTrailingSeparators(path).empty() || TrimTrailingSeparators(folder).empty())
        return false;
    return IsSameOrBelowPath(path, folder, rule);
}

bool IsSameDrive(std::string_view pathA, std::string_view pathB, const std::vector<TMountEntry>& mounts) {
    if (pathA.empty() || pathB.empty())
        return false;
    const TMountEntry* a = FindMountOf(mounts, TrimTrailingSeparators(pathA));
    const TMountEntry* b = FindMountOf(mounts, TrimTrailingSeparators(pathB));
    // Two paths without a mount give true, one with and one without give false.
    if (!a || !b)
        return a == b;
    return a->MountPoint == b->MountPoint;
}

std::string_view LastPathComponent(std::string_view path) {
    path = TrimTrailingSeparators(path);
    if (path == "/")
        return {};
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool HasLineBreak(std::string_view path) {
    return path.find('\n') != std::string_view::npos || path.find('\r') != std::string_view::npos;
}

} // namespace bh
