#pragma once
// The scan progress bar's text once the scan has ended: how long it took, or
// that it was stopped, so that a stopped scan is never taken for a whole one.

#include <cstdint>
#include <string>

namespace bh {

enum class TScanEnd { seCompleted, seStopped };

// "Scanned in 00:01:05", "Scanned in less than a second", "Scan stopped".
std::string ScanEndedText(uint64_t elapsedMs, TScanEnd end);

// Whole seconds as "hh:mm:ss".
std::string FormatElapsedSeconds(uint64_t elapsedMs);

} // namespace bh
