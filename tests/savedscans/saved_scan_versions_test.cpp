// Files of every layout, made by hand, load; each damaged form fails with
// its message or, for a damaged trailer, is logged and ignored.

#include "platform/exceptions.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_file_builder.h"
#include "scan/indexed_folder.h"

#include <filesystem>
#include <functional>

namespace bh {
namespace {

using test::HeaderFields;
using test::RecordFields;
using Trailer = std::vector<std::pair<std::string, int64_t>>;

// The sums are, in order: total size, files, folders, compressed count and allocated size, then
// the folder's own size, allocated size, files and subfolders. The own figures simply repeat the
// totals, so "/data" claims 2 files of its own although one lies in "/data/sub". The loader
// returns the stored figures without adding them up again.
RecordFields Folder(const std::string& path, int64_t totalSize, int64_t files, int64_t folders,
                    int64_t allocated) {
    RecordFields r;
    r.Path = path;
    r.Folder = true;
    r.Attributes = 0x10;
    int64_t sums[9] = {totalSize, files, folders, 0, allocated, totalSize, allocated, files, folders};
    std::copy(std::begin(sums), std::end(sums), r.Sums);
    return r;
}

RecordFields File(const std::string& path, int64_t size, int64_t allocated, uint32_t attributes = 0x20) {
    RecordFields r;
    r.Path = path;
    r.Attributes = attributes;
    r.Size = size;
    r.Allocated = allocated;
    return r;
}

// The totals of "/data" are the sums of both files: 5000 + 100 = 5100 bytes and 8192 + 4096 =
// 12288 allocated. ExpectEntries repeats these numbers, so change them together.
const std::vector<RecordFields> kFolders = {Folder("/data", 5100, 2, 1, 12288),
                                            Folder("/data/sub", 100, 1, 0, 4096)};
// The second file's attributes differ from the default of File, so a loader that ignored the
// stored value would be noticed.
const std::vector<RecordFields> kFiles = {File("/data/a.txt", 5000, 8192),
                                          File("/data/sub/b.bin", 100, 4096, 0x21)};
const Trailer kTrailer = {{"/data/sub", 4096}};

// Flag 0x8 makes the keys keep case. The serial number is set only from version 4 on, and the
// artifact id differs by version, for example GuidOf(111) for version 11.
HeaderFields Header(int32_t version, bool keepCase = true) {
    HeaderFields h;
    h.Version = version;
    h.Flags = keepCase ? 0x8 : 0;
    h.Serial = version >= 4 ? 0xABCD : 0;
    h.ArtifactId = test::GuidOf(100 + static_cast<uint32_t>(version));
    return h;
}

class SavedScanVersionsTest : public test::SavedScanTest {
protected:
    // Loads the bytes from a file of this name and returns the scan.
    std::unique_ptr<TSavedScan> Load(const std::string& name, const std::string& bytes) {
        auto scan = std::make_unique<TSavedScan>();
        scan->LoadScan(Write(name, bytes));
        return scan;
    }
    std::string LoadError(const std::string& name, const std::string& bytes) {
        return ErrorOfLoading(Write(name, bytes));
    }
    // Takes a path and not bytes, so that a test can also pass a file too large to build in
    // memory. A load that succeeds returns "(loaded)", which no expected message equals, so it
    // fails the comparison.
    static std::string ErrorOfLoading(const std::string& path) {
        try {
            TSavedScan().LoadScan(path);
        } catch (const Exception& e) {
            return e.Message();
        }
        return "(loaded)";
    }
};

// Expects the tree of kFolders and kFiles, two folders and two files. foldedToo tells whether a
// path in upper case must be found as well.
void ExpectEntries(const TSavedScan& scan, bool foldedToo, int32_t version) {
    EXPECT_EQ(scan.GetEntryCount(), 4u);
    EXPECT_EQ(scan.GetRootAllocatedSize(), 12288);
    const TIndexedFile* root = scan.FindSavedEntry("/data");
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(root->IsFolder());
    EXPECT_EQ(root->AsFolder()->GetTotalFolderSize(), 5100);
    EXPECT_EQ(root->AsFolder()->GetTotalFileNumber(), 2);
    // Version 1 keeps no own counts; the loaded folder has no children.
    EXPECT_EQ(root->AsFolder()->GetThisFolderSubfolderNumber(), version == 1 ? 0 : 1);
    const TIndexedFile* b = scan.FindSavedEntry("/data/sub/b.bin");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->IsFolder());
    EXPECT_EQ(b->GetSize(), 100);
    EXPECT_EQ(b->GetAllocatedSize(), 4096);
    EXPECT_EQ(b->GetAttributes(), 0x21u);
    EXPECT_EQ(scan.FindSavedEntry("/data/missing"), nullptr);
    // Comparing two truth values checks both directions: the upper-case path must be found with
    // folded keys and must not be found otherwise.
    EXPECT_EQ(scan.FindSavedEntry("/DATA/SUB/B.BIN") != nullptr, foldedToo);
}

TEST_F(SavedScanVersionsTest, FullFilesOfEveryLayoutLoad) {
    struct TCase {
        int32_t Version;
        bool KeepCase;
        uint8_t HashSize;
    };
    // Hashes shorter than 8 bytes are used only in the cases from version 7 on, with 3, 4 and 6
    // bytes among them.
    for (const TCase& c :
         {TCase{1, false, 8}, TCase{2, false, 8}, TCase{3, false, 8}, TCase{5, true, 8}, TCase{6, false, 8},
          TCase{7, true, 3}, TCase{8, true, 4}, TCase{9, true, 8}, TCase{10, false, 6}, TCase{11, true, 3}}) {
        SCOPED_TRACE("version " + std::to_string(c.Version));
        HeaderFields h = Header(c.Version, c.KeepCase);
        h.HashSize = c.HashSize;
        auto scan = Load("v" + std::to_string(c.Version) + ".scan",
                         test::MakeFullFile(h, kFolders, kFiles, kTrailer));
        EXPECT_EQ(scan->GetHeader().Version, c.Version);
        ExpectEntries(*scan, !c.KeepCase || c.Version < 4, c.Version);
        // The trailer holds one folder and is read from version 6 on; older layouts give an empty
        // list.
        EXPECT_EQ(scan->GetSignificantFolders().size(), c.Version >= 6 ? 1u : 0u);
        if (c.Version <= 2) {
            // The three times of the oldest layouts.
            EXPECT_NE(FileTimeTicks(scan->FindSavedEntry("/data/a.txt")->GetLastWriteTime()), 0u);
            EXPECT_EQ(scan->FindSavedEntry("/data")->AsFolder()->GetThisFolderFileNumber(),
                      c.Version == 1 ? 0 : 2);
        }
        if (c.Version == 9) {
            // Records that carry paths give the entries their names.
            EXPECT_EQ(scan->FindSavedEntry("/data/sub/b.bin")->GetName(), "b.bin");
            EXPECT_EQ(scan->FindSavedEntry("/data/sub")->GetFullPath(), "/data/sub");
        }
    }
}

TEST_F(SavedScanVersionsTest, DuplicateKeys) {
    // From version 7 two records of one key are damage; before, the later one wins.
    std::vector<RecordFields> folders = kFolders;
    // The second record has a total size of 1 where the first has 100, so the size found later
    // shows which of the two was kept.
    folders.push_back(Folder("/data/sub", 1, 1, 0, 1));
    EXPECT_EQ(LoadError("dup7.scan", test::MakeFullFile(Header(7), folders, kFiles)),
              "Duplicate saved-scan folder hash");
    std::vector<RecordFields> files = kFiles;
    // The key comes from the path and not from the kind of entry, so a file with a folder's path
    // is a duplicate too. The message names the file, whose record is read after the folders.
    files.push_back(File("/data/sub", 1, 1));
    EXPECT_EQ(LoadError("dupfile.scan", test::MakeFullFile(Header(11), kFolders, files)),
              "Duplicate saved-scan file hash");
    auto scan = Load("dup6.scan", test::MakeFullFile(Header(6), folders, kFiles));
    // Five records leave four entries, because the later "/data/sub" replaces the earlier one.
    EXPECT_EQ(scan->GetEntryCount(), 4u);
    EXPECT_EQ(scan->FindSavedEntry("/data/sub")->AsFolder()->GetTotalFolderSize(), 1);
}

TEST_F(SavedScanVersionsTest, Trailers) {
    // The records are put together by hand, with the counts set to match, so that each case can
    // append trailer bytes of its own. Version 6 is used because it has a trailer.
    const std::string records = [] {
        HeaderFields h = Header(6);
        h.NumFolders = 2;
        h.NumFiles = 2;
        std::string out = test::MakeHeader(h);
        for (const auto& r : kFolders)
            out += test::MakeRecord(h, r);
        for (const auto& r : kFiles)
            out += test::MakeRecord(h, r);
        return out;
    }();
    // Builds the 12-byte trailer header of signature, version and payload length. The length
    // always fits the payload given, so these cases get past the header and fail on what the
    // payload holds or on the version.
    auto payloadWith = [](const std::string& payload, uint32_t version = 2) {
        std::string out = "SFLD";
        test::AppendU32(out, version);
        test::AppendU32(out, static_cast<uint32_t>(payload.size()));
        return out + payload;
    };
    // Only the count is there and no records follow it, so the limit has to be checked before any
    // record is read.
    std::string count1001;
    test::AppendU32(count1001, 1001);
    std::string negative;
    test::AppendU32(negative, 1);
    test::AppendUtf8Long(negative, "/data/sub");
    test::AppendI64(negative, -1);
    // Cutting off 12 bytes removes the trailer header. payloadWith then counts the extra "x" in
    // the length, so the surplus shows only once the records have been read.
    std::string longer = test::MakeTrailer(kTrailer).substr(12) + "x";

    // Error and Logged stand for two outcomes. A trailer with a wrong signature or too few bytes
    // fails the load, while a complete one with a damaged payload or an unknown version is logged
    // and costs only the folder list.
    struct TCase {
        const char* Name;
        std::string Bytes;
        std::string Error; // empty: loads
        Trailer Folders;
        std::string Logged;
    };
    // "truncated payload" keeps 20 bytes, the 12 of the header and 8 of a longer payload.
    const TCase cases[] = {
        {"version 2",
         test::MakeTrailer({{"/data/sub", 4096}, {"/data", 0}}),
         "",
         {{"/data/sub", 4096}, {"/data", 0}},
         ""},
        {"version 1", test::MakeTrailer({{"/data/ü", 7}}, 1), "", {{"/data/ü", 7}}, ""},
        {"no folders", test::MakeTrailer({}), "", {}, ""},
        {"record count",
         payloadWith(count1001),
         "",
         {},
         "Ignored damaged significant-folder trailer: Significant-folder record count exceeds 1000: 1001"},
        {"negative size",
         payloadWith(negative),
         "",
         {},
         "Ignored damaged significant-folder trailer: Significant-folder allocated size cannot be negative"},
        {"longer payload",
         payloadWith(longer),
         "",
         {},
         "Ignored damaged significant-folder trailer: Unexpected significant-folder payload length"},
        {"no count",
         payloadWith("ab"),
         "",
         {},
         "Ignored damaged significant-folder trailer: Significant-folder payload has no record count"},
        {"unknown version",
         payloadWith(test::MakeTrailer(kTrailer).substr(12), 3),
         "",
         {},
         "Ignored unsupported significant-folder trailer version 3"},
        {"truncated header", "SFLD\x02\x00\x00\x00", "Truncated significant-folder trailer header", {}, ""},
        {"no trailer", "", "Truncated significant-folder trailer header", {}, ""},
        {"signature",
         "SFLX" + test::MakeTrailer(kTrailer).substr(4),
         "Unexpected significant-folder signature",
         {},
         ""},
        {"truncated payload",
         test::MakeTrailer(kTrailer).substr(0, 20),
         "Truncated significant-folder payload",
         {},
         ""},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = "t" + std::to_string(n++) + ".scan";
        if (!c.Error.empty()) {
            EXPECT_EQ(LoadError(name, records + c.Bytes), c.Error);
            continue;
        }
        auto scan = Load(name, records + c.Bytes);
        std::vector<TSavedSignificantFolder> expected;
        for (const auto& [path, size] : c.Folders)
            expected.push_back({path, size});
        // The vectors are compared in order, so the folders must come back as they were stored,
        // "/data" with size 0 last.
        EXPECT_EQ(scan->GetSignificantFolders(), expected);
        // The four entries remain even when the trailer is ignored.
        EXPECT_EQ(scan->GetEntryCount(), 4u);
        if (!c.Logged.empty()) {
            // The log grows from case to case, so the text is searched for and not compared whole.
            // Each expected message is different, so an earlier case cannot satisfy a later one.
            EXPECT_NE(LogText().find(c.Logged), std::string::npos) << LogText();
        }
    }
}

TEST_F(SavedScanVersionsTest, AFileTooLargeToReadIsRefused) {
    const std::string path = Write("huge.scan", "");
    // One byte more than a signed 32-bit number can hold, 2147483647. Resizing sets the length
    // without writing any data, which on common Linux file systems takes up no disk blocks.
    std::filesystem::resize_file(path, 2147483648ull);
    EXPECT_EQ(ErrorOfLoading(path), "Saved scan is too large to load into memory: 2147483648 bytes");
}

} // namespace
} // namespace bh
