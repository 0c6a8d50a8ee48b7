#include "platform/locale_format.h"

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
    if (h == std::string::npos)
        return ":";
    auto m = f.find("%M", h + 2);
    if (m == std::string::npos || m == h + 2)
        return ":";
    return f.substr(h + 2, m - h - 2);
}

} // namespace

TFormatSettings ReadFormatSettings(const std::string& localeName) {
    TFormatSettings s;
    locale_t loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, localeName.c_str(), static_cast<locale_t>(nullptr));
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
    freelocale(loc);
    return s;
}

TFormatSettings UserFormatSettings() {
    auto& state = State();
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
    state.Loaded = true;
}

} // namespace bh
