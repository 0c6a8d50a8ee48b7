// Deltas made by hand load over their base, found in the delta's folder.

#include "foundation/memory_stream.h"
#include "platform/exceptions.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_file_builder.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_fixture.h"

#include <filesystem>

namespace bh {
namespace {

using test::HeaderFields;
using test::RecordFields;

// Sums[0] is read back as the folder's total size and Sums[4] as its allocated size. The other
// sums keep their defaults, so only these two are worth checking after a load.
RecordFields Folder(const std::string& path, int64_t totalSize, int64_t allocated) {
    RecordFields r;
    r.Path = path;
    r.Folder = true;
    r.Attributes = 0x10;
    r.Sums[0] = totalSize;
    r.Sums[4] = allocated;
    return r;
}

// The allocated size is rounded up to whole blocks of 4096: 5000 bytes give 8192, 150 give 4096.
RecordFields File(const std::string& path, int64_t size) {
    RecordFields r;
    r.Path = path;
    r.Size = size;
    r.Allocated = (size + 4095) / 4096 * 4096;
    return r;
}

// The sums are typed in by hand and have to fit the files: 5000 + 100 = 5100 bytes, and 8192 +
// 4096 = 12288 allocated for the root.
const std::vector<RecordFields> kBaseFolders = {Folder("/data", 5100, 12288), Folder("/data/sub", 100, 4096)};
const std::vector<RecordFields> kBaseFiles = {File("/data/a.txt", 5000), File("/data/sub/b.bin", 100)};

// The artifact id is what a delta names as its base, so it has to equal DeltaFields::Base. Tests
// that change other fields keep the id, and the base is then found first and judged afterwards.
HeaderFields BaseHeader(int32_t version = 11) {
    HeaderFields h;
    h.Version = version;
    h.Serial = 0x5150;
    h.RootFolder = "/data";
    h.VolumeRoot = "/";
    h.ArtifactId = test::GuidOf(2);
    return h;
}

// The delta of the changes below: a.txt gone, b.bin grown, new.txt and sub2 added.
struct DeltaFields {
    // The layout of the delta alone; the base has its own version.
    int32_t Version = 11;
    // Entries expected after the rebuild, not the number of changes: two base folders plus sub2
    // give 3, and two base files less a.txt plus new.txt give 2.
    int64_t Folders = 3;
    int64_t Files = 2;
    std::vector<std::string> Deleted = {"/data/a.txt"};
    // The root's new sums are 150 + 50 = 200 bytes and 4096 + 4096 = 8192 allocated. The record of
    // /data/sub is left out although b.bin grew, so that one entry must come from the base.
    std::vector<RecordFields> ChangedFolders = {Folder("/data", 200, 8192), Folder("/data/sub2", 0, 0)};
    std::vector<RecordFields> ChangedFiles = {File("/data/sub/b.bin", 150), File("/data/new.txt", 50)};
    // Only a hint: the base may lie under another name in the same folder, since its id identifies
    // it.
    std::string Hint = "base.scan";
    TGUID Base = test::GuidOf(2);
    // Decides both the header's flag and the way the deleted keys are hashed; the two must agree
    // for a deletion to hit its entry.
    bool KeepCase = true;
    uint8_t HashSize = 8;
    std::string Block; // replaces the delta block when set
};

// Puts the parts in the order a delta has on disk: header, delta block with the counts, deleted
// keys, changed folders, changed files, trailer. The block's counts follow the lists, while the
// header's totals come from the fields, so a test can make the totals wrong and leave the rest
// readable.
std::string MakeDelta(const DeltaFields& d) {
    HeaderFields h = BaseHeader(d.Version);
    // Kind 1 marks a delta, which the loader reports as sakDelta.
    h.Kind = 1;
    h.Flags = d.KeepCase ? 0x8 : 0;
    h.HashSize = d.HashSize;
    h.ArtifactId = test::GuidOf(3);
    h.BaseArtifactId = d.Base;
    h.Hint = d.Hint;
    h.NumFolders = d.Folders;
    h.NumFiles = d.Files;
    std::string out = test::MakeHeader(h);
    // A block given by the test goes in unchanged, so its counts may contradict the lists after
    // it.
    out += d.Block.empty() ? test::MakeDeltaBlock(static_cast<int64_t>(d.ChangedFolders.size()),
                                                  static_cast<int64_t>(d.ChangedFiles.size()),
                                                  static_cast<int64_t>(d.Deleted.size()))
                           : d.Block;
    for (const std::string& path : d.Deleted)
        out += test::DeletedKey(path, d.KeepCase);
    for (const RecordFields& r : d.ChangedFolders)
        out += test::MakeRecord(h, r);
    for (const RecordFields& r : d.ChangedFiles)
        out += test::MakeRecord(h, r);
    // One significant folder, which ExpectRebuilt looks for after the load.
    out += test::MakeTrailer({{"/data/sub", 4096}});
    return out;
}

class SavedScanDeltaLoadTest : public test::SavedScanTest {
protected:
    // Writing under the same name again replaces the base, which the tests with several bases rely
    // on.
    void WriteBase(const std::string& name = "base.scan", HeaderFields h = BaseHeader()) {
        Write(name, test::MakeFullFile(h, kBaseFolders, kBaseFiles));
    }
    // Success is returned as text too, so that one table can hold both the cases that load and
    // those that fail.
    std::string LoadError(const DeltaFields& d) {
        try {
            TSavedScan().LoadScan(Write("changes.diff", MakeDelta(d)));
        } catch (const Exception& e) {
            return e.Message();
        }
        return "(loaded)";
    }
};

// Checks the result of the default DeltaFields over the default base: 3 folders and 2 files make
// the 5 entries. The ASSERT lines end this helper before a missing entry is dereferenced, which is
// why it returns void.
void ExpectRebuilt(const TSavedScan& scan) {
    EXPECT_EQ(scan.GetEntryCount(), 5u);
    EXPECT_EQ(scan.FindSavedEntry("/data/a.txt"), nullptr);
    ASSERT_NE(scan.FindSavedEntry("/data/sub/b.bin"), nullptr);
    EXPECT_EQ(scan.FindSavedEntry("/data/sub/b.bin")->GetSize(), 150);
    ASSERT_NE(scan.FindSavedEntry("/data/new.txt"), nullptr);
    ASSERT_NE(scan.FindSavedEntry("/data/sub2"), nullptr);
    EXPECT_TRUE(scan.FindSavedEntry("/data/sub2")->IsFolder());
    EXPECT_EQ(scan.FindSavedEntry("/data/sub")->AsFolder()->GetTotalFolderSize(), 100); // from the base
    // Taken from the delta's root record; the base alone would give 12288.
    EXPECT_EQ(scan.GetRootAllocatedSize(), 8192);
    EXPECT_EQ(scan.GetSignificantFolders().size(), 1u);
}

// Base and delta need not share a version. Bases of 9 and 11 are each paired with deltas of 9, 10
// and 11, and all six must rebuild the same entries.
TEST_F(SavedScanDeltaLoadTest, DeltasOfEachLayoutLoadOverTheirBase) {
    struct TCase {
        int32_t BaseVersion;
        int32_t DeltaVersion;
    };
    for (const TCase& c :
         {TCase{9, 9}, TCase{11, 9}, TCase{9, 10}, TCase{11, 10}, TCase{9, 11}, TCase{11, 11}}) {
        SCOPED_TRACE(std::to_string(c.BaseVersion) + "/" + std::to_string(c.DeltaVersion));
        WriteBase("base.scan", BaseHeader(c.BaseVersion));
        DeltaFields d;
        d.Version = c.DeltaVersion;
        TSavedScan scan;
        scan.LoadScan(Write("changes.diff", MakeDelta(d)));
        EXPECT_EQ(scan.GetHeader().ArtifactKind, sakDelta);
        // The loaded scan goes by the delta's name, not by that of the base it was read from.
        EXPECT_EQ(scan.GetHeader().FileName, fFolder / "changes.diff");
        ExpectRebuilt(scan);
    }
}

TEST_F(SavedScanDeltaLoadTest, TheBaseIsFoundUnderAnotherName) {
    WriteBase("renamed.scan");
    // A file that cannot be read as a scan must be passed over, not end the search for the base.
    Write("other.scan", "not a saved scan");
    TSavedScan scan;
    scan.LoadScan(Write("changes.diff", MakeDelta({})));
    ExpectRebuilt(scan);
}

// The base is valid throughout, so each message is caused by the delta. Apart from the unknown
// key, each variant changes one aspect of a delta that would load.
TEST_F(SavedScanDeltaLoadTest, FailedRebuilds) {
    auto block = [](int64_t folders, int64_t files, int64_t deleted, uint32_t version = 1) {
        return test::MakeDeltaBlock(folders, files, deleted, version);
    };
    struct TCase {
        const char* Name;
        DeltaFields Delta;
        std::string Error;
    };
    DeltaFields counts;
    // The rebuild yields 2 files where the header promises 3, which the message shows as 2/3.
    counts.Files = 3;
    DeltaFields unknownDeleted;
    // Deleting a key that the base lacks is no error as long as the totals still add up.
    unknownDeleted.Deleted = {"/data/a.txt", "/data/never"};
    DeltaFields v8;
    v8.Version = 8;
    DeltaFields hash5;
    hash5.HashSize = 5;
    DeltaFields signature;
    // Only the first four bytes change; the rest of the block stays valid.
    signature.Block = "DLTX" + block(2, 2, 1).substr(4);
    DeltaFields payload2;
    payload2.Block = block(2, 2, 1, 2);
    DeltaFields negative;
    negative.Block = block(-1, 2, 1);
    DeltaFields tooMany;
    // 2147483648 is 2^31, one more than a signed 32-bit number can hold.
    tooMany.Block = block(2, 2147483648, 1);
    DeltaFields otherBase;
    // No file in the folder has this id, and the message names both the id, 77 being 4D in hex,
    // and the hint.
    otherBase.Base = test::GuidOf(77);
    otherBase.Hint = "old.scan";
    DeltaFields folded;
    // The delta's keys are folded while the base keeps letter case. Keys made by different rules
    // could not be compared, so the base is refused.
    folded.KeepCase = false;
    const TCase cases[] = {
        {"counts", counts, "Saved-scan delta reconstructed unexpected entry counts. Folders=3/3; Files=2/3."},
        {"unknown deleted key", unknownDeleted, "(loaded)"},
        {"version 8", v8, "Unsupported saved-scan delta version."},
        {"hash size", hash5, "Saved-scan deltas require 8-byte path hashes."},
        {"signature", signature, "Unexpected saved-scan delta payload signature."},
        {"payload version", payload2, "Unsupported saved-scan delta payload version: 2"},
        {"negative", negative, "Invalid saved-scan delta folder count: -1"},
        {"too many", tooMany, "Invalid saved-scan delta file count: 2147483648"},
        {"missing base", otherBase,
         "The base scan required by this delta is missing. Base={0000004D-1234-4567-A0A1-A2A3A4A5A6A7}; "
         "Hint=\"old.scan\""},
        {"keys of the other rule", folded,
         "The base scan does not use a supported 8-byte delta-base format."},
    };
    WriteBase();
    for (const TCase& c : cases)
        EXPECT_EQ(LoadError(c.Delta), c.Error) << c.Name;
}

// A load that keeps only sizes matches the entries of a current tree as a
// whole load does, single and in batches, of a full artifact and of a delta
// rebuilt over it, and refuses a delta whose counts do not add up alike.
TEST_F(SavedScanDeltaLoadTest, ALoadOfSizesAloneMatchesAsTheWholeLoad) {
    WriteBase();
    const std::string delta = Write("changes.diff", MakeDelta({}));
    // Root, volume root and serial are those of the base, so entries meet without a comparison
    // being configured. The tree mixes entries of both artifacts with names that neither has.
    TIndexedRootFolder now(TScanTarget{.RootPath = "/data", .MountPoint = "/", .SerialNumber = 0x5150},
                           TNameComparison::Exact);
    TIndexedFolder* sub = test::AddFolder(&now, "sub");
    std::vector<TIndexedFolder*> folders = {&now, sub, test::AddFolder(&now, "sub2"),
                                            test::AddFolder(&now, "never")};
    std::vector<TIndexedFile*> files = {test::AddFile(&now, "a.txt", 1), test::AddFile(&now, "new.txt", 1),
                                        test::AddFile(sub, "b.bin", 1), test::AddFile(sub, "c.bin", 1)};
    for (const std::string& file : {fFolder / "base.scan", delta}) {
        SCOPED_TRACE(file);
        TSavedScan whole, sizes;
        whole.LoadScan(file);
        sizes.LoadScan(file, TLoadScanOptions{.Content = TSavedScanContent::ComparisonFacts});
        EXPECT_EQ(sizes.GetContent(), TSavedScanContent::ComparisonFacts);
        EXPECT_EQ(sizes.GetEntryCount(), whole.GetEntryCount());
        EXPECT_EQ(sizes.GetRootAllocatedSize(), whole.GetRootAllocatedSize());
        EXPECT_EQ(sizes.GetSignificantFolders().size(), whole.GetSignificantFolders().size());
        // The whole load supplies the expected facts, and the load of sizes must equal them in
        // batches and one at a time.
        std::vector<TSavedEntryFacts> expected, actual;
        whole.GetMatchingFacts(std::span<TIndexedFolder* const>(folders), expected);
        sizes.GetMatchingFacts(std::span<TIndexedFolder* const>(folders), actual);
        EXPECT_EQ(actual, expected);
        int found = 0;
        for (size_t i = 0; i < folders.size(); ++i) {
            EXPECT_EQ(sizes.GetMatchingFacts(folders[i]), expected[i]) << folders[i]->GetFullPath();
            // Ties the facts back to the entries themselves; a load of sizes is checked only
            // through its facts.
            EXPECT_EQ(expected[i], FactsOfSavedEntry(whole.GetMatchingFileOrFolder(folders[i])));
            found += expected[i].Found;
        }
        whole.GetMatchingFacts(std::span<TIndexedFile* const>(files), expected);
        sizes.GetMatchingFacts(std::span<TIndexedFile* const>(files), actual);
        EXPECT_EQ(actual, expected);
        // Index 2 is b.bin, which takes one block of 4096 at 100 bytes in the base as well as at
        // 150 in the delta.
        EXPECT_EQ(actual[2].AllocatedSize, 4096);
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(sizes.GetMatchingFacts(files[i]), expected[i]) << files[i]->GetFullPath();
            found += expected[i].Found;
        }
        // Both artifacts have folders and files to find, and lack some.
        EXPECT_GE(found, 4);
        // The base has 4 of the 8 items (root, sub, a.txt, b.bin) and the delta 5 (root, sub,
        // sub2, new.txt, b.bin). Equal results can therefore not come from finding everything or
        // nothing.
        EXPECT_LT(found, 8);
    }
    DeltaFields counts;
    counts.Files = 3;
    // Replaces the delta under its old name, so the path in delta now leads to the one with wrong
    // totals.
    Write("changes.diff", MakeDelta(counts));
    try {
        TSavedScan().LoadScan(delta, TLoadScanOptions{.Content = TSavedScanContent::ComparisonFacts});
        ADD_FAILURE() << "loaded";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(),
                  "Saved-scan delta reconstructed unexpected entry counts. Folders=3/3; Files=2/3.");
    }
}

// Each base keeps the id that the delta asks for, so it is found and then refused for its format
// or its identity, not reported as missing.
TEST_F(SavedScanDeltaLoadTest, BasesThatDoNotFit) {
    HeaderFields v8 = BaseHeader(8);
    WriteBase("base.scan", v8);
    EXPECT_EQ(LoadError({}), "The base scan does not use a supported 8-byte delta-base format.");
    HeaderFields short4 = BaseHeader();
    short4.HashSize = 4;
    WriteBase("base.scan", short4);
    EXPECT_EQ(LoadError({}), "The base scan does not use a supported 8-byte delta-base format.");
    HeaderFields otherRoot = BaseHeader();
    // The roots differ only in the case of one letter, and that is enough for them not to match.
    otherRoot.RootFolder = "/Data";
    WriteBase("base.scan", otherRoot);
    EXPECT_EQ(LoadError({}), "The saved-scan delta does not match its base volume and root.");
    HeaderFields otherSerial = BaseHeader();
    otherSerial.Serial = 1;
    WriteBase("base.scan", otherSerial);
    EXPECT_EQ(LoadError({}), "The saved-scan delta does not match its base volume and root.");
}

// Folded keys (files of case-insensitive trees) leave letter case out; their
// stored paths are one entry when they differ only in the case of ASCII letters.
TEST_F(SavedScanDeltaLoadTest, StoredPathsOfOneFoldedKeyCompareIgnoringAsciiCase) {
    // Both files must have the same folded key for the paths to be compared at all. The accented
    // letters fold to one key too, but the paths then differ in more than ASCII case and count as
    // a collision of two files.
    struct TCase {
        const char* Name;
        std::string Base;
        std::string Delta;
        bool Loads;
    };
    const TCase cases[] = {
        {"ASCII letters", "/data/sub/b.bin", "/data/SUB/B.bin", true},
        {"other letters", "/data/sub/\u00e9.bin", "/data/sub/\u00c9.bin", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The layouts chosen store paths in their records, which this comparison needs. Clearing
        // the flags gives the base folded keys, like those of the delta.
        HeaderFields base = BaseHeader(9);
        base.Flags = 0;
        Write("base.scan",
              test::MakeFullFile(base, kBaseFolders, {File("/data/a.txt", 5000), File(c.Base, 100)}));
        DeltaFields d;
        d.Version = 10;
        d.KeepCase = false;
        d.ChangedFiles = {File(c.Delta, 150), File("/data/new.txt", 50)};
        if (!c.Loads) {
            const std::string error = LoadError(d);
            EXPECT_EQ(error.rfind("Saved-scan delta path hash collision. Hash=", 0), 0u) << error;
            // The error quotes each path in the spelling of its own file.
            EXPECT_NE(error.find("; Base=\"" + c.Base + "\"; Delta=\"" + c.Delta + "\""), std::string::npos)
                << error;
            continue;
        }
        TSavedScan scan;
        scan.LoadScan(Write("changes.diff", MakeDelta(d)));
        // Either spelling leads to the one entry, and its size is the delta's 150, not the base's
        // 100.
        for (const std::string& path : {c.Base, c.Delta}) {
            ASSERT_NE(scan.FindSavedEntry(path), nullptr) << path;
            EXPECT_EQ(scan.FindSavedEntry(path)->GetSize(), 150) << path;
        }
    }
}

// A stream has no folder in which to look for a base, so the load is refused even though a fitting
// one has been written.
TEST_F(SavedScanDeltaLoadTest, ADeltaNeedsAFile) {
    WriteBase();
    TMemoryStream stream(MakeDelta({}));
    TSavedScan scan;
    try {
        scan.LoadScan(stream);
        ADD_FAILURE();
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), "This saved-scan delta requires delta reconstruction support.");
    }
}

TEST_F(SavedScanDeltaLoadTest, ArtifactDetails) {
    WriteBase();
    const std::string path = Write("changes.diff", MakeDelta({}));
    // Takes the numbers from the delta without a rebuild being asked for: payload version 1, and
    // counts that equal the lengths of the default lists, 2, 2 and 1.
    const TScanArtifactDetails details = TSavedScan::GetArtifactDetails(path);
    EXPECT_EQ(details.Header.FileName, path);
    // The date written inside the artifact is kept apart from the dates of the file on disk, which
    // the header's CreateDate follows below.
    EXPECT_EQ(details.RecordedDate, 45000.25);
    EXPECT_EQ(details.FileSize, static_cast<int64_t>(std::filesystem::file_size(path)));
    EXPECT_TRUE(details.HasDeltaStatistics);
    EXPECT_EQ(details.DeltaPayloadVersion, 1u);
    EXPECT_EQ(details.ChangedFolderCount, 2);
    EXPECT_EQ(details.ChangedFileCount, 2);
    EXPECT_EQ(details.DeletedEntryCount, 1);
    EXPECT_NE(details.FileModifiedDate, 0);
    // The scan's date is the file's: its creation time where the file system keeps one.
    EXPECT_EQ(details.Header.CreateDate, details.FileCreatedDate);
    EXPECT_NE(details.Header.CreateDate, 45000.25);
    // Reading the header alone must give the same date as reading the details.
    EXPECT_EQ(TSavedScan::GetHeader(path).CreateDate, details.FileCreatedDate);
    const TScanArtifactDetails full = TSavedScan::GetArtifactDetails(fFolder / "base.scan");
    // A full scan has no delta block, so the flag tells whether the change counts mean anything.
    EXPECT_FALSE(full.HasDeltaStatistics);
}

} // namespace
} // namespace bh
