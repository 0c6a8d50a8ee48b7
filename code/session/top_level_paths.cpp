/*
 * Decides whether one path holds another and reduces a list of paths to its outermost ones, under
 * the caller's name rule. The containment test compares the two texts directly. The reduction
 * sorts the trimmed paths by length and then looks up each path's ancestors in a set of keys,
 * instead of testing it against every path kept so far.
 */
#include "session/top_level_paths.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace bh {

namespace {

std::string_view WithoutTrailingSlash(std::string_view path) {
    if (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// A key under which paths that are the same under the rule are equal.
std::string KeyOf(std::string_view path, TNameComparison comparison) {
    switch (comparison) {
    case TNameComparison::Exact:
        break;
    case TNameComparison::AsciiCaseInsensitive:
        return UpperCaseAscii(path);
    case TNameComparison::CaseInsensitive:
        return UpperCase(path);
    }
    return std::string(path);
}

} // namespace

bool IsSameOrInsidePath(const std::string& pathText, const std::string& folderText,
                        TNameComparison comparison) {
    const std::string_view path = WithoutTrailingSlash(pathText);
    const std::string_view folder = WithoutTrailingSlash(folderText);
    if (SameNames(path, folder, comparison))
        return true;
    if (folder.size() >= path.size() || !SameNames(path.substr(0, folder.size()), folder, comparison))
        return false;
    // The prefix must end where a name ends: for "/data2" and "/data" the character at index 5 is
    // '2', so the answer is no. "/" already ends in its separator, so there the first character
    // decides.
    return folder == "/" ? path.front() == '/' : path[folder.size()] == '/';
}

std::vector<std::string> GetTopLevelPaths(const std::vector<std::string>& paths, TNameComparison comparison) {
    std::vector<std::string> sorted;
    sorted.reserve(paths.size());
    for (const std::string& path : paths)
        if (std::string_view trimmed = WithoutTrailingSlash(path); !trimmed.empty())
            sorted.emplace_back(trimmed);
    // A folder's text is shorter than that of what lies below it, so sorting by length lets the
    // single pass below meet "/a" before "/a/b".
    std::stable_sort(sorted.begin(), sorted.end(), [comparison](const std::string& a, const std::string& b) {
        if (a.size() != b.size())
            return a.size() < b.size();
        return CompareNames(a, b, comparison) < 0;
    });
    // A path is dropped when it or one of its ancestors was kept before it.
    std::unordered_set<std::string> kept;
    std::vector<std::string> result;
    for (const std::string& path : sorted) {
        const std::string key = KeyOf(path, comparison);
        bool covered = kept.count(key) != 0 || (key.front() == '/' && kept.count("/") != 0);
        // Tries each ancestor from the top: "/a/b/c" looks up "/a", then "/a/b". The search starts
        // at 1, so "/" is never tried here and has its own test above.
        for (size_t slash = key.find('/', 1); !covered && slash != std::string::npos;
             slash = key.find('/', slash + 1))
            covered = kept.count(key.substr(0, slash)) != 0;
        if (covered)
            continue;
        kept.insert(key);
        result.push_back(path);
    }
    return result;
}

} // namespace bh
