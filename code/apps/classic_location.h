#pragma once
// The folders a classic registration owns on the scanned drive: its program
// folder, and for two known products their data folders (the Comet
// browser's user data and cache, Embarcadero Studio's shared data).

#include "apps/installed_app_types.h"

#include <string>
#include <string_view>

namespace bh {

class TInstalledAppVolume;

// Rewrites the record's ApplicationPath, PrimaryPath and five path lists from
// the registered location (a Windows text on a Windows volume). True when the
// entry has a folder on the scanned drive. ApplicationPath is the location's
// tree path when it names a real local folder on this volume, attributable or
// not.
bool ValidateClassicLocation(TInstalledAppInfo& app, std::string_view location,
                             const TInstalledAppVolume& volume,
                             const TInstalledAppCancellationCheck& isCancelled);

// Adds an attributable folder that no size folder covers to the size and
// refresh lists, replacing the size and refresh folders inside it; it becomes
// PrimaryPath when `isPrimary` or none is set. False when it was not added.
bool AddApplicationFolder(TInstalledAppInfo& app, const std::string& folder, bool isPrimary,
                          const TInstalledAppVolume& volume);

} // namespace bh
