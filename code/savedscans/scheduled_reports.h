#pragma once
// The report files of scheduled runs in a results folder's "Reports" folder:
// the stamp that names a run's files, the run key that groups them, the
// pruning that keeps the newest runs, and the deletion of the reports of one
// result (Manage Saved Scans asks for it too, so it lives beside the saved
// scans).

#include "platform/file_time.h"
#include "platform/guid.h"
#include "savedscans/saved_scan_header.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

inline constexpr const char* kScheduledReportsFolderName = "Reports";

// "yyyy-mm-dd-hh-nn-ss-zzz" of a time (23 characters).
std::string FormatReportStamp(TDateTime time);
// The 32 hexadecimal digits, lower case.
std::string GuidToCompactHex(const TGUID& guid);
// The key that groups the report files of one run; "" for a file that is no report.
std::string GetReportRunKey(const std::string& fileName);

// The names of the regular files directly in the folder (symbolic links and
// folders are left out); raises EOSError when it cannot be listed.
std::vector<std::string> ListRegularFileNames(const std::string& folder);

// Tells the run keys of reports that are not the pruning schedule's own.
using TReportRunFilter = std::function<bool(const std::string& runKey)>;

// Deletes every report file of all but the newest KeepLast runs; files
// without a run key, and runs `isOthers` names (neither counted nor
// deleted), are never touched and failed deletes are ignored. Nothing for a
// missing folder; raises only when it cannot be listed.
void PruneReportsDirectory(const std::string& reportsFolder, int32_t keepLast,
                           const TReportRunFilter& isOthers = {});

// Deletes the reports of a scheduled result (by its stamp, its file name or
// its artifact id) from the "Reports" folder beside it; false when one could
// not be deleted. True, deleting nothing, for any other saved scan.
bool DeleteScheduledScanReports(const TScanHeader& header);
// The same in the given reports folder.
bool DeleteScheduledScanReports(const TScanHeader& header, const std::string& reportsFolder);

} // namespace bh
