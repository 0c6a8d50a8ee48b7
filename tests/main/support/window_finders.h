#pragma once
// What the window tests look up in the real main window, and how they use a
// path picker and the tree as the user does. Each looks again every time: a
// widget or row found once may be gone after events.

#include <string>

class QAction;

namespace bh {
class TMainWindow;
class TPathPicker;
class TfrmSaveScanDialog;
class TScanOverviewPane;
} // namespace bh

namespace bh::test {

// The picker of that title open now (a closed one goes later), or null.
TPathPicker* OpenPicker(const TMainWindow& window, const std::string& title);
// The save scan dialog open now, or null.
TfrmSaveScanDialog* VisibleSaveScanDialog(const TMainWindow& window);
TScanOverviewPane& OverviewPane(const TMainWindow& window);
// The action of the "Compared to:" menu with that caption; a failure when there is none.
QAction* CompareToAction(const TMainWindow& window, const std::string& caption);
// Types the path into the picker and accepts.
void ChoosePath(TPathPicker* picker, const std::string& path);
// The file's row alone selected in the tree, once nothing holds the tree.
void SelectOnly(TMainWindow& window, const std::string& path);

} // namespace bh::test
