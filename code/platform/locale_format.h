#pragma once
// The user's number and time separators and short date and time formats,
// read from the locale (LC_NUMERIC, LC_TIME) the first time they are asked for.

#include "platform/file_time.h"

#include <string>

namespace bh {

struct TFormatSettings {
    std::string DecimalSeparator = ".";
    std::string ThousandSeparator = ",";
    std::string TimeSeparator = ":";
    // strftime patterns: the locale's D_FMT, its T_FMT without the seconds, and its T_FMT.
    std::string ShortDateFormat = "%m/%d/%y";
    std::string ShortTimeFormat = "%H:%M";
    std::string LongTimeFormat = "%H:%M:%S";
};

// The process's settings, read once from the environment's locale.
TFormatSettings UserFormatSettings();

// Replaces the process's settings (tests and locale changes).
void SetUserFormatSettings(const TFormatSettings& settings);

// Reads the settings of a named locale ("" for the environment's).
TFormatSettings ReadFormatSettings(const std::string& localeName);

// The locale's time format without its seconds: "%H:%M:%S" gives "%H:%M",
// "%r" gives "%I:%M %p".
std::string ShortTimeFormatOf(const std::string& timeFormat);

// Calendar fields through a strftime pattern, with the environment's LC_TIME
// for names of days, months and AM/PM.
std::string FormatSystemTime(const std::string& pattern, const TSystemTime& time);

} // namespace bh
