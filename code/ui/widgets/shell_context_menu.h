#pragma once
// The context menu for paths of the scan that every list window shows: the
// calling window's own items on top, a separator, then what the desktop
// offers for the items: "Open" (one file), "Copy path" and "Properties" (one
// item). Nothing in it deletes or changes a file.

#include <QPoint>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace bh {

// Shows the menu at `position` (screen coordinates) and runs the chosen
// command before it returns. Paths that no longer name an entry are left
// out; when none is left, an information box over `owner` says so instead.
// `popupMenu` (may be null) gives the caller's items, in order, with their
// own enabled and visible states.
void ShowShellContextMenu(const std::vector<std::string>& paths, const QPoint& position, QWidget* owner,
                          QMenu* popupMenu);

} // namespace bh
