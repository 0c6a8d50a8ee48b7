#pragma once
// What the settings readers need to know of the analysed system: whose
// environment expands variables, how a Windows path of a Windows volume
// becomes a path of the scan tree, the profile's user registry, and how
// paths compare. The analysis fills it from its target; on a Linux volume
// it is our own user's (MakeLinuxSettingsReadContext).

#include "platform/text.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bh {

enum class TSettingsTarget : uint8_t { LinuxVolume, WindowsVolume };

// The value of an environment variable, nothing when it is not set.
using TEnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
// A Windows volume: "X:\folder\name" as a path of the scan tree; "" when X
// is another drive.
using TWindowsPathMapping = std::function<std::string(const std::string& windowsPath)>;
// A Windows volume: the subkey names of a key of the profile's user hive
// (HKEY_CURRENT_USER), and one string value of such a key.
using TUserRegistrySubkeys = std::function<std::vector<std::string>(const std::string& key)>;
using TUserRegistryString =
    std::function<std::optional<std::string>(const std::string& key, const std::string& valueName)>;

struct TSettingsReadContext {
    TSettingsTarget Target = TSettingsTarget::LinuxVolume;
    TEnvironmentLookup LookupEnvironment;
    TWindowsPathMapping MapWindowsPath;
    TUserRegistrySubkeys ListUserRegistrySubkeys;
    TUserRegistryString ReadUserRegistryString;
    // How two paths compare: exactly on Linux trees, folding case on a
    // Windows volume's tree.
    TNameComparison PathComparison = TNameComparison::Exact;
};

// Our own user: our environment, exact path comparison.
TSettingsReadContext MakeLinuxSettingsReadContext();

} // namespace bh
