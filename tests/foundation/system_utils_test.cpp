/*
 * Checks small helpers that stand alone: executable lookup, comparisons, date text, name patterns,
 * hex, command lines, drives, version data and elevated launches. Expected values are mostly fixed
 * tables, while the drive tests ask the running Linux system about paths such as /proc and /usr.
 * Display formats and elevation programs are settings of the whole process, so the tests that
 * change them put them back or clear them at the end.
 */
#include "foundation/command_line.h"
#include "foundation/compare.h"
#include "foundation/display_time.h"
#include "foundation/drives.h"
#include "foundation/file_name_pattern.h"
#include "foundation/hex_text.h"
#include "foundation/program_paths.h"
#include "foundation/shell_actions.h"
#include "foundation/version_info.h"
#include "platform/elevation.h"
#include "platform/exceptions.h"
#include "platform/locale_format.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

// Joins class and message into one text, so a single comparison checks both. The marker for no
// exception makes a missing error readable in the failure output.
std::string RaisedMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.ClassName() + std::string(": ") + e.Message();
    }
    return "<nothing raised>";
}

TEST(ProgramPaths, ToolsResolveInPathWithTheRefusalsOfWindowsPaths) {
    // A path of this platform comes back unchanged.
    EXPECT_EQ(AddLongPathPrefix("/home/anna/x"), "/home/anna/x");
    test::TempFolder tools;
    // The folder holding the tool is the second entry, so the search has to go past the first one.
    // The name keeps its subfolder: bin/tool is looked up below the PATH folder, and the result is
    // the full path.
    test::ScopedEnv path{"PATH", "relative:" + tools.Path() + ":/usr/bin"};
    std::string tool = tools.WriteFile("bin/tool", "#!/bin/sh\n");
    ::chmod(tool.c_str(), 0755);
    EXPECT_EQ(ResolveWindowsExecutablePath("bin/tool"), tool);

    const std::string relative = "EArgumentException: A relative Windows executable path is required.";
    const std::string parent =
        "EArgumentException: Parent-directory segments are not allowed in a Windows executable path.";
    // Backslashes count as separators even on this platform, so ..\x.exe has a parent segment and
    // \Windows is not relative. An empty path is refused as not relative. The last case has a
    // valid form and fails only in the search, hence its different exception class.
    const struct {
        const char* Path;
        std::string Message;
    } refused[] = {
        {"", relative},
        {"/usr/bin/env", relative},
        {"C:\\Windows\\notepad.exe", relative},
        {"\\Windows\\notepad.exe", relative},
        {"bin/../../x", parent},
        {"..\\x.exe", parent},
        {"..", parent},
        {"not-a-tool-anywhere", "EInOutError: Executable \"not-a-tool-anywhere\" could not be found in the "
                                "directories of PATH."},
    };
    for (const auto& c : refused)
        EXPECT_EQ(RaisedMessage([&] { ResolveWindowsExecutablePath(c.Path); }), c.Message) << c.Path;
    // The explicit length keeps the zero byte; built from the bare literal, the string would end
    // after the a.
    EXPECT_EQ(RaisedMessage([] { ResolveWindowsExecutablePath(std::string("a\0b", 3)); }),
              "EArgumentException: Illegal characters in path.");
}

TEST(ProgramPaths, FileSizeOfEntries) {
    test::TempFolder temp;
    EXPECT_EQ(GetFileSizeFromPath(temp.WriteFile("five", "12345")), 5);
    // A folder and a missing entry both give -1, so the result alone does not tell them apart.
    EXPECT_EQ(GetFileSizeFromPath(temp.Path()), -1);
    EXPECT_EQ(GetFileSizeFromPath(temp / "missing"), -1);
}

TEST(Comparisons, Family) {
    // The difference of these two does not fit in 64 bits, so a comparison by subtraction would
    // get the sign wrong.
    EXPECT_EQ(CompareInt64(INT64_MIN, INT64_MAX), -1);
    EXPECT_EQ(CompareInt64(5, 5), 0);
    EXPECT_EQ(CompareInt64(6, 5), 1);
    // NaN gives 0 from either side, so 0 does not prove that two values are equal. Sorting data
    // that holds NaN by this result has no consistent order: NaN ties with both 1 and 2, yet 1 is
    // below 2.
    EXPECT_EQ(CompareDouble(std::nan(""), 1.0), 0);
    EXPECT_EQ(CompareDouble(1.0, std::nan("")), 0);
    EXPECT_EQ(CompareDouble(-0.0, 0.0), 0);
    EXPECT_EQ(CompareDouble(1.0, 2.0), -1);
}

// Fixes the date and time formats so that the expected texts do not depend on the user's locale.
class DisplayTimeTest : public ::testing::Test {
protected:
    // Filled when the fixture is built, before SetUp replaces the settings; TearDown puts this
    // copy back.
    TFormatSettings fSaved = UserFormatSettings();
    void SetUp() override {
        TFormatSettings settings;
        settings.ShortDateFormat = "%d.%m.%Y";
        settings.ShortTimeFormat = "%H:%M";
        SetUserFormatSettings(settings);
    }
    void TearDown() override { SetUserFormatSettings(fSaved); }
};

TEST_F(DisplayTimeTest, TimeOfDayOnlyWithinTwoDays) {
    EXPECT_EQ(FormatDateTimeForDisplay(0), "");
    EXPECT_EQ(FormatFileTimeForDisplay(FILETIME{}), "");
    // A birth time of exactly the epoch is no time: blank, not 01/01/70.
    EXPECT_EQ(FormatFileTimeForDisplay(FileTimeFromBirthTime(true, 0, 0)), "");
    // With the flag false the seconds are ignored, though they are a valid time.
    EXPECT_EQ(FormatFileTimeForDisplay(FileTimeFromBirthTime(false, 1700000000, 0)), "");
    EXPECT_NE(FormatFileTimeForDisplay(FileTimeFromBirthTime(true, 1, 0)), "");
    const TDateTime now = NowLocal();
    // Date values count days, so 47.0 / 24 is 47 hours. Within 48 hours, past or future, the time
    // is shown; at 49 it is dropped. The hour of margin keeps the moving clock away from the
    // limit. Only lengths are compared, 16 characters against 10, because the text changes with
    // the current time.
    EXPECT_EQ(FormatDateTimeForDisplay(now - 47.0 / 24).size(), std::string("dd.mm.yyyy hh:nn").size());
    EXPECT_EQ(FormatDateTimeForDisplay(now + 47.0 / 24).size(), std::string("dd.mm.yyyy hh:nn").size());
    EXPECT_EQ(FormatDateTimeForDisplay(now - 49.0 / 24).size(), std::string("dd.mm.yyyy").size());
    EXPECT_EQ(FormatDateTimeForDisplay(36526.75), "01.01.2000"); // 2000-01-01 18:00
}

TEST(FileNamePattern, SumsUpNames) {
    // Stem and extension are summed up apart, split at the last dot. data.csv and data.csv.bak
    // have the stems data and data.csv, which give data*, and different extensions, which give .*.
    // Upper and lower case differ, so Makefile and makefile share nothing. The accented letters in
    // the last case share their first byte, C3; cutting by bytes would leave half a character
    // before the star.
    const struct {
        std::vector<std::string> Names;
        const char* Pattern;
    } cases[] = {
        {{}, ""},
        {{"IMG_0001.jpg", "IMG_0002.jpg"}, "IMG_000*.jpg"},
        {{"a.txt", "abc.txt"}, "a*.txt"},
        {{"report.txt", "report.doc"}, "report.*"},
        {{".gitignore", ".npmrc"}, "*.*"},
        {{"Makefile", "makefile"}, "*"},
        {{"same.tar.gz", "same.tar.gz"}, "same.tar.gz"},
        {{"data.csv", "data.csv.bak"}, "data*.*"},
        {{"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA8.txt"},
         "\xC3\xA9t*.txt"}, // été / étè split by character
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetCommonFileNamePattern(c.Names), c.Pattern) << c.Pattern;
}

TEST(HexText, BytesFromDigits) {
    EXPECT_EQ(HexToBytes("0aFF"), (std::vector<uint8_t>{0x0A, 0xFF}));
    EXPECT_TRUE(IsHexString("00"));
    // Refused are half a byte, empty text, a letter that is no hex digit, and a sign, which common
    // number parsers would let through.
    for (const char* bad : {"abc", "", "0g", "+1"}) {
        EXPECT_FALSE(IsHexString(bad)) << bad;
        EXPECT_EQ(RaisedMessage([&] { HexToBytes(bad); }), "Exception: Invalid hex string.") << bad;
    }
}

TEST(CommandLine, SplitsByWindowsRules) {
    const struct {
        const char* Text;
        std::vector<std::string> Args;
    } cases[] = {
        {"", {}},
        {"\"\"", {""}},
        {"--manage-schedules --pending-schedule QUJD", {"--manage-schedules", "--pending-schedule", "QUJD"}},
        {"\"/home/anna/My Files\"", {"/home/anna/My Files"}},
        {"  a\t b  ", {"a", "b"}},
        {"a\\\\b \\\"q\\\" \"x\\\\\"", {"a\\\\b", "\"q\"", "x\\"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"ab\"c d\"e", {"abc de"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLineArguments(c.Text), c.Args) << c.Text;
}

TEST(Drives, RootFileSystemPlaysTheSystemDrive) {
    EXPECT_TRUE(IsLocalDriveRoot("/"));
    // This resolves to the root, which a plain text comparison would miss.
    EXPECT_TRUE(IsLocalDriveRoot("/proc/.."));
    EXPECT_FALSE(IsLocalDriveRoot("/usr"));
    EXPECT_FALSE(IsLocalDriveRoot("/no/such/folder"));
    EXPECT_FALSE(IsLocalDriveRoot(""));
    EXPECT_FALSE(IsFixedDriveRoot("/usr"));

    // Starts as an error code so that the check below proves success is written and not merely
    // left alone.
    DWORD error = 1;
    EXPECT_EQ(GetFileSystemNameWithError("/proc/self", error), "proc");
    EXPECT_EQ(error, ERROR_SUCCESS);
    EXPECT_EQ(GetFileSystemNameWithError("", error), "");
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(GetFileSystemName("/usr").empty());

    uint64_t total = 0, free = 0;
    EXPECT_TRUE(GetDiskSpace("/", total, free));
    EXPECT_GE(total, free);

    EXPECT_EQ(GetDriveLetter("/usr/bin"), U'/');
    EXPECT_EQ(GetDriveLetter("/proc/self"), U'p');
    EXPECT_EQ(RaisedMessage([] { GetDriveLetter(""); }), "Exception: GetDriveLetter: empty path");

    // Every file system is asked about its own disk: /proc has none.
    EXPECT_FALSE(IsFastSystemDisk("/proc"));
    // The score depends on the machine, so the expectation is worked out from it: 7.9 or more
    // counts as fast.
    EXPECT_EQ(IsFastSystemDisk("/usr"), QueryWinSatDiskScore() >= 7.9);
}

TEST(VersionInfo, ComesFromTheBuild) {
    std::string version = GetApplicationVersion();
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
    EXPECT_EQ(GetCompanyName(), "Tollerbyworks");
    EXPECT_EQ(GetLegalCopyright(), kLegalCopyright);
    EXPECT_EQ(GetVersionInfoString("FileVersion"), version);
    EXPECT_EQ(GetVersionInfoString("NoSuchKey"), "");

    // The nines must be overwritten: first by the numbers of the running program, then by zeros
    // for a file that is not this program.
    uint32_t major = 9, minor = 9, release = 9, build = 9;
    GetFileVersionNumbers("/proc/self/exe", major, minor, release, build);
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release) + "." +
                  std::to_string(build),
              version);
    GetFileVersionNumbers("/bin/sh", major, minor, release, build);
    EXPECT_EQ(major + minor + release + build, 0u);
}

TEST(ShellActions, DismissedElevationIsErrorCancelled) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "stand-ins for pkexec are taken only when root owns them";
    test::TempFolder tools;
    std::string pkexec =
        tools.WriteFile("pkexec", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit 126\n");
    ::chmod(pkexec.c_str(), 0755);
    SetElevationPrograms({.Pkexec = pkexec});
    // A destructor does the reset, so it also happens when the test leaves early.
    struct TRestore {
        ~TRestore() { SetElevationPrograms({}); }
    } restore;
    DWORD error = 0;
    EXPECT_FALSE(LaunchWithRunAs("/opt/brenhavel", "\"/home/anna/My Files\" --x", error));
    EXPECT_EQ(error, 1223u);
    std::string args = ReadFileBytes(pkexec + ".args").value_or("");
    // The quoted path arrives as one argument without its quotes. Searching for the lines leaves
    // room for arguments passed ahead of the program.
    EXPECT_NE(args.find("/opt/brenhavel\n/home/anna/My Files\n--x\n"), std::string::npos) << args;
    EXPECT_FALSE(LaunchElevated("/opt/brenhavel", ""));
    EXPECT_EQ(IsProcessElevated(), ::geteuid() == 0);

    // The argument-vector form hands each argument over unchanged.
    const std::vector<std::string> arguments = {"/media/anna/My \"Files\" \\", "", "a b"};
    EXPECT_FALSE(LaunchWithRunAsArguments("/opt/brenhavel", arguments, error));
    EXPECT_EQ(error, 1223u);
    // The script overwrites its file on each run, so this holds the last launch only.
    args = ReadFileBytes(pkexec + ".args").value_or("");
    EXPECT_NE(args.find("/opt/brenhavel\n/media/anna/My \"Files\" \\\n\na b\n"), std::string::npos) << args;
}

} // namespace
} // namespace bh
