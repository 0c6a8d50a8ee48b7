#pragma once
// The requests that travel up from an overview row through its section to
// the pane and on to the main window. Each level passes itself on as the
// sender.

#include "overview/overview_entry.h"

#include <functional>
#include <string>

class QWidget;

namespace bh {

// A row asks to show a path.
using TOverviewPathEvent = std::function<void(QWidget* sender, const std::string& path)>;
// A saved scan to compare with was chosen; an empty file name means none.
using TOverviewComparisonEvent = std::function<void(QWidget* sender, const std::string& fileName)>;
// A row, line, link or menu command asks for its action; the entry carries
// the Action and ActionData of what was clicked.
using TOverviewActionEvent = std::function<void(QWidget* sender, const TOverviewEntry& entry)>;
// A section asks to show more rows.
using TOverviewShowMoreEvent = std::function<void(QWidget* sender)>;

} // namespace bh
