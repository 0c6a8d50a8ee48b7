#pragma once
// Folder paths that other programs write into their settings, made into
// paths of the analysed system, and the test that a path lies on a local
// drive.

#include "storage/settings_read_context.h"

#include <string>

namespace bh {

// The configured value as a path: trimmed, one pair of enclosing double
// quotes removed, a leading "~/" replaced by the home folder, environment
// variables expanded from the context, a relative result joined to the base
// folder (when one is given), trimmed again and without a trailing
// separator. On a Linux volume "$VAR" and "${VAR}" expand (an unset variable
// stays as written) and an absolute result is normalised ("." and ".."
// resolved by name). On a Windows volume the Windows forms hold ("~\",
// "%VAR%", "/" read as "\") and a drive path is mapped into the scan tree
// through the context ("" when it lies on another drive); the base and home
// folders may be given either way. Empty for an empty value. Raises
// EArgumentException for a value holding a NUL character, which no path can.
std::string NormalizeConfiguredPath(const std::string& value, const std::string& baseFolder,
                                    const std::string& homeFolder, const TSettingsReadContext& context);

// True for an absolute path on a mounted file system of this machine: not a
// network file system and not an optical disc.
bool IsLocalDrivePath(const std::string& path);

} // namespace bh
