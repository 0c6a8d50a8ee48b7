#pragma once
// The saved scans a current scan can be compared with: which headers fit a
// current root, their order in the lists that offer them, the newest
// automatic snapshot of a root, and how two lists of headers compare. Paths
// and file names compare byte for byte, one trailing "/" left out.

#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_header.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// Equal after one trailing "/" is left out of each.
bool SameSavedScanPath(std::string_view a, std::string_view b);
// Inner is Outer or lies below it.
bool SavedScanPathLiesIn(std::string_view inner, std::string_view outer);
// A ".scan" or ".diff" file name.
bool IsSavedScanFileName(std::string_view fileName);

// The current root maps onto the saved scan's volume and the mapped path and
// the saved root are the same folder or one lies inside the other.
bool IsCompatibleComparisonScan(const TScanHeader& header, const std::string& currentRoot,
                                uint32_t currentVolumeSerialNumber, const std::string& currentVolumeRoot);
// The current root maps onto the saved scan's volume exactly at its saved root.
bool SavedScanCoversRootExactly(const TScanHeader& header, const std::string& currentRoot,
                                uint32_t currentVolumeSerialNumber, const std::string& currentVolumeRoot);
// The same for many headers: the volume described once (TSavedScan::DescribeComparisonVolume).
bool IsCompatibleComparisonScan(const TScanHeader& header, const std::string& currentRoot,
                                const TComparisonVolume& currentVolume);
bool SavedScanCoversRootExactly(const TScanHeader& header, const std::string& currentRoot,
                                const TComparisonVolume& currentVolume);

// Newest CreateDate first; equal dates by file name.
void SortComparisonHeaders(std::vector<TScanHeader>& headers);

// The compatible headers of the saved scans below ScanFolder, sorted. Raises
// when the folder's headers cannot be read at all. Any thread.
std::vector<TScanHeader> LoadComparisonHeaders(const std::string& scanFolder, const std::string& currentRoot,
                                               uint32_t currentVolumeSerialNumber,
                                               const std::string& currentVolumeRoot);

// The newest automatic snapshot of exactly that root on its volume (found by
// serial number and mapping, wherever the volume is mounted now), or "".
std::string FindAutomaticReferenceScan(const std::string& scanFolder, const std::string& currentPath,
                                       uint32_t currentVolumeSerialNumber,
                                       const std::string& currentVolumeRoot);

// Field by field, FileCreateDateUtc left out.
bool AreScanHeadersEqual(const std::vector<TScanHeader>& a, const std::vector<TScanHeader>& b);
bool IsComparisonChoiceListed(const std::vector<TScanHeader>& headers, const std::string& fileName);
// A copy of Headers in which the selected file is listed when its header is
// among Known or is Reference's, inserted at its place in the order.
std::vector<TScanHeader> EnsureComparisonChoiceListed(const std::vector<TScanHeader>& headers,
                                                      const std::string& selectedFile,
                                                      const std::vector<TScanHeader>& known,
                                                      const TScanHeader* reference);

} // namespace bh
