/*
 * Gathers file paths from one table of an SQLite database, taking them from text columns with
 * known names and, on request, from a bencoded blob column. Rows are read through the read-only
 * reader into a sorted set, which is copied to the caller's list only after the whole query has
 * succeeded. A refused or failed query therefore adds nothing.
 */
#include "storage/sqlite_text_paths.h"

#include "foundation/comma_text.h"
#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "storage/bencode_paths.h"
#include "storage/configured_path.h"
#include "storage/sqlite_read_only_reader.h"

#include <array>

namespace bh {

namespace {

// Both limits are in bytes. A larger value is skipped, not cut, and the row's other columns are
// still read.
constexpr int kMaximumPathText = 4 * 1024 * 1024;
constexpr int kMaximumBlob = 64 * 1024 * 1024;

} // namespace

bool IsSQLitePathColumn(std::string_view name) {
    static constexpr std::array<std::string_view, 11> kColumns = {"path",
                                                                  "save_path",
                                                                  "target_save_path",
                                                                  "download_path",
                                                                  "download_dir",
                                                                  "download_directory",
                                                                  "download_location",
                                                                  "destination",
                                                                  "destination_path",
                                                                  "data_path",
                                                                  "content_path"};
    // Whole names are compared, ignoring ASCII case: "Save_Path" matches, "save_path_2" does not.
    for (std::string_view column : kColumns)
        if (SameTextAscii(name, column))
            return true;
    return false;
}

void CollectSQLiteTextPaths(const std::string& databasePath, const std::string& tableName, TPathList& paths,
                            const std::string& bencodedColumnName,
                            const TReadCancellationCheck& isCancelled) {
    try {
        if (tableName.empty() || !IsLocalDrivePath(databasePath))
            return;
        // Uses the caller's comparison, so paths are told apart here by the same rule as in the
        // target list.
        TSortedPathSet collected(paths.GetComparison());
        std::string pathValue, blobData;
        auto handleRow = [&](const ISQLiteReadOnlyRowPtr& row) {
            // Returning false makes the query fail, which discards the rows collected so far.
            if (IsReadCancelled(isCancelled))
                return false;
            for (int column = 0; column < row->ColumnCount(); ++column) {
                std::string name = row->ColumnName(column);
                if (IsSQLitePathColumn(name) && row->CopyText(column, kMaximumPathText, pathValue)) {
                    if (!pathValue.empty())
                        collected.Add(pathValue);
                } else if (!bencodedColumnName.empty() && SameTextAscii(name, bencodedColumnName) &&
                           row->CopyBlob(column, kMaximumBlob, blobData) && !blobData.empty()) {
                    TPathList found(paths.GetComparison());
                    CollectBencodePaths(blobData, found, isCancelled, TBencodeNesting::Off);
                    for (const std::string& path : found.Items())
                        collected.Add(path);
                }
            }
            return true;
        };
        // A table name cannot be bound as a parameter, so it is quoted into the statement.
        if (!ExecuteReadOnlySQLiteQuery(databasePath, "SELECT * FROM " + DoubleQuoted(tableName), handleRow,
                                        isCancelled) ||
            IsReadCancelled(isCancelled))
            return;
        for (const std::string& path : collected) {
            // Cancelling during this loop leaves the paths already added in the list.
            if (IsReadCancelled(isCancelled))
                return;
            paths.Add(path);
        }
    } catch (...) {
        // Exceptions raised in handleRow do not arrive here: ExecuteReadOnlySQLiteQuery turns them
        // into false, so they are not logged.
        LogDiagnostic("ConsumerStorage", DescribeException(std::current_exception()));
    }
}

} // namespace bh
