// Building scan trees from the NTFS reader: the fixture volumes against the
// manifests taken from them mounted, hard links, metafiles, damaged records,
// cancellation and failures, and the sizes settled on a mounted volume or
// left to the records of an image.

#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "scan/file_filters.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "scan/ntfs_tree_build.h"
#include "scan/scan_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "volume/ntfs_damage_cases.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader_support.h"
#include "volume/volume_test_support.h"

#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <unistd.h>

namespace bh {
namespace {

using namespace ntfs;
using test::NtfsRecordBuilder;
using test::TManifestEntry;

// Handed to the root as the volume's serial number; the identities of hard-linked files are
// expected to carry it back.
constexpr uint32_t kSerial = 0x5EED1234;

// A root for a volume read from an image; names compare as on NTFS.
std::unique_ptr<TIndexedRootFolder> NewRoot(const std::string& path = "/vol") {
    // The path is a parameter because sizes are measured below it: a mounted volume needs its
    // mount point here, an image any name will do.
    return std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = path, .SerialNumber = kSerial},
                                                TNameComparison::CaseInsensitive);
}

// Every entry below the root, by its path relative to the root.
std::map<std::string, TIndexedFile*> TreeEntries(TIndexedRootFolder& root) {
    // Cut off each full path, so that the keys read like the manifest's paths: "/vol/links/a"
    // becomes "links/a".
    const std::string prefix = root.GetFullPath() + "/";
    std::map<std::string, TIndexedFile*> entries;
    // A path that turns up twice fails the test here; without the check the map would quietly keep
    // the first entry and hide the second.
    auto add = [&](TIndexedFile* entry) {
        EXPECT_TRUE(entries.emplace(entry->GetFullPath().substr(prefix.size()), entry).second)
            << entry->GetFullPath();
        return itwaContinue;
    };
    // The root is passed over because its own path is shorter than the prefix: "/vol" has four
    // characters, the prefix five, and substr would throw.
    WalkIndexedTree(
        &root, [&](TIndexedFolder* folder, int32_t) { return folder == &root ? itwaContinue : add(folder); },
        [&](TIndexedFile* file, int32_t) { return add(file); }, nullptr, nullptr, itcaDirect);
    return entries;
}

// Every folder's totals are the sums of what lies below it; the root's shared
// allocation is that of its hard-linked files.
void ExpectTotalsAddUp(TIndexedRootFolder& root) {
    const auto entries = TreeEntries(root);
    int64_t shared = 0;
    // Keyed by the file's identity, so a file with many names adds its allocation once: the 45
    // names of many/target.bin give 16384, not 45 times that.
    std::map<uint64_t, int64_t> physical;
    for (const auto& [path, entry] : entries)
        if (auto info = root.GetHardLinkInfo(*entry))
            physical[info->Identity.FileReference] = info->AllocatedSize;
    for (const auto& [reference, size] : physical)
        shared += size;
    EXPECT_EQ(root.GetSharedAllocatedSize(), shared);
    WalkIndexedTree(
        &root,
        [&](TIndexedFolder* folder, int32_t) {
            // The trailing slash keeps siblings apart: "links/a/" does not match "links/ab/x". It
            // also keeps a folder out of its own totals, since its path has no slash at the end.
            // The root gets an empty prefix, which every path starts with.
            const std::string below =
                folder == &root ? "" : folder->GetFullPath().substr(root.GetFullPath().size() + 1) + "/";
            int64_t size = 0, allocated = 0, reclaimable = 0, files = 0, folders = 0;
            for (const auto& [path, entry] : entries) {
                if (path.compare(0, below.size(), below) != 0)
                    continue;
                if (entry->IsFolder()) {
                    ++folders;
                    continue;
                }
                size += entry->GetSize();
                // Names that do not carry their file's allocation give 0 here, so the plain sum
                // counts a hard-linked file once, in the folder of the name that carries it.
                allocated += entry->GetAllocatedSize();
                reclaimable += entry->GetPotentialReclaimableSize();
                ++files;
            }
            SCOPED_TRACE(below);
            EXPECT_EQ(folder->GetTotalFolderSize(), size);
            EXPECT_EQ(folder->GetTotalAllocatedFolderSize(), allocated);
            EXPECT_EQ(folder->GetPotentialReclaimableSize(), reclaimable);
            // Files are counted by name: two names of one file below the same folder make two.
            EXPECT_EQ(folder->GetTotalFileNumber(), files);
            EXPECT_EQ(folder->GetTotalFolderNumber(), folders);
            return itwaContinue;
        },
        nullptr, nullptr, nullptr, itcaDirect);
}

// The bytes ntfs-3g reports allocated, as the tree counts them: data held
// inside its record takes no cluster (ntfs-3g still reports one 512-byte
// block for it).
int64_t ExpectedAllocation(const TManifestEntry& e, int64_t clusterBytes) {
    // With 4096-byte clusters, one block is 512 bytes and becomes 0, while 24 blocks are 12288
    // bytes and stay as they are.
    const int64_t blocks = static_cast<int64_t>(e.Blocks) * 512;
    return blocks < clusterBytes ? 0 : blocks;
}

// The tree holds exactly the manifest's entries with their sizes, attributes
// and times; a file with several names on the volume is hard-linked and only
// one of its names in the tree carries its allocation; the totals add up.
// `extraAttributes` are bits the test patched into some records; `volume` is
// the whole volume's manifest when `manifest` leaves some names out.
void ExpectTreeMatchesManifest(TIndexedRootFolder& root, const std::vector<TManifestEntry>& manifest,
                               const std::map<std::string, uint32_t>& extraAttributes = {},
                               const std::vector<TManifestEntry>* volume = nullptr) {
    // The comparison runs both ways: manifest entries are looked up in the tree first, then the
    // tree's paths are looked up in the manifest, so neither a lost nor an extra entry passes.
    const auto entries = TreeEntries(root);
    // The first factor is widened before multiplying, so the product is formed in 64 bits.
    const int64_t clusterBytes = int64_t{root.GetBytesPerSector()} * root.GetSectorsPerCluster();
    // Groups the names of one file, to check below that one of them carries the allocation.
    std::map<uint32_t, std::vector<const TManifestEntry*>> byInode;
    std::set<std::string> expected;
    for (const TManifestEntry& e : manifest) {
        byInode[e.Inode].push_back(&e);
        expected.insert(e.Path);
    }
    // Counted on the whole volume where it is given: a file keeps its link count when some of its
    // names did not get into the tree, and has to show as hard-linked even if a single name is
    // left.
    std::map<uint32_t, size_t> namesOnVolume;
    for (const TManifestEntry& e : volume ? *volume : manifest)
        ++namesOnVolume[e.Inode];
    for (const TManifestEntry& e : manifest) {
        SCOPED_TRACE(e.Path);
        auto it = entries.find(e.Path);
        if (it == entries.end()) {
            ADD_FAILURE() << "missing from the tree";
            continue;
        }
        const TIndexedFile* entry = it->second;
        EXPECT_EQ(entry->IsFolder(), e.Type == 'd');
        auto extra = extraAttributes.find(e.Path);
        // Compared as a whole, not bit by bit, so an attribute the build adds or loses fails too.
        EXPECT_EQ(entry->GetAttributes(),
                  e.Attributes | (extra == extraAttributes.end() ? 0 : extra->second));
        EXPECT_EQ(FileTimeTicks(entry->GetLastWriteTime()), e.LastWriteTicks);
        if (e.Type == 'd')
            continue; // ntfs-3g wrote folder access times after the listing
        EXPECT_EQ(FileTimeTicks(entry->GetLastAccessTime()), e.LastAccessTicks);
        EXPECT_EQ(entry->GetSize(), static_cast<int64_t>(e.Size));
        // The displayed allocation is the file's own for each of its names, in contrast to
        // GetAllocatedSize, which is checked by group below.
        EXPECT_EQ(entry->GetDisplayAllocatedSize(), ExpectedAllocation(e, clusterBytes));
        EXPECT_EQ(entry->GetIsHardLinked(), namesOnVolume[e.Inode] > 1);
    }
    for (const auto& [path, entry] : entries)
        EXPECT_TRUE(expected.count(path)) << "not in the manifest: " << path;
    // Files with one name are passed over here; their allocation is covered by the totals and the
    // displayed size.
    for (const auto& [inode, group] : byInode) {
        if (namesOnVolume[inode] < 2)
            continue;
        int attributed = 0;
        for (const TManifestEntry* e : group) {
            // A name absent from the tree was reported above, and entries.at would throw for it.
            if (!entries.count(e->Path))
                continue;
            const TIndexedFile* entry = entries.at(e->Path);
            // Adds 1 for the name that carries the allocation and 0 for the others, so the sum has
            // to end at exactly 1.
            attributed += entry->GetAllocationAttributed();
            EXPECT_EQ(entry->GetAllocatedSize(),
                      entry->GetAllocationAttributed() ? ExpectedAllocation(*e, clusterBytes) : 0)
                << e->Path;
            EXPECT_EQ(entry->GetPotentialReclaimableSize(), 0) << e->Path;
        }
        EXPECT_EQ(attributed, 1) << group.front()->Path;
    }
    ExpectTotalsAddUp(root);
}

// The manifest without the paths at or below any of `gone`.
std::vector<TManifestEntry> Without(std::vector<TManifestEntry> manifest,
                                    const std::vector<std::string>& gone) {
    // The slash is added before comparing starts: taking out "links/b" takes "links/b/c" along but
    // would leave "links/bc" in.
    std::erase_if(manifest, [&](const TManifestEntry& e) {
        for (const std::string& g : gone)
            if (e.Path == g || e.Path.starts_with(g + "/"))
                return true;
        return false;
    });
    return manifest;
}

// Holds after a build that finished, was cancelled midway or failed: the count of running
// initialisations is back at zero and the done event is set, so nobody waiting for it is left
// hanging.
void ExpectBuildEnded(TIndexedRootFolder& root) {
    EXPECT_EQ(root.GetInitCounter(), 0);
    EXPECT_TRUE(root.IsInitDone());
}

// Whether the folders below the root are marked initialised, all of them.
std::set<bool> FoldersInitialized(TIndexedRootFolder& root) {
    // A set tells three outcomes apart: {true} when all are marked, {true, false} when some are
    // not, and empty when there are no folders. Comparing with {true} therefore also demands at
    // least one folder.
    std::set<bool> states;
    WalkIndexedTree(
        &root,
        [&](TIndexedFolder* folder, int32_t) {
            if (folder != &root)
                states.insert(folder->GetIsInitialized());
            return itwaContinue;
        },
        nullptr, nullptr, nullptr, itcaDirect);
    return states;
}

// The folder phase as the fixtures get it (their levels are small: one
// lane), and with the subfolders of each parent on a lane of their own.
const TNtfsBuildOptions kFolderLanes[] = {{}, {.FoldersPerLane = 1}};

// Tests patch records of fImage, read the result with ReadPatched and hand the reader to Build.
// Record and sequence numbers for the patches come from the volume as it was before patching, so
// the references written are valid unless a test spoils them on purpose.
class NtfsTreeBuildTest : public test::NtfsImageTest {
protected:
    NtfsTreeBuildTest() : NtfsImageTest("ntfs-small.img") {}

    // Builds a new root from a reader.
    std::unique_ptr<TIndexedRootFolder> Build(TNtfsReader& reader, const TNtfsBuildOptions& options = {}) {
        // Takes the reader's root path, which for a mounted volume is its mount point; the paths
        // the build measures are formed from it.
        auto root = NewRoot(reader.GetRootPath());
        root->InitializeFromNtfsReader(&reader, options);
        return root;
    }
    // Adds attribute bits to the standard information of record `n`.
    void AddAttributes(uint32_t n, uint32_t bits) {
        // Works on a copy of the record that takes effect with WriteRecord at the end.
        std::vector<uint8_t> rec = fImage.ReadRecord(n);
        // The offset found counts from the start of the record. The value lies at a further
        // offset, held as 16 bits in the attribute's own header, so both are added to reach it.
        const size_t a = test::NtfsTestImage::FindAttribute(rec, kTypeStandardInformation);
        uint8_t* value = rec.data() + a + Le16(rec.data() + a + attr::ValueOffset);
        // The bits are added to those present, so the manifest's attributes still hold apart from
        // the extra ones.
        const uint32_t attributes = Le32(value + si::FileAttributes) | bits;
        // Copied bytewise, as the field's place in the byte buffer need not be aligned for a
        // 32-bit access.
        std::memcpy(value + si::FileAttributes, &attributes, 4);
        fImage.WriteRecord(n, rec);
    }
    // Changes the parent reference of every FILE_NAME of record `n`.
    void SetParent(uint32_t n, uint32_t parent, uint16_t parentSequence) {
        std::vector<uint8_t> rec = fImage.ReadRecord(n);
        // All names are changed, not just the first: a record can hold a long and a DOS name, and
        // leaving one behind would leave the entry in its old folder too. The loop ends at offset
        // 0, which no attribute can have because the record's header lies there.
        for (int i = 0;; ++i) {
            const size_t a = test::NtfsTestImage::FindAttribute(rec, kTypeFileName, i);
            if (a == 0)
                break;
            uint8_t* value = rec.data() + a + Le16(rec.data() + a + attr::ValueOffset);
            // Writes the low 32 bits of the parent's record number and its 16-bit sequence number;
            // the high part of the record number stays as it was.
            std::memcpy(value + fn::ParentLow, &parent, 4);
            std::memcpy(value + fn::ParentSequence, &parentSequence, 2);
        }
        fImage.WriteRecord(n, rec);
    }
    // The sequence number a reference to record n has to carry to be current; at() throws for a
    // number past the table's end.
    uint16_t Sequence(uint32_t n) const { return fOriginal->GetNodes().at(n).SequenceNumber; }

    // Declared before fEnv, whose initialiser takes the folder's path; members are destroyed the
    // other way round, so the folder outlasts the variable that points to it.
    test::TempFolder fLogs;
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fLogs.Path()};
    const std::vector<TManifestEntry> fManifest = test::LoadManifest("ntfs-small.img");
};

TEST(NtfsTreeBuild, FixtureTreesMatchTheirManifests) {
    test::TempFolder logs;
    test::ScopedEnv env("XDG_DATA_HOME", logs.Path());
    for (const char* image : {"ntfs-small.img", "ntfs-fragmented.img", "ntfs-4k-sectors.img"}) {
        // Child lists sized from the reader's counts, or from the builder's own.
        for (const bool readerCounts : {true, false})
            for (const TNtfsBuildOptions& options : kFolderLanes) {
                // Every image is built four times, with both sources of list sizes and both ways
                // of spreading folders over lanes, and the expected tree is the same each time.
                SCOPED_TRACE(fmt::format("{} reader counts {} folders per lane {}", image, readerCounts,
                                         options.FoldersPerLane));
                auto reader = test::ReadVolume(test::FixtureImagePath(image), test::kScanModes, readerCounts);
                auto root = NewRoot();
                // Counts the notifications for the root alone; the callback compares the folder so
                // that others do not add to it.
                int rootInitialized = 0;
                root->SetOnInitialized(
                    [&](TIndexedFolder* folder) { rootInitialized += folder == root.get(); });
                // Begins after the volume was read, so the lines counted below are the build's.
                test::LogCapture log;
                root->InitializeFromNtfsReader(reader.get(), options);

                ExpectTreeMatchesManifest(*root, test::LoadManifest(image));
                ExpectBuildEnded(*root);
                EXPECT_EQ(rootInitialized, 1);
                EXPECT_TRUE(root->GetIsInitialized());
                EXPECT_EQ(FoldersInitialized(*root), std::set<bool>{true});
                EXPECT_EQ(root->GetFailCount(), 0);
                EXPECT_EQ(root->GetBytesPerSector() * root->GetSectorsPerCluster(),
                          reader->GetDiskInfo().BytesPerCluster);
                // The build is expected to write these counts twice, which is why 2 and not 1 is
                // asked for.
                EXPECT_EQ(log.Count("InvalidFolders=0; InvalidFiles=0; FindDataFailures=0"), 2u)
                    << log.Text();
                EXPECT_EQ(log.Count(readerCounts ? "MFT collection capacities adopted"
                                                 : "Initial collection capacities planned"),
                          1u);
                // The build's record of each folder moved its sums up every 128
                // files; what was left is summed up at the end.
                int64_t propagations = 0, pendingFolders = 0;
                // Works out the expected numbers from the finished tree. A folder with 300 files
                // moved its sums up twice (300 / 128) and has 44 left over, so it is pending; one
                // with 256 files moved them up twice and is not.
                WalkIndexedTree(
                    root.get(),
                    [&](TIndexedFolder* folder, int32_t) {
                        propagations += static_cast<int64_t>(folder->GetFiles().size() / 128);
                        pendingFolders += folder->GetFiles().size() % 128 != 0 ? 1 : 0;
                        return itwaContinue;
                    },
                    nullptr, nullptr, nullptr, itcaDirect);
                EXPECT_EQ(log.Count(fmt::format("BatchSize=128; BatchPropagations={}; PendingFolders={}",
                                                propagations, pendingFolders)),
                          1u)
                    << log.Text();
                // Names are found without regard to case, as on the volume.
                const std::string first = std::string(root->GetFolders().front()->GetName());
                // Relies on the root's case-insensitive rule: the upper-case name need not be the
                // one stored.
                EXPECT_NE(root->FindChild(UpperCase(first)), nullptr);
            }
    }
}

TEST_F(NtfsTreeBuildTest, HardLinkedFilesCountTheirAllocationOnce) {
    // The reader is a temporary that is gone after this statement, so the tree must hold by itself
    // everything that is checked below.
    auto root = Build(*test::ReadVolume(test::FixtureImagePath(fImageName)));
    const auto entries = TreeEntries(*root);
    const struct {
        std::vector<std::string> Paths;
        int64_t Allocated;
    } files[] = {
        {{"links/a/shared.txt", "links/b/shared-b.txt", "links/b/c/shared-c.txt", "links/shared-root.txt"},
         8192},
        {{"links/order/B", "links/order/a"}, 0},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.Paths.front());
        // Asked through one name; the answer describes the file and so is the same whichever of
        // its names is used.
        const auto info = root->GetHardLinkInfo(*entries.at(f.Paths.front()));
        ASSERT_TRUE(info);
        // The record's link count equals the number of names in the tree, so the count is
        // confirmed and nothing is left pending.
        EXPECT_EQ(info->LinkCount, f.Paths.size());
        EXPECT_EQ(info->EntryCount, f.Paths.size());
        EXPECT_EQ(info->AllocatedSize, f.Allocated);
        EXPECT_FALSE(info->VerificationPending);
        // The reader's first name is materialised first and carries the allocation.
        std::set<std::string> paths(info->Paths.begin(), info->Paths.end()), expected;
        for (const std::string& p : f.Paths) {
            expected.insert("/vol/" + p);
            // Exactly the name given as the attributed path may carry the allocation; the others
            // must say that they do not.
            EXPECT_EQ(entries.at(p)->GetAllocationAttributed(), "/vol/" + p == info->AttributedPath) << p;
        }
        EXPECT_EQ(paths, expected);
        EXPECT_EQ(info->Identity.VolumeSerialNumber, kSerial);
        // An NTFS file reference holds the record number in its low 48 bits and the sequence
        // number in the upper 16, which the mask drops.
        EXPECT_EQ(info->Identity.FileReference & 0xFFFFFFFFFFFF, Inode(f.Paths.front()));
    }
    const auto target = root->GetHardLinkInfo(*entries.at("many/target.bin"));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->EntryCount, 45u);
    EXPECT_EQ(target->AllocatedSize, 16384) << "the DATA attribute's, not a stale name's";
    // The pair in links/order adds 0, which leaves 8192 + 16384 = 24576.
    EXPECT_EQ(root->GetSharedAllocatedSize(), 8192 + 16384);
}

// The fragmented image: thousands of records, more than a task of the file
// pass takes at a time.
class NtfsTreeBuildManyRecordsTest : public test::NtfsImageTest {
protected:
    NtfsTreeBuildManyRecordsTest() : NtfsImageTest("ntfs-fragmented.img") {}

    test::TempFolder fLogs;
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fLogs.Path()};
};

// Files given a second name, among thousands of plain files: first and last
// in the stretches of records the file pass hands out, and inside them. Each
// name is in the tree once, each file counts its allocation once.
TEST_F(NtfsTreeBuildManyRecordsTest, HardLinkedFilesAmongManyGoInOnceEach) {
    const std::vector<TManifestEntry> manifest = test::LoadManifest(fImageName);
    // Ordered by record number, which the search for the next plain file below depends on.
    std::map<uint32_t, const TManifestEntry*> plainFiles;
    for (const TManifestEntry& e : manifest)
        if (e.Type == 'f' && e.Links == 1)
            plainFiles.emplace(e.Inode, &e);
    std::map<uint32_t, const TManifestEntry*> linked;
    // The numbers close to 2048 and 4096 put linked files on both sides of those borders; the
    // others lie inside.
    for (const uint32_t from : {0u, 1000u, 2046u, 2047u, 2048u, 2049u, 4095u, 4096u, 4097u, 5000u}) {
        // Takes the first plain file at or after the wanted number and moves on past files already
        // taken. If record 2046 is no plain file, 2046 and 2047 could both lead to 2047, and the
        // second then takes the next one, so ten different files result.
        auto it = plainFiles.lower_bound(from);
        while (it != plainFiles.end() && linked.contains(it->first))
            ++it;
        ASSERT_NE(it, plainFiles.end()) << from;
        linked.emplace(it->first, it->second);
    }
    auto nameOf = [](uint32_t n, char which) { return fmt::format("linked {} {}.bin", n, which); };
    for (const auto& [n, file] : linked) {
        // The new record keeps the sequence number and the parent of the old one, so it lands in
        // the same folder and its parent reference stays current.
        const TNode& node = fOriginal->GetNodes().at(n);
        // The last argument is the link count, which has to agree with the two names written
        // below.
        test::NtfsRecordBuilder record(fImage.RecordBytes(), node.SequenceNumber, false, 2);
        record.StandardInformation();
        for (const char which : {'a', 'b'})
            record.FileName(node.ParentNodeIndex, node.ParentSequenceNumber, Utf8ToUtf16(nameOf(n, which)));
        // The length follows from the record number, so that mixed-up records show: record 2048
        // gets 248 bytes. It stays below 300 and so fits inside the record.
        record.ResidentData(std::string(n % 300, 'x'));
        fImage.WriteRecord(n, record.Build());
    }

    auto reader = ReadPatched();
    auto root = NewRoot(reader->GetRootPath());
    root->InitializeFromNtfsReader(reader.get());

    const auto entries = TreeEntries(*root);
    for (const auto& [n, file] : linked) {
        SCOPED_TRACE(file->Path);
        // The record's old name was replaced, not added to, so the old path must be gone.
        EXPECT_FALSE(entries.contains(file->Path));
        // Keeps the slash. For a file in the root rfind gives npos, and npos + 1 wraps to 0, which
        // makes the folder an empty string.
        const std::string folder = file->Path.substr(0, file->Path.rfind('/') + 1);
        for (const char which : {'a', 'b'}) {
            const auto entry = entries.find(folder + nameOf(n, which));
            ASSERT_NE(entry, entries.end()) << which;
            EXPECT_EQ(entry->second->GetSize(), n % 300);
            const auto info = root->GetHardLinkInfo(*entry->second);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->EntryCount, 2u);
        }
    }
    // One state per file, not per name: ten linked files with twenty names make ten.
    EXPECT_EQ(root->GetHardLinkStateCount(), linked.size());
    // plainFiles still contains the files that were linked, once each, so adding their number
    // accounts for the second names.
    EXPECT_EQ(root->GetTotalFileNumber(), static_cast<int64_t>(plainFiles.size() + linked.size()));
    ExpectTotalsAddUp(*root);
    ExpectBuildEnded(*root);
}

// A volume that changes while it is read can show a name twice in a folder,
// each time in a record of its own: the name goes in once, whichever record
// comes first; a name that differs only in case is another file.
struct TNameMetTwice {
    // Also becomes part of the test's name, so it may hold letters, digits and underscores but no
    // spaces.
    const char* Case;
    const char* Image;
    const char* Moved;  // the record given the names below
    const char* Folder; // where they go ("": the root)
    std::vector<std::u16string> Names;
    const char* Twice; // the path met twice, or none
};

// GoogleTest finds this by its name and the argument's type; without it a failing case would be
// printed as raw bytes.
void PrintTo(const TNameMetTwice& c, std::ostream* os) {
    *os << c.Case;
}

class NtfsTreeBuildNameMetTwiceTest : public test::NtfsImageTest,
                                      public ::testing::WithParamInterface<TNameMetTwice> {
protected:
    // The parameter is already set when the fixture is constructed, so it can choose the image.
    NtfsTreeBuildNameMetTwiceTest() : NtfsImageTest(GetParam().Image) {}

    test::TempFolder fLogs;
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fLogs.Path()};
};

TEST_P(NtfsTreeBuildNameMetTwiceTest, GoesInOnce) {
    const TNameMetTwice& c = GetParam();
    const std::vector<TManifestEntry> manifest = test::LoadManifest(fImageName);
    const uint32_t n = Inode(c.Moved);
    // The root has no path in the manifest to look up, so its fixed record number is used.
    const uint32_t folder = *c.Folder ? Inode(c.Folder) : kRootDirectoryRecord;
    const auto& nodes = fOriginal->GetNodes();
    // Overwrites the moved file's record with one that carries the case's names. The sequence
    // number stays and the link count equals the number of names, so the repeated name is the one
    // irregular thing about it.
    test::NtfsRecordBuilder record(fImage.RecordBytes(), nodes.at(n).SequenceNumber, false,
                                   static_cast<uint16_t>(c.Names.size()));
    record.StandardInformation();
    for (const std::u16string& name : c.Names)
        record.FileName(folder, nodes.at(folder).SequenceNumber, name);
    record.ResidentData("moved");
    fImage.WriteRecord(n, record.Build());

    auto reader = ReadPatched();
    auto root = NewRoot(reader->GetRootPath());
    // Captured after reading, so the messages about the repeated name are those of the build.
    test::LogCapture log;
    root->InitializeFromNtfsReader(reader.get());

    const auto entries = TreeEntries(*root);
    // The record has lost its old name, whatever became of the new ones.
    EXPECT_FALSE(entries.contains(c.Moved));
    const std::string below = *c.Folder ? std::string(c.Folder) + "/" : "";
    for (const std::u16string& name : c.Names)
        EXPECT_TRUE(entries.contains(below + Utf16ToUtf8(name))) << Utf16ToUtf8(name);
    const auto files = std::count_if(manifest.begin(), manifest.end(),
                                     [](const TManifestEntry& e) { return e.Type == 'f'; });
    const int64_t twice = c.Twice ? 1 : 0;
    // The moved file gives up one name, gets those of the case, and a name met twice goes in once.
    // SmallFolder: -1 + 1 - 1, one file fewer. OtherCase: -1 + 1 - 0, unchanged. HardLinked: -1 +
    // 2 - 1, unchanged.
    EXPECT_EQ(root->GetTotalFileNumber(), files - 1 + static_cast<int64_t>(c.Names.size()) - twice);
    // Zero for a name that differs in case: it must go in beside the other one and be logged
    // nowhere as a duplicate.
    EXPECT_EQ(log.Count("Coalesced duplicate file entry while the volume was changing."), twice)
        << log.Text();
    if (c.Twice) {
        EXPECT_EQ(log.Count(fmt::format("Path=\"/vol/{}\"", c.Twice)), 1u) << log.Text();
    }
    ExpectTotalsAddUp(*root);
    ExpectBuildEnded(*root);
}

// The function at the end names each test after its case instead of its position, so adding a case
// does not rename the others.
INSTANTIATE_TEST_SUITE_P(
    NtfsTreeBuild, NtfsTreeBuildNameMetTwiceTest,
    ::testing::Values(
        TNameMetTwice{
            "SmallFolder", "ntfs-small.img", "data/large.bin", "case", {u"readme.txt"}, "case/readme.txt"},
        TNameMetTwice{"OtherCase", "ntfs-small.img", "data/large.bin", "case", {u"READme.txt"}, nullptr},
        TNameMetTwice{"Root", "ntfs-small.img", "data/large.bin", "", {u"empty.txt"}, "empty.txt"},
        // Records a few stretches of the file pass apart, one of them hard-linked.
        TNameMetTwice{"FarApart", "ntfs-fragmented.img", "fill/f04328", "fill", {u"f00001"}, "fill/f00001"},
        TNameMetTwice{
            "NextStretch", "ntfs-fragmented.img", "more9/m0299", "more9", {u"m0000"}, "more9/m0000"},
        TNameMetTwice{"HardLinked",
                      "ntfs-fragmented.img",
                      "fill/f04328",
                      "fill",
                      {u"linked.bin", u"f00001"},
                      "fill/f00001"}),
    [](const ::testing::TestParamInfo<TNameMetTwice>& info) { return info.param.Case; });

TEST_F(NtfsTreeBuildTest, MetafilesStayOutAndUserDollarNamesStayIn) {
    // User files named like metafiles, deep and at the root.
    const struct {
        const char* Path;
        std::u16string Name;
        const char* NewPath;
    } renames[] = {
        {"deep/level01/level02/level03/level04/level05/level06/level07/level08/level09/level10/level11/"
         "level12/level13/level14/level15/level16/level17/level18/level19/level20/level21/level22/level23/"
         "level24/level25/level26/level27/level28/level29/level30/bottom.txt",
         u"$MFT", nullptr},
        {"resident.txt", u"$MFTLog.txt", "$MFTLog.txt"},
        {"empty.txt", u"$Bootstrap.log", "$Bootstrap.log"},
        {"case/readme.txt", u"$Extend", "case/$Extend"},
    };
    std::vector<TManifestEntry> expected = fManifest;
    for (const auto& r : renames) {
        const uint32_t n = Inode(r.Path);
        // Replaces the whole record, so the file also loses its data and takes on the builder's
        // times and attributes.
        fImage.WriteRecord(n, FileRecordLike(n, r.Name).Build());
        for (TManifestEntry& e : expected)
            if (e.Path == r.Path) {
                const std::string path =
                    r.NewPath ? r.NewPath : e.Path.substr(0, e.Path.rfind('/') + 1) + "$MFT";
                // The expected entry follows the replaced record: no size, no blocks, one link,
                // and the times and attributes the record was built with.
                e = TManifestEntry{path, 'f', 0, 0, 1, n, 133000000000000008ull, 133000000000000024ull, 0x20};
            }
    }
    // A metafile folder holds no user folder: one moved into $Extend stays out, unnoticed.
    const uint32_t moved = Inode("names/Ελληνικά");
    // The parent's current sequence number is used, so the reference itself is in order and the
    // folder stays out because of where it points.
    SetParent(moved, 11, Sequence(11));
    // Takes out the folder together with what it held, which can no longer be reached from the
    // root.
    expected = Without(expected, {"names/Ελληνικά"});

    auto reader = ReadPatched();
    test::LogCapture log;
    auto root = Build(*reader);
    // The link counts still come from the full manifest, as names were taken out of the expected
    // one.
    ExpectTreeMatchesManifest(*root, expected, {}, &fManifest);
    // Entries kept out by the metafile rule are no damage and must not raise the counts of invalid
    // ones.
    EXPECT_EQ(log.Count("InvalidFolders=0; InvalidFiles=0; FindDataFailures=0"), 2u) << log.Text();
    for (const char* metafile : {"$MFT", "$Extend", "$Boot", "$Secure"})
        EXPECT_EQ(root->FindChild(metafile), nullptr) << metafile;

    // The rule itself: records below 16, nameless records and metafile names in the root.
    const auto& nodes = reader->GetNodes();
    // A copy, so the changes below vary one property at a time without touching the reader's
    // table.
    TNode node = nodes[Inode("case/Readme.txt")];
    EXPECT_FALSE(IsNtfsSystemNode(*reader, node));
    for (uint32_t n : {0u, 5u, 11u, 15u})
        EXPECT_TRUE(IsNtfsSystemNode(*reader, nodes[n])) << n;
    // Index 0 stands for a node without a name.
    node.NameIndex = 0;
    EXPECT_TRUE(IsNtfsSystemNode(*reader, node));
    // One past the last valid index: the rule has to treat it like no name instead of reading
    // beyond the table.
    node.NameIndex = static_cast<int32_t>(reader->GetNameCount()) + 1;
    EXPECT_TRUE(IsNtfsSystemNode(*reader, node)) << "a name past the table's end, below a folder";
    // Starts again from an ordinary file, because the name index was spoiled above.
    node = nodes[Inode("case/Readme.txt")];
    // Record 5 is the root directory; metafile names count only there, as the file case/$Extend
    // above showed.
    node.ParentNodeIndex = 5;
    node.NameIndex = reader->InternName("$UpCase");
    EXPECT_TRUE(IsNtfsSystemNode(*reader, node)) << "a metafile name in the root";
    node.NameIndex = reader->InternName("$upcase");
    EXPECT_TRUE(IsNtfsSystemNode(*reader, node)) << "without regard to case";
    // A dollar sign alone makes no metafile: this folder lies in the root and still belongs in the
    // tree.
    node.NameIndex = reader->InternName("$Recycle.Bin");
    EXPECT_FALSE(IsNtfsSystemNode(*reader, node));
}

// Folders whose parents cannot be followed take their subtrees along.
TEST_F(NtfsTreeBuildTest, DamagedFoldersLeaveOutWhatTheyHoldUp) {
    const uint32_t links = Inode("links"), a = Inode("links/a"), b = Inode("links/b"), c = Inode("links/b/c");
    const uint32_t names = Inode("names");
    // Patch spoils the image, Gone lists the paths that then vanish with all below them, and the
    // counts and the line are what the build reports. SkippedRecords is what the reader dropped by
    // itself before the build.
    struct TCase {
        const char* Name;
        std::function<void()> Patch;
        std::vector<std::string> Gone;
        int InvalidFolders, InvalidFiles;
        std::string Line; // logged once
        uint32_t SkippedRecords = 0;
    };
    // The two stale cases name the right parent record and change only the sequence number: one
    // more than the folder's own, and 77. Two folders that name each other leave out both subtrees
    // but count as one invalid folder, since the cycle is reported once, at links/a.
    const TCase cases[] = {
        // The reader skips the record and counts it; the file inside has no folder to go to.
        {"folder is its own parent", [&] { SetParent(c, c, Sequence(c)); }, {"links/b/c"}, 0, 1, "", 1},
        {"parent past the end", [&] { SetParent(c, 0x00FFFFFF, 1); }, {"links/b/c"}, 1, 0, ""},
        {"stale parent folder",
         [&] { SetParent(b, links, Sequence(links) + 1); },
         {"links/b"},
         1,
         0,
         fmt::format("Skipping folder with stale or non-directory parent. NodeIndex={}; ParentNodeIndex={}; "
                     "ExpectedParentSequence={}; ActualParentSequence={}; ParentAttributes=${:08X}",
                     b, links, Sequence(links) + 1, Sequence(links), Original("links").dwAttributes)},
        {"folders naming each other",
         [&] { SetParent(a, b, Sequence(b)), SetParent(b, a, Sequence(a)); },
         {"links/a", "links/b"},
         1,
         0,
         fmt::format("Skipping folder cycle. NodeIndex={}; ParentNodeIndex={}", a, b)},
        {"stale parent file",
         [&] { SetParent(Inode("data/large.bin"), Inode("data"), 77); },
         {"data/large.bin"},
         0,
         1,
         fmt::format("Skipping hard-link path with stale or non-directory parent. NodeIndex={}; "
                     "ParentNodeIndex={}; ExpectedParentSequence=77",
                     Inode("data/large.bin"), Inode("data"))},
        {"unreadable folder record",
         [&] { fImage.Bytes()[fImage.RecordOffset(names) + 510] ^= 0xFF; },
         {"names"},
         1,
         2, // its two files; the folder below it takes its file along uncounted
         "Skipping folder with stale or non-directory parent.",
         1},
        {"nameless file",
         [&] {
             // The reader drops a record with an empty name and counts it as skipped, so the build
             // never meets it and its own counts stay at 0.
             const uint32_t n = Inode("dos/Long Folder Name/inner.txt");
             fImage.WriteRecord(n, FileRecordLike(n, u"").Build());
         },
         {"dos/Long Folder Name/inner.txt"},
         0,
         0,
         "",
         1},
    };
    // Patches are made in place, so each case begins from this copy; otherwise the damage of one
    // case would carry over to the next.
    const test::NtfsTestImage pristine = fImage;
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Name);
        fImage = pristine;
        t.Patch();
        for (const TNtfsBuildOptions& options : kFolderLanes) {
            SCOPED_TRACE(fmt::format("folders per lane {}", options.FoldersPerLane));
            auto reader = ReadPatched();
            EXPECT_EQ(reader->GetSkippedRecords(), t.SkippedRecords);
            test::LogCapture log;
            auto root = Build(*reader, options);
            // The full manifest is needed for the link counts. With links/a and links/b gone,
            // shared-root.txt is the last of four names in the tree, and it still has to show as
            // hard-linked.
            ExpectTreeMatchesManifest(*root, Without(fManifest, t.Gone), {}, &fManifest);
            ExpectBuildEnded(*root);
            EXPECT_EQ(log.Count(fmt::format("InvalidFolders={}; InvalidFiles={}; FindDataFailures=0",
                                            t.InvalidFolders, t.InvalidFiles)),
                      2u)
                << log.Text();
            // Cases with an empty line are those in which no message is pinned down.
            if (!t.Line.empty()) {
                EXPECT_EQ(log.Count(t.Line), 1u) << log.Text();
            }
        }
    }
}

// A folder whose record comes before its new parent's goes in after that
// parent, made with every ancestor on the way: the totals add up and every
// folder ends marked, whatever order the records lie in.
TEST_F(NtfsTreeBuildTest, FoldersRecordedBeforeTheirParentsAddUp) {
    const struct {
        std::string Folder;
        std::string NewParent;
    } cases[] = {
        {"links", "deep/level01/level02/level03"},
        {"data", "case"},
        {"links/b", "dos/Long Folder Name"},
    };
    const test::NtfsTestImage pristine = fImage;
    for (const auto& t : cases) {
        SCOPED_TRACE(t.Folder);
        const uint32_t folder = Inode(t.Folder), parent = Inode(t.NewParent);
        // The case is worth running only if the folder's record number is below its new parent's;
        // a fixture numbered otherwise would test nothing, so the test ends here.
        ASSERT_LT(folder, parent);
        fImage = pristine;
        // Uses the parent's current sequence number: the move is a valid one, and nothing may be
        // left out.
        SetParent(folder, parent, Sequence(parent));
        // Takes the last part of the path: "links/b" ends up as "dos/Long Folder Name/b". A path
        // without a slash is taken whole, as npos + 1 is 0.
        const std::string moved = t.NewParent + "/" + t.Folder.substr(t.Folder.rfind('/') + 1);
        std::vector<TManifestEntry> manifest = fManifest;
        // Renames the folder and everything below it and leaves the rest of each path as it was:
        // "links/a/shared.txt" becomes the new place followed by "/a/shared.txt".
        for (TManifestEntry& e : manifest)
            if (e.Path == t.Folder || e.Path.starts_with(t.Folder + "/"))
                e.Path = moved + e.Path.substr(t.Folder.size());
        for (const TNtfsBuildOptions& options : kFolderLanes) {
            SCOPED_TRACE(fmt::format("folders per lane {}", options.FoldersPerLane));
            auto root = Build(*ReadPatched(), options);
            ExpectTreeMatchesManifest(*root, manifest);
            ExpectBuildEnded(*root);
            // A folder made early, as the ancestor of another, must not be forgotten when folders
            // are marked at the end.
            EXPECT_EQ(FoldersInitialized(*root), std::set<bool>{true});
        }
    }
}

// Made on lanes or on one thread, each folder lists its subfolders in the
// order their records were met: on this image, the order of their numbers.
TEST_F(NtfsTreeBuildTest, SubfoldersComeInRecordOrderOnAnyLanes) {
    std::map<std::string, uint32_t> inodes;
    for (const TManifestEntry& e : fManifest)
        inodes[e.Path] = e.Inode;
    for (const TNtfsBuildOptions& options : kFolderLanes) {
        SCOPED_TRACE(fmt::format("folders per lane {}", options.FoldersPerLane));
        auto root = Build(*ReadPatched(), options);
        const std::string prefix = root->GetFullPath() + "/";
        // Counts the folders with at least two subfolders, as shorter lists are sorted whatever
        // the build does.
        size_t lists = 0;
        WalkIndexedTree(
            root.get(),
            [&](TIndexedFolder* folder, int32_t) {
                std::vector<uint32_t> order;
                // at() throws for a folder that the manifest does not know, so a wrong path cannot
                // slip through as record 0.
                for (TIndexedFolder* subfolder : folder->GetFolders())
                    order.push_back(inodes.at(subfolder->GetFullPath().substr(prefix.size())));
                EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << folder->GetFullPath();
                lists += order.size() > 1 ? 1 : 0;
                return itwaContinue;
            },
            nullptr, nullptr, nullptr, itcaDirect);
        // Makes sure the order was put to the test: without some lists of two or more, the checks
        // above would pass on anything.
        EXPECT_GE(lists, 3u);
    }
}

// The reader's damaged records: a record it drops is missing, one it keeps
// goes in with its record's values.
TEST_F(NtfsTreeBuildTest, DamagedRecordsOfTheReaderNeverBreakTheBuild) {
    const test::NtfsTestImage pristine = fImage;
    for (const test::TDamageCase& c : test::NtfsDamageCases()) {
        SCOPED_TRACE(c.Name);
        fImage = pristine;
        const uint32_t n = Inode(c.Path);
        // The case patches the file's record in the fresh copy; the fixture is passed along for
        // what the patch needs to look up.
        c.Damage(fImage, n, *this);
        auto reader = ReadPatched();
        auto root = Build(*reader);
        // The damaged file is taken out first and comes back below, with its record's values, if
        // the reader is known to keep it.
        std::vector<TManifestEntry> expected = Without(fManifest, {c.Path});
        if (c.Stored) {
            const TNode& node = reader->GetNodes()[n];
            const TStandardInformation& times = reader->GetStandardInformations()[n];
            const uint64_t cluster = reader->GetDiskInfo().BytesPerCluster;
            // The allocation is the size in whole clusters, given in 512-byte blocks: 10000 bytes
            // in 4096-byte clusters are 3 clusters, 12288 bytes, 24 blocks. A size of 0 gives 0
            // blocks.
            expected.push_back({c.Path, 'f', node.Size, (node.Size + cluster - 1) / cluster * cluster / 512,
                                1, n, times.LastChangeTime, times.LastAccessTime, node.dwAttributes});
        }
        ExpectTreeMatchesManifest(*root, expected);
        ExpectBuildEnded(*root);
    }
}

TEST_F(NtfsTreeBuildTest, CancellationEndsTheBuildWithTheEventSet) {
    auto reader = test::ReadVolume(test::FixtureImagePath(fImageName));
    {
        // Cancelled before the call: the root is left alone.
        auto root = NewRoot();
        root->SetCancelled(true);
        // The event is cleared first, so that the check below would notice a build that set it on
        // its way out.
        root->ResetInitDone();
        root->InitializeFromNtfsReader(reader.get());
        EXPECT_FALSE(root->IsInitDone());
        EXPECT_EQ(root->GetInitCounter(), 0);
        EXPECT_TRUE(TreeEntries(*root).empty());
        EXPECT_FALSE(root->GetIsInitialized());
    }
    // Among the root's entries, among the folders, among the files.
    for (const int cancelAt : {2, 12, 56}) {
        SCOPED_TRACE(cancelAt);
        auto root = NewRoot();
        // Atomic, because the filter may be called from several threads at once.
        std::atomic<int> calls{0};
        std::atomic<bool> pendingWhileBuilding{true};
        root->SetFileFilter(std::make_shared<test::TWatchingFilter>([&](const TIndexedFile&) {
            // While entries go in, exactly one initialisation is running and the done event is
            // clear. The result is kept in a flag and checked after the build, on the test's own
            // thread.
            if (root->GetInitCounter() != 1 || root->IsInitDone())
                pendingWhileBuilding = false;
            // Equality with the incremented value holds for one call only, whichever thread makes
            // it.
            if (++calls == cancelAt)
                root->SetCancelled(true);
            return true;
        }));
        root->InitializeFromNtfsReader(reader.get());
        EXPECT_TRUE(pendingWhileBuilding);
        ExpectBuildEnded(*root);
        const auto entries = TreeEntries(*root);
        // What the filter had let through before the cancellation stays in the tree; nothing is
        // rolled back.
        EXPECT_GE(entries.size(), static_cast<size_t>(cancelAt));
        EXPECT_LT(entries.size(), 100u); // fewer than the volume's 120
        // A cut-off build still has to sum up what it did put in.
        ExpectTotalsAddUp(*root);
        EXPECT_NE(FoldersInitialized(*root), std::set<bool>{true}) << "the folders' files may be missing";
    }
}

TEST_F(NtfsTreeBuildTest, FailuresEndTheBuildAndPropagate) {
    auto root = NewRoot();
    // The null reader is refused with an exception that reaches the caller unchanged, and the root
    // must not stay pending after it.
    EXPECT_EQ(test::Raised<EArgumentNilException>([&] { root->InitializeFromNtfsReader(nullptr); }),
              "NTFS reader is required");
    ExpectBuildEnded(*root);

    auto reader = test::ReadVolume(test::FixtureImagePath(fImageName));
    // Call 5 falls in the part that runs on the caller's thread, so the filter's own message
    // arrives. Call 60 falls in a parallel loop, which wraps the exception in one that names the
    // failing index.
    const struct {
        int FailAt;
        const char* Prefix; // of the message that reaches the caller
    } cases[] = {{5, "filter failed"}, {60, "Parallel task failed at index "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FailAt);
        // A new root for each case, as a failed build leaves its entries behind.
        root = NewRoot();
        std::atomic<int> calls{0};
        root->SetFileFilter(std::make_shared<test::TWatchingFilter>([&](const TIndexedFile&) {
            // One call throws and later ones pass, so a single failure has to be enough to end the
            // build.
            if (++calls == c.FailAt)
                throw EInvalidOperation("filter failed");
            return true;
        }));
        std::string message;
        try {
            root->InitializeFromNtfsReader(reader.get());
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_TRUE(message.starts_with(c.Prefix)) << message;
        // The wrapped message still ends with the class and text of the original exception; call
        // 5, which is not wrapped, is excused.
        EXPECT_TRUE(message.ends_with("EInvalidOperation: filter failed") || c.FailAt == 5) << message;
        ExpectBuildEnded(*root);
        // Entries that went in before the failure are counted correctly in every folder above
        // them.
        ExpectTotalsAddUp(*root);
    }
}

TEST(NtfsTreeBuild, DerivedCompressedSizesAreSampledEvenly) {
    // At most 512 positions are sampled, and 32 comparisons are required, or all of them when
    // there are fewer samples. With 40 samples, 8 failures leave 32 and pass, 9 leave 31 and do
    // not. A comparison that finds a difference still counts as a success, hence 512 beside one
    // mismatch, but a single difference rejects the derived sizes.
    const struct {
        size_t Count;
        std::set<size_t> Failing, Differing;
        int32_t Samples, Required, Successes;
        bool Accepted;
    } cases[] = {
        {40, {}, {}, 40, 32, 40, true},
        {40, {1, 2, 3, 4, 5, 6, 7, 8}, {}, 40, 32, 32, true},
        {40, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, 40, 32, 31, false},
        {1000, {}, {}, 512, 32, 512, true},
        {1000, {}, {998}, 512, 32, 512, false},
        {10, {2, 5, 8}, {}, 10, 10, 7, false},
        {1, {}, {}, 1, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Count);
        std::vector<size_t> measured;
        // Writes down each position asked for, so the spread of the samples can be checked as well
        // as the verdict.
        const TDerivedValidation v = ValidateDerivedSamples(c.Count, [&](size_t position) {
            measured.push_back(position);
            return c.Failing.count(position)     ? TSampleOutcome::Failed
                   : c.Differing.count(position) ? TSampleOutcome::Different
                                                 : TSampleOutcome::Equal;
        });
        EXPECT_EQ(v.Samples, c.Samples);
        EXPECT_EQ(v.RequiredSuccesses, c.Required);
        EXPECT_EQ(v.SuccessfulComparisons, c.Successes);
        EXPECT_EQ(v.Mismatches, static_cast<int32_t>(c.Differing.size()));
        EXPECT_EQ(v.MeasurementFailures, static_cast<int32_t>(c.Failing.size()));
        EXPECT_EQ(v.Accepted, c.Accepted);
        ASSERT_EQ(measured.size(), static_cast<size_t>(c.Samples));
        // Positions are i * Count / Samples, rounded down. For 1000 files and 512 samples they run
        // 0, 1, 3 and so on up to 511 * 1000 / 512 = 998, which is why the differing file above
        // sits at 998.
        for (size_t i = 0; i < measured.size(); ++i)
            EXPECT_EQ(measured[i], i * c.Count / measured.size());
    }
    // With nothing to sample the function must return without dividing by the number of samples.
    EXPECT_EQ(ValidateDerivedSamples(0, [](size_t) { return TSampleOutcome::Equal; }).Samples, 0);
}

TEST_F(NtfsTreeBuildTest, SizesThatCannotBeMeasuredKeepTheRecordValues) {
    // Compressed by their standard information only: the compressed sizes
    // are derived from the run lists, one of them hard-linked.
    const std::vector<std::string> derived = {"data/nonresident.bin", "data/large.bin", "links/a/shared.txt"};
    std::map<std::string, uint32_t> extra;
    for (const std::string& path : derived) {
        AddAttributes(Inode(path), 0x800);
        for (const TManifestEntry& e : fManifest)
            if (e.Inode == Inode(path))
                extra[e.Path] = 0x800;
    }
    // Data in an extension record whose allocation the header does not settle.
    const uint32_t base = Inode("case/Readme.txt"), extension = Inode("case/README.TXT");
    // The attribute list tells the reader where each attribute lies: the standard information and
    // the name in the base record, the data in the extension.
    std::vector<uint8_t> list =
        NtfsRecordBuilder::ListEntry(kTypeStandardInformation, base, Sequence(base), 0);
    for (const auto& entry : {NtfsRecordBuilder::ListEntry(kTypeFileName, base, Sequence(base), 2),
                              NtfsRecordBuilder::ListEntry(kTypeData, extension, Sequence(extension), 0)})
        list.insert(list.end(), entry.begin(), entry.end());
    const TNode& o = Original("case/Readme.txt");
    fImage.WriteRecord(base, NtfsRecordBuilder(fImage.RecordBytes(), Sequence(base))
                                 .StandardInformation()
                                 .AttributeList(list)
                                 .FileName(o.ParentNodeIndex, o.ParentSequenceNumber, u"Readme.txt")
                                 .Build());
    // Three clusters, numbered 0 to 2, make 12288 bytes allocated for 10000 bytes of data.
    fImage.WriteRecord(extension,
                       NtfsRecordBuilder(fImage.RecordBytes(), Sequence(extension))
                           .ExtensionOf(base, Sequence(base))
                           .NonResidentData(0, 2, 12288, 10000, {0x11, 0x03, 0x20, 0x00}, attr::FlagSparse)
                           .Build());
    auto reader = ReadPatched();
    test::LogCapture log;
    auto root = Build(*reader);

    std::vector<TManifestEntry> expected = Without(fManifest, {"case/README.TXT"});
    for (TManifestEntry& e : expected)
        if (e.Path == "case/Readme.txt") {
            e.Size = 10000;
            // 10000 bytes fill three clusters of 4096, 12288 bytes, which are 24 blocks of 512.
            e.Blocks = 24; // the logical size in whole clusters
            e.Attributes = 0x20;
            e.LastWriteTicks = 133000000000000008ull;
            e.LastAccessTicks = 133000000000000024ull;
        }
    ExpectTreeMatchesManifest(*root, expected, extra);
    // The image is not mounted, so all three measurements fail. Three successes would be needed,
    // as there are fewer than 32 samples, so the derived sizes are not accepted and the files go
    // on to be measured one by one.
    EXPECT_EQ(
        log.Count("Candidates=3; Samples=3; SuccessfulComparisons=0; Mismatches=0; MeasurementFailures=3; "
                  "RequiredSuccesses=3; Accepted=False; DerivedFilesUsed=0; AddedToFallback=3"),
        1u)
        << log.Text();
    // The three files sent on and case/Readme.txt. The hard-linked file counts once here, though
    // four names lead to it.
    EXPECT_EQ(log.Count("Recalculating file sizes. Count=4"), 1u) << log.Text();
    // The three compressed files fail again and keep their record's values, which is why the tree
    // above still matches the manifest.
    EXPECT_EQ(log.Count("Adding recalculated files. Count=4; CompressedSizeFailures=3"), 1u) << log.Text();
    // The fourth file is asked for its allocation instead; that fails as well, and the logical
    // size in whole clusters takes its place.
    EXPECT_EQ(log.Count("Allocation fallbacks. Queries=1; Failures=1"), 1u) << log.Text();
    EXPECT_EQ(
        log.Count("File allocation query failed; using logical-size fallback. Path=\"/vol/case/Readme.txt\"; "
                  "Error=21; Message=\"No such device\""),
        1u)
        << log.Text();
}

TEST_F(NtfsTreeBuildTest, ACountOfNamesThatCannotBeCheckedStaysProvisional) {
    // An unreadable list of names: the names found may not be all of the file's 45.
    const uint32_t target = Inode("many/target.bin");
    std::vector<uint8_t> rec = fImage.ReadRecord(target);
    // Only the place of the list on the volume is overwritten. The rest of the record stays as it
    // was, so the names in it and the link count can still be read.
    const size_t a = test::NtfsTestImage::FindAttribute(rec, kTypeAttributeList);
    const uint8_t beyond[] = {0x41, 0x01, 0x00, 0x00, 0x00, 0x70, 0x00};
    std::memcpy(rec.data() + a + Le16(rec.data() + a + attr::RunListOffset), beyond, sizeof beyond);
    fImage.WriteRecord(target, rec);
    auto reader = ReadPatched();
    test::LogCapture log;
    auto root = Build(*reader);

    std::vector<TIndexedFile*> names;
    // Collects the names by the record number in the low half of the file reference; the
    // comparison leaves the sequence number out.
    for (const auto& [path, entry] : TreeEntries(*root))
        if (auto info = root->GetHardLinkInfo(*entry);
            info && (info->Identity.FileReference & 0xFFFFFFFF) == target)
            names.push_back(entry);
    ASSERT_EQ(names.size(), 4u) << "the names in the base record";
    const auto info = root->GetHardLinkInfo(*names.front());
    // Four names were found but the record speaks of 45, and without the list nothing settles
    // which is right. The count is kept and marked as pending.
    EXPECT_EQ(info->LinkCount, 45) << "the record's count";
    EXPECT_TRUE(info->VerificationPending);
    // The allocation does not depend on the names and is known in full.
    EXPECT_EQ(info->AllocatedSize, 16384);
    // Matched up to the folder only, because any of the names found may stand for the file; one
    // line per file, not per name.
    EXPECT_EQ(
        log.Count("[HardLinks] Could not verify an ambiguous MFT hard-link count; retaining provisional "
                  "shared allocation until refresh. Path=\"/vol/many/"),
        1u)
        << log.Text();
    ExpectTotalsAddUp(*root);
}

// A patched copy of the small image on a loop device, mounted through ntfs-3g.
TEST_F(NtfsTreeBuildTest, SizesAreMeasuredOnTheMountedVolume) {
    const uint32_t nonresident = Inode("data/nonresident.bin"), large = Inode("data/large.bin");
    for (uint32_t n : {nonresident, large})
        AddAttributes(n, 0x800);
    const std::map<std::string, uint32_t> extra = {{"data/nonresident.bin", 0x800},
                                                   {"data/large.bin", 0x800}};
    // The first round has headers and run lists that agree, the second a header that claims more,
    // so that derived and measured sizes differ.
    for (const bool inflated : {false, true}) {
        SCOPED_TRACE(inflated);
        // A copy for each round, so the inflated header never reaches the plain one.
        test::NtfsTestImage image = fImage;
        if (inflated) {
            // The header claims two clusters more than the runs hold: ntfs-3g reports the header's.
            std::vector<uint8_t> rec = image.ReadRecord(large);
            const size_t d = test::NtfsTestImage::FindAttribute(rec, kTypeData);
            const uint64_t allocated = Le64(rec.data() + d + attr::AllocatedSize) + 8192;
            std::memcpy(rec.data() + d + attr::AllocatedSize, &allocated, 8);
            image.WriteRecord(large, rec);
        }
        test::ScopedLoopDevice loop(image.Save(), false);
        if (loop.Device().empty())
            GTEST_SKIP() << "no loop device";
        // Made after the loop device and so destroyed before it: the volume is unmounted while its
        // device still exists.
        test::ScopedNtfs3gMount mount(loop.Device(), inflated ? "inflated" : "plain", false);
        if (!mount.Mounted())
            GTEST_SKIP() << "ntfs-3g could not mount";
        TNtfsReader reader(mount.MountPoint(), test::kScanModes, true);
        // The tables have to be read before a tree can be built from this reader; the two builds
        // below share them.
        reader.ProcessMft();

        test::LogCapture log;
        auto root = Build(reader);
        if (!inflated) {
            ExpectTreeMatchesManifest(*root, fManifest, extra);
            // Both files are sampled and both agree, so the derived sizes are used and no file
            // needs to be measured on its own.
            EXPECT_EQ(
                log.Count("Candidates=2; Samples=2; SuccessfulComparisons=2; Mismatches=0; "
                          "MeasurementFailures=0; RequiredSuccesses=2; Accepted=True; DerivedFilesUsed=2"),
                1u)
                << log.Text();
            EXPECT_EQ(log.Count("Recalculating file sizes."), 0u);
            continue;
        }
        // One sample differs: both are measured, and the measurement stands.
        std::vector<TManifestEntry> expected = fManifest;
        // The mounted volume reports the header's allocation: 8192 bytes more are 16 blocks of
        // 512.
        for (TManifestEntry& e : expected)
            if (e.Path == "data/large.bin")
                e.Blocks += 16;
        ExpectTreeMatchesManifest(*root, expected, extra);
        // Both comparisons could be made, so both count as successful, and one of them differs.
        // That rejects the derived size of the other file too, so two files go on to be measured.
        EXPECT_EQ(
            log.Count("SuccessfulComparisons=2; Mismatches=1; MeasurementFailures=0; RequiredSuccesses=2; "
                      "Accepted=False; DerivedFilesUsed=0; AddedToFallback=2"),
            1u)
            << log.Text();
        EXPECT_EQ(log.Count("Derived compressed allocation mismatch. NodeIndex=" + std::to_string(large)),
                  1u);

        // A file gone since the table was read cannot be measured: it keeps its record's values.
        ASSERT_EQ(::unlink((mount.MountPoint() + "/data/nonresident.bin").c_str()), 0);
        test::LogCapture again;
        root = Build(reader);
        // The same expectation as before: large.bin is measured again, and the vanished file falls
        // back to its record, whose values were right.
        ExpectTreeMatchesManifest(*root, expected, extra);
        // The one successful comparison is that of large.bin, which is also the mismatch; the
        // other sample could not be measured.
        EXPECT_EQ(again.Count("SuccessfulComparisons=1; Mismatches=1; MeasurementFailures=1"), 1u)
            << again.Text();
        EXPECT_EQ(again.Count("Adding recalculated files. Count=2; CompressedSizeFailures=1"), 1u)
            << again.Text();
        // The failure is logged with the path below the mount point, as this is the path the size
        // was asked for.
        EXPECT_EQ(again.Count("GetCompressedFileSize failed. Path=\"" + mount.MountPoint() +
                              "/data/nonresident.bin\"; Error=2;"),
                  1u)
            << again.Text();
    }
}

} // namespace
} // namespace bh
