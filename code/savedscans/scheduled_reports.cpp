/*
 * Groups the report files of scans into runs and deletes them by age or by scan. A run's key is
 * taken from the file name alone and begins with its time stamp, so sorting the keys also sorts
 * the runs by time. Pruning keeps the newest runs, while deleting by scan compares each name with
 * the stamp, file name and id of that scan. Both touch only regular files with a report extension.
 */
#include "savedscans/scheduled_reports.h"

#include "platform/directory_enumerator.h"
#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "savedscans/scan_origin.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

namespace bh {

namespace {

// None of these is the ending of another, so the order of the search does not matter.
constexpr std::array kReportSuffixes = {"-overview",     "-file-tree",      "-largest-files",
                                        "-newest-files", "-modified-files", "-duplicate-files"};

bool IsReportExtension(const std::string& fileName) {
    const std::string ext = ExtractFileExt(fileName);
    return SameTextAscii(ext, ".html") || SameTextAscii(ext, ".csv") || SameTextAscii(ext, ".xlsx");
}

std::string WithoutExtension(const std::string& name) {
    const std::string ext = ExtractFileExt(name);
    return name.substr(0, name.size() - ext.size());
}

// "-" at each of the 1-based positions.
bool HasDashesAt(const std::string& text, std::initializer_list<size_t> positions) {
    return std::all_of(positions.begin(), positions.end(),
                       [&](size_t p) { return p <= text.size() && text[p - 1] == '-'; });
}

} // namespace

// Zero-padded fields from year to millisecond make text order equal to time order, as in
// 2031-03-05-07-08-09-012. Its 23 characters are the length GetReportRunKey cuts out.
std::string FormatReportStamp(TDateTime time) {
    const TSystemTime t = DecodeDateTime(time);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d-%02d-%02d-%03d", t.Year, t.Month, t.Day, t.Hour,
                  t.Minute, t.Second, t.Millisecond);
    return text;
}

std::string GuidToCompactHex(const TGUID& guid) {
    return LowerCaseAscii(GuidToHex(guid));
}

// Files of one run must get the same key, and an empty key means that the name is no known report.
// PruneReportsDirectory leaves files with an empty key alone.
std::string GetReportRunKey(const std::string& fileName) {
    const std::string name = ExtractFileName(fileName);
    if (!IsReportExtension(name))
        return {};
    if (name.size() >= 10 && SameTextAscii(name.substr(0, 10), "Brenhavel-")) {
        // The 10-character prefix is followed by a 23-character stamp at 10, a dash at 33, 32
        // characters at 34 and a dash at 66. The key joins both parts, so runs with the same stamp
        // stay apart.
        if (name.size() >= 67 && name[66] == '-')
            return name.substr(10, 23) + "-" + name.substr(34, 32);
        if (name.size() > 33 && name[33] == '-')
            return name.substr(10, 23);
        return {};
    }
    std::string rest = WithoutExtension(name);
    // Removing the report kind gives the files of one run the same remainder. At most one suffix
    // is removed.
    for (const char* suffix : kReportSuffixes) {
        const std::string_view s(suffix);
        if (rest.size() >= s.size() &&
            SameTextAscii(std::string_view(rest).substr(rest.size() - s.size()), s)) {
            rest.resize(rest.size() - s.size());
            break;
        }
    }
    if (rest.size() >= 23 && HasDashesAt(rest, {5, 8, 11, 14, 17, 20}))
        return rest.substr(0, 23);
    // A stamp without milliseconds is less exact, so the whole remaining name is added to keep
    // runs of the same second apart. The stamp still leads, for the sorting.
    if (rest.size() >= 19 && HasDashesAt(rest, {5, 8, 11, 14, 17}))
        return rest.substr(0, 19) + "-" + rest;
    return {};
}

std::vector<std::string> ListRegularFileNames(const std::string& folder) {
    TUniqueFd fd;
    DWORD error = OpenDirectory(folder, fd);
    if (error != ERROR_SUCCESS)
        RaiseOSError(error, folder);
    TDirectoryEnumerator enumerator;
    error = enumerator.List(fd.Get());
    if (error != ERROR_SUCCESS)
        RaiseOSError(error, folder);
    std::vector<std::string> names;
    for (const TDirectoryEntry& entry : enumerator.Entries())
        if (entry.StatError == ERROR_SUCCESS && entry.Status.Kind == fkFile)
            names.emplace_back(entry.Name);
    return names;
}

void PruneReportsDirectory(const std::string& reportsFolder, int32_t keepLast,
                           const TReportRunFilter& isOthers) {
    if (!DirectoryExists(reportsFolder))
        return;
    std::map<std::string, std::vector<std::string>> groups;
    // Runs claimed by the filter are left out before counting, so they are neither deleted nor use
    // up places in keepLast.
    for (const std::string& name : ListRegularFileNames(reportsFolder))
        if (std::string key = GetReportRunKey(name); !key.empty() && !(isOthers && isOthers(key)))
            groups[key].push_back(name);
    std::vector<const std::string*> keys;
    // The pointers stay valid because a map does not move its keys, and the lookups below find
    // only keys that are already there.
    for (const auto& [key, files] : groups)
        keys.push_back(&key);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const std::string* a, const std::string* b) { return CompareTextAscii(*a, *b) > 0; });
    // The keys are sorted in descending order, so with keepLast 2 and five runs, the runs at 2, 3
    // and 4 are deleted. A negative keepLast counts as 0 and deletes them all.
    for (size_t i = static_cast<size_t>(std::max(keepLast, 0)); i < keys.size(); ++i)
        for (const std::string& name : groups[*keys[i]])
            DeleteFileByPath(JoinPath(reportsFolder, name));
}

bool DeleteScheduledScanReports(const TScanHeader& header) {
    return DeleteScheduledScanReports(header,
                                      JoinPath(ExtractFileDir(header.FileName), kScheduledReportsFolderName));
}

// True means that nothing is left to do, which includes a scan that is not scheduled and a missing
// reports folder. False means that the listing or at least one deletion failed.
bool DeleteScheduledScanReports(const TScanHeader& header, const std::string& reportsFolder) {
    if (GetScanOrigin(header) != kScanOriginScheduled)
        return true;
    const std::string id = GuidToCompactHex(header.ArtifactId);
    const std::string base = WithoutExtension(ExtractFileName(header.FileName));
    const std::string stamp =
        header.FileCreateDateUtc == 0 ? std::string() : FormatReportStamp(header.FileCreateDateUtc);
    const std::string& folder = reportsFolder;
    if (!DirectoryExists(folder))
        return true;
    std::vector<std::string> names;
    try {
        names = ListRegularFileNames(folder);
    } catch (const Exception&) {
        return false;
    }
    auto startsWith = [](const std::string& text, const std::string& prefix) {
        return text.size() >= prefix.size() &&
               SameTextAscii(std::string_view(text).substr(0, prefix.size()), prefix);
    };
    bool allDeleted = true;
    for (const std::string& name : names) {
        const std::string stem = WithoutExtension(name);
        // One match is enough. The dash after the stamp or base name keeps "scan1" from matching
        // "scan10-overview.html".
        const bool matches = (!stamp.empty() && startsWith(stem, stamp + "-")) ||
                             startsWith(stem, base + "-") ||
                             LowerCaseAscii(name).find("-" + id + "-") != std::string::npos;
        if (!matches || !IsReportExtension(name))
            continue;
        const DWORD error = DeleteFileByPath(JoinPath(folder, name));
        // A file that has vanished since the listing counts as deleted. After another error the
        // loop goes on, so one locked file does not keep the rest.
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
            allDeleted = false;
    }
    return allDeleted;
}

} // namespace bh
