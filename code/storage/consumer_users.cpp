/*
 * Turns an analysis target into the users whose folders are examined. A Windows volume gives one
 * user per profile, with the known folders translated into tree paths; otherwise the Linux
 * locations, when present, give a single user whose paths are taken over as they are. Both ways
 * collect protected folders through AddProtected and finish with a settings context made from the
 * same target. A null target, or one with neither kind of locations, gives an empty list.
 */
#include "storage/consumer_users.h"

#include "foundation/diagnostic_log.h"
#include "storage/analysis_paths.h"
#include "storage/analysis_settings_context.h"

#include <algorithm>

namespace bh {

namespace {

// Trims before comparing, so "/home/a/" after "/home/a" adds nothing. The comparison is exact, so
// two spellings that differ in case both stay.
void AddProtected(TConsumerUser& user, const std::string& folder) {
    if (folder.empty())
        return;
    std::string trimmed(TrimTrailingSeparators(folder));
    if (std::find(user.ProtectedFolders.begin(), user.ProtectedFolders.end(), trimmed) ==
        user.ProtectedFolders.end())
        user.ProtectedFolders.push_back(std::move(trimmed));
}

TConsumerUser MakeLinuxUser(const TAnalysisTargetPtr& target, const TLinuxLocations& l) {
    TConsumerUser user;
    user.Home = l.Home;
    user.AppData = l.ConfigHome;
    user.LocalAppData = l.DataHome;
    user.Desktop = l.Desktop;
    user.Documents = l.Documents;
    user.Downloads = l.Downloads;
    // The returned reason is the protected folder in conflict. Clearing Downloads makes it read as
    // unknown to the users of this record, and the log line keeps the configured path.
    if (const std::string reason = FindProtectedFolderInDownloads(l); !reason.empty()) {
        LogDiagnostic("ConsumerStorage", "Downloads folder skipped: it is or holds the protected folder \"" +
                                             reason + "\". Downloads=\"" + l.Downloads + "\"");
        user.Downloads.clear();
    }
    user.Music = l.Music;
    user.Pictures = l.Pictures;
    user.Videos = l.Videos;
    for (const std::string& folder : l.ProtectedFolders)
        AddProtected(user, folder);
    user.Settings = MakeSettingsReadContext(target, nullptr);
    return user;
}

TConsumerUser MakeWindowsUser(const TAnalysisTargetPtr& target, const TWindowsVolumeContext& windows,
                              const TWindowsProfile& profile) {
    // Gives "" for a folder that is not on this volume, which the fields take as unknown and
    // AddProtected ignores.
    auto map = [&](const std::string& windowsPath) { return windows.ToTreePath(windowsPath); };
    const TWindowsKnownFolders& known = profile.KnownFolders;
    TConsumerUser user;
    // Points at the caller's profile, not a copy, so that profile must outlive the user.
    user.Profile = &profile;
    user.Home = profile.Folder;
    user.AppData = map(known.AppData);
    user.LocalAppData = map(known.LocalAppData);
    // Comes from the system environment, not the profile's, since it is shared by all users; an
    // unset variable is mapped as "".
    user.ProgramData = map(windows.GetSystemEnvironment().Get("ProgramData").value_or(""));
    user.Desktop = map(known.Desktop);
    user.Documents = map(known.Documents);
    user.Downloads = map(known.Downloads);
    user.Music = map(known.Music);
    user.Pictures = map(known.Pictures);
    user.Videos = map(known.Videos);
    // Without a captures folder of its own the profile's is Videos\Captures.
    if (known.Captures != JoinWindowsPath(profile.WindowsFolder, "Videos\\Captures"))
        user.Captures = map(known.Captures);
    else if (!user.Videos.empty())
        user.Captures = windows.JoinLocation(user.Videos, "Captures");

    // With the root protected, a configured path cannot claim the whole volume. ProgramData and
    // Captures are not added to the list.
    AddProtected(user, windows.GetVolumeRoot());
    for (const std::string* folder :
         {&user.Home, &user.AppData, &user.LocalAppData, &user.Downloads, &user.Desktop, &user.Documents,
          &user.Music, &user.Pictures, &user.Videos})
        AddProtected(user, *folder);
    // Both variables often name the same folder, which AddProtected then keeps once.
    for (const char* name : {"TEMP", "TMP"})
        if (auto value = profile.Environment.Get(name))
            AddProtected(user, map(*value));
    // The profile's windir gives the system's temporary folder, for example C:\Windows\Temp for
    // C:\Windows.
    if (auto windir = profile.Environment.Get("windir"))
        AddProtected(user, map(JoinWindowsPath(*windir, "Temp")));
    user.Settings = MakeSettingsReadContext(target, &profile);
    return user;
}

} // namespace

std::vector<TConsumerUser> MakeConsumerUsers(const TAnalysisTargetPtr& target) {
    std::vector<TConsumerUser> users;
    if (!target)
        return users;
    if (const TWindowsVolumeContext* windows = target->GetWindowsVolume()) {
        for (const TWindowsProfile& profile : windows->GetProfiles())
            users.push_back(MakeWindowsUser(target, *windows, profile));
    } else if (const TLinuxLocations* locations = target->GetLinuxLocations()) {
        users.push_back(MakeLinuxUser(target, *locations));
    }
    return users;
}

} // namespace bh
