// The schedule JSON reader (a user-writable file of the schedule store): any
// text is refused or read; what is read writes back to a text that reads
// back to itself.
#include "schedule/scheduled_scan_definition.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    bh::TScheduledScanDefinition definition;
    if (!bh::TScheduledScanDefinition::TryFromJson(text, definition))
        return 0;
    const std::string written = definition.ToJson();
    bh::TScheduledScanDefinition again;
    if (!bh::TScheduledScanDefinition::TryFromJson(written, again) || again.ToJson() != written)
        __builtin_trap();
    return 0;
}
