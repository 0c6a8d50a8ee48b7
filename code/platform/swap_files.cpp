/*
 * Reads the kernel's swap table as text and keeps the path column of the lines whose second column
 * is "file". GetActiveSwapFiles fetches the text, ParseSwapFiles cuts it into lines, and NextField
 * takes columns off the front of a line. The column views point into that text until a path is
 * decoded for the result.
 */
#include "platform/swap_files.h"

#include "platform/file_system.h"
#include "platform/mount_table.h"

namespace bh {

namespace {

// The next field of a line separated by blanks or tabs; empty at its end.
std::string_view NextField(std::string_view& line) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    size_t end = line.find_first_of(" \t");
    std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

} // namespace

std::vector<std::string> ParseSwapFiles(std::string_view text) {
    std::vector<std::string> files;
    bool header = true;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (header) {
            header = false;
            continue;
        }
        std::string_view path = NextField(line);
        std::string_view type = NextField(line);
        // A swap partition has the type "partition", so it fails this test although its path also
        // starts with '/'.
        if (!path.empty() && path.front() == '/' && type == "file")
            files.push_back(DecodeMountInfoField(path));
    }
    return files;
}

std::vector<std::string> GetActiveSwapFiles() {
    std::optional<std::string> text = ReadKernelFileBytes("/proc/swaps");
    return text ? ParseSwapFiles(*text) : std::vector<std::string>{};
}

} // namespace bh
