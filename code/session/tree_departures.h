#pragma once
// Where entries may have left the scan tree, as the session tells it to what
// lists entries of the scan (the list windows), and the check that asks the
// tree itself which of a list's rows are gone from it. UI thread only, or
// while the tree does not change.

#include "platform/text.h"

#include <string>
#include <vector>

namespace bh {

class TIndexedRootFolder;

// Each path is an entry that left the tree, or a folder read again, whose
// entries and what lay below them may have left it.
struct TTreeDepartures {
    std::vector<std::string> Paths;

    bool IsEmpty() const { return Paths.empty(); }
};

class TTreeDepartureCheck {
public:
    TTreeDepartureCheck(TIndexedRootFolder* scan, const TTreeDepartures& departures);

    // Whether entries held by the folder may have left: it lies at or below
    // a departed path, or holds one. Compares text only, so that a list asks
    // it once per folder of its rows.
    bool MayHaveLeft(const std::string& folder) const;
    // Whether the tree no longer holds an entry of that kind at the path.
    bool HasLeft(const std::string& path, bool isFolder) const;

private:
    TIndexedRootFolder* fScan;
    const TTreeDepartures& fDepartures;
    // The folders that held the departed paths, in their order.
    std::vector<std::string> fHolders;
    TNameComparison fComparison;
};

} // namespace bh
