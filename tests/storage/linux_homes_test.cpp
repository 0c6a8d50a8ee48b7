// The rows of homes as common Linux set-ups leave them: a Downloads folder
// that xdg-user-dirs reset to the home, an npm prefix of ~/.local, Firefox
// and other applications installed as snap and Flatpak packages, and a run
// elevated on the user's behalf.

#include "platform/acting_user.h"
#include "platform/file_system.h"
#include "storage/analysis_test_support.h"
#include "support/diagnostic_log_reading.h"
#include "support/elevated_child.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

using Paths = std::vector<std::string>;

// Gives each test a home of its own below a temporary folder. A test writes the files and settings
// an installation would leave, collects the rows for that home and compares each with the folders
// it expects, named relative to the home. Collecting reads the disk anew, so a test can change a
// settings file and collect again.
class LinuxHomesTest : public ::testing::Test {
protected:
    LinuxHomesTest() : fHome(fRoot.Path()), fH(fHome.Home()) {}

    // The default content is 5000 bytes of filler: for most files it is the place and a size above
    // zero that matter, not the text.
    std::string Write(const std::string& relative, const std::string& bytes = std::string(5000, 'x')) {
        return fRoot.WriteFile("home/" + relative, bytes);
    }
    // Replaces the whole file, so nothing of an earlier case remains. An empty text leaves an
    // empty file, and the folders then have their default places.
    void UserDirs(const std::string& lines) { Write(".config/user-dirs.dirs", lines); }

    // An empty list means that the row must not be there.
    void ExpectRow(const TConsumerStorageInfo& row, const Paths& relative) const {
        test::ExpectRowBelow(row, fH, relative);
    }

    // Every row as text: kind, totals and sorted paths, one line each.
    static std::string RowsText(const test::CollectedRows& c) {
        std::string text;
        for (const auto& builder : c.Analysis->GetBuilders()) {
            TConsumerStorageInfo row = builder->ToInfo();
            // Paths are sorted so that the order in which they were found makes no difference
            // between two runs. The rows themselves keep the order of the builders, so that order
            // has to agree.
            std::sort(row.Paths.begin(), row.Paths.end());
            text += std::to_string(row.Kind) + " " + std::to_string(row.Amount) + " " +
                    std::to_string(row.ItemCount);
            for (const std::string& path : row.Paths)
                text += " " + path;
            text += "\n";
        }
        return text;
    }

    static std::string LogText() { return test::DiagnosticLogText(); }

    // Keep this order: fHome is built from the path of fRoot, and fH from fHome.
    test::TempFolder fRoot;
    test::FixtureHome fHome;
    const std::string fH;
};

TEST_F(LinuxHomesTest, ADownloadsFolderThatIsOrHoldsAProtectedFolderGivesNoRow) {
    Write("Downloads/a.iso");
    Write("Stuff/b.iso");
    Write("Stuff/Music/c.flac");
    Write("notes.txt");
    struct TCase {
        const char* Name;
        std::string UserDirs;
        Paths Row;
        std::string Protected; // named by the log line; "" when there is a row
    };
    // The first three cases hide the row because Downloads equals a protected folder or contains
    // one. In "a folder of its own" the same Stuff folder is fine although it has a Music folder
    // inside, since no setting makes that one the user's music folder.
    const TCase cases[] = {
        {"reset to the home", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", {}, fH},
        {"holding the music folder",
         "XDG_DOWNLOAD_DIR=\"$HOME/Stuff\"\nXDG_MUSIC_DIR=\"$HOME/Stuff/Music\"\n",
         {},
         fH + "/Stuff/Music"},
        {"the documents folder",
         "XDG_DOWNLOAD_DIR=\"$HOME/Stuff\"\nXDG_DOCUMENTS_DIR=\"$HOME/Stuff\"\n",
         {},
         fH + "/Stuff"},
        {"a folder of its own", "XDG_DOWNLOAD_DIR=\"$HOME/Stuff\"\n", {"Stuff"}, ""},
        {"the default", "", {"Downloads"}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        UserDirs(c.UserDirs);
        // The log grows from case to case; what was there before is cut off so that a line of an
        // earlier case cannot satisfy this one.
        const size_t logged = LogText().size();
        ExpectRow(test::CollectRows(fH).Row(cskDownloads), c.Row);
        const std::string log = LogText().substr(logged);
        if (c.Protected.empty()) {
            EXPECT_EQ(log.find("Downloads folder skipped"), std::string::npos) << log;
            continue;
        }
        // The settings text tells which folder the log line must name: Stuff where it is
        // mentioned, otherwise the home, without the trailing slash of "$HOME/".
        const std::string downloads = c.UserDirs.find("Stuff") != std::string::npos ? fH + "/Stuff" : fH;
        const std::string line =
            "[ConsumerStorage] Downloads folder skipped: it is or holds the protected folder \"" +
            c.Protected + "\". Downloads=\"" + downloads + "\"";
        EXPECT_NE(log.find(line), std::string::npos) << log;
        // The first and the last match are the same place, so the line was written once.
        EXPECT_EQ(log.find("Downloads folder skipped"), log.rfind("Downloads folder skipped")) << "one line";
    }
}

TEST_F(LinuxHomesTest, TheNpmRowIsThePrefixsPackageFolder) {
    // ~/.local holds much else: games, the Trash, Flatpak's data, Python's packages.
    Write(".local/lib/node_modules/tool/index.js");
    Write(".local/lib/python3.11/site-packages/mod.py");
    Write(".local/share/Trash/files/old.bin");
    Write(".local/share/flatpak/app/x");
    Write(".local/bin/tool", "#!/bin/sh\n");
    Write(".npm-global/lib/node_modules/pkg/index.js");
    Write(".npm-global/bin/pkg");
    Write("p/lib/node_modules/Music/song.flac");
    struct TCase {
        const char* Name;
        std::string Npmrc;
        std::string UserDirs;
        Paths Row;
    };
    // The row covers lib/node_modules below the prefix and not the prefix itself, which for
    // ~/.local would take in the Trash and more. Quotes and a leading ~ in the prefix are
    // resolved. The last two cases give no row: one package folder holds the music folder, and the
    // home is not accepted as a prefix.
    const TCase cases[] = {
        {"~/.local", "prefix=~/.local\n", "", {".local/lib/node_modules"}},
        {"a prefix of its own", "prefix=\"~/.npm-global\"\n", "", {".npm-global/lib/node_modules"}},
        {"packages holding a protected folder",
         "prefix=" + fH + "/p\n",
         "XDG_MUSIC_DIR=\"$HOME/p/lib/node_modules/Music\"\n",
         {}},
        {"the home itself", "prefix=~\n", "", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Write(".npmrc", c.Npmrc);
        UserDirs(c.UserDirs);
        const test::CollectedRows collected = test::CollectRows(fH);
        ExpectRow(collected.Row(cskNpmGlobalPackages), c.Row);
        // Python's packages share .local/lib with the npm ones, and their row must stay the same
        // whichever prefix is set.
        ExpectRow(collected.Row(cskPythonUserPackages), {".local/lib/python3.11"});
    }
}

TEST_F(LinuxHomesTest, SnapAndFlatpakPackagesAddTheirSandboxesToTheRows) {
    // Firefox as a snap (profiles in common/, whatever the revision) and as a Flatpak.
    Write("snap/firefox/common/.mozilla/firefox/s.default/storage/default/site");
    Write("snap/firefox/common/.mozilla/firefox/s.default/cache2/no");
    // No folder named 7 is made: the profiles are found through common/ without it.
    test::MakeSymlink("7", fH + "/snap/firefox/current");
    Write(".var/app/org.mozilla.firefox/.mozilla/firefox/f.default/storage/site");
    Write(".mozilla/firefox/d.default/storage/site");
    // Telegram's snap: the revision "current" names; an older one is not looked at.
    Write("snap/telegram-desktop/6/.local/share/TelegramDesktop/tdata/user_data/media");
    Write("snap/telegram-desktop/5/.local/share/TelegramDesktop/tdata/user_data/old");
    test::MakeSymlink("6", fH + "/snap/telegram-desktop/current");
    // Spotify as a Flatpak; its snap's link names no sibling, so the snap is not looked at.
    Write(".var/app/com.spotify.Client/cache/spotify/Storage/track");
    Write("snap/spotify/1/.cache/spotify/Storage/not-looked-at");
    // The target exists, but it is written as a full path and not as the name of a folder beside
    // the link, which is what counts.
    test::MakeSymlink(fH + "/snap/spotify/1", fH + "/snap/spotify/current");
    // Chrome, qBittorrent and Postman as Flatpaks.
    Write(".var/app/com.google.Chrome/config/google-chrome/Default/IndexedDB/db");
    // The settings lie inside the sandbox but name a download folder outside it. The row has to
    // follow the setting to that folder.
    Write(".var/app/org.qbittorrent.qBittorrent/config/qBittorrent/qBittorrent.conf",
          "[BitTorrent]\nSession\\DefaultSavePath=" + fH + "/FromFlatpak\n");
    Write("FromFlatpak/movie.mkv");
    Write(".var/app/com.getpostman.Postman/config/Postman/Partitions/p");
    Write(".var/app/com.getpostman.Postman/config/PostmanEnterprise/storage/s");

    const test::CollectedRows c = test::CollectRows(fH);
    ExpectRow(c.Row(cskFirefoxSiteData), {"snap/firefox/common/.mozilla/firefox/s.default/storage",
                                          ".var/app/org.mozilla.firefox/.mozilla/firefox/f.default/storage",
                                          ".mozilla/firefox/d.default/storage"});
    ExpectRow(c.Row(cskTelegramStorage),
              {"snap/telegram-desktop/6/.local/share/TelegramDesktop/tdata/user_data"});
    ExpectRow(c.Row(cskSpotifyOfflineStorage), {".var/app/com.spotify.Client/cache/spotify/Storage"});
    ExpectRow(c.Row(cskChromeSiteData),
              {".var/app/com.google.Chrome/config/google-chrome/Default/IndexedDB"});
    ExpectRow(c.Row(cskQBitTorrentStorage), {"FromFlatpak"});
    const TConsumerStorageInfo postman = c.Row(cskPostmanStorage);
    const std::string postmanConfig = ".var/app/com.getpostman.Postman/config/";
    ExpectRow(postman, {postmanConfig + "Postman/Partitions", postmanConfig + "PostmanEnterprise/storage"});
    std::vector<std::string> captions;
    for (const auto& breakdown : postman.Breakdowns)
        captions.push_back(breakdown.Caption);
    // Sorted because the order of the breakdowns is not part of this check.
    std::sort(captions.begin(), captions.end());
    EXPECT_EQ(captions, (std::vector<std::string>{"Enterprise persistent storage", "Workspace partitions"}));
}

// Restarted through pkexec the program runs as root: the rows are those of
// the user's own run, from the user's home and XDG places, whatever root's
// environment says.
TEST_F(LinuxHomesTest, AnElevatedRunHasTheRowsOfTheUsersOwnRun) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "an elevated run needs root";
    // This body runs in two processes. The first lays out a home, notes its rows and starts the
    // same test again elevated; the second arrives here, finds the acting user and compares its
    // own rows with the noted ones.
    if (test::IsElevatedChild()) {
        const TActingUser user = GetActingUser();
        ASSERT_TRUE(user.ForInvokingUser);
        EXPECT_EQ(user.Identity.Uid, test::kFixtureUserId);
        EXPECT_EQ(user.Name, test::kFixtureUserName);
        EXPECT_NE(user.Home, fH); // this process's own HOME is another fixture's
        EXPECT_EQ(user.ConfigHome, user.Home + "/.config");
        EXPECT_EQ(RowsText(test::CollectRows(user.Home)),
                  ReadFileBytes(std::getenv("BH_EXPECTED_ROWS")).value_or(""));
        // Without this return the child would go on to lay out a home and start a further child.
        return;
    }
    UserDirs("XDG_DOWNLOAD_DIR=\"$HOME\"\nXDG_MUSIC_DIR=\"$HOME/Media/Music\"\n");
    Write("Media/Music/song.flac");
    Write(".npmrc", "prefix=~/.local\n");
    Write(".local/lib/node_modules/tool/index.js");
    Write(".local/share/Trash/files/old.bin");
    Write("snap/firefox/common/.mozilla/firefox/s.default/storage/default/site");
    Write(".var/app/com.spotify.Client/cache/spotify/Storage/track");
    const std::string expected = RowsText(test::CollectRows(fH));
    // Guards the comparison in the child: if the rows were missing here, two equally poor texts
    // could match and the test would prove nothing.
    EXPECT_NE(expected.find(fH + "/.local/lib/node_modules"), std::string::npos) << expected;
    EXPECT_NE(expected.find(fH + "/snap/firefox/common/.mozilla/firefox/s.default/storage"),
              std::string::npos);
    // The expected rows go to a separate folder, so the file is not part of the home that the
    // child measures.
    test::TempFolder files;
    const std::string expectedFile = files.WriteFile("rows.txt", expected);
    // Comes after the rows were collected and before the child starts, as the child acts for the
    // fixture user.
    test::GiveTreeToFixtureUser(fRoot.Path());
    const test::ElevatedChildResult child =
        test::RunThisTestElevated({.Home = fH, .Variables = {{"BH_EXPECTED_ROWS", expectedFile}}});
    if (!child.Ran)
        GTEST_SKIP() << "mount namespaces are not permitted here";
    // Failed checks in the child show up here as its exit code, with its output as the message.
    EXPECT_EQ(child.ExitCode, 0) << child.Output;
}

} // namespace
} // namespace bh
