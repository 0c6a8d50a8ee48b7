#pragma once
// The one diagnostic log of the user: "Tollerbyworks/Brenhavel/Logs/diagnostic.log"
// below the local application-data folder. The writer never raises.

#include <string>
#include <vector>

namespace bh {

std::string GetDiagnosticLogPath();
std::string GetSavedScansFolder();

void LogDiagnostic(const std::string& category, const std::string& text);
void LogDiagnosticBatch(const std::string& category, const std::vector<std::string>& lines);

} // namespace bh
