#pragma once
// Related data of known applications: the user-data folders some programs
// keep apart from their program folder, the shared product data of
// Embarcadero Studio, and the small helpers of registry values (icons,
// guessed locations). Values are Windows texts on a Windows volume.

#include "apps/installed_app_types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class TInstalledAppVolume;
struct TWindowsProfile;

// "Python " followed by a version and "(...-bit)".
bool IsPythonDisplayName(std::string_view displayName);

// The user-data folders of the first rule that matches the record, joined to
// the roaming (APPDATA) or local (LOCALAPPDATA) folder given; sorted
// ignoring case, without duplicates. A folder whose base is empty is left out.
std::vector<std::string> GetKnownUserDataFolders(const TInstalledAppInfo& app, const std::string& appData,
                                                 const std::string& localAppData);

// Adds the known user-data folders of the profile (of every profile without
// one) that are attributable to the record's size, user-data and refresh
// lists, each replacing the size folders it covers, with a "User data" line.
// Nothing on a Linux volume.
void AddKnownUserDataFolders(TInstalledAppInfo& app, const TInstalledAppVolume& volume,
                             const TWindowsProfile* profile = nullptr);

// The Public Documents folder (PUBLIC\Documents) as a Windows text; "" on a Linux volume.
std::string GetPublicDocumentsFolder(const TInstalledAppVolume& volume);
// PublicDocuments\Embarcadero\Studio\<version> for a location ...\Embarcadero\Studio\<version>
// of a publisher beginning with "embarcadero"; else "".
std::string GetEmbarcaderoSharedDataFolder(std::string_view publisher, std::string_view location,
                                           std::string_view publicDocuments);

// A "DisplayIcon" value: the icon file and the index after its comma.
void ParseDisplayIcon(const TInstalledAppVolume& volume, std::string_view value,
                      const TWindowsProfile* profile, std::string& iconPath, int32_t& iconIndex);

// Node.js without a recorded folder: ProgramFiles\nodejs.
std::string GuessKnownInstallLocation(std::string_view displayName, std::string_view programFiles);

} // namespace bh
