// Which saved scans a current scan can be compared with, their order, the
// newest automatic snapshot of a root, and how lists of headers compare.

#include "foundation/diagnostic_log.h"
#include "savedscans/comparison_headers.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_file_builder.h"
#include "support/file_helpers.h"

#include <filesystem>
#include <fstream>

namespace bh {
namespace {

using test::HeaderFields;

// The tests write small scan files into the saved-scans folder and then query that folder, so what
// a query finds depends on the headers, the relative paths and the order of the Save calls.
class ComparisonHeadersTest : public test::SavedScanTest {
protected:
    // A saved scan in the saved-scans folder; each one newer than the last.
    std::string Save(const std::string& relative, HeaderFields header) {
        // Two files with the same birth time would leave their order open, and the tests read the
        // expected order off the order of these calls.
        test::WaitForALaterBirthTime();
        const std::string path = GetSavedScansFolder() + "/" + relative;
        // The relative name may hold folders, as in "Automatic/data/1.scan", and an output stream
        // does not create them.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before its path is returned.
        std::ofstream(path, std::ios::binary) << test::MakeFullFile(header, {}, {});
        return path;
    }
    // Snapshots meant to be automatic pass 0x9, the default flags plus the lowest bit.
    static HeaderFields Scan(const std::string& root, const std::string& volumeRoot, uint32_t serial,
                             uint32_t flags = 0x8) {
        HeaderFields h;
        h.RootFolder = root;
        h.VolumeRoot = volumeRoot;
        h.Serial = serial;
        h.Flags = flags;
        return h;
    }
    std::string Folder() const { return GetSavedScansFolder(); }
    // A name without a slash is kept whole: rfind gives npos, and npos + 1 wraps to 0.
    static std::vector<std::string> Names(const std::vector<TScanHeader>& headers) {
        std::vector<std::string> names;
        for (const TScanHeader& header : headers)
            names.push_back(header.FileName.substr(header.FileName.rfind('/') + 1));
        return names;
    }
};

TEST(SavedScanPathsTest, PathsCompareByteForByteWithOneTrailingSlashLeftOut) {
    struct TCase {
        const char* A;
        const char* B;
        bool Same;
        bool AInB;
    };
    // AInB asks whether A lies in B, not the reverse, and a path lies in itself. "/database"
    // begins with the text "/data" but is not inside it, since the match has to end at a
    // separator.
    const TCase cases[] = {
        {"/data", "/data/", true, true},
        {"/data/photos", "/data", false, true},
        {"/data", "/data/photos", false, false},
        {"/database", "/data", false, false},
        {"/Data", "/data", false, false},
        {"/data/photos", "/", false, true},
        {"/", "/", true, true},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(SameSavedScanPath(c.A, c.B), c.Same) << c.A << " " << c.B;
        EXPECT_EQ(SavedScanPathLiesIn(c.A, c.B), c.AInB) << c.A << " " << c.B;
    }
    EXPECT_TRUE(IsSavedScanFileName("/s/a.scan"));
    EXPECT_TRUE(IsSavedScanFileName("/s/a.diff"));
    EXPECT_FALSE(IsSavedScanFileName("/s/a.scan.tmp"));
    EXPECT_FALSE(IsSavedScanFileName("/s/scan-catalog.db"));
    // An extension with nothing before it is not a file name.
    EXPECT_FALSE(IsSavedScanFileName(".scan"));
}

TEST_F(ComparisonHeadersTest, OnlyScansOfTheSameVolumeThatOverlapTheRootAreOffered) {
    // An enclosing and an enclosed root both overlap "/data/photos"; "/data/music" is a sibling,
    // and "/data/photosX" shares only text with it.
    Save("whole.scan", Scan("/data", "/data", 7));
    Save("inner.scan", Scan("/data/photos/2020", "/data", 7));
    Save("beside.scan", Scan("/data/music", "/data", 7));
    Save("other-volume.scan", Scan("/data", "/data", 8));
    // The same disk mounted elsewhere when it was saved.
    Save("moved.scan", Scan("/media/old/photos", "/media/old", 7));
    Save("prefix.scan", Scan("/data/photosX", "/data", 7));
    const auto headers = LoadComparisonHeaders(Folder(), "/data/photos", 7, "/data");
    // Newest first, so the reverse of the order of saving. moved.scan belongs here because
    // "/media/old/photos" below "/media/old" and "/data/photos" below "/data" are both "photos" on
    // volume 7.
    EXPECT_EQ(Names(headers), (std::vector<std::string>{"moved.scan", "inner.scan", "whole.scan"}));
    for (const TScanHeader& header : headers)
        EXPECT_TRUE(IsCompatibleComparisonScan(header, "/data/photos", 7, "/data"));
    // Exact cover is judged by the place on the volume: headers[0] is moved.scan, whose root has
    // another path, while headers[2] is whole.scan, which holds more than the root.
    EXPECT_TRUE(SavedScanCoversRootExactly(headers[0], "/data/photos", 7, "/data"));
    EXPECT_FALSE(SavedScanCoversRootExactly(headers[2], "/data/photos", 7, "/data"));
    // Serial 0 identifies no volume, so not even a scan of the same path is offered.
    EXPECT_TRUE(LoadComparisonHeaders(Folder(), "/data/photos", 0, "/data").empty());
}

// The first query names a folder that does not exist, the second one in which this test has saved
// nothing.
TEST_F(ComparisonHeadersTest, AnEmptyOrMissingFolderOffersNothing) {
    EXPECT_TRUE(LoadComparisonHeaders(Folder() + "/none", "/data", 7, "/data").empty());
    EXPECT_EQ(FindAutomaticReferenceScan(Folder(), "/data", 7, "/data"), "");
}

TEST_F(ComparisonHeadersTest, TheNewestAutomaticSnapshotOfExactlyTheRootIsTheReference) {
    Save("Automatic/data/1.scan", Scan("/data", "/data", 7, 0x9));
    const std::string second = Save("Automatic/data/2.scan", Scan("/data", "/data", 7, 0x9));
    // Newer, but not automatic, of another root, without a serial or of another volume.
    Save("manual.scan", Scan("/data", "/data", 7));
    // Each of these decoys is saved after the second snapshot, so it would win by age if its one
    // mismatch were overlooked.
    Save("Automatic/data/sub.scan", Scan("/data/photos", "/data", 7, 0x9));
    Save("Automatic/data/noserial.scan", Scan("/data", "/data", 0, 0x9));
    Save("Automatic/other/x.scan", Scan("/data", "/data", 8, 0x9));
    EXPECT_EQ(FindAutomaticReferenceScan(Folder(), "/data", 7, "/data"), second);
    // Mounted elsewhere now: found by serial and mapping.
    EXPECT_EQ(FindAutomaticReferenceScan(Folder(), "/media/disk", 7, "/media/disk"), second);
    // noserial.scan has this same root and serial 0 too, yet two zero serials do not count as a
    // match.
    EXPECT_EQ(FindAutomaticReferenceScan(Folder(), "/data", 0, "/data"), "");
    // A file below "Automatic" counts as automatic without the flag.
    const std::string unflagged = Save("Automatic/data/3.scan", Scan("/data", "/data", 7));
    EXPECT_EQ(FindAutomaticReferenceScan(Folder(), "/data", 7, "/data"), unflagged);
}

TEST(ComparisonChoicesTest, HeadersSortNewestFirstThenByFileName) {
    auto header = [](const std::string& name, double date) {
        TScanHeader h;
        h.FileName = "/s/" + name;
        h.CreateDate = date;
        return h;
    };
    // Three headers share the date 2, so their names decide, compared by bytes: "B" (0x42) comes
    // before "a" (0x61) and "b" (0x62).
    std::vector<TScanHeader> headers = {header("b.scan", 2), header("c.scan", 3), header("a.scan", 2),
                                        header("B.scan", 2)};
    SortComparisonHeaders(headers);
    std::vector<std::string> names;
    for (const TScanHeader& h : headers)
        names.push_back(h.FileName);
    EXPECT_EQ(names, (std::vector<std::string>{"/s/c.scan", "/s/B.scan", "/s/a.scan", "/s/b.scan"}));

    // The selected file goes in at its place; unknown files are not invented.
    const std::vector<TScanHeader> listed = {header("d.scan", 5), header("b.scan", 2), header("a.scan", 1)};
    const std::vector<TScanHeader> known = {header("c.scan", 2)};
    auto namesOf = [](const std::vector<TScanHeader>& list) {
        // Dropping three characters removes the "/s/" that the header helper puts in front.
        std::vector<std::string> out;
        for (const TScanHeader& h : list)
            out.push_back(h.FileName.substr(3));
        return out;
    };
    // c.scan has the date 2 like b.scan, so it follows b.scan by name and stays ahead of a.scan
    // with the date 1.
    EXPECT_EQ(namesOf(EnsureComparisonChoiceListed(listed, "/s/c.scan", known, nullptr)),
              (std::vector<std::string>{"d.scan", "b.scan", "c.scan", "a.scan"}));
    // The list of known headers is empty in the next call, so the header can come only from the
    // reference.
    const TScanHeader reference = header("e.scan", 9);
    EXPECT_EQ(namesOf(EnsureComparisonChoiceListed(listed, "/s/e.scan", {}, &reference)),
              (std::vector<std::string>{"e.scan", "d.scan", "b.scan", "a.scan"}));
    EXPECT_EQ(namesOf(EnsureComparisonChoiceListed(listed, "/s/x.scan", known, &reference)),
              (std::vector<std::string>{"d.scan", "b.scan", "a.scan"}));
    // With no file selected the list comes back as it was, even though known headers and a
    // reference are at hand.
    EXPECT_EQ(namesOf(EnsureComparisonChoiceListed(listed, "", known, &reference)),
              (std::vector<std::string>{"d.scan", "b.scan", "a.scan"}));

    EXPECT_TRUE(AreScanHeadersEqual(listed, listed));
    std::vector<TScanHeader> renamed = listed;
    renamed[1].DisplayName = "Renamed";
    EXPECT_FALSE(AreScanHeadersEqual(listed, renamed));
    // The file's creation time takes no part in the comparison, whereas the display name does.
    std::vector<TScanHeader> recreated = listed;
    recreated[0].FileCreateDateUtc = 123;
    EXPECT_TRUE(AreScanHeadersEqual(listed, recreated));
    // Lists of different length differ, even where the shorter one is the start of the longer.
    EXPECT_FALSE(AreScanHeadersEqual(listed, {listed[0]}));
}

} // namespace
} // namespace bh
