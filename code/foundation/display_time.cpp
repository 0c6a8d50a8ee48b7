/*
 * Turns times into text with the user's own formats: a value is split into date and time fields,
 * to which the short or long patterns are applied.
 */
#include "foundation/display_time.h"

#include "foundation/file_time_helpers.h"
#include "platform/locale_format.h"

#include <cmath>

namespace bh {

std::string FormatDateTimeForDisplay(TDateTime value) {
    // Exactly 0 stands for no time, so it gives no text instead of a date.
    if (value == 0)
        return {};
    const TFormatSettings settings = UserFormatSettings();
    const TSystemTime fields = DecodeDateTime(value);
    std::string text = FormatSystemTime(settings.ShortDateFormat, fields);
    // A TDateTime counts days, so 2.0 is 48 hours. The value must be local time like NowLocal: 1.5
    // days ahead adds the time, exactly 2.0 does not.
    if (std::fabs(value - NowLocal()) < 2.0)
        text.append(" ").append(FormatSystemTime(settings.ShortTimeFormat, fields));
    return text;
}

std::string FormatFileTimeForDisplay(const FILETIME& value) {
    return FormatDateTimeForDisplay(FileTimeToDateTime(value));
}

std::string FormatShortDate(TDateTime value) {
    return FormatSystemTime(UserFormatSettings().ShortDateFormat, DecodeDateTime(value));
}

std::string FormatShortDateTime(TDateTime value) {
    const TFormatSettings settings = UserFormatSettings();
    const TSystemTime fields = DecodeDateTime(value);
    return FormatSystemTime(settings.ShortDateFormat, fields) + " " +
           FormatSystemTime(settings.ShortTimeFormat, fields);
}

std::string FormatShortDateLongTime(TDateTime value) {
    const TFormatSettings settings = UserFormatSettings();
    const TSystemTime fields = DecodeDateTime(value);
    return FormatSystemTime(settings.ShortDateFormat, fields) + " " +
           FormatSystemTime(settings.LongTimeFormat, fields);
}

} // namespace bh
