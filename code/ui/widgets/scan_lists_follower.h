#pragma once
// The one place that tells the list windows of the scan (the file lists,
// the file groups, the review lists: every IScanListWindow) what left the
// scan tree: each asks the tree which of its rows are gone from it and drops
// those, so that no list keeps an idea of the disk of its own. UI thread only.

#include "session/scan_session.h"

class QWidget;

namespace bh {

class TScanListsFollower : public IScanSessionObserver {
public:
    // The list windows are the direct children of `windows`.
    TScanListsFollower(TScanSession& session, QWidget& windows);

    void OnTreeEntriesLeft(const TTreeDepartures& departures) override;

private:
    TScanSession& fSession;
    QWidget& fWindows;
};

} // namespace bh
