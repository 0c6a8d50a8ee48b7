/*
 * Checks a folder tree that keeps sums of size, allocation, reclaimable space and counts both per
 * folder and per subtree. The tests build small or very large trees with the scan fixture's
 * helpers, change them by insertion and removal, and compare the sums of a folder and its
 * ancestors with numbers worked out by hand or with a plainly built tree. Lookups by name are
 * compared with a walk of the child lists or with a map. Batched insertion holds subtree totals
 * back until they are propagated or rebuilt, so those tests read the totals before and after that
 * step.
 */
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_fixture.h"
#include "support/diagnostic_log_reading.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <cctype>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace bh {

// Reaches the name index inside a folder. A long probe run slows lookups without making their
// answers wrong, so the tests that bound it have to read it directly.
struct TIndexedFolderTestPeer {
    static uint32_t LongestProbe(const TIndexedFolder& folder) { return folder.fNameIndex.LongestProbe(); }
};

namespace {

using test::AddFile;
using test::AddFolder;
using test::FileData;
using test::FolderData;

// The defaulted comparison covers all five fields, so one expectation checks a folder's whole set
// of totals. The tests fill it by position: size, allocated, reclaimable, files, folders.
// Reordering the fields would silently change what those braces mean.
struct TTotalsView {
    int64_t Size, Allocated, Reclaimable, Files, Folders;
    friend bool operator==(const TTotalsView&, const TTotalsView&) = default;
};

// Reads the sums of the whole subtree, not those of the folder's direct files. The folder count
// leaves out the folder itself, so a folder with nothing but files in it gives 0 there.
TTotalsView TotalsOf(const TIndexedFolder* f) {
    return {f->GetTotalFolderSize(), f->GetTotalAllocatedFolderSize(), f->GetPotentialReclaimableSize(),
            f->GetTotalFileNumber(), f->GetTotalFolderNumber()};
}

class IndexedFolderTest : public ::testing::Test {
protected:
    // The order of these three matters: fEnv reads the path of fData, and the root is made once
    // the variable points there. Destruction runs backwards, so the root ends while the variable
    // and the folder still exist.
    test::TempFolder fData;
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fData.Path()};
    std::unique_ptr<TIndexedRootFolder> fRoot = test::MakeRoot();
};

TEST_F(IndexedFolderTest, FileThreeLevelsDownRaisesEveryAncestor) {
    TIndexedFolder* a = AddFolder(fRoot.get(), "a");
    TIndexedFolder* b = AddFolder(a, "b");
    TIndexedFolder* c = AddFolder(b, "c");
    AddFile(c, "x.bin", 1000, 4096);
    EXPECT_EQ(c->GetThisFolderSize(), 1000);
    EXPECT_EQ(c->GetSize(), 1000);
    EXPECT_EQ(c->GetThisAllocatedSize(), 4096);
    // The cast gives the list one element type, which a braced list in a range for needs. The
    // file's sums are the same on all four levels, and the folder count grows by one per level: 0
    // for c, 1 for b, 2 for a, 3 for the root.
    for (TIndexedFolder* f : {c, b, a, static_cast<TIndexedFolder*>(fRoot.get())})
        EXPECT_EQ(TotalsOf(f),
                  (TTotalsView{1000, 4096, 4096, 1, f == c ? 0 : (f == b ? 1 : (f == a ? 2 : 3))}))
            << f->GetFullPath();
    // The "This" getters cover direct files alone: b holds just the folder c, so its own size
    // stays 0 while its total is 1000.
    EXPECT_EQ(b->GetThisFolderSize(), 0);
    EXPECT_EQ(fRoot->GetThisFolderFileNumber(), 0);
    EXPECT_EQ(c->GetThisFolderFileNumber(), 1);
    EXPECT_EQ(c->GetFullPath(), "/scan/a/b/c");
}

// A name is one component of a path, whoever built the tree: a name that is
// not would give an entry whose path leads somewhere else.
TEST_F(IndexedFolderTest, NamesThatAreNoPathComponentAreNeverInserted) {
    // The last name is given its length, 3, because a string built from the bare literal would
    // stop at the zero byte and become "a", which is a valid name.
    for (const std::string& name :
         {std::string("."), std::string(".."), std::string(""), std::string("../../etc/shadow"),
          std::string("a/b"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fRoot->AddChild(FolderData(name), -1), nullptr);
        EXPECT_EQ(fRoot->AddChild(FileData(name, 10), -1), nullptr);
        TPendingFolderSums pending;
        // Batched insertion is a separate entry point that builders use, so it has to refuse the
        // same names as AddChild does.
        EXPECT_EQ(fRoot->AddChildBatched(FileData(name, 10), pending, {.AuthoritativeAllocatedSize = 4096}),
                  nullptr);
    }
    // Lists and totals are both read: a refused name must leave no entry behind and must not have
    // been counted on the way.
    EXPECT_EQ(fRoot->GetFolders().size(), 0u);
    EXPECT_EQ(fRoot->GetFiles().size(), 0u);
    EXPECT_EQ(fRoot->GetTotalFolderNumber(), 0);
    EXPECT_EQ(fRoot->GetTotalFileNumber(), 0);
    EXPECT_NE(AddFile(fRoot.get(), "a\\b..", 1), nullptr) << "a backslash and dots are a Linux name's own";
}

// Case variants of one name (NTFS allows them) and names met again keep every
// lookup short: one of each group is found by the folded name, the others by
// their exact names, and a name met again is not indexed twice.
TEST_F(IndexedFolderTest, CaseVariantsAndRepeatedNamesKeepLookupsShort) {
    auto root = test::MakeRoot("/scan", TNameComparison::CaseInsensitive);
    const std::string base = "abcdefghijklmno";
    // Bit i of the number turns letter i into upper case; in ASCII the two cases lie 32 apart.
    // variant(0) is the base itself and variant(5) is "AbCdefghijklmno". Fifteen letters give
    // 32768 spellings, so the 20000 used here are all different and yet fold to one name.
    auto variant = [&](uint32_t bits) {
        std::string name = base;
        for (size_t i = 0; i < name.size(); ++i)
            if (bits & (1u << i))
                name[i] = static_cast<char>(name[i] - 32);
        return name;
    };
    std::vector<TIndexedFile*> files;
    for (uint32_t i = 0; i < 20000; ++i)
        files.push_back(AddFile(root.get(), variant(i), 1));
    // Folders of one name are not merged as files are: all 5000 stay in the list, as the size
    // check below shows.
    for (int i = 0; i < 5000; ++i)
        AddFolder(root.get(), "again");
    ASSERT_EQ(root->GetFiles().size(), 20000u);
    ASSERT_EQ(root->GetFolders().size(), 5000u);
    // Twenty thousand names that fold alike would share one hash and form a single run of that
    // length if each were filed under its folded name.
    EXPECT_LT(TIndexedFolderTestPeer::LongestProbe(*root), 64u);
    // 0x7FFF is 32767, beyond the 20000 spellings inserted, so no exact match exists and the
    // folded name leads to the first file of the group.
    EXPECT_EQ(root->FindChild(variant(0x7FFF)), files[0]);
    EXPECT_EQ(AddFile(root.get(), variant(12345), 9), files[12345]) << "the same file met twice";
    EXPECT_EQ(root->FindChild("AGAIN"), root->GetFolders()[0]);
    // The first of a group leaves: the next one in list order stands for it.
    TIndexedFilePtr removed = root->RemoveChild(variant(0x1234), true);
    // 0x1234 is 4660, a spelling that is stored as files[4660], yet files[0] leaves. Removal by
    // name takes the first child that matches under the tree's rule and does not prefer the exact
    // spelling.
    EXPECT_EQ(removed.get(), files[0]);
    // base is the spelling of the file just removed. The lookup must move on to files[1] and not
    // come back empty or with the old pointer.
    EXPECT_EQ(root->FindChild(base), files[1]);
    EXPECT_EQ(root->RemoveChild("again", true).get() != nullptr, true);
    EXPECT_EQ(root->FindChild("again"), root->GetFolders()[0]);
    EXPECT_EQ(root->GetFolders().size(), 4999u);
    EXPECT_LT(TIndexedFolderTestPeer::LongestProbe(*root), 64u);
}

// Whatever the mix of case variants, repeated names, files and folders,
// insertions and removals, the index answers as a walk of the lists would:
// the first child of the name, files before folders.
TEST_F(IndexedFolderTest, IndexAnswersLikeTheListsWithCaseVariants) {
    const TNameComparison kind = TNameComparison::CaseInsensitive;
    auto root = test::MakeRoot("/scan", kind);
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(11);
    // The digits have no case, so 40 numbers with "n" or "N" make 80 spellings. That is few enough
    // for names to collide often over the 10000 rounds. The cast to unsigned char keeps toupper
    // defined for any char value.
    auto randomName = [&] {
        std::string name = "n" + std::to_string(random() % 40);
        for (char& c : name)
            if (random() % 2)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    };
    // The reference answer, found by walking the lists with no index: files first, then folders,
    // null when neither has the name. With exactFileOnly it compares bytes and skips the folders,
    // which is the rule by which AddFile recognises a file it already holds.
    auto firstInLists = [&](const std::string& name, bool exactFileOnly) -> TIndexedFile* {
        for (TIndexedFile* f : root->GetFiles())
            if (exactFileOnly ? f->GetName() == name : SameNames(f->GetName(), name, kind))
                return f;
        if (!exactFileOnly)
            for (TIndexedFolder* f : root->GetFolders())
                if (SameNames(f->GetName(), name, kind))
                    return f;
        return nullptr;
    };
    for (int round = 0; round < 10000; ++round) {
        const std::string name = randomName();
        SCOPED_TRACE(name);
        // Of ten values, 0 to 2 remove, 3 and 4 add a folder and 5 to 9 add a file, so both lists
        // keep growing and shrinking.
        const uint32_t what = random() % 10;
        if (what < 3) {
            // The expected child is looked up before the removal, since the lists no longer hold
            // it afterwards. Null is a valid answer too: then RemoveChild has to return null as
            // well.
            TIndexedFile* expected = firstInLists(name, false);
            TIndexedFilePtr removed = root->RemoveChild(name, true);
            ASSERT_EQ(removed.get(), expected);
        } else if (what < 5) {
            AddFolder(root.get(), name);
        } else {
            // A file whose exact spelling is present must come back as the same object. With no
            // such file there is nothing to compare, and the lookup below checks the lists and the
            // index instead.
            TIndexedFile* existing = firstInLists(name, true);
            TIndexedFile* added = AddFile(root.get(), name, 1);
            ASSERT_TRUE(existing == nullptr || added == existing);
        }
        // A second random name is asked for, so a change to one group that damages the entry of
        // another is noticed as well.
        const std::string probe = randomName();
        ASSERT_EQ(root->FindChild(probe), firstInLists(probe, false)) << probe;
    }
    EXPECT_GT(root->GetFiles().size() + root->GetFolders().size(), 64u) << "the index was in use";
}

TEST_F(IndexedFolderTest, SameFileMetTwiceIsCoalescedButCaseVariantsAreTwoEntries) {
    TIndexedFile* first = AddFile(fRoot.get(), "a.txt", 10);
    // The entry met first stands and the size 99 is dropped: the total below is 10 + 5 = 15.
    EXPECT_EQ(AddFile(fRoot.get(), "a.txt", 99), first);
    TIndexedFile* upper = AddFile(fRoot.get(), "A.TXT", 5);
    EXPECT_NE(upper, first);
    EXPECT_EQ(fRoot->GetTotalFileNumber(), 2);
    EXPECT_EQ(fRoot->GetTotalFolderSize(), 15);
    const std::string text = test::DiagnosticLogText();
    EXPECT_NE(text.find("[MftTree] Coalesced duplicate file entry while the volume was changing. "
                        "Path=\"/scan/a.txt\""),
              std::string::npos);
}

TEST_F(IndexedFolderTest, HardLinkedFileAddsNothingReclaimable) {
    test::TempFolder disk;
    auto root = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(disk.Path(), 1));
    // The file occupies 4096 bytes but has two links, so deleting this name alone would free
    // nothing while the other remains. The allocation therefore counts in full and the reclaimable
    // sum stays 0.
    TIndexedFile* linked = root->AddChildEntry(FileData("l", 100, 4096), {.AuthoritativeAllocatedSize = 4096,
                                                                          .Identity = {1, 77},
                                                                          .HardLinkCount = 2,
                                                                          .PhysicalAllocatedSize = 4096,
                                                                          .ResolveHardLink = true});
    ASSERT_TRUE(linked->GetIsHardLinked());
    EXPECT_EQ(root->GetTotalAllocatedFolderSize(), 4096);
    EXPECT_EQ(root->GetPotentialReclaimableSize(), 0);
    EXPECT_EQ(root->GetThisReclaimableSize(), 0);
}

// Removal and lookup follow the tree's rule: a Linux tree keeps "CASE.TXT"
// and "Case.txt" apart, a tree of the volume readers does not.
TEST_F(IndexedFolderTest, RemovalByNameFollowsTheComparisonRule) {
    struct TCase {
        TNameComparison Rule;
        std::string Stored, Asked;
        bool Removed;
    };
    // The second row asks by full path, which removal accepts as well as a bare name. The last two
    // rows hold the same pair of UTF-8 names: the full rule folds the letter, while the ASCII rule
    // folds A to Z alone and sees two different names.
    const TCase cases[] = {
        {TNameComparison::Exact, "Case.txt", "CASE.TXT", false},
        {TNameComparison::Exact, "Case.txt", "/scan/Case.txt", true},
        {TNameComparison::CaseInsensitive, "readme.TXT", "README.txt", true},
        {TNameComparison::CaseInsensitive, "\xC3\x84.txt", "\xC3\xA4.txt", true}, // Ä / ä
        {TNameComparison::AsciiCaseInsensitive, "\xC3\x84.txt", "\xC3\xA4.txt", false},
    };
    for (const auto& c : cases) {
        auto root = test::MakeRoot("/scan", c.Rule);
        AddFile(root.get(), c.Stored, 10);
        TIndexedFilePtr removed = root->RemoveChild(c.Asked, true);
        EXPECT_EQ(removed != nullptr, c.Removed) << c.Stored << " / " << c.Asked;
        EXPECT_EQ(root->GetTotalFileNumber(), c.Removed ? 0 : 1);
        EXPECT_EQ(root->GetFiles().size(), c.Removed ? 0u : 1u);
        EXPECT_EQ(root->FindChild(c.Stored) == nullptr, c.Removed);
    }
}

TEST_F(IndexedFolderTest, RemovingAFolderTakesItsSubtreeOutOfEveryAncestor) {
    TIndexedFolder* top = AddFolder(fRoot.get(), "top");
    TIndexedFolder* doomed = AddFolder(top, "doomed");
    for (const char* name : {"1", "2", "3"})
        AddFile(doomed, name, 100);
    AddFolder(doomed, "e1");
    AddFolder(doomed, "e2");
    AddFile(top, "keep", 7);
    // At this point the root holds 307 bytes, 4 files and 4 folders: top, doomed, e1 and e2. The
    // removal takes away 300 bytes, 3 files and 3 folders, because doomed itself counts for its
    // ancestors along with e1 and e2.
    const TTotalsView before = TotalsOf(fRoot.get());
    TIndexedFilePtr taken = top->RemoveChild("/scan/top/doomed", true);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(TotalsOf(fRoot.get()),
              (TTotalsView{before.Size - 300, before.Allocated - 3 * 4096, before.Reclaimable - 3 * 4096,
                           before.Files - 3, before.Folders - 3}));
    EXPECT_EQ(TotalsOf(top), (TTotalsView{7, 4096, 4096, 1, 0}));
    EXPECT_EQ(top->FindChild("doomed"), nullptr);
    // A path whose last part does not exist gives null, not an error.
    EXPECT_EQ(top->RemoveChild("/scan/top/nothing", true), nullptr);
}

// A folder with many children keeps a hashed name index; it must agree with
// the lists through insertions, case variants and removals.
TEST_F(IndexedFolderTest, LargeFolderIndexAgreesWithItsListsThroughChanges) {
    for (TNameComparison rule : {TNameComparison::Exact, TNameComparison::CaseInsensitive}) {
        auto root = test::MakeRoot("/scan", rule);
        std::map<std::string, int64_t> model; // lower-case key for the case-insensitive rule
        std::mt19937 random(7);
        // Turns a name into the form under which the tree regards it as one child. The test names
        // are plain ASCII, so lowering ASCII letters is enough for the case-insensitive rule.
        // Under the exact rule "n5" and "N5" remain two keys.
        auto key = [rule](std::string name) {
            return rule == TNameComparison::Exact ? name : LowerCaseAscii(name);
        };
        for (int round = 0; round < 3000; ++round) {
            std::string name = "n" + std::to_string(random() % 700);
            if (random() % 3 == 0)
                name = UpperCaseAscii(name);
            if (random() % 4 == 0) {
                const bool present = model.count(key(name)) != 0;
                TIndexedFilePtr removed = root->RemoveChild(name, true);
                ASSERT_EQ(removed != nullptr, present) << name;
                model.erase(key(name));
            } else if (!model.count(key(name))) {
                const bool folder = random() % 5 == 0;
                if (folder)
                    AddFolder(root.get(), name);
                else
                    AddFile(root.get(), name, 1);
                // The value is 1 for a file and 0 for a folder, so adding up the values gives the
                // number of files expected below.
                model[key(name)] = folder ? 0 : 1;
            }
        }
        int64_t files = 0;
        for (const auto& [name, isFile] : model) {
            files += isFile;
            // The model's key is asked for, not the stored spelling: under the case-insensitive
            // rule "n12" has to find a child stored as "N12".
            const TIndexedFile* found = root->FindChild(name);
            ASSERT_NE(found, nullptr) << name;
            EXPECT_EQ(key(std::string(found->GetName())), name);
        }
        // With each key found above, equal sizes also rule out children that the model does not
        // know, such as one that a removal left behind.
        EXPECT_EQ(root->GetFiles().size() + root->GetFolders().size(), model.size());
        EXPECT_EQ(root->GetTotalFileNumber(), files);
        EXPECT_EQ(root->FindChild("absent"), nullptr);
    }
}

TEST_F(IndexedFolderTest, BatchedSumsReachTheAncestorsEvery128Insertions) {
    TIndexedFolder* parent = AddFolder(fRoot.get(), "p");
    TIndexedFolder* batched = AddFolder(parent, "b");
    TPendingFolderSums pending; // the builder's record of the folder
    auto insert = [&](int i) {
        batched->AddChildBatched(FileData("f" + std::to_string(i), 10, 4096), pending,
                                 {.AuthoritativeAllocatedSize = 4096});
    };
    for (int i = 0; i < 127; ++i)
        insert(i);
    // The folder's own sums follow each insertion at once: 127 times 10 is 1270. The totals wait,
    // even those of the batched folder itself, so code that reads totals during a batch sees old
    // numbers.
    EXPECT_EQ(batched->GetThisFolderSize(), 1270);
    EXPECT_EQ(batched->GetThisAllocatedSize(), 127 * 4096);
    EXPECT_EQ(TotalsOf(batched), (TTotalsView{0, 0, 0, 0, 0}));
    // The two folders are counted already because AddFolder does not go through the pending
    // record.
    EXPECT_EQ(TotalsOf(fRoot.get()), (TTotalsView{0, 0, 0, 0, 2}));
    // Number 127 is the 128th insertion, the one that moves the sums up: 128 times 10 gives 1280
    // on all three levels.
    insert(127);
    EXPECT_EQ(pending.ChangeCount, 0) << "the record is empty once its sums moved up";
    for (TIndexedFolder* f : {batched, parent, static_cast<TIndexedFolder*>(fRoot.get())}) {
        EXPECT_EQ(f->GetTotalFolderSize(), 1280);
        EXPECT_EQ(f->GetTotalFileNumber(), 128);
    }
    // One move counts once, however many ancestors it raises.
    EXPECT_EQ(fRoot->GetInitialScanBatchPropagationCount(), 1);

    // Thirty more, then the final rebuild gives what unbatched insertion gives.
    for (int i = 128; i < 158; ++i)
        insert(i);
    EXPECT_EQ(pending.ChangeCount, 30);
    // The pending record is not passed in, so the thirty insertions it still holds must come from
    // what the tree itself keeps. Both trees end at 1580 bytes and 158 files.
    RebuildInitialScanTotals(fRoot.get());

    auto plain = test::MakeRoot();
    TIndexedFolder* plainBatched = AddFolder(AddFolder(plain.get(), "p"), "b");
    for (int i = 0; i < 158; ++i)
        AddFile(plainBatched, "f" + std::to_string(i), 10, 4096);
    EXPECT_EQ(TotalsOf(fRoot.get()), TotalsOf(plain.get()));
    EXPECT_EQ(TotalsOf(parent), TotalsOf(plainBatched->GetParent()));
}

TEST_F(IndexedFolderTest, PendingSumsReachTheAncestorsWhenPropagated) {
    TIndexedFolder* folder = AddFolder(AddFolder(fRoot.get(), "p"), "b");
    TPendingFolderSums pending;
    // Ten insertions stay below the 128 that would move the sums by themselves, so the root still
    // shows no file until the explicit call.
    for (int i = 0; i < 10; ++i)
        folder->AddChildBatched(FileData("f" + std::to_string(i), 10, 4096), pending,
                                {.AuthoritativeAllocatedSize = 4096});
    EXPECT_EQ(fRoot->GetTotalFileNumber(), 0);
    PropagatePendingTotals(folder, pending);
    EXPECT_EQ(TotalsOf(fRoot.get()), (TTotalsView{100, 10 * 4096, 10 * 4096, 10, 2}));
    PropagatePendingTotals(folder, pending); // nothing pending: nothing moves twice
    EXPECT_EQ(TotalsOf(fRoot.get()), (TTotalsView{100, 10 * 4096, 10 * 4096, 10, 2}));
    // The second call found an empty record and is not counted as a propagation.
    EXPECT_EQ(fRoot->GetInitialScanBatchPropagationCount(), 1);
}

TEST_F(IndexedFolderTest, AllocationFromAVolumeReaderMovesIntoTheBatchedSums) {
    auto root = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(fData.Path(), 1));
    TIndexedFolder* folder = AddFolder(root.get(), "fat");
    TPendingFolderSums pending;
    // The file data carries -1 as its allocation, and the real figure comes as the last argument.
    // The folder's sum must be exactly 32768, so the -1 may not slip into it.
    TIndexedFile* file = folder->AddChildWithAllocation(FileData("f", 100, -1), pending, 32768);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetAllocatedSize(), 32768);
    EXPECT_EQ(folder->GetThisAllocatedSize(), 32768);
    EXPECT_EQ(folder->GetThisReclaimableSize(), 32768);
    // One insertion is too few to move the pending sums, so the rebuild is what brings them to the
    // root.
    RebuildInitialScanTotals(root.get());
    EXPECT_EQ(TotalsOf(root.get()), (TTotalsView{100, 32768, 32768, 1, 1}));
}

TEST_F(IndexedFolderTest, CompressedEntriesMarkEveryAncestorUntilTheyLeave) {
    TIndexedFolder* a = AddFolder(fRoot.get(), "a");
    TIndexedFolder* b = AddFolder(a, "b");
    // The archive bit is set as well, so the compressed bit has to be tested by itself and not by
    // comparing the whole attribute value.
    TIndexedFile* packed =
        b->AddChild(FileData("z", 10, 4096, FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ARCHIVE), -1);
    ASSERT_TRUE(packed->GetIsCompressed());
    for (TIndexedFolder* f : {b, a, static_cast<TIndexedFolder*>(fRoot.get())}) {
        EXPECT_TRUE(f->GetIsCompressed());
        EXPECT_EQ(f->GetTotalCompressedNumber(), 1);
    }
    // The mark on a folder has to go back with the count: once the one compressed file is gone, no
    // ancestor may stay marked.
    b->RemoveChild("z", true);
    for (TIndexedFolder* f : {b, a, static_cast<TIndexedFolder*>(fRoot.get())}) {
        EXPECT_FALSE(f->GetIsCompressed());
        EXPECT_EQ(f->GetTotalCompressedNumber(), 0);
    }
}

TEST_F(IndexedFolderTest, SnapshotsCountsAndCapacity) {
    AddFile(fRoot.get(), "f", 1);
    AddFolder(fRoot.get(), "d");
    // The list starts with two stale entries to show that the snapshot replaces what it is given:
    // one file is left, not three.
    std::vector<TIndexedFile*> files{nullptr, nullptr};
    std::vector<TIndexedFolder*> folders;
    fRoot->GetChildrenSnapshot(files, folders);
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(files[0]->GetName(), "f");
    int32_t fileCount = 0, folderCount = 0;
    fRoot->GetChildCounts(fileCount, folderCount);
    EXPECT_EQ(fileCount + folderCount, 2);

    fRoot->PrepareChildCapacity(0); // nothing for 0, also on a filled folder
    // Capacity has to be asked for before the first child is added; this root already holds a file
    // and a folder, so a real request is refused.
    EXPECT_THROW(fRoot->PrepareChildCapacity(10), EAssertionFailed);
    // A request for 300000 is cut to 262144 for the child list. The index figure, 349526, is four
    // thirds of that bound rounded up, so a huge expected count does not reserve memory in
    // proportion.
    EXPECT_EQ(TIndexedFolder::ChildListCapacity(300000), 262144u);
    EXPECT_EQ(TIndexedFolder::NameIndexCapacity(300000), 349526u);
    EXPECT_EQ(TIndexedFolder::NameIndexCapacity(0), 0u);
    EXPECT_THROW(folders[0]->Clone(), ENotSupportedException);
}

TEST_F(IndexedFolderTest, ADeepChainIsFreedWithoutRecursion) {
    TIndexedFolder* folder = AddFolder(fRoot.get(), "chain");
    // The 16384 nested folders and "chain" itself make 16385. Freeing them by nested destructor
    // calls would take a stack frame or more per level, so a chain this long could exhaust the
    // stack.
    for (int i = 0; i < 16384; ++i)
        folder = AddFolder(folder, "d");
    AddFile(folder, "leaf", 5);
    EXPECT_EQ(fRoot->GetTotalFolderNumber(), 16385);
    fRoot->DeleteChild("/scan/chain");
    EXPECT_EQ(fRoot->GetTotalFolderNumber(), 0);
    EXPECT_EQ(fRoot->GetTotalFileNumber(), 0);
}

// A root's end frees its folders on the pool, each subtree below a certain
// breadth gathered by the worker that frees it. Every folder's file list is
// the heap's: one freed twice or never shows under the sanitizers.
TEST_F(IndexedFolderTest, EveryShapeOfALargeTreeIsFreedOnceAtTheRootsEnd) {
    struct TShape {
        const char* Name;
        int Wide;   // folders side by side under the root
        int Deep;   // each of them the top of a chain this long
        int Fanout; // or, with no chain, the fanout of three levels
    };
    // The shapes make 1500, 1500, 4400 and 1884 folders; the last is 12 + 144 + 1728. They differ
    // in where the breadth lies, at the root, nowhere or on each level, and so in how the work of
    // freeing can be divided.
    const TShape shapes[] = {
        {"wide", 1500, 1, 0},
        {"one deep chain", 1, 1500, 0},
        {"wide chains", 1100, 4, 0},
        {"bushy", 0, 0, 12},
    };
    for (const TShape& shape : shapes) {
        SCOPED_TRACE(shape.Name);
        std::unique_ptr<TIndexedRootFolder> root = test::MakeRoot();
        int64_t folders = 0;
        // Gives each folder one file, so that it has a file list to free and the number of files
        // equals the number of folders.
        auto addFolder = [&](TIndexedFolder* parent, const std::string& name) {
            TIndexedFolder* folder = AddFolder(parent, name);
            AddFile(folder, "file", 1);
            ++folders;
            return folder;
        };
        for (int i = 0; i < shape.Wide; ++i) {
            TIndexedFolder* folder = addFolder(root.get(), "w" + std::to_string(i));
            // Starts at 1 because the folder just added is the first of its chain; a depth of 1
            // adds nothing more.
            for (int depth = 1; depth < shape.Deep; ++depth)
                folder = addFolder(folder, "d");
        }
        if (shape.Fanout > 0)
            for (int a = 0; a < shape.Fanout; ++a) {
                TIndexedFolder* top = addFolder(root.get(), "a" + std::to_string(a));
                for (int b = 0; b < shape.Fanout; ++b) {
                    TIndexedFolder* middle = addFolder(top, "b" + std::to_string(b));
                    for (int c = 0; c < shape.Fanout; ++c)
                        addFolder(middle, "c" + std::to_string(c));
                }
            }
        EXPECT_EQ(root->GetTotalFolderNumber(), folders);
        EXPECT_EQ(root->GetTotalFileNumber(), folders);
        root.reset();
    }
}

} // namespace
} // namespace bh
