/*
 * Builds a small Windows volume in a temporary folder, its registry hives written with HiveWriter,
 * loads a TWindowsVolumeContext from it and checks the answers. The first two tests share the
 * volume of MakeVolume, so an expected value there traces back to a folder or hive value written
 * by it, or to a default. The third test makes a volume without usable hives to pin the defaults
 * alone. Paths appear in two forms: Windows paths with a drive letter, and paths in the folder on
 * disk, which ToTreePath, MapPath and JoinLocation return.
 */
#include "storage/windows_volume_context.h"
#include "support/hive_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using test::HiveWriter;

const char* const kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// A Windows volume in a folder: the names on disk differ in case from the
// names Windows and its hives use.
void MakeVolume(const test::TempFolder& v) {
    v.MakeFolder("WINDOWS/system32/Config");
    v.MakeFolder("Users/Ann/appdata/ROAMING");
    v.MakeFolder("Users/Ann/appdata/Local");
    v.MakeFolder("Users/Public");
    v.MakeFolder("Users/Carol"); // no NTUSER.DAT: no profile
    v.MakeFolder("Users/bob");
    v.MakeFolder("Users/Default");
    v.MakeFolder("ProgramData");

    {
        HiveWriter software(v / "WINDOWS/system32/Config/software");
        // The folder on disk has no drive letter. The E: that the test expects is written in the
        // hives only here and in bob's ProfileImagePath.
        software.SetString("Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", "E:\\WINDOWS");
        const std::string profileList = "Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
        software.SetExpandString(profileList, "ProgramData", "%SystemDrive%\\ProgramData");
        // The hive writes "ann" where the disk has "Ann". The test expects the disk's spelling in
        // Name, Folder and WindowsFolder, so matching the SID to its folder must ignore case.
        software.SetExpandString(profileList + "\\S-1-5-21-1-1001", "ProfileImagePath",
                                 "%SystemDrive%\\Users\\ann");
        software.SetString(profileList + "\\S-1-5-21-1-1002", "ProfileImagePath", "E:\\Users\\bob");
        // An account whose profile lies outside Users and has no folder here; it must not add to
        // the two profiles expected.
        software.SetString(profileList + "\\S-1-5-18", "ProfileImagePath",
                           "%systemroot%\\system32\\config\\systemprofile");
        // The same key and value name stand in both places with different numbers, so the value
        // read tells which view was opened.
        software.SetDword("Vendor", "Bits", 64);
        software.SetDword("WOW6432Node\\Vendor", "Bits", 32);
        software.Commit();
    }
    {
        HiveWriter system(v / "WINDOWS/system32/Config/SYSTEM");
        // Current = 2 selects ControlSet002. The TEMP in ControlSet001 is a decoy that would show
        // up if the number were ignored.
        system.SetDword("Select", "Current", 2);
        system.SetString("ControlSet001\\Control\\Session Manager\\Environment", "TEMP", "wrong set");
        const std::string env = "ControlSet002\\Control\\Session Manager\\Environment";
        // TEMP is set for the system but TMP is not, which lets bob's two variables come from
        // different sources below.
        system.SetExpandString(env, "TEMP", "%SystemRoot%\\TEMP");
        system.SetString(env, "GOCACHE", "D:\\go-cache");
        system.SetString(env, "SYSTEMONLY", "sys");
        system.SetString(env, "windir", "F:\\Elsewhere"); // fixed by the volume itself
        system.Commit();
    }
    {
        HiveWriter ann(v / "Users/Ann/NTUSER.DAT");
        // The Downloads folder is stored under this GUID instead of a readable name. Its D: path
        // also serves the check for a folder on another drive.
        ann.SetString(kShellFolders, "{374DE290-123F-4565-9164-39C4925E467B}", "D:\\Downloads");
        ann.SetExpandString(kShellFolders, "AppData", "%USERPROFILE%\\AppData\\Roaming");
        ann.SetExpandString(kShellFolders, "Personal", "%USERPROFILE%\\OneDrive\\Documents");
        ann.SetExpandString("Environment", "TEMP", "%USERPROFILE%\\AppData\\Local\\Temp");
        ann.SetExpandString("Environment", "OneDrive", "%USERPROFILE%\\OneDrive");
        // LOCALAPPDATA is written in no hive, so this value expands only if the profile's own
        // folders are known before its Environment key is expanded.
        ann.SetExpandString("Environment", "GOCACHE", "%LOCALAPPDATA%\\go-build");
        // Must lose against the profile's real folder: the test still expects E:\Users\Ann.
        ann.SetString("Environment", "USERPROFILE", "X:\\not this");
        ann.Commit();
    }
    {
        HiveWriter bob(v / "Users/bob/ntuser.dat");
        // This hive has neither shell folders nor an Environment key, so bob shows the defaults
        // and the system's values. Its lower-case file name must be found as well.
        bob.AddKey("Software");
        bob.Commit();
    }
    {
        // Default has an NTUSER.DAT just as Ann does, and still must not be listed as a profile.
        HiveWriter defaultUser(v / "Users/Default/NTUSER.DAT");
        defaultUser.Commit();
    }
}

TEST(WindowsVolumeContextTest, ReadsTheVolumesOwnHivesAndFolders) {
    test::TempFolder v;
    MakeVolume(v);
    // The root is given with a trailing slash and must come back from GetVolumeRoot without it.
    TWindowsVolumeContextPtr context = TWindowsVolumeContext::Load(v.Path() + "/");
    ASSERT_TRUE(context);
    EXPECT_EQ(context->GetVolumeRoot(), v.Path());
    EXPECT_EQ(context->GetLetter(), 'E');
    EXPECT_EQ(context->GetCurrentControlSet(), "ControlSet002");

    const TWindowsEnvironment& system = context->GetSystemEnvironment();
    EXPECT_EQ(system.Get("SystemDrive").value_or(""), "E:");
    EXPECT_EQ(system.Get("SystemRoot").value_or(""), "E:\\WINDOWS");
    EXPECT_EQ(system.Get("windir").value_or(""), "E:\\WINDOWS");
    EXPECT_EQ(system.Get("ProgramData").value_or(""), "E:\\ProgramData");
    EXPECT_EQ(system.Get("ProgramFiles(x86)").value_or(""), "E:\\Program Files (x86)");
    EXPECT_EQ(system.Get("PUBLIC").value_or(""), "E:\\Users\\Public");
    EXPECT_EQ(system.Get("TEMP").value_or(""), "E:\\WINDOWS\\TEMP");
    EXPECT_EQ(context->ToTreePath(system.Get("SystemRoot").value_or("")), v / "WINDOWS");
    EXPECT_EQ(context->ToTreePath(system.Get("ProgramData").value_or("")), v / "ProgramData");

    const auto& profiles = context->GetProfiles();
    // Ends the test on a wrong count, because the references below index the list. Carol, Public,
    // Default and S-1-5-18 must all be absent.
    ASSERT_EQ(profiles.size(), 2u);
    const TWindowsProfile& ann = profiles[0];
    const TWindowsProfile& bob = profiles[1];
    EXPECT_EQ(ann.Name, "Ann");
    EXPECT_EQ(ann.Sid, "S-1-5-21-1-1001");
    EXPECT_EQ(ann.Folder, v / "Users/Ann");
    EXPECT_EQ(ann.WindowsFolder, "E:\\Users\\Ann");
    EXPECT_TRUE(ann.UserHive);
    EXPECT_EQ(bob.Name, "bob");
    EXPECT_EQ(bob.Sid, "S-1-5-21-1-1002");

    // Shell folders: from User Shell Folders, expanded, else the defaults.
    EXPECT_EQ(ann.KnownFolders.AppData, "E:\\Users\\Ann\\AppData\\Roaming");
    // Ann's hive names no local folder and no captures folder, so these two are defaults below her
    // profile, while AppData and Documents come from her hive.
    EXPECT_EQ(ann.KnownFolders.LocalAppData, "E:\\Users\\Ann\\AppData\\Local");
    EXPECT_EQ(ann.KnownFolders.Documents, "E:\\Users\\Ann\\OneDrive\\Documents");
    EXPECT_EQ(ann.KnownFolders.Downloads, "D:\\Downloads");
    EXPECT_EQ(ann.KnownFolders.Captures, "E:\\Users\\Ann\\Videos\\Captures");
    EXPECT_EQ(bob.KnownFolders.Desktop, "E:\\Users\\bob\\Desktop");
    // Mapped onto the volume with the names it holds; D: is another drive.
    EXPECT_EQ(context->ToTreePath(ann.KnownFolders.AppData), v / "Users/Ann/appdata/ROAMING");
    EXPECT_EQ(context->ToTreePath(ann.KnownFolders.LocalAppData), v / "Users/Ann/appdata/Local");
    const TWindowsMappedPath downloads = context->MapPath(ann.KnownFolders.Downloads);
    // A path on another drive gets an empty Path, so callers have to look at Place to learn why.
    EXPECT_EQ(downloads.Place, TWindowsPathPlace::OtherDrive);
    EXPECT_EQ(downloads.Path, "");
    // A folder that does not exist keeps the rest of its names as written.
    EXPECT_EQ(context->ToTreePath(ann.KnownFolders.Documents), v / "Users/Ann/OneDrive/Documents");

    // Environments: the profile's own over the system's.
    EXPECT_EQ(ann.Environment.Get("USERPROFILE").value_or(""), "E:\\Users\\Ann");
    EXPECT_EQ(ann.Environment.Get("APPDATA").value_or(""), "E:\\Users\\Ann\\AppData\\Roaming");
    EXPECT_EQ(ann.Environment.Get("TEMP").value_or(""), "E:\\Users\\Ann\\AppData\\Local\\Temp");
    EXPECT_EQ(ann.Environment.Get("TMP").value_or(""), "E:\\Users\\Ann\\AppData\\Local\\Temp");
    EXPECT_EQ(ann.Environment.Get("GOCACHE").value_or(""), "E:\\Users\\Ann\\AppData\\Local\\go-build");
    EXPECT_EQ(ann.Environment.Get("SYSTEMONLY").value_or(""), "sys");
    // The system's TEMP wins over the profile default. TMP, which no hive sets, falls back to the
    // Temp folder below bob's profile.
    EXPECT_EQ(bob.Environment.Get("TEMP").value_or(""), "E:\\WINDOWS\\TEMP");
    EXPECT_EQ(bob.Environment.Get("TMP").value_or(""), "E:\\Users\\bob\\AppData\\Local\\Temp");
    EXPECT_EQ(bob.Environment.Get("GOCACHE").value_or(""), "D:\\go-cache");
    // With a profile given, its variables apply; an unknown name such as %NOPE% stays in the text,
    // percent signs included.
    EXPECT_EQ(context->Expand("%OneDrive%\\x %NOPE%", &ann), "E:\\Users\\Ann\\OneDrive\\x %NOPE%");
    EXPECT_EQ(context->Expand("%OneDrive%"), "%OneDrive%"); // not a system variable

    // Other forms of paths.
    EXPECT_EQ(context->MapPath("C:\\Windows").Place, TWindowsPathPlace::OtherDrive);
    EXPECT_EQ(context->MapPath("\\\\server\\share").Place, TWindowsPathPlace::NotLocal);
    // A bare drive letter in lower case still means this volume and maps to its root.
    EXPECT_EQ(context->MapPath("e:").Path, v.Path());
    // Both separators are accepted and existing names take the disk's spelling: APPDATA\roaming
    // becomes appdata/ROAMING, while the missing Sub is kept as written.
    EXPECT_EQ(context->JoinLocation(ann.Folder, "APPDATA\\roaming/Sub"), v / "Users/Ann/appdata/ROAMING/Sub");
}

TEST(WindowsVolumeContextTest, RegistryViews) {
    test::TempFolder v;
    MakeVolume(v);
    TWindowsVolumeContextPtr context = TWindowsVolumeContext::Load(v.Path());
    TWindowsHiveKey key;
    uint32_t bits = 0;
    ASSERT_EQ(context->OpenLocalMachineKey("SOFTWARE\\Vendor", TRegistryView::Native, key), ERROR_SUCCESS);
    EXPECT_EQ(key.GetDword("Bits", bits), ERROR_SUCCESS);
    EXPECT_EQ(bits, 64u);
    // A leading backslash and a lower-case hive name are accepted. The 32-bit view leads the same
    // path to WOW6432Node\Vendor, hence 32 where the native view gave 64.
    ASSERT_EQ(context->OpenLocalMachineKey("\\software\\Vendor", TRegistryView::Wow32, key), ERROR_SUCCESS);
    EXPECT_EQ(key.GetDword("Bits", bits), ERROR_SUCCESS);
    EXPECT_EQ(bits, 32u);
    std::string text;
    // The hive has no key named CurrentControlSet; it has to be replaced by ControlSet002. GOCACHE
    // exists only in that set, so reading it proves the choice.
    ASSERT_EQ(context->OpenLocalMachineKey("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                                           TRegistryView::Native, key),
              ERROR_SUCCESS);
    EXPECT_EQ(key.GetString("GOCACHE", text), ERROR_SUCCESS);
    // Select lies beside the control sets and must open without any such replacement.
    EXPECT_EQ(context->OpenLocalMachineKey("SYSTEM\\Select", TRegistryView::Native, key), ERROR_SUCCESS);
    EXPECT_EQ(context->OpenLocalMachineKey("HARDWARE\\x", TRegistryView::Native, key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(context->OpenUserKey(context->GetProfiles()[0], "Environment", key), ERROR_SUCCESS);
    EXPECT_EQ(key.GetString("OneDrive", text), ERROR_SUCCESS);
    // The key returns the stored text unexpanded; expanding variables is a separate step.
    EXPECT_EQ(text, "%USERPROFILE%\\OneDrive");
}

TEST(WindowsVolumeContextTest, DefaultsWithoutHives) {
    test::TempFolder v;
    v.MakeFolder("Windows");
    // An unreadable NTUSER.DAT still makes dan a profile, only one without a UserHive. Carol in
    // MakeVolume has no such file and is not listed.
    v.WriteFile("Users/dan/NTUSER.DAT", "not a hive");
    v.MakeFolder("Users/dan/AppData/Local");
    TWindowsVolumeContextPtr context = TWindowsVolumeContext::Load(v.Path());
    // With no hive to name a letter or a control set, C and ControlSet001 are the defaults.
    EXPECT_EQ(context->GetLetter(), 'C');
    EXPECT_EQ(context->GetCurrentControlSet(), "ControlSet001");
    EXPECT_EQ(context->GetSystemEnvironment().Get("SystemRoot").value_or(""), "C:\\Windows");
    EXPECT_EQ(context->GetSystemEnvironment().Get("ProgramData").value_or(""), "C:\\ProgramData");
    ASSERT_EQ(context->GetProfiles().size(), 1u);
    const TWindowsProfile& dan = context->GetProfiles()[0];
    EXPECT_FALSE(dan.UserHive);
    // The SID comes from ProfileList in the SOFTWARE hive, so it is empty here.
    EXPECT_EQ(dan.Sid, "");
    EXPECT_EQ(dan.KnownFolders.Downloads, "C:\\Users\\dan\\Downloads");
    EXPECT_EQ(dan.Environment.Get("TEMP").value_or(""), "C:\\Users\\dan\\AppData\\Local\\Temp");
    EXPECT_EQ(context->ToTreePath(dan.Environment.Get("LOCALAPPDATA").value_or("")),
              v / "Users/dan/AppData/Local");
    TWindowsHiveKey key;
    // A hive that is not there gives the same error as a missing key, both for the machine and for
    // the user below.
    EXPECT_EQ(context->OpenLocalMachineKey("SOFTWARE\\Microsoft", TRegistryView::Native, key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(context->OpenUserKey(dan, "Environment", key), ERROR_FILE_NOT_FOUND);
}

} // namespace
} // namespace bh
