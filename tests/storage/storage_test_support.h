#pragma once
// Helpers of the storage tests: FIFOs under settings names, a second SQLite
// process (the sqlite3 shell) that holds a database open, and waits for a
// condition another process brings about.

#include <chrono>
#include <functional>
#include <string>

namespace bh::test {

// A FIFO at the path; nothing ever writes it, so an open for reading blocks.
void MakeFifo(const std::string& path);

// True once `condition` holds, false when it still does not after `limit`.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

// The sqlite3 shell on a database, fed statements through its standard
// input; killed (SIGKILL) when the object goes or on Kill().
class SqliteShell {
public:
    explicit SqliteShell(const std::string& database);
    ~SqliteShell();
    SqliteShell(const SqliteShell&) = delete;
    SqliteShell& operator=(const SqliteShell&) = delete;

    // Sends SQL text (ending in a line break) without waiting for it to run.
    void Send(const std::string& sql);
    // Sends SQL text and waits until the shell has run it; false when it
    // has not after 20 seconds.
    bool Run(const std::string& sql);
    void Kill();

private:
    std::string fMarker;
    int fMarkerCount = 0;
    int fPid = -1;
    int fInput = -1;
};

// True when a process other than this one holds a lock on any of SQLite's
// lock bytes of the database (offset 1 GiB).
bool IsSqliteLockHeld(const std::string& database);

} // namespace bh::test
