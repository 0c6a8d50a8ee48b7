/*
 * Runs the workspace inspection over small folder trees built in memory, with no disk access for
 * the project files. Each test adds files and folders under /w, calls Inspect, and compares the
 * two kinds of result: artifact candidates, which tie an output folder to the project file that
 * explains it, and container candidates, which are project files of other development tools. The
 * candidates point into the tree the fixture owns, so they are usable only while the fixture
 * lives.
 */
#include "scan/scan_fixture.h"
#include "storage/development_context.h"
#include "storage/vscode_workspace_inspection.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using test::AddFile;
using test::AddFolder;

// A flat copy of one artifact candidate, with the folder pointer replaced by its path, so that
// expected lists can be written as literals. Comparing vectors of these also checks the order of
// the candidates.
struct TArtifact {
    std::string Path;
    TVSCodeArtifactKind Kind;
    std::string Caption;
    bool Generic;
    bool operator==(const TArtifact&) const = default;
};

// Lets GoogleTest print a readable candidate when a comparison fails; it has to stay in the
// namespace of TArtifact to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const TArtifact& a) {
    return out << a.Path << " kind " << int(a.Kind) << " \"" << a.Caption << "\""
               << (a.Generic ? " generic" : "");
}

class VSCodeWorkspaceInspectionTest : public ::testing::Test {
protected:
    VSCodeWorkspaceInspectionTest() : fRoot(test::MakeRoot("/w")) {}

    // The context lives only for this call, while the returned candidates are read afterwards;
    // that works because their folders belong to fRoot. Scan errors are passed in by path, which
    // lets a test mark a folder as failed without a real read error.
    TVSCodeWorkspaceInspection Inspect(const TIndexedFolder* start, std::vector<TScanError> errors = {}) {
        TDevelopmentContext context(
            {.Scan = fRoot.get(),
             .Target = TAnalysisTarget::Create("/w", TNameComparison::Exact, {.FileSystemName = "ext4"}),
             .ScanErrors = std::move(errors)});
        TVSCodeWorkspaceInspection inspection;
        InspectVSCodeWorkspaceRoot(start, context, &inspection);
        return inspection;
    }

    static std::vector<TArtifact> Artifacts(const TVSCodeWorkspaceInspection& inspection) {
        std::vector<TArtifact> out;
        for (const auto& c : inspection.ArtifactCandidates)
            out.push_back({c.Folder->GetFullPath(), c.Kind, c.ProjectCaption, c.RequireNoProjectMetadata});
        return out;
    }

    std::unique_ptr<TIndexedRootFolder> fRoot;
};

TEST_F(VSCodeWorkspaceInspectionTest, NodeProjectWithItsOutputs) {
    AddFile(fRoot.get(), "package.json", 10);
    AddFile(AddFolder(fRoot.get(), "node_modules"), "x.js", 10);
    TIndexedFolder* dist = AddFolder(fRoot.get(), "dist");
    // A package inside an output folder does not start a new project.
    AddFile(dist, "package.json", 10);
    // A generic name nested in another output folder is reported too, still under the caption of
    // the root's package.json rather than the one in dist.
    AddFolder(dist, "build");
    const std::string caption = "package.json - /w";
    EXPECT_EQ(Artifacts(Inspect(fRoot.get())),
              (std::vector<TArtifact>{{"/w/node_modules", vakNode, caption, false},
                                      {"/w/dist", vakNode, caption, true},
                                      {"/w/dist/build", vakNode, caption, true}}));
}

TEST_F(VSCodeWorkspaceInspectionTest, PythonJavaAndCMake) {
    TIndexedFolder* both = AddFolder(fRoot.get(), "both");
    AddFile(both, "requirements.txt", 1);
    // Both Python files are present and pyproject.toml supplies the caption, although
    // requirements.txt was added first.
    AddFile(both, "pyproject.toml", 1);
    AddFile(both, "build.gradle", 1);
    // One folder can be claimed twice: build is generic for Python but not for Java, so it appears
    // once for each. Its child inner adds nothing.
    AddFile(AddFolder(AddFolder(both, "build"), "inner"), "x", 1);
    AddFolder(both, "app.egg-info");
    AddFolder(both, "target");
    TIndexedFolder* cmake = AddFolder(fRoot.get(), "cm");
    AddFile(cmake, "CMakeLists.txt", 1);
    // This folder's name says nothing; the CMakeCache.txt inside it is what marks it as build
    // output.
    AddFile(AddFolder(cmake, "out-of-source"), "CMakeCache.txt", 1);
    TIndexedFolder* cargo = AddFolder(fRoot.get(), "crate");
    AddFile(cargo, "Cargo.toml", 1);
    // Cargo.toml explains no artifact here, so this target folder is missing from the expected
    // list, unlike the one beside build.gradle.
    AddFolder(cargo, "target");
    const std::string py = "pyproject.toml - /w/both", java = "build.gradle - /w/both";
    EXPECT_EQ(Artifacts(Inspect(fRoot.get())),
              (std::vector<TArtifact>{{"/w/both/build", vakPython, py, true},
                                      {"/w/both/build", vakJava, java, false},
                                      {"/w/both/app.egg-info", vakPython, py, false},
                                      {"/w/both/target", vakJava, java, false},
                                      {"/w/cm/out-of-source", vakCMake, "CMakeLists.txt - /w/cm", false}}));
}

TEST_F(VSCodeWorkspaceInspectionTest, ContainersAndSkippedFolders) {
    TIndexedFolder* app = AddFolder(fRoot.get(), "app");
    AddFile(app, "App.csproj", 1);
    AddFile(app, "App.dpr", 1);
    // Expected to stay unreported: bin is an output folder of the project in app, so only the two
    // project files directly in app count.
    AddFile(AddFolder(app, "bin"), "Other.csproj", 1);
    AddFile(AddFolder(fRoot.get(), ".git"), "x.sln", 1);
    // Output-looking folders that no project explains are not entered.
    AddFile(AddFolder(fRoot.get(), "dist"), "y.sln", 1);
    AddFile(AddFolder(fRoot.get(), "node_modules"), "z.sln", 1);
    TIndexedFolder* link = static_cast<TIndexedFolder*>(
        fRoot->AddChild(test::FolderData("junction", FILE_ATTRIBUTE_REPARSE_POINT), -1));
    AddFile(link, "j.sln", 1);
    const TVSCodeWorkspaceInspection inspection = Inspect(fRoot.get());
    ASSERT_EQ(inspection.ContainerCandidates.size(), 2u);
    EXPECT_EQ(inspection.ContainerCandidates[0].Provider, appVisualStudio);
    EXPECT_EQ(inspection.ContainerCandidates[0].FileEntry->GetName(), "App.csproj");
    EXPECT_EQ(inspection.ContainerCandidates[1].Provider, appDelphi);
    EXPECT_EQ(inspection.ContainerCandidates[1].Folder, app);
    EXPECT_TRUE(inspection.ArtifactCandidates.empty());

    // A root named "dist" is still inspected.
    auto* dist = fRoot->FindChild("dist")->AsFolder();
    EXPECT_EQ(Inspect(dist).ContainerCandidates.size(), 1u);
}

TEST_F(VSCodeWorkspaceInspectionTest, FailedFoldersAndNoRoot) {
    TIndexedFolder* a = AddFolder(fRoot.get(), "a");
    AddFile(a, "x.sln", 1);
    AddFolder(a, "unreadable");
    // One failed subfolder is enough to withhold the container of its parent a, even though x.sln
    // itself was seen.
    EXPECT_TRUE(Inspect(fRoot.get(), {{.FileName = "/w/a/unreadable"}}).ContainerCandidates.empty());
    // An error in the sibling /w/b leaves a untouched.
    EXPECT_EQ(Inspect(a, {{.FileName = "/w/b"}}).ContainerCandidates.size(), 1u);
    EXPECT_TRUE(Inspect(nullptr).ContainerCandidates.empty());
}

} // namespace
} // namespace bh
