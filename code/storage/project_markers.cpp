/*
 * Decides from a file name alone whether it marks a project, and sorts a time stamp into one of
 * five age classes. The name test tries the most specific forms first: compound suffixes, then
 * whole names, then extensions, with MSBuild imports judged by what precedes their extension. The
 * age classes double as indexes into the caption table.
 */
#include "storage/project_markers.h"

#include "platform/file_time.h"
#include "platform/text.h"

#include <algorithm>

namespace bh {

namespace {

bool EndsWithAscii(std::string_view name, std::string_view suffix) {
    // The size test comes first because the subtraction would wrap for a name shorter than the
    // suffix.
    return name.size() >= suffix.size() && SameTextAscii(name.substr(name.size() - suffix.size()), suffix);
}

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> values) {
    return std::any_of(values.begin(), values.end(),
                       [&](std::string_view v) { return SameTextAscii(text, v); });
}

} // namespace

// The order must match the numbers GetActivityAgeClass returns.
const std::array<const char*, kActivityAgeClassCount> kActivityAgeClassCaptions = {
    "Last 24 hours", "1-7 days old", "7-30 days old", "30-90 days old", "Over 90 days old"};

std::string_view FileNameExtension(std::string_view name) {
    // Only the last dot counts: "build.gradle.kts" gives ".kts", and ".gitignore" gives the whole
    // name.
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

bool IsProjectMarkerFileName(std::string_view name) {
    const std::string_view ext = FileNameExtension(name);
    if (SameTextAscii(ext, ".code-workspace"))
        return true;
    // The extension alone would be just ".user", ".local" or ".filters", too general to mark a
    // project; "App.csproj.user" matches, "notes.user" doesn't.
    for (std::string_view suffix : {".dproj.local", ".groupproj.local", ".vcxproj.filters", ".csproj.user",
                                    ".vbproj.user", ".fsproj.user", ".vcxproj.user"})
        if (EndsWithAscii(name, suffix))
            return true;
    // These are compared whole because extensions such as ".json", ".txt" and ".xml" also belong
    // to unrelated files.
    if (IsOneOf(name, {"cmakelists.txt", "cmakepresets.json", "cmakeuserpresets.json", "cmakesettings.json",
                       "package.json", "pyproject.toml", "requirements.txt", "setup.py", "setup.cfg",
                       "pipfile", "poetry.lock", "pom.xml", "build.gradle", "build.gradle.kts",
                       "settings.gradle", "settings.gradle.kts", "packages.config"}))
        return true;
    if (IsOneOf(ext, {".dpr", ".dpk", ".dproj", ".groupproj", ".bdsproj", ".cbproj", ".csproj", ".vbproj",
                      ".fsproj", ".vcxproj", ".vcproj", ".vcxitems", ".deployproj", ".proj", ".projitems",
                      ".shproj", ".sln", ".slnx", ".slnf"}))
        return true;
    // "App.csproj.nuget.g.props" leaves "App.csproj.nuget.g" and is rejected, while
    // "Directory.Build.props" leaves "Directory.Build" and counts as a marker.
    if (SameTextAscii(ext, ".props") || SameTextAscii(ext, ".targets"))
        return !EndsWithAscii(name.substr(0, name.size() - ext.size()), ".nuget.g");
    return SameTextAscii(name, "Cargo.toml");
}

int GetActivityAgeClass(int64_t activity, int64_t now) {
    if (activity <= 0)
        return 4;
    // Fractions of a day are kept and each upper limit is exclusive: 36 hours is 1.5 and gives
    // class 1, exactly 7 days gives class 2. A future time yields a negative age, which the first
    // test catches.
    const double age = static_cast<double>(now - activity) / static_cast<double>(kFileTimeTicksPerDay);
    if (age < 1)
        return 0;
    if (age < 7)
        return 1;
    if (age < 30)
        return 2;
    if (age < 90)
        return 3;
    return 4;
}

int GetActivityAgeClass(int64_t activity) {
    return GetActivityAgeClass(activity, static_cast<int64_t>(FileTimeTicks(CurrentFileTime())));
}

} // namespace bh
