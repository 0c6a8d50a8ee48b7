// The rows of the Saved Scan Properties window for a full scan and a delta.

#include "platform/locale_format.h"
#include "savedscans/saved_scan_properties.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_file_builder.h"

#include <gtest/gtest.h>
#include <map>

namespace bh {
namespace {

// Feeds scan details filled in by hand to the functions that make the property rows and the window
// caption, and compares the resulting text. Row count and order are read from the returned list,
// single values through a map keyed by label. A full scan and a delta differ in which rows appear,
// while the last test calls the flag and serial formatters directly. The expected separators and
// dates rest on the format settings installed before each test.
class SavedScanPropertiesTest : public test::SavedScanTest {
protected:
    void SetUp() override { SetUserFormatSettings(TFormatSettings{}); }

    // A repeated label would keep only its first value here, so row counts are taken from the
    // vector. Looking up an absent label with [] gives an empty string, which then fails against
    // the expected text.
    static std::map<std::string, std::string> AsMap(const std::vector<TPropertyRow>& rows) {
        return {rows.begin(), rows.end()};
    }
};

TEST_F(SavedScanPropertiesTest, AFullScanShows21Rows) {
    TScanArtifactDetails d;
    d.Header.FileName = "/s/Automatic/-/2024.scan";
    d.Header.Version = 11;
    d.Header.HashSize = 8;
    d.Header.Flags = kScanFlagAutomatic | kScanFlagPartial;
    d.Header.VolumeSerialNumber = 0x00AB12CD;
    d.Header.NumFiles = 1234567;
    d.Header.RootFolder = "/";
    d.Header.VolumeRoot = "/";
    d.FileSize = 2048;
    // Days counted from 30 December 1899, with the time of day as the fraction: 45000 is 15 March
    // 2023 and .5 is noon.
    d.RecordedDate = 45000.5;
    const std::vector<TPropertyRow> rows = SavedScanPropertyRows(d, "");
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_EQ(rows.front(), TPropertyRow("Name", "2024.scan"));
    EXPECT_EQ(rows.back(), TPropertyRow("Schedule ID", "Not available"));
    auto values = AsMap(rows);
    EXPECT_EQ(values["File size"], "2.0 KB (2,048 bytes)");
    EXPECT_EQ(values["Recorded"], "03/15/23 12:00:00");
    EXPECT_EQ(values["File created"], "Not available");
    EXPECT_EQ(values["Artifact kind"], "Full");
    EXPECT_EQ(values["Status"], "Incomplete");
    EXPECT_EQ(values["Hash width"], "8 bytes (64 bits)");
    EXPECT_EQ(values["Record storage"], "Compact hash records; up to 1,000 readable folder paths");
    EXPECT_EQ(values["Flags"], "Automatic, Incomplete (0x00000005)");
    EXPECT_EQ(values["Volume serial"], "0x00AB12CD (11211469)");
    EXPECT_EQ(values["Total files"], "1,234,567");
    EXPECT_EQ(values["Schedule name"], "Not available");
    EXPECT_EQ(values["Artifact ID"], "Not available");
    EXPECT_EQ(SavedScanPropertiesCaption(d), "2024.scan - Saved Scan Properties");
    // Without a display name the caption used the file name stripped of its folder; once a name is
    // set, it takes precedence.
    d.Header.DisplayName = "Weekly";
    EXPECT_EQ(SavedScanPropertiesCaption(d), "Weekly - Saved Scan Properties");
}

TEST_F(SavedScanPropertiesTest, ADeltaWithStatisticsShows28Rows) {
    TScanArtifactDetails d;
    d.Header.FileName = "/s/x.diff";
    d.Header.Version = 10;
    d.Header.ArtifactKind = sakDelta;
    d.Header.BaseFileNameHint = "x.scan";
    d.Header.BaseArtifactId = test::GuidOf(1);
    d.Header.ArtifactId = test::GuidOf(2);
    d.HasDeltaStatistics = true;
    d.DeltaPayloadVersion = 1;
    d.ChangedFileCount = 1500;
    const std::vector<TPropertyRow> rows = SavedScanPropertyRows(d, "Base (v11, x.scan)");
    ASSERT_EQ(rows.size(), 28u);
    auto values = AsMap(rows);
    EXPECT_EQ(values["Record storage"], "UTF-8 path in each changed record");
    EXPECT_EQ(values["Changed file records"], "1,500");
    EXPECT_EQ(values["Base scan status"], "Available - Base (v11, x.scan)");
    EXPECT_EQ(values["Base artifact ID"], GuidToString(test::GuidOf(1)));
    EXPECT_EQ(values["Artifact ID"], GuidToString(test::GuidOf(2)));
    EXPECT_EQ(AsMap(SavedScanPropertyRows(d, ""))["Base scan status"], "Missing");
    // The map loses the order, so positions are checked on the list itself. The two labels stand
    // seven places apart, as many as the rows a delta has beyond a full scan (28 - 21).
    EXPECT_EQ(rows[18].first, "Delta payload version");
    EXPECT_EQ(rows[25].first, "Artifact ID");
}

TEST_F(SavedScanPropertiesTest, FlagAndSerialFormats) {
    // Bits without a name are gathered into one Other item: 0x8000000B less the named 0x1, 0x2 and
    // 0x8 leaves 0x80000000.
    const std::vector<std::pair<uint32_t, std::string>> flags = {
        {0, "None (0x00000000)"},
        {0x5, "Automatic, Incomplete (0x00000005)"},
        {0x2, "Scheduled (0x00000002)"},
        {0x8, "Exact-case paths (0x00000008)"},
        {0x10, "Mounted-folder serial (0x00000010)"},
        {0x60, "Other 0x00000060 (0x00000060)"},
        {0x8000000B, "Automatic, Scheduled, Exact-case paths, Other 0x80000000 (0x8000000B)"},
    };
    for (const auto& [value, text] : flags)
        EXPECT_EQ(FormatScanFlags(value), text);
    EXPECT_EQ(FormatVolumeSerial(0), "0x00000000 (0)");
    // The decimal part is unsigned, so the highest serial must not come out as -1.
    EXPECT_EQ(FormatVolumeSerial(0xFFFFFFFF), "0xFFFFFFFF (4294967295)");
}

} // namespace
} // namespace bh
