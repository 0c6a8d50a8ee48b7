#pragma once
// What the comparison with saved scans tells the other features: that the
// comparison changed, and that an automatic snapshot settled. The comparison
// controller keeps the observers of both and calls them in the order they
// were added, on the UI thread; an observer overrides only what it follows.

#include <string>

namespace bh {

// The comparison with a saved scan changed.
enum class TComparisonChange {
    ccLoading,          // a load of the reference started or ended
    ccChoices,          // the "Compared to:" choices changed
    ccReference,        // the reference was installed or released
    ccReferenceChosen,  // the user's choice was installed: the difference view shows
    ccReferenceDropped, // the reference went for good: the difference view ends
};

class IComparisonObserver {
public:
    virtual ~IComparisonObserver() = default;
    virtual void OnComparisonChanged(TComparisonChange change) = 0;
};

// An automatic snapshot ended (Published when it was saved), or none was taken (Detail says why).
struct TSnapshotSettled {
    bool Published = false;
    std::string Detail{};
};

class IAutomaticSnapshotObserver {
public:
    virtual ~IAutomaticSnapshotObserver() = default;
    virtual void OnAutomaticSnapshotSettled(const TSnapshotSettled& settled) = 0;
};

} // namespace bh
