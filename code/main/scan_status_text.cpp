/*
 * Words the result of a scan from its duration, dropping fractions of a second.
 */
#include "main/scan_status_text.h"

#include <cstdio>

namespace bh {

std::string FormatElapsedSeconds(uint64_t elapsedMs) {
    const unsigned long long seconds = elapsedMs / 1000;
    char text[32];
    // Hours are not wrapped into days: 90,061,000 ms gives "25:01:01".
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::string ScanEndedText(uint64_t elapsedMs, TScanEnd end) {
    // Checked first, so a stopped scan never reports a duration.
    if (end == TScanEnd::seStopped)
        return "Scan stopped";
    // "00:00:00" would read as if nothing had been scanned.
    if (elapsedMs < 1000)
        return "Scanned in less than a second";
    return "Scanned in " + FormatElapsedSeconds(elapsedMs);
}

} // namespace bh
