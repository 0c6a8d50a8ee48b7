// The reader's output for each fixture image against the manifest taken from
// the same volume mounted through ntfs-3g.

#include "volume/ntfs_reader_support.h"
#include "volume/ntfs_test_image.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace bh {
namespace {

using test::TManifestEntry;

class NtfsManifestTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        fEntries = test::LoadManifest(GetParam());
        fReader = test::ReadVolume(test::FixtureImagePath(GetParam()));
        for (const TManifestEntry& e : fEntries)
            fByInode[e.Inode].push_back(&e);
    }

    const TNode& Node(uint32_t n) { return fReader->GetNodes().at(n); }

    // Every path of a record: its names below their parents' paths.
    std::set<std::string> LinkPaths(const TNode& node) {
        std::set<std::string> paths;
        for (int32_t i = 0; i < fReader->GetFileNameLinkCount(node); ++i) {
            TNtfsFileNameLink link = fReader->GetFileNameLink(node, i);
            paths.insert(fReader->GetNodeFullPath(Node(link.ParentNodeIndex)) + "/" +
                         fReader->GetFileName(link));
        }
        return paths;
    }

    std::vector<TManifestEntry> fEntries;
    std::map<uint32_t, std::vector<const TManifestEntry*>> fByInode;
    std::unique_ptr<TNtfsReader> fReader;
};

TEST_P(NtfsManifestTest, EveryEntryHasItsNamesSizesAndAttributes) {
    EXPECT_EQ(fReader->GetSkippedRecords(), 0u);
    for (const auto& [inode, group] : fByInode) {
        const TManifestEntry& e = *group.front();
        SCOPED_TRACE(e.Path);
        const TNode& node = Node(inode);
        ASSERT_EQ(node.NodeIndex, inode);

        std::set<std::string> expected;
        for (const TManifestEntry* g : group)
            expected.insert("/vol/" + g->Path);
        EXPECT_EQ(LinkPaths(node), expected);
        EXPECT_EQ(expected.count(fReader->GetNodeFullPath(node)), 1u);
        // ntfs-3g reports a file's header link count, which counts a DOS name
        // as a link of its own (the reader lists names without DOS names),
        // and one link for every folder.
        EXPECT_EQ(node.LinkCount, e.Type == 'd' ? node.LinkCount : e.Links);
        EXPECT_EQ(fReader->GetSafeHardLinkCount(node), static_cast<int32_t>(group.size()));

        EXPECT_EQ(node.dwAttributes, e.Attributes);
        EXPECT_EQ(node.IsDirectory(), e.Type == 'd');
        const TStandardInformation& times = fReader->GetStandardInformations().at(inode);
        EXPECT_EQ(times.LastChangeTime, e.LastWriteTicks);
        if (e.Type == 'd')
            continue; // a folder's size is its index; ntfs-3g wrote folder access times after the listing
        EXPECT_EQ(times.LastAccessTime, e.LastAccessTicks);

        EXPECT_EQ(node.Size, e.Size);
        bool residentData = node.DataAttributeEvidence & kEvidenceResidentUnnamed;
        switch (node.AllocationSizeSource) {
        case kAllocationResident:
            // Resident data occupies no clusters; ntfs-3g still reports a block.
            EXPECT_EQ(node.AllocatedSize, 0u);
            break;
        case kAllocationRunClusters:
        case kAllocationExtensionHeader: // data behind an attribute list: its header's allocation
            EXPECT_EQ(node.AllocatedSize, e.Blocks * 512);
            break;
        default:
            ADD_FAILURE() << "allocation source " << int(node.AllocationSizeSource);
        }
        if ((node.dwAttributes & 0x800) && !residentData) {
            EXPECT_EQ(node.CompressedSizeSource, kCompressedSizeHeaderField);
            EXPECT_EQ(node.CompressedSize, e.Blocks * 512);
        }
    }
}

TEST_P(NtfsManifestTest, NoUserRecordIsMissingFromTheManifestAndFoldersCountOnce) {
    const auto& nodes = fReader->GetNodes();
    size_t folders = 0;
    for (const TManifestEntry& e : fEntries)
        folders += e.Type == 'd';
    // The root and $Extend are folders ntfs-3g does not list.
    EXPECT_EQ(fReader->GetNumFolders(), folders + 2);
    for (uint32_t n = 16; n < nodes.size(); ++n) {
        if (nodes[n].NodeIndex != n)
            continue;
        std::string path = fReader->GetNodeFullPath(nodes[n]);
        ASSERT_FALSE(path.empty()) << "record " << n;
        if (path.starts_with("/vol/$"))
            continue;
        EXPECT_TRUE(fByInode.count(n)) << path;
    }
}

TEST_P(NtfsManifestTest, ChildEntryCountsMatchTheNamesInEachFolder) {
    std::map<uint32_t, uint32_t> expected;
    std::map<std::string, uint32_t> folderInode;
    for (const TManifestEntry& e : fEntries)
        if (e.Type == 'd')
            folderInode[e.Path] = e.Inode;
    for (const TManifestEntry& e : fEntries) {
        size_t slash = e.Path.rfind('/');
        if (slash != std::string::npos)
            ++expected[folderInode.at(e.Path.substr(0, slash))];
    }
    uint64_t entries = 0;
    uint32_t parents = 0;
    std::vector<uint32_t> counts = fReader->ExtractChildEntryCounts(entries, parents);
    ASSERT_EQ(counts.size(), fReader->GetNodes().size());
    for (const auto& [path, n] : folderInode)
        EXPECT_EQ(counts[n], expected[n]) << path;
    uint64_t sum = 0;
    uint32_t nonZero = 0;
    for (uint32_t c : counts) {
        sum += c;
        nonZero += c != 0;
    }
    EXPECT_EQ(entries, sum);
    EXPECT_EQ(parents, nonZero);
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsManifestTest,
                         ::testing::Values("ntfs-small.img", "ntfs-fragmented.img", "ntfs-4k-sectors.img"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::string out;
                             for (char c : name.substr(0, name.find('.')))
                                 out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return out;
                         });

} // namespace
} // namespace bh
