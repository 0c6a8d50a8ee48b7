#pragma once
// The program's stand-in for a task scheduler's folder: one JSON file a
// task in $XDG_CONFIG_HOME/Tollerbyworks/Brenhavel/Schedules (private to the
// user), holding the task's registration info, its data and its action's
// argument vector. The timers that start the tasks are systemd's.

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

struct TScheduledTaskRecord {
    std::string Name; // the task's name, also the file's ("<Name>.json")
    std::string Author;
    std::string Source;
    std::string Description;
    std::string Uri;
    std::string Data;
    std::vector<std::string> Action; // the program and its arguments
    bool Enabled = true;
    int64_t RegisteredAt = 0; // seconds since the Unix epoch
};

// "$XDG_CONFIG_HOME/Tollerbyworks/Brenhavel/Schedules".
std::string GetScheduledTaskStoreFolder();

// The tasks of the store whose source is Source (without regard to ASCII
// case), in the order of their names; unreadable files and other sources
// are skipped. Empty when the folder does not exist (nothing is created).
std::vector<TScheduledTaskRecord> ListScheduledTaskRecords(const std::string& source);
// The task of that name; false when it is missing or unreadable.
bool FindScheduledTaskRecord(const std::string& name, TScheduledTaskRecord& record);
// Creates or replaces the task's file (0600, written through a temporary
// file); raises EOSError.
void SaveScheduledTaskRecord(const TScheduledTaskRecord& record);
// Removes the task's file; a missing one is fine. Raises EOSError.
void DeleteScheduledTaskRecord(const std::string& name);

// The record's file text and back (false for anything else).
std::string FormatScheduledTaskRecord(const TScheduledTaskRecord& record);
bool ParseScheduledTaskRecord(const std::string& text, TScheduledTaskRecord& record);

} // namespace bh
