/*
 * Derives the words, file names and column lists of an export from its kind, its format and the
 * tree's column layout. The functions share no state. ProposedExportFileName builds on
 * ExportKindName and gives an .xlsx name, which ApplyExportExtension turns into a .csv one when
 * that format is chosen.
 */
#include "main/export_command.h"

#include "main/drive_capacity.h"
#include "platform/file_system.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdio>

namespace bh {

const char* ExportKindName(TScanDataExportKind kind) {
    switch (kind) {
    case dekFileTree:
        return "file tree";
    case dekLargestFiles:
        return "largest files";
    case dekNewestFiles:
        return "newest files";
    case dekModifiedFiles:
        return "recently modified files";
    case dekDuplicates:
        return "duplicate files";
    }
    // Reached only by a value outside the cases above; the result is then empty text, never null.
    return "";
}

const char* ExportSheetName(TScanDataExportKind kind) {
    switch (kind) {
    case dekFileTree:
        return "File Tree";
    case dekLargestFiles:
        return "Largest Files";
    case dekNewestFiles:
        return "Newest Files";
    case dekModifiedFiles:
        return "Recently Modified";
    case dekDuplicates:
        return "Duplicate Files";
    }
    return "";
}

const char* ExportUsageCounter(TScanDataExportKind kind) {
    switch (kind) {
    case dekLargestFiles:
        return "NumLargeFilesClicks";
    case dekNewestFiles:
    case dekModifiedFiles:
        return "NumRecentFilesClicks";
    case dekDuplicates:
        return "NumDupeSearchesRan";
    case dekFileTree:
        break;
    }
    // Null means there is nothing to count, so a caller has to test for it before using the name.
    return nullptr;
}

std::string NoDuplicatesToExportMessage(const std::string& folder, int32_t skippedOnlineOnlyFileCount) {
    std::string text = "No duplicates in " + ToDisplayName(folder);
    if (skippedOnlineOnlyFileCount > 0)
        text += "\r\n\r\n" + FormatOnlineOnlySkippedMessage(skippedOnlineOnlyFileCount);
    return text;
}

std::string ProposedExportFileName(TScanDataExportKind kind, const TSystemTime& now) {
    char stamp[32];
    // Zero padding makes proposed names of one kind sort by time, and dashes replace the colons of
    // a clock time: 9:07:02 becomes 09-07-02.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d-%02d", now.Year, now.Month, now.Day,
                  now.Hour, now.Minute, now.Second);
    return std::string("Brenhavel ") + ExportKindName(kind) + " " + stamp + ".xlsx";
}

std::string ApplyExportExtension(const std::string& fileName, TScanDataExportFormat format, bool& changed) {
    const std::string extension = format == defCsv ? ".csv" : ".xlsx";
    const std::string name = ExtractFileName(fileName);
    const size_t dot = name.rfind('.');
    // The dot is found within the bare name, so this offset carries it back to the full path: in
    // "/a.b/list.xls" the name starts at 5 and its dot is at 4, so the first 9 characters stay and
    // ".csv" follows.
    const size_t nameStart = fileName.size() - name.size();
    // A leading dot names a hidden file, not an extension.
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string current = hasExtension ? name.substr(dot) : std::string();
    // A name ending in ".XLSX" counts as unchanged for that format and keeps its own spelling.
    changed = !SameTextAscii(current, extension);
    if (!changed)
        return fileName;
    return (hasExtension ? fileName.substr(0, nameStart + dot) : fileName) + extension;
}

TFileTreeExportColumn ExportTreeColumnOf(int32_t column) {
    // The range is tested before the cast, so a stray number never becomes an enumerator.
    return column >= 1 && column <= ftePath ? static_cast<TFileTreeExportColumn>(column) : fteName;
}

std::vector<TFileTreeExportColumn>
ExportTreeColumns(const std::vector<std::pair<int32_t, bool>>& displayOrder) {
    std::vector<TFileTreeExportColumn> columns;
    for (const auto& [column, visible] : displayOrder)
        if (visible)
            columns.push_back(ExportTreeColumnOf(column));
    if (std::find(columns.begin(), columns.end(), ftePath) == columns.end())
        columns.push_back(ftePath);
    return columns;
}

} // namespace bh
