/*
 * Unpacks date and time words into calendar fields, converts those to local 100 ns ticks and
 * shifts the ticks to UTC. Both public functions clear the result first, so a failed conversion
 * leaves zero.
 */
#include "volume/fat_timestamps.h"

#include <algorithm>

namespace bh {
namespace {

constexpr uint64_t kTicksPer10Ms = 100'000;
constexpr int64_t kTicksPer15Minutes = 9'000'000'000;

bool DosDateTimeToLocalTicks(uint16_t date, uint16_t time, uint64_t& ticks) {
    TSystemTime st;
    // The smallest valid date word, 0x0021, is 1 January 1980.
    st.Year = 1980 + (date >> 9);
    st.Month = (date >> 5) & 0x0F;
    st.Day = date & 0x1F;
    st.Hour = time >> 11;
    st.Minute = (time >> 5) & 0x3F;
    st.Second = (time & 0x1F) * 2;
    return SystemTimeToFileTimeTicks(st, ticks);
}

bool LocalTicksToUtc(uint64_t local, uint64_t& utc) {
    int64_t offset = CurrentUtcOffsetSeconds() * kFileTimeTicksPerSecond;
    // Refuses a time that would fall before tick 0. A negative offset passes, and subtracting it
    // modulo 2^64 adds its size.
    if (offset > 0 && local < static_cast<uint64_t>(offset))
        return false;
    utc = local - static_cast<uint64_t>(offset);
    return true;
}

} // namespace

bool FatDateTimeToFileTime(uint16_t date, uint16_t time, FILETIME& out) {
    out = FILETIME{};
    uint64_t local = 0, utc = 0;
    if (date == 0 || !DosDateTimeToLocalTicks(date, time, local) || !LocalTicksToUtc(local, utc))
        return false;
    out = FileTimeFromTicks(utc);
    return true;
}

bool ExFatTimestampToFileTime(uint32_t timestamp, uint8_t increment10ms, uint8_t utcOffset, FILETIME& out) {
    out = FILETIME{};
    const auto date = static_cast<uint16_t>(timestamp >> 16);
    const auto time = static_cast<uint16_t>(timestamp & 0xFFFF);
    uint64_t local = 0;
    if (date == 0 || !DosDateTimeToLocalTicks(date, time, local))
        return false;
    local += std::min<uint64_t>(increment10ms, 199) * kTicksPer10Ms;
    uint64_t utc = 0;
    if (utcOffset & 0x80) {
        // Sign-extends the 7-bit count: 0x7C is 124, less 128 gives -4 steps, so one hour is added
        // to the local time.
        int steps = utcOffset & 0x7F;
        if (steps & 0x40)
            steps -= 128;
        utc = static_cast<uint64_t>(static_cast<int64_t>(local) - steps * kTicksPer15Minutes);
    } else if (!LocalTicksToUtc(local, utc)) {
        return false;
    }
    out = FileTimeFromTicks(utc);
    return true;
}

} // namespace bh
