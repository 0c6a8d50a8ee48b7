#pragma once
// The download folders that torrent clients keep in SQLite tables: path
// columns and bencoded resume blobs of every row.

#include "storage/collected_paths.h"
#include "storage/read_cancellation.h"

#include <string>
#include <string_view>

namespace bh {

// "path", "save_path", "target_save_path", "download_path", "download_dir",
// "download_directory", "download_location", "destination",
// "destination_path", "data_path" or "content_path", without regard to case.
bool IsSQLitePathColumn(std::string_view name);

// Appends to `paths` (unless it holds them) the paths of every row of the
// table, sorted: non-empty texts of path columns (at most 4 MiB each) and
// the path values of the bencoded column (blobs of at most 64 MiB; none
// when the name is empty). Nothing unless the database is on a local drive
// and the whole table was read. Never raises.
void CollectSQLiteTextPaths(const std::string& databasePath, const std::string& tableName, TPathList& paths,
                            const std::string& bencodedColumnName, const TReadCancellationCheck& isCancelled);

} // namespace bh
