#pragma once
// What every list window of the scan (the file lists, the file groups, the
// review lists) offers the follower of the scan tree: the rows whose entries
// left the tree go. UI thread only.

#include "session/tree_departures.h"

namespace bh {

class IScanListWindow {
public:
    virtual ~IScanListWindow() = default;
    // Asks the tree which rows it no longer holds and drops those; the
    // selection keeps only the rows that stay.
    virtual void DropRowsLeftTree(const TTreeDepartureCheck& check) = 0;
};

} // namespace bh
