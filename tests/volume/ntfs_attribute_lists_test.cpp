// Attribute lists: the non-resident lists ntfs-3g writes (many names, many
// streams), and resident lists with extension records built into the image.

#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>

namespace bh {
namespace {

using namespace ntfs;
using test::NtfsRecordBuilder;

// List entries follow one another without a count or separator, so joining their bytes in order
// makes the list.
void Append(std::vector<uint8_t>& list, const std::vector<uint8_t>& entry) {
    list.insert(list.end(), entry.begin(), entry.end());
}

// Tests overwrite records in fImage and read the result with ReadPatched, while sequence numbers,
// parents and names for the new records come from fOriginal. That reader holds the volume as it
// was, so the order in which records are replaced does not change what is looked up.
class NtfsAttributeListTest : public test::NtfsImageTest {
protected:
    // A reference has to carry the sequence number its target record has; `at` throws for a record
    // number beyond the table.
    uint16_t Sequence(uint32_t n) const { return fOriginal->GetNodes().at(n).SequenceNumber; }

    // A base record in place of `base` whose list names its standard
    // information and a FILE_NAME in itself and the attributes `extra`
    // elsewhere (numbers: 0 standard information, 1 list, 2 name, 3 empty
    // data when asked for).
    std::vector<uint8_t> BaseRecord(uint32_t base, const std::u16string& name,
                                    const std::vector<std::vector<uint8_t>>& extra, uint16_t linkCount = 1,
                                    bool emptyData = false) const {
        const TNode& o = fOriginal->GetNodes().at(base);
        std::vector<uint8_t> list;
        Append(list, NtfsRecordBuilder::ListEntry(kTypeStandardInformation, base, o.SequenceNumber, 0));
        // Number 2 depends on the order of the builder calls below: standard information gets 0,
        // the list 1 and the name 2. Adding an attribute before the name would make this entry
        // point at the wrong one.
        Append(list, NtfsRecordBuilder::ListEntry(kTypeFileName, base, o.SequenceNumber, 2));
        for (const auto& entry : extra)
            Append(list, entry);
        NtfsRecordBuilder builder(fImage.RecordBytes(), o.SequenceNumber, false, linkCount);
        builder.StandardInformation().AttributeList(list).FileName(o.ParentNodeIndex, o.ParentSequenceNumber,
                                                                   name);
        // Gives the base record an unnamed data attribute of its own, so that its size is 0
        // whatever a name says.
        if (emptyData)
            builder.ResidentData("");
        return builder.Build();
    }

    // The record keeps its own sequence number and refers to the base with the base's number. It
    // is returned unbuilt, so the caller adds the attributes and then calls Build.
    NtfsRecordBuilder Extension(uint32_t extension, uint32_t base) const {
        return NtfsRecordBuilder(fImage.RecordBytes(), Sequence(extension)).ExtensionOf(base, Sequence(base));
    }
};

TEST_F(NtfsAttributeListTest, NonResidentListsGiveEveryNameOfFilesAndFolders) {
    auto reader = test::ReadVolume(test::FixtureImagePath(fImageName));
    const auto& nodes = reader->GetNodes();
    const TNode& target = nodes[Inode("many/target.bin")];
    EXPECT_EQ(target.HasAttributeList, kAttributeListPresent);
    EXPECT_EQ(reader->GetFileNameLinkCount(target), 45);
    EXPECT_EQ(target.Size, 12345u) << "the names' FILE_NAME copies say 0";

    // Both paths need the name of the folder itself, so a folder whose name got lost with the list
    // would break the path of its grandchild too.
    const TNode& folder = nodes[Inode("streams/spilled-folder")];
    EXPECT_EQ(folder.HasAttributeList, kAttributeListPresent);
    EXPECT_EQ(reader->GetNodeFullPath(folder), "/vol/streams/spilled-folder");
    EXPECT_EQ(reader->GetNodeFullPath(nodes[Inode("streams/spilled-folder/sub/grandchild.bin")]),
              "/vol/streams/spilled-folder/sub/grandchild.bin");
    EXPECT_EQ(reader->GetNodeFullPath(nodes[Inode("streams/many-streams.txt")]),
              "/vol/streams/many-streams.txt");
}

TEST_F(NtfsAttributeListTest, AnUnreadableNonResidentListKeepsTheRecordAndMarksNamesMissing) {
    const uint32_t n = Inode("many/target.bin");
    std::vector<uint8_t> rec = fImage.ReadRecord(n);
    size_t list = test::NtfsTestImage::FindAttribute(rec, kTypeAttributeList);
    // The run list offset exists only in a non-resident header; in a resident one the bytes
    // patched below would mean something else.
    ASSERT_EQ(rec[list + attr::NonResident], 1);
    // One run far beyond the volume.
    uint8_t* runs = rec.data() + list + Le16(rec.data() + list + attr::RunListOffset);
    // 0x41 announces one length byte and four offset bytes: a length of 1 at cluster 0x70000000,
    // with the lowest byte first. The last zero ends the list, so what is left of the old runs
    // behind it is not read.
    const uint8_t beyond[] = {0x41, 0x01, 0x00, 0x00, 0x00, 0x70, 0x00};
    std::memcpy(runs, beyond, sizeof beyond);
    fImage.WriteRecord(n, rec);
    auto reader = ReadPatched();
    const TNode& node = reader->GetNodes()[n];
    ASSERT_EQ(node.NodeIndex, n);
    // Both flags are expected: the list exists, and its contents could not be used.
    EXPECT_EQ(node.HasAttributeList, kAttributeListPresent | kAttributeListNotRead);
    EXPECT_EQ(reader->GetFileNameLinkCount(node), 4) << "the names in the base record";
    EXPECT_EQ(node.Size, 12345u);
    // The record counts as skipped and has a corruption entry although its node is kept.
    ASSERT_EQ(reader->GetSkippedRecords(), 1u);
    TNtfsCorruptionInfo info;
    ASSERT_TRUE(reader->TryGetCorruptionInfo(0, info));
    EXPECT_EQ(info.MessageText, "NTFS datarun is outside the volume");
    EXPECT_EQ(info.FileName, "/vol/many/target.bin");
}

TEST_F(NtfsAttributeListTest, AListClaimingMoreThanItsLimitIsRefusedBeforeItIsRead) {
    const uint32_t n = Inode("many/target.bin");
    std::vector<uint8_t> rec = fImage.ReadRecord(n);
    size_t list = test::NtfsTestImage::FindAttribute(rec, kTypeAttributeList);
    ASSERT_EQ(rec[list + attr::NonResident], 1);
    // 64 MiB of one sparse run: nothing on the disk to read, all of it to allocate.
    const uint64_t k = fOriginal->GetDiskInfo().BytesPerCluster;
    // With 4096-byte clusters this is 16384, or 0x4000.
    const uint64_t clusters = (uint64_t{64} << 20) / k;
    uint8_t* a = rec.data() + list;
    // 0x03 announces three length bytes and no offset bytes, which makes the run sparse. 16384
    // clusters are written as 00 40 00, and the final zero ends the list.
    const uint8_t sparse[] = {0x03, static_cast<uint8_t>(clusters), static_cast<uint8_t>(clusters >> 8),
                              static_cast<uint8_t>(clusters >> 16), 0x00};
    std::memcpy(a + Le16(a + attr::RunListOffset), sparse, sizeof sparse);
    // The last VCN is inclusive, so 16384 clusters end at 16383.
    const uint64_t lastVcn = clusters - 1, bytes = clusters * k;
    std::memcpy(a + attr::LastVcn, &lastVcn, 8);
    // All three sizes agree with the run, so the header is consistent and the limit is what
    // refuses the list.
    for (size_t field : {attr::AllocatedSize, attr::DataSize, attr::InitializedSize})
        std::memcpy(a + field, &bytes, 8);
    fImage.WriteRecord(n, rec);
    auto reader = ReadPatched();
    const TNode& node = reader->GetNodes()[n];
    ASSERT_EQ(node.NodeIndex, n);
    EXPECT_EQ(node.HasAttributeList, kAttributeListPresent | kAttributeListNotRead);
    ASSERT_EQ(reader->GetSkippedRecords(), 1u);
    TNtfsCorruptionInfo info;
    ASSERT_TRUE(reader->TryGetCorruptionInfo(0, info));
    // 67108864 is 64 MiB and the limit of 262144 is 256 KiB; the message gives the size claimed by
    // the header, not an amount read.
    EXPECT_EQ(info.MessageText, fmt::format("NTFS ATTRIBUTE_LIST data in MFT record {} is too large. "
                                            "DataBytes=67108864; MaximumBytes=262144.",
                                            n));
}

TEST_F(NtfsAttributeListTest, DataInAnExtensionRecordIsFoundWhicheverRecordComesFirst) {
    const uint32_t low = Inode("case/Readme.txt"), high = Inode("case/README.TXT");
    // The second extension record comes before its base record.
    const uint32_t laterBase = Inode("names/Ελληνικά/αρχείο.txt"),
                   earlierExtension = Inode("case/readme.txt");
    // The test depends on these record numbers, because records are met in ascending order: in the
    // first case the base comes first, in the second the extension.
    ASSERT_LT(low, high);
    ASSERT_LT(earlierExtension, laterBase);
    // 0x11 announces one length byte and one offset byte: 3 clusters from cluster 0x20, then the
    // end. With 4096-byte clusters that is 12288 bytes allocated, of which the data uses 10000.
    const std::vector<uint8_t> runs = {0x11, 0x03, 0x20, 0x00};
    // The second case also sets 0x0001, the compression flag. The sizes are still taken from the
    // extension, but the source of the allocation must then be reported as undeterminable.
    struct TCase {
        uint32_t Base, Extension;
        uint16_t Flags;
        uint8_t Source;
    } cases[] = {{low, high, 0, kAllocationExtensionHeader},
                 {laterBase, earlierExtension, 0x0001, kAllocationUndeterminable}};
    for (const TCase& c : cases) {
        // The data attribute is the first one added to the extension record, so the list names it
        // with number 0.
        fImage.WriteRecord(c.Base, BaseRecord(c.Base, u"based.bin",
                                              {NtfsRecordBuilder::ListEntry(kTypeData, c.Extension,
                                                                            Sequence(c.Extension), 0)}));
        fImage.WriteRecord(
            c.Extension,
            Extension(c.Extension, c.Base).NonResidentData(0, 2, 12288, 10000, runs, c.Flags).Build());
    }
    // Has to exist before the volume is read, since the counts are logged during the reading.
    test::LogCapture log;
    auto reader = ReadPatched();
    for (const TCase& c : cases) {
        const TNode& node = reader->GetNodes()[c.Base];
        EXPECT_EQ(node.HasDataAttribute, kDataAttributeFromExtension);
        EXPECT_EQ(node.Size, 10000u);
        EXPECT_EQ(node.AllocatedSize, 12288u);
        EXPECT_EQ(node.AllocationSizeSource, c.Source);
        // Only the three lowest evidence bits are compared.
        EXPECT_EQ(node.DataAttributeEvidence & 0x07,
                  kEvidenceNonResidentUnnamed | kEvidenceFirstUnnamedExtent);
        // An extension record gets no node of its own; its data belongs to the base.
        EXPECT_EQ(reader->GetNodes()[c.Extension].NodeIndex, 0u);
    }
    EXPECT_EQ(reader->GetSkippedRecords(), 0u);
    // Both files are resolved, and only the second had its extension record before its base.
    EXPECT_EQ(log.Count("DataSizesResolved=2; ExtensionBeforeBase=1; AmbiguousDataSizes=0; "
                        "UnreferencedDataCandidates=0"),
              1u);
}

TEST_F(NtfsAttributeListTest, AmbiguousDataReferencesAndCandidatesLeaveTheSizeOpen) {
    const std::vector<uint8_t> runs = {0x11, 0x03, 0x20, 0x00};
    // Two base records claim one extension record with different attribute numbers.
    const uint32_t claimA = Inode("case/Readme.txt"), claimB = Inode("case/README.TXT");
    const uint32_t claimed = Inode("case/readme.txt");
    // The claimed record holds one data attribute, number 0, and refers back to this base.
    fImage.WriteRecord(claimA,
                       BaseRecord(claimA, u"a.bin",
                                  {NtfsRecordBuilder::ListEntry(kTypeData, claimed, Sequence(claimed), 0)}));
    // The entry names number 1, which the claimed record does not have, and the record's own base
    // reference points to the other file.
    fImage.WriteRecord(claimB,
                       BaseRecord(claimB, u"b.bin",
                                  {NtfsRecordBuilder::ListEntry(kTypeData, claimed, Sequence(claimed), 1)}));
    fImage.WriteRecord(claimed, Extension(claimed, claimA).NonResidentData(0, 2, 12288, 10000, runs).Build());
    // One extension record with two first extents of unnamed DATA.
    const uint32_t base = Inode("resident.txt"), twice = Inode("empty.txt");
    fImage.WriteRecord(
        base,
        BaseRecord(base, u"twice.bin", {NtfsRecordBuilder::ListEntry(kTypeData, twice, Sequence(twice), 0)}));
    // Both attributes start at VCN 0, so each could be the beginning of the data. They state 10000
    // and 20000 bytes, and no rule picks one of them.
    fImage.WriteRecord(twice, Extension(twice, base)
                                  .NonResidentData(0, 2, 12288, 10000, runs)
                                  .NonResidentData(0, 2, 12288, 20000, runs)
                                  .Build());
    test::LogCapture log;
    auto reader = ReadPatched();
    for (uint32_t n : {claimA, claimB}) {
        const TNode& node = reader->GetNodes()[n];
        EXPECT_EQ(node.HasDataAttribute, kDataAttributeNone);
        EXPECT_EQ(node.AllocationSizeSource, kAllocationFileName) << "left alone";
    }
    // Unlike the two files above, this one loses the allocation taken from its name: two
    // candidates leave it undeterminable.
    const TNode& node = reader->GetNodes()[base];
    EXPECT_EQ(node.HasDataAttribute, kDataAttributeNone);
    EXPECT_EQ(node.AllocationSizeSource, kAllocationUndeterminable);
    EXPECT_EQ(log.Count("AmbiguousDataSizes=1; UnreferencedDataCandidates=1"), 1u);
}

TEST_F(NtfsAttributeListTest, NamesInExtensionRecordsOfResidentListsAreReadAfterThePass) {
    const uint32_t base = Inode("case/Readme.txt"), holder = Inode("case/README.TXT");
    const uint32_t unread = Inode("case/readme.txt");
    const uint32_t empty = Inode("dos/Long Folder Name/inner.txt");
    const TNode& o = fOriginal->GetNodes()[base];
    // A second name in another record, with a stale size in its FILE_NAME.
    fImage.WriteRecord(base,
                       BaseRecord(base, u"first.txt",
                                  {NtfsRecordBuilder::ListEntry(kTypeFileName, holder, Sequence(holder), 0)},
                                  2, true));
    // Record 5 with sequence 5 is the root. The name brings 4096 bytes allocated and a size of
    // 999, neither of which may replace the zeros of the empty data attribute.
    fImage.WriteRecord(holder,
                       Extension(holder, base).FileName(5, 5, u"second in root.txt", 1, 4096, 999).Build());
    // A second name the listed record does not hold.
    fImage.WriteRecord(
        unread, BaseRecord(unread, u"lonely.txt",
                           {NtfsRecordBuilder::ListEntry(kTypeFileName, empty, Sequence(empty), 0)}, 2));
    // The record does belong to this base, but holds only a named stream, so looking for the
    // listed name comes to nothing.
    fImage.WriteRecord(empty, Extension(empty, unread).ResidentData("no name here", u"stream").Build());

    auto reader = ReadPatched();
    const TNode& node = reader->GetNodes()[base];
    ASSERT_EQ(reader->GetFileNameLinkCount(node), 2);
    // The name from the extension record is read last and comes first among the links.
    EXPECT_EQ(reader->GetFileName(reader->GetFileNameLink(node, 0)), "second in root.txt");
    EXPECT_EQ(reader->GetFileName(reader->GetFileNameLink(node, 1)), "first.txt");
    EXPECT_EQ(node.HasAttributeList, kAttributeListPresent);
    EXPECT_EQ(node.Size, 0u) << "the empty DATA attribute decides";
    EXPECT_EQ(node.AllocatedSize, 0u) << "over the late name's stale allocation";
    EXPECT_EQ(node.AllocationSizeSource, kAllocationResident);
    uint64_t entries;
    uint32_t parents;
    std::vector<uint32_t> counts = reader->ExtractChildEntryCounts(entries, parents);
    uint64_t originalEntries;
    uint32_t originalParents;
    // The counts are compared with those of a fresh reading of the unchanged image.
    auto original = test::ReadVolume(test::FixtureImagePath(fImageName));
    std::vector<uint32_t> before = original->ExtractChildEntryCounts(originalEntries, originalParents);
    // Record 5 is the root.
    EXPECT_EQ(counts[5], before[5] + 1) << "the late name counts in the root";
    // The folder held three files. The record of one now serves as an extension and has lost its
    // own entry, while the other two keep a name there, so 3 becomes 2.
    EXPECT_EQ(counts[o.ParentNodeIndex], before[o.ParentNodeIndex] - 1)
        << "two of three files left the folder";

    const TNode& lonely = reader->GetNodes()[unread];
    // Only one name could be read, so the count of links gives 1. The other count still reports 2,
    // the number written in the base record, so the file is not taken for one with a single name.
    EXPECT_EQ(lonely.HasAttributeList, kAttributeListPresent | kAttributeListFileNameUnread);
    EXPECT_EQ(reader->GetFileNameLinkCount(lonely), 1);
    EXPECT_EQ(reader->GetSafeHardLinkCount(lonely), 2);
    EXPECT_EQ(reader->GetSkippedRecords(), 0u);
}

// The records a look for folders and entries of the root reads instead of
// the whole table: every such record, in order, also one whose only name,
// in the root, lies in an extension record.
TEST_F(NtfsAttributeListTest, FolderOrRootRecordsHoldEveryFolderAndEntryOfTheRoot) {
    const uint32_t base = Inode("case/Readme.txt"), holder = Inode("case/README.TXT");
    std::vector<uint8_t> list;
    Append(list, NtfsRecordBuilder::ListEntry(kTypeStandardInformation, base, Sequence(base), 0));
    Append(list, NtfsRecordBuilder::ListEntry(kTypeFileName, holder, Sequence(holder), 0));
    // The base record has no name at all, unlike the ones BaseRecord builds. Its parent is known
    // only once the extension record has been read.
    fImage.WriteRecord(base, NtfsRecordBuilder(fImage.RecordBytes(), Sequence(base))
                                 .StandardInformation()
                                 .AttributeList(list)
                                 .Build());
    fImage.WriteRecord(
        holder, Extension(holder, base).FileName(kRootDirectoryRecord, 5, u"late in root.txt").Build());
    auto reader = ReadPatched();
    // Shows that the late name has set the parent; otherwise the loop below would not look at this
    // record as an entry of the root.
    ASSERT_EQ(reader->GetNodes()[base].ParentNodeIndex, kRootDirectoryRecord);
    for (const TNtfsReader* r : {fOriginal.get(), reader.get()}) {
        const std::vector<uint32_t>& records = r->GetFolderOrRootRecords();
        // Looks for a neighbour pair that does not rise, so reaching the end means strictly
        // ascending without duplicates: 5, 7, 7 fails at the second pair. The binary search below
        // depends on this order.
        EXPECT_EQ(std::adjacent_find(records.begin(), records.end(), std::greater_equal<uint32_t>()),
                  records.end());
        const auto& nodes = r->GetNodes();
        // Checks that nothing is missing; further records in the list would not fail.
        for (uint32_t n = 0; n < nodes.size(); ++n) {
            if (nodes[n].IsDirectory() || nodes[n].ParentNodeIndex == kRootDirectoryRecord) {
                EXPECT_TRUE(std::binary_search(records.begin(), records.end(), n)) << n;
            }
        }
    }
}

TEST_F(NtfsAttributeListTest, DataInTheBaseRecordDecidesTheAllocationOverStaleNames) {
    const std::vector<uint8_t> runs = {0x11, 0x03, 0x20, 0x00};
    // Both cases have the same sizes. The sparse flag changes only where the allocation is said to
    // come from.
    const struct {
        const char* Path;
        uint16_t Flags;
        uint8_t Source;
    } cases[] = {{"case/Readme.txt", 0, kAllocationExtensionHeader},
                 {"case/README.TXT", attr::FlagSparse, kAllocationUndeterminable}};
    for (const auto& c : cases) {
        const uint32_t n = Inode(c.Path);
        const TNode& o = fOriginal->GetNodes()[n];
        std::vector<uint8_t> list;
        Append(list, NtfsRecordBuilder::ListEntry(kTypeStandardInformation, n, o.SequenceNumber, 0));
        Append(list, NtfsRecordBuilder::ListEntry(kTypeFileName, n, o.SequenceNumber, 2));
        // Number 3, as the data attribute is the fourth one the builder adds below.
        Append(list, NtfsRecordBuilder::ListEntry(kTypeData, n, o.SequenceNumber, 3));
        // The name says 4096 bytes allocated and a size of 5, the data attribute 12288 and 10000,
        // so the values read show which of them was used.
        fImage.WriteRecord(n,
                           NtfsRecordBuilder(fImage.RecordBytes(), o.SequenceNumber)
                               .StandardInformation()
                               .AttributeList(list)
                               .FileName(o.ParentNodeIndex, o.ParentSequenceNumber, u"grown.bin", 1, 4096, 5)
                               .NonResidentData(0, 2, 12288, 10000, runs, c.Flags)
                               .Build());
    }
    auto reader = ReadPatched();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        // The old path still finds the record although its name is now grown.bin, since the lookup
        // uses the volume as it was.
        const TNode& node = reader->GetNodes()[Inode(c.Path)];
        EXPECT_EQ(node.HasDataAttribute, kDataAttributeInRecord);
        EXPECT_EQ(node.Size, 10000u);
        EXPECT_EQ(node.AllocatedSize, 12288u) << "not the name's 4096";
        EXPECT_EQ(node.AllocationSizeSource, c.Source);
    }
}

// A list met in an extension record is not followed: one naming every
// attribute of an extension record that holds a list of its own once made
// the reader queue that record's lists again on every pass, without end.
TEST_F(NtfsAttributeListTest, AListInAnExtensionRecordIsNotFollowed) {
    const uint32_t base = Inode("case/Readme.txt"), holder = Inode("case/README.TXT");
    fImage.WriteRecord(
        base, BaseRecord(base, u"first.txt",
                         {NtfsRecordBuilder::ListEntry(kTypeFileName, holder, Sequence(holder), 0xFFFF)}, 2));
    std::vector<uint8_t> list;
    // The extension's own list names the extension itself and its base, so following it would lead
    // round in a circle.
    Append(list, NtfsRecordBuilder::ListEntry(kTypeFileName, holder, Sequence(holder), 0xFFFF));
    Append(list, NtfsRecordBuilder::ListEntry(kTypeFileName, base, Sequence(base), 0xFFFF));
    fImage.WriteRecord(holder,
                       Extension(holder, base).FileName(5, 5, u"second.txt").AttributeList(list).Build());
    // Reads on another thread, so that a reading without end becomes a failure after a minute
    // instead of blocking the test run.
    auto reading = std::async(std::launch::async, [&] { return ReadPatched(); });
    if (reading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the reader does not end";
        // The future of std::async waits in its destructor for the thread to finish, so returning
        // from here would hang; ending the process is the only way out.
        std::abort();
    }
    // An exception thrown while reading comes out here.
    auto reader = reading.get();
    const TNode& node = reader->GetNodes()[base];
    ASSERT_EQ(node.NodeIndex, base);
    ASSERT_EQ(reader->GetFileNameLinkCount(node), 2);
    EXPECT_EQ(reader->GetFileName(reader->GetFileNameLink(node, 0)), "second.txt");
    EXPECT_EQ(reader->GetFileName(reader->GetFileNameLink(node, 1)), "first.txt");
    EXPECT_EQ(reader->GetSkippedRecords(), 0u);
}

// One unusable name in an extension record costs the whole file: the base record is dropped, not
// kept with the name it holds itself.
TEST_F(NtfsAttributeListTest, ADamagedNameInAnExtensionRecordDropsItsBaseRecord) {
    const uint32_t base = Inode("case/Readme.txt"), holder = Inode("case/README.TXT");
    fImage.WriteRecord(
        base, BaseRecord(base, u"dropped.txt",
                         {NtfsRecordBuilder::ListEntry(kTypeFileName, holder, Sequence(holder), 0)}));
    std::vector<uint8_t> ext = Extension(holder, base).FileName(5, 5, u"damaged.txt").Build();
    // The attribute stays inside the record, its value is too short.
    const size_t a = test::NtfsTestImage::FindAttribute(ext, kTypeFileName);
    // A FILE_NAME value has 66 bytes before the name's characters, so 40 cannot hold even the
    // fixed part.
    const uint32_t shortValue = 40;
    std::memcpy(ext.data() + a + attr::ValueLength, &shortValue, 4);
    fImage.WriteRecord(holder, ext);
    auto reader = ReadPatched();
    // A dropped record leaves a node with neither a number nor a name.
    EXPECT_EQ(reader->GetNodes()[base].NodeIndex, 0u);
    EXPECT_EQ(reader->GetNodes()[base].NameIndex, 0);
    ASSERT_EQ(reader->GetSkippedRecords(), 1u);
    TNtfsCorruptionInfo info;
    ASSERT_TRUE(reader->TryGetCorruptionInfo(0, info));
    // The path still uses the name from the base record, although the node no longer has one.
    EXPECT_EQ(info.FileName, "/vol/case/dropped.txt");
    // The message gives the number of the base record, not that of the extension record in which
    // the damaged value lies.
    EXPECT_EQ(info.MessageText,
              fmt::format("NTFS FILE_NAME value in MFT record {} is truncated. ValueBytes=40; "
                          "RequiredBytes=66.",
                          base));
}

} // namespace
} // namespace bh
