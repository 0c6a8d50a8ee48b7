/*
 * Reads number and time formats from a locale and formats calendar fields with strftime patterns.
 * The process-wide settings live in one state guarded by a mutex; they are loaded on first use
 * unless SetUserFormatSettings filled them before. Callers receive copies, so a later replacement
 * does not alter settings they already hold.
 */
#include "platform/locale_format.h"

#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <mutex>

namespace bh {

namespace {

struct SettingsState {
    std::mutex Lock;
    bool Loaded = false;
    TFormatSettings Value;
};

SettingsState& State() {
    static SettingsState state;
    return state;
}

// The first character sequence between the hour and minute conversions of the
// locale's time format, e.g. ":" in "%H:%M:%S".
std::string TimeSeparatorOf(const char* format) {
    std::string f = format ? format : "";
    auto h = f.find("%H");
    if (h == std::string::npos)
        h = f.find("%I");
    if (h == std::string::npos)
        h = f.find("%k");
    if (h == std::string::npos)
        h = f.find("%l");
    // Composite formats such as "%T" contain no hour conversion of their own and end here with
    // ":".
    if (h == std::string::npos)
        return ":";
    auto m = f.find("%M", h + 2);
    if (m == std::string::npos || m == h + 2)
        return ":";
    // The 2 skips the hour conversion itself: "%I.%M" gives ".".
    return f.substr(h + 2, m - h - 2);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains `from` cannot
    // loop forever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::string ShortTimeFormatOf(const std::string& timeFormat) {
    std::string f = timeFormat;
    // Composite conversions are spelled out first, since their seconds could not be found and
    // removed otherwise.
    ReplaceAll(f, "%T", "%H:%M:%S");
    ReplaceAll(f, "%r", "%I:%M:%S %p");
    auto seconds = f.find("%S");
    if (seconds == std::string::npos)
        return f;
    // The seconds go with the separator in front of them.
    size_t from = seconds;
    // Steps back until a conversion ends just before `from`. In "%H:%M:%S" the seconds start at 6
    // and `from` stops at 5, behind "%M"; erasing 3 characters leaves "%H:%M".
    while (from > 0 && f[from - 1] != '%' && (from < 2 || f[from - 2] != '%'))
        --from;
    f.erase(from, seconds + 2 - from);
    return f;
}

std::string FormatSystemTime(const std::string& pattern, const TSystemTime& time) {
    struct tm fields {};
    fields.tm_year = time.Year - 1900;
    fields.tm_mon = time.Month - 1;
    fields.tm_mday = time.Day;
    fields.tm_hour = time.Hour;
    fields.tm_min = time.Minute;
    fields.tm_sec = time.Second;
    timegm(&fields); // fills in the weekday and the day of the year
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    // An environment naming a locale that is not installed makes newlocale fail; the C locale then
    // supplies the names.
    if (!loc)
        loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    char buffer[256];
    // strftime_l returns 0 when the text does not fit in the buffer, so an overlong result comes
    // back empty.
    size_t n = strftime_l(buffer, sizeof buffer, pattern.c_str(), &fields, loc);
    freelocale(loc);
    return std::string(buffer, n);
}

TFormatSettings ReadFormatSettings(const std::string& localeName) {
    TFormatSettings s;
    locale_t loc =
        newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, localeName.c_str(), static_cast<locale_t>(nullptr));
    // An unknown locale leaves the defaults of TFormatSettings in force.
    if (!loc)
        return s;
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    const char* thousands = nl_langinfo_l(THOUSEP, loc);
    if (radix && *radix)
        s.DecimalSeparator = radix;
    // The C locale has no grouping character; keep the English comma then.
    if (thousands && *thousands)
        s.ThousandSeparator = thousands;
    s.TimeSeparator = TimeSeparatorOf(nl_langinfo_l(T_FMT, loc));
    if (const char* date = nl_langinfo_l(D_FMT, loc); date && *date)
        s.ShortDateFormat = date;
    if (const char* time = nl_langinfo_l(T_FMT, loc); time && *time) {
        s.ShortTimeFormat = ShortTimeFormatOf(time);
        s.LongTimeFormat = time;
    }
    // The strings from nl_langinfo_l belong to the locale, so it is freed only after they have
    // been copied into `s`.
    freelocale(loc);
    return s;
}

TFormatSettings UserFormatSettings() {
    auto& state = State();
    // Held while the locale is read, so threads asking at the same time load it once.
    std::lock_guard lock(state.Lock);
    if (!state.Loaded) {
        state.Value = ReadFormatSettings("");
        state.Loaded = true;
    }
    return state.Value;
}

void SetUserFormatSettings(const TFormatSettings& settings) {
    auto& state = State();
    std::lock_guard lock(state.Lock);
    state.Value = settings;
    // Marks the state as loaded, or the first UserFormatSettings call would overwrite these
    // settings with the locale's.
    state.Loaded = true;
}

} // namespace bh
