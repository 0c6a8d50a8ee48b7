#pragma once
// Windows Installer evidence of a Windows volume, read passively from its
// SOFTWARE hive (nothing is installed, repaired or verified): the locations
// of the components each product registered, and the product icons; and the
// uninstall form of a registered command.
//
// Component locations live under Installer\UserData\<SID>\Components\<packed
// component code>: each value is named by a client's packed product code and
// holds the component's path. S-1-5-18 is the machine context; a profile's
// SID holds both user contexts, user-managed for products listed under
// Installer\Managed\<SID>\Installer\Products, else user-unmanaged. A
// component is installed locally when its path has the drive-letter form.

#include "apps/installed_app_types.h"
#include "platform/windows_hive.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class TInstalledAppVolume;

// Windows Installer install contexts.
enum : uint32_t {
    MSIINSTALLCONTEXT_USERMANAGED = 1,
    MSIINSTALLCONTEXT_USERUNMANAGED = 2,
    MSIINSTALLCONTEXT_MACHINE = 4,
};

// A REG_DWORD value as a signed integer; Default when the value is missing
// or of another type.
int32_t ReadIntegerDefault(const TWindowsHiveKey& key, std::string_view name, int32_t defaultValue);

// The registered command in its uninstall form: trimmed, and when it runs
// msiexec, msiexec's install switch ("/i" or "-i", any case, standing as an
// argument of its own or directly before "{") becomes "/X" or "-X". Nothing
// else of the command changes: an "/i" or "-i" inside a path stays.
std::string NormalizeUninstallCommand(std::string_view value);

// Product code, the character 1, the context in decimal.
std::string MsiEvidenceKey(std::string_view productCode, uint32_t context);

// Windows Installer's packed form of a "{GUID}" and back; "" for text that is
// not a GUID of that form.
std::string PackMsiGuid(std::string_view guid);
std::string UnpackMsiGuid(std::string_view packed);

// Product codes compared ignoring case.
struct TMsiCodeLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using TMsiProductCodes = std::set<std::string, TMsiCodeLess>;
// Evidence key to the product's registered locations (keys ignoring case).
using TMsiEvidence = std::map<std::string, std::vector<TInstalledAppRegisteredLocation>, TMsiCodeLess>;

// Adds the registered component locations of the products asked for, each
// under MsiEvidenceKey(product, context): tree paths for locations on the
// scanned volume, the Windows text for any other drive. True when the walk
// ran to its end; False when it was cancelled or a listing failed. Writes
// its three "Passive MSI" lines in every case. Nothing on a Linux volume.
bool LoadPassiveMsiEvidence(const TInstalledAppVolume& volume, const TMsiProductCodes& productCodes,
                            TMsiEvidence& locations, const TInstalledAppCancellationCheck& isCancelled);

// The product's registered icon file (Classes\Installer\Products\<packed>,
// "ProductIcon") as a tree path, when that file exists; else "".
std::string GetMsiProductIcon(const TInstalledAppVolume& volume, std::string_view productCode);

} // namespace bh
