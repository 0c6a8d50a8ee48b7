/*
 * Helpers for tests that scan real folders and then check the reclaimable rows or the diagnostic
 * log. Trees are read from disk and can be given extra files that exist only in memory, rows are
 * searched by kind, and log lines are parsed back into values. The log is read again on each call,
 * so results show its state at that moment.
 */
#include "reclaimable_test_support.h"

#include "apps/reclaimable_catalogue.h"
#include "platform/file_system.h"
#include "scan/disk_tree.h"
#include "scan/indexed_tree_traversal.h"
#include "scan/scan_fixture.h"
#include "support/diagnostic_log_reading.h"

#include <sstream>
#include <stdexcept>

namespace bh::test {

namespace {

// The text after `key` up to the next `end`.
std::string Field(const std::string& line, const std::string& key, char end) {
    // Takes the first place where the key occurs, even inside a longer word. A missing key gives
    // an empty string.
    const size_t start = line.find(key);
    if (start == std::string::npos)
        return {};
    const size_t from = start + key.size();
    // If the end character is missing, the length becomes huge and substr cuts it to the rest of
    // the line.
    return line.substr(from, line.find(end, from) - from);
}

} // namespace

std::unique_ptr<TIndexedRootFolder> TreeOf(const std::string& path) {
    auto root = MakeRoot(path);
    ListFromDisk(root.get());
    return root;
}

void PlantFile(TIndexedRootFolder& root, const std::string& folderPath, const std::string& name,
               int64_t allocated) {
    TIndexedFolder* folder = FindIndexedFolder(&root, folderPath);
    // Stops the test with the folder's name when the path is not in the tree, before AddFile could
    // be given a null folder.
    if (!folder)
        throw std::runtime_error("not scanned: " + folderPath);
    AddFile(folder, name, allocated, allocated);
}

std::map<std::string, TCategoryLine> ReadReclaimableCategoryLines() {
    std::map<std::string, TCategoryLine> lines;
    std::istringstream log(DiagnosticLogText());
    std::string line;
    while (std::getline(log, line)) {
        if (line.find("[ReclaimableDataCategory] Category=\"") == std::string::npos)
            continue;
        TCategoryLine entry;
        entry.Status = Field(line, "Status=\"", '"');
        entry.Detail = Field(line, "Detail=\"", '"');
        // The numeric fields must be present: Field returns an empty string for a missing one, and
        // stoll and stoi throw on that.
        entry.Bytes = std::stoll(Field(line, "Bytes=", ';'));
        entry.Paths = std::stoi(Field(line, "Paths=", ';'));
        entry.Items = std::stoll(Field(line, "Items=", ';'));
        entry.Root = Field(line, "Root=\"", '"');
        // A later line for the same category replaces the earlier one, so the map holds the latest
        // values.
        lines[Field(line, "Category=\"", '"')] = entry;
    }
    return lines;
}

std::vector<TReclaimableDataKind> KindsOf(const std::vector<TReclaimableDataInfo>& rows) {
    std::vector<TReclaimableDataKind> kinds;
    for (const auto& row : rows)
        kinds.push_back(row.Kind);
    return kinds;
}

const TReclaimableDataInfo* FindRow(const std::vector<TReclaimableDataInfo>& rows,
                                    TReclaimableDataKind kind) {
    // Returns the first match as a pointer into the caller's vector, valid only while that vector
    // lives unchanged.
    for (const auto& row : rows)
        if (row.Kind == kind)
            return &row;
    return nullptr;
}

std::string CaptionOf(TReclaimableDataKind kind) {
    return GetReclaimableCategory(kind).Caption;
}

int CountLogLines(const std::string& text) {
    std::istringstream log(DiagnosticLogText());
    std::string line;
    int count = 0;
    // Counts lines, not occurrences: a line holding the text twice adds 1.
    while (std::getline(log, line))
        count += line.find(text) != std::string::npos;
    return count;
}

} // namespace bh::test
