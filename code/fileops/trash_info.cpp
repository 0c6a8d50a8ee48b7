/*
 * Builds the text of a .trashinfo file in memory: the path goes through the percent encoder and is
 * then joined with the formatted time.
 */
#include "fileops/trash_info.h"

#include <cstdio>

namespace bh {

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~' || c == '!' || c == '*' || c == '\'' || c == '(' || c == ')' ||
           c == '/';
}

} // namespace

std::string PercentEncodePath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (IsUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The unsigned loop variable keeps both indexes within 0 to 15: byte 0xC3 gives 12 and
            // 3, so "%C3".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string FormatTrashInfo(const std::string& path, const TSystemTime& t) {
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour,
                  t.Minute, t.Second);
    // A line feed in a name arrives here as "%0A", so the path stays on one line.
    return "[Trash Info]\nPath=" + PercentEncodePath(path) + "\nDeletionDate=" + date + "\n";
}

} // namespace bh
