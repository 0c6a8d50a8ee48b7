// Real trees saved and loaded again: every entry finds its saved counterpart
// with the same stored fields.

#include "foundation/memory_stream.h"
#include "foundation/scan_target.h"
#include "platform/exceptions.h"
#include "platform/mount_table.h"
#include "platform/text.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "scan/indexed_root_folder.h"
#include "support/deep_folder.h"
#include "volume/ntfs_reader_support.h"
#include "volume/ntfs_test_image.h"

#include <unistd.h>

namespace bh {
namespace {

using test::AllEntries;
using test::ScanFolder;

class SavedScanTreeTest : public test::SavedScanTest {};

// The tree gathers names and shapes that are hard to store: case twins, bytes that are not UTF-8,
// several links to one file and a very long path.
TEST_F(SavedScanTreeTest, ALinuxFolderIsSavedAndLoadedEntryForEntry) {
    const test::TempFolder& f = fFolder;
    f.WriteFile("tree/Makefile", std::string(10, 'M'));
    f.WriteFile("tree/makefile", std::string(3000, 'm'));
    f.WriteFile("tree/caf\xE9.txt", "latin-1 name");
    f.WriteFile("tree/\xFF\xFE dir/inner", std::string(5000, 'i'));
    const std::string data = f.WriteFile("tree/links/data.bin", std::string(9000, 'd'));
    // data.bin, second.bin and third.bin are three names of one file, the last in another folder.
    // Their stored sizes must match the scan's even though they share the same data.
    ASSERT_EQ(::link(data.c_str(), (f / "tree/links/second.bin").c_str()), 0);
    f.MakeFolder("tree/links/sub");
    ASSERT_EQ(::link(data.c_str(), (f / "tree/links/sub/third.bin").c_str()), 0);
    const std::string deep = test::MakeDeepFile(f / "tree", 25, std::string(200, 'D'), "deep.txt", "bottom");
    // 25 folder names of 200 bytes, each with a separator, make 25 * 201 = 5025 bytes, more than
    // the 4096 Linux accepts in one path argument.
    ASSERT_GT(deep.size(), 5000u);

    auto root = ScanFolder(f / "tree");
    // A scan that had skipped a folder would still agree with its own save, so the scan has to be
    // complete before the comparison means anything.
    ASSERT_EQ(root->GetFailCount(), 0);
    const std::string saved = fFolder / "tree.scan";
    TSavedScan::SaveScan(root.get(), saved, {.DisplayName = "Test tree"});

    TSavedScan scan;
    scan.LoadScan(saved);
    const TScanHeader& header = scan.GetHeader();
    EXPECT_EQ(header.Version, 11);
    EXPECT_EQ(header.DisplayName, "Test tree");
    // The options name no flags, so both of these are added by the save itself.
    EXPECT_EQ(header.Flags, kScanFlagKeysKeepCase | kScanFlagSerialOfMountFolder);
    EXPECT_EQ(header.RootFolder, f / "tree");
    EXPECT_EQ(header.VolumeRoot, root->GetVolumeRoot());
    EXPECT_EQ(header.VolumeSerialNumber, root->GetVolumeSerialNumber());
    // The root has a record of its own, but its total counts only the folders below it, hence the
    // one more.
    EXPECT_EQ(header.NumFolders, root->GetTotalFolderNumber() + 1);
    EXPECT_EQ(header.NumFiles, root->GetTotalFileNumber());
    const std::vector<TIndexedFile*> entries = AllEntries(*root);
    EXPECT_EQ(scan.GetEntryCount(), entries.size());
    EXPECT_EQ(scan.GetRootAllocatedSize(), root->GetTotalAllocatedFolderSize());
    for (TIndexedFile* entry : entries)
        test::ExpectSameStoredFields(*entry, scan.GetMatchingFileOrFolder(entry));
    // The case twins stay two entries.
    EXPECT_EQ(scan.FindSavedEntry(f / "tree/Makefile")->GetSize(), 10);
    EXPECT_EQ(scan.FindSavedEntry(f / "tree/makefile")->GetSize(), 3000);
    // The keys keep case, so a third spelling finds neither twin.
    EXPECT_EQ(scan.FindSavedEntry(f / "tree/MAKEFILE"), nullptr);
    EXPECT_EQ(scan.FindSavedEntry(deep)->GetSize(), 6);
    // The largest folders, the root left out.
    const auto significant = scan.GetSignificantFolders();
    ASSERT_FALSE(significant.empty());
    // The list equals the whole folder count only because this tree stays far below the trailer's
    // limit of 1000 folders.
    EXPECT_EQ(significant.size(), static_cast<size_t>(root->GetTotalFolderNumber()));
    for (const TSavedSignificantFolder& folder : significant)
        EXPECT_NE(folder.Path, f / "tree");
    EXPECT_TRUE(std::is_sorted(significant.begin(), significant.end(), SignificantFolderComesFirst));
}

TEST_F(SavedScanTreeTest, AnNtfsReaderTreeHasFoldedKeysUnlessItHoldsCaseTwins) {
    // The reader is declared before the root filled from it, so it is destroyed after it.
    std::unique_ptr<TNtfsReader> reader = test::ReadVolume(test::FixtureImagePath("ntfs-small.img"));
    auto root = std::make_unique<TIndexedRootFolder>(
        TScanTarget{.RootPath = reader->GetRootPath(), .SerialNumber = 0x1234},
        TNameComparison::CaseInsensitive);
    root->InitializeFromNtfsReader(reader.get());
    // The caller supplies the scan so that the saved entries stay alive after the call. The
    // returned pointers belong to the root's tree and have to be fetched again once the tree
    // changes.
    auto saveAndLoad = [&](TSavedScan& scan) {
        TMemoryStream stream;
        TSavedScan::SaveScan(root.get(), stream, {});
        stream.SetPosition(0);
        scan.LoadScan(stream);
        const std::vector<TIndexedFile*> entries = AllEntries(*root);
        EXPECT_GT(entries.size(), 10u);
        EXPECT_EQ(scan.GetEntryCount(), entries.size());
        for (TIndexedFile* entry : entries)
            test::ExpectSameStoredFields(*entry, scan.GetMatchingFileOrFolder(entry));
        return entries;
    };
    // "case" holds Readme.txt, README.TXT and readme.txt (POSIX names): the keys keep case.
    {
        TSavedScan scan;
        saveAndLoad(scan);
        EXPECT_EQ(scan.GetHeader().Flags & kScanFlagKeysKeepCase, uint32_t{kScanFlagKeysKeepCase});
        EXPECT_EQ(scan.FindSavedEntry("/vol/case/Readme.txt")->GetSize(), 4);
        EXPECT_EQ(scan.FindSavedEntry("/vol/case/readme.txt")->GetSize(), 6);
    }
    // Without them the keys are folded and match under either letter case.
    ASSERT_NE(root->RemoveChild(root->GetFullPath() + "/case", false), nullptr);
    TSavedScan scan;
    const std::vector<TIndexedFile*> entries = saveAndLoad(scan);
    EXPECT_EQ(scan.GetHeader().Flags & kScanFlagKeysKeepCase, 0u);
    for (TIndexedFile* entry : entries) {
        const std::string path = entry->GetFullPath();
        const TIndexedFile* saved = scan.GetMatchingFileOrFolder(entry);
        // The pointers are compared, so both spellings must lead to the very same saved entry and
        // not just to an equal one.
        EXPECT_EQ(scan.FindSavedEntry(UpperCase(path)), saved) << path;
        EXPECT_EQ(scan.FindSavedEntry(LowerCase(path)), saved) << path;
    }
}

TEST_F(SavedScanTreeTest, AnEmptyFolder) {
    fFolder.MakeFolder("empty");
    auto root = ScanFolder(fFolder / "empty");
    TMemoryStream stream;
    TSavedScan::SaveScan(root.get(), stream, {});
    const TScanHeader header = TSavedScan::GetHeader(stream);
    EXPECT_EQ(header.NumFolders, 1);
    EXPECT_EQ(header.NumFiles, 0);
    EXPECT_EQ(header.HashSize, 3);
    // Reading the header leaves the stream behind it, so the load needs a rewind.
    stream.SetPosition(0);
    TSavedScan scan;
    scan.LoadScan(stream);
    EXPECT_EQ(scan.GetEntryCount(), 1u);
    EXPECT_TRUE(scan.GetSignificantFolders().empty());
    // The stream still holds the first file. The header read back must be the new one, with full
    // 8-byte hashes where a single entry otherwise needs only 3.
    TSavedScan::SaveScan(root.get(), stream, {.ForceFullHash = true});
    EXPECT_EQ(TSavedScan::GetHeader(stream).HashSize, 8);
}

} // namespace
} // namespace bh
