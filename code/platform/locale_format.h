#pragma once
// The user's number and time separators, read from the locale (LC_NUMERIC,
// LC_TIME) the first time they are asked for.

#include <string>

namespace bh {

struct TFormatSettings {
    std::string DecimalSeparator = ".";
    std::string ThousandSeparator = ",";
    std::string TimeSeparator = ":";
};

// The process's settings, read once from the environment's locale.
TFormatSettings UserFormatSettings();

// Replaces the process's settings (tests and locale changes).
void SetUserFormatSettings(const TFormatSettings& settings);

// Reads the settings of a named locale ("" for the environment's).
TFormatSettings ReadFormatSettings(const std::string& localeName);

} // namespace bh
