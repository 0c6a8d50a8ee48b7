/*
 * Builds scan trees from volume metadata readers instead of folder listings and checks the result.
 * A reader first processes an in-memory FAT32 or exFAT image, or a hand-written list;
 * InitializeFromVolumeReader then turns its entries into a tree below a root and its errors into
 * failed folders. Helpers flatten that tree into sorted text rows, compare them with the expected
 * rows and add up the totals again from the files. Filters double as probes: called during the
 * build, they observe its state, cancel it or throw. Whatever the outcome, the build must end with
 * nothing pending.
 */
#include "platform/exceptions.h"
#include "platform/text.h"
#include "scan/file_filters.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "scan/scan_fixture.h"
#include "scan/volume_reader_build.h"
#include "support/temp_folder.h"
#include "volume/exfat_reader.h"
#include "volume/fat32_reader.h"
#include "volume/fat_image_patches.h"
#include "volume/volume_test_support.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace bh {
namespace {

using test::Put32;
using test::TListingRow;

// A root for a volume build on a real folder, so that it has the cluster
// geometry a root on a mounted volume has; names compare as on FAT.
struct TVolumeRoot {
    // Declared before Root, whose initializer measures this folder; in reverse order, the tree is
    // destroyed before the folder.
    test::TempFolder Folder;
    std::unique_ptr<TIndexedRootFolder> Root = std::make_unique<TIndexedRootFolder>(
        test::MeasuredTarget(Folder.Path(), 0x1234), TNameComparison::CaseInsensitive);
    // Lets tests write root->Method() for the tree. It is const yet returns a mutable pointer, so
    // helpers taking a const TVolumeRoot& can still call any method of the root.
    TIndexedRootFolder* operator->() const { return Root.get(); }
    std::string Path() const { return Root->GetFullPath(); }
};

using TReaderPtr = std::unique_ptr<TVolumeMetadataReader>;

// Takes the image by value, so a caller can hand over a patched copy and keep the original.
// Returning the base pointer gives both readers the same signature, which the function pointer in
// TFixtureCase relies on.
template <typename TReader> TReaderPtr ProcessImage(TBytes image) {
    auto reader = std::make_unique<TReader>(std::make_shared<test::TMemoryVolumeSource>(std::move(image)));
    reader->Process();
    return reader;
}

// A reader that hands out a prepared list, for lists no volume gives.
class TListedReader : public test::TPlainVolumeReader {
public:
    // ParentId is the number of an earlier item, counted from 1 in list order; 0 is the root. So
    // {1, "a.txt"} lies in the first item of the list.
    struct TItem {
        uint32_t ParentId;
        std::string Name;
        uint32_t Attributes;
        uint64_t Size = 0, Allocated = 0;
        bool Safe = true;
    };
    // Path is written the way a reader reports it, with a leading slash standing for the root of
    // the volume.
    struct TError {
        std::string Path, Message;
    };
    // The source is empty because the entries come from the list. Process runs in the constructor
    // body, when both lists are already filled, so the object is ready for a build at once; during
    // construction the virtual call resolves to this class's version.
    explicit TListedReader(std::vector<TItem> items, std::vector<TError> errors = {})
        : TPlainVolumeReader(std::make_shared<test::TMemoryVolumeSource>(TBytes{})), fItems(std::move(items)),
          fErrors(std::move(errors)) {
        Process();
    }
    void Process() override {
        const FILETIME none{};
        for (const TItem& item : fItems)
            AddEntry(item.ParentId, item.Name, item.Attributes, item.Size, item.Allocated, none, none, none,
                     item.Safe);
        // The fixed code is the 1392 that appears in the expected failure texts.
        for (const TError& error : fErrors)
            AddError(error.Path, error.Message, ERROR_FILE_CORRUPT);
    }

private:
    std::vector<TItem> fItems;
    std::vector<TError> fErrors;
};

// These reach the tree unchanged and show up in rows in decimal: 32 for a file, 16 for a folder.
constexpr uint32_t kFile = 0x20;
constexpr uint32_t kFolder = 0x10;

// The tree in the listing's form, by path below the root. A folder's own
// size columns are "-": its sizes are its children's, not the reader's.
std::vector<TListingRow> ListTree(TIndexedRootFolder& root) {
    // Cutting this prefix off leaves paths that start with a slash, the form the listings use, and
    // keeps the random temporary path out of the comparison.
    const std::string prefix = root.GetFullPath();
    std::vector<TListingRow> rows;
    auto add = [&](TIndexedFile* entry) {
        const bool folder = entry->IsFolder();
        rows.push_back(
            {entry->GetFullPath().substr(prefix.size()), folder ? "D" : "F",
             folder ? "-" : std::to_string(entry->GetSize()),
             folder ? "-" : std::to_string(entry->GetAllocatedSize()), std::to_string(entry->GetAttributes()),
             entry->GetWin32ActionsSafe() ? "1" : "0", test::FormatUtc(entry->GetCreationTime()),
             test::FormatUtc(entry->GetLastAccessTime()), test::FormatUtc(entry->GetLastWriteTime())});
        return itwaContinue;
    };
    // The walk also visits the root, which has no row in a listing and is skipped here.
    WalkIndexedTree(
        &root, [&](TIndexedFolder* folder, int32_t) { return folder == &root ? itwaContinue : add(folder); },
        [&](TIndexedFile* file, int32_t) { return add(file); }, nullptr, nullptr, itcaDirect);
    // The order of the walk need not be that of a listing, so rows are put in path order before
    // anything compares them.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.Path < b.Path; });
    return rows;
}

// Every folder's totals are the sums of the file rows below it.
void ExpectTotalsMatch(TIndexedRootFolder& root, const std::vector<TListingRow>& rows) {
    const std::string prefix = root.GetFullPath();
    WalkIndexedTree(
        &root,
        [&](TIndexedFolder* folder, int32_t) {
            // The closing slash keeps a folder from matching its own row or a sibling with a
            // longer name: "/docs/" takes in "/docs/a.txt" but neither "/docs" nor "/docs2". For
            // the root the text is just "/", which matches all rows.
            const std::string below = folder->GetFullPath().substr(prefix.size()) + "/";
            int64_t size = 0, allocated = 0, files = 0, folders = 0;
            for (const TListingRow& row : rows) {
                if (row.Path.compare(0, below.size(), below) != 0)
                    continue;
                if (row.Type == "D") {
                    ++folders;
                } else {
                    size += std::stoll(row.Size);
                    allocated += std::stoll(row.Allocated);
                    ++files;
                }
            }
            EXPECT_EQ(folder->GetTotalFolderSize(), size) << below;
            EXPECT_EQ(folder->GetTotalAllocatedFolderSize(), allocated) << below;
            EXPECT_EQ(folder->GetPotentialReclaimableSize(), allocated) << below; // FAT has no hard links
            EXPECT_EQ(folder->GetTotalFileNumber(), files) << below;
            EXPECT_EQ(folder->GetTotalFolderNumber(), folders) << below;
            return itwaContinue;
        },
        nullptr, nullptr, nullptr, itcaDirect);
}

// The tree holds exactly `expected` (folders' own sizes and "-" columns not
// compared) and its totals add up.
void ExpectTreeMatches(TIndexedRootFolder& root, std::vector<TListingRow> expected) {
    // Sorted by the same key as ListTree's result, so matching rows share an index in the loop
    // below.
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.Path < b.Path; });
    std::vector<TListingRow> actual = ListTree(root);
    for (size_t i = 0; i < expected.size(); ++i) {
        TListingRow& want = expected[i];
        if (want.Type == "D")
            want.Size = want.Allocated = "-";
        // A missing or extra entry shifts the rows. Such pairs are left untouched and show up as
        // differences in the full comparison after the loop.
        if (i >= actual.size() || actual[i].Path != want.Path)
            continue;
        // A time of "-" in the expected row means it is not compared, so the actual value is
        // overwritten with the same mark. The list holds pointers to members, which spares
        // repeating the test for the three columns.
        for (auto column : {&TListingRow::Created, &TListingRow::Accessed, &TListingRow::Written})
            if (want.*column == "-")
                actual[i].*column = "-";
    }
    EXPECT_EQ(actual, expected);
    ExpectTotalsMatch(root, actual);
}

// "path | message | code | safe" per failed folder, paths below the root shown from their "/".
std::string DescribeFailedFolders(const TVolumeRoot& root) {
    std::string text;
    for (const TScanError& error : root->GetFailedFolders()) {
        std::string path = error.FileName;
        // The temporary path differs from run to run, so it is replaced by a fixed word. Paths
        // that do not begin with it stay as recorded, which shows when an error was not placed
        // below the root.
        if (path.compare(0, root.Path().size(), root.Path()) == 0)
            path = "<root>" + path.substr(root.Path().size());
        text += path + " | " + error.MessageText + " | " + std::to_string(error.ErrorCode) + " | " +
                (error.Win32ActionsSafe ? "1" : "0") + "\n";
    }
    return text;
}

// The build has ended: nothing pending, the completion event set.
void ExpectBuildEnded(const TVolumeRoot& root) {
    // The counter is 1 while a build runs, as the cancellation test observes, and must be back at
    // 0 whether the build completes, is cancelled or throws.
    EXPECT_EQ(root->GetInitCounter(), 0);
    EXPECT_TRUE(root->IsInitDone());
}

void ExpectFoldersInitialized(TIndexedRootFolder& root, bool initialized) {
    // The walk calls back for the root too, so its flag is checked along with those of its
    // subfolders.
    WalkIndexedTree(
        &root,
        [&](TIndexedFolder* folder, int32_t) {
            EXPECT_EQ(folder->GetIsInitialized(), initialized) << folder->GetFullPath();
            return itwaContinue;
        },
        nullptr, nullptr, nullptr, itcaDirect);
}

// Ties an image to the listing it must produce and to the reader that understands it; a further
// image needs just one more row in kFixtures.
struct TFixtureCase {
    const char* Image;
    const char* Listing;
    TReaderPtr (*Read)(TBytes);
};

const TFixtureCase kFixtures[] = {
    {"fat32.img", "fat32.listing.tsv", &ProcessImage<TFat32Reader>},
    {"exfat.img", "exfat.listing.tsv", &ProcessImage<TExFatReader>},
};

TEST(VolumeReaderBuild, FixtureTreesMatchTheirListings) {
    // FAT stores local times without a zone, so the zone is pinned to make the times independent
    // of the machine running the test.
    test::ScopedTimeZone utc("UTC");
    for (const TFixtureCase& c : kFixtures) {
        SCOPED_TRACE(c.Image);
        TVolumeRoot root;
        int rootInitialized = 0;
        // Comparing with the root leaves out calls made for other folders, so the count shows that
        // the root is announced exactly once.
        root->SetOnInitialized([&](TIndexedFolder* folder) { rootInitialized += folder == root.Root.get(); });
        // The reader is a temporary and is gone once this statement ends, so the checks that
        // follow rest on what the tree itself holds.
        root->InitializeFromVolumeReader(c.Read(test::FixtureImage(c.Image)).get());

        const std::vector<TListingRow> listing = test::ReadListing(c.Listing);
        ExpectTreeMatches(*root.Root, listing);
        ExpectBuildEnded(root);
        EXPECT_EQ(DescribeFailedFolders(root), "");
        EXPECT_EQ(root->GetHardLinkStateCount(), 0u);
        EXPECT_EQ(rootInitialized, 1);
        ExpectFoldersInitialized(*root.Root, true);
        // Names are found without regard to case, as on the volume.
        const std::string first = listing.front().Path.substr(1);
        // The name is the first listing row without its slash, which makes it a child's name as
        // long as that row lies directly in the root.
        for (const std::string& name : {UpperCase(first), LowerCase(first)})
            EXPECT_NE(root->FindChild(name), nullptr) << name;
    }
}

TEST(VolumeReaderBuild, DamagedVolumesKeepEveryEntryAndRecordTheDamage) {
    namespace f32 = test::fat32;
    namespace ex = test::exfat;
    // Offsets and cluster chains are taken from the undamaged images here, before a case patches
    // its copy; searching a damaged image could fail or lead elsewhere.
    const TBytes& fat = test::FixtureImage("fat32.img");
    const uint64_t fragDir = f32::FindShortEntry(fat, "FRAG       ");
    // The file's cluster numbers in order. The cases mark the second as leading to a bad cluster
    // and link the last back to the fourth, so the fixture's file needs at least four clusters.
    const std::vector<uint32_t> frag =
        f32::Chain(fat, f32::FirstCluster(fat, f32::FindShortEntry(fat, "FRAGME~1BIN")));
    // A FAT short entry keeps its 32-bit file size at offset 28. Writing 10000 there claims more
    // data than the chain of clusters provides.
    const uint64_t readme = f32::FindShortEntry(fat, "README  TXT");
    const uint32_t docs = f32::FirstCluster(fat, f32::FindShortEntry(fat, "DOCS       "));

    const TBytes& exfat = test::FixtureImage("exfat.img");
    const ex::TLayout layout(exfat);
    // The cases index this chain as far as chained[9] and end it there, so the file in the fixture
    // must span more than ten clusters to be cut short.
    const std::vector<uint32_t> chained =
        ex::Chain(exfat, ex::SetCluster(exfat, ex::FindSet(exfat, u"chained1.bin")));
    // Indexing a set gives the image position of that byte of the set. Byte 52 starts the first
    // cluster field, which one case points at the cluster of contig so that two folders claim it.
    const ex::TSet deleted = ex::FindSet(exfat, u"deleted");
    const uint32_t contig = ex::SetCluster(exfat, ex::FindSet(exfat, u"contig"));
    const ex::TSet chained2 = ex::FindSet(exfat, u"chained2.bin");

    struct TCase {
        const char* Name;
        bool ExFat;
        std::function<void(TBytes&)> Patch;
        // The complete text from DescribeFailedFolders, so the order of the lines and the absence
        // of further failures are checked as well.
        std::string Failed;
    } cases[] = {
        {"fat32 bad cluster", false, [&](TBytes& b) { f32::SetFat(b, frag[1], 0x0FFFFFF7); },
         "<root>/frag/fragmented.bin | Bad cluster in \"/frag/fragmented.bin\" | 1392 | 1\n"},
        {"fat32 chain loop", false, [&](TBytes& b) { f32::SetFat(b, frag.back(), frag[3]); },
         "<root>/frag/fragmented.bin | FAT chain loop in \"/frag/fragmented.bin\" | 1392 | 1\n"},
        {"fat32 short chain", false, [&](TBytes& b) { Put32(b, readme + 28, 10000); },
         "<root>/README.TXT | FAT chain is shorter than the file size | 1392 | 1\n"},
        {"fat32 cross-linked folder", false, [&](TBytes& b) { f32::SetFirstCluster(b, fragDir, docs); },
         "<root>/frag/ | Directory cluster is already owned by \"/docs/\" | 1392 | 1\n"},
        {"exfat bad cluster", true, [&](TBytes& b) { Put32(b, layout.Fat(chained[2]), 0xFFFFFFF7); },
         "<root>/chained1.bin | Bad cluster in \"/chained1.bin\" | 1392 | 1\n"},
        {"exfat chain loop", true, [&](TBytes& b) { Put32(b, layout.Fat(chained.back()), chained[4]); },
         "<root>/chained1.bin | exFAT chain loop in \"/chained1.bin\" | 1392 | 1\n"},
        {"exfat short chain", true, [&](TBytes& b) { Put32(b, layout.Fat(chained[9]), 0xFFFFFFFF); },
         "<root>/chained1.bin | exFAT chain is shorter than the data length | 1392 | 1\n"},
        {"exfat cross-linked folder", true,
         [&](TBytes& b) { Put32(b, deleted[52], contig), ex::Reseal(b, deleted); },
         "<root>/deleted/ | Directory cluster is already owned by \"/contig/\" | 1392 | 1\n"
         "<root>/deleted | Invalid exFAT chain value 00000000 in \"/deleted\" | 1392 | 1\n"},
        // 2^63 - 1 bytes, more than the totals can take beside the files before it.
        {"exfat sizes past the totals", true,
         [&](TBytes& b) {
             // The eight bytes of the data length, lowest first: seven of 0xFF and a top byte of
             // 0x7F give 2^63 - 1, the largest value a signed 64-bit total can hold.
             for (int k = 0; k < 8; ++k)
                 b[chained2[56 + k]] = k == 7 ? 0x7F : 0xFF;
             // An exFAT entry set carries a checksum over its own bytes, so an edit inside a set
             // is followed by Reseal. The cases that change just the allocation table do without
             // it.
             ex::Reseal(b, chained2);
         },
         "<root>/chained2.bin | exFAT chain is shorter than the data length | 1392 | 1\n"
         "<root>/chained2.bin | exFAT file sizes take the volume's totals past 2^63 - 1 bytes | 1392 | 1\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh copy for each case, so that damage does not carry over into the next one.
        TBytes image = c.ExFat ? exfat : fat;
        c.Patch(image);
        // Kept in a variable because the entries are read again after the build, as the expected
        // rows. Just one branch runs, so the image is moved from once.
        const TReaderPtr reader = c.ExFat ? ProcessImage<TExFatReader>(std::move(image))
                                          : ProcessImage<TFat32Reader>(std::move(image));
        TVolumeRoot root;
        root->InitializeFromVolumeReader(reader.get());
        // The tree holds what the reader found, with the reader's allocated sizes.
        ExpectTreeMatches(*root.Root, test::ListEntries(reader->GetEntries(), {}));
        EXPECT_EQ(DescribeFailedFolders(root), c.Failed);
        ExpectBuildEnded(root);
    }
}

TEST(VolumeReaderBuild, EntriesThatCannotBePlacedBecomeFailedFolders) {
    // Longer than a name in the tree may be; the expected row keeps its first 259 characters.
    const std::string longName(300, 'n');
    // The numbers at the ends of the lines are the ids ParentId refers to, so inserting an item
    // shifts those after it. 0x8000000000000000 is 2^63, one more than a signed 64-bit size can
    // hold. The largest.bin value, 2^63 - 2^20, still fits and leaves 1048575 bytes for the small
    // files counted beside it in the totals.
    const TListedReader reader(
        {
            {0, "docs", kFolder},                                     // 1
            {1, "a.txt", kFile, 10, 512},                             // 2
            {0, "f.bin", kFile, 1, 512},                              // 3
            {3, "under a file", kFolder},                             // 4: parent is a file
            {99, "past the list", kFolder},                           // 5
            {4, "in unplaced.txt", kFile, 7, 512},                    // 6: skipped without a record
            {4, "sub", kFolder},                                      // 7: fails like its parent
            {1, "huge.bin", kFile, 0x8000000000000000, 0},            // 8
            {1, "huge allocation.bin", kFile, 1, 0x8000000000000000}, // 9
            {1, "largest.bin", kFile, 0x7FFFFFFFFFF00000, 0x7FFFFFFFFFF00000},
            {1, "no attributes", 0, 3, 512},
            {0, "CON", kFile, 2, 512, false},
            {0, longName, kFile, 4, 512},
        },
        {{"/", "whole volume"}, {"/docs/", "a folder"}, {"/name.", "unsafe"}, {"no slash", "kept"}});
    TVolumeRoot root;
    root->InitializeFromVolumeReader(&reader);

    // An entry without attributes is given 128, and the times are 0 because the list supplies
    // empty ones. The name marked with false still gets its entry; just its flag column differs.
    ExpectTreeMatches(*root.Root,
                      {
                          {"/docs", "D", "-", "-", "16", "1", "0", "0", "0"},
                          {"/docs/a.txt", "F", "10", "512", "32", "1", "0", "0", "0"},
                          {"/docs/largest.bin", "F", "9223372036853727232", "9223372036853727232", "32", "1",
                           "0", "0", "0"},
                          {"/docs/no attributes", "F", "3", "512", "128", "1", "0", "0", "0"},
                          {"/f.bin", "F", "1", "512", "32", "1", "0", "0", "0"},
                          {"/CON", "F", "2", "512", "32", "0", "0", "0", "0"},
                          {"/" + longName.substr(0, 259), "F", "4", "512", "32", "1", "0", "0", "0"},
                      });
    // Code 3 goes to folders whose parent is not a placed folder, 534 to files whose size or
    // allocation is past the signed range. Both carry the bare name, as no full path is built for
    // them. The reader's own errors follow, with their paths moved below the root if they begin
    // with a slash.
    EXPECT_EQ(DescribeFailedFolders(root), "under a file |  | 3 | 1\n"
                                           "past the list |  | 3 | 1\n"
                                           "sub |  | 3 | 1\n"
                                           "huge.bin |  | 534 | 1\n"
                                           "huge allocation.bin |  | 534 | 1\n"
                                           "<root> | whole volume | 1392 | 1\n"
                                           "<root>/docs/ | a folder | 1392 | 1\n"
                                           "<root>/name. | unsafe | 1392 | 0\n"
                                           "no slash | kept | 1392 | 1\n");
    ExpectBuildEnded(root);
}

TEST(VolumeReaderBuild, FindDataOfAnEntry) {
    TVolumeEntry entry;
    // 258 + 2 = 260 UTF-16 units, one over the limit of 259. Cutting at 259 would split the last
    // character, so it is dropped whole and 258 letters remain.
    entry.Name = std::string(258, 'a') + "\xF0\x9F\x98\x80"; // the last character needs two units
    entry.Attributes = 0;
    // More than 32 bits, to show the split: 0x12 goes into the high half and 0x3456789A into the
    // low one.
    entry.LogicalSize = 0x123456789A;
    entry.LastWriteTime = FileTimeFromTicks(42);
    const TFindData data = VolumeEntryToFindData(entry);
    EXPECT_EQ(data.cFileName, std::string(258, 'a'));
    EXPECT_EQ(data.dwFileAttributes, 0x80u);
    EXPECT_EQ(data.nFileSizeHigh, 0x12u);
    EXPECT_EQ(data.nFileSizeLow, 0x3456789Au);
    EXPECT_EQ(FileTimeTicks(data.ftLastWriteTime), 42u);
    EXPECT_EQ(data.AllocationSize, -1);

    // A reader path with a leading slash is hung below the root, a trailing slash being kept. A
    // lone slash becomes the root itself, a root of "/" does not lead to a doubled slash, and text
    // without a leading slash comes back unchanged.
    const struct {
        const char* Root;
        const char* Error;
        const char* Path;
    } paths[] = {
        {"/media/usb", "/", "/media/usb"},
        {"/media/usb", "/a/b", "/media/usb/a/b"},
        {"/media/usb", "/a/", "/media/usb/a/"},
        {"/", "/a", "/a"},
        {"/", "/", "/"},
        {"/media/usb", "a", "a"},
        {"/media/usb", "", ""},
    };
    for (const auto& p : paths)
        EXPECT_EQ(VolumeErrorPath(p.Root, p.Error), p.Path) << p.Root << " " << p.Error;
}

TEST(VolumeReaderBuild, EmptyVolume) {
    // With nothing to place, the build must still mark the root initialized and signal completion,
    // or a caller waiting for it would not go on.
    const TListedReader reader({});
    TVolumeRoot root;
    root->InitializeFromVolumeReader(&reader);
    EXPECT_TRUE(ListTree(*root.Root).empty());
    EXPECT_TRUE(root->GetIsInitialized());
    EXPECT_EQ(root->GetFailCount(), 0);
    ExpectBuildEnded(root);
}

TEST(VolumeReaderBuild, FilterDuringTheBuild) {
    test::ScopedTimeZone utc("UTC");
    const TReaderPtr reader = ProcessImage<TFat32Reader>(test::FixtureImage("fat32.img"));
    const std::vector<TListingRow> listing = test::ReadListing("fat32.listing.tsv");
    {
        // Name filters keep every folder and the files they admit.
        TVolumeRoot root;
        // Set before the build, because entries are put to the filter while they are being placed.
        root->SetFileFilter(std::make_shared<TFileNameFilter>("*.txt"));
        root->InitializeFromVolumeReader(reader.get());
        std::vector<TListingRow> admitted;
        for (const TListingRow& row : listing)
            if (row.Type == "D" || EndsText(".txt", row.Path))
                admitted.push_back(row);
        // Makes sure the filter had something to refuse; if the listing held nothing but .txt
        // files and folders, the comparison would pass without testing it.
        ASSERT_LT(admitted.size(), listing.size());
        ExpectTreeMatches(*root.Root, admitted);
        EXPECT_EQ(root->GetFailCount(), 0);
    }
    {
        // A folder refused: its files are absent, each folder below it fails by its name.
        TVolumeRoot root;
        // Refuses by name alone, so entries below docs are still admitted by the filter; they drop
        // out because their parent was not placed.
        root->SetFileFilter(std::make_shared<test::TWatchingFilter>(
            [](const TIndexedFile& entry) { return entry.GetName() != "docs"; }));
        root->InitializeFromVolumeReader(reader.get());
        std::vector<TListingRow> kept;
        for (const TListingRow& row : listing)
            if (row.Path.rfind("/docs", 0) != 0)
                kept.push_back(row);
        ExpectTreeMatches(*root.Root, kept);
        // docs itself was refused, which is no failure. deep lacks its parent and fails, and
        // deeper then fails for want of deep. Files below them leave no record.
        EXPECT_EQ(DescribeFailedFolders(root), "deep |  | 3 | 1\ndeeper |  | 3 | 1\n");
        ExpectBuildEnded(root);
    }
}

TEST(VolumeReaderBuild, CancellationEndsTheBuildWithTheEventSet) {
    TBytes image = test::FixtureImage("fat32.img");
    Put32(image, test::fat32::FindShortEntry(image, "README  TXT") + 28, 10000); // one reader error
    const TReaderPtr reader = ProcessImage<TFat32Reader>(std::move(image));
    ASSERT_EQ(reader->GetErrors().size(), 1u);

    for (const int cancelAt : {0, 3, 30}) { // before the build, among the folders, among the files
        SCOPED_TRACE(cancelAt);
        TVolumeRoot root;
        int calls = 0;
        bool pendingWhileBuilding = true;
        // The filter is asked once for each entry, which makes calls a clock for stopping the
        // build at a chosen point.
        root->SetFileFilter(std::make_shared<test::TWatchingFilter>([&](const TIndexedFile&) {
            // Once false the flag stays false, so a single check after the build covers the calls
            // made during it.
            pendingWhileBuilding &= root->GetInitCounter() == 1 && !root->IsInitDone();
            // Since calls is raised before the comparison, a cancelAt of 0 does not match here;
            // that case is cancelled ahead of the build instead.
            if (++calls == cancelAt)
                root->SetCancelled(true);
            return true;
        }));
        root->SetCancelled(cancelAt == 0);
        root->InitializeFromVolumeReader(reader.get());

        // No entry is put to the filter after the cancelling one: with cancelAt 3 there are three
        // calls, and with 0 none at all.
        EXPECT_EQ(calls, cancelAt);
        EXPECT_TRUE(pendingWhileBuilding);
        ExpectBuildEnded(root);
        EXPECT_EQ(root->GetFailCount(), 0); // the reader's error is not recorded
        const std::vector<TListingRow> built = ListTree(*root.Root);
        EXPECT_EQ(built.size(), static_cast<size_t>(cancelAt)); // the entry that cancelled is in
        ExpectTotalsMatch(*root.Root, built);
        ExpectFoldersInitialized(*root.Root, false); // after a cancellation none is
    }
}

TEST(VolumeReaderBuild, FailuresEndTheBuildAndPropagate) {
    {
        TVolumeRoot root;
        // The null reader is reported by an exception, and even then the root must not be left
        // with a build pending.
        EXPECT_EQ(test::Raised<EArgumentNilException>([&] { root->InitializeFromVolumeReader(nullptr); }),
                  "Volume metadata reader is required");
        ExpectBuildEnded(root);
    }
    const TReaderPtr reader = ProcessImage<TFat32Reader>(test::FixtureImage("fat32.img"));
    TVolumeRoot root;
    int calls = 0;
    // Throws while the 20th entry is being decided, so 19 are in the tree by then. Unlike a
    // cancelling entry, which is admitted, the one whose filter call throws does not stay in.
    root->SetFileFilter(std::make_shared<test::TWatchingFilter>([&](const TIndexedFile&) {
        if (++calls == 20)
            throw EInvalidOperation("filter failed");
        return true;
    }));
    EXPECT_EQ(test::Raised<EInvalidOperation>([&] { root->InitializeFromVolumeReader(reader.get()); }),
              "filter failed");
    ExpectBuildEnded(root);
    const std::vector<TListingRow> built = ListTree(*root.Root);
    EXPECT_EQ(built.size(), 19u);
    // A partial tree must still add up: the entry that failed may not leave its size or count
    // behind in its ancestors.
    ExpectTotalsMatch(*root.Root, built);
}

} // namespace
} // namespace bh
