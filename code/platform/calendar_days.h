#pragma once
// Calendar arithmetic on proleptic Gregorian dates (defined beside the
// file-time conversions, which share it).

#include <cstdint>

namespace bh {

// Days since 1970-01-01 of a date, and back.
int64_t DaysSinceEpochOf(int year, int month, int day);
void DateOfDaysSinceEpoch(int64_t days, int& year, int& month, int& day);
// 0 Sunday ... 6 Saturday.
int DayOfWeekOf(int year, int month, int day);
int DaysInMonthOf(int year, int month);

} // namespace bh
