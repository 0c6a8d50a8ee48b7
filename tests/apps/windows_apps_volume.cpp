/*
 * Builds a small Windows volume in a temporary folder, as input for the discovery of installed
 * applications. The constructor first makes the folders and files, then a machine hive and one
 * user's hive that refer to them by Windows paths, then shortcuts and the Steam and Epic
 * manifests, and on request a registry of Store packages. The pieces depend on each other by path:
 * a changed folder name has to be changed in the hives and manifests too. Each hive is committed
 * after its last value. Target presents the result as an NTFS volume whose names are compared
 * without regard to case.
 */
#include "windows_apps_volume.h"

#include "apps/msi_evidence.h"
#include "platform/store_packages.h"
#include "support/hive_builder.h"
#include "support/shell_link_builder.h"

#include <filesystem>

namespace bh::test {

// The SID ties the user's data together: it names the profile in ProfileList and also the owner of
// a component and of a managed product.
const char kAnnSid[] = "S-1-5-21-1-1001";
// The product codes serve in two forms: with braces as names of Uninstall keys and in MsiExec
// commands, and packed by PackMsiGuid in the Installer keys.
const char kToolsCode[] = "{AAAAAAAA-0000-0000-0000-000000000001}";
const char kHelpCode[] = "{BBBBBBBB-0000-0000-0000-000000000002}";
const char kExtraCode[] = "{CCCCCCCC-0000-0000-0000-000000000003}";
const char kWanderCode[] = "{DDDDDDDD-0000-0000-0000-000000000004}";

namespace {

// Paths start at the root of their hive. The machine hive is the Software key itself and so has no
// such prefix, while the user's hive needs one. The closing backslash lets Register append the
// key's name directly.
const std::string kUninstall = "Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kUninstall32 = "WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kUserUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

struct Entry {
    std::string Key;
    std::string DisplayName;
    std::string Publisher;
    std::string InstallLocation;
    // An entry that does not name a command gets this one. Passing an empty string instead leaves
    // the value out of the hive, as Keeper does.
    std::string UninstallString = "\"C:\\uninstall.exe\"";
};

// An empty field writes no value at all, so a missing value can be told from a blank one: Nameless
// has no DisplayName, while Blank has one of three spaces. The key is added first and exists even
// when no value follows.
void Register(HiveWriter& hive, const std::string& keys, const Entry& e) {
    const std::string key = keys + e.Key;
    hive.AddKey(key);
    if (!e.DisplayName.empty())
        hive.SetString(key, "DisplayName", e.DisplayName);
    if (!e.Publisher.empty())
        hive.SetString(key, "Publisher", e.Publisher);
    if (!e.InstallLocation.empty())
        hive.SetString(key, "InstallLocation", e.InstallLocation);
    if (!e.UninstallString.empty())
        hive.SetString(key, "UninstallString", e.UninstallString);
}

} // namespace

WindowsAppsVolume::WindowsAppsVolume(bool storePackages) {
    const TempFolder& v = fRoot;
    // Several names here differ in case from the paths that refer to them, such as "Games/steam"
    // against "C:\Games\Steam". Some folders are named by no registration and can only be found by
    // other means, such as nodejs and the Comet folder under Profiles.
    for (const char* folder : {"Windows/System32/config",
                               "Program Files/Example/Editor/help",
                               "Program Files/Example/Tools",
                               "Program Files/Hidden",
                               "Program Files/Office",
                               "Program Files/Dup",
                               "Program Files/Vendor/Child",
                               "Program Files/IconApp",
                               "Program Files/nodejs",
                               "Program Files/Common Files/Shared",
                               "Program Files/WindowsApps/App_1.0_x64__abc/sub",
                               "Program Files/WindowsApps/Framework_1.0_x64__abc",
                               "Program Files (x86)/Embarcadero/Studio/23.0",
                               "Users/Public/Documents/Embarcadero/Studio/23.0",
                               "Users/Ann/AppData/Roaming/npm",
                               "Users/Ann/AppData/Roaming/Code",
                               "Users/Ann/Desktop",
                               "Users/Ann/AppData/Local/Packages/App_abc",
                               "Users/Ann/AppData/Local/Programs/Microsoft VS Code",
                               "Users/Ann/AppData/Local/Perplexity/Comet/Application",
                               "Users/Ann/AppData/Local/Perplexity/Comet/User Data",
                               "Users/Ann/AppData/Local/CometCache",
                               "Profiles/Comet",
                               "Games/steam/steamapps/common/Portal 2/redist",
                               "Games/Epic/Fortnite/FortniteGame/Binaries/Win64",
                               "Games/Epic/Rocket",
                               "ProgramData/Epic/EpicGamesLauncher/Data/Manifests"})
        v.MakeFolder(folder);
    // The files only need to exist where an icon, a launch path or a product icon points to them.
    v.WriteFile("Program Files/IconApp/app.exe", "MZ");
    v.WriteFile("Games/Epic/Fortnite/FortniteGame/Binaries/Win64/Fortnite.exe", "MZ");
    v.WriteFile("Windows/Installer/{BBBB}/help.ico", "icon");

    HiveWriter software(v / "Windows/System32/config/SOFTWARE");
    const std::string current = "Microsoft\\Windows NT\\CurrentVersion";
    // This makes C: the letter of the volume, so C: paths in the hives lead below its root, while
    // D: paths lead to a drive that is not there.
    software.SetString(current, "SystemRoot", "C:\\Windows");
    software.SetDword(current, "CurrentMajorVersionNumber", 10);
    // The variable has to be expanded before the profile can be found: "%SystemDrive%\Users\Ann"
    // becomes "C:\Users\Ann", the folder that holds the user's hive.
    software.SetExpandString(current + "\\ProfileList\\" + kAnnSid, "ProfileImagePath",
                             "%SystemDrive%\\Users\\Ann");

    Entry editor{"Editor", "Example Editor 7", "Example Corp", "C:\\Program Files\\Example\\Editor\\"};
    Register(software, kUninstall, editor);
    software.SetDword(kUninstall + "Editor", "EstimatedSize", 1);
    // The number after the comma is an icon index and not part of the file's name.
    software.SetString(kUninstall + "Editor", "DisplayIcon",
                       "C:\\Program Files\\Example\\Editor\\editor.exe,3");
    // From here to Keeper the entries share one folder and differ in what is special about them: a
    // system component, one that may not be removed, a blank name, no name and no uninstall
    // command.
    Register(software, kUninstall, {"Hidden", "Hidden Tool", "X", "C:\\Program Files\\Hidden"});
    software.SetDword(kUninstall + "Hidden", "SystemComponent", 1);
    Register(software, kUninstall, {"Fixed", "Fixed Tool", "X", "C:\\Program Files\\Hidden"});
    software.SetDword(kUninstall + "Fixed", "NoRemove", 1);
    Register(software, kUninstall, {"Blank", "   ", "X", "C:\\Program Files\\Hidden"});
    Register(software, kUninstall, {"Nameless", "", "X", "C:\\Program Files\\Hidden"});
    Register(software, kUninstall, {"Keeper", "Keeper", "X", "C:\\Program Files\\Hidden", ""});

    // This command uses /I where the other Installer products use /X, so the product code has to
    // be recognised after either switch.
    Register(software, kUninstall,
             {kToolsCode, "Example Tools", "Example Corp", "C:\\Program Files\\Example\\Tools",
              std::string("MsiExec.exe /I") + kToolsCode});
    software.SetDword(kUninstall + kToolsCode, "WindowsInstaller", 1);
    software.SetString(kUninstall + kToolsCode, "EstimatedSize", "12"); // not an integer
    Register(
        software, kUninstall,
        {kHelpCode, "Example Editor Help", "Example Corp", "", std::string("MsiExec.exe /X") + kHelpCode});
    software.SetDword(kUninstall + kHelpCode, "WindowsInstaller", 1);
    software.SetDword(kUninstall + kHelpCode, "EstimatedSize", 0xFFFFFFFFu); // negative
    Register(
        software, kUninstall,
        {kExtraCode, "Example Editor Extra", "Example Corp", "", std::string("MsiExec.exe /X") + kExtraCode});
    software.SetDword(kUninstall + kExtraCode, "WindowsInstaller", 1);
    Register(software, kUninstall,
             {kWanderCode, "Example Editor Wander", "Example Corp", "",
              std::string("MsiExec.exe /X") + kWanderCode});
    software.SetDword(kUninstall + kWanderCode, "WindowsInstaller", 1);
    // With SystemRoot set to "C:\Windows", this expands to the help.ico written above. The product
    // is found by its packed code, not by the name of its Uninstall key.
    software.SetString("Classes\\Installer\\Products\\" + PackMsiGuid(kHelpCode), "ProductIcon",
                       "%SystemRoot%\\Installer\\{BBBB}\\help.ico");

    // Components: Help has two of three locations in the Editor's folder;
    // Wander one of two; a registry path and a user's component add nothing.
    const std::string components =
        "Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\";
    // A component's key holds one value per product: its name is the packed product code and its
    // data the path of the installed file.
    auto component = [&](const std::string& sid, const std::string& packed, const char* product,
                         const std::string& path) {
        software.SetString("Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\" + sid +
                               "\\Components\\" + packed,
                           PackMsiGuid(product), path);
    };
    component("S-1-5-18", "11111111111111111111111111111111", kHelpCode,
              "C:\\Program Files\\Example\\Editor\\help\\a.chm");
    // The same folder as in the first component, written in lower case with forward slashes. It
    // counts as a second hit only if both spellings are brought to one form.
    component("S-1-5-18", "22222222222222222222222222222222", kHelpCode,
              "c:/program files/example/editor/help/b.chm");
    component("S-1-5-18", "33333333333333333333333333333333", kHelpCode, "C:\\Windows\\System32\\helper.dll");
    // Were this registry path counted as a location, Help would have two of four in the Editor's
    // folder, a mere half, instead of two of three.
    component("S-1-5-18", "44444444444444444444444444444444", kHelpCode, "02:\\Software\\Example\\Help");
    component("S-1-5-18", "55555555555555555555555555555555", kWanderCode,
              "C:\\Program Files\\Example\\Editor\\w.dll");
    // The path on D: leaves Wander with one of two locations in the Editor's folder, exactly half,
    // against two thirds for Help.
    component("S-1-5-18", "66666666666666666666666666666666", kWanderCode, "D:\\Elsewhere\\w.dll");
    component("S-1-5-18", "77777777777777777777777777777777", kToolsCode,
              "C:\\Program Files\\Example\\Tools\\t.dll");
    // This path lies in the Editor's folder too, but it is recorded under the user's SID and not
    // under S-1-5-18 like the others.
    component(kAnnSid, "88888888888888888888888888888888", kExtraCode,
              "C:\\Program Files\\Example\\Editor\\x.dll");
    software.AddKey("Microsoft\\Windows\\CurrentVersion\\Installer\\Managed\\" + std::string(kAnnSid) +
                    "\\Installer\\Products\\" + PackMsiGuid(kExtraCode));

    // A suite of differently named parts in one folder, one registration in
    // both views, parent and child folders of two vendors.
    Register(software, kUninstall,
             {"SuiteWord", "Office Suite Word", "Office Co", "C:\\Program Files\\Office"});
    // The sizes of the two parts differ, so a sum of 500 can be told from either part's own
    // figure.
    software.SetDword(kUninstall + "SuiteWord", "EstimatedSize", 300);
    Register(software, kUninstall,
             {"SuiteExcel", "Office Suite Excel", "Office Co", "C:\\Program Files\\Office"});
    software.SetDword(kUninstall + "SuiteExcel", "EstimatedSize", 200);
    Register(software, kUninstall, {"Dup", "Dup Tool", "Dup Co", "C:\\Program Files\\Dup"});
    // Besides the registry view, only the case of the name differs from the entry above.
    Register(software, kUninstall32, {"Dup", "DUP TOOL", "Dup Co", "C:\\Program Files\\Dup"});
    Register(software, kUninstall32, {"Child", "Child App", "Other Co", "C:\\Program Files\\Vendor\\Child"});
    Register(software, kUninstall, {"Parent", "Parent Suite", "Vendor Co", "C:\\Program Files\\Vendor"});
    // Folders that others have claimed, shared roots, another drive.
    Register(software, kUninstall,
             {"PortalRedist", "Portal Redist", "X", "C:\\Games\\Steam\\steamapps\\common\\Portal 2\\redist"});
    // The folder lies inside that of the Store package App, which is registered only when
    // storePackages is set.
    Register(software, kUninstall,
             {"PackagePart", "Package Part", "X", "C:\\Program Files\\WindowsApps\\App_1.0_x64__abc\\sub"});
    Register(software, kUninstall,
             {"Shared", "Shared Thing", "X", "C:\\Program Files\\Common Files\\Shared"});
    Register(software, kUninstall, {"Elsewhere", "Elsewhere", "X", "D:\\Apps\\Elsewhere"});
    // Found by its icon, by its name, and Embarcadero's shared data.
    Register(software, kUninstall, {"IconApp", "Icon App", "X", ""});
    // The path has to be freed of its quotes and of the resource number behind them. It then leads
    // to the app.exe written above, the only hint at a folder, since InstallLocation is empty.
    software.SetString(kUninstall + "IconApp", "DisplayIcon", "\"C:\\Program Files\\IconApp\\app.exe\",-101");
    // Without a location or an icon only the name is left, and it has to match the folder "nodejs"
    // although it is written with a dot.
    Register(software, kUninstall, {"Node", "Node.js", "Node.js Foundation", ""});
    // The install path ends in "Embarcadero\Studio\23.0", and the same ending exists below the
    // public documents, which is how the shared data can be matched to this version.
    Register(software, kUninstall32,
             {"Studio", "RAD Studio 12", "Embarcadero Technologies",
              "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0"});

    // Comet: policies, a machine registration with a user-data switch.
    software.SetString("Policies\\Perplexity\\Comet", "DiskCacheDir", "${local_app_data}\\CometCache");
    // The value name is empty because a key's default value holds the command. A machine-wide
    // entry with %LOCALAPPDATA% has no single meaning, so it has to be expanded for a user's
    // profile.
    software.SetString("Clients\\StartMenuInternet\\Comet.M\\shell\\open\\command", "",
                       "\"%LOCALAPPDATA%\\Perplexity\\Comet\\Application\\comet.exe\"");
    // This is a counterexample: it carries the data folder switch, but its program is not Comet.
    software.SetString("Clients\\StartMenuInternet\\Other\\shell\\open\\command", "",
                       "\"C:\\Program Files\\Other\\other.exe\" --user-data-dir=C:\\Other");
    software.Commit();

    HiveWriter ann(v / "Users/Ann/ntuser.dat");
    // Here %LOCALAPPDATA% means the folder of the hive's owner, "C:\Users\Ann\AppData\Local", and
    // not that of the account running the test.
    Register(ann, kUserUninstall,
             {"Comet", "Comet", "Perplexity", "%LOCALAPPDATA%\\Perplexity\\Comet\\Application",
              "\"C:\\Users\\Ann\\AppData\\Local\\Perplexity\\Comet\\Application\\setup.exe\" --uninstall"});
    Register(ann, kUserUninstall,
             {"{771FD6B0-FA20-440A-A002-3B3BAC16DC50}_is1", "Microsoft Visual Studio Code (User)",
              "Microsoft Corporation", "C:\\Users\\Ann\\AppData\\Local\\Programs\\Microsoft VS Code\\"});
    // This location and the next are as wide as a profile or its Roaming folder. Taken as an
    // application's own, they would swallow the data of others, such as npm and Code.
    Register(ann, kUserUninstall, {"Profile", "Whole Profile", "X", "C:\\Users\\Ann"});
    Register(ann, kUserUninstall, {"Roaming", "Roaming Thing", "X", "C:\\Users\\Ann\\AppData\\Roaming"});
    // The spelling differs in case and slashes from "C:\Games\Steam" in the library list, yet both
    // mean one folder, whose games should not appear twice.
    ann.SetString("Software\\Valve\\Steam", "SteamPath", "c:/games/steam");
    ann.Commit();
    // The data folder is quoted, uses forward slashes and is followed by another switch, so the
    // value has to end at the closing quote. It leads to "Profiles/Comet", outside the user's
    // profile.
    v.WriteFile("Users/Ann/Desktop/Comet.lnk",
                ShellLinkBytes("C:\\Users\\Ann\\AppData\\Local\\Perplexity\\Comet\\Application\\comet.exe",
                               "--user-data-dir=\"C:/Profiles/Comet\" --profile-directory=Default"));
    v.WriteFile("Users/Ann/Desktop/Other.lnk",
                ShellLinkBytes("C:\\Program Files\\Other\\other.exe", "--user-data-dir=C:\\Other"));

    // Steam: the Steam folder listed again and a library on another drive.
    v.WriteFile(
        "Games/steam/steamapps/libraryfolders.vdf",
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Games\\\\Steam\"\n\t}\n\t\"1\"\n\t{\n"
        "\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n\t}\n}\n");
    // The installdir is only a folder name. Below the library's "steamapps/common" it gives the
    // "Portal 2" folder made above.
    v.WriteFile("Games/steam/steamapps/appmanifest_620.acf",
                "\"AppState\"\n{\n\t\"appid\"\t\t\"620\"\n\t\"name\"\t\t\"Portal "
                "2\"\n\t\"installdir\"\t\t\"Portal 2\"\n}\n");

    // Epic: one with its executable, one without AppName or CatalogItemId in
    // UTF-16, one naming the Steam game's folder.
    const std::string manifests = "ProgramData/Epic/EpicGamesLauncher/Data/Manifests/";
    // LaunchExecutable is relative to InstallLocation, and the two together name the Fortnite.exe
    // written above.
    v.WriteFile(manifests + "A1.item",
                "{\"DisplayName\": \"Fortnite\", \"AppName\": \"Fortnite\", \"CatalogItemId\": \"c1\", "
                "\"InstallLocation\": \"C:\\\\Games\\\\Epic\\\\Fortnite\", \"LaunchExecutable\": "
                "\"FortniteGame/Binaries/Win64/Fortnite.exe\"}");
    // The location ends in a backslash, and Missing.exe is not created, so the executable cannot
    // confirm this entry.
    const std::string rocket =
        "{\"DisplayName\": \"Rocket League\", \"InstallLocation\": \"C:\\\\Games\\\\Epic\\\\Rocket\\\\\", "
        "\"LaunchExecutable\": \"Missing.exe\"}";
    // The text starts with the byte order mark of little-endian UTF-16, and each character gets a
    // zero byte behind it, so 'D' becomes 44 00. This holds for ASCII text only.
    std::string utf16 = "\xFF\xFE";
    for (char c : rocket)
        utf16 += std::string{c, '\0'};
    v.WriteFile(manifests + "B2.item", utf16);
    v.WriteFile(manifests + "C3.item",
                "{\"DisplayName\": \"Portal Clone\", \"AppName\": \"Clone\", \"InstallLocation\": "
                "\"C:\\\\Games\\\\Steam\\\\steamapps\\\\common\\\\Portal 2\"}");
    // This is valid JSON, but its root is an array, so there are no members to read an application
    // from.
    v.WriteFile(manifests + "D4.item", "[\"not an object\"]");

    if (storePackages) {
        TStorePackageRegistry registry;
        // Unlike the paths in the hives, the package paths are those of the host, below the
        // temporary folder.
        registry.PackageStorePaths = {v / "Program Files/WindowsApps"};
        TStorePackage app;
        app.FullName = "App_1.0_x64__abc";
        app.Name = "App";
        // The family name is also the name of the folder under the user's
        // "AppData/Local/Packages", which links the package to its data.
        app.FamilyName = "App_abc";
        // The name is a reference to a resource and not text fit for display.
        app.DisplayName = "ms-resource:AppName";
        app.PublisherDisplayName = "App Publisher";
        app.InstallPath = v / "Program Files/WindowsApps/App_1.0_x64__abc";
        app.Dependencies = {"Framework_1.0_x64__abc"};
        TStorePackage framework;
        framework.FullName = "Framework_1.0_x64__abc";
        framework.Name = "Framework";
        framework.FamilyName = "Framework_abc";
        framework.IsFramework = true;
        framework.InstallPath = v / "Program Files/WindowsApps/Framework_1.0_x64__abc";
        // The framework stands before the application that depends on it, so a reader that simply
        // takes the first package gets the wrong one.
        registry.Packages = {framework, app};
        SaveStorePackageRegistry(registry);
    }
}

// The link is kept out of the constructor, so only a test that calls this gets a folder reachable
// by two paths. A second call on the same volume throws, because the link already exists.
void WindowsAppsVolume::WriteLinkedFolder() const {
    fRoot.MakeFolder("Elsewhere/Data");
    std::filesystem::create_directory_symlink(fRoot / "Elsewhere", fRoot / "Users/Ann/Linked");
}

// The comparison has to ignore case, since the hives and manifests spell some folders differently
// from the disk.
TAnalysisTargetPtr WindowsAppsVolume::Target() const {
    return TAnalysisTarget::Create(Root(), TNameComparison::CaseInsensitive,
                                   {.VolumeRoot = Root(), .FileSystemName = "NTFS"});
}

} // namespace bh::test
