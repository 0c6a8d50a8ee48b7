#pragma once
// The overview as one self-contained HTML file: no outside style sheet,
// script, image or font; light and dark colour schemes and a print style.
// The pane's export and the scheduled reports fill the same record, so one
// builder serves both.

#include "overview/overview_entry.h"
#include "platform/file_time.h"

#include <string>
#include <vector>

namespace bh {

struct TOverviewReportSection {
    std::string Title{};      // "SPACE YOU CAN RECLAIM"
    std::string StatusText{}; // under the rows; left out when empty
    std::vector<TOverviewEntry> Entries{};
    bool Visible = false;  // a section that is not visible is not written at all
    bool Expanded = false; // open when the document is loaded
};

struct TOverviewReportData {
    std::string Title{};      // the scanned root and " overview"
    std::string UsageText{};  // may hold line breaks; written also when empty
    std::string ChangeText{}; // the next four are left out when empty
    std::string SavingsText{};
    std::string ComparisonText{}; // the name of the compared scan
    std::string CalloutTitle{};   // a highlighted note, left out when its text is empty
    std::string CalloutText{};
    TDateTime GeneratedAt = 0; // 0: the time of building
    std::vector<TOverviewReportSection> Sections{};
};

// The whole document: its lines joined by CR LF, with one after the last
// line too; without the byte-order mark the file starts with. Never fails.
std::string BuildOverviewReportDocument(const TOverviewReportData& data);

// "mmmm d, yyyy h:nn am/pm" with the month's name from the user's locale.
std::string FormatReportTime(TDateTime value);

} // namespace bh
