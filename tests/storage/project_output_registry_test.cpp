/*
 * Checks how registered owners of an output folder turn into the one caption shown for it. Owners
 * are registered by path, key, display name and priority, where the projects here use 0 and the
 * solutions 1 or 2. Group membership is recorded separately and affects the caption only after
 * PrepareSharedOutputOwners has run, so registration comes first, then preparation, then the
 * query. The last test covers how paths and keys are compared.
 */
#include "storage/project_output_registry.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(ProjectOutputRegistryTest, CaptionsOfOwners) {
    TProjectOutputRegistry registry;
    EXPECT_EQ(registry.GetOutputOwnerCaption("/src/none"), "");
    registry.RegisterOutputOwner("/src/App/bin", "App.csproj - /src/App", "App.csproj - /src/App", 0);
    // A trailing slash in the query still finds the path registered without one.
    EXPECT_EQ(registry.GetOutputOwnerCaption("/src/App/bin/"), "App.csproj - /src/App");
    // Empty texts register nothing.
    registry.RegisterOutputOwner("/src/x", "", "name", 0);
    registry.RegisterOutputOwner("/src/x", "key", "", 0);
    EXPECT_FALSE(registry.HasOwners("/src/x"));

    // Two projects: shared output, their names sorted.
    registry.RegisterOutputOwner("/src/out", "B.csproj - /src/B", "B.csproj - /src/B", 0);
    registry.RegisterOutputOwner("/src/out", "A.csproj - /src/A", "A.csproj - /src/A", 0);
    EXPECT_EQ(registry.GetOutputOwnerCaption("/src/out"),
              "Shared output - A.csproj - /src/A; B.csproj - /src/B");

    // Only groups: the one with the greatest priority; a later name replaces an earlier one.
    registry.RegisterOutputOwner("/src/.vs", "/src/S.sln", "old", 1);
    registry.RegisterOutputOwner("/src/.vs", "/src/S.sln", "S solution - /src", 2);
    registry.RegisterOutputOwner("/src/.vs", "/src/S.sln", "S solution - /src", 1);
    registry.RegisterOutputOwner("/src/.vs", "/src/T.sln", "T solution - /src", 1);
    EXPECT_EQ(registry.GetOutputOwnerCaption("/src/.vs"), "S solution - /src");
    EXPECT_EQ(registry.GetOwnerDisplayName("/src/S.sln"), "S solution - /src");
    // An unknown key comes back as its own display name.
    EXPECT_EQ(registry.GetOwnerDisplayName("unknown"), "unknown");

    // Two groups of equal priority sharing one display name: still shared.
    registry.RegisterOutputOwner("/d/.vs", "/d/one/X.sln", "X solution", 1);
    registry.RegisterOutputOwner("/d/.vs", "/d/two/X.sln", "X solution", 1);
    // Sharing is decided by the two distinct keys, while the list of names drops the duplicate.
    EXPECT_EQ(registry.GetOutputOwnerCaption("/d/.vs"), "Shared output - X solution");
}

TEST(ProjectOutputRegistryTest, ProjectsOfOneSolutionShareUnderTheSolution) {
    TProjectOutputRegistry registry;
    const std::string a = "A.csproj - /s/A", b = "B.csproj - /s/B", solution = "/s/S.sln";
    for (const std::string& member : {a, b}) {
        registry.RegisterOutputOwner("/s/bin", member, member, 0);
        // Membership is given per output folder, linking the project's key to the solution's key.
        registry.RegisterGroupMember("/s/bin", solution, member);
    }
    registry.RegisterOutputOwner("/s/bin", solution, "S solution - /s", 2);
    // Before preparation the projects are listed one by one, although the solution has the higher
    // priority.
    EXPECT_EQ(registry.GetOutputOwnerCaption("/s/bin"), "Shared output - A.csproj - /s/A; B.csproj - /s/B");
    // An empty check means the preparation can't be cancelled. Afterwards the common solution
    // stands for both projects.
    registry.PrepareSharedOutputOwners({});
    EXPECT_EQ(registry.GetOutputOwnerCaption("/s/bin"), "S solution - /s");

    // A group owning an ancestor collects the members that write below it.
    TProjectOutputRegistry nested;
    nested.RegisterOutputOwner("/s/out", solution, "S solution - /s", 2);
    for (const std::string& member : {a, b}) {
        // The first letter of each project names its folder, giving /s/out/A and /s/out/B.
        const std::string output = "/s/out/" + member.substr(0, 1);
        nested.RegisterOutputOwner(output, member, member, 0);
        nested.RegisterGroupMember(output, solution, member);
    }
    nested.PrepareSharedOutputOwners({});
    EXPECT_EQ(nested.GetOutputOwnerCaption("/s/out"), "S solution - /s");
    // The folder below has one writer, so it keeps that project's caption even after preparation.
    EXPECT_EQ(nested.GetOutputOwnerCaption("/s/out/A"), a);

    // Cancelled at once: nothing is shared.
    TProjectOutputRegistry cancelled;
    for (const std::string& member : {a, b}) {
        cancelled.RegisterOutputOwner("/s/bin", member, member, 0);
        cancelled.RegisterGroupMember("/s/bin", solution, member);
    }
    cancelled.RegisterOutputOwner("/s/bin", solution, "S solution - /s", 2);
    // The data equals the first case, so only the cancellation can account for the different
    // caption.
    cancelled.PrepareSharedOutputOwners([] { return true; });
    EXPECT_NE(cancelled.GetOutputOwnerCaption("/s/bin"), "S solution - /s");
}

TEST(ProjectOutputRegistryTest, PathsAndKeysFollowTheTreesRule) {
    TProjectOutputRegistry exact(TNameComparison::Exact);
    exact.RegisterOutputOwner("/s/Bin", "k", "K", 0);
    EXPECT_EQ(exact.GetOutputOwnerCaption("/s/bin"), "");
    TProjectOutputRegistry folded(TNameComparison::CaseInsensitive);
    folded.RegisterOutputOwner("/s/Bin", "k", "K", 0);
    // Under folding, k and K are one owner of one path. Were the keys compared exactly, the
    // caption would start with "Shared output".
    folded.RegisterOutputOwner("/s/bin", "K", "K", 0);
    EXPECT_EQ(folded.GetOutputOwnerCaption("/S/BIN"), "K");
}

} // namespace
} // namespace bh
