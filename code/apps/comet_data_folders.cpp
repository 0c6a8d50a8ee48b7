/*
 * Works out which user data and cache folders a Chromium-style browser uses on a scanned Windows
 * volume, from that volume's own registry and shortcuts. FindCometDataFolders gathers the command
 * lines that start an executable inside the program folder, reads the policies, and lets
 * ResolveChromiumDataFolders weigh the two. Command lines collect in one case-insensitive set, so
 * a line found in several places counts once. The resulting folders are Windows texts, which the
 * caller still has to map to the scanned drive.
 */
#include "apps/comet_data_folders.h"

#include "apps/installed_app_volume.h"
#include "foundation/command_line.h"
#include "platform/known_folders.h"
#include "platform/shell_link.h"
#include "platform/text.h"
#include "storage/windows_environment.h"
#include "storage/windows_volume_context.h"

#include <algorithm>
#include <set>

namespace bh {

namespace {

// Both keys are relative to a Software key, so the same text serves the machine hive and each
// profile's hive.
const char kPolicyKey[] = "Policies\\Perplexity\\Comet";
const char kStartMenuInternet[] = "Clients\\StartMenuInternet";

bool StartsWithText(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

// A drive letter and colon, or a leading separator.
bool IsRooted(std::string_view path) {
    if (!path.empty() && (path[0] == '\\' || path[0] == '/'))
        return true;
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Windows texts: Path equals Folder or lies below it, names compared ignoring case.
bool IsSameOrInsideWindowsPath(std::string_view path, std::string_view folder) {
    // Comparing whole names rather than text prefixes keeps C:\Apps\Comet2 from counting as inside
    // C:\Apps\Comet. A text that does not parse as a drive path, such as an empty one, matches
    // nothing.
    TWindowsDrivePath p, f;
    if (!ParseWindowsDrivePath(path, p) || !ParseWindowsDrivePath(folder, f) || p.Letter != f.Letter ||
        p.Names.size() < f.Names.size())
        return false;
    for (size_t i = 0; i < f.Names.size(); ++i)
        if (!SameNames(p.Names[i], f.Names[i], TNameComparison::CaseInsensitive))
            return false;
    return true;
}

std::string Replaced(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// Orders texts by the case-insensitive comparison, so in a set two lines that differ only in case
// are one entry, and the spelling inserted first stays.
struct TWindowsTextLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return CompareNames(a, b, TNameComparison::CaseInsensitive) < 0;
    }
};
using TLines = std::set<std::string, TWindowsTextLess>;

// Replaces every occurrence of `name`, ignoring ASCII case.
void ReplaceAllText(std::string& text, std::string_view name, std::string_view value) {
    size_t pos = 0;
    while (pos + name.size() <= text.size()) {
        if (SameTextAscii(std::string_view(text).substr(pos, name.size()), name)) {
            text.replace(pos, name.size(), value);
            // Continuing after the inserted value keeps the loop finite when the value itself
            // contains the name. With an empty value the position stays, but the text has become
            // shorter.
            pos += value.size();
        } else {
            ++pos;
        }
    }
}

// Supplies the variables for texts from the machine hive, which belong to no profile. Null when
// the volume has no profiles, and the code that receives it must accept that.
const TWindowsProfile* FirstProfile(const TWindowsVolumeContext& windows) {
    return windows.GetProfiles().empty() ? nullptr : &windows.GetProfiles().front();
}

// Reads the open commands of the registered internet clients, from each profile and then from the
// machine hive. Requires a Windows volume, because the context is dereferenced without a check;
// FindCometDataFolders makes that check first.
void CollectBrowserRegistrationCommands(const TInstalledAppVolume& volume, std::string_view location,
                                        TLines& lines, const TInstalledAppCancellationCheck& isCancelled) {
    const TWindowsVolumeContext& windows = *volume.GetWindows();
    auto collect = [&](const TWindowsHiveKey& software, const TWindowsProfile* profile) {
        TWindowsHiveKey clients;
        std::vector<std::string> names;
        if (software.OpenSubKey(kStartMenuInternet, clients) != ERROR_SUCCESS ||
            clients.EnumSubKeyNames(names) != ERROR_SUCCESS)
            return;
        // The key names are not compared with a product name. What decides is whether the
        // command's executable lies in the program folder, so a registration under another name is
        // still found.
        for (const std::string& name : names) {
            if (isCancelled && isCancelled())
                return;
            TWindowsHiveKey command;
            std::string text;
            // The empty value name reads the key's default value, where Windows keeps the command
            // line.
            if (clients.OpenSubKey(name + "\\shell\\open\\command", command) != ERROR_SUCCESS ||
                command.GetString("", text) != ERROR_SUCCESS)
                continue;
            // Variables are expanded with the profile that owns the hive, but only for this match;
            // the set receives the line as it was registered.
            if (IsSameOrInsideWindowsPath(
                    GetCommandExecutable(volume, volume.ExpandEnvironmentValue(text, profile)), location))
                lines.insert(text);
        }
    };
    for (const TWindowsProfile& profile : windows.GetProfiles()) {
        if (isCancelled && isCancelled())
            return;
        TWindowsHiveKey software;
        if (windows.OpenUserKey(profile, "Software", software) == ERROR_SUCCESS)
            collect(software, &profile);
    }
    if (isCancelled && isCancelled())
        return;
    TWindowsHiveKey software;
    if (windows.OpenLocalMachineKey("SOFTWARE", TRegistryView::Native, software) == ERROR_SUCCESS)
        collect(software, FirstProfile(windows));
}

// Walks a folder with an explicit stack instead of recursion and adds a command line for each
// shortcut whose target lies in the program folder. A folder that is not on the scanned drive,
// cannot be listed, or holds an unreadable shortcut is passed over without an error.
void ScanShortcutFolder(const TInstalledAppVolume& volume, const std::string& windowsFolder, bool recursive,
                        std::string_view location, TLines& lines,
                        const TInstalledAppCancellationCheck& isCancelled) {
    if (isCancelled && isCancelled())
        return;
    std::string folder;
    if (!volume.TryGetLocalFolder(windowsFolder, folder))
        return;
    struct TPending {
        std::string Tree;
        std::string Windows;
    };
    std::vector<TPending> pending{{folder, windowsFolder}};
    std::vector<std::string> files, folders;
    while (!pending.empty()) {
        // Moved out before the pop, which destroys the element; the pushes below may also
        // reallocate the stack.
        TPending current = std::move(pending.back());
        pending.pop_back();
        if (!ListFolder(current.Tree, files, folders))
            continue;
        for (const std::string& name : files) {
            if (isCancelled && isCancelled())
                return;
            // The length test comes first because size() - 4 would wrap around for a shorter name
            // and make substr throw.
            if (name.size() < 4 || !SameTextAscii(std::string_view(name).substr(name.size() - 4), ".lnk"))
                continue;
            TShellLink link;
            if (ReadShellLink(JoinPath(current.Tree, name), link) != ERROR_SUCCESS)
                continue;
            const std::string target = volume.NormalizeRegistryPath(link.TargetPath);
            // The quotes keep a target with spaces as one argument when the line is split later,
            // so "D:\My Apps\x.exe" --a yields two arguments, not three.
            if (IsSameOrInsideWindowsPath(target, location))
                lines.insert("\"" + target + "\" " + link.Arguments);
        }
        if (!recursive)
            continue;
        // Subfolders in listing order: pushed last first.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            pending.push_back({JoinPath(current.Tree, *it), current.Windows + "\\" + *it});
    }
}

// Start menus are walked with their subfolders, since programs often put shortcuts in a folder of
// their own; desktops and taskbar pins are read at the top level only. The order of the places
// does not affect the result, as the set sorts the lines.
void CollectShortcutCommands(const TInstalledAppVolume& volume, std::string_view location, TLines& lines,
                             const TInstalledAppCancellationCheck& isCancelled) {
    const TWindowsVolumeContext& windows = *volume.GetWindows();
    const TWindowsEnvironment& system = windows.GetSystemEnvironment();
    const auto& profiles = windows.GetProfiles();
    for (const TWindowsProfile& profile : profiles)
        ScanShortcutFolder(volume, profile.KnownFolders.Desktop, false, location, lines, isCancelled);
    ScanShortcutFolder(volume, JoinWindowsPath(system.Get("PUBLIC").value_or(""), "Desktop"), false, location,
                       lines, isCancelled);
    for (const TWindowsProfile& profile : profiles)
        ScanShortcutFolder(volume,
                           JoinWindowsPath(profile.KnownFolders.AppData, "Microsoft\\Windows\\Start Menu"),
                           true, location, lines, isCancelled);
    ScanShortcutFolder(
        volume, JoinWindowsPath(system.Get("ProgramData").value_or(""), "Microsoft\\Windows\\Start Menu"),
        true, location, lines, isCancelled);
    for (const TWindowsProfile& profile : profiles)
        ScanShortcutFolder(
            volume,
            JoinWindowsPath(profile.KnownFolders.AppData,
                            "Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar"),
            false, location, lines, isCancelled);
}

// HKLM wins over the profiles' HKCU, taken in profile order.
bool ReadCometPolicyPath(const TInstalledAppVolume& volume, const char* valueName, std::string& path) {
    path.clear();
    const TWindowsVolumeContext& windows = *volume.GetWindows();
    TWindowsHiveKey key;
    std::string value;
    if (windows.OpenLocalMachineKey(std::string("SOFTWARE\\") + kPolicyKey, TRegistryView::Native, key) ==
            ERROR_SUCCESS &&
        key.GetString(valueName, value) == ERROR_SUCCESS) {
        // True means that the policy value exists, even if its text expands to an empty path. The
        // resolver depends on this difference: a policy that is present but unusable still
        // displaces the command lines.
        path = ExpandBrowserPolicyPath(volume, value, FirstProfile(windows));
        return true;
    }
    // Reached also when the machine key exists but lacks this value, so the two policy values can
    // come from different hives.
    for (const TWindowsProfile& profile : windows.GetProfiles())
        if (windows.OpenUserKey(profile, std::string("Software\\") + kPolicyKey, key) == ERROR_SUCCESS &&
            key.GetString(valueName, value) == ERROR_SUCCESS) {
            path = ExpandBrowserPolicyPath(volume, value, &profile);
            return true;
        }
    return false;
}

// std::unique drops only neighbouring repeats, so the sort has to use the same case-insensitive
// comparison to bring spellings such as D:\Data and d:\data together.
void SortUniqueTexts(std::vector<std::string>& texts) {
    std::sort(texts.begin(), texts.end(), TWindowsTextLess{});
    texts.erase(std::unique(texts.begin(), texts.end(),
                            [](const std::string& a, const std::string& b) {
                                return SameNames(a, b, TNameComparison::CaseInsensitive);
                            }),
                texts.end());
}

} // namespace

bool IsCometApplicationFolder(const TInstalledAppInfo& app, std::string_view location) {
    if (!SameTextAscii(app.DisplayName, "Comet"))
        return false;
    std::string_view rest = location;
    while (!rest.empty() && (rest.back() == '\\' || rest.back() == '/'))
        rest.remove_suffix(1);
    for (const char* expected : {"Application", "Comet", "Perplexity"}) {
        const size_t cut = rest.find_last_of("\\/");
        const std::string_view name = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
        if (!SameTextAscii(name, expected))
            return false;
        // With no separator left the rest becomes empty, so a location with fewer than three names
        // fails at the next comparison.
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
    }
    return true;
}

bool TryGetSwitchValue(const TInstalledAppVolume& volume, std::string_view line, std::string_view name,
                       std::string& value) {
    value.clear();
    if (line.empty())
        return false;
    const std::string prefix = "--" + std::string(name) + "=";
    // The loop does not stop at the first match, so the last switch wins: --user-data-dir=D:\A
    // --user-data-dir=D:\B gives D:\B. Arguments after a bare -- are not switches and are ignored.
    for (const std::string& arg : SplitWindowsCommandLine(line)) {
        if (arg == "--")
            break;
        if (StartsWithText(arg, prefix))
            value = Replaced(volume.NormalizeRegistryPath(std::string_view(arg).substr(prefix.size())), '/',
                             '\\');
    }
    // A relative folder would depend on the working directory of the started process, which is not
    // known here. Only the final value is tested, so a relative last switch gives false even after
    // a rooted one.
    if (!value.empty() && !IsRooted(value))
        value.clear();
    return !value.empty();
}

std::string GetCommandExecutable(const TInstalledAppVolume& volume, std::string_view line) {
    const std::vector<std::string> args = SplitWindowsCommandLine(line);
    return args.empty() ? std::string() : volume.NormalizeRegistryPath(args.front());
}

std::string ExpandBrowserPolicyPath(const TInstalledAppVolume& volume, std::string_view value,
                                    const TWindowsProfile* profile) {
    // Percent variables are expanded first, then the ${name} forms from the table below. With
    // LOCALAPPDATA set to D:\L, ${local_app_data}\Comet becomes D:\L\Comet.
    std::string r = volume.ExpandEnvironmentValue(Trim(value), profile);
    const TWindowsVolumeContext* windows = volume.GetWindows();
    auto variable = [&](const char* name) -> std::string {
        if (!windows)
            return {};
        // A profile's environment takes the place of the system one; without a profile only the
        // system variables are available. A variable that is not set becomes an empty text.
        return (profile ? profile->Environment : windows->GetSystemEnvironment()).Get(name).value_or("");
    };
    const std::pair<const char*, std::string> variables[] = {
        {"machine_name", variable("COMPUTERNAME")},
        {"user_name", variable("USERNAME")},
        {"client_name", variable("CLIENTNAME")},
        {"documents", profile ? profile->KnownFolders.Documents : std::string()},
        {"global_app_data", variable("ProgramData")},
        {"local_app_data", variable("LOCALAPPDATA")},
        {"profile", variable("USERPROFILE")},
        {"program_files", variable("ProgramFiles")},
        {"roaming_app_data", variable("APPDATA")},
        {"session_name", variable("SESSIONNAME")},
        {"windows", variable("SystemRoot")},
    };
    for (const auto& [name, replacement] : variables)
        ReplaceAllText(r, "${" + std::string(name) + "}", replacement);
    // A name outside the table leaves its ${ behind. The path is then dropped as a whole, since a
    // partly expanded one would point to the wrong folder.
    if (r.find("${") != std::string::npos)
        return {};
    r = Replaced(volume.NormalizeRegistryPath(r), '/', '\\');
    return !r.empty() && !IsRooted(r) ? std::string() : r;
}

void ResolveChromiumDataFolders(std::string_view location, const std::vector<std::string>& commandLines,
                                const TInstalledAppVolume& volume, const TChromiumPolicy& policy,
                                std::vector<std::string>& userDataFolders,
                                std::vector<std::string>& cacheFolders) {
    userDataFolders.clear();
    cacheFolders.clear();
    // A policy overrides the command lines completely. If it is present with an empty path, the
    // list stays empty and the default folder is not added either.
    if (policy.HasUserData) {
        if (!policy.UserData.empty())
            userDataFolders.push_back(policy.UserData);
    } else {
        // The default folder counts when there are no command lines, or when at least one line
        // names no usable folder, because starting the browser through that line would use the
        // default. Two lines, one with --user-data-dir=D:\Data and one without the switch,
        // therefore give both folders.
        bool useDefault = commandLines.empty();
        for (const std::string& line : commandLines) {
            std::string folder;
            if (TryGetSwitchValue(volume, line, "user-data-dir", folder))
                userDataFolders.push_back(folder);
            else
                useDefault = true;
        }
        if (useDefault) {
            std::string parent(location);
            while (!parent.empty() && (parent.back() == '\\' || parent.back() == '/'))
                parent.pop_back();
            const size_t cut = parent.find_last_of("\\/");
            if (cut != std::string::npos)
                userDataFolders.push_back(parent.substr(0, cut) + "\\User Data");
        }
    }
    if (policy.HasCache) {
        if (!policy.Cache.empty())
            cacheFolders.push_back(policy.Cache);
    } else {
        // Unlike user data, the cache has no default here. A line without the switch adds nothing,
        // so the cache list can stay empty.
        for (const std::string& line : commandLines) {
            std::string folder;
            if (TryGetSwitchValue(volume, line, "disk-cache-dir", folder))
                cacheFolders.push_back(folder);
        }
    }
    SortUniqueTexts(userDataFolders);
    SortUniqueTexts(cacheFolders);
}

void FindCometDataFolders(const TInstalledAppVolume& volume, std::string_view location,
                          const TInstalledAppCancellationCheck& isCancelled,
                          std::vector<std::string>& userDataFolders, std::vector<std::string>& cacheFolders) {
    userDataFolders.clear();
    cacheFolders.clear();
    // The helpers below dereference the Windows context, so a volume without one has to leave
    // here, with both lists already emptied.
    if (!volume.GetWindows())
        return;
    TLines lines;
    CollectBrowserRegistrationCommands(volume, location, lines, isCancelled);
    CollectShortcutCommands(volume, location, lines, isCancelled);
    // A cancellation only cuts the collection short; the policies are still read and the folders
    // resolved from the lines gathered so far. If there are none, the default folder can appear,
    // so a result after cancellation is not complete.
    TChromiumPolicy policy;
    policy.HasUserData = ReadCometPolicyPath(volume, "UserDataDir", policy.UserData);
    policy.HasCache = ReadCometPolicyPath(volume, "DiskCacheDir", policy.Cache);
    ResolveChromiumDataFolders(location, std::vector<std::string>(lines.begin(), lines.end()), volume, policy,
                               userDataFolders, cacheFolders);
}

} // namespace bh
