/*
 * Derives a scan's local and UTC dates from its file's creation time, or from the stored date when
 * there is none.
 */
#include "savedscans/saved_file_dates.h"

#include "foundation/file_time_helpers.h"

namespace bh {

namespace {

TDateTime UtcOffsetDays() {
    // An offset of 7,200 seconds gives 7200 / 86400, about 0.0833 days.
    return static_cast<TDateTime>(CurrentUtcOffsetSeconds()) / 86400.0;
}

} // namespace

TDateTime FileTimeToUtcDateTime(const FILETIME& time) {
    const TDateTime local = FileTimeToDateTime(time);
    // Zero means no date and must not be shifted into a real one.
    return local == 0 ? 0 : local - UtcOffsetDays();
}

void ApplyFileCreationDate(TScanHeader& header, const TFileStatus& status) {
    if (!IsEmptyFileTime(status.CreationTime)) {
        header.CreateDate = FileTimeToDateTime(status.CreationTime);
        header.FileCreateDateUtc = FileTimeToUtcDateTime(status.CreationTime);
    } else {
        header.FileCreateDateUtc = header.CreateDate == 0 ? 0 : header.CreateDate - UtcOffsetDays();
    }
}

} // namespace bh
