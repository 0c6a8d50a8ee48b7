// Deltas of a real folder against a full base: loaded, they equal a full
// save of the folder as it is now.

#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "savedscans/path_hash.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_file_builder.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_fixture.h"

#include <filesystem>

namespace bh {
namespace {

using test::AllEntries;
using test::ScanFolder;

namespace fs = std::filesystem;

// Fixture holding a small tree on disk and a full base scan of it, saved before a test changes
// anything. The tests then rescan the tree, or build one in memory, and try to save a delta
// against fBase.
class SavedScanDeltaWriterTest : public test::SavedScanTest {
protected:
    SavedScanDeltaWriterTest() {
        fFolder.WriteFile("tree/keep.txt", "unchanged");
        fFolder.WriteFile("tree/grows.bin", std::string(100, 'g'));
        fFolder.WriteFile("tree/gone.txt", "removed later");
        fFolder.WriteFile("tree/sub/inner.txt", std::string(7000, 'i'));
        fFolder.WriteFile("tree/becomes-file/child.txt", "child");
        fFolder.WriteFile("tree/old-folder/a/b.txt", "b");
        // The base lies beside the scanned folder, not in it, so saving scans and deltas does not
        // alter the tree they describe.
        fBase = fFolder / "base.scan";
        auto root = ScanFolder(Tree());
        TScanArtifactMetadata artifact = CreateScanArtifactMetadata();
        // The same id as in Scheduled(). With another one TrySaveDelta refuses the base as
        // belonging to a different schedule.
        artifact.ScheduleId = test::GuidOf(8);
        // ForceFullHash gives the base 8-byte keys. A plain save of this small tree gets shorter
        // ones, and such a base is refused, as AttemptsThatFallBack shows.
        TSavedScan::SaveScan(root.get(), fBase, artifact,
                             {.Flags = kScanFlagScheduled, .ForceFullHash = true});
    }

    std::string Tree() const { return fFolder / "tree"; }

    // Makes one change of each kind: a file removed, one grown from 100 to 20000 bytes, files
    // added in a new and in an existing folder, a folder turned into a file, and a nested folder
    // removed. keep.txt and sub/inner.txt stay as they were. A test must scan again afterwards to
    // see any of it.
    void ChangeTheTree() const {
        fs::remove(fFolder / "tree/gone.txt");
        fFolder.WriteFile("tree/grows.bin", std::string(20000, 'g'));
        fFolder.WriteFile("tree/new/added.txt", "added");
        fFolder.WriteFile("tree/sub/added-too.txt", "added");
        // The folder has to go first, as a file cannot be written under a name that a folder still
        // holds. The path then exists both in the base and now, but with another type.
        fs::remove_all(fFolder / "tree/becomes-file");
        fFolder.WriteFile("tree/becomes-file", "now a file");
        fs::remove_all(fFolder / "tree/old-folder");
    }

    TScanArtifactMetadata Scheduled() const {
        TScanArtifactMetadata artifact;
        artifact.ScheduleId = test::GuidOf(8);
        artifact.ScheduleName = "Nightly";
        return artifact;
    }

    // Tries a delta against fBase and passes on the result, with the cause of a refusal in
    // `reason`. The ratio is a fraction of the base's size: 0.01 allows 1%, while the default of
    // 100 allows a hundred times the base, so that size does not matter for these tiny scans. A
    // null artifact stands for Scheduled().
    bool TryDelta(TIndexedRootFolder* root, const std::string& deltaName, std::string& reason,
                  double ratio = 100, const TScanArtifactMetadata* artifact = nullptr) {
        return TSavedScan::TrySaveDelta(root, fBase, fFolder / deltaName, artifact ? *artifact : Scheduled(),
                                        {.Flags = kScanFlagScheduled, .MaximumBaseSizeRatio = ratio}, reason);
    }

    std::string fBase;
};

TEST_F(SavedScanDeltaWriterTest, ADeltaLoadsEqualToAFullSaveOfTheNewTree) {
    ChangeTheTree();
    auto root = ScanFolder(Tree());
    std::string reason;
    ASSERT_TRUE(TryDelta(root.get(), "changes.diff", reason)) << reason;
    EXPECT_EQ(reason, "");

    const TScanArtifactDetails details = TSavedScan::GetArtifactDetails(fFolder / "changes.diff");
    EXPECT_EQ(details.Header.ArtifactKind, sakDelta);
    EXPECT_EQ(details.Header.HashSize, 8);
    EXPECT_EQ(details.Header.BaseFileNameHint, "base.scan");
    // The id ties the delta to its base; the file name above is a mere hint, which the renaming
    // further down makes stale.
    EXPECT_EQ(details.Header.BaseArtifactId, TSavedScan::GetHeader(fBase).ArtifactId);
    EXPECT_EQ(details.Header.ScheduleName, "Nightly");
    // TryDelta passes kScanFlagScheduled alone; the other two flags are added by the save.
    EXPECT_EQ(details.Header.Flags,
              kScanFlagScheduled | kScanFlagKeysKeepCase | kScanFlagSerialOfMountFolder);
    // gone.txt, old-folder, old-folder/a, old-folder/a/b.txt, becomes-file/child.txt.
    EXPECT_EQ(details.DeletedEntryCount, 5);
    // The root, sub, new; grows.bin, new/added.txt, sub/added-too.txt, becomes-file.
    EXPECT_EQ(details.ChangedFolderCount, 3);
    // The path becomes-file counts here as a changed file and not among the deletions, though the
    // folder of that name is gone: 3 folders, 4 files and 5 deletions in all.
    EXPECT_EQ(details.ChangedFileCount, 4);

    // Saved from the same scanned root as the delta, so the two files describe one state of the
    // tree and can differ just by the way they were stored.
    TSavedScan::SaveScan(root.get(), fFolder / "full.scan", {});
    TSavedScan delta, full;
    delta.LoadScan(fFolder / "changes.diff");
    full.LoadScan(fFolder / "full.scan");
    // The loop below goes from the tree to the saved scans and would not notice a surplus entry,
    // such as a deleted file brought back from the base. Equal counts rule that out.
    EXPECT_EQ(delta.GetEntryCount(), full.GetEntryCount());
    EXPECT_EQ(delta.GetRootAllocatedSize(), full.GetRootAllocatedSize());
    EXPECT_EQ(delta.GetSignificantFolders(), full.GetSignificantFolders());
    for (TIndexedFile* entry : AllEntries(*root)) {
        test::ExpectSameStoredFields(*entry, delta.GetMatchingFileOrFolder(entry));
        test::ExpectSameStoredFields(*entry, full.GetMatchingFileOrFolder(entry));
    }
    EXPECT_FALSE(delta.FindSavedEntry(fFolder / "tree/becomes-file")->IsFolder());
    EXPECT_EQ(delta.FindSavedEntry(fFolder / "tree/gone.txt"), nullptr);

    // A renamed base is found in the delta's folder; a missing one is named.
    fs::rename(fBase, fFolder / "renamed.scan");
    // The hint still says base.scan, which no longer exists, so the base has to be recognised by
    // its artifact id among the files of the folder.
    TSavedScan again;
    again.LoadScan(fFolder / "changes.diff");
    EXPECT_EQ(again.GetEntryCount(), full.GetEntryCount());
    fs::remove(fFolder / "renamed.scan");
    try {
        // full.scan is still in the folder and is a full scan of the same root, but it is not the
        // base named by the delta and must not be taken for it.
        TSavedScan().LoadScan(fFolder / "changes.diff");
        ADD_FAILURE();
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), "The base scan required by this delta is missing. Base=" +
                                   GuidToString(details.Header.BaseArtifactId) + "; Hint=\"base.scan\"");
    }
}

// The tree is scanned anew without a change. No folder may count as changed either, which holds
// only if the sums kept for folders come out as they did in the base.
TEST_F(SavedScanDeltaWriterTest, AnUnchangedTreeGivesAnEmptyDelta) {
    auto root = ScanFolder(Tree());
    std::string reason;
    ASSERT_TRUE(TryDelta(root.get(), "same.diff", reason)) << reason;
    const TScanArtifactDetails details = TSavedScan::GetArtifactDetails(fFolder / "same.diff");
    EXPECT_EQ(details.ChangedFolderCount, 0);
    EXPECT_EQ(details.ChangedFileCount, 0);
    EXPECT_EQ(details.DeletedEntryCount, 0);
}

// Each refusal returns false with a reason and leaves no file at the delta's path, so that a
// caller can save a full scan instead.
TEST_F(SavedScanDeltaWriterTest, AttemptsThatFallBack) {
    auto root = ScanFolder(Tree());
    // Taken now, because the base is overwritten and removed further down.
    const int64_t baseSize = GetFileSizeFromPath(fBase);
    TScanArtifactMetadata otherSchedule;
    otherSchedule.ScheduleId = test::GuidOf(9);
    struct TCase {
        const char* Name;
        double Ratio;
        const TScanArtifactMetadata* Artifact;
        std::string ReasonStart;
    };
    const TCase cases[] = {
        {"ratio", 0, nullptr, "The maximum delta-to-base size ratio must be positive."},
        {"schedule", 100, &otherSchedule, "The selected base belongs to a different schedule."},
        {"size", 0.01, nullptr, "Delta size "},
    };
    for (const TCase& c : cases) {
        // A file already at the target must be gone after the failed attempt too; otherwise an
        // outdated delta could be taken for the new one.
        fFolder.WriteFile("attempt.diff", "stale");
        std::string reason;
        EXPECT_FALSE(TryDelta(root.get(), "attempt.diff", reason, c.Ratio, c.Artifact)) << c.Name;
        // rfind with position 0 can match at the start only, so this is a prefix test. The size
        // message goes on with numbers that are not fixed here.
        EXPECT_EQ(reason.rfind(c.ReasonStart, 0), 0u) << reason;
        EXPECT_FALSE(fs::exists(fFolder / "attempt.diff")) << c.Name;
    }
    std::string reason;
    EXPECT_FALSE(TryDelta(root.get(), "attempt.diff", reason, 0.01));
    // The ratio 0.01 is shown to the user as 1%, next to the size in bytes of the whole base file.
    EXPECT_NE(reason.find("bytes reached 1% of base size " + std::to_string(baseSize) + " bytes."),
              std::string::npos)
        << reason;

    // A base that cannot be one: short keys, another root, no file at all.
    TSavedScan::SaveScan(root.get(), fBase, {});
    // `root` is unchanged through these last attempts; what varies is the file at fBase, which is
    // replaced twice and then removed.
    EXPECT_FALSE(TryDelta(root.get(), "attempt.diff", reason));
    EXPECT_EQ(reason, "The selected base is not a supported full scan with 8-byte hashes.");
    auto other = ScanFolder(fFolder / "tree/sub");
    // The schedule and the key length are right this time, so the root folder is the one thing
    // left to refuse.
    TSavedScan::SaveScan(other.get(), fBase, Scheduled(), {.ForceFullHash = true});
    EXPECT_FALSE(TryDelta(root.get(), "attempt.diff", reason));
    EXPECT_EQ(reason, "The current scan no longer matches the base volume and root.");
    fs::remove(fBase);
    EXPECT_FALSE(TryDelta(root.get(), "attempt.diff", reason));
    EXPECT_EQ(reason.rfind("Cannot open file", 0), 0u) << reason;
    EXPECT_FALSE(fs::exists(fFolder / "attempt.diff"));
}

// A base that stores paths (version 9) of a case-insensitive tree names an
// entry in another letter case than the tree does now: one entry, no conflict.
TEST_F(SavedScanDeltaWriterTest, AVersion9BaseOfFoldedKeysMatchesPathsIgnoringCase) {
    test::HeaderFields h;
    h.Version = 9;
    // Without kScanFlagKeysKeepCase the keys of this base are those of folded paths, so /data/SUB
    // and /data/sub have the same key.
    h.Flags = 0;
    // Serial number, root and volume root repeat those of the target below; a base of another
    // volume or root would be refused before any entry is compared.
    h.Serial = 0x5150;
    h.RootFolder = "/data";
    h.VolumeRoot = "/";
    h.ArtifactId = test::GuidOf(2);
    h.ScheduleId = test::GuidOf(8);
    test::RecordFields data{.Path = "/data", .Folder = true, .Attributes = 0x10};
    test::RecordFields sub{.Path = "/data/SUB", .Folder = true, .Attributes = 0x10};
    test::RecordFields file{.Path = "/data/SUB/B.bin", .Size = 100, .Allocated = 4096};
    // Replaces the base that the constructor saved, since fBase is this same path.
    fFolder.WriteFile("base.scan", test::MakeFullFile(h, {data, sub}, {file}));

    auto root = std::make_unique<TIndexedRootFolder>(
        TScanTarget{.RootPath = "/data", .MountPoint = "/", .SerialNumber = 0x5150},
        TNameComparison::CaseInsensitive);
    // The same file in other letters, grown from 100 to 200 bytes. Were the two spellings seen as
    // two entries with one key, the attempt would end in a conflict instead of a delta.
    test::AddFile(test::AddFolder(root.get(), "sub"), "b.bin", 200, 4096);
    std::string reason;
    ASSERT_TRUE(TryDelta(root.get(), "case.diff", reason)) << reason;
    TSavedScan delta;
    delta.LoadScan(fFolder / "case.diff");
    ASSERT_NE(delta.FindSavedEntry("/data/sub/b.bin"), nullptr);
    // 200 is the size in the delta; 100 would mean that the base's record had won.
    EXPECT_EQ(delta.FindSavedEntry("/data/sub/b.bin")->GetSize(), 200);
}

// A tree in memory below /data: a folder "sub", files in it or the root,
// each with its size, allocation and attributes, and empty folders in the
// root, which go in however many share a name.
struct TMemoryFile {
    std::string Path;
    int64_t Size = 100;
    int64_t Allocated = 4096;
    DWORD Attributes = FILE_ATTRIBUTE_NORMAL;
};

// Builds the tree without touching the disk, which gives exact control over sizes, allocations and
// attributes. Its serial number and roots are the same on every call, so a scan saved from one
// tree can be the base for the next.
std::unique_ptr<TIndexedRootFolder> MemoryTree(const std::vector<TMemoryFile>& files,
                                               DWORD subAttributes = FILE_ATTRIBUTE_DIRECTORY,
                                               const std::vector<std::string>& folders = {}) {
    auto root = std::make_unique<TIndexedRootFolder>(
        TScanTarget{.RootPath = "/data", .MountPoint = "/", .SerialNumber = 0x5150}, TNameComparison::Exact);
    TIndexedFolder* sub =
        static_cast<TIndexedFolder*>(root->AddChild(test::FolderData("sub", subAttributes), -1));
    for (const TMemoryFile& file : files) {
        // A path starting with "sub/" goes into that folder under the rest of its name,
        // "sub/b.bin" as "b.bin"; anything else goes into the root under its whole path.
        const bool inSub = file.Path.rfind("sub/", 0) == 0;
        (inSub ? sub : root.get())
            ->AddChild(test::FileData(inSub ? file.Path.substr(4) : file.Path, file.Size, file.Allocated,
                                      file.Attributes),
                       -1);
    }
    for (const std::string& name : folders)
        root->AddChild(test::FolderData(name), -1);
    return root;
}

// Each field a record stores makes its entry changed, and nothing else does.
TEST_F(SavedScanDeltaWriterTest, EachStoredFieldOfAnEntryMakesItChanged) {
    // a.txt is the same in every case, so it would show up as one changed file too many if
    // unchanged entries were written.
    const std::vector<TMemoryFile> files = {{"sub/b.bin"}, {"a.txt", 5000, 8192}};
    TSavedScan::SaveScan(MemoryTree(files).get(), fBase, Scheduled(),
                         {.Flags = kScanFlagScheduled, .ForceFullHash = true});
    struct TCase {
        const char* Name;
        TMemoryFile Changed; // replaces sub/b.bin
        DWORD SubAttributes;
        int64_t Folders;
        int64_t Files;
    };
    const DWORD folder = FILE_ATTRIBUTE_DIRECTORY;
    // A case gives the counts it expects. With "size", b.bin grows from 100 to 101 bytes, so sub
    // and the root get new sums: 2 folders and 1 file. Attributes are not summed up, so a change
    // of them stays with its own entry.
    const TCase cases[] = {
        {"nothing", {"sub/b.bin"}, folder, 0, 0},
        // The sums of the folders above change with a size or an allocation.
        {"size", {"sub/b.bin", 101}, folder, 2, 1},
        {"allocation", {"sub/b.bin", 100, 8192}, folder, 2, 1},
        {"file attributes", {"sub/b.bin", 100, 4096, FILE_ATTRIBUTE_HIDDEN}, folder, 0, 1},
        {"folder attributes", {"sub/b.bin"}, folder | FILE_ATTRIBUTE_HIDDEN, 1, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TMemoryFile> now = files;
        // Relies on sub/b.bin being the first in `files`.
        now[0] = c.Changed;
        std::string reason;
        // The temporary tree lives until the call has returned, which is as long as its raw
        // pointer is used.
        ASSERT_TRUE(TryDelta(MemoryTree(now, c.SubAttributes).get(), "fields.diff", reason)) << reason;
        const TScanArtifactDetails details = TSavedScan::GetArtifactDetails(fFolder / "fields.diff");
        EXPECT_EQ(details.ChangedFolderCount, c.Folders);
        EXPECT_EQ(details.ChangedFileCount, c.Files);
        EXPECT_EQ(details.DeletedEntryCount, 0);
    }
}

// Two entries of one path (folders of one name) are named, whether the base
// has the path or not, the smallest key first.
TEST_F(SavedScanDeltaWriterTest, TwoEntriesOfOneKeyFallBackNamingThem) {
    TSavedScan::SaveScan(MemoryTree({{"b.txt"}}, FILE_ATTRIBUTE_DIRECTORY, {"old"}).get(), fBase, Scheduled(),
                         {.Flags = kScanFlagScheduled, .ForceFullHash = true});
    const uint64_t inBase = ComputePathHash("/data/old", TPathKeys::KeepCase);
    const uint64_t added = ComputePathHash("/data/new", TPathKeys::KeepCase);
    // The expected text names one path twice, because both entries really have the same path and
    // not two paths that happen to share a hash.
    auto named = [](uint64_t key, const std::string& path) {
        return "Current scan contains duplicate 8-byte path hashes. Hash=" + PathHashToHex(key) +
               "; First=\"" + path + "\"; Second=\"" + path + "\"";
    };
    struct TCase {
        const char* Name;
        std::vector<std::string> Folders;
        std::string Reason;
    };
    // The base holds "old" but not "new". In the last case both are doubled, and the one with the
    // smaller hash is reported, whatever the order in which the folders were added.
    const TCase cases[] = {
        {"in the base", {"old", "old"}, named(inBase, "/data/old")},
        {"new", {"old", "new", "new"}, named(added, "/data/new")},
        {"both",
         {"new", "old", "new", "old"},
         inBase < added ? named(inBase, "/data/old") : named(added, "/data/new")},
    };
    for (const TCase& c : cases) {
        std::string reason;
        EXPECT_FALSE(TryDelta(MemoryTree({{"b.txt"}}, FILE_ATTRIBUTE_DIRECTORY, c.Folders).get(),
                              "twice.diff", reason))
            << c.Name;
        EXPECT_EQ(reason, c.Reason) << c.Name;
    }
}

// Cancelling throws EAbort instead of returning false, and leaves `reason` empty. A caller that
// saves a full scan after a refusal is thus not led to do so for a user who wanted to stop.
TEST_F(SavedScanDeltaWriterTest, CancellationIsNoFallback) {
    auto root = ScanFolder(Tree());
    std::string reason;
    TSaveDeltaOptions options;
    options.IsCancelled = [] { return true; };
    EXPECT_THROW(
        TSavedScan::TrySaveDelta(root.get(), fBase, fFolder / "x.diff", Scheduled(), options, reason),
        EAbort);
    EXPECT_EQ(reason, "");
}

} // namespace
} // namespace bh
