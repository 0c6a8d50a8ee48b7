// The scan catalog on real folders and database files: what it lists, what
// it reads again, how it rebuilds a damaged or old catalog, and how it gets
// by without one.

#include "platform/file_status.h"
#include "platform/guid.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_catalog.h"
#include "savedscans/scan_file_builder.h"
#include "savedscans/sqlite_access.h"
#include "support/fed_tool.h"
#include "support/file_helpers.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

// Most tests put scan files below fRoot, let the catalog code run over them, and then compare the
// listed headers as text. Scalar looks into the database through a connection of its own, so the
// stored rows are checked apart from what the store reports.
class ScanCatalogTest : public test::SavedScanTest {
protected:
    // The base fixture's fFolder is constructed before this member, so it can be used in the
    // initializer. Only the path is formed here; no folder is made.
    std::string fRoot = fFolder / "Scans";
    // Counts header reads made through Counting. A test that makes a second pass sets it back to 0
    // first.
    std::atomic<int> fReads{0};

    // A saved scan of the display name; the artifact id is derived from n.
    std::string Scan(const std::string& relative, const std::string& name, uint32_t n = 0) const {
        test::HeaderFields h;
        // Widens char by char, so the name must be ASCII: a UTF-8 sequence would become one wrong
        // unit per byte.
        h.DisplayName = std::u16string(name.begin(), name.end());
        // With n left at 0 the id stays empty, which the catalog stores as NULL.
        h.ArtifactId = n ? test::GuidOf(n) : TGUID{};
        h.RootFolder = "/data/" + name;
        // Writing to the same relative name again replaces the file, which is how tests change a
        // scan. The result is the full path.
        return fFolder.WriteFile("Scans/" + relative, test::MakeFullFile(h, {}, {}));
    }

    TScanCatalogOptions Counting() {
        // The lambda holds this, so a store given these options must not outlive the test object.
        return {.ReadHeader = [this](const std::string& fileName) {
            // Counted before the read, so a file whose header cannot be read counts as well.
            ++fReads;
            return TSavedScan::GetHeader(fileName);
        }};
    }

    std::vector<std::string> Names(const std::vector<TScanHeader>& headers) const {
        std::vector<std::string> names;
        // The + 1 also drops the slash after the root: with a root of "/r/Scans",
        // "/r/Scans/Sub/x.scan" becomes "Sub/x.scan".
        for (const TScanHeader& h : headers)
            names.push_back(h.FileName.substr(fRoot.size() + 1) + "=" + h.DisplayName);
        // Sorts by byte value, so upper case comes before lower case and expected lists must be
        // written in that order: "A.scan", "Automatic/...", "a.scan".
        std::sort(names.begin(), names.end());
        return names;
    }

    int64_t Scalar(const std::string& sql) const {
        // Opened and closed on each call, so no connection of the test lingers while a store
        // rebuilds the catalog, and only committed rows are seen.
        TSQLiteDatabase db(fRoot + "/scan-catalog.db", 1000);
        return db.ExecuteScalarInt64(sql);
    }
};

TEST_F(ScanCatalogTest, ANewFolderGetsAnEmptyCatalogOfVersion2) {
    EXPECT_TRUE(LoadScanCatalogHeaders(fRoot).empty());
    EXPECT_TRUE(fs::exists(fRoot + "/scan-catalog.db"));
    EXPECT_EQ(Scalar("PRAGMA user_version"), 2);
    EXPECT_EQ(Scalar("SELECT count(*) FROM artifacts"), 0);
    TSQLiteDatabase db(fRoot + "/scan-catalog.db", 1000);
    // WAL mode is kept in the database file itself, so a fresh connection reports it without
    // having set it.
    TSQLiteStatement mode = db.Prepare("PRAGMA journal_mode");
    ASSERT_EQ(mode.Step(), ssrRow);
    EXPECT_EQ(mode.ColumnText(0), "wal");
}

TEST_F(ScanCatalogTest, ListsScansInSubfoldersKeepsNamesApartByCaseAndRetriesUnreadableFiles) {
    Scan("top.scan", "Top", 1);
    Scan("Automatic/-/2024.scan", "Snapshot", 2);
    // These two names differ only in case and must give two rows; a key that ignores case would
    // merge them.
    Scan("a.scan", "lower");
    Scan("A.scan", "upper");
    fFolder.WriteFile("Scans/Scheduled/broken.scan", "not a saved scan");
    fFolder.WriteFile("Scans/notes.txt", "ignored");
    test::HeaderFields delta;
    delta.Kind = 1;
    delta.DisplayName = u"Delta";
    delta.ArtifactId = test::GuidOf(3);
    delta.BaseArtifactId = test::GuidOf(1);
    // The delta block announces no folders, files or deletions, so the file is complete right
    // after it.
    fFolder.WriteFile("Scans/top-1.diff", test::MakeHeader(delta) + test::MakeDeltaBlock(0, 0, 0));

    TScanCatalogStore store(fRoot, Counting());
    const std::vector<TScanHeader> headers = store.LoadHeaders();
    EXPECT_EQ(Names(headers), (std::vector<std::string>{"A.scan=upper", "Automatic/-/2024.scan=Snapshot",
                                                        "a.scan=lower", "top-1.diff=Delta", "top.scan=Top"}));
    // Five readable scans and broken.scan; notes.txt is never opened as a scan.
    EXPECT_EQ(fReads, 6);
    // The unreadable file is missing from the headers but still has a row, marked by state 1.
    EXPECT_EQ(Scalar("SELECT state FROM artifacts WHERE relative_file_name = 'Scheduled/broken.scan'"), 1);
    EXPECT_EQ(Scalar("SELECT count(*) FROM artifacts"), 6);
    // The identifiers are stored as braced upper-case text, an empty one as NULL.
    EXPECT_EQ(
        Scalar("SELECT count(*) FROM artifacts WHERE artifact_id = '" + GuidToString(test::GuidOf(1)) + "'"),
        1);
    // a.scan and A.scan were written without an id, and broken.scan has none that could be read.
    EXPECT_EQ(Scalar("SELECT count(*) FROM artifacts WHERE artifact_id IS NULL"), 3);
    const auto delta1 = std::find_if(headers.begin(), headers.end(),
                                     [](const TScanHeader& h) { return h.DisplayName == "Delta"; });
    ASSERT_NE(delta1, headers.end());
    EXPECT_EQ(delta1->ArtifactKind, sakDelta);
    EXPECT_EQ(delta1->BaseArtifactId, test::GuidOf(1));
    EXPECT_EQ(delta1->ArtifactId, test::GuidOf(3));

    // Nothing changed: only the unreadable file is read again.
    fReads = 0;
    store.Reconcile();
    EXPECT_EQ(fReads, 1);
}

TEST_F(ScanCatalogTest, ChangedFilesAreReadAgainAndVanishedOnesForgotten) {
    const std::string kept = Scan("kept.scan", "Kept");
    const std::string changed = Scan("changed.scan", "Before");
    const std::string gone = Scan("gone.scan", "Gone");
    // The temporary store fills the catalog with three rows and is gone at the end of this
    // statement, before the files change.
    TScanCatalogStore(fRoot).Reconcile();

    // The display name has a fixed width in the header, but the root folder is made from the name
    // too. It grows from "/data/Before" to "/data/After, and longer", so the file is 11 bytes
    // longer and differs in size even if the clock has not moved on.
    Scan("changed.scan", "After, and longer");
    fs::remove(gone);
    // Same size, another modification time.
    const std::string touched = Scan("kept.scan", "Kept");
    // A whole hour is taken off so that the times differ on file systems with coarse time stamps
    // too.
    fs::last_write_time(touched, fs::last_write_time(touched) - std::chrono::hours(1));
    TScanCatalogStore store(fRoot, Counting());
    EXPECT_EQ(Names(store.LoadHeaders()),
              (std::vector<std::string>{"changed.scan=After, and longer", "kept.scan=Kept"}));
    // One read for the changed size and one for the changed time; the removed file needs none.
    EXPECT_EQ(fReads, 2);
    (void)kept;
    (void)changed;
}

TEST_F(ScanCatalogTest, CreatedHoldsTheFilesCreationTimeNotTheStoredDate) {
    const std::string path = Scan("dated.scan", "Dated");
    TFileStatus status;
    ASSERT_EQ(StatPath(path, status), ERROR_SUCCESS);
    const std::vector<TScanHeader> headers = LoadScanCatalogHeaders(fRoot);
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].CreateDate, TSavedScan::GetHeader(path).CreateDate);
    // Some file systems give no creation time, and then there is nothing to tell apart from the
    // stored date.
    if (!IsEmptyFileTime(status.CreationTime)) {
        // 45000.25 is the date HeaderFields writes into the header by default.
        EXPECT_NE(headers[0].CreateDate, 45000.25);
    }
    EXPECT_EQ(headers[0].FileName, path);
    EXPECT_EQ(headers[0].RootFolder, "/data/Dated");
}

TEST_F(ScanCatalogTest, RecordingAFileWritesItsRowAndRefusesFilesOutsideTheFolder) {
    const std::string inside = Scan("Sub/new.scan", "New", 7);
    const std::string outside = fFolder.WriteFile("elsewhere.scan", test::MakeFullFile({}, {}, {}));
    // No catalog exists yet, so recording a single file also has to create it.
    EXPECT_TRUE(RecordScanInCatalog(fRoot, inside));
    EXPECT_EQ(Scalar("SELECT count(*) FROM artifacts WHERE relative_file_name = 'Sub/new.scan' AND state = 0 "
                     "AND display_name = 'New'"),
              1);
    EXPECT_FALSE(RecordScanInCatalog(fRoot, outside));
    // This path begins with the text of fRoot but lies in "ScansSibling", so comparing prefixes
    // without the separator would let it in.
    EXPECT_FALSE(RecordScanInCatalog(fRoot, fRoot + "Sibling/x.scan"));
    try {
        // The store's own method throws where the free function above returns false.
        TScanCatalogStore(fRoot).RecordFile(outside);
        ADD_FAILURE();
    } catch (const EArgumentException& e) {
        EXPECT_EQ(e.Message(), "The scan file is outside the catalog.");
    }
    // Inside the folder but not on disk: also a plain false, and the catalog stays usable for the
    // next call.
    EXPECT_FALSE(RecordScanInCatalog(fRoot, fRoot + "/missing.scan"));
    EXPECT_TRUE(ReconcileScanCatalog(fRoot));
}

TEST_F(ScanCatalogTest, ACatalogOfVersion1OrOfGarbageIsBuiltAgain) {
    Scan("one.scan", "One");
    Scan("two.scan", "Two");
    {
        // The old table has the right name but other columns, so it cannot serve queries for
        // version 2. The block closes the connection before the store opens the file.
        TSQLiteDatabase db(fRoot + "/scan-catalog.db", 1000);
        db.Execute("CREATE TABLE artifacts (relative_file_name TEXT PRIMARY KEY COLLATE NOCASE, junk TEXT);"
                   "INSERT INTO artifacts VALUES ('one.scan', 'old'); PRAGMA user_version=1");
    }
    EXPECT_EQ(Names(TScanCatalogStore(fRoot, Counting()).LoadHeaders()),
              (std::vector<std::string>{"one.scan=One", "two.scan=Two"}));
    // Both files are read, so the old row for one.scan was not carried over.
    EXPECT_EQ(fReads, 2);
    EXPECT_EQ(Scalar("PRAGMA user_version"), 2);

    // The bytes lack the header that marks an SQLite database, so opening or querying the file
    // fails.
    fFolder.WriteFile("Scans/scan-catalog.db", std::string(8192, 'x'));
    // A log left from the former database could otherwise be applied to the new file. Removing a
    // file that does not exist is no error here.
    fs::remove(fRoot + "/scan-catalog.db-wal");
    fs::remove(fRoot + "/scan-catalog.db-shm");
    fReads = 0;
    TScanCatalogStore again(fRoot, Counting());
    EXPECT_EQ(Names(again.LoadHeaders()), (std::vector<std::string>{"one.scan=One", "two.scan=Two"}));
    EXPECT_EQ(fReads, 2);
}

// Another process has the old catalog open while it is rebuilt: it goes on
// writing into the catalog everyone reads.
TEST_F(ScanCatalogTest, AProcessHoldingTheCatalogDuringARebuildKeepsWorking) {
    Scan("one.scan", "One");
    Scan("two.scan", "Two");
    const std::string catalog = fRoot + "/scan-catalog.db";
    {
        TSQLiteDatabase db(catalog, 1000);
        db.Execute("CREATE TABLE old (x); PRAGMA user_version=1");
    }
    test::FedTool holder({"sqlite3", catalog});
    ASSERT_TRUE(holder.Started());
    const std::string opened = fFolder / "opened";
    // The query makes the shell really open the database, and the touch runs only after it, so the
    // marker file proves that the old catalog is in use.
    holder.Send("SELECT count(*) FROM old;\n.system touch " + opened + "\n");
    ASSERT_TRUE(test::WaitForFile(opened));

    // The rebuild has to happen within the same file. If the file were deleted and made anew, the
    // holder would write into the unlinked one and its row would not be found below.
    TScanCatalogStore(fRoot).Reconcile();
    EXPECT_EQ(Scalar("PRAGMA user_version"), 2);
    const std::string wrote = fFolder / "wrote";
    // The insert names columns of the new table, so it works only if the holder's connection picks
    // up the changed schema.
    holder.Send(
        "INSERT INTO artifacts (relative_file_name, artifact_kind, base_file_name_hint, schedule_name, "
        "display_name, root_folder, volume_root, volume_serial, created, flags, num_files, num_folders, "
        "hash_size, stream_version, file_size, last_write_time, file_create_date_utc, state) VALUES "
        "('three.scan', 0, '', '', 'Three', '', '', 0, 0, 0, 0, 0, 8, 11, 1, 1, 0, 0);\n.system touch " +
        wrote + "\n");
    ASSERT_TRUE(test::WaitForFile(wrote));
    EXPECT_EQ(Scalar("SELECT count(*) FROM artifacts WHERE relative_file_name = 'three.scan'"), 1);
    // The row needs a file behind it, since loading forgets rows whose files are gone.
    Scan("three.scan", "Three");
    EXPECT_EQ(holder.Finish(), 0);
    EXPECT_EQ(Names(LoadScanCatalogHeaders(fRoot)),
              (std::vector<std::string>{"one.scan=One", "three.scan=Three", "two.scan=Two"}));
}

TEST_F(ScanCatalogTest, LinksAreNotFollowedSoALoopEnds) {
    Scan("Sub/inner.scan", "Inner");
    // The link leads from Sub back to the root, so a walk that followed it would go through
    // Sub/loop/Sub/loop and on.
    test::MakeSymlink("..", fRoot + "/Sub/loop");
    // Following this one would list the same scan twice.
    test::MakeSymlink(fRoot + "/Sub/inner.scan", fRoot + "/link.scan");
    EXPECT_EQ(Names(LoadScanCatalogHeaders(fRoot)), (std::vector<std::string>{"Sub/inner.scan=Inner"}));
}

TEST_F(ScanCatalogTest, WithoutAUsableCatalogTheHeadersAreReadFromTheFiles) {
    Scan("one.scan", "One");
    Scan("Sub/two.diff", "Two");
    // Without a catalog the unreadable file is simply left out of the list.
    fFolder.WriteFile("Scans/bad.scan", "garbage");
    // A folder where the database file belongs cannot be opened as one.
    fs::create_directories(fRoot + "/scan-catalog.db");
    EXPECT_FALSE(ReconcileScanCatalog(fRoot));
    EXPECT_EQ(Names(LoadScanCatalogHeaders(fRoot)),
              (std::vector<std::string>{"Sub/two.diff=Two", "one.scan=One"}));
    // A missing folder gives an empty list and no exception.
    EXPECT_TRUE(LoadScanCatalogHeaders(fFolder / "missing").empty());
}

TEST_F(ScanCatalogTest, CatalogGuidTextParsesBackOrGivesTheEmptyGuid) {
    // The value has letters in its hex digits, so the lower-case variant below really differs.
    const TGUID guid = test::GuidOf(0xDEADBEEF);
    EXPECT_EQ(GuidFromCatalogText(GuidToString(guid)), guid);
    std::string lower = GuidToString(guid);
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_EQ(GuidFromCatalogText(lower), guid);
    // The last two are near misses: a "Z" among the hex digits, and a correct identifier without
    // its braces.
    for (const std::string bad : {"", "{}", "not a guid", "{DEADBEEF-1234-4567-A0A1-A2A3A4A5A6AZ}",
                                  "DEADBEEF-1234-4567-A0A1-A2A3A4A5A6A7"})
        EXPECT_TRUE(GuidFromCatalogText(bad).IsEmpty()) << bad;
}

} // namespace
} // namespace bh
