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
        return false;
    }
}

// The headers of every saved scan below the folder, through the catalog or,
// when it cannot be used, file by file.
std::vector<TScanHeader> ReadFolderHeaders(const std::string& folder) {
    try {
        TScanCatalogStore store(folder);
        return store.LoadHeaders();
    } catch (const std::exception&) {
    }
    const TSavedScanListing listing = ListSavedScanFiles(folder);
    if (listing.FolderError != ERROR_SUCCESS && listing.FolderError != ERROR_FILE_NOT_FOUND &&
        listing.FolderError != ERROR_PATH_NOT_FOUND)
        throw EOSError("Could not read the saved scans of \"" + folder +
                           "\": " + SysErrorMessage(listing.FolderError),
                       listing.FolderError);
    std::vector<TScanHeader> headers;
    for (const TSavedScanFile& file : listing.Files) {
        try {
            headers.push_back(TSavedScan::GetHeader(file.FileName));
        } catch (const std::exception&) {
        }
    }
    return headers;
}

bool Newer(const TScanHeader& a, const TScanHeader& b) {
    if (a.CreateDate != b.CreateDate)
        return a.CreateDate > b.CreateDate;
    return a.FileName < b.FileName;
}

} // namespace

bool SameSavedScanPath(std::string_view A, std::string_view B) {
    return WithoutTrailingSeparator(A) == WithoutTrailingSeparator(B);
}

bool SavedScanPathLiesIn(std::string_view Inner, std::string_view Outer) {
    Inner = WithoutTrailingSeparator(Inner);
    Outer = WithoutTrailingSeparator(Outer);
    if (Inner == Outer)
        return true;
    // "/" is "" here: every absolute path lies below it.
    return Outer.size() < Inner.size() && Inner.substr(0, Outer.size()) == Outer &&
           Inner[Outer.size()] == '/';
}

bool IsSavedScanFileName(std::string_view FileName) {
    auto endsWith = [FileName](std::string_view suffix) {
        return FileName.size() > suffix.size() && FileName.substr(FileName.size() - suffix.size()) == suffix;
    };
    return endsWith(".scan") || endsWith(".diff");
}

bool IsCompatibleComparisonScan(const TScanHeader& Header, const std::string& CurrentRoot,
                                const TComparisonVolume& CurrentVolume) {
    std::string mapped;
    if (!MapRoot(Header, CurrentRoot, CurrentVolume, mapped))
        return false;
    return SavedScanPathLiesIn(mapped, Header.RootFolder) || SavedScanPathLiesIn(Header.RootFolder, mapped);
}

bool SavedScanCoversRootExactly(const TScanHeader& Header, const std::string& CurrentRoot,
                                const TComparisonVolume& CurrentVolume) {
    std::string mapped;
    return MapRoot(Header, CurrentRoot, CurrentVolume, mapped) &&
           SameSavedScanPath(mapped, Header.RootFolder);
}

bool IsCompatibleComparisonScan(const TScanHeader& Header, const std::string& CurrentRoot,
                                uint32_t CurrentVolumeSerialNumber, const std::string& CurrentVolumeRoot) {
    return IsCompatibleComparisonScan(
        Header, CurrentRoot,
        TSavedScan::DescribeComparisonVolume(CurrentVolumeSerialNumber, CurrentVolumeRoot));
}

bool SavedScanCoversRootExactly(const TScanHeader& Header, const std::string& CurrentRoot,
                                uint32_t CurrentVolumeSerialNumber, const std::string& CurrentVolumeRoot) {
    return SavedScanCoversRootExactly(
        Header, CurrentRoot,
        TSavedScan::DescribeComparisonVolume(CurrentVolumeSerialNumber, CurrentVolumeRoot));
}

void SortComparisonHeaders(std::vector<TScanHeader>& Headers) {
    std::stable_sort(Headers.begin(), Headers.end(), Newer);
}

std::vector<TScanHeader> LoadComparisonHeaders(const std::string& ScanFolder, const std::string& CurrentRoot,
                                               uint32_t CurrentVolumeSerialNumber,
                                               const std::string& CurrentVolumeRoot) {
    std::vector<TScanHeader> headers = ReadFolderHeaders(ScanFolder);
    const TComparisonVolume volume =
        TSavedScan::DescribeComparisonVolume(CurrentVolumeSerialNumber, CurrentVolumeRoot);
    std::erase_if(headers, [&](const TScanHeader& header) {
        return !IsCompatibleComparisonScan(header, CurrentRoot, volume);
    });
    SortComparisonHeaders(headers);
    return headers;
}

std::string FindAutomaticReferenceScan(const std::string& ScanFolder, const std::string& CurrentPath,
                                       uint32_t CurrentVolumeSerialNumber,
                                       const std::string& CurrentVolumeRoot) {
    if (CurrentVolumeSerialNumber == 0 || !DirectoryExists(JoinPath(ScanFolder, "Automatic")))
        return {};
    const TScanHeader* best = nullptr;
    const std::vector<TScanHeader> headers = LoadScanCatalogHeaders(ScanFolder);
    const TComparisonVolume volume =
        TSavedScan::DescribeComparisonVolume(CurrentVolumeSerialNumber, CurrentVolumeRoot);
    for (const TScanHeader& header : headers) {
        if (GetScanOrigin(header) != kScanOriginAutomatic || header.VolumeSerialNumber == 0 ||
            !SavedScanCoversRootExactly(header, CurrentPath, volume))
            continue;
        // Of equal times the first in the catalog's order.
        if (!best || header.CreateDate > best->CreateDate)
            best = &header;
    }
    return best ? best->FileName : std::string();
}

bool AreScanHeadersEqual(const std::vector<TScanHeader>& A, const std::vector<TScanHeader>& B) {
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i) {
        const TScanHeader& a = A[i];
        const TScanHeader& b = B[i];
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

bool IsComparisonChoiceListed(const std::vector<TScanHeader>& Headers, const std::string& FileName) {
    return !FileName.empty() && std::any_of(Headers.begin(), Headers.end(), [&](const TScanHeader& header) {
        return header.FileName == FileName;
    });
}

std::vector<TScanHeader> EnsureComparisonChoiceListed(const std::vector<TScanHeader>& Headers,
                                                      const std::string& SelectedFile,
                                                      const std::vector<TScanHeader>& Known,
                                                      const TScanHeader* Reference) {
    std::vector<TScanHeader> result = Headers;
    if (SelectedFile.empty() || IsComparisonChoiceListed(Headers, SelectedFile))
        return result;
    const TScanHeader* found = nullptr;
    for (const TScanHeader& header : Known)
        if (header.FileName == SelectedFile) {
            found = &header;
            break;
        }
    if (!found && Reference && Reference->FileName == SelectedFile)
        found = Reference;
    if (!found)
        return result;
    // The first place whose header is not newer and, at an equal time, does
    // not sort before it by name.
    auto place = std::find_if(result.begin(), result.end(),
                              [found](const TScanHeader& header) { return !Newer(header, *found); });
    result.insert(place, *found);
    return result;
}

} // namespace bh
