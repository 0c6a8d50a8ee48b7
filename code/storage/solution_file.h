#pragma once
// Classic Visual Studio solution files (".sln") read as text and accepted
// only when they have the exact shape of a solution: an optional run of
// blank lines, the header with its format version, then up to "Global" only
// blank lines, known version lines and project blocks, then the "Global" to
// "EndGlobal" section and nothing but blank lines after it. An arbitrary
// text file named like a solution never names projects.

#include <string>
#include <string_view>
#include <vector>

namespace bh {

// A GUID in registry notation: a brace, 8-4-4-4-12 hexadecimal digits
// separated by hyphens, a brace.
bool IsGuidText(std::string_view text);

// "# Visual Studio 2010", "... 2012", "... 2013", "... 14", "... 15", or
// "# Visual Studio Version " and a number (letters ignoring case).
bool IsKnownSolutionVersionLine(std::string_view line);

// The header's and the "Global" line's indexes (-1 when not found); false
// unless the lines have the outer shape of a solution.
bool ValidateSolutionLayout(const std::vector<std::string>& lines, int& headerIndex, int& globalIndex);

// A project line: Project("{type}") = "name", "relative path", "{id}".
// False unless it has exactly that shape with a non-empty name and path.
bool ParseSolutionProjectLine(std::string_view line, std::string& relativePath);

// The relative paths of the solution's ".csproj", ".vcxproj", ".vbproj" and
// ".fsproj" projects, as written, in file order; false (with `projects`
// empty) when any rule of the shape is broken.
bool ParseSolutionProjects(std::string_view text, std::vector<std::string>& projects);

} // namespace bh
