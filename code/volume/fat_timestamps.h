#pragma once
// FAT and exFAT time stamps as UTC FILETIME. Both store local time as MS-DOS
// date and time words (2-second steps, years from 1980); local time becomes
// UTC with the current offset of the time zone.

#include "platform/file_time.h"

#include <cstdint>

namespace bh {

// False, and an all-zero time, for a date word of 0 or invalid fields.
bool FatDateTimeToFileTime(uint16_t date, uint16_t time, FILETIME& out);

// Date in the high 16 bits, time in the low; up to 199 ten-millisecond steps
// are added. With bit 7 of `utcOffset` set, its low 7 bits are a signed count
// of 15-minute steps east of UTC; otherwise the time zone's offset applies.
bool ExFatTimestampToFileTime(uint32_t timestamp, uint8_t increment10ms, uint8_t utcOffset, FILETIME& out);

} // namespace bh
