#pragma once
// What the development rows share about names and times: the files that mark
// a folder as holding a software project (such a folder is never offered as
// disposable build output), and the five activity-age classes a claimed
// folder falls into by the newest write found in it.

#include <array>
#include <cstdint>
#include <string_view>

namespace bh {

// The file name marks a project folder: project, solution and workspace
// files, the marker files of Node, Python, Java, CMake and Cargo projects,
// and MSBuild imports other than the ".nuget.g" ones NuGet writes into
// intermediate folders. Names compare folding ASCII case.
bool IsProjectMarkerFileName(std::string_view name);

// The extension of a name: from its last "." on, "" when it has none.
std::string_view FileNameExtension(std::string_view name);

constexpr int kActivityAgeClassCount = 5;
// "Last 24 hours", "1-7 days old", "7-30 days old", "30-90 days old",
// "Over 90 days old".
extern const std::array<const char*, kActivityAgeClassCount> kActivityAgeClassCaptions;

// The class of a folder whose newest write is `activity` (a FILETIME count)
// at `now`: under 1, 7, 30 and 90 days of age give 0 to 3, anything older or
// no time (0 or less) 4; a time in the future 0.
int GetActivityAgeClass(int64_t activity, int64_t now);
// The same at the current time.
int GetActivityAgeClass(int64_t activity);

} // namespace bh
