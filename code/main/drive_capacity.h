#pragma once
// The capacity bar of the scanned drive: its caption, the used share and
// whether free space runs low.

#include <cstdint>
#include <string>

namespace bh {

// 0 not measured, 1 normal (more than a tenth free), 2 low (at most a tenth,
// more than a twentieth), 3 critical (at most a twentieth); the tenth and the
// twentieth are whole-number divisions of the total.
uint8_t DriveCapacityState(uint64_t totalBytes, uint64_t freeBytes);
// The used share in percent, rounded to the nearest whole number, 0 to 100.
int32_t DriveUsedPercent(uint64_t totalBytes, uint64_t freeBytes);

// The mount point that holds the path; "" for an empty path or when none.
std::string GetPathVolumeRoot(const std::string& path);
// The volume's label, cut to 15 characters and "..." when longer than 18.
std::string ShortenVolumeLabel(const std::string& label);
std::string GetShortVolumeLabel(const std::string& root);
// The volume root (or the path itself without one), then " (label)" when it has one.
std::string FormatVolumeCaption(const std::string& path);

// "%s %s free of %s", or the caption and " Space unavailable" with percent and state 0.
std::string FormatDriveCapacity(const std::string& path, int32_t& percent, uint8_t& state);

// The message after online-only cloud files were left out of an operation.
std::string FormatOnlineOnlySkippedMessage(int32_t count);

} // namespace bh
