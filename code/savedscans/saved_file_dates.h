#pragma once
// The dates of a saved-scan file: its creation (birth) time stands for the
// scan's date, the stored date where the file system keeps none.

#include "platform/file_status.h"
#include "savedscans/saved_scan_header.h"

namespace bh {

// Sets CreateDate to the file's creation time (local) and FileCreateDateUtc
// to the same time in UTC; without a creation time the stored CreateDate stays.
void ApplyFileCreationDate(TScanHeader& header, const TFileStatus& status);

// A file time as UTC days since 1899-12-30; 0 for an empty time.
TDateTime FileTimeToUtcDateTime(const FILETIME& time);

} // namespace bh
