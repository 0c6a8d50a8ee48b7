#pragma once
// What a deletion, compression or refresh hands to the lifetime space-savings
// counter of the clean-up actions: the candidates with their sizes, and the
// free space of their volumes taken before.

#include "foundation/unawaited_work.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bh {

struct TSpaceSavingsCandidate {
    std::string Path;
    int64_t AllocatedSize = 0;
};

struct TSpaceSavingsVolumeState {
    std::string VolumePath; // the volume's root
    int64_t FreeSpace = 0;  // bytes free to the caller
};

// The path without a trailing "/" ("/" stays), the size at least 0.
inline TSpaceSavingsCandidate CreateSpaceSavingsCandidate(std::string path, int64_t allocatedSize) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return {std::move(path), std::max<int64_t>(allocatedSize, 0)};
}

// The bytes free to the caller on the volume of a path; nothing when unknown.
using TFreeSpaceFunc = std::function<std::optional<int64_t>(const std::string& path)>;
std::optional<int64_t> ReadVolumeFreeSpace(const std::string& path);

// One state per distinct volume root of the paths; a path whose volume or
// free space cannot be read adds none.
std::vector<TSpaceSavingsVolumeState> CaptureVolumeFreeSpace(const std::vector<std::string>& paths,
                                                             const TFreeSpaceFunc& readFreeSpace);

// Per volume of Before: the candidates inside its root summed (saturating),
// and min(sum, increase of free space since Before) credited when the
// increase is at least 1 byte. Returns the bytes credited in all.
int64_t ComputeSpaceSavings(const std::vector<TSpaceSavingsCandidate>& candidates,
                            const std::vector<TSpaceSavingsVolumeState>& before,
                            const TFreeSpaceFunc& readFreeSpace);

// The candidates without duplicates and without any that lies inside
// another, under the tree's name rule: of one path the size given last
// counts, empty paths are dropped. Order not significant.
std::vector<TSpaceSavingsCandidate>
CollapseSpaceSavingsCandidates(const std::vector<TSpaceSavingsCandidate>& candidates,
                               TNameComparison comparison = TNameComparison::Exact);

// The collapsed candidates whose path is one of the completed paths (one
// trailing "/" ignored). A completed path inside a candidate folder does not
// select that folder: only what was removed whole counts.
std::vector<TSpaceSavingsCandidate>
SelectCompletedCandidates(const std::vector<TSpaceSavingsCandidate>& candidates,
                          const std::vector<std::string>& completedPaths,
                          TNameComparison comparison = TNameComparison::Exact);

using TCreditSavingsProc = std::function<void(int64_t bytes)>;
using TVolumeCaptureFunc =
    std::function<std::vector<TSpaceSavingsVolumeState>(const std::vector<std::string>& paths)>;

// One deletion's tally: Capture runs off the UI thread before anything goes,
// Record on the UI thread with the paths deleted (only when Capture came in
// time: a late one is never read).
// A reading taken off the UI thread before a deletion, that may wait on a
// mount: what it gives back keeps what it read, and runs on the operation's
// thread before anything goes, only when the reading came in time.
using TReadBeforeFunc = std::function<std::function<void()>()>;

struct TDeletionTally {
    std::function<void()> Capture;
    std::function<void(const std::vector<std::string>& deletedPaths)> Record;
};

// The session's tally: the volumes' free space before a change, and the
// credit of what the change gave back. The free space is never read on the
// UI thread, where a mount that does not answer would hold the window: the
// capture runs on the worker of the change (or on one of its own), the
// reading after it on a thread of its own; the credit is given on the UI
// thread.
class TSpaceSavingsTally {
public:
    TSpaceSavingsTally(TFreeSpaceFunc readFreeSpace, TCreditSavingsProc credit)
        : fReadFreeSpace(std::move(readFreeSpace)), fCredit(std::move(credit)) {}

    // Off the UI thread.
    std::vector<TSpaceSavingsVolumeState> CaptureVolumes(const std::vector<std::string>& paths) const;
    std::vector<TSpaceSavingsVolumeState>
    CaptureVolumes(const std::vector<TSpaceSavingsCandidate>& candidates) const;
    // The capture as a function for another thread, which may outlive this.
    TVolumeCaptureFunc GetCapture() const;
    // On the UI thread, for a deletion of the candidates (the credit goes to
    // the candidates it reports completed).
    TDeletionTally BeginDeletionTally(std::vector<TSpaceSavingsCandidate> candidates) const;
    // Credits what the collapsed candidates gave back (ComputeSpaceSavings),
    // at most atMost in all, when anything, once the volumes were read again.
    // UI thread.
    void Record(const std::vector<TSpaceSavingsCandidate>& candidates,
                const std::vector<TSpaceSavingsVolumeState>& before,
                int64_t atMost = std::numeric_limits<int64_t>::max()) const;
    // A reading after a change has not been credited yet.
    bool IsRecording() const { return fReadings.IsRunning(); }

    // Nested candidates folded into their outermost one; the credit of only
    // the candidates a deletion reports as completed. Paths are exact: the
    // trees of Linux file systems tell names apart by case.
    std::vector<TSpaceSavingsCandidate> Collapse(const std::vector<TSpaceSavingsCandidate>& candidates) const;
    void RecordForPaths(const std::vector<TSpaceSavingsCandidate>& candidates,
                        const std::vector<std::string>& completedPaths,
                        const std::vector<TSpaceSavingsVolumeState>& before) const;

private:
    TFreeSpaceFunc fReadFreeSpace;
    TCreditSavingsProc fCredit;
    mutable TUnawaitedWork<int64_t> fReadings{
        {.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akEvery}};
};

} // namespace bh
