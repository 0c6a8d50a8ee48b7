#include "foundation/diagnostic_log.h"

#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/known_folders.h"
#include "platform/locale_format.h"

#include <cstdio>
#include <exception>
#include <mutex>

namespace bh {

namespace {

std::mutex& DiagnosticLogLock() {
    static std::mutex lock;
    return lock;
}

std::string TimeStamp() {
    TSystemTime t = NowLocalSystemTime();
    std::string sep = UserFormatSettings().TimeSeparator;
    char date[32], hh[8], mm[8], ss[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d ", t.Year, t.Month, t.Day);
    std::snprintf(hh, sizeof hh, "%02d", t.Hour);
    std::snprintf(mm, sizeof mm, "%02d", t.Minute);
    std::snprintf(ss, sizeof ss, "%02d.%03d", t.Second, t.Millisecond);
    return std::string(date) + hh + sep + mm + sep + ss;
}

// Runs under the log lock. The file is held exclusively (flock) for the one
// write; another process holding it makes us lose the text. The log holds
// every path scanned and deleted: its folders and file are the user's alone.
void Append(const std::string& text) {
    if (text.empty())
        return;
    std::string path = GetDiagnosticLogPath();
    auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        ForcePrivateDirectories(path.substr(0, slash));
    AppendToFileExclusive(path, text, "\xEF\xBB\xBF");
}

} // namespace

std::string GetDiagnosticLogPath() {
    return JoinPath(GetLocalAppDataFolder(), "Tollerbyworks/Brenhavel/Logs/diagnostic.log");
}

std::string GetSavedScansFolder() {
    std::string plural = JoinPath(GetLocalAppDataFolder(), "Tollerbyworks/Vuriridavo");
    if (DirectoryExists(plural))
        return JoinPath(plural, "Scans");
    return JoinPath(JoinPath(GetLocalAppDataFolder(), "Tollerbyworks/Brenhavel"), "Scans");
}

void LogDiagnostic(const std::string& category, const std::string& text) {
    try {
        std::string line = TimeStamp() + " [" + category + "] " + text + "\r\n";
        std::lock_guard lock(DiagnosticLogLock());
        Append(line);
    } catch (const std::exception&) {
        // The log cannot tell of its own failure: the line is lost, the caller goes on.
    }
}

void LogDiagnosticBatch(const std::string& category, const std::vector<std::string>& lines) {
    if (lines.empty())
        return;
    try {
        std::string prefix = TimeStamp() + " [" + category + "] ";
        std::string text;
        for (const auto& l : lines)
            text += prefix + l + "\r\n";
        std::lock_guard lock(DiagnosticLogLock());
        Append(text);
    } catch (const std::exception&) {
        // The log cannot tell of its own failure: the lines are lost, the caller goes on.
    }
}

} // namespace bh
