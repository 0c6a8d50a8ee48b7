// The mapped files a /proc/<pid>/maps text names, and the held-entry test
// over what they give.
#include "platform/process_held_entries.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<bh::TMappedFile> files = bh::ParseMappedFiles(text);
    // At most one file a line, never inode 0 (anonymous mappings), a range
    // that names a map_files entry and a path that is absolute or none.
    size_t lines = 1;
    for (char c : text)
        lines += c == '\n';
    if (files.size() > lines)
        __builtin_trap();
    std::vector<bh::THeldEntry> entries;
    std::vector<std::string> holders;
    for (const bh::TMappedFile& file : files) {
        if (file.Entry.Inode == 0 || file.Range.find('-') == std::string::npos ||
            file.Range.find('/') != std::string::npos || (!file.Path.empty() && file.Path.front() != '/'))
            __builtin_trap();
        entries.push_back(file.Entry);
        holders.push_back(file.Range);
    }
    const bh::THeldEntries held(entries, holders);
    for (const bh::TMappedFile& file : files)
        if (!held.Holds(file.Entry.Device, file.Entry.Inode) ||
            held.HolderOf(file.Entry.Device, file.Entry.Inode) != file.Range)
            __builtin_trap();
    return 0;
}
