// The paths and names of schedules: normalising, the local-path test against
// a mount table, folder names from schedule names, and the results folders
// below the Scheduled folder.

#include "foundation/diagnostic_log.h"
#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "platform/text.h"
#include "schedule/schedule_paths.h"
#include "schedule/schedule_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

// Adds nothing to the base; it gives these tests their own suite name and the temporary home that
// the expected folders are built on.
class SchedulePathsTest : public test::ScheduleTest {};

TEST_F(SchedulePathsTest, NormalisesAsTheUserTypedIt) {
    // Blanks, pairs of quotes and trailing slashes are taken off until none is left: "\" /data/
    // \"" loses its quotes, then the blanks inside, then the slash. The root keeps its one slash,
    // a lone quote is no pair and stays, and a backslash is no separator here.
    const std::pair<std::string, std::string> cases[] = {
        {"  /data/photos/ ", "/data/photos"},
        {"\"/data/My Photos/\"", "/data/My Photos"},
        {"/", "/"},
        {"\"/\"", "/"},
        {"/data//", "/data"},
        {"/out//", "/out"},
        {"\" /data/ \"", "/data"},
        {"\"\"/a\"\"", "/a"},
        {"///", "/"},
        {"\"", "\""},
        {"\t\"/a\"\n", "/a"},
        {"C:\\Data\\", "C:\\Data\\"},
        {"", ""},
        {"\"\"", ""},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(NormalizeSchedulePath(path), expected) << path;
        // A normalised path must come out unchanged when normalised again.
        EXPECT_EQ(NormalizeSchedulePath(expected), expected) << path;
    }
}

TEST_F(SchedulePathsTest, LocalFullPathsAreAbsoluteAndNotOnANetworkFileSystem) {
    EXPECT_TRUE(IsLocalFullPath("/"));
    // The path need not exist; only its form and the file system it would lie on matter.
    EXPECT_TRUE(IsLocalFullPath(fHome.Path() + "/missing/below"));
    EXPECT_TRUE(IsLocalFullPath("\"" + fHome.Path() + "/\""));
    for (const std::string path : {"", "relative", "./x", "~/x", "C:\\Data", "\\\\server\\share"})
        EXPECT_FALSE(IsLocalFullPath(path)) << path;
    // The length of 7 is given so that the zero byte and the x after it stay in the string; a
    // plain literal would end at /data and pass.
    EXPECT_FALSE(IsLocalFullPath(std::string("/data\0x", 7)));
    EXPECT_FALSE(IsNetworkPath("/"));
    EXPECT_FALSE(IsNetworkPath("relative"));
    // A table with shares mounted below the test's folder.
    const std::vector<TMountEntry> mounts = ParseMountInfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                           "2 1 0:50 / " +
                                                           fHome.Path() +
                                                           "/share rw - nfs4 server:/export rw\n"
                                                           "3 1 0:51 / " +
                                                           fHome.Path() + "/smb rw - cifs //server/s rw\n");
    for (const std::string& path :
         {fHome.Path() + "/share", fHome.Path() + "/share/x/", fHome.Path() + "/smb"}) {
        EXPECT_TRUE(IsNetworkPath(path, mounts)) << path;
        EXPECT_FALSE(IsLocalFullPath(path, mounts)) << path;
    }
    // Begins with the text of the mount point /share but is a different folder, so mounts must be
    // matched by whole path components.
    EXPECT_FALSE(IsNetworkPath(fHome.Path() + "/shared", mounts));
    EXPECT_TRUE(IsLocalFullPath(fHome.Path() + "/shared", mounts));
}

TEST_F(SchedulePathsTest, FolderNamesFromScheduleNames) {
    // A run of unusable characters becomes one underscore, and reserved device names get one in
    // front, in any case and with an extension. The last row has 130 characters: the first 120 are
    // the a's, a blank and a dot, and trimming the end leaves the 118 a's.
    const std::pair<std::string, std::string> cases[] = {
        {"a<>b", "a_b"},
        {"a:b?c", "a_b_c"},
        {" . . ", "Scheduled scan"},
        {"", "Scheduled scan"},
        {"CON.backup", "_CON.backup"},
        {"com1", "_com1"},
        {"com0", "com0"},
        {"lpt9.x", "_lpt9.x"},
        {"Nightly / weekly", "Nightly _ weekly"},
        {"tab\there", "tab_here"},
        {"trailing dots...", "trailing dots"},
        {std::string(118, 'a') + " .x" + std::string(9, 'b'), std::string(118, 'a')},
    };
    for (const auto& [name, folder] : cases)
        EXPECT_EQ(SanitizeScheduleName(name), folder) << name;
    EXPECT_EQ(SanitizeScheduleName(std::string(130, 'n')), std::string(120, 'n'));
    // 120 characters of three bytes each would pass the 255 bytes of a Linux name.
    std::string wide;
    // Makes 390 bytes. Cut to 120 characters it would still have 360, so a limit in bytes must
    // apply as well, and it may not split a character.
    for (int i = 0; i < 130; ++i)
        wide += "\xE6\x97\xA5"; // 日
    const std::string cut = SanitizeScheduleName(wide);
    EXPECT_LE(cut.size(), 200u);
    EXPECT_TRUE(IsValidUtf8(cut));
}

TEST_F(SchedulePathsTest, ResultsFoldersBelowTheScheduledFolder) {
    const std::string scheduled = GetSavedScansFolder() + "/Scheduled";
    EXPECT_EQ(GetScheduledFolder(), scheduled);
    EXPECT_EQ(GetScheduledOutputFolder("Weekly: photos"), scheduled + "/Weekly_ photos");
    ASSERT_TRUE(ForceDirectories(scheduled + "/Weekly"));
    // The plain name is taken on disk and (2) by another schedule's folder, which counts although
    // it does not exist and is written with a slash at its end.
    EXPECT_EQ(GetUniqueScheduledOutputFolder("Weekly", {scheduled + "/Weekly (2)/"}, ""),
              scheduled + "/Weekly (3)");
    // The last argument is the schedule's own folder, which it may keep although it exists.
    EXPECT_EQ(GetUniqueScheduledOutputFolder("Weekly", {scheduled + "/Weekly (2)"}, scheduled + "/Weekly/"),
              scheduled + "/Weekly");
    EXPECT_EQ(GetUniqueScheduledOutputFolder("Daily", {}, ""), scheduled + "/Daily");
    // A file or a dangling link of the name is taken too; names compare exactly.
    ASSERT_TRUE(ForceDirectories(scheduled));
    // The link's target does not exist, so a test that follows links would call the name free.
    ASSERT_EQ(::symlink("/nonexistent", (scheduled + "/Daily").c_str()), 0);
    EXPECT_EQ(GetUniqueScheduledOutputFolder("Daily", {}, ""), scheduled + "/Daily (2)");
    EXPECT_EQ(GetUniqueScheduledOutputFolder("weekly", {}, ""), scheduled + "/weekly");

    EXPECT_TRUE(IsManagedScheduledFolder(scheduled + "/Weekly"));
    EXPECT_TRUE(IsManagedScheduledFolder(scheduled + "/Weekly/"));
    // Only a direct child counts as managed. Removal deletes managed folders with their contents,
    // so the Scheduled folder itself, its parent, the dot names and an empty path must all be
    // turned down.
    for (const std::string& path :
         {scheduled, scheduled + "/", scheduled + "/Weekly/sub", GetSavedScansFolder(), scheduled + "/.",
          scheduled + "/..", std::string()})
        EXPECT_FALSE(IsManagedScheduledFolder(path)) << path;
}

} // namespace
} // namespace bh
