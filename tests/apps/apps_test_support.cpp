/*
 * Reads the diagnostic log's text anew on each call and picks its lines by category, and finds
 * applications by their exact ActionId. The pointer FindApp returns leads into the caller's
 * vector, so it is valid only while that vector lives unchanged.
 */
#include "apps_test_support.h"

#include "platform/file_system.h"
#include "support/diagnostic_log_reading.h"

namespace bh::test {

std::vector<std::string> LogLinesOf(const std::string& category) {
    const std::string log = DiagnosticLogText();
    // The brackets belong to the marker, so a category does not match a longer one that contains
    // it.
    const std::string marker = " [" + category + "] ";
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < log.size()) {
        size_t end = log.find("\r\n", pos);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(pos, end - pos);
        const size_t at = line.find(marker);
        if (at != std::string::npos)
            lines.push_back(line.substr(at + marker.size()));
        // After a last line without a line break this lands past the end of the log, which ends
        // the loop.
        pos = end + 2;
    }
    return lines;
}

const TInstalledAppInfo* FindApp(const std::vector<TInstalledAppInfo>& apps, const std::string& actionId) {
    for (const TInstalledAppInfo& app : apps)
        if (app.ActionId == actionId)
            return &app;
    return nullptr;
}

} // namespace bh::test
