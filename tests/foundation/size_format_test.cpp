/*
 * Checks the texts made from byte sizes and counts, and the conversions between FILETIME ticks and
 * TDateTime. The format tests fix the process-wide separators first, since the expected texts
 * depend on them. The date tests calculate with the current UTC offset, and the direct conversion
 * is compared with a slower one through calendar fields, kept here as the reference.
 */
#include "foundation/file_time_helpers.h"
#include "foundation/size_format.h"
#include "platform/current_utc_offset.h"
#include "platform/locale_format.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

// Pins the separators and gives the process's settings back afterwards.
class FormatTest : public ::testing::Test {
protected:
    // Read while the fixture is constructed, before SetUp replaces the settings.
    TFormatSettings fSaved = UserFormatSettings();
    void SetUp() override { SetUserFormatSettings(TFormatSettings{}); }
    void TearDown() override { SetUserFormatSettings(fSaved); }
};

TEST_F(FormatTest, ByteSizes) {
    constexpr int64_t kb = 1024, mb = kb * 1024, gb = mb * 1024, tb = gb * 1024;
    // Without ShowSign a negative size loses its minus. TB is the largest unit, so 2^60 bytes give
    // 2^60 / 2^40 = 1048576.0 TB. INT64_MIN has no positive counterpart in 64 signed bits, yet its
    // magnitude 2^63 has to come out as 2^23 = 8388608.0 TB.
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
        {mb - 1, false, "1024.0 KB"}, // the unit is chosen before rounding
        {mb, false, "1.0 MB"},
        {gb - 1, false, "1024.0 MB"},
        {5 * gb + gb / 4, false, "5.3 GB"},
        {tb, false, "1.0 TB"},
        {tb * 1024 * 1024, false, "1048576.0 TB"},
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
    // The magnitude does not fit in int64_t, so negating the value first would overflow.
    EXPECT_EQ(FormatCount(INT64_MIN), "-9,223,372,036,854,775,808");
    // Only exactly 1 takes the singular; 0 and -1 take the plural.
    for (const auto& [value, text] : {std::pair{int64_t{0}, "0 files"},
                                      {1, "1 file"},
                                      {2, "2 files"},
                                      {1200, "1,200 files"},
                                      {-1, "-1 files"}})
        EXPECT_EQ(FormatCountOf(value, "file", "files"), text);

    TFormatSettings german;
    german.DecimalSeparator = ",";
    german.ThousandSeparator = ".";
    // The settings apply to the whole process; TearDown puts the saved ones back.
    SetUserFormatSettings(german);
    EXPECT_EQ(FormatByteSize(1536), "1,5 KB");
    EXPECT_EQ(FormatByteSize(999), "999 bytes"); // no grouping in bytes
    EXPECT_EQ(FormatCount(1234567), "1.234.567");
}

TEST(FileTimeHelpers, ConversionsAndComparisons) {
    // FILETIME lists its low half first, so a 1 in the high half is worth 2^32.
    EXPECT_EQ(FileTimeToUInt64(FILETIME{0, 1}), 4294967296ull);
    EXPECT_EQ(Int64ToFileTime(0x0000000700000009), (FILETIME{9, 7}));
    EXPECT_EQ(CardinalToFileTime(0), (FILETIME{0, 0}));
    EXPECT_EQ(FileTimeToDateTime(FILETIME{}), 0.0);
    // A high half of 0x80000000 is the tick count 2^63, the first that no longer fits in a signed
    // 64-bit number.
    EXPECT_EQ(FileTimeToDateTime(FILETIME{0, 0x80000000u}), 0.0); // beyond what Windows converts

    // 2000-01-01 12:00 UTC, shifted by the current offset.
    const uint64_t noon = 125911584000000000ull + 12ull * 3600 * kFileTimeTicksPerSecond;
    // TDateTime counts days from 1899-12-30: 36526 is 2000-01-01 and .5 is noon. The offset in
    // seconds becomes a fraction of a day.
    const double expected = 36526.5 + static_cast<double>(CurrentUtcOffsetSeconds()) / 86400.0;
    EXPECT_NEAR(FileTimeToDateTime(FileTimeFromTicks(noon)), expected, 1e-9);

    const FILETIME a = FileTimeFromTicks(noon + 10000);             // +1 ms
    const FILETIME halfMs = FileTimeFromTicks(noon + 10000 + 4000); // +0.4 ms more, same millisecond
    EXPECT_TRUE(IsFileTimeLater(a, FileTimeFromTicks(noon)));
    // Both times lie in the same whole millisecond, so neither counts as later, although they are
    // 4000 ticks of 100 ns apart.
    EXPECT_FALSE(IsFileTimeLater(halfMs, a));
    EXPECT_FALSE(IsFileTimeLater(a, halfMs));
    EXPECT_TRUE(IsFileTimeLater(a, FILETIME{}));
    EXPECT_EQ(CompareFileTimes(a, halfMs), -1); // ticks still order them
    EXPECT_EQ(CompareFileTimes(halfMs, halfMs), 0);
}

// The conversion through the calendar fields, as every date was made before
// the conversion took its direct route.
TDateTime DateTimeThroughCalendar(uint64_t ticks) {
    // Zero and counts from 2^63 up give 0, the same result as a date that cannot be converted.
    if (ticks == 0 || ticks >= 0x8000000000000000ull)
        return 0;
    int64_t local = 0;
    // A sum past 2^63 lies beyond year 9999 as well.
    if (__builtin_add_overflow(static_cast<int64_t>(ticks),
                               CurrentUtcOffsetSeconds() * kFileTimeTicksPerSecond, &local))
        return 0;
    TDateTime result = 0;
    // A negative local time lies before 1601, where the ticks begin, and must not be cast to an
    // unsigned count.
    if (local < 0 || !EncodeDateTime(FileTimeTicksToSystemTime(static_cast<uint64_t>(local)), result))
        return 0;
    return result;
}

TEST(FileTimeHelpers, DirectConversionGivesWhatTheCalendarFieldsGive) {
    // A zone with summer time, so that the offset is not 0; the UTC times
    // around its changes of 2026 too.
    test::ScopedTimeZone zone("Europe/Berlin");
    constexpr uint64_t kSecond = kFileTimeTicksPerSecond;
    constexpr uint64_t kDay = kFileTimeTicksPerDay;
    constexpr uint64_t kSpringChange = 134'192'196'000'000'000ull; // 2026-03-29 01:00 UTC
    constexpr uint64_t kAutumnChange = 134'373'636'000'000'000ull; // 2026-10-25 01:00 UTC
    constexpr uint64_t kYear1900 = 94'354'848'000'000'000ull;      // 1900-01-01 00:00 UTC
    constexpr uint64_t kYear10000 = 3'067'671 * kDay;              // 10000-01-01 00:00 UTC
    // The values sit on both sides of each edge, because an error of one tick or one offset shows
    // only there. An hour before year 10000, for example, is already past the end in Berlin's
    // local time.
    const uint64_t ticks[] = {
        1,
        kSecond,
        kDay - 1,
        // Around 1899-12-30, where the time of day turns into a subtracted fraction.
        kYear1900 - 3 * kDay - 1,
        kYear1900 - 2 * kDay - 3600 * kSecond,
        kYear1900 - 2 * kDay,
        kYear1900 - 2 * kDay + 1,
        kYear1900 - kDay + 12'345'678,
        kSpringChange - 1,
        kSpringChange,
        kSpringChange + 3599 * kSecond + 9'999'999,
        kSpringChange + 3600 * kSecond,
        kAutumnChange - 3600 * kSecond,
        kAutumnChange - 1,
        kAutumnChange,
        kAutumnChange + 5'000,
        // The last moments TDateTime's calendar holds, and the first it does not.
        kYear10000 - 3600 * kSecond - 1,
        kYear10000 - 3600 * kSecond,
        kYear10000 - 1,
        kYear10000,
        0x7FFFFFFFFFFFFFFFull,
        0x8000000000000000ull,
    };
    for (const uint64_t t : ticks) {
        // Compared for equality and not with a tolerance: both routes have to arrive at the same
        // double.
        EXPECT_EQ(FileTimeToDateTime(FileTimeFromTicks(t)), DateTimeThroughCalendar(t)) << t;
        // The overload with a given offset must agree with the one that finds the offset itself.
        EXPECT_EQ(FileTimeToDateTime(FileTimeFromTicks(t), CurrentUtcOffsetSeconds()),
                  DateTimeThroughCalendar(t))
            << t;
    }
    // Summer time now or not, Berlin is one or two hours east.
    const int64_t offset = CurrentUtcOffsetSeconds();
    EXPECT_TRUE(offset == 3600 || offset == 7200) << offset;
    TCurrentUtcOffset cached;
    // The cached offset has to follow the zone set for this test.
    EXPECT_EQ(cached.Get(), offset);
}

TEST(FileTimeHelpers, DateTimeTicksRoundToMultiplesOf256) {
    EXPECT_EQ(FileTimeTicks(DateTimeToFileTimeTicks(-109205.0)), 0u);                  // 1601-01-01
    // 1601 to 1970 is 109205 + 25569 = 134774 days of 864000000000 ticks. A whole day is a
    // multiple of 256, so the rounding leaves these values exact.
    EXPECT_EQ(FileTimeTicks(DateTimeToFileTimeTicks(25569.0)), 116444736000000000ull); // 1970-01-01
    // 0x1280 lies exactly halfway between 0x1200 and 0x1300 and goes up; one less goes down, and a
    // multiple stays as it is.
    EXPECT_EQ(RoundFileTimeTicksTo256(0x1280), 0x1300);
    EXPECT_EQ(RoundFileTimeTicksTo256(0x127F), 0x1200);
    EXPECT_EQ(RoundFileTimeTicksTo256(0x1300), 0x1300);
    // One millisecond is 10000 ticks, which is no multiple of 256; the nearest is 39 x 256 = 9984.
    EXPECT_EQ(FileTimeTicks(DateTimeToFileTimeTicks(25569.0 + 1.0 / 86400000.0)) % 256, 0u);
}

} // namespace
} // namespace bh
