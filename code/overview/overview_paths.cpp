/*
 * Path and name tests for labelling overview rows and recognising special folders and files. The
 * set pairs a list, which keeps the order of adding, with a hash index that finds duplicates; the
 * name tests are plain lookups in fixed lists.
 */
#include "overview/overview_paths.h"

#include "scan/path_compare.h"
#include "storage/analysis_paths.h"

#include <algorithm>

namespace bh {

// Hash and equality get the same rule, since paths that count as equal must also hash alike.
TOverviewPathSet::TOverviewPathSet(TNameComparison rule) : fKeys(16, TPathHash{rule}, TPathEqual{rule}) {}

bool TOverviewPathSet::Add(std::string_view path) {
    path = TrimTrailingSeparators(path);
    if (path.empty() || fKeys.contains(path))
        return false;
    // List and index grow together; Contains reads only the index, Paths and Size only the list.
    fPaths.emplace_back(path);
    fKeys.emplace(path);
    return true;
}

bool TOverviewPathSet::Contains(std::string_view path) const {
    return fKeys.find(TrimTrailingSeparators(path)) != fKeys.end();
}

std::string RelativeCaption(std::string_view rootPath, std::string_view path, TNameComparison rule) {
    rootPath = TrimTrailingSeparators(rootPath);
    size_t consumed = 0;
    if (rootPath.empty() || !IsSameOrBelowPath(path, rootPath, rule) ||
        !PathStartsWith(path, rootPath, rule, &consumed))
        return std::string(path);
    // Cut at the length matched in path itself: root /mnt/c and path /mnt/c/Temp leave /Temp, then
    // Temp.
    std::string_view rest = path.substr(consumed);
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    return rest.empty() ? std::string(path) : std::string(rest);
}

namespace {

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return SameTextAscii(name, n); });
}

} // namespace

bool IsSystemManagedFileName(std::string_view name) {
    return IsOneOf(name, {"pagefile.sys", "hiberfil.sys", "swapfile.sys"});
}

bool IsWindowsProtectedFolderName(std::string_view name) {
    return IsOneOf(name, {"Users", "Windows", "Program Files", "Program Files (x86)", "ProgramData",
                          "Documents and Settings"});
}

bool IsWindowsProfileParentName(std::string_view name) {
    return IsOneOf(name, {"Users", "Documents and Settings"});
}

bool IsLinuxSystemFolderName(std::string_view name) {
    static constexpr std::string_view kNames[] = {"bin",    "boot", "etc",  "home", "lib", "lib32", "lib64",
                                                  "libx32", "opt",  "root", "srv",  "usr", "var"};
    // An exact comparison, so Home does not match home.
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

} // namespace bh
