/*
 * Runs the whole storage analysis over real files in a temporary home and compares its rows with
 * the disk. A base fixture points the environment at that home and offers helpers to write files,
 * allocate large ones and read the log. One derived fixture fills in the settings and folders of
 * many Linux programs, the other real Git, Node, Python and Cargo projects. Tests then scan the
 * home, analyse it and check rows, log lines and quick rows. The cancellation tests first count
 * the checks of a full run and then stop further runs at chosen ones.
 */
#include "platform/desktop_shell.h"
#include "platform/file_system.h"
#include "platform/sqlite_database.h"
#include "storage/analysis_test_support.h"
#include "storage/consumer_storage_catalogue.h"
#include "storage/consumer_storage_collection.h"
#include "storage/consumer_storage_service.h"
#include "storage/development_test_support.h"
#include "support/diagnostic_log_reading.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

using Paths = std::vector<std::string>;

// Writes a bencoded string, the form torrent programs use in resume files: the length in bytes, a
// colon and the text, so "/a" becomes "2:/a". Names with letters outside ASCII count by bytes, as
// size() does.
std::string Str(const std::string& text) {
    return std::to_string(text.size()) + ":" + text;
}

// A fixture home (HOME and the XDG variables pointing into it), the files a
// test writes there, and the sums of the disk its rows are compared with.
class AnalysedHomeTest : public ::testing::Test {
protected:
    // fC, fD and fK are the config, data and cache folders below the home, kept as short prefixes
    // for the many paths in the tests.
    AnalysedHomeTest()
        : fHome(fRoot.Path()), fH(fHome.Home()), fC(fH + "/.config"), fD(fH + "/.local/share"),
          fK(fH + "/.cache") {}

    // The default of 5000 bytes is more than one block of 4096, so allocated size and length
    // differ and a row that summed lengths would be noticed. The full path comes back for callers
    // that go on to set its time.
    std::string Write(const std::string& relative, const std::string& bytes = std::string(5000, 'x')) {
        return fRoot.WriteFile("home/" + relative, bytes);
    }
    std::string Folder(const std::string& relative) { return fRoot.MakeFolder("home/" + relative); }

    // The row's paths are these (below the home) and its totals are theirs, as statx sums them.
    void ExpectRow(const TConsumerStorageInfo& row, const Paths& relative) {
        // Expected totals are read from the disk and not written into the tests, so they hold
        // whatever a folder itself occupies on the file system in use.
        test::ExpectRowBelow(row, fH, relative);
    }

    static std::string Caption(const TConsumerStorageInfo& row, const std::string& path) {
        for (const auto& breakdown : row.Breakdowns)
            if (breakdown.PrimaryPath == path)
                return breakdown.Caption;
        // A text no sub-row is expected to have, so that a missing sub-row shows up plainly in the
        // failed comparison.
        return "<none>";
    }

    // A file of `bytes` allocated without being written (500 MiB: enough for a torrent row).
    // Tests run side by side: a file that would leave the disk short for the others is not made.
    bool AllocateLargeFile(const std::string& relative, int64_t bytes = int64_t{500} << 20) {
        // 2 GiB must remain after the allocation: the default 500 MiB file needs 2548 MiB
        // available.
        constexpr uintmax_t kLeftForOthers = uintmax_t{2} << 30;
        // The empty file is made first, since the space query and the open below both need an
        // existing path. It stays behind when the allocation is refused, so callers skip their
        // test on false.
        const std::string path = Write(relative, "");
        std::error_code error;
        const std::filesystem::space_info space = std::filesystem::space(path, error);
        if (error || space.available < static_cast<uintmax_t>(bytes) + kLeftForOthers)
            return false;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        // fallocate with mode 0 reserves real blocks and sets the length. Just setting the length
        // would leave a sparse file whose allocated size stays near zero and reaches no threshold.
        const bool allocated = fd >= 0 && ::fallocate(fd, 0, 0, bytes) == 0;
        if (fd >= 0)
            ::close(fd);
        return allocated;
    }

    std::string LogText() const { return test::DiagnosticLogText(); }

    // Members are initialised in this order: the folder exists before the home is made in it, and
    // the home before the path strings are built from it. They are destroyed in reverse, so the
    // folder goes last.
    test::TempFolder fRoot;
    test::FixtureHome fHome;
    const std::string fH, fC, fD, fK;
    // Read once, so that file ages and the activities expected later come from the same moment.
    const int64_t fNow = test::UnixNow();
};

// A home folder holding every place of the Linux location table.
class ConsumerStorageLinuxTest : public AnalysedHomeTest {
protected:
    // The music folder lies inside Media, which makes Media a folder that contains a protected
    // one; the torrent case below relies on it. This file also sets Downloads.
    ConsumerStorageLinuxTest() {
        Write(".config/user-dirs.dirs",
              "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_MUSIC_DIR=\"$HOME/Media/Music\"\n");
        MakeFixture();
    }

    // Kept out of the constructor because the ASSERT macros return from the function they stand
    // in, which works in a void function but not in a constructor.
    void MakeFixture() {
        const int64_t now = fNow;
        // Downloads, with a torrent folder of qBittorrent inside.
        test::SetModified(Write("Downloads/old.iso"), now - 400 * test::kDay);
        // One file is 400 days old and this one a single day, so just one of the four downloads
        // counts as older than a year.
        test::SetModified(Write("Downloads/new.txt"), now - test::kDay);
        Write("Downloads/half.crdownload");
        Write("Downloads/Torrents/movie.mkv");

        // qBittorrent: escapes, both forms of the switches, resume files and a database.
        Write(".config/qBittorrent/qBittorrent.conf",
              "[BitTorrent]\nSession\\DefaultSavePath=" + fH +
                  "/T\\xf6rrents\nSession\\TempPathEnabled=true\n"
                  "Session\\TempPath=" +
                  fH + "/TempBT\n[Preferences]\nDownloads\\SavePath=" + fH +
                  "/Downloads/Torrents\nDownloads\\TempPathEnabled=1\nDownloads\\TempPath=" + fH +
                  "/Incomplete\\\\Part\n");
        // In the settings the name is written with the escape \xf6 and must be decoded to this
        // folder's "ö". The doubled backslash of the other path likewise stands for one backslash,
        // which is an ordinary character in a Linux file name.
        Write("Törrents/a.mkv");
        // The folder exists so that its absence from the row can come from its switch alone, not
        // from a missing path.
        Write("TempBT/b.part");
        Write("Incomplete\\Part/c.part");
        // Each record is a bencoded dictionary, "d" to "e", whose key of nine bytes is save_path;
        // the last one uses the four-byte key path and names a file. The first two point at
        // folders that must be refused, and Season1 lies inside Series, so those two collapse into
        // one.
        const std::pair<const char*, std::string> resume[] = {
            {"home", "d9:save_path" + Str(fH) + "e"},
            {"media", "d9:save_path" + Str(fH + "/Media") + "e"},
            {"series", "d9:save_path" + Str(fH + "/Series") + "e"},
            {"season", "d9:save_path" + Str(fH + "/Series/Season1") + "e"},
            {"single", "d4:path" + Str(fH + "/single.iso") + "e"},
        };
        for (const auto& [name, data] : resume)
            Write(std::string(".local/share/qBittorrent/BT_backup/") + name + ".fastresume", data);
        // Has the content of a resume file but not the extension, so the folder it names must not
        // appear although it exists.
        Write(".local/share/qBittorrent/BT_backup/ignored.txt", "d9:save_path" + Str(fH + "/Ignored") + "e");
        Write("Media/Music/song.flac");
        Write("Media/film.mkv");
        Write("Series/Season1/e1.mkv");
        Write("Series/e0.mkv");
        Write("single.iso");
        Write("Ignored/x");
        Write("FromDb/x");
        {
            TSqliteDatabase db;
            ASSERT_EQ(db.Open(fD + "/qBittorrent/torrents.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE),
                      SQLITE_OK);
            ASSERT_EQ(db.Exec("CREATE TABLE torrents (id INTEGER PRIMARY KEY, libtorrent_resume_data BLOB)"),
                      SQLITE_OK);
            // Declared after the database, so it is finalised first when the block ends. Both are
            // closed before a scan or analysis opens the file.
            TSqliteStatement insert(db, "INSERT INTO torrents (libtorrent_resume_data) VALUES (?)");
            insert.BindBlob(1, "d9:save_path" + Str(fH + "/FromDb") + "e");
            ASSERT_EQ(insert.Step(), SQLITE_DONE);
        }

        // Deluge: resume records stored as strings, and core.conf's two objects.
        Write(".config/deluge/state/torrents.fastresume",
              "d40:0123456789012345678901234567890123456789" +
                  Str("d9:save_path" + Str(fH + "/DelugeDownloads") + "e") + "e");
        // Two JSON objects follow each other without a separator, and the download settings are in
        // the second. A reader that expects one document would fail here.
        Write(".config/deluge/core.conf",
              "{\"file\": 1, \"format\": 1}{\"download_location\": \"" + fH +
                  "/NotUsed\", \"move_completed\": true, \"move_completed_path\": \"" + fH + "/Done\"}");
        // NotUsed and Done exist on disk although the resume data takes precedence, so a reader
        // that used core.conf as well would show them in the row.
        Write("DelugeDownloads/x");
        Write("NotUsed/x");
        Write("Done/x");

        Write(".stremio-server/server-settings.json", "{\"cacheRoot\": \"" + fH + "/StremioCache\"}");
        Write("StremioCache/piece");
        // Two accounts give two folders. The entry "other" holds a number instead of an object and
        // must be passed over without losing the other two.
        Write(".dropbox/info.json", "{\"personal\": {\"path\": \"" + fH +
                                        "/Dropbox\"}, \"business\": {\"path\": \"" + fH +
                                        "/Dropbox (Work)\"}, \"other\": 1}");
        Write("Dropbox/.dropbox.cache/a");
        Write("Dropbox (Work)/.dropbox.cache/b");
        // Lies outside the cache folder, so the row must not grow to the whole Dropbox folder.
        Write("Dropbox/kept.txt");

        Write(".cache/spotify/Storage/track");
        Write(".config/spotify/prefs",
              "app.last-launched-version=1\nstorage.location=\"" + fH + "/SpotifyCustom\"\n");
        // Storage and Data below the configured location belong to two different rows, one for
        // offline content and one for the configured cache.
        Write("SpotifyCustom/Storage/offline");
        Write("SpotifyCustom/Data/0a/not-a-cache");

        Write(".mozilla/firefox/abcd.default/storage/default/site");
        // A sibling of storage that is not site data. The profile made below has no storage folder
        // at all and must add nothing.
        Write(".mozilla/firefox/abcd.default/cache2/no");
        Folder(".mozilla/firefox/efgh.other");
        Write(".config/google-chrome/Default/IndexedDB/x");
        Write(".config/google-chrome/Default/Local Storage/y");
        // Lies in the same profile as the site data, but is not part of that row.
        Write(".config/google-chrome/Default/Cache/no");
        Write(".config/google-chrome/Profile 1/Service Worker/z");

        Write(".local/share/TelegramDesktop/tdata/user_data/media");
        Write(".kiro/sessions/s1");
        test::SetModified(Write(".kiro/logs/old/main.log"), now - 40 * test::kDay);
        // The folder's time is set after its file is written, because creating a file in it
        // updates that time.
        test::SetModified(fH + "/.kiro/logs/old", now - 40 * test::kDay);
        Write(".kiro/logs/new/main.log");
        // This folder looks just as old as the other one, but the file in it is fresh. It must
        // stay out of the old logs, so the folder's own time is not enough to decide.
        test::SetModified(fH + "/.kiro/logs/new", now - 40 * test::kDay);
        Write(".config/Postman/Partitions/p");
        Write(".config/PostmanEnterprise/storage/s");
        // The value is quoted and starts with "~", so both have to be resolved before the packages
        // are found in lib/node_modules below it.
        Write(".npmrc", "registry=https://example.invalid/\nprefix=\"~/.npm-global\"\n");
        Write(".npm-global/lib/node_modules/pkg/index.js");
        Write(".local/lib/python3.11/site-packages/mod.py");
        // A folder beside python3.11 that is not a Python one, and so must not be counted with the
        // user packages.
        Write(".local/lib/other/x");
        test::SetModified(Write(".config/Antigravity/logs/20240101T000000/main.log"), now - 90 * test::kDay);
        test::SetModified(fH + "/.config/Antigravity/logs/20240101T000000", now - 90 * test::kDay);
        Write(".config/Qoder/SharedClientCache/index/i");
        Write(".local/share/Tollerbyworks/Brenhavel/Scans/one.scan");
    }

    // Scans and collects anew at each call, so a test may change settings files between two calls
    // and see the effect.
    test::CollectedRows Collect() { return test::CollectRows(fH); }
};

TEST_F(ConsumerStorageLinuxTest, EveryLinuxLocationOfAScannedHome) {
    test::CollectedRows c = Collect();

    const TConsumerStorageInfo downloads = c.Row(cskDownloads);
    ExpectRow(downloads, {"Downloads"});
    EXPECT_EQ(downloads.DownloadReviewFiles.size(), 4u);
    EXPECT_EQ(downloads.DownloadReviewBuckets.size(), 6u);
    // The old file has 5000 bytes but takes two blocks, hence 8.0 KB. The four files are two plain
    // ones, the unfinished download and the film in the torrent folder.
    EXPECT_EQ(downloads.Detail, "4 files; 8.0 KB in 1 file older than one year");

    // Protected (the home) and containing (Media holds the music folder) save paths are refused;
    // the temporary path whose switch reads "true" is not read; Season1 lies in Series.
    const TConsumerStorageInfo qbittorrent = c.Row(cskQBitTorrentStorage);
    // The film folder counts here although the Downloads row contains it too; collapsing works
    // within one row, not between rows.
    ExpectRow(qbittorrent,
              {"Törrents", "Downloads/Torrents", "Incomplete\\Part", "Series", "single.iso", "FromDb"});
    EXPECT_EQ(
        qbittorrent.Detail,
        "Configured save, temporary, and per-torrent download folders; also included in the Downloads row");

    ExpectRow(c.Row(cskDelugeStorage), {"DelugeDownloads"});
    ExpectRow(c.Row(cskStremioCache), {"StremioCache"});
    // The account folders are known just from info.json, and the second name holds a blank and
    // brackets that must come through unchanged.
    ExpectRow(c.Row(cskDropboxCache), {"Dropbox/.dropbox.cache", "Dropbox (Work)/.dropbox.cache"});
    ExpectRow(c.Row(cskSpotifyOfflineStorage), {".cache/spotify/Storage", "SpotifyCustom/Storage"});
    ExpectRow(c.Row(cskSpotifyConfiguredStorage), {"SpotifyCustom/Data"});
    ExpectRow(c.Row(cskFirefoxSiteData), {".mozilla/firefox/abcd.default/storage"});
    ExpectRow(c.Row(cskChromeSiteData),
              {".config/google-chrome/Default/IndexedDB", ".config/google-chrome/Default/Local Storage",
               ".config/google-chrome/Profile 1/Service Worker"});
    ExpectRow(c.Row(cskEdgeSiteData), {});
    ExpectRow(c.Row(cskTelegramStorage), {".local/share/TelegramDesktop/tdata/user_data"});
    ExpectRow(c.Row(cskKiroSessions), {".kiro/sessions"});
    const TConsumerStorageInfo kiroLogs = c.Row(cskKiroOldLogs);
    ExpectRow(kiroLogs, {".kiro/logs/old"});
    ASSERT_EQ(kiroLogs.PathActivities.size(), 1u);
    // The activity is the age set in the fixture, converted from Unix time to file time ticks, and
    // not the moment the file was written.
    EXPECT_EQ(kiroLogs.PathActivities[0],
              static_cast<int64_t>(FileTimeTicks(FileTimeFromUnix(fNow - 40 * test::kDay, 0))));
    const TConsumerStorageInfo postman = c.Row(cskPostmanStorage);
    ExpectRow(postman, {".config/Postman/Partitions", ".config/PostmanEnterprise/storage"});
    EXPECT_EQ(Caption(postman, fC + "/Postman/Partitions"), "Workspace partitions");
    // The caption tells the two editions apart, since both end up in one row.
    EXPECT_EQ(Caption(postman, fC + "/PostmanEnterprise/storage"), "Enterprise persistent storage");
    ExpectRow(c.Row(cskNpmGlobalPackages), {".npm-global/lib/node_modules"});
    ExpectRow(c.Row(cskPythonUserPackages), {".local/lib/python3.11"});
    ExpectRow(c.Row(cskAntigravityOldLogs), {".config/Antigravity/logs/20240101T000000"});
    ExpectRow(c.Row(cskQoderLocalIndex), {".config/Qoder/SharedClientCache/index"});
    ExpectRow(c.Row(cskVuriridavOavedScans), {".local/share/Tollerbyworks/Brenhavel/Scans"});

    // The Windows kinds still have builders, so they can be reported as not found, but nothing on
    // a Linux home may put a path into them.
    for (const auto& builder : c.Analysis->GetBuilders())
        if (IsWindowsOnlyConsumerKind(builder->GetKind())) {
            EXPECT_EQ(builder->GetPathCount(), 0) << builder->GetInfo().Caption;
        }
}

TEST_F(ConsumerStorageLinuxTest, DelugeReadsItsConfigurationOnlyWithoutResumeData) {
    // With the resume data gone, core.conf decides: the download folder and the folder for
    // completed downloads both appear.
    std::filesystem::remove(fC + "/deluge/state/torrents.fastresume");
    ExpectRow(Collect().Row(cskDelugeStorage), {"NotUsed", "Done"});
    Write(".config/deluge/core.conf",
          "{\"file\": 1}{\"download_location\": \"" + fH +
              "/NotUsed\", \"move_completed\": \"True\", \"move_completed_path\": \"" + fH + "\"}");
    // The completed-downloads path now names the home itself, which must not become a row, so the
    // download folder stands alone.
    ExpectRow(Collect().Row(cskDelugeStorage), {"NotUsed"});
    // Resume data whose every path is protected leaves the row empty; core.conf is not read.
    Write(".config/deluge/state/torrents.fastresume.bak", "d1:a" + Str("d9:save_path" + Str(fH) + "e") + "e");
    // The ".bak" file counts as resume data even though the main file is gone. That is why
    // NotUsed, still named in core.conf, is missing here.
    ExpectRow(Collect().Row(cskDelugeStorage), {});
}

TEST_F(ConsumerStorageLinuxTest, AMalformedSourceIsSkippedAndLogged) {
    // A NUL cannot be in a path: the Stremio source goes, the others stay.
    Write(".stremio-server/server-settings.json", "{\"cacheRoot\": \"" + fH + "/Stremio\\u0000Cache\"}");
    test::CollectedRows c = Collect();
    ExpectRow(c.Row(cskStremioCache), {});
    ExpectRow(c.Row(cskDropboxCache), {"Dropbox/.dropbox.cache", "Dropbox (Work)/.dropbox.cache"});
    EXPECT_NE(LogText().find("[ConsumerStorage] Source skipped after an error: Source=\"Stremio\"; "
                             "Error=\"EArgumentException: Illegal characters in path.\""),
              std::string::npos)
        << LogText();
}

TEST_F(ConsumerStorageLinuxTest, PublishedRowsQuickRowsAndLogLines) {
    // 500 empty files and the four of the fixture make 504, which publishes Downloads by its item
    // count while its size stays far below 500 MiB.
    for (int i = 0; i < 500; ++i)
        Write("Downloads/many/f" + std::to_string(i), "");
    if (!AllocateLargeFile("Series/large.mkv"))
        GTEST_SKIP() << "this file system cannot allocate without writing, or has no room to spare";
    auto root = test::ScanFolder(fH);
    std::vector<TConsumerStorageInfo> quick;
    int quickCalls = 0;
    // The callback receives the quick rows during the run; the return value holds the final rows.
    // Both are kept so they can be compared.
    std::vector<TConsumerStorageInfo> rows = TConsumerStorageService::Analyze(
        root.get(), [] { return false; },
        [&](std::vector<TConsumerStorageInfo> published) {
            ++quickCalls;
            quick = std::move(published);
        });
    // The other rows of this home are filled but too small, so just two are published.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Kind, cskDownloads);
    EXPECT_EQ(rows[0].ItemCount, 504);
    EXPECT_EQ(rows[1].Kind, cskQBitTorrentStorage);
    // At least, not exactly: the small files of the other torrent folders add to the 500 MiB.
    EXPECT_GE(rows[1].Amount, 500 << 20);
    EXPECT_EQ(rows[1].Caption, "qBittorrent downloads");
    ASSERT_EQ(quickCalls, 1);
    // Neither published row needs the walk of the tree, so the quick rows are already the complete
    // result.
    ASSERT_EQ(quick.size(), 2u);
    EXPECT_EQ(quick[1].Paths, rows[1].Paths);

    const std::string log = LogText();
    // Fragments are matched instead of whole lines, as thread number and times change from run to
    // run.
    for (const std::string& line : std::vector<std::string>{
             "[ConsumerStorage] Analysis started on thread ", "for \"" + fH + "\".\r\n",
             "[ConsumerStorage] Initialization completed in ",
             "[ConsumerStorage] Windows-only categories not evaluated for a Linux volume.\r\n",
             "[ConsumerStorage] Consumer settings and known-folder collection completed in ",
             "[ConsumerStorage] Published 2 completed quick-review rows after ",
             "[ConsumerStorageCategory] Category=\"Telegram Desktop media cache\"; Status=\"below "
             "threshold\"",
             "[ConsumerStorageCategory] Category=\"WSL distribution storage\"; Status=\"not found\"",
             "; 2 rows.\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // Shows that each settings file of the fixture could be read without an error.
    EXPECT_EQ(log.find("Source skipped"), std::string::npos);

    // Without a receiver there are no quick rows, and a null scan gives nothing at all.
    EXPECT_EQ(TConsumerStorageService::Analyze(root.get(), {}, {}).size(), 2u);
    // Remembers the size of the log to show that the call with a null scan writes no line either.
    const size_t before = LogText().size();
    EXPECT_TRUE(TConsumerStorageService::Analyze(nullptr, {}, {}).empty());
    EXPECT_EQ(LogText().size(), before);
}

TEST_F(ConsumerStorageLinuxTest, CancellationAtEveryCheckGivesNoRows) {
    // The large file lifts the qBittorrent row over its limit. A full run then gives one row, so
    // an empty result later can be put down to the cancellation.
    if (!AllocateLargeFile("Series/large.mkv"))
        GTEST_SKIP() << "this file system cannot allocate without writing, or has no room to spare";
    auto root = test::ScanFolder(fH);
    // Made once and passed to each run, so the many runs below work on the same target.
    const TAnalysisTargetPtr target = TAnalysisTarget::Create(*root);
    std::atomic<int> checks = 0;
    // The counter is never below zero, so this run is not cancelled; it just counts how often the
    // analysis asks. Downloads holds four files and stays unpublished, which leaves one row.
    ASSERT_EQ(TConsumerStorageService::Analyze(
                  root.get(), [&] { return ++checks < 0; }, [](auto) {}, target)
                  .size(),
              1u);
    ASSERT_GT(checks, 100);
    // The first checks one by one, then every 17th (the settings readers ask at every step, and
    // each run reads every settings file again), and the last ones. A routine cut short hands back
    // nothing; the next check of the analysis ends it.
    std::vector<int> ats;
    // With 200 checks this picks 1 to 29, then 34, 51 and so on up to 187, and at last 196 to 200.
    for (int at = 1; at <= checks; ++at)
        if (at < 30 || at % 17 == 0 || at > checks - 5)
            ats.push_back(at);
    for (int at : ats) {
        std::atomic<int> calls = 0;
        bool quick = false;
        // The comparison is "at least", so once cancelled the answer stays true, as with a real
        // cancel request.
        std::vector<TConsumerStorageInfo> rows = TConsumerStorageService::Analyze(
            root.get(), [&] { return ++calls >= at; }, [&](auto) { quick = true; }, target);
        EXPECT_TRUE(rows.empty()) << at;
        // Stopping at the last check comes after the quick rows were delivered. They cannot be
        // taken back, but the returned list is still empty.
        if (at == checks) {
            EXPECT_TRUE(quick) << "quick rows handed on stay delivered";
        }
    }
}

// Real projects in a fixture home: a Git repository with a Node, a Python
// and a Cargo project inside, opened in VS Code; a linked worktree of it; a
// Cargo crate beside it; and temporary folders of coding assistants.
class DevelopmentAnalysisOfAHomeTest : public AnalysedHomeTest {
protected:
    // Each project has its manifest next to its build output, for instance package.json beside
    // node_modules, since a manifest is what ties an output to a project.
    DevelopmentAnalysisOfAHomeTest() : fApp(fH + "/src/app") {
        Write("src/app/README.md", "read me\n");
        test::Git({"init", "-q", fApp});
        test::Git({"-C", fApp, "add", "README.md"});
        // The commit has to come before the worktree is added, because the new branch starts from
        // it. Files written later stay untracked.
        test::Git({"-C", fApp, "commit", "-q", "-m", "first"});
        test::Git({"-C", fApp, "worktree", "add", "-q", fH + "/src/app-feature", "-b", "feature"});
        Write("src/app/web/package.json", "{}");
        Write("src/app/web/node_modules/left-pad/index.js", std::string(3000, 'n'));
        Write("src/app/py/pyproject.toml", "");
        Write("src/app/py/.venv/lib/site.py", std::string(2000, 'v'));
        Write("src/app/py/pkg/__pycache__/m.pyc", std::string(1000, 'c'));
        Write("src/app/rust/Cargo.toml", "[package]\n");
        Write("src/app/rust/target/debug/app", std::string(9000, 't'));
        Write("src/crate/Cargo.toml", "[package]\n");
        Write("src/crate/target/release/lib", std::string(5000, 't'));
        Write("tmp/codex-run/out.log");
        Write("tmp/claude/a/b/scratchpad/notes");
        // Set after the worktree is complete, as any later write in it would make it look fresh.
        // Ten days put it in the age group from 7 to 30 days.
        test::SetTreeAge(fH + "/src/app-feature", 10 * test::kDay);
        OpenInVSCode({fApp});
    }

    // VS Code's recent list names these folders.
    void OpenInVSCode(const Paths& folders) {
        // Builds {"entries": [{"folderUri": ...}]}, the form VS Code keeps its recent list in,
        // with folders as file URIs and not as plain paths.
        nlohmann::json entries = nlohmann::json::array();
        for (const std::string& folder : folders)
            entries.push_back({{"folderUri", FileUriOf(folder)}});
        test::WriteVSCodeStateDatabase(fC + "/Code/User/globalStorage/state.vscdb",
                                       "history.recentlyOpenedPathsList",
                                       nlohmann::json{{"entries", entries}}.dump());
    }

    // Turns rows into plain numbers, so one comparison checks which rows are there, how many and
    // in what order.
    static std::vector<int> Kinds(const std::vector<TConsumerStorageInfo>& rows) {
        std::vector<int> kinds;
        for (const TConsumerStorageInfo& row : rows)
            kinds.push_back(row.Kind);
        return kinds;
    }
    static const TConsumerStorageInfo& RowOf(const std::vector<TConsumerStorageInfo>& rows,
                                             TConsumerStorageKind kind) {
        // Static, because the function returns a reference that must stay valid after the call. A
        // row that was found lives only as long as the caller's vector.
        static const TConsumerStorageInfo none;
        for (const TConsumerStorageInfo& row : rows)
            if (row.Kind == kind)
                return row;
        // Reports the failure without leaving the function, since a fatal assertion cannot be used
        // where a value is returned.
        ADD_FAILURE() << "no row of kind " << kind;
        return none;
    }
    static std::vector<std::string> Captions(const TConsumerStorageInfo& row) {
        std::vector<std::string> captions;
        for (const auto& breakdown : row.Breakdowns)
            captions.push_back(breakdown.Caption);
        return captions;
    }
    static size_t Count(const std::string& text, const std::string& part) {
        size_t count = 0;
        // Continues one character after each hit, so overlapping occurrences count as well.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    // Initialised after the base class, so fH is ready when this path is built from it.
    const std::string fApp;
};

TEST_F(DevelopmentAnalysisOfAHomeTest, DevelopmentAndNamedRowsOfARealScan) {
    constexpr int64_t kMiB = int64_t{1} << 20;
    // The .vmx file makes the folder a virtual machine. The disk in it then belongs to that
    // machine, while a .vmdk in a folder without one counts as possibly orphaned.
    Write("vms/Win10/Win10.vmx", "config.version = \"8\"\n");
    Write("vms/Win10/Win10.nvram", "n");
    // The sizes match the limits of the rows, 1024 MiB for three and 250 MiB for two, about 3.5
    // GiB in all. The chain stops at the first file that cannot be made, and the test is skipped.
    if (!AllocateLargeFile("vms/Win10/Win10.vmdk", 1024 * kMiB) ||
        !AllocateLargeFile("disks/lost.vmdk", 1024 * kMiB) ||
        !AllocateLargeFile("Mail/archive.pst", 1024 * kMiB) ||
        !AllocateLargeFile("Pictures/Lightroom/Catalog Previews.lrdata/p.lrprev", 250 * kMiB) ||
        !AllocateLargeFile("Videos/Resolve/CacheClip/clip.mov", 250 * kMiB))
        GTEST_SKIP() << "this file system cannot allocate without writing, or has no room to spare";
    auto root = test::ScanFolder(fH);
    const std::vector<TConsumerStorageInfo> rows =
        TConsumerStorageService::Analyze(root.get(), [] { return false; }, {});

    // The name-based rows in catalogue order, then the development rows in kind order.
    EXPECT_EQ(Kinds(rows),
              (std::vector<int>{cskVMwareMachines, cskPossibleOrphanedVMwareDisks, cskLightroomPreviews,
                                cskDaVinciCache, cskOutlookData, cskCodexTempArtifacts,
                                cskClaudeTempArtifacts, cskGitWorktrees, cskGitRepositories,
                                cskCargoBuildArtifacts, cskNodeBuildArtifacts, cskPythonBuildArtifacts}));
    const TConsumerStorageInfo& vmware = RowOf(rows, cskVMwareMachines);
    // A machine's row counts the files of its folder, not the folder's own blocks.
    EXPECT_EQ(vmware.Paths, (std::vector<std::string>{fH + "/vms/Win10"}));
    // Summed file by file, because the usual sum below a folder would include the blocks of the
    // folder itself.
    EXPECT_EQ(vmware.Amount, test::SumBelow(fH + "/vms/Win10/Win10.vmx").Allocated +
                                 test::SumBelow(fH + "/vms/Win10/Win10.nvram").Allocated +
                                 test::SumBelow(fH + "/vms/Win10/Win10.vmdk").Allocated);
    EXPECT_EQ(vmware.ItemCount, 3);
    EXPECT_EQ(vmware.Detail, "1 .vmx configuration in 1 storage location");
    const TConsumerStorageInfo& orphans = RowOf(rows, cskPossibleOrphanedVMwareDisks);
    ExpectRow(orphans, {"disks/lost.vmdk"});
    EXPECT_EQ(orphans.Detail, "1 .vmdk file outside detected VM folders");
    ExpectRow(RowOf(rows, cskLightroomPreviews), {"Pictures/Lightroom/Catalog Previews.lrdata"});
    ExpectRow(RowOf(rows, cskDaVinciCache), {"Videos/Resolve/CacheClip"});
    ExpectRow(RowOf(rows, cskOutlookData), {"Mail/archive.pst"});

    ExpectRow(RowOf(rows, cskCodexTempArtifacts), {"tmp/codex-run"});
    ExpectRow(RowOf(rows, cskClaudeTempArtifacts), {"tmp/claude/a/b/scratchpad"});
    // The worktree was last written ten days ago.
    const TConsumerStorageInfo& worktrees = RowOf(rows, cskGitWorktrees);
    ExpectRow(worktrees, {"src/app-feature"});
    EXPECT_EQ(Captions(worktrees),
              (std::vector<std::string>{"All Git worktrees", "Last 24 hours", "1-7 days old", "7-30 days old",
                                        "30-90 days old", "Over 90 days old"}));
    // Index 3 is the group from 7 to 30 days, as index 0 holds all worktrees. The group for the
    // last 24 hours keeps its place in the list even when it is empty.
    EXPECT_EQ(worktrees.Breakdowns[3].Paths, Paths{fH + "/src/app-feature"});
    EXPECT_TRUE(worktrees.Breakdowns[1].Paths.empty());

    // The repository less the build outputs in it, which it lists as excluded.
    const Paths outputs{fApp + "/py/.venv", fApp + "/py/pkg/__pycache__", fApp + "/rust/target",
                        fApp + "/web/node_modules"};
    const TConsumerStorageInfo& repositories = RowOf(rows, cskGitRepositories);
    EXPECT_EQ(repositories.Paths, Paths{fApp});
    // Starts from the whole repository on disk and takes away each output once. That is correct
    // because none of the four outputs lies inside another.
    test::TDiskSums repository = test::SumBelow(fApp);
    for (const std::string& output : outputs) {
        repository.Allocated -= test::SumBelow(output).Allocated;
        repository.Files -= test::SumBelow(output).Files;
    }
    EXPECT_EQ(repositories.Amount, repository.Allocated);
    EXPECT_EQ(repositories.ItemCount, repository.Files);
    // Sorted in a copy, as the order of the excluded paths is not part of what is checked; the
    // expected list is already in sorted order.
    Paths excluded = repositories.ExcludedPaths;
    std::sort(excluded.begin(), excluded.end());
    EXPECT_EQ(excluded, outputs);

    // Cargo targets by project, the larger first; Node and Python outputs of the VS Code workspace.
    const TConsumerStorageInfo& cargo = RowOf(rows, cskCargoBuildArtifacts);
    ExpectRow(cargo, {"src/app/rust/target", "src/crate/target"});
    // The rust target with its 9000 bytes comes before the crate's 5000. Captions join the name of
    // the project folder and its full path.
    EXPECT_EQ(Captions(cargo), (std::vector<std::string>{"All projects", "rust - " + fApp + "/rust",
                                                         "crate - " + fH + "/src/crate"}));
    EXPECT_EQ(cargo.RefreshKey, "cargo");
    ExpectRow(RowOf(rows, cskNodeBuildArtifacts), {"src/app/web/node_modules"});
    ExpectRow(RowOf(rows, cskPythonBuildArtifacts), {"src/app/py/.venv", "src/app/py/pkg/__pycache__"});

    // The development part's lines, each once and in the order of the phases; no Visual Studio or
    // Delphi discovery on a Linux volume.
    const std::string log = LogText();
    size_t last = 0;
    for (const std::string line :
         {"] Consumer settings and known-folder collection completed in ",
          "] VS Code project discovery completed in ", " ms; 1 recent workspaces.\r\n",
          "] Project metadata cache: ", "] Build-artifact claim preparation completed in ",
          "] Indexed-tree consumer traversal completed in ",
          "Category=\"Unity generated project data\"; Status=\"not found\"",
          "] Result assembly completed in "}) {
        // Exactly once: a phase that ran twice would log its line twice.
        EXPECT_EQ(Count(log, line), 1u) << line;
        const size_t at = log.find(line);
        // Each fragment must start after the one before it, which proves the order of the phases.
        // The first cannot be at position 0, since text comes before its bracket.
        EXPECT_TRUE(at != std::string::npos && at > last) << line;
        // A missing fragment leaves the position unchanged, so the ones after it are still checked
        // against the last one found.
        last = at == std::string::npos ? last : at;
    }
    EXPECT_EQ(log.find("Visual Studio project discovery"), std::string::npos);
    EXPECT_EQ(log.find("Delphi project discovery"), std::string::npos);
}

TEST_F(DevelopmentAnalysisOfAHomeTest, AVolumeWhoseFilesMayNotBeReadStillHasItsWalk) {
    // tmpfs is no block device: its files are not read, so VS Code's workspaces on it are not
    // inspected, while the walk of the tree still finds the Cargo target.
    const std::string volume = fRoot.MakeFolder("volume");
    // Mounted before the project is written, since files created earlier in this folder would be
    // hidden by the mount.
    test::ScopedMount mount = test::ScopedMount::Tmpfs(volume);
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    fRoot.WriteFile("volume/web/package.json", "{}");
    fRoot.WriteFile("volume/web/node_modules/x/index.js", "1");
    fRoot.WriteFile("volume/crate/Cargo.toml", "");
    fRoot.WriteFile("volume/crate/target/debug/app", std::string(9000, 't'));
    // The list itself is in the home and can be read; the workspace it names is on the mounted
    // volume. The missing Node row therefore comes from the volume and not from an empty list.
    OpenInVSCode({volume + "/web"});
    auto root = test::ScanFolder(volume);
    const std::vector<TConsumerStorageInfo> rows = TConsumerStorageService::Analyze(root.get(), {}, {});
    // One small target is enough, because a development row is published as soon as it has one
    // path.
    EXPECT_EQ(Kinds(rows), std::vector<int>{cskCargoBuildArtifacts});
    const std::string log = LogText();
    EXPECT_EQ(log.find("VS Code project discovery"), std::string::npos);
    EXPECT_EQ(log.find("Project metadata cache"), std::string::npos);
    // Preparation and walk still run and log their end, although the project discovery before them
    // was left out.
    EXPECT_EQ(Count(log, "] Build-artifact claim preparation completed in "), 1u);
    EXPECT_EQ(Count(log, "] Indexed-tree consumer traversal completed in "), 1u);
}

TEST_F(DevelopmentAnalysisOfAHomeTest, CancellationAtEachCheckOfTheDevelopmentPart) {
    // Kiro's sessions make a quick row, published right before the development part.
    if (!AllocateLargeFile(".kiro/sessions/s", 25 << 20))
        GTEST_SKIP() << "this file system cannot allocate without writing, or has no room to spare";
    // Both files are tiny or empty, so they add checks to the walk without adding published rows
    // of their own.
    Write("vms/Win10/Win10.vmx", "");
    Write("disks/lost.vmdk", "d");
    auto root = test::ScanFolder(fH);
    const TAnalysisTargetPtr target = TAnalysisTarget::Create(*root);
    // The checks of the analysis thread are counted; the discovery's workers ask the same flag.
    // The first run notes the size of the log at each check: the checks between two log lines
    // are those of one phase.
    const std::thread::id analysisThread = std::this_thread::get_id();
    // calls counts the checks of the current run and at is the one to stop at. Zero marks the
    // first run, in which nothing is stopped and the log sizes are noted.
    std::atomic<int> calls = 0, at = 0;
    // Atomic because the worker threads read it while the analysis thread may set it.
    std::atomic<bool> cancelled = false;
    std::vector<uintmax_t> logSizes;
    auto check = [&] {
        // Worker threads ask a varying number of times, so counting them would shift the numbers
        // from run to run. They just read the flag.
        if (std::this_thread::get_id() == analysisThread) {
            if (at == 0) {
                const std::string logPath = test::WrittenDiagnosticLogPath();
                // The log need not exist at the first check, and file_size would throw for a
                // missing file, so 0 stands in for it.
                logSizes.push_back(std::filesystem::exists(logPath) ? std::filesystem::file_size(logPath)
                                                                    : 0);
            }
            // calls is at least 1 here, so it cannot match the zero of the first run. Once set,
            // the flag stays set until the next run resets it.
            if (++calls == at)
                cancelled = true;
        }
        return cancelled.load();
    };
    int quickAt = 0;
    // The callback notes how many checks had been made when the quick rows were delivered.
    const std::vector<TConsumerStorageInfo> full = TConsumerStorageService::Analyze(
        root.get(), check, [&](std::vector<TConsumerStorageInfo>) { quickAt = calls; }, target);
    // Copied, because the counter is reset for each later run.
    const int checks = calls;
    ASSERT_GT(quickAt, 0);
    ASSERT_EQ(full.size(), 8u); // Kiro's sessions and the seven development rows
    // Makes sure that there are enough checks after the quick rows for the choice below to cover
    // the development part.
    ASSERT_GT(checks, quickAt + 50);

    // From the quick rows on, the first and the last check of each phase (the walk's last is the
    // orphaned disk's, the result's the check before it is taken), and every 100th.
    std::vector<int> stops;
    for (int stop = quickAt; stop <= checks; ++stop) {
        // Checks are numbered from 1 and the sizes from 0, so check 5 has its size at index 4.
        const size_t i = static_cast<size_t>(stop - 1);
        // A log that grew since the check before means that a new phase began; one that has grown
        // by the next check means that this was the last of its phase. The tests for quickAt and
        // checks come first and keep the index inside the vector.
        const bool first = stop == quickAt || logSizes[i - 1] != logSizes[i];
        const bool last = stop == checks || logSizes[i + 1] != logSizes[i];
        if (first || last || stop % 100 == 0)
            stops.push_back(stop);
    }
    for (int stop : stops) {
        // All three are set anew before each run. A stop above zero also ends the noting of sizes,
        // so logSizes keeps the values of the first run.
        calls = 0;
        at = stop;
        cancelled = false;
        bool published = false;
        const std::vector<TConsumerStorageInfo> rows = TConsumerStorageService::Analyze(
            root.get(), check, [&](auto) { published = true; }, target);
        EXPECT_TRUE(rows.empty()) << stop;
        // Stopping exactly at quickAt ends the analysis before the rows are handed on; from the
        // next check on they were already delivered.
        EXPECT_EQ(published, stop > quickAt) << stop;
    }
}

} // namespace
} // namespace bh
