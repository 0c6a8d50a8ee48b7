/*
 * Checks Windows path and environment rules as plain string work, without a Windows system
 * underneath. Drive paths are split into a letter and a list of names, joined, and variables are
 * expanded from a table that the test fills itself. Each table row pairs an input with the exact
 * result expected.
 */
#include "storage/windows_environment.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(WindowsEnvironmentTest, DrivePaths) {
    struct Case {
        const char* Text;
        bool Parsed;
        char Letter;
        std::vector<std::string> Names;
    };
    // Dot segments are resolved during the split and cannot climb above the drive, so C:\..\..\a
    // gives just a. C: alone is accepted as the root, but C:relative depends on a current folder
    // and is refused.
    const Case cases[] = {
        {"C:\\Users\\ann", true, 'C', {"Users", "ann"}},
        {"d:/Data//x\\", true, 'D', {"Data", "x"}},
        {"C:", true, 'C', {}},
        {"C:\\", true, 'C', {}},
        {"C:\\a\\.\\b\\..\\c", true, 'C', {"a", "c"}},
        {"C:\\..\\..\\a", true, 'C', {"a"}},
        {"\\\\?\\E:\\Long", true, 'E', {"Long"}},
        {"C:relative", false, 0, {}},
        {"\\\\server\\share\\x", false, 0, {}},
        {"relative\\x", false, 0, {}},
        {"1:\\x", false, 0, {}},
        {"", false, 0, {}},
    };
    for (const auto& c : cases) {
        TWindowsDrivePath path;
        EXPECT_EQ(ParseWindowsDrivePath(c.Text, path), c.Parsed) << c.Text;
        if (c.Parsed) {
            EXPECT_EQ(path.Letter, c.Letter) << c.Text;
            EXPECT_EQ(path.Names, c.Names) << c.Text;
        }
    }
    EXPECT_EQ(JoinWindowsPath("C:\\a", "b\\c"), "C:\\a\\b\\c");
    EXPECT_EQ(JoinWindowsPath("C:\\a\\", "b"), "C:\\a\\b");
    // A second part with its own drive replaces the first; an empty part on either side gives an
    // empty result.
    EXPECT_EQ(JoinWindowsPath("C:\\a", "D:\\b"), "D:\\b");
    EXPECT_EQ(JoinWindowsPath("", "b"), "");
    EXPECT_EQ(JoinWindowsPath("C:\\a", ""), "");
}

TEST(WindowsEnvironmentTest, ExpandsAsWindowsDoes) {
    TWindowsEnvironment env;
    env.Set("USERPROFILE", "C:\\Users\\ann");
    env.Set("Temp", "%USERPROFILE%\\AppData\\Local\\Temp"); // values are not expanded again
    env.Set("userprofile", "C:\\Users\\Ann");               // one variable, any case
    env.SetDefault("USERPROFILE", "ignored");
    EXPECT_EQ(env.GetVariables().size(), 2u);
    EXPECT_EQ(env.Get("UserProfile").value_or(""), "C:\\Users\\Ann");
    EXPECT_FALSE(env.Get("Missing"));
    struct Case {
        const char* Text;
        const char* Expanded;
    };
    // An unknown name gives up only its opening percent sign and text; the closing sign may open
    // the next name. So %NOPE%USERPROFILE% keeps %NOPE and then expands %USERPROFILE%.
    const Case cases[] = {
        {"%UserProfile%\\AppData", "C:\\Users\\Ann\\AppData"},
        {"%TEMP%", "%USERPROFILE%\\AppData\\Local\\Temp"},
        {"%NOPE%\\x", "%NOPE%\\x"},
        {"100%", "100%"},
        {"%%USERPROFILE%", "%C:\\Users\\Ann"},
        {"%NOPE%USERPROFILE%", "%NOPEC:\\Users\\Ann"},
        {"a%b", "a%b"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(env.Expand(c.Text), c.Expanded) << c.Text;
}

} // namespace
} // namespace bh
