/*
 * Checks what the reclaimable-data analysis reports for a Windows volume that is really a
 * temporary folder. The fixture writes folders, marker files and registry hives to disk; the tests
 * open that folder as an analysis target, list it as a scan tree and plant sizes in the tree.
 * Published rows come back from the analysis call, while outcomes without a row are read from the
 * diagnostic log, so the log home is redirected before the analysis runs.
 */
#include "apps/reclaimable_catalogue.h"
#include "apps/reclaimable_data_analysis.h"
#include "apps/symbol_cache_folders.h"
#include "reclaimable_test_support.h"
#include "storage/analysis_target.h"
#include "support/hive_builder.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using Paths = std::vector<std::string>;
using test::CaptionOf;
using test::FindRow;
using test::KindsOf;
constexpr int64_t MiB = 1024 * 1024;

// A Windows volume in a folder with two profiles, ann and bob. No tool runs
// for it, whoever we are.
class WindowsVolumeCatalogueTest : public ::testing::Test {
protected:
    // Folders come first, because the markers and hives are written into them. The Zoom, conda1,
    // scoop and Chocolatey folders get no planted file later, so they are found but hold zero
    // bytes.
    void SetUp() override {
        for (const char* folder :
             {"Windows/System32/config", "Windows/Temp", "Windows/SystemTemp", "Windows.old/Windows",
              "ProgramData/ChocolateyHttpCache",
              "Users/ann/AppData/Local/Google/Chrome/User Data/Default/Cache",
              "Users/ann/AppData/Local/go-build", "Users/ann/AppData/Roaming/Zoom/data/tmp",
              "Users/ann/scoop/cache", "conda1", "Users/bob/AppData/Local/Docker/wsl/disk",
              "Symbols/ntdll.pdb", "Store/000Admin", "OnlyStore", "Tools/Symbols", "Tools/Deep/Symbols",
              "DiagSyms", "Users/ann/Documents/DebugDiag"})
            fVolume.MakeFolder(folder);
        // The marker file makes a folder recognisable as a symbol store. OnlyStore spells it in
        // capitals and is still expected among the possible stores.
        for (const char* marker :
             {"Symbols/pingme.txt", "Store/pingme.txt", "OnlyStore/PINGME.TXT", "Tools/Symbols/pingme.txt",
              "Tools/Deep/Symbols/pingme.txt", "DiagSyms/pingme.txt"})
            fVolume.WriteFile(marker, "");
        // An empty disk image is enough to count as Docker data, which makes the status
        // "unavailable" instead of "not found".
        fVolume.WriteFile("Users/bob/AppData/Local/Docker/wsl/disk/docker_data.vhdx", "");
        // The `&amp;` is an XML escape that contains a semicolon, the separator between symbol
        // path entries. The folder wanted from this entry is `C:\DiagSyms`.
        fVolume.WriteFile(
            "Users/ann/Documents/DebugDiag/Settings.xml",
            "<Settings>\r\n  <Symbols><Path>srv*C:\\DiagSyms*http://x?a=1&amp;b=2</Path></Symbols>\r\n"
            "</Settings>\r\n");
        {
            test::HiveWriter software(fVolume / "Windows/System32/config/SOFTWARE");
            software.SetString("Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", "C:\\Windows");
            software.Commit();
        }
        {
            test::HiveWriter system(fVolume / "Windows/System32/config/SYSTEM");
            // An offline SYSTEM hive has no CurrentControlSet key; Current = 1 selects
            // ControlSet001, where the machine environment is written next.
            system.SetDword("Select", "Current", 1);
            // The first entry repeats the folder of ann's symbol path in other letter case, and
            // the row must list it once. The second has no server behind it, so OnlyStore is
            // expected as a possible store and not as a cache.
            system.SetString("ControlSet001\\Control\\Session Manager\\Environment", "_NT_ALT_SYMBOL_PATH",
                             "srv*c:\\SYMBOLS*https://msdl.microsoft.com/download/symbols;srv*C:\\OnlyStore");
            system.Commit();
        }
        {
            test::HiveWriter ann(fVolume / "Users/ann/NTUSER.DAT");
            ann.SetString("Environment", "CONDA_PKGS_DIRS", "C:\\conda1;D:\\conda2");
            // `cache*` names no folder and adds none to the row; the `srv*` entry gives
            // `C:\Symbols` as the local cache in front of a server.
            ann.SetString("Environment", "_NT_SYMBOL_PATH",
                          "cache*;srv*C:\\Symbols*https://msdl.microsoft.com/download/symbols");
            ann.Commit();
        }
        {
            test::HiveWriter bob(fVolume / "Users/bob/NTUSER.DAT");
            bob.SetString("Environment", "GOCACHE", "off");
            bob.Commit();
        }
    }

    TAnalysisTargetPtr Target() const {
        return TAnalysisTarget::Create(fVolume.Path(), TNameComparison::Exact, {fVolume.Path(), "NTFS"});
    }

    // The files on disk are empty, so the expected amounts come from these planted entries. They
    // belong to this one tree; a tree made directly with TreeOf lacks them.
    std::unique_ptr<TIndexedRootFolder> Tree() const {
        auto root = test::TreeOf(fVolume.Path());
        test::PlantFile(*root, fVolume / "Windows/Temp", "a.tmp", 20 * MiB);
        test::PlantFile(*root, fVolume / "Windows/SystemTemp", "b.tmp", 6 * MiB);
        test::PlantFile(*root, fVolume / "Windows.old/Windows", "x", 40 * MiB);
        test::PlantFile(*root, fVolume / "Users/ann/AppData/Local/Google/Chrome/User Data/Default/Cache", "d",
                        26 * MiB);
        test::PlantFile(*root, fVolume / "Users/ann/AppData/Local/go-build", "x", 30 * MiB);
        test::PlantFile(*root, fVolume / "Symbols/ntdll.pdb", "x", 30 * MiB);
        test::PlantFile(*root, fVolume / "Tools/Symbols", "x", 30 * MiB);
        test::PlantFile(*root, fVolume / "OnlyStore", "x", MiB);
        test::PlantFile(*root, fVolume / "Store", "x", 50 * MiB);
        test::PlantFile(*root, fVolume / "DiagSyms", "x", MiB);
        return root;
    }

    // Construction order matters: the log folder must exist before the variable points to it, and
    // destruction in reverse restores the variable before the folder goes. The volume is a
    // separate folder, so logs stay out of the scanned tree.
    test::TempFolder fLogs;
    test::ScopedEnv fLogHome{"XDG_DATA_HOME", fLogs.Path()};
    test::TempFolder fVolume;
};

TEST_F(WindowsVolumeCatalogueTest, MeasuresEveryProfileInsideTheVolume) {
    auto root = Tree();
    TAnalysisTargetPtr target = Target();
    ASSERT_TRUE(target->IsWindowsVolume());
    ASSERT_EQ(target->GetWindowsVolume()->GetProfiles().size(), 2u);
    const auto rows = AnalyzeReclaimableData(root.get(), *target, {});
    EXPECT_EQ(KindsOf(rows), (std::vector<TReclaimableDataKind>{
                                 rdkWindowsTemp, rdkPreviousWindowsInstallation, rdkChromeCache,
                                 rdkGoBuildCache, rdkDebuggerSymbolCache, rdkPossibleSymbolStore}));
    const std::string& v = fVolume.Path();
    // Our own temporary folder is not in the volume: both folders count.
    EXPECT_EQ(FindRow(rows, rdkWindowsTemp)->Paths, (Paths{v + "/Windows/Temp", v + "/Windows/SystemTemp"}));
    // 20 MiB in Windows/Temp plus 6 MiB in Windows/SystemTemp.
    EXPECT_EQ(FindRow(rows, rdkWindowsTemp)->Amount, 26 * MiB);
    EXPECT_EQ(FindRow(rows, rdkGoBuildCache)->Paths, Paths{v + "/Users/ann/AppData/Local/go-build"});
    // The configured cache at depth 1 counts once, in its own row; the
    // DebugDiag cache is small; a store at depth 2 is possible, one at
    // depth 3 is not found, and a managed store is in neither row.
    EXPECT_EQ(FindRow(rows, rdkDebuggerSymbolCache)->Paths, (Paths{v + "/Symbols", v + "/DiagSyms"}));
    EXPECT_EQ(FindRow(rows, rdkPossibleSymbolStore)->Paths, (Paths{v + "/OnlyStore", v + "/Tools/Symbols"}));

    const auto lines = test::ReadReclaimableCategoryLines();
    struct Expected {
        TReclaimableDataKind Kind;
        const char* Status;
        const char* Detail;
    };
    const char* defaultPath = "Default path checked inside the Windows volume.";
    const char* queryLinux = "Docker Desktop data was found, but its engine cannot be queried from Linux.";
    // Covers outcomes that leave no row: the empty Zoom folder is below the threshold, Claude has
    // no folder at all, and Docker's disk image is found but cannot be queried.
    const Expected expected[] = {
        {rdkZoomCache, "below threshold", "Zoom WebView, temporary, model, and update caches checked."},
        {rdkClaudeCache, "not found", "Claude generated caches checked; Cowork and runtimes excluded."},
        {rdkGoBuildCache, "published", defaultPath},
        {rdkGoModuleCache, "not found", defaultPath},
        {rdkCondaCache, "below threshold", "Paths resolved from CONDA_PKGS_DIRS."},
        {rdkScoopCache, "below threshold", "Configured or default Scoop cache path checked."},
        {rdkChocolateyCache, "below threshold",
         "Current-user and system Chocolatey HTTP cache paths checked."},
        {rdkDockerImages, "unavailable", queryLinux},
        {rdkDockerBuildCache, "unavailable", queryLinux},
    };
    for (const Expected& e : expected) {
        const auto found = lines.find(CaptionOf(e.Kind));
        ASSERT_NE(found, lines.end()) << CaptionOf(e.Kind);
        EXPECT_EQ(found->second.Status, e.Status) << CaptionOf(e.Kind);
        EXPECT_EQ(found->second.Detail, e.Detail) << CaptionOf(e.Kind);
    }
    // The map has one entry per caption, so a category that stops logging, or a new one, changes
    // this number.
    EXPECT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines.at(CaptionOf(rdkCondaCache)).Paths, 1); // D:\conda2 is another drive
    EXPECT_EQ(test::CountLogLines("Windows-only categories not evaluated"), 0);
}

TEST_F(WindowsVolumeCatalogueTest, ADataDisklessVolumeAndCancelledSymbolSearch) {
    auto root = Tree();
    TAnalysisTargetPtr target = Target();
    auto known = CreateReclaimableDataBuilder(rdkDebuggerSymbolCache);
    auto possible = CreateReclaimableDataBuilder(rdkPossibleSymbolStore);
    // Cancelled in the candidate loop: the possible stores are not searched.
    AddDebuggerSymbolFolders(*known, *possible, root.get(), *target, [] { return true; });
    EXPECT_EQ(known->GetPathCount(), 0);
    EXPECT_EQ(possible->GetPathCount(), 0);

    // A scan of a sub-folder measures only what lies below it.
    std::unique_ptr<TIndexedRootFolder> tools = test::TreeOf(fVolume / "Tools");
    // This tree has no planted files, so Tools/Symbols holds no bytes and gives no row although
    // its marker is on disk.
    const auto rows = AnalyzeReclaimableData(tools.get(), *target, {});
    EXPECT_TRUE(rows.empty());
    const auto lines = test::ReadReclaimableCategoryLines();
    // The disk image lies under Users/bob, outside the scanned folder, so Docker is "not found"
    // here and not "unavailable" as for the whole volume.
    EXPECT_EQ(lines.at(CaptionOf(rdkDockerImages)).Status, "not found");
    EXPECT_EQ(lines.at(CaptionOf(rdkDockerImages)).Detail,
              "Docker Desktop data disk was not found in the scanned tree.");
    EXPECT_EQ(lines.at(CaptionOf(rdkDockerImages)).Root, fVolume / "Tools");
}

} // namespace
} // namespace bh
