/*
 * Checks the conversions between Unix time, FILETIME ticks, TDateTime and calendar fields, and the
 * mapping of errno values to Win32 errors and HRESULTs. The expected values are written out as
 * numbers, so a wrong constant in the conversions cannot cancel itself out.
 */
#include "platform/file_time.h"
#include "platform/win32_error.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(FileTime, UnixEpochConversion) {
    EXPECT_EQ(FileTimeTicksFromUnix(0, 0), 116444736000000000ull);
    // A tick is 100 ns: one second adds 10,000,000 and 999 ns are cut down to 9.
    EXPECT_EQ(FileTimeTicksFromUnix(1, 999), 116444736010000009ull);
    // One second before the FILETIME origin gives 0 instead of wrapping round to a huge unsigned
    // value.
    EXPECT_EQ(FileTimeTicksFromUnix(-kUnixEpochInFileTimeSeconds - 1, 0), 0u);
}

TEST(FileTime, DateTimeEncodeDecode) {
    TDateTime dt = 0;
    ASSERT_TRUE(EncodeDateTime({1899, 12, 30, 0, 0, 0, 0}, dt));
    EXPECT_EQ(dt, 0.0);
    ASSERT_TRUE(EncodeDateTime({2000, 1, 1, 12, 0, 0, 0}, dt));
    EXPECT_DOUBLE_EQ(dt, 36526.5);
    // Before the origin the time of day is subtracted.
    ASSERT_TRUE(EncodeDateTime({1899, 12, 29, 6, 0, 0, 0}, dt));
    // The day gives -1 and six hours take off another 0.25; plain adding would give -0.75.
    EXPECT_DOUBLE_EQ(dt, -1.25);
    TSystemTime back = DecodeDateTime(36526.5);
    EXPECT_EQ(back.Year, 2000);
    EXPECT_EQ(back.Hour, 12);
    EXPECT_FALSE(EncodeDateTime({2001, 2, 29, 0, 0, 0, 0}, dt));
}

TEST(FileTime, SystemTimeTicksRoundTrip) {
    uint64_t ticks = 0;
    ASSERT_TRUE(SystemTimeToFileTimeTicks({1970, 1, 1, 0, 0, 0, 0}, ticks));
    EXPECT_EQ(ticks, 116444736000000000ull);
    // 1,230,000 ticks of 100 ns are 123 ms.
    TSystemTime st = FileTimeTicksToSystemTime(ticks + 5 * kFileTimeTicksPerSecond + 1230000);
    EXPECT_EQ(st.Second, 5);
    EXPECT_EQ(st.Millisecond, 123);
}

TEST(Win32Error, ErrnoTable) {
    EXPECT_EQ(Win32ErrorFromErrno(ENOENT), 2u);
    // The second argument turns "file not found" (2) into "path not found" (3).
    EXPECT_EQ(Win32ErrorFromErrno(ENOENT, true), 3u);
    EXPECT_EQ(Win32ErrorFromErrno(EACCES), 5u);
    EXPECT_EQ(Win32ErrorFromErrno(EPERM), 5u);
    EXPECT_EQ(Win32ErrorFromErrno(EMFILE), 4u);
    EXPECT_EQ(Win32ErrorFromErrno(ENOTDIR), 267u);
    EXPECT_EQ(Win32ErrorFromErrno(EEXIST), 80u);
    EXPECT_EQ(Win32ErrorFromErrno(ENOTEMPTY), 145u);
    EXPECT_EQ(Win32ErrorFromErrno(ENOSPC), 112u);
    EXPECT_EQ(Win32ErrorFromErrno(EROFS), 19u);
    EXPECT_EQ(Win32ErrorFromErrno(ENAMETOOLONG), 206u);
    EXPECT_EQ(Win32ErrorFromErrno(ELOOP), 1921u);
    EXPECT_EQ(Win32ErrorFromErrno(EBUSY), 32u);
    EXPECT_EQ(Win32ErrorFromErrno(ECANCELED), 1223u);
    // 1223 is 0x4C7, placed under 0x8007; success stays 0.
    EXPECT_EQ(HResultFromWin32(1223), static_cast<HRESULT>(0x800704C7u));
    EXPECT_EQ(HResultFromWin32(0), 0);
    EXPECT_EQ(SysErrorMessage(5), "Permission denied");
}

} // namespace
} // namespace bh
