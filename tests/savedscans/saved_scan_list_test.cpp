// The list of Manage Saved Scans on real files: display texts, order,
// signatures, the deletion plan and the deletion with its dependants, and
// the automatic-history summary.

#include "foundation/size_format.h"
#include "platform/locale_format.h"
#include "savedscans/saved_scan_list.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_file_builder.h"
#include "support/run_tool.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

// Fixture for the list of saved scans. Tests of files and deletion put small scans below fRoot
// with Write, while tests of sorting and signatures use entries from Entry that have no file
// behind them.
class SavedScanListTest : public test::SavedScanTest {
protected:
    std::string fRoot = fFolder / "Scans";

    // Fixed format settings keep the expected dates and sizes independent of the locale of the
    // machine.
    void SetUp() override { SetUserFormatSettings(TFormatSettings{}); }

    // Writes a scan without entries, which is enough for a list that shows headers. `delta`
    // chooses what follows the header and has to agree with its kind, so it goes with headers from
    // Delta().
    std::string Write(const std::string& relative, const test::HeaderFields& h, bool delta = false) const {
        const std::string bytes =
            delta ? test::MakeHeader(h) + test::MakeDeltaBlock(0, 0, 0) : test::MakeFullFile(h, {}, {});
        return fFolder.WriteFile("Scans/" + relative, bytes);
    }
    // An id of 0 gives an empty artifact id, as in an old scan without an identity. Such an entry
    // is told apart by its file name.
    static test::HeaderFields Full(const std::u16string& name, uint32_t id) {
        test::HeaderFields h;
        h.DisplayName = name;
        h.ArtifactId = id ? test::GuidOf(id) : TGUID{};
        return h;
    }
    // `base` is the number given to Full for the base scan: Delta(u"d1", 2, 1) depends on
    // Full(u"base", 1).
    static test::HeaderFields Delta(const std::u16string& name, uint32_t id, uint32_t base) {
        test::HeaderFields h = Full(name, id);
        h.Kind = 1;
        h.BaseArtifactId = test::GuidOf(base);
        return h;
    }
    static TScanListEntry Entry(const std::string& name, TDateTime created, const std::string& root,
                                int64_t size, uint32_t flags = 0) {
        TScanListEntry e;
        e.Header.FileName = "/x/" + name + ".scan";
        e.Header.DisplayName = name;
        e.Header.CreateDate = created;
        e.Header.RootFolder = root;
        e.Header.Flags = flags;
        e.FileSize = size;
        return e;
    }
    static std::vector<std::string> Order(const TScanListEntries& entries) {
        std::vector<std::string> names;
        for (const TScanListEntry& e : entries)
            names.push_back(e.Header.DisplayName);
        return names;
    }
    // Gives a pointer into `entries`, valid as long as that list lives and is not changed. It is
    // null when no entry has the name.
    static const TScanListEntry* ByName(const TScanListEntries& entries, const std::string& name) {
        for (const TScanListEntry& e : entries)
            if (e.Header.DisplayName == name)
                return &e;
        return nullptr;
    }
};

// A name of its own wins over the kind of scan; without one the kind is shown, and without either
// the date and the root. "(partial)" is added to the name as well as to the kind.
TEST_F(SavedScanListTest, DisplayTexts) {
    TScanHeader h;
    h.DisplayName = "Mine";
    EXPECT_EQ(GetScanDisplayName(h), "Mine");
    h.Flags = kScanFlagPartial;
    EXPECT_EQ(GetScanDisplayName(h), "Mine (partial)");
    h.DisplayName.clear();
    h.Flags = kScanFlagScheduled | kScanFlagPartial;
    EXPECT_EQ(GetScanDisplayName(h), "Scheduled scan (partial)");
    h.Flags = kScanFlagScheduled;
    EXPECT_EQ(GetScanDisplayName(h), "Scheduled scan");
    h.Flags = kScanFlagAutomatic;
    EXPECT_EQ(GetScanDisplayName(h), "Automatic snapshot");
    h.Flags = 0;
    // Days are counted from the end of 1899: 45000 is 15 March 2023, and the half is noon.
    h.CreateDate = 45000.5;
    h.RootFolder = "/data";
    EXPECT_EQ(GetScanDisplayName(h), "03/15/23 12:00  /data");
}

TEST_F(SavedScanListTest, SortingByEachColumn) {
    // Name, date, location and size give different orders, so sorting by a wrong column would be
    // noticed in at least one case.
    TScanListEntries entries = {Entry("bravo", 3, "/b", 30), Entry("Alpha", 1, "/c", 10, kScanFlagAutomatic),
                                Entry("charlie", 2, "/A", 20)};
    const std::vector<std::tuple<int32_t, bool, std::vector<std::string>>> cases = {
        {slcName, true, {"Alpha", "bravo", "charlie"}},
        {slcName, false, {"charlie", "bravo", "Alpha"}},
        {slcCreated, false, {"bravo", "charlie", "Alpha"}},
        {slcCreated, true, {"Alpha", "charlie", "bravo"}},
        {slcLocation, true, {"charlie", "bravo", "Alpha"}},
        {slcSize, true, {"Alpha", "charlie", "bravo"}},
        // Automatic scans first; the others tie and go by name, whatever the direction.
        {slcType, true, {"Alpha", "bravo", "charlie"}},
        {slcType, false, {"bravo", "charlie", "Alpha"}},
    };
    for (const auto& [column, ascending, expected] : cases) {
        // Sorts the same list again and again, so every case starts from the order the last one
        // left.
        SortScanListEntries(entries, column, ascending);
        EXPECT_EQ(Order(entries), expected) << column << " " << ascending;
    }
}

// The signature is one line per entry, in sorted order, so the order of the list does not change
// it. An entry with an artifact id is written as "I:" and the id, one without as "F:" and its
// exact path; hence a.scan and A.scan stay two entries.
TEST_F(SavedScanListTest, SignaturesTellListsApartByIdOrExactFileName) {
    TScanListEntries one = {Entry("a", 1, "/", 1), Entry("A", 1, "/", 1)};
    TScanListEntries other = {one[1], one[0]};
    EXPECT_EQ(ScanListSignature(one), ScanListSignature(other));
    EXPECT_EQ(ScanListSignature(one), "F:/x/A.scan\r\nF:/x/a.scan\r\n");
    // The first entry loses its "F:" line to an "I:" line, which sorts behind the remaining one.
    one[0].Header.ArtifactId = test::GuidOf(5);
    EXPECT_EQ(ScanListSignature(one), "F:/x/A.scan\r\nI:" + GuidToString(test::GuidOf(5)) + "\r\n");
    other.push_back(Entry("b", 1, "/", 1));
    EXPECT_NE(ScanListSignature(one), ScanListSignature(other));
}

TEST_F(SavedScanListTest, EntriesAreFoundAgainByExactNameAndId) {
    // Two names that differ in letter case alone, and no ids: the exact name is all that tells
    // these files apart.
    Write("twin.scan", Full(u"lower", 0));
    Write("Twin.scan", Full(u"upper", 0));
    Write("id.scan", Full(u"id", 9));
    const TScanListEntries first = LoadScanListEntries(fRoot);
    ASSERT_EQ(first.size(), 3u);
    const TScanListEntries again = LoadScanListEntries(fRoot);
    // Headers are copied here, so they stay usable after the list is loaded anew. The result comes
    // in the order of these headers, not in that of the list.
    std::vector<TScanHeader> collected = {ByName(first, "upper")->Header, ByName(first, "id")->Header};
    TScanListPlan found = FindEntriesAgain(collected, again);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->Header.DisplayName, "upper");
    EXPECT_EQ(found[1]->Header.DisplayName, "id");

    // Renamed on disk: found by its artifact id alone.
    fs::rename(fRoot + "/id.scan", fRoot + "/moved.scan");
    const TScanListEntries moved = LoadScanListEntries(fRoot);
    found = FindEntriesAgain(collected, moved);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1]->Header.FileName, fRoot + "/moved.scan");
    // Gone: nothing is found.
    fs::remove(fRoot + "/Twin.scan");
    // The scan with the id is still there as moved.scan, yet the result is empty: one entry that
    // cannot be found again empties the whole plan. twin.scan must not be taken for the missing
    // Twin.scan either.
    EXPECT_TRUE(FindEntriesAgain(collected, LoadScanListEntries(fRoot)).empty());
}

TEST_F(SavedScanListTest, AFullScanIsDeletedWithItsTwoDeltasTheDeltasFirst) {
    const std::string base = Write("base.scan", Full(u"base", 1));
    const std::string d1 = Write("base-1.diff", Delta(u"d1", 2, 1), true);
    const std::string d2 = Write("base-2.diff", Delta(u"d2", 3, 1), true);
    const std::string other = Write("other.scan", Full(u"other", 4));
    // An old scan without an identity has no dependants.
    const std::string old = Write("old.scan", Full(u"old", 0));
    const TScanListEntries listed = LoadScanListEntries(fRoot);
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0].FileSize, static_cast<int64_t>(fs::file_size(listed[0].Header.FileName)));

    // The plan takes in what depends on the chosen scans: base brings d1 and d2, old brings
    // nothing, which makes 4 of the 5 listed. Its pointers lead into `listed`, so that list has to
    // outlive it.
    const TScanListPlan plan = PlanWithDependants({ByName(listed, "base"), ByName(listed, "old")}, listed);
    EXPECT_EQ(plan.size(), 4u);
    const TScanDeletionOutcome outcome = DeletePlannedScans(plan, listed, {.ScanFolder = fRoot});
    EXPECT_EQ(outcome.Deleted, 4);
    EXPECT_EQ(outcome.Failed, 0);
    EXPECT_FALSE(outcome.ReportFailure);
    for (const std::string& path : {base, d1, d2, old})
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(SavedScanListTest, ADeltaThatCannotBeDeletedKeepsItsBase) {
    const std::string base = Write("base.scan", Full(u"base", 1));
    const std::string stuck = Write("stuck.diff", Delta(u"stuck", 2, 1), true);
    const std::string loose = Write("loose.diff", Delta(u"loose", 3, 1), true);
    const std::string other = Write("other.scan", Full(u"other", 4));
    // An immutable file cannot be deleted even by root, which makes the failure certain. Setting
    // the flag takes privileges and a file system that knows it; elsewhere the test is skipped.
    if (test::RunTool({"chattr", "+i", stuck}).ExitCode != 0)
        GTEST_SKIP() << "no immutable files here";
    const TScanListEntries listed = LoadScanListEntries(fRoot);
    const TScanDeletionOutcome outcome = DeletePlannedScans(
        PlanWithDependants({ByName(listed, "base")}, listed), listed, {.ScanFolder = fRoot});
    // Of the three planned files loose.diff goes. stuck.diff fails, and base.scan counts as failed
    // too, because it is kept for the delta that still needs it.
    EXPECT_EQ(outcome.Deleted, 1);
    EXPECT_EQ(outcome.Failed, 2);
    EXPECT_TRUE(fs::exists(base));
    EXPECT_FALSE(fs::exists(loose));

    // Delete All after a delta failure deletes no full scan, not even an unrelated one.
    TScanListPlan all;
    // Listed again, since loose.diff is gone. Left are stuck.diff, base.scan and other.scan, the
    // three that fail below.
    const TScanListEntries now = LoadScanListEntries(fRoot);
    for (const TScanListEntry& e : now)
        all.push_back(&e);
    const TScanDeletionOutcome everything =
        DeletePlannedScans(all, now, {.ScanFolder = fRoot, .KeepFullScansAfterDeltaFailure = true});
    EXPECT_EQ(everything.Deleted, 0);
    EXPECT_EQ(everything.Failed, 3);
    EXPECT_TRUE(everything.DeltaFailure);
    EXPECT_TRUE(fs::exists(other));
    // The flag has to be taken off again, or the test folder could not be removed. The checks
    // since it was set are EXPECTs, which do not end the test early, so this line is reached.
    test::RunTool({"chattr", "-i", stuck});
}

TEST_F(SavedScanListTest, AutomaticHistorySummary) {
    // Nothing has been written below fRoot yet; a history without a folder is an empty one and not
    // an error.
    EXPECT_EQ(FormatAutomaticHistory(MeasureAutomaticHistory(fRoot)),
              "Automatic history storage: 0 bytes in 0 snapshots");
    fFolder.WriteFile("Scans/Automatic/-/one.scan", std::string(10000, 'x'));
    fFolder.WriteFile("Scans/Automatic/-/one.txt", "not counted");
    const TAutomaticHistory one = MeasureAutomaticHistory(fRoot);
    EXPECT_EQ(one.Count, 1);
    // A lower bound only, so the text below is built from the measured size and not from 10000.
    EXPECT_GE(one.Size, 10000);
    EXPECT_FALSE(one.Incomplete);
    EXPECT_EQ(FormatAutomaticHistory(one),
              "Automatic history storage: " + FormatByteSize(one.Size) + " in 1 snapshot");
    // Sizes that could not be read make the sum a lower bound, hence "at least".
    EXPECT_EQ(FormatAutomaticHistory({.Size = 2048, .Count = 3, .Incomplete = true}),
              "Automatic history storage: at least 2.0 KB in 3 snapshots (some sizes unavailable)");
    // With nothing counted at all, "at least 0 bytes" would say nothing, so the text changes.
    EXPECT_EQ(FormatAutomaticHistory({.Incomplete = true}), "Automatic history storage: unavailable");
}

TEST_F(SavedScanListTest, FolderListings) {
    // A folder that does not exist is no failure, just an empty place to look.
    EXPECT_FALSE(TakeSavedScanFolderListing(fFolder / "missing").Failed);
    // Both files are empty and thus no valid scans. The listing takes them all the same, as it
    // goes by names and does not need a readable header.
    fFolder.WriteFile("Scans/b.scan", "");
    fFolder.WriteFile("Scans/Sub/a.diff", "");
    const TSavedScanFolderListing listing = TakeSavedScanFolderListing(fRoot);
    EXPECT_FALSE(listing.Failed);
    // The paths are full ones, in a fixed order, and include those from subfolders.
    EXPECT_EQ(listing.FileNames, (std::vector<std::string>{fRoot + "/Sub/a.diff", fRoot + "/b.scan"}));
}

} // namespace
} // namespace bh
