/*
 * Tests how registered solutions and projects turn into lists of build output folders, and which
 * project or solution is named as the owner of each. A test writes project files and filled output
 * folders, calls Analyse to scan them, and then registers files by relative path. The claims fill
 * one list per provider, and owner captions are asked for after PrepareClaims. Whatever is written
 * after Analyse would be missing from the scan.
 */
#include "storage/development_analysis.h"
#include "storage/development_test_support.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using TPaths = std::vector<std::string>;

const char* const kCsType = "{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}";

// With no properties the project declares no folders, so its outputs are found by their usual
// names alone.
std::string Project(const std::string& properties = "") {
    return "<Project Sdk=\"Microsoft.NET.Sdk\"><PropertyGroup>" + properties + "</PropertyGroup></Project>";
}

// The extra text goes between the format line and the first project, where the tests put either an
// accepted or a breaking line.
std::string Solution(const TPaths& projects, const std::string& extra = "") {
    std::string text =
        "\xEF\xBB\xBF\r\nMicrosoft Visual Studio Solution File, Format Version 12.00\r\n" + extra;
    // The last digit of each project id is (n + 1) % 10, so it stays one digit long and ids differ
    // for up to ten projects.
    for (size_t n = 0; n < projects.size(); ++n)
        text += "Project(\"" + std::string(kCsType) + "\") = \"P" + std::to_string(n) + "\", \"" +
                projects[n] + "\", \"{11111111-2222-3333-4444-55555555555" + std::to_string((n + 1) % 10) +
                "}\"\r\nEndProject\r\n";
    return text + "Global\r\nEndGlobal\r\n";
}

// Keeps the order of the set, so expected lists must be written sorted.
TPaths Items(const TSortedPathSet& set) {
    return TPaths(set.begin(), set.end());
}

class ProjectOutputClaimsTest : public ::testing::Test {
protected:
    // fHome is built from the path of fFolder, so fFolder has to be declared before it.
    ProjectOutputClaimsTest() : fHome(fFolder.Path()) {}

    // A file with some bytes, so that its folder is not empty.
    void Output(const std::string& folderPath) { fFolder.WriteFile(folderPath + "/out.dll", "1234"); }

    // The analysis keeps a plain pointer to the scan. fRoot is declared before fAnalysis, so it is
    // destroyed after it.
    TDevelopmentAnalysis& Analyse() {
        fRoot = test::ScanFolder(fFolder.Path());
        fAnalysis = std::make_unique<TDevelopmentAnalysis>(
            TDevelopmentAnalysisOptions{.Scan = fRoot.get(),
                                        .Target = test::LinuxTarget(*fRoot),
                                        .ScanErrors = fRoot->GetFailedFolders()});
        EXPECT_TRUE(fAnalysis->GetReadsAllowed());
        return *fAnalysis;
    }

    // Needs Analyse first, since fAnalysis is null until then. The provider also picks the list
    // that receives the folders.
    void Register(const std::string& relative, TArtifactProjectProvider provider = appVisualStudio) {
        TProjectOutputClaims& claims = fAnalysis->Claims();
        claims.RegisterRecentProjectFile(fFolder / relative, claims.ListOf(provider), provider, nullptr,
                                         nullptr);
    }

    std::string Caption(const std::string& relative) {
        return fAnalysis->Context().GetRegistry().GetOutputOwnerCaption(fFolder / relative);
    }

    test::TempFolder fFolder;
    test::FixtureHome fHome;
    std::unique_ptr<TIndexedRootFolder> fRoot;
    std::unique_ptr<TDevelopmentAnalysis> fAnalysis;
};

TEST_F(ProjectOutputClaimsTest, SolutionProjectsAndTheirOutputs) {
    // The repository widens the area in which the projects may declare outputs from their own
    // folder to all of "repo".
    test::Git({"init", "-q", fFolder / "repo"});
    // The third project is listed but never written, so only two can be registered.
    fFolder.WriteFile("repo/App.sln",
                      Solution({"src\\App\\App.csproj", "src\\Lib\\Lib.csproj", "py\\x.pyproj"},
                               "# Visual Studio Version 17\r\n"));
    // From repo/src/App the path "..\..\build\obj" stays inside the repository as repo/build/obj,
    // while "..\..\..\out" leaves it and is not claimed. OutDir refers to itself and adds nothing.
    fFolder.WriteFile("repo/src/App/App.csproj",
                      Project("<OutputPath>bin\\$(Configuration)\\</OutputPath>"
                              "<BaseOutputPath>..\\..\\..\\out</BaseOutputPath>"
                              "<IntermediateOutputPath>..\\..\\build\\obj</IntermediateOutputPath>"
                              "<OutDir>$(OutDir)x</OutDir>"));
    fFolder.WriteFile("repo/src/Lib/Lib.csproj", Project());
    for (const char* out : {"repo/src/App/bin/Debug", "repo/src/App/bin/Release", "repo/src/App/obj",
                            "repo/src/Lib/bin", "repo/src/Lib/obj", "repo/build/obj", "repo/.vs", "out"})
        Output(out);
    // An output folder holding project files is never output.
    fFolder.WriteFile("repo/src/Lib/obj/Directory.Build.props", "<Project/>");
    Analyse();
    Register("repo/App.sln");

    const TProjectOutputLists& lists = fAnalysis->Claims().Lists();
    // "bin\$(Configuration)\" yields bin and both configuration folders below it. App's obj is
    // listed as well, although the project names another intermediate folder. Lib's obj is missing
    // because it holds a project file.
    EXPECT_EQ(Items(lists.VisualStudio),
              (TPaths{fFolder / "repo/.vs", fFolder / "repo/build/obj", fFolder / "repo/src/App/bin",
                      fFolder / "repo/src/App/bin/Debug", fFolder / "repo/src/App/bin/Release",
                      fFolder / "repo/src/App/obj", fFolder / "repo/src/Lib/bin"}));
    fAnalysis->PrepareClaims();
    const std::string app = "App.csproj - " + fFolder / "repo/src/App";
    EXPECT_EQ(Caption("repo/src/App/bin"), app);
    EXPECT_EQ(Caption("repo/build/obj"), app);
    EXPECT_EQ(Caption("repo/.vs"), "App solution - " + fFolder / "repo");
    // The solution's .vs folder belongs to the solution with the priority of its two projects.
    TProjectOutputRegistry& registry = fAnalysis->Context().GetRegistry();
    // The rival claims the folder with priority 1, which is less than the solution's 2, so the
    // caption must not change.
    registry.RegisterOutputOwner(fFolder / "repo/.vs", "/other.sln", "Other", 1);
    EXPECT_EQ(Caption("repo/.vs"), "App solution - " + fFolder / "repo");

    // Registered again: every project registration comes from the cache.
    const int hits = fAnalysis->Context().Counters().RegistrationHits;
    Register("repo/App.sln");
    // One hit each for App and Lib; the missing project adds none.
    EXPECT_EQ(fAnalysis->Context().Counters().RegistrationHits, hits + 2);
}

TEST_F(ProjectOutputClaimsTest, SharedOutputOfOneSolutionAndOfTwo) {
    fFolder.WriteFile("s/S.sln", Solution({"A\\A.csproj", "B\\B.csproj"}));
    fFolder.WriteFile("s/T.sln", Solution({"B\\B.csproj"}));
    // From s/A and from s/B, "..\bin" is the same folder s/bin. With two members of one solution
    // writing there, the solution is named as owner and not either project.
    for (const char* name : {"A", "B"})
        fFolder.WriteFile(std::string("s/") + name + "/" + name + ".csproj",
                          Project("<OutputPath>..\\bin</OutputPath>"));
    Output("s/bin");
    Analyse();
    Register("s/S.sln");
    fAnalysis->PrepareClaims();
    EXPECT_EQ(Caption("s/bin"), "S solution - " + fFolder / "s");

    Register("s/T.sln");
    // Members of S write there; T has only one member: still S's.
    fAnalysis->PrepareClaims();
    EXPECT_EQ(Caption("s/bin"), "S solution - " + fFolder / "s");
}

TEST_F(ProjectOutputClaimsTest, BrokenSolutionsRegisterNothing) {
    // A comment in this place breaks the solution, while "# Visual Studio Version 17" in the same
    // place is accepted in the first test.
    fFolder.WriteFile("b/Broken.sln", Solution({"App\\App.csproj"}, "# a comment\r\n"));
    // This one has no format line at all. App and its output folders do exist, so an empty list
    // can only come from the solutions.
    fFolder.WriteFile("b/Text.sln", "just text\r\nGlobal\r\nEndGlobal\r\n");
    fFolder.WriteFile("b/App/App.csproj", Project());
    Output("b/App/bin");
    Output("b/.vs");
    // A solution whose projects all fail still owns its .vs folder.
    fFolder.WriteFile("e/Empty.sln", Solution({"Missing\\Missing.csproj"}));
    Output("e/.vs");
    Analyse();
    Register("b/Broken.sln");
    Register("b/Text.sln");
    EXPECT_TRUE(fAnalysis->Claims().Lists().VisualStudio.Empty());
    Register("e/Empty.sln");
    EXPECT_EQ(Items(fAnalysis->Claims().Lists().VisualStudio), TPaths{fFolder / "e/.vs"});
}

TEST_F(ProjectOutputClaimsTest, DelphiProjectsAndGroups) {
    // No .dproj lies beside this file, so registering it claims nothing although a filled dcu
    // folder is there.
    fFolder.WriteFile("d/Lone.dpr", "program Lone;");
    Output("d/dcu");
    fFolder.WriteFile("d2/App.dpr", "program App;");
    // The pattern is matched with folders on disk: ".\$(Platform)\$(Config)" finds
    // d2/Win64/Release.
    fFolder.WriteFile("d2/App.dproj", "<Project><PropertyGroup><DCC_ExeOutput>.\\$(Platform)\\$(Config)"
                                      "</DCC_ExeOutput></PropertyGroup></Project>");
    for (const char* out : {"d2/dcu", "d2/bin", "d2/lib", "d2/Win64/Release"})
        Output(out);
    // Outputs must lie below the group's folder when no repository holds the project.
    fFolder.WriteFile("g/All.groupproj", "<Project><ItemGroup><Projects Include=\"..\\d2\\App.dproj\"/>"
                                         "</ItemGroup></Project>");
    // From here d2 lies below the group's folder, so the same project now counts. The C# project
    // in the group must not reach the Delphi list, although x/bin exists.
    fFolder.WriteFile("All.groupproj", "<Project><ItemGroup><Projects Include=\"d2\\App.dproj\"/>"
                                       "<Projects Include=\"x\\x.csproj\"/></ItemGroup></Project>");
    fFolder.WriteFile("x/x.csproj", Project());
    Output("x/bin");
    Analyse();
    Register("d/Lone.dpr", appDelphi);
    EXPECT_TRUE(fAnalysis->Claims().Lists().Delphi.Empty());
    Register("d2/App.dpr", appVisualStudio); // not a Visual Studio file
    EXPECT_TRUE(fAnalysis->Claims().Lists().VisualStudio.Empty());
    // d2 lies beside g and not below it, so nothing is claimed.
    Register("g/All.groupproj", appDelphi);
    EXPECT_TRUE(fAnalysis->Claims().Lists().Delphi.Empty());
    Register("All.groupproj", appDelphi);
    // "Win64" comes before "bin" because upper-case letters sort before lower-case ones. The
    // folders bin, dcu and lib are claimed without being declared in the project.
    EXPECT_EQ(
        Items(fAnalysis->Claims().Lists().Delphi),
        (TPaths{fFolder / "d2/Win64/Release", fFolder / "d2/bin", fFolder / "d2/dcu", fFolder / "d2/lib"}));
    fAnalysis->PrepareClaims();
    EXPECT_EQ(Caption("d2/dcu"), "App.dproj - " + fFolder / "d2");
}

TEST_F(ProjectOutputClaimsTest, XmlSolutionsKeepOnlyKnownProjects) {
    // All three projects exist and have a filled bin folder, so only the kind of project decides:
    // the .csproj is kept, while the .vcproj and the .dproj are left out.
    fFolder.WriteFile("x/X.slnx", "<Solution><Project Path=\"a/a.csproj\"/><Project Path=\"c/c.vcproj\"/>"
                                  "<Project Path=\"d/d.dproj\"/></Solution>");
    fFolder.WriteFile("x/a/a.csproj", Project());
    fFolder.WriteFile("x/c/c.vcproj", "<Project/>");
    fFolder.WriteFile("x/d/d.dproj", "<Project/>");
    for (const char* out : {"x/a/bin", "x/c/bin", "x/d/bin", "x/.vs"})
        Output(out);
    Analyse();
    Register("x/X.slnx");
    EXPECT_EQ(Items(fAnalysis->Claims().Lists().VisualStudio),
              (TPaths{fFolder / "x/.vs", fFolder / "x/a/bin"}));
}

TEST_F(ProjectOutputClaimsTest, NoOutputAtHomeLevel) {
    // A project right in the home folder would make ~/bin and ~/.cache build output.
    fFolder.WriteFile("home/Home.csproj", Project("<OutputPath>.cache</OutputPath>"));
    Output("home/bin");
    Output("home/.cache");
    // A project below home may not declare home-level folders either.
    fFolder.WriteFile("home/src/P/P.csproj", Project("<OutputPath>..\\..\\.config</OutputPath>"
                                                     "<BaseOutputPath>..\\..\\Documents</BaseOutputPath>"));
    Output("home/src/P/bin");
    Output("home/Documents");
    // With a repository at home level, the declared folders lie inside the project's own
    // repository, so only the rule about home can keep them out.
    test::Git({"init", "-q", fHome.Home()});
    Analyse();
    Register("home/Home.csproj");
    Register("home/src/P/P.csproj");
    // "..\..\Documents" from home/src/P is home/Documents and is refused, while P's own bin is
    // kept. Home.csproj contributes nothing, not even home/bin.
    EXPECT_EQ(Items(fAnalysis->Claims().Lists().VisualStudio), TPaths{fFolder / "home/src/P/bin"});
}

TEST_F(ProjectOutputClaimsTest, ArtifactFoldersOfWorkspaces) {
    fFolder.WriteFile("w/package.json", "{}");
    Output("w/node_modules");
    Output("w/dist");
    // This file makes dist look like a project of its own, which is what the RequireNone rule
    // refuses.
    fFolder.WriteFile("w/dist/package.json", "{}");
    Output("w/build");
    Analyse();
    TProjectOutputClaims& claims = fAnalysis->Claims();
    TSortedPathSet& node = claims.Lists().Node;
    // Returns whether the folder was accepted. Accepted folders collect in the same set over all
    // the calls, and a refusal leaves the set as it is.
    auto add = [&](const std::string& relative, const std::string& projectRoot, TArtifactMetadataRule rule) {
        return claims.AddArtifactFolderCandidate(node, test::FindFolderEntry(fRoot.get(), relative),
                                                 projectRoot, "package.json - " + projectRoot, rule);
    };
    EXPECT_TRUE(add("w/node_modules", fFolder / "w", TArtifactMetadataRule::Any));
    EXPECT_FALSE(add("w/dist", fFolder / "w", TArtifactMetadataRule::RequireNone));
    EXPECT_TRUE(add("w/build", fFolder / "w", TArtifactMetadataRule::RequireNone));
    // The project root itself is never an artifact folder, even under the rule that accepts any
    // content.
    EXPECT_FALSE(add("w", fFolder / "w", TArtifactMetadataRule::Any));
    // The folder must lie below the given project root. The refusal does not undo the earlier
    // claim, so w/build is still in the set below.
    EXPECT_FALSE(add("w/build", fFolder / "elsewhere", TArtifactMetadataRule::Any));
    EXPECT_EQ(Items(node), (TPaths{fFolder / "w/build", fFolder / "w/node_modules"}));
    fAnalysis->PrepareClaims();
    EXPECT_EQ(Caption("w/node_modules"), "package.json - " + fFolder / "w");
}

} // namespace
} // namespace bh
