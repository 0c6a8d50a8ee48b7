/*
 * Scans a folder, flattens the tree into a list and compares a scanned entry with its saved
 * counterpart, so that a test can check a whole tree in one loop. ScanFolder hands ownership of
 * the tree to the caller, while AllEntries returns bare pointers into it, which stay valid only as
 * long as the root and its entries do. ReadBytes and HexOf turn stored bytes into strings that a
 * test can compare.
 */
#include "savedscans/saved_scan_test_support.h"

#include "platform/mount_table.h"
#include "savedscans/saved_scan.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "support/diagnostic_log_reading.h"

#include <fstream>
#include <sstream>

namespace bh::test {

std::string SavedScanTest::LogText() const {
    return DiagnosticLogText();
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string HexOf(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The loop variable is unsigned so that the shift cannot give a negative index: 0xFF becomes
    // digits 15 and 15, "FF".
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::unique_ptr<TIndexedRootFolder> ScanFolder(const std::string& path) {
    auto root = std::make_unique<TIndexedRootFolder>(MakeScanTarget(path));
    root->CheckInitialize();
    return root;
}

std::vector<TIndexedFile*> AllEntries(TIndexedRootFolder& root) {
    std::vector<TIndexedFile*> entries;
    WalkIndexedTree(
        &root,
        [&](TIndexedFolder* folder, int32_t) {
            entries.push_back(folder);
            return itwaContinue;
        },
        [&](TIndexedFile* file, int32_t) {
            entries.push_back(file);
            return itwaContinue;
        },
        nullptr, nullptr, itcaDirect);
    return entries;
}

void ExpectSameStoredFields(const TIndexedFile& current, const TIndexedFile* saved) {
    const std::string path = current.GetFullPath();
    // The assertion leaves only this function, so a caller's loop goes on to the next entry.
    ASSERT_NE(saved, nullptr) << path;
    EXPECT_EQ(saved->IsFolder(), current.IsFolder()) << path;
    EXPECT_EQ(saved->GetAttributes(), current.GetAttributes()) << path;
    EXPECT_EQ(saved->GetSize(), current.GetSize()) << path;
    EXPECT_EQ(saved->GetDisplayAllocatedSize(), current.GetDisplayAllocatedSize()) << path;
    const TIndexedFolder* a = current.AsFolder();
    const TIndexedFolder* b = saved->AsFolder();
    // A difference in kind is already reported by the IsFolder check; this return keeps the folder
    // comparisons from using a null pointer.
    if (!a || !b)
        return;
    EXPECT_EQ(b->GetTotalFolderSize(), a->GetTotalFolderSize()) << path;
    EXPECT_EQ(b->GetTotalFileNumber(), a->GetTotalFileNumber()) << path;
    EXPECT_EQ(b->GetTotalFolderNumber(), a->GetTotalFolderNumber()) << path;
    EXPECT_EQ(b->GetTotalCompressedNumber(), a->GetTotalCompressedNumber()) << path;
    EXPECT_EQ(b->GetTotalAllocatedFolderSize(), a->GetTotalAllocatedFolderSize()) << path;
    EXPECT_EQ(b->GetThisFolderSize(), a->GetThisFolderSize()) << path;
    EXPECT_EQ(b->GetThisAllocatedSize(), a->GetThisAllocatedSize()) << path;
    EXPECT_EQ(b->GetThisFolderFileNumber(), a->GetThisFolderFileNumber()) << path;
    EXPECT_EQ(b->GetThisFolderSubfolderNumber(), a->GetThisFolderSubfolderNumber()) << path;
    // Both sides come from the saved folder: its reclaimable size has to equal its own total
    // allocated size.
    EXPECT_EQ(b->GetPotentialReclaimableSize(), b->GetTotalAllocatedFolderSize()) << path;
}

} // namespace bh::test
