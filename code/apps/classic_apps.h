#pragma once
// Classic programs registered in the Uninstall keys of a Windows volume's
// hives: HKLM's native and WOW6432Node views, and each profile's HKCU (whose
// two views are one key; the grouping merges the repeats). Programs whose
// folder lies on the scanned drive, or whose folder Windows Installer
// evidence reveals, become records; registrations that share one folder
// become one application, a family with members when their names differ.
// The decisions that depend on the claims wait for `claimsReady`.

#include "apps/installed_app_types.h"

#include <string>
#include <vector>

namespace bh {

class TClaimedPaths;
class TInstalledAppVolume;
class TManualResetEvent;

// The family of a registration: publisher, the character 1 and the first two
// words of the name, ASCII lower-cased; "" without a publisher or two words.
std::string GetClassicFamilyKey(const TInstalledAppInfo& app);

// Appends the kept classic programs to `apps` and claims their size folders.
// Nothing on a Linux volume. Cancellation ends the call quietly.
void AddClassicApplications(std::vector<TInstalledAppInfo>& apps, TClaimedPaths& claims,
                            const TInstalledAppVolume& volume,
                            const TInstalledAppCancellationCheck& isCancelled,
                            TManualResetEvent* claimsReady);

} // namespace bh
