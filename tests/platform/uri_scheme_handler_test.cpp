/*
 * Checks how the program registered for a URI scheme is found. The first test parses desktop entry
 * text alone. The others build a temporary desktop home in which mimeapps.list names a desktop
 * file, whose Exec line names a program, and a break in that chain means no handler.
 */
#include "platform/uri_scheme_handler.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(UriSchemeHandler, TheExecProgramAndIconComeFromTheDesktopEntryGroupOnly) {
    // The program is the first word of Exec: quotes are removed and keep spaces inside, and the
    // arguments are dropped. Blanks around the key and value and a trailing carriage return are
    // ignored, and an unterminated quote runs to the end of the text.
    struct Case {
        const char* text;
        const char* program;
        const char* icon;
    } cases[] = {
        {"[Desktop Entry]\nExec=/usr/bin/steam %U\nIcon=steam\n", "/usr/bin/steam", "steam"},
        {"[Desktop Entry]\nExec=\"/opt/my app/run\" --x %u\n", "/opt/my app/run", ""},
        {"[Desktop Entry]\r\n Exec = steam\r\n", "steam", ""},
        {"[Desktop Action Other]\nExec=/bin/other\n[Desktop Entry]\nIcon=x\n", "", "x"},
        {"# Exec=/bin/no\nExec=/bin/outside\n", "", ""},
        {"[Desktop Entry]\nExec=\"/unterminated", "/unterminated", ""},
    };
    for (const Case& c : cases) {
        TDesktopEntryKeys keys = ReadDesktopEntryKeys(c.text);
        EXPECT_EQ(keys.ExecProgram, c.program) << c.text;
        EXPECT_EQ(keys.Icon, c.icon) << c.text;
    }
}

// The desktop's choice as xdg-mime keeps it, in a home of our own.
struct RegisteredHandler : testing::Test {
    // Has to stay before desktopHome, whose initializer uses its path.
    test::TempFolder home;
    test::ScopedDesktopHome desktopHome{home.Path()};

    // For "steam" the line reads x-scheme-handler/steam=valve-steam.desktop, under the group for
    // default applications.
    void Register(const std::string& scheme, const std::string& desktopFile) {
        home.WriteFile("config/mimeapps.list",
                       "[Default Applications]\nx-scheme-handler/" + scheme + "=" + desktopFile + "\n");
    }
};

TEST_F(RegisteredHandler, TheNamedDesktopFileGivesProgramAndIcon) {
    // An absolute path inside the temporary home keeps the result independent of what the machine
    // has installed.
    const std::string program = home.WriteFile("bin/steam", "#!/bin/sh\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    home.WriteFile("data/applications/valve-steam.desktop",
                   "[Desktop Entry]\nType=Application\nExec=" + program + " %u\nIcon=steam\n");
    Register("steam", "valve-steam.desktop");
    std::optional<TUriSchemeHandler> handler = FindUriSchemeHandler("steam", 5000);
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->DesktopFile, home / "data/applications/valve-steam.desktop");
    EXPECT_EQ(handler->Program, program);
    EXPECT_EQ(handler->Icon, "steam");
    // Nothing was registered for this scheme, so the result is empty.
    EXPECT_FALSE(FindUriSchemeHandler("com.epicgames.launcher", 5000));
}

TEST_F(RegisteredHandler, AVendorFolderHoldsTheEntryAndAMissingProgramIsNoHandler) {
    const std::string program = home.WriteFile("bin/steam", "#!/bin/sh\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    home.WriteFile("system/applications/vendor/steam.desktop", "[Desktop Entry]\nExec=" + program + " %u\n");
    // In a desktop file's id, a subfolder is joined with a dash, so vendor-steam.desktop stands
    // for vendor/steam.desktop below an applications folder.
    Register("steam", "vendor-steam.desktop");
    std::optional<TUriSchemeHandler> handler = FindUriSchemeHandler("steam", 5000);
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->DesktopFile, home / "system/applications/vendor/steam.desktop");
    EXPECT_EQ(handler->Program, program);
    // The registration and the desktop file stay in place; the missing program alone is enough to
    // leave the scheme without a handler.
    std::filesystem::remove(program);
    EXPECT_FALSE(FindUriSchemeHandler("steam", 5000));
}

TEST_F(RegisteredHandler, ADesktopFileThatDoesNotExistIsNoHandler) {
    Register("steam", "missing.desktop");
    EXPECT_FALSE(FindUriSchemeHandler("steam", 5000));
    // A registered name that climbs out with path parts gives no handler either.
    Register("steam", "../../etc/passwd");
    EXPECT_FALSE(FindUriSchemeHandler("steam", 5000));
}

} // namespace
} // namespace bh
