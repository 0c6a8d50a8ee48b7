/*
 * Runs the folder traversal over a scan tree and checks which builder claims which folder, with
 * amounts, item counts and excluded paths. A test builds its tree, may use fPrepare to list
 * project outputs, and calls Walk, which makes the context, lists and builders and traverses the
 * tree once. Claims and Excluded then flatten the builders of a kind, and owner captions are read
 * from the context's registry. Two tests use trees in memory; the two with Git repositories scan a
 * temporary folder.
 */
#include "scan/scan_fixture.h"
#include "storage/consumer_storage_catalogue.h"
#include "storage/development_analysis.h"
#include "storage/development_test_support.h"
#include "storage/development_traversal.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using test::AddFile;
using test::AddFolder;
using TPaths = std::vector<std::string>;

// Everything one kind's five builders hold: path -> amount, items.
struct TClaim {
    std::string Path;
    // Allocated size, not the length of the file: the 100-byte files below count as 4096.
    int64_t Amount;
    int64_t Items;
    bool operator==(const TClaim&) const = default;
};
// gtest prints claims with this operator when a comparison fails; without it the message would
// show raw bytes.
std::ostream& operator<<(std::ostream& out, const TClaim& c) {
    return out << c.Path << " " << c.Amount << "/" << c.Items;
}

// Claims come out by activity class first and then in the order of each builder, so an expected
// list with several paths also depends on the classes the folders fall into.
std::vector<TClaim> Claims(const TActivityClassBuilders& builders) {
    std::vector<TClaim> claims;
    for (const TConsumerStorageBuilder* builder : builders) {
        const TConsumerStorageInfo info = builder->ToInfo();
        for (const std::string& path : info.Paths) {
            // The paths are plain strings, so amount and count are looked up in the builder. Each
            // path came from that same builder, which is why the entry is used without a null
            // check.
            const TCountedPaths::TEntry* entry = builder->FindPath(path);
            claims.push_back({path, entry->Amount, entry->ItemCount});
        }
    }
    return claims;
}

TPaths Excluded(const TActivityClassBuilders& builders) {
    TPaths excluded;
    for (const TConsumerStorageBuilder* builder : builders)
        for (const std::string& path : builder->ToInfo().ExcludedPaths)
            excluded.push_back(path);
    return excluded;
}

// What Walk makes is kept in members so that the test can inspect it afterwards. The findings
// point to files of the scan tree, so they can be used only while the test's root is alive.
class DevelopmentTraversalTest : public ::testing::Test {
protected:
    void Walk(TIndexedRootFolder* scan, const TAnalysisTargetPtr& target) {
        fContext =
            std::make_unique<TDevelopmentContext>(TDevelopmentContextOptions{.Scan = scan, .Target = target});
        fLists = std::make_unique<TProjectOutputLists>(scan->GetComparison());
        CreateDevelopmentBuilders(fOwner, fBuilders);
        // The order of the kinds decides each builder's index in fSpecial, and the traversal call
        // below picks builders by that index. A kind inserted at the front would shift the others.
        for (TConsumerStorageKind kind : {cskLightroomPreviews, cskDaVinciCache, cskOutlookData,
                                          cskVMwareMachines, cskPossibleOrphanedVMwareDisks})
            fSpecial.push_back(CreateConsumerStorageBuilder(kind));
        // This has to run between the creation of fLists and the traversal, which reads the lists.
        // A test that filled them before Walk would go through a null pointer.
        fPrepare();
        CollectSpecialAndDevelopmentFolders(*fContext, *fLists, fBuilders,
                                            {.LightroomPreviews = fSpecial[0].get(),
                                             .DaVinciCache = fSpecial[1].get(),
                                             .OutlookData = fSpecial[2].get(),
                                             .VMwareMachines = fSpecial[3].get()},
                                            fFindings);
    }

    std::function<void()> fPrepare = [] {};
    std::unique_ptr<TDevelopmentContext> fContext;
    std::unique_ptr<TProjectOutputLists> fLists;
    TConsumerStorageBuilderList fOwner;
    TDevelopmentBuilders fBuilders;
    std::vector<TConsumerStorageBuilderPtr> fSpecial;
    TVirtualMachineFindings fFindings;
};

TEST_F(DevelopmentTraversalTest, SpecialFoldersAndFiles) {
    auto root = test::MakeRoot("/scan");
    TIndexedFolder* photos = AddFolder(root.get(), "Photos");
    AddFile(AddFolder(photos, "Catalog Previews.lrdata"), "p", 4096);
    AddFile(AddFolder(photos, "previews.lrdata"), "p", 4096);
    AddFile(AddFolder(AddFolder(root.get(), "Resolve"), "CacheClip"), "c", 4096);
    TIndexedFolder* mail = AddFolder(root.get(), "Mail");
    // The limit is 1 GiB of allocated size, 1073741824 bytes, and is inclusive: the next file has
    // one byte less and is left out. The length of 10 plays no part, nor does the case of the
    // extension.
    AddFile(mail, "big.OST", 10, 1073741824);
    AddFile(mail, "almost.pst", 10, 1073741823);
    TIndexedFolder* vm = AddFolder(root.get(), "Win11");
    AddFile(vm, "Win11.vmx", 10, 4096);
    AddFile(vm, "disk.vmdk", 10, 8192);
    AddFile(vm, "notes.txt", 10, 4096);
    AddFile(AddFolder(vm, "snap"), "inner.vmdk", 10, 4096);
    TIndexedFolder* two = AddFolder(root.get(), "Lab");
    AddFile(two, "a.vmx", 1, 4096);
    AddFile(two, "b.VMX", 1, 4096);
    AddFile(two, "a.nvram", 1, 4096);
    AddFile(AddFolder(root.get(), "Loose"), "orphan.vmdk", 1, 4096);
    Walk(root.get(), TAnalysisTarget::Create("/scan", TNameComparison::Exact, {.FileSystemName = "ext4"}));

    EXPECT_EQ(fSpecial[0]->ToInfo().Paths,
              (TPaths{"/scan/Photos/Catalog Previews.lrdata", "/scan/Photos/previews.lrdata"}));
    EXPECT_EQ(fSpecial[1]->ToInfo().Paths, TPaths{"/scan/Resolve/CacheClip"});
    EXPECT_EQ(fSpecial[2]->ToInfo().Paths, TPaths{"/scan/Mail/big.OST"});
    const TConsumerStorageInfo machines = fSpecial[3]->ToInfo();
    EXPECT_EQ(machines.Paths, (TPaths{"/scan/Lab", "/scan/Win11"}));
    // Lab gives three files of 4096 and Win11 its .vmx and .vmdk with 4096 + 8192, together 24576.
    // Neither notes.txt nor the disk in snap is counted.
    EXPECT_EQ(machines.Amount, 4096 * 3 + 4096 + 8192);
    ASSERT_EQ(machines.Breakdowns.size(), 2u);
    EXPECT_EQ(machines.Breakdowns[0].Caption, "Lab (2 .vmx files)");
    EXPECT_EQ(machines.Breakdowns[1].Caption, "Win11");
    EXPECT_EQ(fFindings.ConfigurationCount, 3);
    ASSERT_EQ(fFindings.DiskFiles.size(), 3u);
    TPaths orphans;
    // The findings list all three disks, including those of machines. disk.vmdk lies in the Win11
    // folder and inner.vmdk below it, so the check drops both and leaves the one without a
    // machine.
    for (const TIndexedFile* disk : fFindings.DiskFiles)
        if (!IsInsideVirtualMachineFolder(disk, fFindings, TNameComparison::Exact))
            orphans.push_back(disk->GetFullPath());
    EXPECT_EQ(orphans, TPaths{"/scan/Loose/orphan.vmdk"});
}

TEST_F(DevelopmentTraversalTest, TemporaryArtifactsAndEngineProjects) {
    auto root = test::MakeRoot("/scan");
    TIndexedFolder* temp = AddFolder(root.get(), "Temp");
    AddFile(AddFolder(AddFolder(temp, "x"), "codex-run"), "f", 100);
    TIndexedFolder* claude = AddFolder(temp, "claude");
    // This scratchpad has two folders between it and a claude folder directly in the temporary
    // folder, and is claimed. The next has one folder between, and the one after has x above
    // claude, so neither of those is.
    AddFile(AddFolder(AddFolder(AddFolder(claude, "a"), "b"), "scratchpad"), "f", 100);
    AddFile(AddFolder(AddFolder(claude, "a"), "scratchpad"), "f", 100);
    AddFile(
        AddFolder(AddFolder(AddFolder(AddFolder(AddFolder(temp, "x"), "claude"), "a"), "b"), "scratchpad"),
        "f", 100);
    AddFile(AddFolder(AddFolder(AddFolder(AddFolder(AddFolder(root.get(), "tmp"), "claude"), "s"), "t"),
                      "SCRATCHPAD"),
            "f", 100);
    AddFile(AddFolder(root.get(), "codex"), "f", 100); // not below a temporary folder

    TIndexedFolder* unity = AddFolder(root.get(), "Game");
    // A folder named Library is not enough: it is claimed here beside Assets and
    // ProjectSettings/ProjectVersion.txt, but not in NotUnity, which has neither.
    AddFolder(unity, "Assets");
    AddFile(AddFolder(unity, "ProjectSettings"), "ProjectVersion.txt", 10);
    AddFile(AddFolder(unity, "Library"), "f", 100);
    AddFile(AddFolder(AddFolder(root.get(), "NotUnity"), "Library"), "f", 100);
    TIndexedFolder* unreal = AddFolder(root.get(), "Shooter");
    AddFile(unreal, "Shooter.uproject", 10);
    AddFile(AddFolder(unreal, "Intermediate"), "f", 100);
    TIndexedFolder* godot = AddFolder(root.get(), "Platformer");
    AddFile(godot, "project.godot", 10);
    AddFile(AddFolder(godot, ".godot"), "f", 100);
    TIndexedFolder* crate = AddFolder(root.get(), "crate");
    AddFile(crate, "Cargo.toml", 10);
    TIndexedFolder* target = AddFolder(crate, "target");
    AddFile(target, "f", 100);
    // A Cargo target also listed as Visual Studio output is claimed by no row.
    TIndexedFolder* both = AddFolder(root.get(), "both");
    AddFile(both, "Cargo.toml", 10);
    AddFile(AddFolder(both, "target"), "f", 100);
    // The lambda runs inside Walk, since fLists is still null at this point.
    fPrepare = [&] { fLists->VisualStudio.Add("/scan/both/target"); };
    Walk(root.get(), TAnalysisTarget::Create("/scan", TNameComparison::Exact, {.FileSystemName = "ext4"}));

    EXPECT_EQ(Claims(fBuilders.Of(cskCodexTempArtifacts)),
              (std::vector<TClaim>{{"/scan/Temp/x/codex-run", 4096, 1}}));
    EXPECT_EQ(Claims(fBuilders.Of(cskClaudeTempArtifacts)),
              (std::vector<TClaim>{{"/scan/Temp/claude/a/b/scratchpad", 4096, 1},
                                   {"/scan/tmp/claude/s/t/SCRATCHPAD", 4096, 1}}));
    EXPECT_EQ(Claims(fBuilders.Of(cskUnityBuildArtifacts)),
              (std::vector<TClaim>{{"/scan/Game/Library", 4096, 1}}));
    EXPECT_EQ(Claims(fBuilders.Of(cskUnrealBuildArtifacts)),
              (std::vector<TClaim>{{"/scan/Shooter/Intermediate", 4096, 1}}));
    EXPECT_EQ(Claims(fBuilders.Of(cskGodotBuildArtifacts)),
              (std::vector<TClaim>{{"/scan/Platformer/.godot", 4096, 1}}));
    EXPECT_EQ(Claims(fBuilders.Of(cskCargoBuildArtifacts)),
              (std::vector<TClaim>{{"/scan/crate/target", 4096, 1}}));
    EXPECT_TRUE(Claims(fBuilders.Of(cskVisualStudioBuildArtifacts)).empty());
    const TProjectOutputRegistry& registry = fContext->GetRegistry();
    // The test registers no owners. The traversal does so when it claims an output, and builds the
    // caption from the name and path of the project folder.
    EXPECT_EQ(registry.GetOutputOwnerCaption("/scan/crate/target"), "crate - /scan/crate");
    EXPECT_EQ(registry.GetOutputOwnerCaption("/scan/Game/Library"), "Game - /scan/Game");
    EXPECT_EQ(registry.GetOutputOwnerCaption("/scan/Platformer/.godot"), "Platformer - /scan/Platformer");
}

TEST_F(DevelopmentTraversalTest, RepositoriesWorktreesAndOutputsInside) {
    test::TempFolder folder;
    const std::string repo = folder / "repo";
    test::Git({"init", "-q", repo});
    folder.WriteFile("repo/README", std::string(5000, 'r'));
    test::Git({"-C", repo, "add", "README"});
    // The worktree added next needs a commit to check out, so the repository gets one first.
    test::Git({"-C", repo, "commit", "-q", "-m", "first"});
    test::Git({"-C", repo, "worktree", "add", "-q", repo + "/wt", "-b", "wt"});
    test::Git({"init", "-q", repo + "/nested"});
    folder.WriteFile("repo/web/node_modules/pkg/index.js", std::string(3000, 'n'));
    folder.WriteFile("repo/web/node_modules/.bin/x/node_modules_inner/a", "a"); // inside the Node claim
    folder.WriteFile("repo/Cargo.toml", "");
    folder.WriteFile("repo/target/debug/app", std::string(9000, 't'));
    folder.WriteFile("repo/target/debug/.git", "gitdir: nowhere"); // names nothing: no worktree
    test::Git({"init", "-q", folder / "empty-repo"});
    // The scan is a snapshot, so it comes after the last write; both the claims and the expected
    // totals are taken from it.
    auto root = test::ScanFolder(folder.Path());
    fPrepare = [&] { fLists->Node.Add(repo + "/web/node_modules"); };
    Walk(root.get(), test::LinuxTarget(*root));

    // Expected amounts are read from the scan, since they depend on the block size of the file
    // system and on the files git writes. The path has to exist in the scan, or found is null.
    auto total = [&](const std::string& relative, int64_t& items) {
        TIndexedFolder* found = test::FindFolderEntry(root.get(), relative);
        items = found->GetTotalFileNumber();
        return found->GetTotalAllocatedFolderSize();
    };
    int64_t repoItems = 0, wtItems = 0, nodeItems = 0, targetItems = 0, emptyItems = 0;
    const int64_t repoAmount = total("repo", repoItems), wtAmount = total("repo/wt", wtItems),
                  nodeAmount = total("repo/web/node_modules", nodeItems),
                  targetAmount = total("repo/target", targetItems),
                  emptyAmount = total("empty-repo", emptyItems);
    EXPECT_EQ(Claims(fBuilders.Of(cskGitWorktrees)),
              (std::vector<TClaim>{{repo + "/wt", wtAmount, wtItems}}));
    // The outer repository less the worktree and the build outputs; the nested repository is part of it.
    EXPECT_EQ(Claims(fBuilders.Of(cskGitRepositories)),
              (std::vector<TClaim>{{folder / "empty-repo", emptyAmount, emptyItems},
                                   {repo, repoAmount - wtAmount - nodeAmount - targetAmount,
                                    repoItems - wtItems - nodeItems - targetItems}}));
    // Each excluded folder matches one subtraction above, so its size is not counted in two rows.
    // The nested repository is absent because its size stays in the outer claim.
    EXPECT_EQ(Excluded(fBuilders.Of(cskGitRepositories)),
              (TPaths{repo + "/target", repo + "/web/node_modules", repo + "/wt"}));
    EXPECT_EQ(Claims(fBuilders.Of(cskNodeBuildArtifacts)),
              (std::vector<TClaim>{{repo + "/web/node_modules", nodeAmount, nodeItems}}));
    EXPECT_EQ(Claims(fBuilders.Of(cskCargoBuildArtifacts)),
              (std::vector<TClaim>{{repo + "/target", targetAmount, targetItems}}));
    EXPECT_EQ(fContext->GetRegistry().GetOutputOwnerCaption(repo + "/target"), "repo - " + repo);
}

// What the Trash holds is counted in its row alone: no repository or build
// output in it is claimed, and a repository around the Trash leaves it out.
TEST_F(DevelopmentTraversalTest, TheTrashIsLeftOutOfTheClaims) {
    test::TempFolder folder;
    const std::string home = folder / "home";
    // The variable makes the folder below count as the Trash, so it has to be set before Walk
    // creates the context.
    test::ScopedEnv data("XDG_DATA_HOME", home + "/.local/share");
    test::Git({"init", "-q", home});
    folder.WriteFile("home/notes.txt", std::string(4000, 'n'));
    const std::string trashed = home + "/.local/share/Trash/files";
    // Elsewhere a crate with a target folder is claimed as Cargo output, as in the tests above, so
    // an empty Cargo result here is due to the Trash.
    folder.WriteFile("home/.local/share/Trash/files/rust-tool/Cargo.toml", "");
    folder.WriteFile("home/.local/share/Trash/files/rust-tool/target/debug/app", std::string(9000, 't'));
    test::Git({"init", "-q", trashed + "/rust-tool"});
    folder.WriteFile("home/.local/share/Trash/info/rust-tool.trashinfo", "[Trash Info]\n");
    auto root = test::ScanFolder(folder.Path());
    Walk(root.get(), test::LinuxTarget(*root));

    const TIndexedFolder* homeFolder = test::FindFolderEntry(root.get(), "home");
    const TIndexedFolder* trash = test::FindFolderEntry(root.get(), "home/.local/share/Trash");
    // The whole Trash is taken off, info as well as files, in both the amount and the item count.
    EXPECT_EQ(Claims(fBuilders.Of(cskGitRepositories)),
              (std::vector<TClaim>{
                  {home, homeFolder->GetTotalAllocatedFolderSize() - trash->GetTotalAllocatedFolderSize(),
                   homeFolder->GetTotalFileNumber() - trash->GetTotalFileNumber()}}));
    EXPECT_EQ(Excluded(fBuilders.Of(cskGitRepositories)), (TPaths{home + "/.local/share/Trash"}));
    EXPECT_TRUE(Claims(fBuilders.Of(cskCargoBuildArtifacts)).empty());
}

} // namespace
} // namespace bh
