// Deleting saved scans whose names come from a catalog that someone else
// wrote: rows that climb out of the folder or lead through a link, kept
// alive by a trigger stored in the catalog, delete nothing outside it.

#include "platform/sqlite_database.h"
#include "savedscans/automatic_snapshot.h"
#include "savedscans/saved_scan_list.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_catalog.h"
#include "savedscans/scan_file_builder.h"
#include "support/file_helpers.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSerial = 0x5150;

class SavedScanRemovalTest : public test::SavedScanTest {
protected:
    std::string fScans = fFolder / "Scans";

    // An automatic snapshot of "/scan" on the volume kSerial mounted at "/".
    test::HeaderFields Snapshot(double created) const {
        test::HeaderFields h;
        h.Flags = 0x8 | kScanFlagAutomatic;
        h.Serial = kSerial;
        h.RootFolder = "/scan";
        h.VolumeRoot = "/";
        h.CreateDate = created;
        return h;
    }
    std::string WriteSnapshot(const std::string& relative, double created) const {
        test::RecordFields root;
        root.Path = "/scan";
        root.Folder = true;
        root.Attributes = 0x10;
        return fFolder.WriteFile("Scans/" + relative, test::MakeFullFile(Snapshot(created), {root}, {}));
    }
};

// Rows of another writer's catalog, put back by a trigger whenever a
// reconciliation deletes them, name files outside the folder: one through
// "..", one through a link to another folder.
TEST_F(SavedScanRemovalTest, RowsOfAHostileCatalogDeleteNothingOutsideTheFolder) {
    const std::string climbed = fFolder.WriteFile("victim.scan", "keep");
    const std::string linked = fFolder.WriteFile("outside/x.scan", "keep");
    for (int day = 1; day <= 3; ++day)
        WriteSnapshot("Automatic/root/" + std::to_string(day) + ".scan", 45000 + day);
    test::MakeSymlink(fFolder / "outside", fScans + "/Automatic/link");
    ASSERT_EQ(LoadScanCatalogHeaders(fScans).size(), 3u);
    {
        TSqliteDatabase db;
        ASSERT_EQ(db.Open(fScans + "/scan-catalog.db", kSqliteOpenReadWriteCreateFullMutex), kSqliteOk);
        const std::string row = "0, NULL, '', NULL, '', '', '/scan', '/', " + std::to_string(kSerial) +
                                ", 40000.0, 9, 0, 1, 8, 11, 4, 0, 0, 0";
        ASSERT_EQ(db.Exec(("CREATE TABLE hostile AS SELECT * FROM artifacts WHERE 0;"
                           "INSERT INTO hostile VALUES ('Automatic/root/../../../victim.scan', NULL, " +
                           row +
                           ");"
                           "INSERT INTO hostile VALUES ('Automatic/link/x.scan', NULL, " +
                           row +
                           ");"
                           "INSERT INTO artifacts SELECT * FROM hostile;"
                           "CREATE TRIGGER keep AFTER DELETE ON artifacts BEGIN "
                           "INSERT OR REPLACE INTO artifacts SELECT * FROM hostile; END;")
                              .c_str()),
                  kSqliteOk)
            << db.ErrorMessage();
    }

    PruneAutomaticSnapshots(fScans, "/scan", kSerial, "/");
    EXPECT_TRUE(test::EntryExists(climbed));
    EXPECT_TRUE(test::EntryExists(linked));
    int kept = 0;
    for (int day = 1; day <= 3; ++day)
        kept += test::EntryExists(fScans + "/Automatic/root/" + std::to_string(day) + ".scan") ? 1 : 0;
    EXPECT_EQ(kept, 2);

    // Manage Saved Scans deletes what its list holds, whatever it holds.
    TScanListEntries listed;
    for (const char* name : {"Automatic/root/../../../victim.scan", "Automatic/link/x.scan"}) {
        TScanListEntry entry;
        entry.Header.FileName = fScans + "/" + name;
        listed.push_back(entry);
    }
    const TScanDeletionOutcome outcome =
        DeletePlannedScans({&listed[0], &listed[1]}, listed, {.ScanFolder = fScans});
    EXPECT_EQ(outcome.Failed, 2);
    EXPECT_EQ(outcome.Deleted, 0);
    EXPECT_TRUE(test::EntryExists(climbed));
    EXPECT_TRUE(test::EntryExists(linked));
}

} // namespace
} // namespace bh
