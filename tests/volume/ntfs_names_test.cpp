// The name table, hard-link names and their order, full paths, find data and
// child-entry counts.

#include "platform/exceptions.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader_support.h"

#include <atomic>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace bh {
namespace {

using namespace ntfs;

// Looks nodes up by manifest path and lists a node's link names in the order the reader keeps
// them. The record number comes from the manifest, not from a reader, so the same path finds the
// matching node in the original reading, a patched one or a freshly opened one, as long as all
// read the same image.
class NtfsNamesTest : public test::NtfsImageTest {
protected:
    const TNode& Node(const TNtfsReader& reader, const std::string& path) const {
        return reader.GetNodes().at(Inode(path));
    }
    std::vector<std::string> LinkNames(const TNtfsReader& reader, const TNode& node) const {
        std::vector<std::string> names;
        for (const TNtfsFileNameLink& link : reader.GetFileNameLinks(node))
            names.push_back(reader.GetFileName(link));
        return names;
    }
};

TEST_F(NtfsNamesTest, NamesAreInternedOnceAndCaseSensitively) {
    // ProcessMft is not run: the names below go into the table of a reader that has not read the
    // volume.
    TNtfsReader reader(test::FixtureImagePath(fImageName), "/vol", 0, false);
    int32_t a = reader.InternName("a");
    EXPECT_NE(reader.InternName("A"), a);
    EXPECT_EQ(reader.InternName("a"), a);
    EXPECT_EQ(reader.GetNameByIndex(a), a == 0 ? "" : "a");
    EXPECT_EQ(reader.GetNameByIndex(0), "");
    // Far more than the names interned here, so the index lies past the end and must be refused,
    // not read.
    EXPECT_THROW(reader.GetNameByIndex(1000), EArgumentOutOfRangeException);
}

TEST_F(NtfsNamesTest, EveryNonEmptyNameHasAnIndexAboveZero) {
    // Index 0 means no name: the first name of a volume ($MFT) must not take it.
    const uint32_t n = Inode("data/large.bin");
    // The file takes the text of record 0's name. Both records intern the same string, so if that
    // string got index 0 this file would look nameless in its path and its find data.
    fImage.WriteRecord(n, FileRecordLike(n, u"$MFT").Build());
    const uint32_t nameless = Inode("resident.txt");
    fImage.WriteRecord(nameless, FileRecordLike(nameless, u"").Build());
    auto reader = ReadPatched();
    const TNode& node = reader->GetNodes()[n];
    EXPECT_GT(node.NameIndex, 0);
    EXPECT_EQ(reader->GetNodeFullPath(node), "/vol/data/$MFT");
    EXPECT_EQ(reader->GetFindData(node).cFileName, "$MFT");
    EXPECT_EQ(reader->GetNodeName(reader->GetNodes()[0]), "$MFT");
    // The other side of the rule: a name that is present but empty does give index 0.
    EXPECT_EQ(reader->GetNodes()[nameless].NameIndex, 0);
}

// Prefetching reads a name's start to reach its text: a record whose name or
// times lie outside the tables must not be followed there.
TEST_F(NtfsNamesTest, PrefetchingFindDataStaysInsideTheTables) {
    const TNtfsReader& reader = *fOriginal;
    const TNode& inside = Node(reader, "resident.txt");
    // Past the last valid index, which is the count less one.
    const auto past = static_cast<int32_t>(reader.GetNameCount() + 1);
    // A negative index, the no-name index, one just past the table and the largest possible. The
    // prefetches return nothing to compare: the test passes by getting through them without a
    // crash.
    for (int32_t nameIndex : {-1, 0, past, INT32_MAX}) {
        TNode node = inside;
        node.NameIndex = nameIndex;
        reader.PrefetchFindData(node);
        reader.PrefetchNameText(node);
        // Now the node number is out of range as well, which puts the record's times outside their
        // table.
        node.NodeIndex = UINT32_MAX;
        reader.PrefetchFindData(node);
    }
    reader.PrefetchFindData(inside);
    reader.PrefetchNameText(inside);
    // After all the bad nodes, a good one still gives its data.
    EXPECT_EQ(reader.GetFindData(inside).cFileName, "resident.txt");
}

TEST_F(NtfsNamesTest, HardLinkNamesAreOrderedByParentThenFoldedName) {
    const TNtfsReader& reader = *fOriginal;
    const TNode& shared = Node(reader, "links/a/shared.txt");
    std::vector<TNtfsFileNameLink> links = reader.GetFileNameLinks(shared);
    ASSERT_EQ(links.size(), 4u);
    // The four names lie in four different folders, so the parents must rise strictly; a tie would
    // mean a name listed twice or a wrong parent.
    for (size_t i = 1; i < links.size(); ++i)
        EXPECT_LT(links[i - 1].ParentNodeIndex, links[i].ParentNodeIndex);
    for (size_t i = 0; i < links.size(); ++i) {
        // Fetching one link by position must agree with the whole list, since callers walk
        // positions from 0 to the count less one.
        TNtfsFileNameLink link = reader.GetFileNameLink(shared, static_cast<int32_t>(i));
        EXPECT_EQ(link.NameIndex, links[i].NameIndex);
    }
    // Four links take positions 0 to 3, so 4 is the first one past the end.
    EXPECT_THROW(reader.GetFileNameLink(shared, 4), EArgumentOutOfRangeException);
    EXPECT_THROW(reader.GetFileNameLink(shared, -1), EArgumentOutOfRangeException);
    // B and a in one folder: a sorts first once a-z fold to upper case.
    EXPECT_EQ(LinkNames(reader, Node(reader, "links/order/B")), (std::vector<std::string>{"a", "B"}));
}

TEST_F(NtfsNamesTest, LinkCountsFollowTheHeaderAndUnreadNames) {
    const TNtfsReader& reader = *fOriginal;
    // A copy, so its header count can be changed while the reader's own list keeps both names.
    TNode node = Node(reader, "links/order/B");
    ASSERT_EQ(node.LinkCount, 2);
    // A list made by a later name with a header count of 1.
    node.LinkCount = 1;
    // The count follows the node's header value of 1, while the list still returns the two names
    // the reader stored.
    EXPECT_EQ(reader.GetFileNameLinkCount(node), 1);
    EXPECT_EQ(reader.GetFileNameLinks(node).size(), 2u);
    // Names left unread make the header's count the safe one.
    node.LinkCount = 3;
    // With the unread flag set the answer is the header's 3; once the flag is cleared below, it is
    // the 2 names in the list.
    node.HasAttributeList = kAttributeListPresent | kAttributeListFileNameUnread;
    EXPECT_EQ(reader.GetSafeHardLinkCount(node), 3);
    node.HasAttributeList = kAttributeListPresent;
    EXPECT_EQ(reader.GetSafeHardLinkCount(node), 2);
    // A nameless node has no link.
    TNode nameless;
    nameless.NodeIndex = 12;
    EXPECT_EQ(reader.GetFileNameLinkCount(nameless), 0);
    EXPECT_TRUE(reader.GetFileNameLinks(nameless).empty());
    EXPECT_THROW(reader.GetFileNameLink(nameless, 0), EArgumentOutOfRangeException);
}

TEST_F(NtfsNamesTest, PathsJoinNamesWithOneSlashBelowTheRoot) {
    EXPECT_EQ(fOriginal->GetNodeFullPath(fOriginal->GetNodes()[5]), "/vol");
    // Both paths are names of one record. The lookup only yields the record number, so the full
    // path comes from the name the reader picks, not from the one asked for.
    EXPECT_EQ(fOriginal->GetNodeFullPath(Node(*fOriginal, "links/b/c/shared-c.txt")),
              "/vol/links/shared-root.txt");
    // With "/" as the root, joining must not double the slash: "/links/order/B", not
    // "//links/order/B".
    TNtfsReader atRoot(test::FixtureImagePath(fImageName), "/", test::kScanModes, false);
    atRoot.ProcessMft();
    EXPECT_EQ(atRoot.GetNodeFullPath(atRoot.GetNodes()[5]), "/");
    EXPECT_EQ(atRoot.GetNodeFullPath(Node(atRoot, "links/order/B")), "/links/order/B");
    // Asked again from several threads, the cache gives the same paths.
    const auto& nodes = atRoot.GetNodes();
    // Collected on a single thread first, as the reference for the threads below.
    std::vector<std::string> expected(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        expected[i] = atRoot.GetNodeFullPath(nodes[i]);
    // A second reader that has not been asked for a path yet, so the threads themselves fill its
    // cache while reading it.
    TNtfsReader fresh(test::FixtureImagePath(fImageName), "/", test::kScanModes, false);
    fresh.ProcessMft();
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < nodes.size(); ++i) {
                // Thread 0 asks for nodes 0, 7, 14 and thread 1 for 13, 20, 27, wrapping at the
                // end, so the threads meet the same folders at different moments.
                size_t n = (i * 7 + t * 13) % nodes.size();
                if (fresh.GetNodeFullPath(fresh.GetNodes()[n]) != expected[n])
                    ++mismatches;
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Read after the joins, when no thread can add to it.
    EXPECT_EQ(mismatches, 0);
}

TEST_F(NtfsNamesTest, StaleOrLoopingParentsGiveNoPath) {
    // links/b/c/shared-c.txt's name points at a stale sequence of its folder;
    // "links" and "links/a" name each other as parent.
    const uint32_t order = Inode("links/order/B"), links = Inode("links"), a = Inode("links/a");
    // Rewrites the parent reference in the first file name attribute found in record n and leaves
    // the record's other names alone.
    auto setParent = [&](uint32_t n, uint32_t parent, uint16_t sequence) {
        std::vector<uint8_t> rec = fImage.ReadRecord(n);
        size_t at = test::NtfsTestImage::FindAttribute(rec, kTypeFileName);
        // The value offset is stored relative to the attribute's start, so both are added to reach
        // the value inside the record.
        uint8_t* value = rec.data() + at + Le16(rec.data() + at + attr::ValueOffset);
        std::memcpy(value + fn::ParentLow, &parent, 4);
        PutLe16(value + fn::ParentSequence, sequence);
        fImage.WriteRecord(n, rec);
    };
    const TNode& orderFolder = Original("links/order");
    // One more than the folder's real sequence number: the reference names the right record but an
    // earlier or later use of it.
    setParent(order, orderFolder.NodeIndex, static_cast<uint16_t>(orderFolder.SequenceNumber + 1));
    // Both references carry correct sequence numbers, so only the loop can take the paths away,
    // not a stale reference.
    setParent(links, a, Original("links/a").SequenceNumber);
    setParent(a, links, Original("links").SequenceNumber);
    auto reader = ReadPatched();
    const auto& nodes = reader->GetNodes();
    EXPECT_FALSE(reader->HasValidParentReference(nodes[order]));
    // Asked twice: the second answer comes from the failure the first cached.
    for (int pass = 0; pass < 2; ++pass)
        for (const char* path : {"links/b/c/shared-c.txt", "links/b", "links/a", "links"})
            EXPECT_EQ(reader->GetNodeFullPath(nodes[Inode(path)]), "") << path;
    // The link with the stale parent has no path; its other name still has one.
    const TNode& b = nodes[order];
    ASSERT_EQ(reader->GetFileNameLinkCount(b), 2);
    // Only one of the two names was patched, and the names are sorted, so the test asks that
    // exactly one is valid without saying which.
    EXPECT_NE(reader->HasValidParentReference(order, reader->GetFileNameLink(b, 0)),
              reader->HasValidParentReference(order, reader->GetFileNameLink(b, 1)));
    // A folder outside the loop keeps its path.
    EXPECT_EQ(reader->GetNodeFullPath(nodes[Inode("case/Readme.txt")]), "/vol/case/Readme.txt");
    // Bad parents cost a record its path, but the record itself still counts as read.
    EXPECT_EQ(reader->GetSkippedRecords(), 0u);
}

TEST_F(NtfsNamesTest, FindDataCarriesTheRecordsTimesSizeAndTheAskedName) {
    const TNtfsReader& reader = *fOriginal;
    const TNode& node = Node(reader, "links/order/B");
    const TStandardInformation& times = reader.GetStandardInformations()[node.NodeIndex];
    for (int32_t i = 0; i < 2; ++i) {
        // Both links share one record: the name changes with the link while times, size and
        // attributes stay the same.
        TFindData data = reader.GetFindData(node, reader.GetFileNameLink(node, i));
        EXPECT_EQ(data.cFileName, i == 0 ? "a" : "B");
        EXPECT_EQ(data.dwFileAttributes, node.dwAttributes);
        EXPECT_EQ(data.FileSize(), 6);
        EXPECT_EQ(FileTimeTicks(data.ftCreationTime), times.CreationTime);
        EXPECT_EQ(FileTimeTicks(data.ftLastAccessTime), times.LastAccessTime);
        EXPECT_EQ(FileTimeTicks(data.ftLastWriteTime), times.LastChangeTime);
    }
    EXPECT_EQ(reader.GetFindData(node).cFileName, reader.GetNodeName(node));
    // The zero is the link's name index, the value that means no name.
    TNtfsFileNameLink nameless{5, 5, 0, 1};
    try {
        reader.GetFindData(node, nameless);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  fmt::format("MFT node has no valid file name. NodeIndex={}; NameIndex=0", node.NodeIndex));
    }
    TNode far = node;
    // Far beyond the records of this small image, so there is no entry to take times from.
    far.NodeIndex = 1u << 30;
    EXPECT_THROW(reader.GetFindData(far), Exception);

    // Standard information is left out of the modes and child counts are not collected, to reach
    // both missing-data cases with one reader.
    TNtfsReader withoutTimes(test::FixtureImagePath(fImageName), "/vol", rmRunAllocation, false);
    withoutTimes.ProcessMft();
    try {
        withoutTimes.GetFindData(withoutTimes.GetNodes()[node.NodeIndex]);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Standard Information has not been retrieved");
    }
    // Without collected counts the hand-over is empty.
    uint64_t entries = 7;
    // Starting at 7 shows that the call sets both totals to 0 and does not just leave them alone.
    uint32_t parents = 7;
    EXPECT_TRUE(withoutTimes.ExtractChildEntryCounts(entries, parents).empty());
    EXPECT_EQ(entries, 0u);
    EXPECT_EQ(parents, 0u);
}

TEST_F(NtfsNamesTest, ChildCountsAreHandedOverOnceAndNodesFoundByPath) {
    // A reader of its own: taking the counts empties them, which would spoil the shared original
    // for other tests.
    auto reader = test::ReadVolume(test::FixtureImagePath(fImageName));
    uint64_t entries = 0;
    uint32_t parents = 0;
    std::vector<uint32_t> counts = reader->ExtractChildEntryCounts(entries, parents);
    EXPECT_EQ(counts[Inode("links/order")], 2u) << "two names of one file";
    uint64_t again = 0;
    uint32_t againParents = 0;
    // The second call has no list left to give, but the totals are still reported.
    EXPECT_TRUE(reader->ExtractChildEntryCounts(again, againParents).empty());
    EXPECT_EQ(again, entries);
    EXPECT_EQ(againParents, parents);

    // Asked in upper case to show that the match ignores case, unlike the name table.
    std::vector<TNode> found = reader->GetNodesForPath("/VOL/LINKS/B");
    std::set<uint32_t> indexes;
    for (const TNode& node : found)
        indexes.insert(node.NodeIndex);
    // The folder comes with the folder below it. The shared file in links/b/c is not among them;
    // its full path lies directly under links.
    EXPECT_EQ(indexes, (std::set<uint32_t>{Inode("links/b"), Inode("links/b/c")}));
    EXPECT_TRUE(reader->GetNodesForPath("").empty());
}

} // namespace
} // namespace bh
