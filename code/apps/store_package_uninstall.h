#pragma once
// The removal of a Store package through the package stand-in of the
// platform: the package leaves the current user's registrations. Blocking;
// meant for a worker thread.

#include "apps/installed_app_types.h"

#include <cstdint>
#include <functional>
#include <string>

namespace bh {

// Receives a percentage; may report more than 100.
using TInstalledAppProgressEvent = std::function<void(int32_t percent)>;

// Every failure ends in the result, never as an exception.
TInstalledAppUninstallResult UninstallPackage(const std::string& packageFullName,
                                              const TInstalledAppProgressEvent& onProgress);

// "The application could not be uninstalled." with the cause of the code in
// words.
std::string UninstallFailureText(int32_t errorCode);

} // namespace bh
