#include "ui/widgets/scan_lists_follower.h"

#include "ui/widgets/name_list_window.h"
#include "ui/widgets/result_window.h"

#include <QWidget>

namespace bh {

TScanListsFollower::TScanListsFollower(TScanSession& session, QWidget& windows)
    : fSession(session), fWindows(windows) {}

void TScanListsFollower::OnTreeEntriesLeft(const TTreeDepartures& departures) {
    const TTreeDepartureCheck check(fSession.GetCurrentScan(), departures);
    for (TResultWindow* window : fWindows.findChildren<TResultWindow*>(Qt::FindDirectChildrenOnly))
        window->DropRowsLeftTree(check);
    for (TdlgNameList* window : fWindows.findChildren<TdlgNameList*>(Qt::FindDirectChildrenOnly))
        window->DropRowsLeftTree(check);
}

} // namespace bh
