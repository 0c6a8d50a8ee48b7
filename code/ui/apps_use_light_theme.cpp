#include "platform/registry.h"
#include "ui/theme_mode.h"

namespace bh {

// "AppsUseLightTheme" of the user's personalisation key, only as a DWORD.
std::optional<int64_t> ReadAppsUseLightThemeValue() {
    TRegistryKey key;
    if (TRegistryKey::Open(HKEY_CURRENT_USER,
                           "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                           TRegAccess::Read, key) != ERROR_SUCCESS)
        return std::nullopt;
    uint32_t value = 0;
    if (key.GetDword("AppsUseLightTheme", value) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

} // namespace bh
