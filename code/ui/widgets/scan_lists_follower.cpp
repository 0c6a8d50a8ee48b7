/*
 * Passes departures from the scan tree on to the list windows, building one check from the current
 * scan that all of them share.
 */
#include "ui/widgets/scan_lists_follower.h"

#include "ui/widgets/scan_list_window.h"

#include <QWidget>

namespace bh {

TScanListsFollower::TScanListsFollower(TScanSession& session, QWidget& windows)
    : fSession(session), fWindows(windows) {}

void TScanListsFollower::OnTreeEntriesLeft(const TTreeDepartures& departures) {
    const TTreeDepartureCheck check(fSession.GetCurrentScan(), departures);
    for (QWidget* window : fWindows.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* list = dynamic_cast<IScanListWindow*>(window))
            list->DropRowsLeftTree(check);
}

} // namespace bh
