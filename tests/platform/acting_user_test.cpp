// Whose home the analyses use: the user who elevated us (PKEXEC_UID, else
// SUDO_UID) when we run as root, with that user's XDG defaults whatever our
// environment says; our own user in every other case.

#include "platform/acting_user.h"
#include "platform/known_folders.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

TEST(ActingUserTest, RootActsForTheUserWhoElevatedIt) {
    test::TempFolder home;
    test::ScopedEnv ownHome("HOME", home.Path());
    test::ScopedEnv ownConfig("XDG_CONFIG_HOME", home / "config");
    const bool root = ::geteuid() == 0;
    struct TCase {
        const char* Name;
        std::optional<std::string> Pkexec;
        std::optional<std::string> Sudo;
        bool ForInvokingUser; // when we are root
    };
    // nobody (65534) is in every Debian password database, with the home /nonexistent.
    const TCase cases[] = {
        {"pkexec", "65534", std::nullopt, true},         {"sudo", std::nullopt, "65534", true},
        {"pkexec before sudo", "65534", "0", true},      {"root itself", "0", std::nullopt, false},
        {"not a number", "65534x", std::nullopt, false}, {"no such user", "3999999999", std::nullopt, false},
        {"neither", std::nullopt, std::nullopt, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::ScopedEnv pkexec("PKEXEC_UID", c.Pkexec);
        test::ScopedEnv sudo("SUDO_UID", c.Sudo);
        const TActingUser user = GetActingUser();
        if (root && c.ForInvokingUser) {
            EXPECT_TRUE(user.ForInvokingUser);
            EXPECT_EQ(user.Identity.Uid, 65534u);
            EXPECT_EQ(user.Identity.Gid, 65534u);
            EXPECT_EQ(user.Name, "nobody");
            EXPECT_EQ(user.Home, "/nonexistent");
            EXPECT_EQ(user.ConfigHome, "/nonexistent/.config");
            EXPECT_EQ(user.DataHome, "/nonexistent/.local/share");
            EXPECT_EQ(user.CacheHome, "/nonexistent/.cache");
            EXPECT_EQ(user.GetUserDirectory("DOWNLOAD"), "/nonexistent/Downloads");
            continue;
        }
        EXPECT_FALSE(user.ForInvokingUser);
        EXPECT_EQ(user.Identity.Uid, static_cast<uint32_t>(::getuid()));
        EXPECT_EQ(user.Home, home.Path());
        EXPECT_EQ(user.ConfigHome, home / "config");
    }
}

TEST(ActingUserTest, UserDirectoriesOfAGivenHome) {
    test::TempFolder home;
    home.WriteFile(
        "config/user-dirs.dirs",
        "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/\"\nXDG_MUSIC_DIR=\"/srv/music\"\nXDG_VIDEOS_DIR=\"rel\"\n");
    // Filled field by field: GCC 12 takes the designated form's defaulted
    // groups for uninitialised at -O2.
    TActingUser user;
    user.Home = home.Path();
    user.ConfigHome = home / "config";
    EXPECT_EQ(user.GetUserDirectory("DOWNLOAD"), home.Path()); // xdg-user-dirs' reset
    EXPECT_EQ(user.GetUserDirectory("MUSIC"), "/srv/music");
    EXPECT_EQ(user.GetUserDirectory("VIDEOS"), home / "Videos");
    EXPECT_EQ(user.GetUserDirectory("DOCUMENTS"), home / "Documents");
    // A FIFO in its place is not waited on.
    TActingUser none;
    none.Home = home.Path();
    none.ConfigHome = home / "fifo";
    home.MakeFolder("fifo");
    ASSERT_EQ(::mkfifo((home / "fifo/user-dirs.dirs").c_str(), 0600), 0);
    EXPECT_EQ(none.GetUserDirectory("DOWNLOAD"), home / "Downloads");
    EXPECT_EQ(GetUserDirectoryIn(home.Path(), "", "MUSIC"), home / "Music");
}

} // namespace
} // namespace bh
