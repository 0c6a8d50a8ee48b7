/*
 * Decides which saved scans can be compared with the current scan and puts them in the order in
 * which they are listed. Headers read from the saved-scans folder go through a root test: the
 * current root is first mapped to the path it had on the header's volume, then compared with the
 * header's own root. The choice list accepts overlapping roots, while the automatic reference
 * needs exactly the same root. The remaining functions work on finished lists and share one sort
 * order, which inserting a missing choice relies on.
 */
#include "savedscans/comparison_headers.h"

#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_listing.h"
#include "savedscans/scan_catalog.h"
#include "savedscans/scan_origin.h"
#include "scan/path_compare.h"

#include <algorithm>

namespace bh {

namespace {

// The saved path of the current root on the header's volume; false when the
// root does not lie on it or the test fails.
bool MapRoot(const TScanHeader& header, const std::string& currentRoot, const TComparisonVolume& volume,
             std::string& mapped) {
    try {
        return TSavedScan::TryMapCurrentPathToSaved(header, currentRoot, volume, mapped);
    } catch (const std::exception&) {
        // An exception counts as "does not match", so one header that cannot be mapped drops out
        // by itself instead of ending the walk over all the others.
        return false;
    }
}

// The headers of every saved scan below the folder, through the catalog or,
// when it cannot be used, file by file.
std::vector<TScanHeader> ReadFolderHeaders(const std::string& folder) {
    // A catalog that throws is not reported: control falls out of the empty handler to the slower
    // reading below, which opens each file for its header.
    try {
        TScanCatalogStore store(folder);
        return store.LoadHeaders();
    } catch (const std::exception&) {
    }
    const TSavedScanListing listing = ListSavedScanFiles(folder);
    // A folder that does not exist is a normal state and raises nothing. Other errors are thrown
    // with their code, so that an unreadable folder is not mistaken for one without scans.
    if (listing.FolderError != ERROR_SUCCESS && listing.FolderError != ERROR_FILE_NOT_FOUND &&
        listing.FolderError != ERROR_PATH_NOT_FOUND)
        throw EOSError("Could not read the saved scans of \"" + folder +
                           "\": " + SysErrorMessage(listing.FolderError),
                       listing.FolderError);
    std::vector<TScanHeader> headers;
    for (const TSavedScanFile& file : listing.Files) {
        // A file whose header cannot be read is left out, and the rest are still returned.
        try {
            headers.push_back(TSavedScan::GetHeader(file.FileName));
        } catch (const std::exception&) {
        }
    }
    return headers;
}

// The list's order: newest first and, at equal times, by file name ascending. Two headers with the
// same time and name are equivalent, as the standard sort requires.
bool Newer(const TScanHeader& a, const TScanHeader& b) {
    if (a.CreateDate != b.CreateDate)
        return a.CreateDate > b.CreateDate;
    return a.FileName < b.FileName;
}

} // namespace

bool SameSavedScanPath(std::string_view a, std::string_view b) {
    return WithoutTrailingSeparator(a) == WithoutTrailingSeparator(b);
}

// Both paths must be absolute and are compared byte by byte. The separator test stops a mere name
// prefix from matching: with outer "/home/a", inner "/home/a/b" has '/' at index 7 and lies in it,
// while "/home/ab" has 'b' there and does not.
bool SavedScanPathLiesIn(std::string_view inner, std::string_view outer) {
    inner = WithoutTrailingSeparator(inner);
    outer = WithoutTrailingSeparator(outer);
    if (inner == outer)
        return true;
    // "/" is "" here: every absolute path lies below it.
    return outer.size() < inner.size() && inner.substr(0, outer.size()) == outer &&
           inner[outer.size()] == '/';
}

bool IsSavedScanFileName(std::string_view fileName) {
    auto endsWith = [fileName](std::string_view suffix) {
        // The strict size test refuses a bare ".scan" and keeps the subtraction from wrapping
        // below zero. Case matters: "x.SCAN" is not accepted.
        return fileName.size() > suffix.size() && fileName.substr(fileName.size() - suffix.size()) == suffix;
    };
    return endsWith(".scan") || endsWith(".diff");
}

bool IsCompatibleComparisonScan(const TScanHeader& header, const std::string& currentRoot,
                                const TComparisonVolume& currentVolume) {
    std::string mapped;
    if (!MapRoot(header, currentRoot, currentVolume, mapped))
        return false;
    // Either root may contain the other. A scan of "/data/photos" suits a current root that maps
    // to "/data", and the reverse, but "/data/photos" and "/data/music" share nothing to compare.
    return SavedScanPathLiesIn(mapped, header.RootFolder) || SavedScanPathLiesIn(header.RootFolder, mapped);
}

bool SavedScanCoversRootExactly(const TScanHeader& header, const std::string& currentRoot,
                                const TComparisonVolume& currentVolume) {
    std::string mapped;
    return MapRoot(header, currentRoot, currentVolume, mapped) &&
           SameSavedScanPath(mapped, header.RootFolder);
}

bool IsCompatibleComparisonScan(const TScanHeader& header, const std::string& currentRoot,
                                uint32_t currentVolumeSerialNumber, const std::string& currentVolumeRoot) {
    return IsCompatibleComparisonScan(
        header, currentRoot,
        TSavedScan::DescribeComparisonVolume(currentVolumeSerialNumber, currentVolumeRoot));
}

bool SavedScanCoversRootExactly(const TScanHeader& header, const std::string& currentRoot,
                                uint32_t currentVolumeSerialNumber, const std::string& currentVolumeRoot) {
    return SavedScanCoversRootExactly(
        header, currentRoot,
        TSavedScan::DescribeComparisonVolume(currentVolumeSerialNumber, currentVolumeRoot));
}

void SortComparisonHeaders(std::vector<TScanHeader>& headers) {
    std::stable_sort(headers.begin(), headers.end(), Newer);
}

std::vector<TScanHeader> LoadComparisonHeaders(const std::string& scanFolder, const std::string& currentRoot,
                                               uint32_t currentVolumeSerialNumber,
                                               const std::string& currentVolumeRoot) {
    std::vector<TScanHeader> headers = ReadFolderHeaders(scanFolder);
    // Described once here and passed to each test, rather than again for every header.
    const TComparisonVolume volume =
        TSavedScan::DescribeComparisonVolume(currentVolumeSerialNumber, currentVolumeRoot);
    std::erase_if(headers, [&](const TScanHeader& header) {
        return !IsCompatibleComparisonScan(header, currentRoot, volume);
    });
    SortComparisonHeaders(headers);
    return headers;
}

std::string FindAutomaticReferenceScan(const std::string& scanFolder, const std::string& currentPath,
                                       uint32_t currentVolumeSerialNumber,
                                       const std::string& currentVolumeRoot) {
    // Without a serial number the volume cannot be identified, so no reference is chosen. The
    // folder test also spares reading the catalog when there is no "Automatic" folder.
    if (currentVolumeSerialNumber == 0 || !DirectoryExists(JoinPath(scanFolder, "Automatic")))
        return {};
    // Points into the headers vector below, which is const and lives until the file name has been
    // copied out by the return.
    const TScanHeader* best = nullptr;
    const std::vector<TScanHeader> headers = LoadScanCatalogHeaders(scanFolder);
    const TComparisonVolume volume =
        TSavedScan::DescribeComparisonVolume(currentVolumeSerialNumber, currentVolumeRoot);
    for (const TScanHeader& header : headers) {
        if (GetScanOrigin(header) != kScanOriginAutomatic || header.VolumeSerialNumber == 0 ||
            !SavedScanCoversRootExactly(header, currentPath, volume))
            continue;
        // Of equal times the first in the catalog's order.
        if (!best || header.CreateDate > best->CreateDate)
            best = &header;
    }
    return best ? best->FileName : std::string();
}

// Compares position by position, so the same headers in another order count as different. Both
// lists should be sorted alike first.
bool AreScanHeadersEqual(const std::vector<TScanHeader>& headersA, const std::vector<TScanHeader>& headersB) {
    if (headersA.size() != headersB.size())
        return false;
    for (size_t i = 0; i < headersA.size(); ++i) {
        const TScanHeader& a = headersA[i];
        const TScanHeader& b = headersB[i];
        if (a.FileName != b.FileName || a.DisplayName != b.DisplayName || a.RootFolder != b.RootFolder ||
            a.VolumeRoot != b.VolumeRoot || a.VolumeSerialNumber != b.VolumeSerialNumber ||
            a.CreateDate != b.CreateDate || a.Flags != b.Flags || a.NumFiles != b.NumFiles ||
            a.NumFolders != b.NumFolders || a.HashSize != b.HashSize || a.Version != b.Version ||
            a.ArtifactId != b.ArtifactId || a.ArtifactKind != b.ArtifactKind ||
            a.BaseArtifactId != b.BaseArtifactId || a.BaseFileNameHint != b.BaseFileNameHint ||
            a.ScheduleId != b.ScheduleId || a.ScheduleName != b.ScheduleName)
            return false;
    }
    return true;
}

bool IsComparisonChoiceListed(const std::vector<TScanHeader>& headers, const std::string& fileName) {
    return !fileName.empty() && std::any_of(headers.begin(), headers.end(), [&](const TScanHeader& header) {
        return header.FileName == fileName;
    });
}

std::vector<TScanHeader> EnsureComparisonChoiceListed(const std::vector<TScanHeader>& headers,
                                                      const std::string& selectedFile,
                                                      const std::vector<TScanHeader>& known,
                                                      const TScanHeader* reference) {
    std::vector<TScanHeader> result = headers;
    // An empty selection means no comparison and adds nothing.
    if (selectedFile.empty() || IsComparisonChoiceListed(headers, selectedFile))
        return result;
    const TScanHeader* found = nullptr;
    for (const TScanHeader& header : known)
        if (header.FileName == selectedFile) {
            found = &header;
            break;
        }
    // The known headers win; the reference's header serves only when none of them carries the
    // selected name.
    if (!found && reference && reference->FileName == selectedFile)
        found = reference;
    if (!found)
        return result;
    // The first place whose header is not newer and, at an equal time, does
    // not sort before it by name.
    auto place = std::find_if(result.begin(), result.end(),
                              [found](const TScanHeader& header) { return !Newer(header, *found); });
    // Needs the list sorted by Newer. With times 30, 20, 10 and a found header of time 20, it goes
    // before the 10 if the listed 20 has the smaller name, else before that 20. When every header
    // is newer, it goes to the end.
    result.insert(place, *found);
    return result;
}

} // namespace bh
