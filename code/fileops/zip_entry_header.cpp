/*
 * Works out how a packed file is labelled in a ZIP archive: a name relative to a shared base
 * folder, and a packed date and time. GetZipBaseFolder cuts paths into components and keeps the
 * leading ones all folders share; MakeZipEntryName then takes that base off each path. The
 * functions keep no state.
 */
#include "fileops/zip_entry_header.h"

#include "foundation/file_time_helpers.h"
#include "platform/directory_path.h"

#include <algorithm>

namespace bh {

namespace {

// Reading starts at index 1 to pass the leading "/", so "/a/b" gives "a" and "b", and "/" gives
// nothing.
std::vector<std::string> Components(const std::string& normalizedPath) {
    std::vector<std::string> parts;
    for (size_t start = 1; start < normalizedPath.size();) {
        size_t slash = std::min(normalizedPath.find('/', start), normalizedPath.size());
        parts.push_back(normalizedPath.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

std::string ParentFolder(const std::string& normalizedPath) {
    size_t slash = normalizedPath.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : normalizedPath.substr(0, slash);
}

} // namespace

std::string GetZipBaseFolder(const std::string& rootFolder, const std::vector<std::string>& selection) {
    std::vector<std::string> folders;
    if (!rootFolder.empty())
        folders.push_back(NormalizeDirectoryPath(rootFolder));
    for (const std::string& path : selection)
        folders.push_back(ParentFolder(NormalizeDirectoryPath(path)));

    std::vector<std::string> common;
    bool first = true;
    for (const std::string& folder : folders) {
        std::vector<std::string> parts = Components(folder);
        if (first) {
            common = std::move(parts);
            first = false;
            continue;
        }
        // Whole components are compared, so "/data/ab" and "/data/abc" share "/data", not
        // "/data/ab". Passing both ends stops the comparison at the shorter path.
        auto mismatch = std::mismatch(common.begin(), common.end(), parts.begin(), parts.end());
        common.erase(mismatch.first, common.end());
    }
    std::string base;
    for (const std::string& part : common)
        base += "/" + part;
    return base.empty() ? "/" : base;
}

std::string MakeZipEntryName(const std::string& path, const std::string& baseFolder) {
    size_t cut = IsPathWithinRoot(path, baseFolder) ? baseFolder.size() : 0;
    // Drops the separator left after the base: "/a/b/c.txt" below "/a" becomes "b/c.txt".
    while (cut < path.size() && path[cut] == '/')
        ++cut;
    return path.substr(cut);
}

void FileTimeToDosDateTime(const FILETIME& time, uint16_t& dosDate, uint16_t& dosTime) {
    dosDate = 0;
    dosTime = 0;
    TDateTime local = FileTimeToDateTime(time);
    if (local == 0)
        return;
    TSystemTime st = DecodeDateTime(local);
    if (st.Year < 1980 || st.Year > 2107)
        return;
    // The year has seven bits, hence 1980 to 2107. 15 March 2024 gives 44 << 9 | 3 << 5 | 15 =
    // 22639. Seconds are halved, so odd ones round down.
    dosDate = static_cast<uint16_t>(((st.Year - 1980) << 9) | (st.Month << 5) | st.Day);
    dosTime = static_cast<uint16_t>((st.Hour << 11) | (st.Minute << 5) | (st.Second / 2));
}

} // namespace bh
