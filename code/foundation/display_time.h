#pragma once

#include "platform/file_time.h"

#include <string>

namespace bh {

// "" for 0; the user's short date and short time for a time less than 48
// hours from now (either way), else the short date alone.
std::string FormatDateTimeForDisplay(TDateTime value);
// The same for a UTC file time (FileTimeToDateTime; an empty time gives "").
std::string FormatFileTimeForDisplay(const FILETIME& value);

// The user's short date.
std::string FormatShortDate(TDateTime value);
// The user's short date, one blank and the short time.
std::string FormatShortDateTime(TDateTime value);
// The user's short date, one blank and the long time (with seconds).
std::string FormatShortDateLongTime(TDateTime value);

} // namespace bh
