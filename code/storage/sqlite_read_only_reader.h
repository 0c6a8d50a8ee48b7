#pragma once
// Reads another program's SQLite database without ever writing it, without
// following a symbolic link, only on a local drive, and only while what is
// read is consistent: either the database is at rest (no process holds a
// lock on it, no hot journal, no write-ahead log) and is read as an
// immutable snapshot that must be unchanged afterwards, or it is a
// write-ahead-log database with both log files and is read live through
// SQLite's own read-only connection.

#include "storage/read_cancellation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bh {

enum TSQLiteColumnKind : uint8_t { sckNull, sckInteger, sckFloat, sckText, sckBlob };

// The current result row, seen by a row callback. The row goes dead when
// the callback returns: a row kept afterwards has no columns.
class ISQLiteReadOnlyRow {
public:
    virtual ~ISQLiteReadOnlyRow() = default;
    // 0 once the row is dead.
    virtual int ColumnCount() const = 0;
    // sckNull for an index outside 0 .. ColumnCount() - 1.
    virtual TSQLiteColumnKind ColumnKind(int index) const = 0;
    // Empty for a bad index or a column without a name.
    virtual std::string ColumnName(int index) const = 0;
    // The text of a text column; empty for any other kind or a bad index.
    virtual std::string TextValue(int index) const = 0;
    // The text of a text column whose size in bytes is at most
    // maximumSize; false (with `value` empty) otherwise.
    virtual bool CopyText(int index, int maximumSize, std::string& value) const = 0;
    // The bytes of a blob column of at most maximumSize bytes; false (with
    // `data` empty) otherwise.
    virtual bool CopyBlob(int index, int maximumSize, std::string& data) const = 0;
};
using ISQLiteReadOnlyRowPtr = std::shared_ptr<ISQLiteReadOnlyRow>;

// Called once per result row; false stops the query.
using TSQLiteRowCallback = std::function<bool(const ISQLiteReadOnlyRowPtr& row)>;

// How the database can be read, from its header and which log files exist.
enum TSQLiteOpenMode : uint8_t { somRefused, somImmutableSnapshot, somLiveReadOnly };
TSQLiteOpenMode ChooseSQLiteOpenMode(bool isWal, bool walExists, bool shmExists);

// Runs one statement and calls the callback (which may be empty) for every
// row. True only when the statement ran to its end; false when any check
// refuses the database, the open or the statement fails, the callback
// returns false or raises, the check asks to stop, the query runs longer
// than 2 seconds, or (for a snapshot) the database changed meanwhile.
// Never raises; writes nothing to the diagnostic log.
bool ExecuteReadOnlySQLiteQuery(const std::string& databasePath, const std::string& sql,
                                const TSQLiteRowCallback& callback,
                                const TReadCancellationCheck& isCancelled = {});

// The first text of column 0 that fits maximumSize bytes, of any row of a
// query that ran to its end.
bool ReadSQLiteTextValue(const std::string& databasePath, const std::string& sql, int maximumSize,
                         std::string& value, const TReadCancellationCheck& isCancelled = {});

} // namespace bh
