#include "savedscans/saved_file_dates.h"

#include "foundation/file_time_helpers.h"

namespace bh {

namespace {

TDateTime UtcOffsetDays() {
    return static_cast<TDateTime>(CurrentUtcOffsetSeconds()) / 86400.0;
}

} // namespace

TDateTime FileTimeToUtcDateTime(const FILETIME& Time) {
    const TDateTime local = FileTimeToDateTime(Time);
    return local == 0 ? 0 : local - UtcOffsetDays();
}

void ApplyFileCreationDate(TScanHeader& Header, const TFileStatus& Status) {
    if (!IsEmptyFileTime(Status.CreationTime)) {
        Header.CreateDate = FileTimeToDateTime(Status.CreationTime);
        Header.FileCreateDateUtc = FileTimeToUtcDateTime(Status.CreationTime);
    } else {
        Header.FileCreateDateUtc = Header.CreateDate == 0 ? 0 : Header.CreateDate - UtcOffsetDays();
    }
}

} // namespace bh
