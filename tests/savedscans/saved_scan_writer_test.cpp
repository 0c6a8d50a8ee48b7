// The full artifact's bytes, its hash size, its trailer and its refusals,
// from trees built in memory.

#include "foundation/memory_stream.h"
#include "platform/exceptions.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_file_builder.h"
#include "scan/scan_fixture.h"

#include <atomic>

namespace bh {
namespace {

using test::AddFile;
using test::AddFolder;

class SavedScanWriterTest : public test::SavedScanTest {};

// Saves into memory and returns the whole file: header, records and trailer.
std::string SaveToBytes(TIndexedRootFolder* root, const TSaveScanOptions& options = {}) {
    TMemoryStream stream;
    TSavedScan::SaveScan(root, stream, options);
    return stream.GetBytes();
}

// Returns "(saved)" when nothing is thrown, so that an unexpected success shows up as a wrong
// message.
std::string SaveError(TIndexedRootFolder* root, const TSaveScanOptions& options = {}) {
    try {
        SaveToBytes(root, options);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(saved)";
}

TEST_F(SavedScanWriterTest, RecordsFollowTheWalkInTheFormatsBytes) {
    auto root = test::MakeRoot("/scan");
    TIndexedFolder* a = AddFolder(root.get(), "a");
    TIndexedFolder* b = AddFolder(root.get(), "b");
    TIndexedFolder* a1 = AddFolder(a, "a1");
    // The sizes lie on both sides of byte limits: 255 and 65535 are the largest values of one and
    // two bytes, 300 and 70000 need two and three. A size stored in too few bytes would change the
    // record.
    AddFile(root.get(), "top", 300);
    AddFile(a1, "deep", 70000);
    AddFile(b, "x", 255);
    AddFile(a, "y", 65535, 0);

    const std::string bytes = SaveToBytes(root.get(), {.DisplayName = "Layout", .Flags = kScanFlagAutomatic});
    TMemoryStream stream(bytes);
    const TScanHeader header = TSavedScan::GetHeader(stream);
    // The caller's flag stays and the save adds the other two.
    EXPECT_EQ(header.Flags, kScanFlagAutomatic | kScanFlagKeysKeepCase | kScanFlagSerialOfMountFolder);
    EXPECT_EQ(header.VolumeSerialNumber, 0x1234u);
    EXPECT_EQ(header.NumFolders, 4);
    EXPECT_EQ(header.NumFiles, 4);
    EXPECT_EQ(header.HashSize, 3);
    EXPECT_EQ(header.ArtifactKind, sakFull);
    EXPECT_FALSE(header.ArtifactId.IsEmpty());
    EXPECT_TRUE(header.BaseArtifactId.IsEmpty());

    // The comparison starts behind the header, so the ids and names here need not match those of
    // the saved file; the hash size must, as it shapes the records.
    test::HeaderFields h;
    h.HashSize = 3;
    // The figures are read from the live tree, so the test checks how they are written and not how
    // they are added up.
    auto folder = [](const TIndexedFolder* f) {
        test::RecordFields r;
        r.Path = f->GetFullPath();
        r.Folder = true;
        r.Attributes = f->GetAttributes();
        r.Size = f->GetSize();
        r.Allocated = f->GetDisplayAllocatedSize();
        const int64_t sums[9] = {f->GetTotalFolderSize(),          f->GetTotalFileNumber(),
                                 f->GetTotalFolderNumber(),        f->GetTotalCompressedNumber(),
                                 f->GetTotalAllocatedFolderSize(), f->GetThisFolderSize(),
                                 f->GetThisAllocatedSize(),        f->GetThisFolderFileNumber(),
                                 f->GetThisFolderSubfolderNumber()};
        std::copy(std::begin(sums), std::end(sums), r.Sums);
        return r;
    };
    auto file = [&](TIndexedFolder* parent, const char* name) {
        const TIndexedFile* e = parent->FindChild(name);
        test::RecordFields r;
        r.Path = e->GetFullPath();
        r.Attributes = e->GetAttributes();
        r.Size = e->GetSize();
        r.Allocated = e->GetDisplayAllocatedSize();
        return r;
    };
    // Folders depth first, each before its subfolders; files folder by folder.
    std::string expected;
    // The cast gives the list a single element type; with the root's own pointer type among the
    // others the loop would not compile.
    for (const TIndexedFolder* f : {static_cast<TIndexedFolder*>(root.get()), a, a1, b})
        expected += test::MakeRecord(h, folder(f));
    expected += test::MakeRecord(h, file(root.get(), "top"));
    // "y" comes before "deep" although it was added later, because the files of a folder precede
    // those of its subfolders.
    expected += test::MakeRecord(h, file(a, "y"));
    expected += test::MakeRecord(h, file(a1, "deep"));
    expected += test::MakeRecord(h, file(b, "x"));
    // The root is left out. "a" and "a1" have equal allocated sizes, since "y" adds 0, so the path
    // decides and puts "/scan/a" first.
    expected += test::MakeTrailer({{"/scan/a", a->GetTotalAllocatedFolderSize()},
                                   {"/scan/a/a1", a1->GetTotalAllocatedFolderSize()},
                                   {"/scan/b", b->GetTotalAllocatedFolderSize()}});
    // GetHeader left the stream at the first record, so its position marks where the expected
    // bytes begin.
    EXPECT_EQ(bytes.substr(static_cast<size_t>(stream.GetPosition())), expected);
}

TEST_F(SavedScanWriterTest, EqualKeysAreRefusedWithBothEntries) {
    // One path twice: a folder and a file of one name.
    auto exact = test::MakeRoot("/scan");
    AddFolder(exact.get(), "x");
    AddFile(exact.get(), "x", 2);
    // A longer hash cannot help here, because both entries have the same path, so the refusal must
    // come with either length.
    for (bool full : {false, true}) {
        const std::string error = SaveError(exact.get(), {.ForceFullHash = full});
        // Finding the text at position 0 tests how the message begins and leaves the hash value
        // open.
        EXPECT_EQ(error.rfind("Saved scan contains the same path more than once. Hash=", 0), 0u) << error;
        EXPECT_NE(error.find("; First=folder \"/scan/x\"; Second=file \"/scan/x\""), std::string::npos)
            << error;
    }
}

TEST_F(SavedScanWriterTest, CaseTwinsKeepTheirCaseInAnyTree) {
    // An exact tree keeps case twins apart by its rule.
    auto exact = test::MakeRoot("/scan");
    AddFile(exact.get(), "Makefile", 1);
    AddFile(exact.get(), "makefile", 2);
    // A case-insensitive tree folds its keys, unless it holds case twins.
    auto folded = test::MakeRoot("/scan", TNameComparison::CaseInsensitive);
    AddFile(AddFolder(folded.get(), "Src"), "Main.c", 1);
    // Folded, "/scan/A/x" and "/scan/a/X" would have the same key, so this tree has to keep case
    // despite its comparison rule.
    auto twins = test::MakeRoot("/scan", TNameComparison::CaseInsensitive);
    AddFile(AddFolder(twins.get(), "A"), "x", 1);
    AddFile(AddFolder(twins.get(), "a"), "X", 2);
    struct TCase {
        TIndexedRootFolder* Root;
        bool KeepCase;
        std::string Path;
        std::string OtherCase;
    };
    // "/scan/A/X" mixes the folder of one twin with the file name of the other. It is no path of
    // the tree, so only folded keys would find it.
    for (const TCase& c : {TCase{exact.get(), true, "/scan/Makefile", "/scan/MAKEFILE"},
                           TCase{folded.get(), false, "/scan/Src/Main.c", "/SCAN/SRC/MAIN.C"},
                           TCase{twins.get(), true, "/scan/a/X", "/scan/A/X"}}) {
        for (bool full : {false, true}) {
            TMemoryStream stream(SaveToBytes(c.Root, {.ForceFullHash = full}));
            TSavedScan scan;
            scan.LoadScan(stream);
            EXPECT_EQ((scan.GetHeader().Flags & kScanFlagKeysKeepCase) != 0, c.KeepCase) << c.Path;
            ASSERT_NE(scan.FindSavedEntry(c.Path), nullptr) << c.Path;
            EXPECT_EQ(scan.FindSavedEntry(c.OtherCase) != nullptr, !c.KeepCase) << c.OtherCase;
        }
    }
}

TEST_F(SavedScanWriterTest, TheTrailerKeepsTheThousandLargestFolders) {
    auto root = test::MakeRoot("/scan");
    // 1001 folders: sizes 1..1000 and one more of size 1 whose path sorts last.
    for (int i = 1; i <= 1000; ++i)
        AddFile(AddFolder(root.get(), "f" + std::to_string(10000 + i)), "x", 0, i);
    // "g" and "f10001" both have size 1 and compete for the last of the 1000 places. "f10001"
    // sorts first, so "g" drops out.
    AddFile(AddFolder(root.get(), "g"), "x", 0, 1);
    TMemoryStream stream(SaveToBytes(root.get()));
    TSavedScan scan;
    scan.LoadScan(stream);
    const auto folders = scan.GetSignificantFolders();
    ASSERT_EQ(folders.size(), 1000u);
    EXPECT_EQ(folders.front().Path, "/scan/f11000");
    EXPECT_EQ(folders.front().AllocatedSize, 1000);
    EXPECT_EQ(folders.back().Path, "/scan/f10001");
    for (const auto& f : folders)
        EXPECT_NE(f.Path, "/scan/g");
    // Equal sizes: path ascending, ASCII letters without case.
    auto ties = test::MakeRoot("/scan");
    // The names are added out of order, with "b" before "B", so neither the order of adding nor a
    // plain byte order gives the expected list. The two that differ only in case are then put in
    // byte order, "B" first.
    for (const char* name : {"b", "C", "a", "B"})
        AddFile(AddFolder(ties.get(), name), "x", 0, 7);
    TMemoryStream tieStream(SaveToBytes(ties.get()));
    // The scan already holds 1000 folders from the first load; the second load must replace them,
    // leaving four.
    scan.LoadScan(tieStream);
    std::vector<std::string> order;
    for (const auto& f : scan.GetSignificantFolders())
        order.push_back(f.Path);
    EXPECT_EQ(order, (std::vector<std::string>{"/scan/a", "/scan/B", "/scan/b", "/scan/C"}));
}

TEST_F(SavedScanWriterTest, DisplayNameKindAndCancellation) {
    auto root = test::MakeRoot("/scan");
    AddFile(root.get(), "x", 1);
    TMemoryStream stream(SaveToBytes(root.get(), {.DisplayName = std::string(300, 'n')}));
    // A display name that is too long is cut to 255 characters and not refused.
    EXPECT_EQ(TSavedScan::GetHeader(stream).DisplayName, std::string(255, 'n'));

    TScanArtifactMetadata delta;
    delta.ArtifactKind = sakDelta;
    TMemoryStream out;
    try {
        TSavedScan::SaveScan(root.get(), out, delta, {});
        ADD_FAILURE();
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), "A full saved-scan payload must use the full artifact kind.");
    }
    // Ids and names supplied by the caller have to reach the header unchanged, in place of newly
    // made ones.
    TScanArtifactMetadata given = CreateScanArtifactMetadata();
    given.ScheduleId = test::GuidOf(5);
    given.ScheduleName = "Nightly";
    TSavedScan::SaveScan(root.get(), out, given, {});
    const TScanHeader header = TSavedScan::GetHeader(out);
    EXPECT_EQ(header.ArtifactId, given.ArtifactId);
    EXPECT_EQ(header.ScheduleId, given.ScheduleId);
    EXPECT_EQ(header.ScheduleName, "Nightly");

    // Every check, on any thread, may cancel; the tree is free again afterwards.
    std::atomic<int> checks{0};
    // The count never falls below zero, so this run cancels nothing and only finds out how many
    // checks a save makes.
    TSavedScan::SaveScan(root.get(), fFolder / "counted.scan", {.IsCancelled = [&] { return ++checks < 0; }});
    ASSERT_GT(checks.load(), 5);
    // Cancels at each check in turn. This relies on every later save making at least as many
    // checks as the counted one.
    for (int at = 1; at <= checks; ++at) {
        std::atomic<int> calls{0};
        std::atomic<bool> heldTheTree{false};
        TSaveScanOptions options;
        options.IsCancelled = [&] {
            if (root->HasStableReader())
                heldTheTree = true;
            // Once the chosen check is reached, all later ones answer yes too, so other threads
            // also see the cancellation.
            return ++calls >= at;
        };
        try {
            TSavedScan::SaveScan(root.get(), fFolder / "cancelled.scan", options);
            ADD_FAILURE() << at;
        } catch (const EAbort& e) {
            EXPECT_EQ(e.Message(), "Save scan cancelled");
        }
        // The first two checks run before the tree is held, so only a save cancelled at the third
        // or later has seen the hold.
        EXPECT_EQ(heldTheTree.load(), at > 2) << at; // the file, then the render check first
        // The hold must end on the exception path too, or the tree would stay held after a
        // cancelled save.
        EXPECT_FALSE(root->HasStableReader());
    }
}

} // namespace
} // namespace bh
