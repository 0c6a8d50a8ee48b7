/*
 * Checks how an output setting of a project becomes a folder, first as macro replacement alone and
 * then as full expansion. The replacement step splits a setting into a base folder and a relative
 * rest, and the expansion step turns the setting into one absolute path with forward slashes. The
 * fixture supplies what expansion needs besides the macros: an environment variable, a scanned
 * root and a context for a Linux target.
 */
#include "scan/scan_fixture.h"
#include "storage/development_context.h"
#include "storage/project_output_path.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TProjectOutputMacros Macros(const std::string& configuration = "Debug", const std::string& platform = "x64") {
    return {.ProjectDir = "/src/repo/App",
            .SolutionDir = "/src/repo",
            .ProjectName = "App",
            .Configuration = configuration,
            .Platform = platform};
}

TEST(ProjectOutputPathTest, MacrosOfTheUsualConfigurations) {
    std::string base, relative;
    // Outer blanks are trimmed, and a setting without a leading folder macro takes ProjectDir as
    // its base. Backslashes survive this step.
    EXPECT_TRUE(ReplaceProjectOutputMacros(" bin\\$(Configuration)\\ ", Macros(), base, relative));
    EXPECT_EQ(base, "/src/repo/App");
    EXPECT_EQ(relative, "bin\\Debug\\");
    // A leading $(SolutionDir) selects the base and leaves the relative part together with its
    // separator. Macro names ignore case, and $(config) stands for the configuration.
    EXPECT_TRUE(
        ReplaceProjectOutputMacros("$(SolutionDir)\\out\\$(PLATFORM)\\$(config)", Macros(), base, relative));
    EXPECT_EQ(base, "/src/repo");
    EXPECT_EQ(relative, "out\\x64\\Debug");
    EXPECT_TRUE(ReplaceProjectOutputMacros(
        "$(MSBuildProjectDirectory)/obj/$(MSBuildProjectName)-$(PlatformShortName)", Macros(), base,
        relative));
    EXPECT_EQ(base, "/src/repo/App");
    EXPECT_EQ(relative, "obj/App-x64");
    // One unknown macro fails the whole replacement.
    EXPECT_FALSE(ReplaceProjectOutputMacros("$(OutDir)", Macros(), base, relative));
    EXPECT_FALSE(ReplaceProjectOutputMacros("bin\\$(TargetFramework)", Macros(), base, relative));
}

class ExpandProjectOutputPathTest : public ::testing::Test {
protected:
    ExpandProjectOutputPathTest()
        : fRoot(test::MakeRoot("/src")),
          fContext({.Scan = fRoot.get(),
                    .Target = TAnalysisTarget::Create("/src", TNameComparison::Exact,
                                                      {.FileSystemName = "ext4"})}) {}

    std::string Expand(const std::string& value, const TProjectOutputMacros& macros = Macros()) {
        return ExpandProjectOutputPath(value, macros, fContext);
    }

    // Members are built in declaration order, so fRoot must stay above fContext, which receives
    // its raw pointer.
    test::ScopedEnv fVariable{"BH_TEST_OUT", "/var/out"};
    std::unique_ptr<TIndexedRootFolder> fRoot;
    TDevelopmentContext fContext;
};

TEST_F(ExpandProjectOutputPathTest, LinuxVolume) {
    EXPECT_EQ(Expand("bin\\$(Configuration)\\"), "/src/repo/App/bin/Debug");
    EXPECT_EQ(Expand("bin\\$(Configuration)\\", Macros("Release")), "/src/repo/App/bin/Release");
    // Two steps up from /src/repo/App lead to /src, giving /src/out.
    EXPECT_EQ(Expand("..\\..\\out"), "/src/out");
    EXPECT_EQ(Expand("$(SolutionDir)"), "/src/repo");
    EXPECT_EQ(Expand("$(ProjectDir)\\obj\\"), "/src/repo/App/obj");
    // An absolute setting replaces the project folder instead of being appended to it.
    EXPECT_EQ(Expand("/opt/build/$(ProjectName)"), "/opt/build/App");
    EXPECT_EQ(Expand("$BH_TEST_OUT/x"), "/var/out/x");
    EXPECT_EQ(Expand("$(OutDir)"), "");
    EXPECT_EQ(Expand(""), "");
    EXPECT_EQ(Expand("   "), "");
}

} // namespace
} // namespace bh
