/*
 * Checks single entries of the indexed tree: the allocated size they settle on, the names, paths
 * and attributes they give back, copies of them, and the helpers that classify or compare them.
 * Entries are made with TIndexedFile::Create, which leaves them outside the folder's list, or
 * through a folder's insertion calls. Names lie in the entries' own memory and paths are cached
 * along the parents, so several tests rename, remove or ask in a chosen order and then read the
 * neighbours again.
 */
#include "platform/file_system.h"
#include "scan/entry_comparison.h"
#include "scan/entry_names_pattern.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_fixture.h"
#include "support/diagnostic_log_reading.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <thread>

namespace bh {
namespace {

using test::AddFile;
using test::AddFolder;
using test::FileData;

constexpr DWORD kCompressed = FILE_ATTRIBUTE_COMPRESSED;
constexpr DWORD kRecall = FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS;

class IndexedFileTest : public ::testing::Test {
protected:
    // The members below are initialised in this order: the environment and the root need the
    // folder's path, and the cluster size needs the root.
    test::TempFolder fDisk;
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fDisk.Path()};
    std::unique_ptr<TIndexedRootFolder> fRoot =
        std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(fDisk.Path(), 7));
    // Bytes per cluster. Widening the first factor makes the multiplication 64 bits wide.
    int64_t fCluster = int64_t{fRoot->GetSectorsPerCluster()} * fRoot->GetBytesPerSector();
};

TEST_F(IndexedFileTest, AllocatedSizeFollowsTheFirstRuleThatApplies) {
    ASSERT_GT(fCluster, 0);
    // A compressed file whose compressed size is asked from the file system.
    fDisk.WriteFile("asked.bin", std::string(3 * fCluster + 10, 'x'));
    // The same query the entry makes, so the expected value holds whether or not the file system
    // stores the file in fewer blocks.
    int64_t onDisk = 0;
    DWORD error = 0;
    ASSERT_TRUE(QueryCompressedFileSize(fDisk / "asked.bin", onDisk, error));

    // In the two size columns -1 means that no value is given, and the next rule decides. The rows
    // go from strongest to weakest: an authoritative 8192 beats a compressed size of 5000; 5000
    // alone is rounded up to whole clusters, 8192 with clusters of 4096; without it the file
    // system is asked. A recall placeholder of 50000 bytes takes no space, and a plain file of one
    // byte takes a cluster.
    struct TCase {
        const char* Name;
        int64_t Size;
        DWORD Attributes;
        int64_t CompressedSize, Authoritative, Expected;
        bool Compressed;
    };
    const TCase cases[] = {
        {"authoritative", 1, kCompressed, 5000, 8192, 8192, true},
        {"compressed", 20000, kCompressed, 5000, -1, fRoot->ByteSizeToAllocateSize(5000), true},
        {"asked.bin", 3 * fCluster + 10, kCompressed, -1, -1, fRoot->ByteSizeToAllocateSize(onDisk), true},
        {"gone.bin", 10, kCompressed, -1, -1, fCluster, true},
        {"placeholder", 50000, kRecall, -1, -1, 0, true},
        {"one", 1, FILE_ATTRIBUTE_NORMAL, -1, -1, fCluster, false},
        {"empty", 0, FILE_ATTRIBUTE_NORMAL, -1, -1, 0, false},
    };
    for (const auto& c : cases) {
        TFindData data = FileData(c.Name, c.Size, -1, c.Attributes);
        // Created for the root but not inserted, so the rows can't influence each other through
        // the tree.
        TIndexedFilePtr entry = TIndexedFile::Create(fRoot.get(), &data, c.CompressedSize, c.Authoritative);
        EXPECT_EQ(entry->GetAllocatedSize(), c.Expected) << c.Name;
        EXPECT_EQ(entry->GetIsCompressed(), c.Compressed) << c.Name;
    }
    // The row gone.bin has no file behind it. The failed query leaves this log line, and the entry
    // falls back to its size of 10 bytes, rounded up to one cluster.
    const std::string log = test::DiagnosticLogText();
    EXPECT_NE(log.find("[TIndexedFile.Reload] GetCompressedFileSize failed. Path=\"" + fDisk.Path() +
                       "/gone.bin\"; Error=2; Message=\"No such file or directory\""),
              std::string::npos)
        << log;
}

TEST_F(IndexedFileTest, AnEntryOfNoTreeKeepsItsAllocationAndIsNeverCompressed) {
    TFindData data = FileData("alone", 100, -1, kCompressed);
    // Without a root there is no volume to take a cluster size from, so the allocation stays 0
    // although the file has 100 bytes and the compressed attribute.
    TIndexedFilePtr entry = TIndexedFile::Create(nullptr, &data);
    EXPECT_FALSE(entry->GetIsCompressed());
    EXPECT_EQ(entry->GetAllocatedSize(), 0);
    EXPECT_EQ(entry->GetFullPath(), "alone");
    // Without find data a reload clears the size, from 100 to 0, but keeps the name.
    entry->Reload(nullptr, -1, -1);
    EXPECT_EQ(entry->GetSize(), 0);
    EXPECT_EQ(entry->GetName(), "alone");
}

// An entry keeps small allocations and attributes in narrow fields and the
// rest aside; every value reads back whole, in any order of narrow and wide,
// and the flags that share the attributes' word stay as they were.
TEST_F(IndexedFileTest, AllocationsAndAttributesOfEveryWidthReadBack) {
    // In units of 512 bytes this is 2^32, the first count that no longer fits into 32 bits. The
    // values around it check both sides of that border.
    constexpr int64_t kTwoTiB = int64_t{1} << 41;
    // Also holds sizes that are no multiple of 512, such as 1 and 4095, and a negative one. It
    // ends with a small value after wide ones, to show that an entry finds its way back to the
    // narrow form.
    const int64_t allocations[] = {0,       512,           4096,      1,  4095, kTwoTiB - 1024, kTwoTiB - 512,
                                   kTwoTiB, kTwoTiB + 512, INT64_MAX, -1, 8192};
    const DWORD attributes[] = {FILE_ATTRIBUTE_NORMAL, 0x7FFFF,     0xFFFFF, kRecall,
                                0x80000002u,           0xFFFFFFFFu, 0,       FILE_ATTRIBUTE_HIDDEN};
    TIndexedFolder* folder = test::AddFolder(fRoot.get(), "folder");
    TFindData data = FileData("in tree", 1);
    TIndexedFilePtr inTree = TIndexedFile::Create(fRoot.get(), &data);
    data.cFileName = "of no tree";
    TIndexedFilePtr ofNoTree = TIndexedFile::Create(nullptr, &data);
    // An entry with a root, one without and a folder, as each might keep the wide values in a
    // different place.
    TIndexedFile* const entries[] = {inTree.get(), ofNoTree.get(), folder};
    for (TIndexedFile* entry : entries) {
        const std::string name(entry->GetName());
        // Set once before the loop: the flag has to survive all the reloads and size changes that
        // follow.
        entry->SetWin32ActionsSafe(false);
        for (size_t i = 0; i < std::size(allocations); ++i) {
            // Twelve sizes run against eight attribute values, so the ninth size meets the first
            // attribute value again, and wide and narrow values combine in different ways.
            const DWORD wanted = attributes[i % std::size(attributes)];
            // A folder gets the directory bit added, as real find data for a folder would have it.
            TFindData changed = FileData(
                name, 1, -1, wanted | (entry->IsFolder() ? DWORD{FILE_ATTRIBUTE_DIRECTORY} : DWORD{0}));
            // The reload works out an allocation of its own, so the size under test has to be set
            // after it.
            entry->Reload(&changed, 1, -1);
            entry->SetAllocatedSize(allocations[i]);
            EXPECT_EQ(entry->GetAllocatedSize(), allocations[i]) << name << " " << i;
            EXPECT_EQ(entry->GetAttributes(), changed.dwFileAttributes) << name << " " << i;
            // Some of the attribute values, such as 0x7FFFF, include the directory bit. A file
            // given them must still be a file, so the kind of an entry can't be read from its
            // attributes.
            EXPECT_EQ(entry->IsFolder(), entry == folder) << name << " " << i;
            EXPECT_FALSE(entry->GetWin32ActionsSafe()) << name << " " << i;
            EXPECT_EQ(entry->GetName(), name);
        }
    }
}

TEST(IndexedFilePathTest, ChildPathsJoinWithOneSeparator) {
    struct TCase {
        const char* Root;
        const char* RootName;
        const char* Child;
    };
    // A single ASCII letter becomes a drive root with colon and backslash; a digit or a two-byte
    // character stays as it is. A root that already ends in a separator, such as /data/, gets no
    // second one before the child's name.
    const TCase cases[] = {
        {"/", "/", "/a/f"},
        {"/data", "/data", "/data/a/f"},
        {"/data/", "/data/", "/data/a/f"},
        {"D", "D:\\", "D:\\a/f"},
        {"x", "x:\\", "x:\\a/f"},
        {"1", "1", "1/a/f"},
        {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9/a/f"}, // one character, two bytes, not a letter
    };
    for (const auto& c : cases) {
        auto root = test::MakeRoot(c.Root);
        EXPECT_EQ(root->GetFullPath(), c.RootName);
        TIndexedFile* file = AddFile(AddFolder(root.get(), "a"), "f", 1);
        EXPECT_EQ(file->GetFullPath(), c.Child) << c.Root;
    }
}

TEST(IndexedFilePathTest, ThreadsAskingADeepPathAgreeAndNamesStayBytes) {
    auto root = test::MakeRoot("/r");
    TIndexedFolder* folder = root.get();
    std::string expected = "/r";
    // Adds folders without asking for a path, so that the threads below are the first here to do
    // so.
    for (int i = 0; i < 200; ++i) {
        folder = AddFolder(folder, "d" + std::to_string(i));
        expected += "/d" + std::to_string(i);
    }
    // These two bytes can't occur in UTF-8. The name has to come back unchanged, not repaired or
    // cut.
    const std::string odd = "bad\xFF\xFEname";
    TIndexedFile* file = AddFile(folder, odd, 1);
    std::string seen[4];
    // Four threads ask the same folder at once, and its path needs all 200 levels above it. Each
    // writes to its own string, read only after the joins.
    std::vector<std::thread> threads;
    for (auto& s : seen)
        threads.emplace_back([&s, folder] { s = folder->GetFullPath(); });
    for (auto& t : threads)
        t.join();
    for (const auto& s : seen)
        EXPECT_EQ(s, expected);
    EXPECT_EQ(file->GetFullPath(), expected + "/" + odd);
    EXPECT_EQ(file->GetName(), odd);
}

// A path composed without caching is the path that is cached, from any depth
// and whatever part of it is cached already.
TEST(IndexedFilePathTest, AComposedPathIsTheCachedPath) {
    for (const char* top : {"/", "/r", "D"}) {
        for (int depth : {0, 3, 100}) {
            auto root = test::MakeRoot(top);
            TIndexedFolder* folder = root.get();
            std::vector<TIndexedFolder*> chain;
            for (int i = 0; i < depth; ++i)
                chain.push_back(folder = AddFolder(folder, "d" + std::to_string(i)));
            TIndexedFile* file = AddFile(folder, "f", 1);
            // Taken before the first GetFullPath call of the round: asked later, it could simply
            // use the paths cached by then.
            const std::string composed = file->ComposeFullPath();
            EXPECT_EQ(folder->ComposeFullPath(), folder->GetFullPath());
            EXPECT_EQ(composed, file->GetFullPath()) << top << " " << depth;
            // At depth 0 the chain is empty. At depth 3 the index is 1, the folder d1, and at 100
            // it is d50.
            if (depth > 0) { // from a cached folder half-way up
                EXPECT_EQ(AddFile(chain[depth / 2], "g", 1)->ComposeFullPath(),
                          chain[depth / 2]->GetFullPath() + "/g");
            }
        }
    }
}

// Names keep their bytes whatever their length: most carry their length in
// one byte, the longest in five, and renaming moves between the two.
TEST(IndexedFilePathTest, NamesOfEveryLengthKeepTheirBytes) {
    auto root = test::MakeRoot("/r");
    // 254, 255 and 256 lie around the point where one byte no longer holds the length. The
    // folder's name is one longer than the file's, so it crosses that point a step earlier.
    for (size_t length : {1u, 254u, 255u, 256u, 70000u}) {
        SCOPED_TRACE(length);
        // The letter follows from the length, 254 % 26 = 20 giving u, so names of different
        // lengths differ in their bytes too and a mix-up would show.
        const std::string name(length, static_cast<char>('a' + length % 26));
        TIndexedFile* file = AddFile(root.get(), name, 1);
        TIndexedFolder* folder = AddFolder(root.get(), name + "_");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetName(), name);
        EXPECT_EQ(folder->GetName(), name + "_");
        EXPECT_EQ(AddFile(folder, "x", 1)->GetFullPath(), "/r/" + name + "_/x");
        EXPECT_EQ(root->FindChild(name), file);
        // Half of the old name plus 300 characters: a length of 1 grows to 300, and 70000 shrinks
        // to 35300.
        file->SetName(name.substr(0, length / 2) + std::string(300, 'z'));
        EXPECT_EQ(file->GetName(), name.substr(0, length / 2) + std::string(300, 'z'));
    }
}

// A name follows its entry in the entry's block until a rename puts the new
// one in the tree's table; the old bytes stay for a reader that holds them.
// A freed block goes back whole, name and all, to a new entry of the same
// size, which reads its own name, and no neighbour changes.
TEST(IndexedFilePathTest, NamesStayWithTheirEntriesThroughRenamesAndFreedBlocks) {
    auto root = test::MakeRoot("/r");
    TIndexedFolder* folder = AddFolder(root.get(), "folder");
    TIndexedFile* first = AddFile(folder, "first", 1);
    TIndexedFile* second = AddFile(folder, "second", 1);
    TIndexedFile* third = AddFile(folder, "third", 1);
    // A view, not a copy: it points at the old bytes, so the check after the rename fails if they
    // were overwritten or freed.
    const std::string_view held = second->GetName();
    second->SetName("second, renamed");
    folder->SetName("folder, renamed");
    EXPECT_EQ(held, "second");
    EXPECT_EQ(second->GetName(), "second, renamed");
    EXPECT_EQ(folder->GetName(), "folder, renamed");
    // Lookup by name has to follow the rename as well, not just the entry's own answer.
    EXPECT_EQ(folder->FindChild("second, renamed"), second);

    // Destroys both entries at once and gives their blocks back. From here on first and second
    // serve as mere addresses.
    folder->RemoveChildEntry(second, false).reset();
    folder->RemoveChildEntry(first, false).reset();
    TIndexedFile* fifth = AddFile(folder, "fifth", 1);  // the block of "first"
    // The exclamation mark brings the name to six characters, as many as second has, so that the
    // entry needs a block of the same size.
    TIndexedFile* sixth = AddFile(folder, "sixth!", 1); // the block of "second"
    AddFile(folder, "seventh", 1);
    EXPECT_EQ(fifth, first);
    EXPECT_EQ(sixth, second);
    std::vector<std::string> names;
    for (TIndexedFile* file : folder->GetFiles())
        names.emplace_back(file->GetName());
    // The remaining file keeps its place and new ones follow in the order they were added,
    // whatever block they took.
    EXPECT_EQ(names, (std::vector<std::string>{"third", "fifth", "sixth!", "seventh"}));
    EXPECT_EQ(folder->FindChild("second, renamed"), nullptr);
    EXPECT_EQ(folder->FindChild("sixth!"), sixth);
    EXPECT_EQ(third->GetFullPath(), "/r/folder, renamed/third");
}

TEST(IndexedFileShareTest, PercentOfParentAndWin32Safety) {
    auto root = test::MakeRoot();
    TIndexedFolder* a = AddFolder(root.get(), "a");
    TIndexedFile* empty = AddFile(a, "empty", 0, 4096);
    TIndexedFile* full = AddFile(a, "full", 100, 4096);
    AddFile(root.get(), "other", 300, 4096);
    EXPECT_EQ(empty->GetPercentOfParent(), 0);
    EXPECT_DOUBLE_EQ(full->GetPercentOfParent(), 0.5);
    EXPECT_DOUBLE_EQ(a->GetPercentOfParent(), 0.25);
    // The root has no parent to be measured against and reports the whole.
    EXPECT_EQ(root->GetPercentOfParent(), 1);

    EXPECT_TRUE(full->GetWin32ActionsSafe());
    // Set on the folder alone, yet the file below answers false as well: an entry takes its
    // parents into account. The root above isn't affected.
    a->SetWin32ActionsSafe(false);
    EXPECT_FALSE(full->GetWin32ActionsSafe());
    EXPECT_FALSE(a->GetWin32ActionsSafe());
    EXPECT_TRUE(root->GetWin32ActionsSafe());
}

TEST(IndexedFileCloneTest, CloneCopiesTheEntryAndStaysOutOfTheTree) {
    auto root = test::MakeRoot();
    TFindData data = FileData("c.txt", 123, 4096, FILE_ATTRIBUTE_ARCHIVE);
    // A small, fixed tick count, so the copied time can be compared exactly.
    data.ftLastWriteTime = FileTimeFromTicks(999);
    TIndexedFile* file = root->AddChild(data, -1);
    TIndexedFilePtr clone = file->Clone();
    EXPECT_EQ(clone->GetName(), "c.txt");
    // The copy points to its parent and can therefore give a full path, but the parent doesn't
    // list it: the root still has one file, and a lookup finds the original.
    EXPECT_EQ(clone->GetParent(), root.get());
    EXPECT_EQ(clone->GetFullPath(), "/scan/c.txt");
    EXPECT_EQ(clone->GetSize(), 123);
    EXPECT_EQ(clone->GetAllocatedSize(), 4096);
    EXPECT_EQ(clone->GetAttributes(), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(FileTimeTicks(clone->GetLastWriteTime()), 999u);
    EXPECT_EQ(root->GetFiles().size(), 1u);
    EXPECT_EQ(root->FindChild("c.txt"), file);
}

TEST(IndexedFileCloneTest, CloneOfAHardLinkOwnsAPrivateState) {
    test::TempFolder disk;
    auto root = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(disk.Path(), 1));
    // Both entries get the same identity and so become two names of one file; the flag says which
    // of them carries the blocks.
    auto link = [&](const char* name, bool attributed) {
        return root->AddChildEntry(FileData(name, 10, 4096), {.AuthoritativeAllocatedSize = 4096,
                                                              .Identity = {1, 55},
                                                              .HardLinkCount = 2,
                                                              .PhysicalAllocatedSize = 4096,
                                                              .AllocationAttributed = attributed,
                                                              .ResolveHardLink = true});
    };
    TIndexedFile* a = link("a", true);
    TIndexedFile* b = link("b", false);
    // Cloned from the name without the blocks, to show that the copy keeps that role and still
    // knows the file's physical size.
    TIndexedFilePtr clone = b->Clone();
    ASSERT_TRUE(clone->GetIsHardLinked());
    EXPECT_FALSE(clone->GetAllocationAttributed());
    EXPECT_EQ(clone->GetPhysicalAllocatedSize(), 4096);
    EXPECT_EQ(clone->GetHardLinkCount(), 2);
    // The state of the copy is its own, so it doesn't count as another name of the file, while a
    // and b still share theirs.
    EXPECT_FALSE(clone->SamePhysicalFile(b));
    EXPECT_TRUE(a->SamePhysicalFile(b));
    // Destroying the copy must not take a name off the shared state: the count stays at 2.
    clone.reset();
    EXPECT_EQ(root->GetHardLinkInfo(*a)->EntryCount, 2u);
    EXPECT_EQ(root->GetHardLinkStateCount(), 1u);
}

TEST(EntryHelpersTest, OnlineOnlyEntries) {
    auto root = test::MakeRoot();
    struct TCase {
        DWORD Attributes;
        bool Expected;
    };
    for (const TCase& c :
         {TCase{FILE_ATTRIBUTE_OFFLINE, true}, TCase{kRecall, true}, TCase{FILE_ATTRIBUTE_ARCHIVE, false}}) {
        // The attribute value is part of the name, so the three files don't collide in one folder.
        TIndexedFile* file =
            root->AddChild(FileData("f" + std::to_string(c.Attributes), 1, 0, c.Attributes), -1);
        EXPECT_EQ(IsOnlineOnlyEntry(file), c.Expected) << c.Attributes;
    }
    // Null is accepted and counts as not online-only, and so does a folder.
    EXPECT_FALSE(IsOnlineOnlyEntry(nullptr));
    EXPECT_FALSE(IsOnlineOnlyEntry(AddFolder(root.get(), "d")));
}

TEST(EntryHelpersTest, NamesPatternOfEntriesInListOrder) {
    auto root = test::MakeRoot();
    std::vector<TIndexedFile*> entries{AddFile(root.get(), "IMG_0001.jpg", 1),
                                       AddFile(root.get(), "IMG_0002.jpg", 1)};
    // The names share IMG_000 at the front and .jpg at the end; the differing digit between them
    // becomes the star.
    EXPECT_EQ(GetEntryNamesPattern(entries), "IMG_000*.jpg");
    EXPECT_EQ(GetEntryNamesPattern({}), "");
}

TEST(EntryComparisonTest, DifferencesAgainstASavedScan) {
    auto current = test::MakeRoot();
    auto saved = test::MakeRoot();
    // With neither a current nor a saved entry there is nothing to call equal, and the answer is
    // that they differ.
    EXPECT_TRUE(EntryDiffersFromSaved(nullptr, nullptr));
    TIndexedFile* file = AddFile(current.get(), "same", 0, 0);
    TIndexedFolder* emptyFolder = AddFolder(saved.get(), "same");
    EXPECT_TRUE(EntryDiffersFromSaved(file, emptyFolder)); // a file and a folder, sizes alike

    // Two folders alike except for their compressed counts.
    TIndexedFolder* a = AddFolder(current.get(), "d");
    TIndexedFolder* b = AddFolder(saved.get(), "d");
    // Same name and sizes as its counterpart in the saved tree, but compressed, so just the
    // compressed count of the two folders differs.
    a->AddChild(FileData("z", 10, 4096, kCompressed), -1);
    AddFile(b, "z", 10, 4096);
    EXPECT_EQ(a->GetTotalCompressedNumber(), 1);
    EXPECT_FALSE(EntryDiffersFromSaved(a, b));
    // An empty file leaves the sizes as they are and changes the file count from 1 to 2, which is
    // enough to differ.
    AddFile(b, "more", 0, 0);
    EXPECT_TRUE(EntryDiffersFromSaved(a, b)); // this-folder file count differs

    TIndexedFile* grown = AddFile(current.get(), "g", 0, 8192);
    EXPECT_EQ(CompareEntrySizeChange(grown, nullptr), 8192); // allocation when the logical size is 0
    TIndexedFile* text = AddFile(current.get(), "t", 500, 4096);
    EXPECT_EQ(CompareEntrySizeChange(text, nullptr), 500);
    // Against a saved entry the change is the difference of the sizes, 500 - 200 = 300. Without a
    // current entry, as in the next check, it is 0.
    EXPECT_EQ(CompareEntrySizeChange(text, AddFile(saved.get(), "t", 200, 4096)), 300);
    EXPECT_EQ(CompareEntrySizeChange(nullptr, text), 0);
}

TEST(EntryComparisonTest, DatesWithinAMinuteCompareEqual) {
    auto root = test::MakeRoot();
    const uint64_t base = FileTimeTicks(CurrentFileTime());
    // Both dates are set separately, since closeness in either one makes two entries equal.
    auto make = [&](const char* name, uint64_t created, uint64_t written) {
        TFindData data = FileData(name, 1, 0);
        data.ftCreationTime = FileTimeFromTicks(created);
        data.ftLastWriteTime = FileTimeFromTicks(written);
        return root->AddChild(data, -1);
    };
    const uint64_t second = kFileTimeTicksPerSecond;
    TIndexedFile* a = make("a", base, base);
    // Created 59 seconds after a but written three hours later: the creation dates alone make the
    // two equal.
    TIndexedFile* b = make("b", base + 59 * second, base + 3 * 3600 * second);
    TIndexedFile* c = make("c", base + 3600 * second, base + 3 * 3600 * second + 30 * second);
    // Two hours from a in both dates, so neither can make them equal, and the earlier entry
    // compares as smaller in both directions.
    TIndexedFile* d = make("d", base + 7200 * second, base + 7200 * second);
    EXPECT_EQ(CompareEntryDates(*a, *b), 0); // created 59 s apart
    EXPECT_EQ(CompareEntryDates(*b, *c), 0); // written 30 s apart
    EXPECT_EQ(CompareEntryDates(*a, *d), -1);
    EXPECT_EQ(CompareEntryDates(*d, *a), 1);
}

} // namespace
} // namespace bh
