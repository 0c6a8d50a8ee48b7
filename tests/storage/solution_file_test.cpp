/*
 * Checks a strict parser of Visual Studio solution files that either returns the project paths or
 * rejects the whole text. Small builders produce a project line and a complete solution around a
 * given body, so a test spells out only the part it varies. The tests then go from whole files,
 * valid and broken, down to the single-line and GUID checks.
 */
#include "storage/solution_file.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

const char* const kCsType = "{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}";
const char* const kFolderType = "{2150E333-8FDC-42A3-9474-1A3956D46DE8}";

// The line has no line break and no EndProject, so callers add both or leave them out on purpose.
std::string ProjectLine(const std::string& type, const std::string& name, const std::string& path) {
    return "Project(\"" + type + "\") = \"" + name + "\", \"" + path +
           "\", \"{11111111-2222-3333-4444-555555555555}\"";
}

// The defaults give a valid frame: a blank line, the header, the body and the Global block. An
// empty body is valid too.
std::string
Solution(const std::string& body, const std::string& before = "\r\n",
         const std::string& header = "Microsoft Visual Studio Solution File, Format Version 12.00") {
    return before + header + "\r\n" + body +
           "Global\r\n\tGlobalSection(x) = preSolution\r\n\tEndGlobalSection\r\n"
           "EndGlobal\r\n";
}

// Returns the list even after a failure, which lets a test see whether a rejected file left
// projects behind.
std::vector<std::string> Projects(const std::string& text, bool& ok) {
    std::vector<std::string> projects;
    ok = ParseSolutionProjects(text, projects);
    return projects;
}

TEST(SolutionFileTest, ProjectsOfAValidSolution) {
    // Four projects go in and two come out, in file order. The solution folder and the .pyproj are
    // skipped without failing the file. Py carries the same type GUID as App, so its extension
    // must be what excludes it, and .VCXPROJ shows that extensions ignore case.
    const std::string body =
        "# Visual Studio Version 17\r\nVisualStudioVersion = 17.0.1\r\n"
        "MinimumVisualStudioVersion = 10.0.40219.1\r\n" +
        ProjectLine(kCsType, "App", "src\\App\\App.csproj") + "\r\nEndProject\r\n" +
        ProjectLine(kFolderType, "Solution Items", "Solution Items") +
        "\r\n\tProjectSection(SolutionItems) = preProject\r\n\tEndProjectSection\r\nEndProject\r\n" +
        ProjectLine(kCsType, "Py", "py\\py.pyproj") + "\r\nEndProject\r\n" +
        ProjectLine(kCsType, "Lib", "lib\\Lib.VCXPROJ") + "\r\nEndProject\r\n";
    bool ok = false;
    // Two blank lines before the header are allowed.
    EXPECT_EQ(Projects(Solution(body, "\r\n\r\n"), ok),
              (std::vector<std::string>{"src\\App\\App.csproj", "lib\\Lib.VCXPROJ"}));
    EXPECT_TRUE(ok);
    // The accepted forms differ: after "Version" a plain number such as 17 passes but 17.0 does
    // not, while without that word 2010 and 15 pass and 16 does not.
    for (const char* version : {"# Visual Studio 2010", "# visual studio 15", "# Visual Studio Version 17"})
        EXPECT_TRUE(IsKnownSolutionVersionLine(version)) << version;
    for (const char* version :
         {"# Visual Studio Version 17.0", "# Visual Studio Version ", "# Visual Studio 16", "# comment"})
        EXPECT_FALSE(IsKnownSolutionVersionLine(version)) << version;
}

TEST(SolutionFileTest, EveryBrokenRuleRejectsTheWholeFile) {
    const std::string project = ProjectLine(kCsType, "App", "App.csproj");
    struct TCase {
        const char* Why;
        std::string Text;
    };
    // The first field says what is broken and is printed on failure. Rows that contain a sound
    // project line before the error matter most, because that project must not be returned.
    const TCase cases[] = {
        {"comment line", Solution("# a comment\r\n" + project + "\r\nEndProject\r\n")},
        {"version with a dot", Solution("# Visual Studio Version 17.0\r\n")},
        {"header without a dot",
         Solution("", "", "Microsoft Visual Studio Solution File, Format Version 12")},
        {"header with two dots",
         Solution("", "", "Microsoft Visual Studio Solution File, Format Version 1.2.0")},
        {"header with a leading dot",
         Solution("", "", "Microsoft Visual Studio Solution File, Format Version .12")},
        {"header with a trailing dot",
         Solution("", "", "Microsoft Visual Studio Solution File, Format Version 12.")},
        {"header with letters",
         Solution("", "", "Microsoft Visual Studio Solution File, Format Version 12.0a")},
        {"other header", Solution("", "", "Some Solution File, Format Version 12.00")},
        {"project inside a project", Solution(project + "\r\n" + project + "\r\nEndProject\r\n")},
        {"EndProject without a project", Solution("EndProject\r\n")},
        {"project open at Global", Solution(project + "\r\n")},
        {"malformed project line",
         Solution("Project(\"x\") = \"App\", \"App.csproj\", \"y\"\r\nEndProject\r\n")},
        {"project without a name", Solution(ProjectLine(kCsType, "", "App.csproj") + "\r\nEndProject\r\n")},
        {"project without a path", Solution(ProjectLine(kCsType, "App", "") + "\r\nEndProject\r\n")},
        {"text after EndGlobal", Solution("") + "junk\r\n"},
        {"no EndGlobal", "\r\nMicrosoft Visual Studio Solution File, Format Version 12.00\r\nGlobal\r\n"},
        {"no Global", "Microsoft Visual Studio Solution File, Format Version 12.00\r\n\r\nEndGlobal\r\n"},
        {"too short", "Microsoft Visual Studio Solution File, Format Version 12.00\r\n"},
        {"not a solution", "hello\r\nworld\r\nGlobal\r\nEndGlobal\r\n"},
    };
    for (const TCase& c : cases) {
        // Starting from true makes a parser that reports nothing fail the test.
        bool ok = true;
        EXPECT_TRUE(Projects(c.Text, ok).empty()) << c.Why;
        EXPECT_FALSE(ok) << c.Why;
    }
    bool ok = false;
    // Lines that are empty or hold only blanks may follow EndGlobal, unlike the "junk" row above.
    Projects(Solution("") + "\r\n  \r\n", ok);
    EXPECT_TRUE(ok) << "blank lines after EndGlobal";
}

TEST(SolutionFileTest, ProjectLinesAndGuids) {
    std::string path;
    // Blanks around the line are ignored, while the blank inside the quoted path is kept.
    EXPECT_TRUE(ParseSolutionProjectLine("  " + ProjectLine(kCsType, "A", "a b\\A.csproj") + "  ", path));
    EXPECT_EQ(path, "a b\\A.csproj");
    // The closing project GUID is absent here. The path found by the previous call must be
    // cleared, not left in place.
    EXPECT_FALSE(
        ParseSolutionProjectLine("Project(\"" + std::string(kCsType) + "\") = \"A\", \"A.csproj\"", path));
    EXPECT_TRUE(path.empty());
    EXPECT_FALSE(ParseSolutionProjectLine("Project(", path));
    // Hex digits may mix upper and lower case.
    EXPECT_TRUE(IsGuidText("{8BC9CEB8-8B4A-11D0-8D11-00a0c91bc942}"));
    // In order: no braces, a last group of 11 digits instead of 12, an underscore for a hyphen, a
    // letter that is not hex, and an empty text.
    for (const char* text :
         {"8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942", "{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC94}",
          "{8BC9CEB8_8B4A-11D0-8D11-00A0C91BC942}", "{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC94G}", ""})
        EXPECT_FALSE(IsGuidText(text)) << text;
}

} // namespace
} // namespace bh
