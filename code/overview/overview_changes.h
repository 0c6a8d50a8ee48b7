#pragma once
// WHAT CHANGED: the part of the scan compared with the saved scan, the
// summary line, the folders that disappeared, the candidates turned into at
// most 56 rows that never overlap, the retries with lower thresholds, and
// the measurement lines for the diagnostic log.

#include "overview/overview_calculation_state.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bh {

// The paths of the rows kept so far, one node per path component.
class TChangedPathIndex {
public:
    explicit TChangedPathIndex(TNameComparison rule);
    ~TChangedPathIndex();

    void Add(std::string_view path, bool isFolder);
    // The path lies below an added folder or was added itself; a folder
    // also overlaps whatever was added below it.
    bool Overlaps(std::string_view path, bool isFolder) const;

private:
    struct TNode;
    TNameComparison fRule;
    std::unique_ptr<TNode> fRoot;
};

// The rows of the candidates, largest first, none overlapping a kept row of
// its sign, at most `limit`; `missing` receives every kept missing-folder
// row, also those past the limit. Empty when cancelled.
std::vector<TOverviewEntry> PrepareChangedEntries(const std::vector<TOverviewEntry>& folders,
                                                  const std::vector<TOverviewEntry>& files, int32_t limit,
                                                  const TReclaimableDataCancellationCheck& isCancelled,
                                                  TNameComparison rule, std::vector<TOverviewEntry>& missing);

// The analysis scope from the saved scan's root: the whole scan, the saved
// folder inside it (null when gone), or nothing.
void DetermineAnalysisScope(TOverviewCalculationState& state);
// The summary line of WHAT CHANGED, into the state's ChangeCaption.
void BuildChangeCaption(TOverviewCalculationState& state);
// The saved scan's significant folders that are no longer present, into the
// state's missing-folder list (with a saved scan and a scope only).
void FindMissingFolders(TOverviewCalculationState& state);
// The missing folders of at least `threshold` as changed-folder candidates.
void AddMissingCandidates(TOverviewCalculationState& state, int64_t threshold);

// The rows of the full calculation's first pass from the candidates its
// walks found, and the measurement line that starts the text.
void FinishFirstComparisonPass(TOverviewCalculationState& state);
// One retry with its own walks from the analysis folder.
void RunComparisonStep(TOverviewCalculationState& state, int64_t threshold);
// The retries with 100 MiB and 10 MiB while fewer than 7 rows are listed;
// a comparison-only calculation first runs a step with 256 MiB.
enum class TComparisonLadderStart : uint8_t { AfterFirstPass, WithFirstStep };
void RunComparisonLadder(TOverviewCalculationState& state, TComparisonLadderStart start);

} // namespace bh
