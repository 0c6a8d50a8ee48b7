#include "ui/theme_mode.h"

namespace bh {

// The emulated registry is not wired yet: the value counts as missing.
std::optional<int64_t> ReadAppsUseLightThemeValue() {
    return std::nullopt;
}

} // namespace bh
