// The device and inode of each file a /proc/<pid>/maps text names, and the
// held-entry test over what they give.
#include "platform/process_held_entries.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<bh::THeldEntry> entries;
    bh::ParseMappedEntries(text, entries);
    // At most one entry a line, and never inode 0 (anonymous mappings).
    size_t lines = 1;
    for (char c : text)
        lines += c == '\n';
    if (entries.size() > lines)
        __builtin_trap();
    for (const bh::THeldEntry& entry : entries)
        if (entry.Inode == 0)
            __builtin_trap();
    const bh::THeldEntries held(entries);
    for (const bh::THeldEntry& entry : entries)
        if (!held.Holds(entry.Device, entry.Inode))
            __builtin_trap();
    return 0;
}
