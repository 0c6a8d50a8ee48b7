/*
 * Recent-project lists of Visual Studio, Delphi and VS Code should lead to the build output
 * folders of the projects they name. The fixture writes a small volume with registry hives and a
 * state database into a temporary folder, scans it and builds a TDevelopmentAnalysis over that
 * scan. The first test follows the whole path, from the lists through the claimed folders to the
 * storage rows. The other two call the error reporting and discovery functions directly, each with
 * its own read state.
 */
#include "platform/win32_error.h"
#include "storage/development_analysis.h"
#include "storage/development_test_support.h"
#include "storage/ide_recent_projects.h"
#include "support/hive_builder.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;
using TPaths = std::vector<std::string>;

// Keeps the set's iteration order, so the comparisons below check the order of the paths as well
// as their presence.
TPaths Items(const TSortedPathSet& set) {
    return TPaths(set.begin(), set.end());
}

const char* const kMruItems = "MRUItems\\{a9c4a31f-f9cb-47a9-abc0-49ce82d0b3ac}\\Items";

// The volume has to be complete before Analyse runs, because the scan records what is on disk at
// that moment.
class IdeRecentProjectsTest : public ::testing::Test {
protected:
    // Writes a 100-byte file inside the folder, so that the folder exists and has a size to count.
    void Filled(const std::string& relative) {
        fVolume.WriteFile(relative + "/content.bin", std::string(100, 'x'));
    }

    // A Windows volume with one user, Ann, and the projects her lists name.
    void MakeVolume() {
        test::MakeWindowsVolume(fVolume.Path(), {"Ann"});
        fVolume.WriteFile(
            "Src/App/App.sln",
            "Microsoft Visual Studio Solution File, Format Version 12.00\r\n"
            "Project(\"{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}\") = \"App\", \"App\\App.csproj\", "
            "\"{11111111-2222-3333-4444-555555555555}\"\r\nEndProject\r\nGlobal\r\nEndGlobal\r\n");
        fVolume.WriteFile("Src/App/App/App.csproj", "<Project/>");
        // The MRU entry names App.sln alone. This folder belongs to the project that the solution
        // text gives as App\App.csproj, relative to the solution.
        Filled("Src/App/App/bin");
        Filled("Src/App/.vs");
        fVolume.WriteFile("Src/Other/Other.csproj", "<Project/>");
        Filled("Src/Other/obj");
        // A real project with real output, named only by the binary value File3 below. Its obj
        // folder must stay out of the results.
        fVolume.WriteFile("Src/Skipped/Skipped.csproj", "<Project/>");
        Filled("Src/Skipped/obj");
        // The apostrophe in the folder name is deliberate: the Delphi list quotes its paths with
        // the same character. The group project then names P\P.dproj relative to itself.
        fVolume.WriteFile("Delphi/Jo's/All.groupproj",
                          "<Project><ItemGroup><Projects Include=\"P\\P.dproj\"/></ItemGroup></Project>");
        fVolume.WriteFile("Delphi/Jo's/P/P.dproj", "<Project/>");
        Filled("Delphi/Jo's/P/dcu");

        const std::string ann = fVolume / "Users/Ann";
        {
            test::HiveWriter hive(ann + "/NTUSER.DAT");
            const std::string mru = "Software\\Microsoft\\VisualStudio\\14.0\\ProjectMRUList";
            // The path is the part before the first "|". %SystemDrive% has to become the drive of
            // the scanned volume, so this entry leads to Src/App/App.sln there.
            hive.SetExpandString(mru, "File1", "%SystemDrive%\\Src\\App\\App.sln|{GUID}|False|App");
            // The next values must add nothing: a DWORD, a valid path stored with the wrong value
            // type, and a path on a drive that is not this volume.
            hive.SetDword(mru, "File2", 7);
            hive.SetBinary(mru, "File3", test::HiveWriter::Utf16Data("C:\\Src\\Skipped\\Skipped.csproj"));
            hive.SetString(mru, "File4", "D:\\Elsewhere\\X.sln");
            // The path is quoted and an apostrophe inside it is doubled:
            // 'C:\Delphi\Jo''s\All.groupproj' stands for C:\Delphi\Jo's\All.groupproj.
            hive.SetString("Software\\Embarcadero\\BDS\\22.0\\Closed Projects", "File_0",
                           "TProjectGroup,'C:\\Delphi\\Jo''s\\All.groupproj'");
            // A version key without a Closed Projects key below it, which must not disturb the
            // reading of 22.0.
            hive.AddKey("Software\\CodeGear\\BDS\\5.0");
            hive.Commit();
        }
        const std::string vs = ann + "/AppData/Local/Microsoft/VisualStudio";
        {
            fs::create_directories(vs + "/17.0_abc123");
            test::HiveWriter hive(vs + "/17.0_abc123/privateregistry.bin");
            // Inside the private hive the version key carries the same name as the profile folder,
            // suffix included.
            hive.SetString(std::string("Software\\Microsoft\\VisualStudio\\17.0_abc123\\") + kMruItems, "{0}",
                           "C:\\Src\\Other\\Other.csproj|{GUID}|False|Other");
            hive.Commit();
        }
        // 9000 bytes that are no registry hive. This is the one profile that has to be reported.
        fVolume.WriteFile("Users/Ann/AppData/Local/Microsoft/VisualStudio/16.0_bad/privateregistry.bin",
                          std::string(9000, 'z'));
        // Neither of these two folders holds a hive, and neither may add to the error text.
        fVolume.MakeFolder("Users/Ann/AppData/Local/Microsoft/VisualStudio/15.0_nohive");
        fVolume.MakeFolder("Users/Ann/AppData/Local/Microsoft/VisualStudio/NoUnderscore");
        // The link leads to the valid profile above, so following it could bring no new project.
        // It must not be reported as an error either.
        fs::create_directory_symlink(vs + "/17.0_abc123", vs + "/18.0_link");

        // The drive colon is percent-encoded in these URIs. "c%3A/src/web" has to match the folder
        // spelled Src/Web, while the entry on drive D lies outside the volume.
        test::WriteVSCodeStateDatabase(ann + "/AppData/Roaming/Code/User/globalStorage/state.vscdb",
                                       "history.recentlyOpenedPathsList",
                                       "{\"entries\":[{\"folderUri\":\"file:///c%3A/src/web\"},"
                                       "{\"folderUri\":\"file:///d%3A/Work\"}]}");
        fVolume.WriteFile("Src/Web/package.json", "{}");
        Filled("Src/Web/node_modules");
    }

    // Returns a reference to the fixture's own object, valid until the next call or the end of the
    // test. Names are compared without case, as the lists may spell them differently from the
    // disk.
    TDevelopmentAnalysis& Analyse() {
        fRoot = test::ScanFolder(fVolume.Path(), TNameComparison::CaseInsensitive);
        fAnalysis = std::make_unique<TDevelopmentAnalysis>(TDevelopmentAnalysisOptions{
            .Scan = fRoot.get(), .Target = test::WindowsTarget(*fRoot, fVolume.Path())});
        EXPECT_TRUE(fAnalysis->GetReadsAllowed());
        return *fAnalysis;
    }

    // Members are destroyed in reverse order, so the analysis goes before the scan it points to,
    // and the scan before the folder on disk.
    test::TempFolder fVolume;
    std::unique_ptr<TIndexedRootFolder> fRoot;
    std::unique_ptr<TDevelopmentAnalysis> fAnalysis;
};

TEST_F(IdeRecentProjectsTest, ListsOfAWindowsVolumeRegisterTheirProjects) {
    MakeVolume();
    TDevelopmentAnalysis& development = Analyse();
    TConsumerStorageBuilderList builders;
    development.CreateBuilders(builders);
    development.DiscoverProjects();
    const TProjectOutputLists& lists = development.Claims().Lists();
    // ".vs" comes before "App" because "." sorts before letters. Src/Skipped/obj is absent, which
    // shows that File3 was not taken as a path.
    EXPECT_EQ(Items(lists.VisualStudio),
              (TPaths{fVolume / "Src/App/.vs", fVolume / "Src/App/App/bin", fVolume / "Src/Other/obj"}));
    EXPECT_EQ(Items(lists.Delphi), TPaths{fVolume / "Delphi/Jo's/P/dcu"});
    EXPECT_EQ(Items(lists.Node), TPaths{fVolume / "Src/Web/node_modules"});
    // The damaged private hive is the failure; the missing one and the link are silent.
    EXPECT_EQ(development.GetVisualStudioState().LockedProfileCount, 0);
    EXPECT_EQ(development.GetVisualStudioState().ErrorText, "16.0_bad: " + SysErrorMessage(ERROR_BADDB));

    // The Visual Studio row says what could not be read; no failure row.
    development.PrepareClaims();
    ASSERT_TRUE(development.CollectFolders({}, nullptr));
    std::vector<TConsumerStorageInfo> rows;
    ASSERT_TRUE(development.AppendDevelopmentRows(rows));
    // These pointers aim into rows, so rows must not change while they are in use.
    std::vector<const TConsumerStorageInfo*> visualStudio;
    for (const auto& row : rows)
        if (row.Kind == cskVisualStudioBuildArtifacts)
            visualStudio.push_back(&row);
    ASSERT_EQ(visualStudio.size(), 1u);
    // Only the end of the text is checked, since the part before it depends on what else the row
    // reports.
    EXPECT_TRUE(
        visualStudio[0]->Detail.ends_with("; some Visual Studio recent-project metadata could not be read: " +
                                          development.GetVisualStudioState().ErrorText))
        << visualStudio[0]->Detail;
    EXPECT_EQ(visualStudio[0]->Paths.size(), 3u);
}

TEST_F(IdeRecentProjectsTest, ProfileErrors) {
    TVisualStudioReadState state;
    // Success and the two "not found" codes leave the state untouched: a profile without a hive is
    // an ordinary case.
    for (DWORD ignored : {ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND})
        ReportProfileError("/v/17.0_x", ignored, state);
    EXPECT_EQ(state.LockedProfileCount, 0);
    EXPECT_TRUE(state.ErrorText.empty());
    // Files held by another process are counted and leave the error text empty, so the text stays
    // free for other kinds of failure.
    ReportProfileError("/v/17.0_a", ERROR_SHARING_VIOLATION, state);
    ReportProfileError("/v/17.0_b", ERROR_LOCK_VIOLATION, state);
    EXPECT_EQ(state.LockedProfileCount, 2);
    ReportProfileError("/v/17.0_c", ERROR_ACCESS_DENIED, state);
    ReportProfileError("/v/17.0_d", ERROR_BADDB, state);
    // The first such error is kept: 17.0_d arrives later and does not replace 17.0_c. The text
    // starts with the last part of the profile path.
    EXPECT_EQ(state.ErrorText, "17.0_c: " + SysErrorMessage(ERROR_ACCESS_DENIED));
}

TEST_F(IdeRecentProjectsTest, NothingOnALinuxVolume) {
    // A project does exist here, so the empty results below come from the Linux target and not
    // from an empty volume.
    fVolume.WriteFile("Src/App/App.csproj", "<Project/>");
    fRoot = test::ScanFolder(fVolume.Path());
    TDevelopmentAnalysis development({.Scan = fRoot.get(), .Target = test::LinuxTarget(*fRoot)});
    TVisualStudioReadState state;
    DiscoverVisualStudioProjects(development.Context(), development.Claims(), state);
    DiscoverDelphiProjects(development.Context(), development.Claims());
    EXPECT_TRUE(state.ErrorText.empty());
    EXPECT_TRUE(development.Claims().Lists().VisualStudio.Empty());
    std::vector<TConsumerStorageInfo> rows;
    TConsumerStorageBuilderList builders;
    development.CreateBuilders(builders);
    ASSERT_TRUE(development.AppendDevelopmentRows(rows));
    EXPECT_TRUE(rows.empty());
}

} // namespace
} // namespace bh
