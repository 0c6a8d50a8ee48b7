/*
 * Pins down which file names mark a folder as a project and how the age of the last activity is
 * sorted into classes. Both tests are tables run through one function each, and a failing row
 * prints its name or its age in hours.
 */
#include "platform/file_time.h"
#include "storage/project_markers.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Case does not matter, as "App.DPROJ.local", "cmakepresets.json" and "cargo.TOML" show. Some rows
// are whole names, others stand for an extension with any stem.
TEST(ProjectMarkersTest, ProjectFilesMarkAFolder) {
    for (const char* name : {"my.code-workspace",
                             "App.DPROJ.local",
                             "x.groupproj.local",
                             "a.vcxproj.filters",
                             "a.csproj.user",
                             "CMakeLists.txt",
                             "cmakepresets.json",
                             "CMakeUserPresets.json",
                             "CMakeSettings.json",
                             "package.json",
                             "pyproject.toml",
                             "requirements.txt",
                             "setup.py",
                             "setup.cfg",
                             "Pipfile",
                             "poetry.lock",
                             "pom.xml",
                             "build.gradle",
                             "build.gradle.kts",
                             "settings.gradle",
                             "settings.gradle.kts",
                             "packages.config",
                             "a.dpr",
                             "a.dpk",
                             "a.bdsproj",
                             "a.cbproj",
                             "A.CSPROJ",
                             "a.vbproj",
                             "a.fsproj",
                             "a.vcxproj",
                             "a.vcproj",
                             "a.vcxitems",
                             "a.deployproj",
                             "dirs.proj",
                             "a.projitems",
                             "a.shproj",
                             "a.sln",
                             "a.slnx",
                             "a.slnf",
                             "Directory.Build.props",
                             "Directory.Build.targets",
                             "Cargo.toml",
                             "cargo.TOML"})
        EXPECT_TRUE(IsProjectMarkerFileName(name)) << name;
    // These are near misses. The end of the name decides, so "app.csproj.nuget.g.props" is no
    // marker although it contains ".csproj", and "props" or "code-workspace" without a dot are not
    // extensions.
    for (const char* name : {"app.csproj.nuget.g.props", "app.csproj.nuget.g.targets", "readme.md", "main.rs",
                             "package-lock.json", "Makefile", "props", "a.json", "code-workspace"})
        EXPECT_FALSE(IsProjectMarkerFileName(name)) << name;
}

TEST(ProjectMarkersTest, ActivityAgeClasses) {
    // Times are in ticks of 100 nanoseconds, so an hour is 3600 * 10,000,000 = 36,000,000,000 of
    // them.
    const int64_t now = 133'000'000'000'000'000;
    const int64_t hour = 36'000'000'000, day = kFileTimeTicksPerDay;
    struct TCase {
        int64_t Activity;
        int Class;
    };
    // A limit belongs to the older class: an age of exactly one day is class 1, one tick less is
    // still class 0, and the same holds at 7 days. Zero and negative times land in the oldest
    // class, and a time in the future counts as fresh.
    for (const TCase& c : {TCase{now - 23 * hour, 0}, TCase{now - day + 1, 0}, TCase{now - day, 1},
                           TCase{now - 7 * day + 1, 1}, TCase{now - 7 * day, 2}, TCase{now - 30 * day, 3},
                           TCase{now - 89 * day, 3}, TCase{now - 90 * day, 4}, TCase{0, 4}, TCase{-5, 4},
                           TCase{now + 10 * day, 0}})
        EXPECT_EQ(GetActivityAgeClass(c.Activity, now), c.Class) << (now - c.Activity) / hour << " hours";
    // The captions are indexed by the class number, so their order must follow the classes. The
    // std::string makes this a comparison of characters, not of pointers.
    EXPECT_EQ(kActivityAgeClassCaptions[0], std::string("Last 24 hours"));
    EXPECT_EQ(kActivityAgeClassCaptions[4], std::string("Over 90 days old"));
}

} // namespace
} // namespace bh
