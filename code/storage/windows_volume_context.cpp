/*
 * Reads the registry hives of a Windows volume to learn its drive letter, control set, environment
 * and user profiles, then translates that system's paths into paths of the mounted tree. Load runs
 * the stages in order: the system stage fixes the letter and base environment, and every profile
 * starts from a copy of that environment. Key lookups go through OpenLocalMachineKey and
 * OpenUserKey, which imitate the registry's live layout on top of the hive files. Missing hives or
 * values lead to the usual Windows locations instead of an error.
 */
#include "storage/windows_volume_context.h"

#include "platform/known_folders.h"
#include "platform/text.h"
#include "storage/analysis_paths.h"

#include <algorithm>

namespace bh {

namespace {

// Variables the location table fixes: the hives' environments do not change them.
const char* const kFixedVariables[] = {"SystemRoot",      "windir",       "SystemDrive",       "ProgramData",
                                       "ALLUSERSPROFILE", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432",
                                       "PUBLIC",          "USERPROFILE",  "APPDATA",           "LOCALAPPDATA",
                                       "HOMEDRIVE",       "HOMEPATH",     "USERNAME"};

// Folders below Users that are no one's profile.
const char* const kNotProfiles[] = {"Default", "Default User", "Public", "All Users"};

bool IsFixedVariable(std::string_view name) {
    for (const char* fixed : kFixedVariables)
        if (SameNames(name, fixed, TNameComparison::CaseInsensitive))
            return true;
    return false;
}

// Both separators split, and empty or "." parts vanish: "a\.//b" gives a, b.
std::vector<std::string> SplitRelative(std::string_view relative) {
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < relative.size()) {
        size_t end = relative.find_first_of("\\/", pos);
        if (end == std::string_view::npos)
            end = relative.size();
        std::string_view name = relative.substr(pos, end - pos);
        if (!name.empty() && name != ".")
            names.emplace_back(name);
        pos = end + 1;
    }
    return names;
}

// Adds every string value of the key to the environment, expanded with what
// it holds so far; names in the environment already are replaced only with
// `replace`, and the fixed ones never.
void AddEnvironmentValues(const TWindowsHiveKey& key, TWindowsEnvironment& environment, bool replace) {
    // A key that cannot be listed adds nothing, and the environment stays as it was.
    std::vector<TRegValue> values;
    if (key.EnumValues(values) != ERROR_SUCCESS)
        return;
    for (const TRegValue& value : values) {
        std::string text;
        if (value.Name.empty() || IsFixedVariable(value.Name) || RegValueString(value, text) != ERROR_SUCCESS)
            continue;
        // Expansion comes before the store, so a value may extend the one it replaces: a user's
        // "%PATH%;C:\x" picks up the system's PATH. A reference to a value listed later stays as
        // written.
        if (value.Type == REG_EXPAND_SZ)
            text = environment.Expand(text);
        if (replace)
            environment.Set(value.Name, std::move(text));
        else
            environment.SetDefault(value.Name, std::move(text));
    }
}

} // namespace

TWindowsVolumeContext::TWindowsVolumeContext(std::string volumeRoot)
    : fVolumeRoot(TrimTrailingSeparators(volumeRoot)) {}

TWindowsVolumeContextPtr TWindowsVolumeContext::Load(const std::string& volumeRoot) {
    std::shared_ptr<TWindowsVolumeContext> context(new TWindowsVolumeContext(volumeRoot));
    // LoadSystem has to come first: LoadProfiles needs the drive letter, the software hive and the
    // system environment it prepares.
    context->LoadSystem();
    context->LoadProfiles();
    return context;
}

// No names give the drive's root with its backslash, as "C:" alone would mean the current folder
// on that drive; Users and ann give "C:\Users\ann".
std::string TWindowsVolumeContext::WindowsFormOf(const std::vector<std::string>& names) const {
    std::string path{fLetter, ':'};
    for (const auto& name : names)
        path += "\\" + name;
    if (names.empty())
        path += "\\";
    return path;
}

void TWindowsVolumeContext::LoadSystem() {
    // A hive that is absent leaves its member unset, which OpenLocalMachineKey answers with
    // ERROR_FILE_NOT_FOUND.
    const auto software = fResolver.Resolve(fVolumeRoot, {"Windows", "System32", "config", "SOFTWARE"});
    if (software.Found && software.Kind == fkFile)
        OpenWindowsHive(software.Path, fSoftware);
    const auto system = fResolver.Resolve(fVolumeRoot, {"Windows", "System32", "config", "SYSTEM"});
    if (system.Found && system.Kind == fkFile)
        OpenWindowsHive(system.Path, fSystem);

    // The letter is the one Windows gave its own volume, not where it is mounted now: a SystemRoot
    // of "D:\Windows" makes it D. This must precede the WindowsFormOf calls below, which build on
    // the letter.
    std::string systemRoot;
    TWindowsHiveKey current;
    TWindowsDrivePath parsed;
    if (OpenLocalMachineKey("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", TRegistryView::Native,
                            current) == ERROR_SUCCESS &&
        current.GetString("SystemRoot", systemRoot) == ERROR_SUCCESS &&
        ParseWindowsDrivePath(systemRoot, parsed))
        fLetter = parsed.Letter;
    else
        systemRoot.clear();
    // Covers both a missing value and one that is not on a drive letter; the letter then keeps its
    // initial value.
    if (systemRoot.empty())
        systemRoot = WindowsFormOf({"Windows"});

    // Current holds the number of the control set in use: 1 gives "ControlSet001". The range limit
    // keeps the number to three digits. This has to be settled before the Session Manager key is
    // opened through CurrentControlSet below.
    TWindowsHiveKey select;
    uint32_t currentSet = 0;
    if (fSystem && TWindowsHiveKey::Root(fSystem).OpenSubKey("Select", select) == ERROR_SUCCESS &&
        select.GetDword("Current", currentSet) == ERROR_SUCCESS && currentSet > 0 && currentSet < 1000) {
        char name[32];
        std::snprintf(name, sizeof name, "ControlSet%03u", currentSet);
        fControlSet = name;
    }

    TWindowsEnvironment& env = fSystemEnvironment;
    // Set before ProgramData is read, whose value may be written as "%SystemDrive%\ProgramData".
    env.Set("SystemDrive", std::string{fLetter, ':'});
    env.Set("SystemRoot", systemRoot);
    env.Set("windir", systemRoot);
    std::string programData;
    TWindowsHiveKey profileList;
    if (current.IsOpen() && current.OpenSubKey("ProfileList", profileList) == ERROR_SUCCESS &&
        profileList.GetString("ProgramData", programData) == ERROR_SUCCESS)
        programData = env.Expand(programData);
    // An empty text fails the parse as well, so this one test covers a missing value and one that
    // still holds an unknown variable in place of its drive.
    if (!ParseWindowsDrivePath(programData, parsed))
        programData = WindowsFormOf({"ProgramData"});
    env.Set("ProgramData", programData);
    env.Set("ALLUSERSPROFILE", programData);
    env.Set("ProgramFiles", WindowsFormOf({"Program Files"}));
    env.Set("ProgramW6432", WindowsFormOf({"Program Files"}));
    env.Set("ProgramFiles(x86)", WindowsFormOf({"Program Files (x86)"}));
    env.Set("PUBLIC", WindowsFormOf({"Users", "Public"}));
    TWindowsHiveKey sessionEnvironment;
    // Added last and without replacing, so the machine's own variables can refer to the ones above
    // but not change them.
    if (OpenLocalMachineKey("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                            TRegistryView::Native, sessionEnvironment) == ERROR_SUCCESS)
        AddEnvironmentValues(sessionEnvironment, env, false);
}

void TWindowsVolumeContext::LoadProfiles() {
    const auto users = fResolver.Resolve(fVolumeRoot, {"Users"});
    if (!users.Found || users.Kind != fkDirectory)
        return;
    for (const std::string& name : fResolver.ListFolders(users.Path)) {
        if (std::any_of(std::begin(kNotProfiles), std::end(kNotProfiles), [&](const char* other) {
                return SameNames(name, other, TNameComparison::CaseInsensitive);
            }))
            continue;
        // A folder counts as a profile only when it holds a user hive; other folders below Users
        // are passed over.
        const auto hive = fResolver.Resolve(users.Path, {name, "NTUSER.DAT"});
        if (!hive.Found || hive.Kind != fkFile)
            continue;
        TWindowsProfile profile;
        profile.Name = name;
        profile.Folder = JoinPath(users.Path, name);
        profile.WindowsFolder = WindowsFormOf({"Users", name});
        // The profile is kept whether or not its hive opens. Without a hive OpenUserKey fails, and
        // LoadProfile falls back to the default folders.
        OpenWindowsHive(hive.Path, profile.UserHive);
        fProfiles.push_back(std::move(profile));
    }
    // Sorted without regard to case, so the order of profiles does not depend on how the folders
    // were listed.
    std::sort(fProfiles.begin(), fProfiles.end(), [](const TWindowsProfile& a, const TWindowsProfile& b) {
        return CompareNames(a.Name, b.Name, TNameComparison::CaseInsensitive) < 0;
    });

    // The SIDs: ProfileList's entries whose image path is one of these folders.
    TWindowsHiveKey profileList;
    std::vector<std::string> sids;
    if (OpenLocalMachineKey("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
                            TRegistryView::Native, profileList) == ERROR_SUCCESS)
        profileList.EnumSubKeyNames(sids);
    for (const std::string& sid : sids) {
        TWindowsHiveKey entry;
        std::string imagePath;
        if (profileList.OpenSubKey(sid, entry) != ERROR_SUCCESS ||
            entry.GetString("ProfileImagePath", imagePath) != ERROR_SUCCESS)
            continue;
        // Both sides are compared as tree paths: "%SystemDrive%\Users\ann" is expanded, then
        // mapped onto the mounted volume. An image path on another drive maps to an empty string,
        // which the test below rejects.
        const std::string folder = ToTreePath(fSystemEnvironment.Expand(imagePath));
        // The first matching SID stays; a later entry with the same image path does not replace
        // it.
        for (TWindowsProfile& profile : fProfiles)
            if (profile.Sid.empty() && !folder.empty() &&
                SameNames(profile.Folder, folder, TNameComparison::CaseInsensitive))
                profile.Sid = sid;
    }
    for (TWindowsProfile& profile : fProfiles)
        LoadProfile(profile);
}

void TWindowsVolumeContext::LoadProfile(TWindowsProfile& profile) {
    TWindowsEnvironment& env = profile.Environment;
    // A copy, so that one user's variables reach neither the system environment nor another
    // profile.
    env = fSystemEnvironment;
    env.Set("USERPROFILE", profile.WindowsFolder);
    env.Set("HOMEDRIVE", std::string{fLetter, ':'});
    // Cuts off the letter and colon: "C:\Users\ann" leaves "\Users\ann", which together with
    // HOMEDRIVE gives the full path again.
    env.Set("HOMEPATH", profile.WindowsFolder.substr(2));
    env.Set("USERNAME", profile.Name);

    TWindowsHiveKey shellFolders;
    // The result needs no check here, because the lambda tests IsOpen before it reads a value.
    OpenUserKey(profile, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                shellFolders);
    // A value such as "%USERPROFILE%\Music" is expanded with the variables set above, so those
    // must come first. A missing or empty value gives the default place below the profile folder.
    auto folder = [&](const char* valueName, const char* relative) {
        std::string text;
        if (shellFolders.IsOpen() && shellFolders.GetString(valueName, text) == ERROR_SUCCESS) {
            text = env.Expand(text);
            if (!text.empty())
                return text;
        }
        return JoinWindowsPath(profile.WindowsFolder, relative);
    };
    TWindowsKnownFolders& known = profile.KnownFolders;
    known.AppData = folder("AppData", "AppData\\Roaming");
    known.LocalAppData = folder("Local AppData", "AppData\\Local");
    known.Desktop = folder("Desktop", "Desktop");
    known.Documents = folder("Personal", "Documents");
    known.Downloads = folder("{374DE290-123F-4565-9164-39C4925E467B}", "Downloads");
    known.Music = folder("My Music", "Music");
    known.Pictures = folder("My Pictures", "Pictures");
    known.Videos = folder("My Video", "Videos");
    known.Captures = folder("{EDC0FE71-98D8-4F4A-B920-C8DC133CB165}", "Videos\\Captures");
    // Set before the user's Environment key is read, whose values may refer to %APPDATA% or
    // %LOCALAPPDATA%.
    env.Set("APPDATA", known.AppData);
    env.Set("LOCALAPPDATA", known.LocalAppData);

    TWindowsHiveKey userEnvironment;
    // Replacing here lets a user's variable override the machine's of the same name; the fixed
    // variables are still left alone.
    if (OpenUserKey(profile, "Environment", userEnvironment) == ERROR_SUCCESS)
        AddEnvironmentValues(userEnvironment, env, true);
    // Applies only when neither the machine's nor the user's environment has set the variable.
    const std::string temp = JoinWindowsPath(known.LocalAppData, "Temp");
    env.SetDefault("TEMP", temp);
    env.SetDefault("TMP", temp);
}

DWORD TWindowsVolumeContext::OpenLocalMachineKey(std::string_view path, TRegistryView view,
                                                 TWindowsHiveKey& key) const {
    // Cleared first, so a key left open by an earlier call is not mistaken for the result when
    // this one fails.
    key = {};
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    // Only the first component picks the hive. Without a backslash `root` is the whole path and
    // `rest` is empty, which asks for the hive's root key.
    const size_t slash = path.find('\\');
    const std::string_view root = path.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (SameNames(root, "SOFTWARE", TNameComparison::CaseInsensitive)) {
        if (!fSoftware)
            return ERROR_FILE_NOT_FOUND;
        // The 32-bit view lives in a subtree of the same hive: "SOFTWARE\X" becomes
        // "WOW6432Node\X". The path must therefore be given without that node when Wow32 is asked
        // for.
        const std::string redirected =
            (view == TRegistryView::Wow32 ? "WOW6432Node\\" : "") + std::string(rest);
        return TWindowsHiveKey::Root(fSoftware).OpenSubKey(redirected, key);
    }
    if (SameNames(root, "SYSTEM", TNameComparison::CaseInsensitive)) {
        if (!fSystem)
            return ERROR_FILE_NOT_FOUND;
        // CurrentControlSet is a link that exists only in a running system, so the chosen set
        // takes its place: "CurrentControlSet\Control" becomes "ControlSet001\Control" when set 1
        // is current. A path naming a numbered set passes unchanged.
        const size_t next = rest.find('\\');
        std::string mapped(rest);
        if (SameNames(rest.substr(0, next), "CurrentControlSet", TNameComparison::CaseInsensitive))
            mapped = fControlSet + (next == std::string_view::npos ? "" : std::string(rest.substr(next)));
        return TWindowsHiveKey::Root(fSystem).OpenSubKey(mapped, key);
    }
    return ERROR_FILE_NOT_FOUND;
}

DWORD TWindowsVolumeContext::OpenUserKey(const TWindowsProfile& profile, std::string_view path,
                                         TWindowsHiveKey& key) const {
    key = {};
    if (!profile.UserHive)
        return ERROR_FILE_NOT_FOUND;
    return TWindowsHiveKey::Root(profile.UserHive).OpenSubKey(path, key);
}

std::string TWindowsVolumeContext::Expand(std::string_view text, const TWindowsProfile* profile) const {
    // Without a profile, user variables such as %APPDATA% are unknown and stay in the text as
    // written.
    return profile ? profile->Environment.Expand(text) : fSystemEnvironment.Expand(text);
}

TWindowsMappedPath TWindowsVolumeContext::MapPath(std::string_view windowsPath) const {
    TWindowsDrivePath parsed;
    if (!ParseWindowsDrivePath(windowsPath, parsed))
        return {};
    // The letter comes out of the parser upper-cased, so "c:\x" and "C:\x" land on the same
    // volume. Another letter is reported as such, with no path, since its volume is not known
    // here.
    if (parsed.Letter != fLetter)
        return {{}, TWindowsPathPlace::OtherDrive};
    // Whether the file was found is not passed on: OnVolume says that the letter matches, not that
    // the path exists.
    return {fResolver.Resolve(fVolumeRoot, parsed.Names).Path, TWindowsPathPlace::OnVolume};
}

// Folds relative, network and other-drive paths into one empty string, for callers that need no
// reason; call MapPath to tell them apart.
std::string TWindowsVolumeContext::ToTreePath(std::string_view windowsPath) const {
    TWindowsMappedPath mapped = MapPath(windowsPath);
    return mapped.Place == TWindowsPathPlace::OnVolume ? mapped.Path : std::string();
}

std::string TWindowsVolumeContext::JoinLocation(const std::string& treeFolder,
                                                std::string_view relative) const {
    // An empty folder stays empty, so the result of a failed ToTreePath can be passed in directly
    // without turning into a path of its own.
    if (treeFolder.empty())
        return {};
    return fResolver.Resolve(std::string(TrimTrailingSeparators(treeFolder)), SplitRelative(relative)).Path;
}

} // namespace bh
