#pragma once
// The one diagnostic log of the user: "Tollerbyworks/Brenhavel/Logs/diagnostic.log"
// below the local application-data folder. The writer never raises.
//
// A line is stamped and its file named at the call, and handed to one writer
// thread that appends it: the data folder may lie on a mount that stops
// answering, and no caller (the UI thread least) waits on it. What waits for
// a held writer is bounded; lines beyond the bound are lost and counted, and
// the count is written once the writer goes on.

#include <chrono>
#include <string>
#include <vector>

namespace bh {

std::string GetDiagnosticLogPath();
std::string GetSavedScansFolder();

void LogDiagnostic(const std::string& category, const std::string& text);
void LogDiagnosticBatch(const std::string& category, const std::vector<std::string>& lines);

// Waits until every line logged before the call is written (or lost) or the
// bound passed; true when written. Returns at once when nothing waits.
bool FlushDiagnosticLog(std::chrono::milliseconds bound);

// How long the end of the process waits for the log's last lines: a log
// folder on a mount that does not answer must not keep the process.
inline constexpr std::chrono::milliseconds kDiagnosticLogExitBound{2000};

} // namespace bh
