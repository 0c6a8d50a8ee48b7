/*
 * Reads the project paths out of a Visual Studio solution text and refuses a text whose structure
 * it does not recognise. The layout check comes first and yields the indexes of the header and of
 * the "Global" line. The parser then walks the lines between them, pairing each project line with
 * its end and keeping paths with a known project extension. The caller's list is filled only when
 * the whole text passes.
 */
#include "storage/solution_file.h"

#include "platform/text.h"
#include "storage/line_text.h"
#include "storage/project_markers.h"

namespace bh {

namespace {

constexpr std::string_view kHeader = "Microsoft Visual Studio Solution File, Format Version ";

bool StartsWithAscii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

bool IsDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    // Empty text is refused, so a version needs at least one digit.
    return !text.empty();
}

bool IsFormatVersion(std::string_view version) {
    // Exactly one dot with digits on both sides: "12.00" passes, while "12", "12." and "1.2.3" do
    // not.
    const size_t dot = version.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == version.size() ||
        version.find('.', dot + 1) != std::string_view::npos)
        return false;
    return IsDigits(version.substr(0, dot)) && IsDigits(version.substr(dot + 1));
}

// The extension of the last name of a path written with "\" or "/".
std::string_view PathExtension(std::string_view path) {
    // Cutting at the last separator keeps a dot in a folder name out of the extension: for
    // "lib.v2\tool" only "tool" is looked at.
    const size_t slash = path.find_last_of("\\/");
    return FileNameExtension(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool IsSolutionProjectExtension(std::string_view ext) {
    for (std::string_view known : {".csproj", ".vcxproj", ".vbproj", ".fsproj"})
        if (SameTextAscii(ext, known))
            return true;
    return false;
}

} // namespace

bool IsGuidText(std::string_view text) {
    // 38 characters are two braces, 32 hex digits and four hyphens. The hyphens at 9, 14, 19 and
    // 24 part the digits into groups of 8, 4, 4, 4 and 12.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return false;
    for (size_t i = 1; i < 37; ++i) {
        const bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
        if (hyphen ? text[i] != '-' : HexDigitValue(text[i]) < 0)
            return false;
    }
    return true;
}

bool IsKnownSolutionVersionLine(std::string_view line) {
    for (std::string_view known : {"# Visual Studio 2010", "# Visual Studio 2012", "# Visual Studio 2013",
                                   "# Visual Studio 14", "# Visual Studio 15"})
        if (SameTextAscii(line, known))
            return true;
    constexpr std::string_view kVersion = "# Visual Studio Version ";
    // Only a whole number may follow: "# Visual Studio Version 17" passes and "# Visual Studio
    // Version 17.1" does not.
    return StartsWithAscii(line, kVersion) && IsDigits(line.substr(kVersion.size()));
}

bool ValidateSolutionLayout(const std::vector<std::string>& lines, int& headerIndex, int& globalIndex) {
    // The indexes may be partly set when the check fails, so they mean something only after true.
    headerIndex = -1;
    globalIndex = -1;
    if (lines.size() < 3)
        return false;
    // Blank lines may come before the header, but the first line with text must be it.
    for (size_t i = 0; i < lines.size() && headerIndex < 0; ++i)
        if (!Trim(lines[i]).empty())
            headerIndex = static_cast<int>(i);
    if (headerIndex < 0)
        return false;
    const std::string header = Trim(lines[static_cast<size_t>(headerIndex)]);
    if (!StartsWithAscii(header, kHeader) ||
        !IsFormatVersion(std::string_view(header).substr(kHeader.size())))
        return false;
    int endIndex = -1;
    for (size_t i = static_cast<size_t>(headerIndex) + 1; i < lines.size(); ++i) {
        const std::string line = Trim(lines[i]);
        // "EndGlobal" is sought only after the first "Global". The lines between the two are not
        // examined.
        if (globalIndex < 0) {
            if (SameTextAscii(line, "Global"))
                globalIndex = static_cast<int>(i);
        } else if (SameTextAscii(line, "EndGlobal")) {
            endIndex = static_cast<int>(i);
            break;
        }
    }
    if (globalIndex <= 0 || endIndex <= globalIndex)
        return false;
    // Only blank lines may follow the end, so text appended to a solution makes it invalid.
    for (size_t i = static_cast<size_t>(endIndex) + 1; i < lines.size(); ++i)
        if (!Trim(lines[i]).empty())
            return false;
    return true;
}

bool ParseSolutionProjectLine(std::string_view line, std::string& relativePath) {
    relativePath.clear();
    const std::string text = Trim(line);
    const std::string_view t = text;
    // The opening Project(" is 9 characters long, so the type GUID starts at 9. With project "App"
    // at "src\App.csproj", the GUID ends before p1 = 47, the name starts at 53, p2 = 56, the path
    // starts at 60, p3 = 74 and the project's GUID starts at 78.
    if (t.size() < 10 || !StartsWithAscii(t, "Project(\"") || t.back() != '"')
        return false;
    const size_t p1 = t.find("\") = \"");
    if (p1 == std::string_view::npos || p1 < 9 || !IsGuidText(t.substr(9, p1 - 9)))
        return false;
    constexpr std::string_view kSeparator = "\", \"";
    const size_t p2 = t.find(kSeparator, p1 + 6);
    // An empty name is refused here, and an empty path by the same test on p3.
    if (p2 == std::string_view::npos || p2 <= p1 + 6)
        return false;
    const size_t p3 = t.find(kSeparator, p2 + 4);
    if (p3 == std::string_view::npos || p3 <= p2 + 4)
        return false;
    const size_t idStart = p3 + 4;
    // The first test keeps the subtraction from wrapping below zero when the separator's last
    // quote is also the last character of the line.
    if (idStart > t.size() - 1 || !IsGuidText(t.substr(idStart, t.size() - 1 - idStart)))
        return false;
    relativePath = std::string(t.substr(p2 + 4, p3 - (p2 + 4)));
    return !relativePath.empty();
}

bool ParseSolutionProjects(std::string_view text, std::vector<std::string>& projects) {
    projects.clear();
    const std::vector<std::string> lines = SplitTextLines(std::string(text));
    int headerIndex = -1, globalIndex = -1;
    if (!ValidateSolutionLayout(lines, headerIndex, globalIndex))
        return false;
    bool inProject = false;
    std::vector<std::string> found;
    for (int i = headerIndex + 1; i < globalIndex; ++i) {
        const std::string line = Trim(lines[static_cast<size_t>(i)]);
        if (StartsWithAscii(line, "Project(")) {
            std::string relative;
            // A project that opens before the previous one has ended fails the whole text, as does
            // a malformed project line.
            if (inProject || !ParseSolutionProjectLine(line, relative))
                return false;
            inProject = true;
            // Entries with other extensions, such as solution folders, must still be well formed
            // but are not reported.
            if (IsSolutionProjectExtension(PathExtension(relative)))
                found.push_back(std::move(relative));
        } else if (SameTextAscii(line, "EndProject")) {
            if (!inProject)
                return false;
            inProject = false;
        } else if (!inProject && !line.empty() && !IsKnownSolutionVersionLine(line) &&
                   !StartsWithAscii(line, "VisualStudioVersion = ") &&
                   !StartsWithAscii(line, "MinimumVisualStudioVersion = ")) {
            // Between projects, an unknown line rejects the text. Inside a project other lines
            // pass unread, which lets its sections through.
            return false;
        }
    }
    // The last project was still open when "Global" came.
    if (inProject)
        return false;
    projects = std::move(found);
    return true;
}

} // namespace bh
