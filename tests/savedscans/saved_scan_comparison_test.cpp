// Whether current paths belong to a saved scan's volume, and the mapping of
// paths when that volume is mounted under another root now.

#include "foundation/memory_stream.h"
#include "platform/mount_table.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "scan/scan_fixture.h"
#include "scan/scan_target.h"

namespace bh {
namespace {

// Adds nothing to its base, which supplies fFolder for the tests that need a real path.
class SavedScanComparisonTest : public test::SavedScanTest {};

// Serial 0 stands for a scan that recorded none and gets version 3; the others get 11, even where
// an empty volume root imitates an older scan.
TScanHeader Header(uint32_t serial, const std::string& root, const std::string& volumeRoot) {
    TScanHeader header;
    header.Version = serial == 0 ? 3 : 11;
    header.VolumeSerialNumber = serial;
    header.RootFolder = root;
    header.VolumeRoot = volumeRoot;
    return header;
}

// A path belongs when its volume is the saved one, and it then comes back as the saved scan would
// have spelled it. The result is empty when it does not belong.
TEST_F(SavedScanComparisonTest, CurrentPathsOnTheSavedVolume) {
    const std::string here = fFolder.Path();
    const std::string drive = GetMountPointOfPath(here);
    // The cases without a serial are decided by drives, so the folder must have a mount point for
    // them to mean anything.
    ASSERT_FALSE(drive.empty());
    struct TCase {
        const char* Name;
        TScanHeader Header;
        std::string Current;
        uint32_t Serial;
        std::string VolumeRoot;
        bool Belongs;
        std::string Saved;
    };
    // For the moved volume, /mnt/e/data/x loses the current root /mnt/e/ and the rest, data/x,
    // goes behind the saved root /mnt/d/. A root given without its final slash is still recognised
    // and maps to the saved root with the slash. /mnt/d/database begins with the letters of
    // /mnt/d/data but is not inside it, so whole path components count.
    const TCase cases[] = {
        // No serial (version 3): the drives decide.
        {"same drive", Header(0, here + "/old", ""), here + "/x", 77, "", true, here + "/x"},
        {"drive path of Windows", Header(0, "C:\\Data", ""), here, 77, "", false, ""},
        // Another volume, whatever the path.
        {"other serial", Header(5, "/mnt/d", "/mnt/d/"), "/mnt/d/x", 6, "/mnt/d/", false, ""},
        {"unknown serial", Header(5, "/mnt/d", "/mnt/d/"), "/mnt/d/x", 0, "/mnt/d/", false, ""},
        // No volume root (version 4): the roots contain one another.
        {"below the root", Header(5, "/mnt/d/data", ""), "/mnt/d/data/x", 5, "", true, "/mnt/d/data/x"},
        {"above the root", Header(5, "/mnt/d/data", ""), "/mnt/d", 5, "", true, "/mnt/d"},
        {"beside the root", Header(5, "/mnt/d/data", ""), "/mnt/d/database", 5, "/mnt/e/", false, ""},
        // The volume mounted elsewhere now.
        {"moved volume", Header(5, "/mnt/d/data", "/mnt/d/"), "/mnt/e/data/x", 5, "/mnt/e/", true,
         "/mnt/d/data/x"},
        {"volume root itself", Header(5, "/mnt/d", "/mnt/d/"), "/mnt/e", 5, "/mnt/e", true, "/mnt/d/"},
        {"root volume", Header(5, "/home", "/"), "/mnt/e/home", 5, "/mnt/e/", true, "/home"},
        {"outside the volume", Header(5, "/mnt/d", "/mnt/d/"), "/srv/x", 5, "/mnt/e/", false, ""},
    };
    for (const TCase& c : cases) {
        // A leftover value shows that the call clears its output when the path does not belong.
        std::string saved = "stale";
        EXPECT_EQ(TSavedScan::TryMapCurrentPathToSaved(c.Header, c.Current, c.Serial, c.VolumeRoot, saved),
                  c.Belongs)
            << c.Name;
        EXPECT_EQ(saved, c.Saved) << c.Name;
    }
}

// Saved paths keep the old mount point, so a lookup needs ConfigureComparison first to translate
// current paths. The same setting drives MapSavedPathToCurrent in the other direction.
TEST_F(SavedScanComparisonTest, AVolumeUnderAnotherMountPointMatchesItsEntries) {
    // Saved as /mnt/d, scanned now as /mnt/e.
    auto saved = std::make_unique<TIndexedRootFolder>(
        TScanTarget{.RootPath = "/mnt/d/data", .MountPoint = "/mnt/d", .SerialNumber = 0x51});
    test::AddFile(test::AddFolder(saved.get(), "sub"), "x", 10);
    TMemoryStream stream;
    TSavedScan::SaveScan(saved.get(), stream, {});
    stream.SetPosition(0);
    TSavedScan scan;
    scan.LoadScan(stream);
    // The mount point was given without a final slash, and the header holds it with one.
    EXPECT_EQ(scan.GetHeader().VolumeRoot, "/mnt/d/");

    auto current = std::make_unique<TIndexedRootFolder>(
        TScanTarget{.RootPath = "/mnt/e/data", .MountPoint = "/mnt/e", .SerialNumber = 0x51});
    TIndexedFile* x = test::AddFile(test::AddFolder(current.get(), "sub"), "x", 10);
    // Without a mapping the current path is looked up as it stands, and the scan has no entry
    // under /mnt/e.
    EXPECT_EQ(scan.GetMatchingFileOrFolder(x), nullptr);
    scan.ConfigureComparison("/mnt/e/data", 0x51, "/mnt/e/");
    ASSERT_NE(scan.GetMatchingFileOrFolder(x), nullptr);
    EXPECT_EQ(scan.GetMatchingFileOrFolder(x)->GetSize(), 10);
    // The root of the tree is found like the entries below it.
    EXPECT_NE(scan.GetMatchingFileOrFolder(current.get()), nullptr);
    EXPECT_EQ(scan.MapSavedPathToCurrent("/mnt/d/data/sub"), "/mnt/e/data/sub");
    // The bare mount point counts as the volume's root; a path outside the volume, as in the next
    // check, is returned unchanged.
    EXPECT_EQ(scan.MapSavedPathToCurrent("/mnt/d"), "/mnt/e/");
    EXPECT_EQ(scan.MapSavedPathToCurrent("/srv/other"), "/srv/other");

    // The same mount point sets up no mapping; another volume none either.
    scan.ConfigureComparison("/mnt/d/data", 0x51, "/mnt/d/");
    EXPECT_EQ(scan.MapSavedPathToCurrent("/mnt/d/data/sub"), "/mnt/d/data/sub");
    EXPECT_EQ(scan.GetMatchingFileOrFolder(x), nullptr);
    // The serial is 0x52 where the scan holds 0x51, so a differing mount point alone does not set
    // up a mapping.
    scan.ConfigureComparison("/mnt/e/data", 0x52, "/mnt/e/");
    EXPECT_EQ(scan.MapSavedPathToCurrent("/mnt/d/data/sub"), "/mnt/d/data/sub");
}

// The batch lookup must give what single lookups give, at the same index as the input. The first
// mount needs no mapping and the second one does, and one loaded scan is configured anew for each.
TEST_F(SavedScanComparisonTest, ManyEntriesMatchAtOnceAsOneByOne) {
    auto saved = std::make_unique<TIndexedRootFolder>(
        TScanTarget{.RootPath = "/mnt/d/data", .MountPoint = "/mnt/d", .SerialNumber = 0x51});
    TIndexedFolder* sub = test::AddFolder(saved.get(), "sub");
    test::AddFile(sub, "x", 10);
    test::AddFolder(sub, "inner");
    TMemoryStream stream;
    TSavedScan::SaveScan(saved.get(), stream, {});
    stream.SetPosition(0);
    TSavedScan scan;
    scan.LoadScan(stream);

    for (const char* mount : {"/mnt/d", "/mnt/e"}) {
        auto current = std::make_unique<TIndexedRootFolder>(
            TScanTarget{.RootPath = std::string(mount) + "/data", .MountPoint = mount, .SerialNumber = 0x51});
        TIndexedFolder* now = test::AddFolder(current.get(), "sub");
        test::AddFile(now, "x", 10);
        test::AddFile(now, "new", 10);
        test::AddFolder(now, "inner");
        test::AddFolder(now, "other");
        scan.ConfigureComparison(current->GetFullPath(), 0x51, std::string(mount) + "/");
        std::vector<TIndexedFile*> matches;
        // Lets the root pass through the overload for files, as a batch of one.
        const std::vector<TIndexedFile*> root{current.get()};
        for (std::span<TIndexedFile* const> files : {now->GetFiles(), std::span<TIndexedFile* const>(root)}) {
            // The same vector serves every batch, so the call has to resize it to the new input
            // and not append.
            scan.GetMatchingFilesOrFolders(files, matches);
            ASSERT_EQ(matches.size(), files.size());
            for (size_t i = 0; i < files.size(); ++i)
                EXPECT_EQ(matches[i], scan.GetMatchingFileOrFolder(files[i])) << mount << " " << i;
        }
        // Of the two folders only inner was saved. The checks rely on it standing ahead of other
        // in GetFolders.
        scan.GetMatchingFilesOrFolders(now->GetFolders(), matches);
        ASSERT_EQ(matches.size(), 2u);
        EXPECT_NE(matches[0], nullptr) << mount;
        EXPECT_EQ(matches[0], scan.GetMatchingFileOrFolder(now->GetFolders()[0]));
        EXPECT_EQ(matches[1], nullptr) << mount;
    }
}

// Batches longer than the lookups kept in flight at once, from several
// folders, under exact names and under the folded keys of case-insensitive
// trees (where a name that differs only in case matches).
TEST_F(SavedScanComparisonTest, LongBatchesMatchAsOneByOne) {
    for (TNameComparison rule : {TNameComparison::Exact, TNameComparison::CaseInsensitive}) {
        // With false, each of three folders gets files f0 to f39 and the folder inner. With true,
        // it gets only the numbers below 30, ten of them (0, 3, ... 27) spelled with F, and the
        // folder INNER.
        auto build = [&](bool upper) {
            // Both trees lie under /data, so no comparison has to be configured for the paths to
            // meet.
            auto root = std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = "/data"}, rule);
            for (int folder = 0; folder < 3; ++folder) {
                TIndexedFolder* sub = test::AddFolder(root.get(), "sub" + std::to_string(folder));
                for (int file = 0; file < 40; ++file)
                    // Every third name is cased otherwise now; the last ten files are new.
                    if (!upper || file < 30)
                        test::AddFile(sub, (upper && file % 3 == 0 ? "F" : "f") + std::to_string(file), 10);
                test::AddFolder(sub, upper ? "INNER" : "inner");
            }
            return root;
        };
        const auto saved = build(false);
        TMemoryStream stream;
        TSavedScan::SaveScan(saved.get(), stream, {});
        stream.SetPosition(0);
        TSavedScan scan;
        scan.LoadScan(stream);

        const auto current = build(true);
        std::vector<TIndexedFile*> items, matches;
        std::vector<TIndexedFolder*> folders;
        for (TIndexedFolder* sub : current->GetFolders()) {
            folders.push_back(sub);
            for (TIndexedFile* file : sub->GetFiles())
                items.push_back(file);
            // A folder among the files makes the batch mixed.
            items.push_back(sub->GetFolders()[0]);
        }
        size_t found = 0;
        scan.GetMatchingFilesOrFolders(items, matches);
        ASSERT_EQ(matches.size(), items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(matches[i], scan.GetMatchingFileOrFolder(items[i])) << items[i]->GetFullPath();
            // Adds one for each match. Each folder contributes 31 items, so 93 under folded keys
            // means that all of them matched, while exact names give 3 times 20.
            found += matches[i] != nullptr;
        }
        // Exact names: the 20 files of each folder cased alike; folded: all 30, and the inner folders.
        EXPECT_EQ(found, rule == TNameComparison::Exact ? 60u : 93u);
        // The overload for folders gets a much shorter batch after the long one, into the same
        // vector.
        scan.GetMatchingFilesOrFolders(folders, matches);
        for (size_t i = 0; i < folders.size(); ++i)
            EXPECT_EQ(matches[i], scan.GetMatchingFileOrFolder(folders[i]));
    }
}

// An empty path gives 0, the value that stands for an unknown serial. The path x/y is not created
// by this test and still gets the serial of the folder above it.
TEST_F(SavedScanComparisonTest, VolumeSerialNumbers) {
    EXPECT_EQ(TSavedScan::GetVolumeSerialNumber(""), 0u);
    EXPECT_EQ(TSavedScan::GetVolumeSerialNumber(fFolder.Path()),
              TSavedScan::GetVolumeSerialNumber(fFolder / "x/y"));
}

} // namespace
} // namespace bh
