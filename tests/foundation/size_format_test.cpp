#include "foundation/file_time_helpers.h"
#include "foundation/size_format.h"
#include "platform/locale_format.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

// Pins the separators and gives the process's settings back afterwards.
class FormatTest : public ::testing::Test {
protected:
    TFormatSettings fSaved = UserFormatSettings();
    void SetUp() override { SetUserFormatSettings(TFormatSettings{}); }
    void TearDown() override { SetUserFormatSettings(fSaved); }
};

TEST_F(FormatTest, ByteSizes) {
    constexpr int64_t KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
    const struct {
        int64_t Value;
        bool ShowSign;
        const char* Text;
    } cases[] = {
        {0, false, "0 bytes"},
        {0, true, "0 bytes"},
        {1, false, "1 byte"},
        {-1, true, "-1 byte"},
        {1023, false, "1023 bytes"},
        {1024, false, "1.0 KB"},
        {1280, false, "1.3 KB"}, // exactly 1.25: halves round up
        {1536, false, "1.5 KB"},
        {MB - 1, false, "1024.0 KB"}, // the unit is chosen before rounding
        {MB, false, "1.0 MB"},
        {GB - 1, false, "1024.0 MB"},
        {5 * GB + GB / 4, false, "5.3 GB"},
        {TB, false, "1.0 TB"},
        {TB * 1024 * 1024, false, "1048576.0 TB"},
        {-2048, false, "2.0 KB"},
        {-2048, true, "-2.0 KB"},
        {2048, true, "+2.0 KB"},
        {-5, true, "-5 bytes"},
        {INT64_MIN, false, "8388608.0 TB"},
        {INT64_MAX, true, "+8388608.0 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatByteSize(c.Value, c.ShowSign), c.Text) << c.Value << " sign " << c.ShowSign;
}

TEST_F(FormatTest, CountsAndTheLocaleSeparators) {
    EXPECT_EQ(FormatCountOf(1, "error", "errors"), "1 error");
    EXPECT_EQ(FormatCountOf(0, "error", "errors"), "0 errors");
    EXPECT_EQ(FormatCountOf(1001, "match", "matches"), "1,001 matches");
    EXPECT_EQ(FormatCount(0), "0");
    EXPECT_EQ(FormatCount(999), "999");
    EXPECT_EQ(FormatCount(1234567), "1,234,567");
    EXPECT_EQ(FormatCount(-1000), "-1,000");
    EXPECT_EQ(FormatCount(INT64_MIN), "-9,223,372,036,854,775,808");
    for (const auto& [value, text] : {std::pair{int64_t{0}, "0 files"},
                                      {1, "1 file"},
                                      {2, "2 files"},
                                      {1200, "1,200 files"},
                                      {-1, "-1 files"}})
        EXPECT_EQ(FormatCountOf(value, "file", "files"), text);

    TFormatSettings german;
    german.DecimalSeparator = ",";
    german.ThousandSeparator = ".";
    SetUserFormatSettings(german);
    EXPECT_EQ(FormatByteSize(1536), "1,5 KB");
    EXPECT_EQ(FormatByteSize(999), "999 bytes"); // no grouping in bytes
    EXPECT_EQ(FormatCount(1234567), "1.234.567");
}

TEST(FileTimeHelpers, ConversionsAndComparisons) {
    EXPECT_EQ(FileTimeToUInt64(FILETIME{0, 1}), 4294967296ull);
    EXPECT_EQ(Int64ToFileTime(0x0000000700000009), (FILETIME{9, 7}));
    EXPECT_EQ(CardinalToFileTime(0), (FILETIME{0, 0}));
    EXPECT_EQ(FileTimeToDateTime(FILETIME{}), 0.0);
    EXPECT_EQ(FileTimeToDateTime(FILETIME{0, 0x80000000u}), 0.0); // beyond what Windows converts

    // 2000-01-01 12:00 UTC, shifted by the current offset.
    const uint64_t noon = 125911584000000000ull + 12ull * 3600 * kFileTimeTicksPerSecond;
    const double expected = 36526.5 + static_cast<double>(CurrentUtcOffsetSeconds()) / 86400.0;
    EXPECT_NEAR(FileTimeToDateTime(FileTimeFromTicks(noon)), expected, 1e-9);

    const FILETIME a = FileTimeFromTicks(noon + 10000);             // +1 ms
    const FILETIME halfMs = FileTimeFromTicks(noon + 10000 + 4000); // +0.4 ms more, same millisecond
    EXPECT_TRUE(IsFileTimeLater(a, FileTimeFromTicks(noon)));
    EXPECT_FALSE(IsFileTimeLater(halfMs, a));
    EXPECT_FALSE(IsFileTimeLater(a, halfMs));
    EXPECT_TRUE(IsFileTimeLater(a, FILETIME{}));
    EXPECT_EQ(CompareFileTimes(a, halfMs), -1); // ticks still order them
    EXPECT_EQ(CompareFileTimes(halfMs, halfMs), 0);
}

TEST(FileTimeHelpers, DateTimeTicksRoundToMultiplesOf256) {
    EXPECT_EQ(FileTimeTicks(DateTimeToFileTimeTicks(-109205.0)), 0u);                  // 1601-01-01
    EXPECT_EQ(FileTimeTicks(DateTimeToFileTimeTicks(25569.0)), 116444736000000000ull); // 1970-01-01
    EXPECT_EQ(RoundFileTimeTicksTo256(0x1280), 0x1300);
    EXPECT_EQ(RoundFileTimeTicksTo256(0x127F), 0x1200);
    EXPECT_EQ(RoundFileTimeTicksTo256(0x1300), 0x1300);
    EXPECT_EQ(FileTimeTicks(DateTimeToFileTimeTicks(25569.0 + 1.0 / 86400000.0)) % 256, 0u);
}

} // namespace
} // namespace bh
