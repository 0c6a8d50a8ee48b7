#pragma once
// The context menu for paths of the scan that every list window shows: the
// calling window's own items on top, a separator, then what the desktop
// offers for the items: "Open" (one file), "Copy path", the caller's
// deletion commands ("Move to Trash", Del; "Delete Permanently...",
// Shift+Del) and "Properties" (one item). The menu itself changes no file:
// the deletion items run the caller's commands, with their questions.

#include <QPoint>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace bh {

// The caller's commands that delete the selected items; a command not
// given has no item.
struct TShellMenuDeletion {
    std::function<void()> MoveToTrash;
    std::function<void()> DeletePermanently;
};

// Shows the menu at `position` (screen coordinates) and runs the chosen
// command before it returns. The paths are those the caller found on disk
// (off the UI thread: the menu looks at no file system); `oneFile` when they
// are one file. `popupMenu` (may be null) gives the caller's items, in order,
// with their own enabled and visible states.
void ShowShellContextMenu(const std::vector<std::string>& paths, bool oneFile, const QPoint& position,
                          QWidget* owner, QMenu* popupMenu, const TShellMenuDeletion& deletion = {});

} // namespace bh
