#pragma once
// The Comet browser's user data and disk cache, which its switches
// "--user-data-dir=" and "--disk-cache-dir=" or the browser policies
// "UserDataDir" and "DiskCacheDir" can move anywhere. Read from a Windows
// volume: the policies and the StartMenuInternet registrations of its hives
// and the shortcuts of its profiles. Nothing runs there, so there are no
// running processes to ask. Folders are Windows texts.

#include "apps/installed_app_types.h"
#include "foundation/command_line.h"

#include <string>
#include <string_view>
#include <vector>

namespace bh {

class TInstalledAppVolume;
struct TWindowsProfile;

// "Comet" installed in ...\Perplexity\Comet\Application.
bool IsCometApplicationFolder(const TInstalledAppInfo& app, std::string_view location);

// The value of "--<name>=" (a later one wins) before any "--" argument,
// normalised, "/" as "\"; False unless that value is rooted.
bool TryGetSwitchValue(const TInstalledAppVolume& volume, std::string_view line, std::string_view name,
                       std::string& value);
// The program of a command line, normalised.
std::string GetCommandExecutable(const TInstalledAppVolume& volume, std::string_view line);
// A policy value with its ${...} variables replaced for the profile; "" when
// one is unknown or the result is not rooted.
std::string ExpandBrowserPolicyPath(const TInstalledAppVolume& volume, std::string_view value,
                                    const TWindowsProfile* profile);

struct TChromiumPolicy {
    bool HasUserData = false;
    std::string UserData;
    bool HasCache = false;
    std::string Cache;
};

// The user-data and cache folders of a Chromium browser in `location`: the
// policy's when it sets one, else each command line's switch; the default
// user data (beside the Application folder) when a line has no switch or
// there are no lines. Each list sorted ignoring case, without duplicates.
void ResolveChromiumDataFolders(std::string_view location, const std::vector<std::string>& commandLines,
                                const TInstalledAppVolume& volume, const TChromiumPolicy& policy,
                                std::vector<std::string>& userDataFolders,
                                std::vector<std::string>& cacheFolders);

void FindCometDataFolders(const TInstalledAppVolume& volume, std::string_view location,
                          const TInstalledAppCancellationCheck& isCancelled,
                          std::vector<std::string>& userDataFolders, std::vector<std::string>& cacheFolders);

} // namespace bh
