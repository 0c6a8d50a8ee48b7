/*
 * Builds a reading context backed by this process's environment, in which an unset variable
 * differs from one set to empty text.
 */
#include "storage/settings_read_context.h"

#include <cstdlib>

namespace bh {

TSettingsReadContext MakeLinuxSettingsReadContext() {
    TSettingsReadContext context;
    context.LookupEnvironment = [](const std::string& name) -> std::optional<std::string> {
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
    return context;
}

} // namespace bh
