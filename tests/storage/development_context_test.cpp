/*
 * Checks what a TDevelopmentContext answers about failed folders, project metadata, written paths
 * and protected folders, and when CanReadScannedVolume agrees to a volume being read. Options
 * turns a scan root into context options. Several tests use a tree built in memory, while the
 * volume and Windows tests scan a temporary folder on disk. The context is given a plain pointer
 * to the root, so each test creates the root first and keeps it alive as long as the context.
 */
#include "platform/volume_info.h"
#include "scan/scan_fixture.h"
#include "storage/development_context.h"
#include "storage/development_test_support.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

using test::AddFile;
using test::AddFolder;

// Path and comparison rule both come from the root, so a case-insensitive root gives a context
// that folds case too.
TDevelopmentContextOptions Options(TIndexedRootFolder* root, const std::vector<TScanError>& errors = {}) {
    return {.Scan = root,
            .Target = TAnalysisTarget::Create(root->GetFullPath(), root->GetComparison(),
                                              {.FileSystemName = "ext4"}),
            .ScanErrors = errors};
}

TEST(DevelopmentContextTest, FailedFoldersAtOrBelowAPath) {
    auto root = test::MakeRoot("/scan");
    TDevelopmentContext context(Options(root.get(), {{.FileName = "/scan/a/b/"}, {.FileName = "/scan/a-b"}}));
    EXPECT_TRUE(context.HasFailedFolderAtOrBelow("/scan"));
    // In byte order '-' comes before '/', so "/scan/a-b" sorts between "/scan/a" and "/scan/a/b";
    // a lookup that stopped at the next entry would miss the failure here.
    EXPECT_TRUE(context.HasFailedFolderAtOrBelow("/scan/a"));
    EXPECT_TRUE(context.HasFailedFolderAtOrBelow("/scan/a/b"));
    EXPECT_FALSE(context.HasFailedFolderAtOrBelow("/scan/a/b/c"));
    // "/scan/a/bc" starts with the same characters as the failed "/scan/a/b" but is its sibling,
    // so a match has to end at a slash.
    EXPECT_FALSE(context.HasFailedFolderAtOrBelow("/scan/a/bc"));
    EXPECT_TRUE(context.HasFailedFolderAtOrBelow("/scan/a-b"));
    EXPECT_FALSE(context.HasFailedFolderAtOrBelow("/scan/A"));
    EXPECT_TRUE(context.IsFailedFolderPath("/scan/a/b"));
    EXPECT_FALSE(context.IsFailedFolderPath("/scan/a"));

    auto folded = test::MakeRoot("/scan", TNameComparison::CaseInsensitive);
    TDevelopmentContext foldedContext(Options(folded.get(), {{.FileName = "/scan/A/B"}}));
    EXPECT_TRUE(foldedContext.HasFailedFolderAtOrBelow("/SCAN/a"));
    EXPECT_TRUE(foldedContext.IsFailedFolderPath("/scan/a/b"));
}

TEST(DevelopmentContextTest, ProjectFilesAnywhereBelowAFolder) {
    auto root = test::MakeRoot("/scan");
    // The context is created while the tree is still empty, so the answers below must come from
    // the tree as it is at the time of the call.
    TDevelopmentContext context(Options(root.get()));
    TIndexedFolder* withProps = AddFolder(root.get(), "with-props");
    AddFolder(withProps, "deep");
    AddFile(AddFolder(withProps, "x"), "Directory.Build.props", 10);
    TIndexedFolder* nugetOnly = AddFolder(root.get(), "nuget-only");
    // A .props file that NuGet writes into obj is generated, so it does not count as project
    // metadata, unlike Directory.Build.props above.
    AddFile(AddFolder(nugetOnly, "obj"), "app.csproj.nuget.g.props", 10);
    TIndexedFolder* withVscode = AddFolder(root.get(), "with-vscode");
    AddFolder(withVscode, ".vscode");
    TIndexedFolder* isVscode = AddFolder(root.get(), ".vscode");
    AddFile(isVscode, "settings.json", 10);
    TIndexedFolder* withJunction = AddFolder(root.get(), "with-junction");
    // Nothing is known of what lies behind a junction, so metadata cannot be ruled out and the
    // expected answer is yes, as it is for a null folder.
    withJunction->AddChild(test::FolderData("junction", FILE_ATTRIBUTE_REPARSE_POINT), -1);

    EXPECT_TRUE(context.ContainsProjectMetadata(withProps));
    EXPECT_FALSE(context.ContainsProjectMetadata(nugetOnly));
    EXPECT_TRUE(context.ContainsProjectMetadata(withVscode));
    EXPECT_FALSE(context.ContainsProjectMetadata(isVscode)); // not by its own name
    EXPECT_TRUE(context.ContainsProjectMetadata(withJunction));
    EXPECT_TRUE(context.ContainsProjectMetadata(nullptr));

    bool stop = false;
    auto cancelling = Options(root.get());
    // stop is captured by reference, so it can change after the context is made. The same folder
    // then goes from false to true: a search cut short must not report that there is no metadata,
    // not even from an earlier answer.
    cancelling.IsCancelled = [&stop] { return stop; };
    TDevelopmentContext cancellable(std::move(cancelling));
    EXPECT_FALSE(cancellable.ContainsProjectMetadata(nugetOnly));
    stop = true;
    EXPECT_TRUE(cancellable.ContainsProjectMetadata(nugetOnly));
}

TEST(DevelopmentContextTest, ScannedVolumeMayBeRead) {
    test::TempFolder folder;
    folder.WriteFile("a/b.txt", "x");
    auto scanned = test::ScanFolder(folder.Path());
    EXPECT_TRUE(CanReadScannedVolume(scanned.get(), TFailedFolders()));
    // The root itself failed.
    TScanError failed{.FileName = folder.Path()};
    EXPECT_FALSE(CanReadScannedVolume(scanned.get(), TFailedFolders({failed}, TNameComparison::Exact)));
    // A serial of 0, a volume without a block device, a removable or network drive.
    TScanTarget target = MakeScanTarget(folder.Path());
    // Each change is applied to a fresh copy of the real target, so a refusal can be traced to
    // that one field.
    for (auto change : std::initializer_list<void (*)(TScanTarget&)>{
             [](TScanTarget& t) { t.SerialNumber = 0; }, [](TScanTarget& t) { t.Device.clear(); },
             [](TScanTarget& t) { t.DriveType = DRIVE_REMOVABLE; },
             [](TScanTarget& t) { t.DriveType = DRIVE_REMOTE; }}) {
        TScanTarget changed = scanned->GetTarget();
        change(changed);
        TIndexedRootFolder root(changed);
        EXPECT_FALSE(CanReadScannedVolume(&root, TFailedFolders()));
    }
    // A serial that is not the volume's.
    TScanTarget other = scanned->GetTarget();
    // XOR with a nonzero constant flips bits, so the result differs from the real serial whatever
    // that is.
    other.SerialNumber = scanned->GetVolumeSerialNumber() ^ 0x5A5A5A5A;
    TIndexedRootFolder otherRoot(other);
    EXPECT_FALSE(CanReadScannedVolume(&otherRoot, TFailedFolders()));
    EXPECT_FALSE(CanReadScannedVolume(test::MakeRoot("/scan").get(), TFailedFolders()));
    EXPECT_FALSE(CanReadScannedVolume(nullptr, TFailedFolders()));
}

TEST(DevelopmentContextTest, PathsOtherProgramsWroteOnALinuxVolume) {
    test::TempFolder folder;
    test::FixtureHome home(folder.Path());
    test::ScopedEnv variable("BH_TEST_DIR", "/opt/x");
    auto root = test::MakeRoot("/src");
    TDevelopmentContext context(Options(root.get()));
    const auto msbuild = TWrittenPathSyntax::MSBuild, posix = TWrittenPathSyntax::Posix;
    EXPECT_EQ(context.ResolveWrittenPath("..\\lib\\lib.csproj", "/src/app", msbuild), "/src/lib/lib.csproj");
    EXPECT_EQ(context.ResolveWrittenPath("a\\b", "/src/app", posix), "/src/app/a\\b");
    EXPECT_EQ(context.ResolveWrittenPath("$BH_TEST_DIR/y", "", posix), "/opt/x/y");
    // Literal leaves the variable unexpanded, so the text is a relative path, and without a base
    // folder that resolves to nothing.
    EXPECT_EQ(
        context.ResolveWrittenPath("$BH_TEST_DIR/y", "", posix, nullptr, TWrittenPathExpansion::Literal), "");
    EXPECT_EQ(context.ResolveWrittenPath("../.git/worktrees/w", "/src/w", posix, nullptr,
                                         TWrittenPathExpansion::Literal),
              "/src/.git/worktrees/w");
    EXPECT_EQ(context.ResolveWrittenPath("~/proj", "", posix), home.Home() + "/proj");
    EXPECT_EQ(context.ResolveWrittenPath("relative", "", posix), "");
    // The length 3 keeps the zero byte and the "b" in the string. Such a path is refused although
    // a base folder is given.
    EXPECT_EQ(context.ResolveWrittenPath(std::string("a\0b", 3), "/src", posix), "");
    EXPECT_EQ(context.ResolveWrittenPath("C:\\src\\x", "", msbuild), "");

    // The home folder is no project; its XDG folders are never build output.
    EXPECT_TRUE(context.IsUnclaimableProjectRoot(home.Home()));
    EXPECT_TRUE(context.IsUnclaimableProjectRoot("/"));
    EXPECT_FALSE(context.IsUnclaimableProjectRoot(home.Home() + "/src"));
    EXPECT_TRUE(context.IsOrContainsProtectedFolder(home.Home() + "/.cache"));
    EXPECT_TRUE(context.IsOrContainsProtectedFolder(home.Home()));
    // The answer is yes for a folder at or above a protected one, as for .local here, and no below
    // one, as for .cache/x.
    EXPECT_TRUE(context.IsOrContainsProtectedFolder(home.Home() + "/.local"));
    EXPECT_FALSE(context.IsOrContainsProtectedFolder(home.Home() + "/build"));
    EXPECT_FALSE(context.IsOrContainsProtectedFolder(home.Home() + "/.cache/x"));
}

TEST(DevelopmentContextTest, PathsOtherProgramsWroteOnAWindowsVolume) {
    test::TempFolder volume;
    test::MakeWindowsVolume(volume.Path(), {"Ann"});
    volume.MakeFolder("Src/App");
    // The folder has to exist before the scan, since resolved paths take the spelling found on the
    // volume: "C:\src\app" comes back ending in "Src/App".
    auto root = test::ScanFolder(volume.Path(), TNameComparison::CaseInsensitive);
    TDevelopmentContext context({.Scan = root.get(), .Target = test::WindowsTarget(*root, volume.Path())});
    const TWindowsProfile& ann = context.GetTarget().GetWindowsVolume()->GetProfiles().at(0);
    const auto msbuild = TWrittenPathSyntax::MSBuild;
    EXPECT_EQ(context.ResolveWrittenPath("C:\\src\\app\\App.sln", "", msbuild), volume / "Src/App/App.sln");
    EXPECT_EQ(context.ResolveWrittenPath("c:/SRC/App", "", msbuild), volume / "Src/App");
    EXPECT_EQ(context.ResolveWrittenPath("D:\\src\\App", "", msbuild), "");
    EXPECT_EQ(context.ResolveWrittenPath("\\\\server\\share\\x", "", msbuild), "");
    EXPECT_EQ(context.ResolveWrittenPath("\\src\\app", "", msbuild), volume / "Src/App");
    EXPECT_EQ(context.ResolveWrittenPath("..\\x", volume / "Src/App", msbuild), volume / "Src/x");
    // %USERPROFILE% is taken from the environment of the profile passed in, not from that of the
    // process running the test.
    EXPECT_EQ(context.ResolveWrittenPath("%USERPROFILE%\\AppData", "", msbuild, &ann.Environment),
              volume / "Users/Ann/AppData");
    EXPECT_TRUE(context.IsUnclaimableProjectRoot(volume / "Users/Ann"));
    EXPECT_TRUE(context.IsUnclaimableProjectRoot(volume.Path()));
    EXPECT_TRUE(context.IsOrContainsProtectedFolder(volume / "Users/Ann/AppData"));
    EXPECT_TRUE(context.IsOrContainsProtectedFolder(volume / "Users/Ann/AppData/Local"));
    EXPECT_FALSE(context.IsOrContainsProtectedFolder(volume / "Src/App/bin"));
}

} // namespace
} // namespace bh
