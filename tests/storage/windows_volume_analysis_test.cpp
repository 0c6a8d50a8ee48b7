// A Windows volume analysed end to end: an NTFS image made with mkntfs and
// filled through ntfs-3g, with two profiles whose hives are made here, read
// by the master-file-table road; and the same folders on a tmpfs, where the
// Windows-only rows stay empty.

#include "foundation/scan_target.h"
#include "scan/indexed_folder.h"
#include "storage/analysis_test_support.h"
#include "storage/consumer_review_list.h"
#include "storage/consumer_storage_collection.h"
#include "storage/consumer_storage_service.h"
#include "storage/iis_storage_rows.h"
#include "storage/scan_lookup.h"
#include "support/hive_builder.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"
#include "volume/ntfs_reader.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <list>

namespace bh {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

constexpr int64_t kMiB = 1 << 20;
// These key paths are relative to a user's own hive, NTUSER.DAT, which Windows shows as
// HKEY_CURRENT_USER; that is why they begin at Software.
const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const char kLxss[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Lxss";
const char kOneDriveAccounts[] = "Software\\Microsoft\\OneDrive\\Accounts";

// Creates a file of exactly size bytes along with its missing parent folders, and returns the full
// path. The content is the letter w in chunks of 64 KiB, the last one cut short: 9 MiB takes 144
// full chunks, 5000 bytes one partial write, and size 0 leaves an empty file because the loop body
// never runs.
std::string Write(const std::string& volume, const std::string& relative, int64_t size, int64_t daysOld = 0) {
    const std::string path = volume + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    {
        // The enclosing block closes the stream before SetModified runs; a later flush would move
        // the modification time back to the present.
        std::ofstream out(path, std::ios::binary);
        const std::string chunk(64 * 1024, 'w');
        for (int64_t left = size; left > 0; left -= static_cast<int64_t>(chunk.size()))
            out.write(chunk.data(), static_cast<std::streamsize>(std::min<int64_t>(left, chunk.size())));
    }
    if (daysOld)
        test::SetModified(path, test::UnixNow() - daysOld * test::kDay);
    return path;
}

// The folders of the volume; hives and the large IIS logs only where asked.
void MakeVolume(const std::string& v, bool withHives, bool largeLogs) {
    if (withHives) {
        fs::create_directories(v + "/Windows/System32/config");
        {
            test::HiveWriter software(v + "/Windows/System32/config/SOFTWARE");
            const std::string current = "Microsoft\\Windows NT\\CurrentVersion";
            software.SetString(current, "SystemRoot", "C:\\Windows");
            // The two ProfileList entries are the two profiles the test counts. Neither hive
            // stores SystemDrive, so the reader has to supply that variable itself.
            software.SetExpandString(current + "\\ProfileList\\S-1-5-21-1-1001", "ProfileImagePath",
                                     "%SystemDrive%\\Users\\ann");
            software.SetExpandString(current + "\\ProfileList\\S-1-5-21-1-1002", "ProfileImagePath",
                                     "%SystemDrive%\\Users\\bob");
            software.Commit();
        }
        {
            test::HiveWriter system(v + "/Windows/System32/config/SYSTEM");
            // Select\Current names the control set in use: 1 means ControlSet001, so the
            // Environment key below has to sit under that name.
            system.SetDword("Select", "Current", 1);
            system.SetExpandString("ControlSet001\\Control\\Session Manager\\Environment", "TEMP",
                                   "%SystemRoot%\\Temp");
            system.Commit();
        }
        fs::create_directories(v + "/Users/ann");
        {
            test::HiveWriter ann(v + "/Users/ann/NTUSER.DAT");
            ann.SetExpandString(kShellFolders, "AppData", "%USERPROFILE%\\AppData\\Roaming");
            ann.SetExpandString(kShellFolders, "Local AppData", "%USERPROFILE%\\AppData\\Local");
            ann.SetExpandString(kShellFolders, "{374DE290-123F-4565-9164-39C4925E467B}",
                                "%USERPROFILE%\\Downloads");
            ann.SetExpandString("Environment", "OneDrive", "%USERPROFILE%\\OneDrive");
            // Repeats the folder that the OneDrive variable above already names; the row is still
            // expected to list it once.
            ann.SetString(std::string(kOneDriveAccounts) + "\\Personal", "UserFolder",
                          "C:\\Users\\ann\\OneDrive");
            ann.SetString(std::string(kOneDriveAccounts) + "\\Business1", "UserFolder",
                          "C:\\Users\\ann\\OneDrive - Contoso");
            // The {d1} key ties the two values together: DistributionName becomes the caption of
            // the breakdown, and ext4.vhdx is expected below BasePath.
            ann.SetString(std::string(kLxss) + "\\{d1}", "DistributionName", "Ubuntu");
            ann.SetString(std::string(kLxss) + "\\{d1}", "BasePath", "C:\\Users\\ann\\WSL\\Ubuntu");
            ann.Commit();
        }
        fs::create_directories(v + "/Users/bob");
        // Bob's hive is committed without any values, so his Downloads and local application data
        // can be found only through default locations. The test expects both.
        test::HiveWriter(v + "/Users/bob/NTUSER.DAT").Commit();
    }
    // Profiles: Downloads, Adobe, WhatsApp, WSL, OneDrive.
    Write(v, "Users/ann/Downloads/setup.exe", 8192, 400);
    // The ages feed the Downloads detail text: of 400, 2 and 40 days, only the first passes one
    // year.
    Write(v, "Users/ann/Downloads/notes.txt", 5000, 2);
    Write(v, "Users/bob/Downloads/movie.mkv", 12000, 40);
    Write(v, "Users/ann/AppData/Roaming/Adobe/Common/Media Cache/clip.cfa", 9000);
    Write(v, "Users/bob/AppData/Local/Adobe/CameraRaw/Cache/raw.dat", 7000);
    Write(v, "Users/ann/AppData/Local/Packages/5319275A.WhatsAppDesktop_cv1g1gvanyjgm/LocalState/media.bin",
          6000);
    Write(v, "Users/ann/WSL/Ubuntu/ext4.vhdx", 20000);
    Write(v, "Users/ann/OneDrive/kept.docx", 11000);
    Write(v, "Users/ann/OneDrive/online-only.docx", 0);
    Write(v, "Users/ann/OneDrive - Contoso/report.xlsx", 5000);
    Write(v, "Windows/SoftwareDistribution/Download/update.cab", 30000);
    // DataStore lies beside Download and must stay out of the update cache row, which expects the
    // Download folder alone.
    Write(v, "Windows/SoftwareDistribution/DataStore/DataStore.edb", 10000);

    // IIS, its configuration redirected to a shared folder of the volume.
    Write(v, "Windows/System32/inetsrv/config/applicationHost.config", 100);
    // The local applicationHost.config written above is just 100 letters w and no XML, so IIS rows
    // can come only from the file this redirection points to.
    std::ofstream(v + "/Windows/System32/inetsrv/config/redirection.config")
        << "<configuration>\r\n  <configurationRedirection enabled=\"true\" "
           "path=\"%SystemDrive%\\IisShared\\config\" "
           "/>\r\n</configuration>\r\n";
    fs::create_directories(v + "/IisShared/config");
    // Main has id 1, which matches the W3SVC1 log folders below, and names no log directory of its
    // own. Shop sends its logs to D:, which is not this volume. The folder C:\shared\content is
    // used by both sites, and the /api application lies inside Main's wwwroot, so the deployed row
    // has to cope with a shared folder and a nested one.
    std::ofstream(v + "/IisShared/config/applicationHost.config") << R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration>
  <system.applicationHost>
    <log centralLogFileMode="Site" />
    <sites>
      <site name="Main" id="1">
        <application path="/">
          <virtualDirectory path="/" physicalPath="%SystemDrive%\inetpub\wwwroot" />
          <virtualDirectory path="/static" physicalPath="C:\shared\content" />
        </application>
        <application path="/api">
          <virtualDirectory path="/" physicalPath="C:\inetpub\wwwroot\api" />
        </application>
        <traceFailedRequestsLogging enabled="true" />
      </site>
      <site name="Shop" id="2">
        <application path="/"><virtualDirectory path="/" physicalPath="C:\shared\content" /></application>
        <logFile directory="D:\ShopLogs" />
      </site>
      <siteDefaults><logFile logFormat="W3C" /></siteDefaults>
    </sites>
  </system.applicationHost>
</configuration>
)";
    Write(v, "inetpub/wwwroot/index.html", 9000);
    Write(v, "inetpub/wwwroot/api/api.dll", 20000);
    Write(v, "shared/content/logo.png", 15000);
    // With large logs this gives three files of 9 MiB aged 100, 101 and 102 days, 27 MiB in total;
    // otherwise a single file of 5000 bytes.
    for (int i = 0; i < (largeLogs ? 3 : 1); ++i)
        Write(v, "inetpub/logs/LogFiles/W3SVC1/u_ex2401" + std::to_string(i) + ".log",
              largeLogs ? 9 * kMiB : 5000, 100 + i);
    Write(v, "inetpub/logs/LogFiles/W3SVC1/u_ex2406.log", 5000, 40);
    Write(v, "inetpub/logs/FailedReqLogFiles/W3SVC1/fr000001.xml", 5000, 100);
    Write(v, "inetpub/logs/FailedReqLogFiles/W3SVC1/fr1.xml", 5000, 100);
}

// Keeps the temporary folder and the changed environment for a test, and compares a storage row
// with totals taken directly from the scanned tree, so that no allocated sizes need to be
// hard-coded.
class WindowsVolumeAnalysisTest : public ::testing::Test {
protected:
    WindowsVolumeAnalysisTest() {
        // Our own user's folders must not be what a Linux volume finds.
        fEnv.emplace_back("HOME", fTemp.MakeFolder("home"));
        // The XDG variables take precedence over HOME, so replacing HOME alone could still lead to
        // the folders of the user running the tests.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            fEnv.emplace_back(name, std::nullopt);
    }

    // Call it after CollectConsumerStorage, and only for a kind that has a builder, because the
    // result of FindBuilder is dereferenced.
    static TConsumerStorageInfo Row(const TConsumerAnalysis& analysis, TConsumerStorageKind kind) {
        return analysis.FindBuilder(kind)->ToInfo();
    }
    // The total of scanned folders and files, as the tree counts them.
    static std::pair<int64_t, int64_t> TreeTotals(TIndexedRootFolder* root, const Paths& paths) {
        // Each path is tried as a folder first and then as a single file, which is how the
        // ext4.vhdx row gets its totals. Sums are plain additions, so a path nested in another one
        // would be counted twice; callers pass separate paths. A path that was not scanned records
        // a failure and the loop goes on, since a fatal assertion cannot be used in a function
        // that returns a value.
        int64_t amount = 0, items = 0;
        for (const std::string& path : paths)
            if (TIndexedFolder* folder = FindFolder(root, path)) {
                amount += folder->GetTotalAllocatedFolderSize();
                items += folder->GetTotalFileNumber();
            } else if (TIndexedFile* file = FindScannedFile(root, path)) {
                amount += file->GetAllocatedSize();
                ++items;
            } else {
                ADD_FAILURE() << "not scanned: " << path;
            }
        return {amount, items};
    }
    // Compares paths, amount and item count of a row with the tree. The relative paths are put
    // below the root first, and both lists are sorted because the order of a row's paths is not
    // part of this check.
    void ExpectRow(TIndexedRootFolder* root, const TConsumerStorageInfo& row, const Paths& relative) {
        SCOPED_TRACE(row.Caption);
        Paths expected;
        for (const std::string& path : relative)
            expected.push_back(root->GetFullPath() + "/" + path);
        std::sort(expected.begin(), expected.end());
        Paths actual = row.Paths;
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, expected);
        const auto [amount, items] = TreeTotals(root, expected);
        EXPECT_EQ(row.Amount, amount);
        EXPECT_EQ(row.ItemCount, items);
    }

    // Declared before fEnv so that it is destroyed after it: the folder HOME points to outlives
    // the variable. The list builds each ScopedEnv in place and never moves it while growing,
    // unlike a vector.
    test::TempFolder fTemp;
    std::list<test::ScopedEnv> fEnv;
};

// The image is filled, unmounted and mounted again before anything is read, because the reader
// takes the master file table from the volume device and not through the mounted file system. Data
// still held by the first mount would be missing there.
TEST_F(WindowsVolumeAnalysisTest, NtfsVolumeReadFromItsMasterFileTable) {
    const std::string volume = fTemp.MakeFolder("ntfs");
    const std::string image = fTemp / "ntfs.img";
    {
        test::ScopedMount filling =
            test::ScopedMount::LoopImage({"mkntfs", "-F", "-Q", "-q"}, "ntfs-3g", image, 64, volume);
        if (!filling.Mounted())
            GTEST_SKIP() << "ntfs-3g cannot mount here";
        MakeVolume(volume, true, true);
        // An unmount of ntfs-3g writes everything out before it returns.
        ASSERT_EQ(test::RunTool({"umount", volume}).ExitCode, 0);
    }
    // The same image goes back to the same folder, so that the scan target can be made from a
    // mounted path and lead to its device.
    test::ScopedMount mount = test::ScopedMount::LoopExisting("ntfs-3g", image, volume);
    ASSERT_TRUE(mount.Mounted());
    test::ScopedEnv logs("XDG_DATA_HOME", fTemp.MakeFolder("logs"));

    const TScanTarget scanTarget = MakeScanTarget(volume);
    TNtfsReader reader(scanTarget.GetVolumeDevice(), scanTarget.RootPath,
                       static_cast<TRetrieveModes>(rmStandardInformation | rmRunAllocation), true);
    // The table has to be processed before the tree is initialized from the reader below.
    reader.ProcessMft();
    // Names on a Windows volume are matched without regard to case, so a path from a hive or a
    // configuration need not repeat the spelling on the disk.
    TIndexedRootFolder root(scanTarget, TNameComparison::CaseInsensitive);
    root.InitializeFromNtfsReader(&reader);
    // Stops early if the tree is not filled; the later row checks would otherwise fail without
    // showing the cause.
    ASSERT_NE(FindFolder(&root, volume + "/Users/ann/Downloads"), nullptr);

    const TAnalysisTargetPtr target = TAnalysisTarget::Create(root);
    ASSERT_TRUE(target->IsWindowsVolume());
    ASSERT_EQ(target->GetWindowsVolume()->GetProfiles().size(), 2u);
    TConsumerAnalysis analysis(&root, target, {});
    CollectConsumerStorage(analysis);

    // A row gathers the paths of both profiles.
    const TConsumerStorageInfo downloads = Row(analysis, cskDownloads);
    ExpectRow(&root, downloads, {"Users/ann/Downloads", "Users/bob/Downloads"});
    // Three files from two profiles: setup.exe and notes.txt from Ann, movie.mkv from Bob. The
    // 8192 bytes of setup.exe are the 8.0 KB in the detail text.
    EXPECT_EQ(downloads.DownloadReviewFiles.size(), 3u);
    EXPECT_EQ(downloads.Detail, "3 files; 8.0 KB in 1 file older than one year");
    ExpectRow(&root, Row(analysis, cskAdobeMediaCache),
              {"Users/ann/AppData/Roaming/Adobe/Common/Media Cache",
               "Users/bob/AppData/Local/Adobe/CameraRaw/Cache"});
    ExpectRow(&root, Row(analysis, cskWhatsAppStorage),
              {"Users/ann/AppData/Local/Packages/5319275A.WhatsAppDesktop_cv1g1gvanyjgm/LocalState"});
    ExpectRow(&root, Row(analysis, cskWindowsUpdateDownloadCache), {"Windows/SoftwareDistribution/Download"});
    const TConsumerStorageInfo wsl = Row(analysis, cskWslDistributions);
    ExpectRow(&root, wsl, {"Users/ann/WSL/Ubuntu/ext4.vhdx"});
    ASSERT_EQ(wsl.Breakdowns.size(), 1u);
    EXPECT_EQ(wsl.Breakdowns[0].Caption, "Ubuntu - " + volume + "/Users/ann/WSL/Ubuntu/ext4.vhdx");
    // Only the files present on the disk count: the empty placeholder takes no space.
    const TConsumerStorageInfo onedrive = Row(analysis, cskOneDriveFiles);
    // ExpectRow does not fit this row: it would compare with the tree's file totals, while only
    // kept.docx and report.xlsx of the three files are to be counted.
    Paths onedrivePaths = onedrive.Paths;
    std::sort(onedrivePaths.begin(), onedrivePaths.end());
    EXPECT_EQ(onedrivePaths,
              (Paths{volume + "/Users/ann/OneDrive", volume + "/Users/ann/OneDrive - Contoso"}));
    EXPECT_EQ(onedrive.ItemCount, 2);
    EXPECT_GT(onedrive.Amount, 0);

    // Both IIS rows, from the redirected configuration.
    std::vector<TConsumerStorageInfo> logRows, deployedRows;
    // The two vectors are outputs: log rows go into the first, deployed site rows into the second.
    AnalyzeIisStorage(&root, {}, logRows, deployedRows, target);
    ASSERT_EQ(logRows.size(), 1u);
    const TConsumerStorageInfo& logRow = logRows[0];
    EXPECT_EQ(logRow.Paths, (Paths{volume + "/inetpub/logs/FailedReqLogFiles/W3SVC1",
                                   volume + "/inetpub/logs/LogFiles/W3SVC1"}));
    // Six files lie in the two log folders, four of them counted and five offered for review. An
    // amount of 27 MiB or more proves that all three large logs are among the four, since the
    // other files hold 5000 bytes each.
    EXPECT_EQ(logRow.ItemCount, 4);
    EXPECT_GE(logRow.Amount, 27 * kMiB);
    EXPECT_EQ(logRow.DownloadReviewFiles.size(), 5u);
    EXPECT_EQ(logRow.Breakdowns[0].Caption, "Main failed requests");
    EXPECT_EQ(logRow.Breakdowns[1].Caption, "Main");
    ASSERT_EQ(deployedRows.size(), 1u);
    const TConsumerStorageInfo& sites = deployedRows[0];
    // The api folder is missing from the paths because wwwroot already contains it; listing both
    // would count api.dll twice.
    EXPECT_EQ(sites.Paths, (Paths{volume + "/inetpub/wwwroot", volume + "/shared/content"}));
    ASSERT_EQ(sites.Breakdowns.size(), 3u);
    EXPECT_EQ(sites.Breakdowns[0].Caption, "Main");
    // The breakdown for Main leaves out the nested api folder, which has a breakdown of its own,
    // so the two do not overlap.
    EXPECT_EQ(sites.Breakdowns[0].ExcludedPaths, (Paths{volume + "/inetpub/wwwroot/api"}));
    // One folder used by two sites gives one breakdown whose caption names both users, instead of
    // two that repeat the same 15000 bytes.
    EXPECT_EQ(sites.Breakdowns[1].Caption, "Main / static, Shop");
    EXPECT_EQ(sites.Breakdowns[2].Caption, "Main / api");
    const auto [sitesAmount, sitesItems] = TreeTotals(&root, sites.Paths);
    EXPECT_EQ(sites.Amount, sitesAmount);
    EXPECT_EQ(sites.ItemCount, sitesItems);
    // The review list is built from the row's own paths, so this checks that what the row offers
    // is also accepted by the verification step.
    EXPECT_TRUE(VerifyIisLogReviewPaths(BuildConsumerReviewList(logRow.Paths, {}), *target));

    // The whole analysis publishes none of these small rows but runs through.
    EXPECT_TRUE(TConsumerStorageService::Analyze(&root, {}, {}, target).empty());
}

// The counterpart of the NTFS test: the folder names are the same, even Windows and inetpub, but
// there are no hives and the file system is tmpfs. Folder names alone must not make the target a
// Windows volume.
TEST_F(WindowsVolumeAnalysisTest, TheSameFoldersOnTmpfsGiveNoWindowsRows) {
    const std::string volume = fTemp.MakeFolder("tmpfs");
    test::ScopedMount mount = test::ScopedMount::Tmpfs(volume);
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    MakeVolume(volume, false, false);
    test::ScopedEnv logs("XDG_DATA_HOME", fTemp.MakeFolder("logs"));
    auto root = test::ScanFolder(volume);
    const TAnalysisTargetPtr target = TAnalysisTarget::Create(*root);
    ASSERT_FALSE(target->IsWindowsVolume());
    TConsumerAnalysis analysis(root.get(), target, {});
    CollectConsumerStorage(analysis);
    // The builders still exist on such a volume; what must be missing is any path in them. This
    // covers the rows that are not tied to Windows as well, which is why the fixture moves HOME to
    // an empty folder.
    for (const auto& builder : analysis.GetBuilders())
        EXPECT_EQ(builder->GetPathCount(), 0) << builder->GetInfo().Caption;
    // The redirected IIS configuration is present here too, yet neither kind of row may appear.
    std::vector<TConsumerStorageInfo> logRows, deployedRows;
    AnalyzeIisStorage(root.get(), {}, logRows, deployedRows, target);
    EXPECT_TRUE(logRows.empty());
    EXPECT_TRUE(deployedRows.empty());
}

} // namespace
} // namespace bh
